// Families: the regions of one memory kind and one set of flags.

#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Finds, creates and destroys the families of a registry. CPU requests resolve to one family
// embedded in the registry, while the two kernel kinds are shared through hash buckets keyed by
// kind and flags. Other kinds get a new family per request, and an import also receives its single
// region at once. Lookup takes the registry lock itself; destruction expects the caller to hold
// it. This hash reads just the low 16 flag bits, so lookups still compare the full flags.
uint32_t cmemp_family_bucket(uint64_t flags)
{
    return static_cast<uint32_t>(((flags & 0xffffu) * 27829u) % CMEMP_FAMILY_BUCKETS);
}

cmem_family *cmemp_family_new(cmem_registry *registry, uint32_t kind, uint64_t flags)
{
    auto *f = static_cast<cmem_family *>(cmemp_record_alloc_hoard(registry, sizeof(cmem_family)));
    if (f == nullptr)
        return nullptr;
    f->registry = registry;
    f->kind = kind;
    f->flags = flags;
    cutils_list_push_back(&registry->families, &f->registry_link);
    return f;
}

} // namespace

const cmem_mem_ops *cmemp_family_ops(const cmem_family *family)
{
    // The range check keeps a kind without a table slot from indexing past ops; such a family
    // yields null.
    return family->kind < CMEM_MEM_KIND_COUNT ? family->registry->ops[family->kind] : nullptr;
}

cmem_family *cmemp_get_cpu_family(cmem_registry *registry)
{
    return &registry->cpu_family;
}

cmem_family *cmemp_get_kernel_family(cmem_registry *registry, const cmem_family_desc *desc)
{
    if (desc->kind == CMEM_MEM_KIND_CPU)
        return &registry->cpu_family;
    if (desc->kind >= CMEM_MEM_KIND_COUNT)
        return nullptr;
    // Bit 31 and above are not part of the key: 0x80000003 and 0x3 lead to the same family. The
    // masked value is also what the family stores, so destruction hashes to the same bucket.
    uint64_t flags = desc->flags & 0x7fffffffu;

    osup_mutex_lock(&registry->lock);
    cmem_family *f = nullptr;
    if (desc->kind == CMEM_MEM_KIND_KERNEL_MAPPED || desc->kind == CMEM_MEM_KIND_KERNEL) {
        uint32_t b = cmemp_family_bucket(flags);
        for (f = registry->buckets[b]; f != nullptr; f = f->bucket_next)
            if (f->kind == desc->kind && f->flags == flags)
                break;
        // A kernel kind without registered operations gets no family, and the caller sees null.
        if (f == nullptr && registry->ops[desc->kind] != nullptr) {
            f = cmemp_family_new(registry, desc->kind, flags);
            if (f != nullptr) {
                f->bucket_next = registry->buckets[b];
                registry->buckets[b] = f;
            }
        }
    } else {
        f = cmemp_family_new(registry, desc->kind, flags);
        if (f != nullptr && desc->kind == CMEM_MEM_KIND_IMPORT) {
            cmem_region *r = cmemp_region_create_import(f, desc->size, desc->handle);
            if (r == nullptr) {
                // Without its region an import family is useless, so it is torn down while the
                // lock is still held.
                cmemp_family_destroy(f);
                f = nullptr;
            } else {
                cmemp_region_file_idle(r);
            }
        }
    }
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    return f;
}

void cmemp_family_destroy(cmem_family *family)
{
    cmem_registry *registry = family->registry;
    // Ends only because destroying a region unlinks it from this list, which makes the head
    // advance.
    while (family->regions.head != nullptr)
        cmemp_region_destroy(CMEMP_CONTAINER_OF(family->regions.head, cmem_region, family_link));
    while (family->providers.head != nullptr) {
        cmem_provider *p = CMEMP_CONTAINER_OF(family->providers.head, cmem_provider, family_link);
        cutils_list_remove(&family->providers, &p->family_link);
        cmemp_record_free_hoard(registry, p, sizeof *p);
    }
    family->provider_count = 0;
    cutils_list_remove(&registry->families, &family->registry_link);
    // The CPU family is a member of the registry, so its memory must not be freed as a record.
    if (family == &registry->cpu_family)
        return;
    // Only these two kinds were ever put in a bucket. The link must be cut before the record is
    // freed, or the next lookup would walk into freed memory.
    if (family->kind == CMEM_MEM_KIND_KERNEL_MAPPED || family->kind == CMEM_MEM_KIND_KERNEL) {
        cmem_family **link = &registry->buckets[cmemp_family_bucket(family->flags)];
        while (*link != nullptr && *link != family)
            link = &(*link)->bucket_next;
        if (*link == family)
            *link = family->bucket_next;
    }
    cmemp_record_free_hoard(registry, family, sizeof *family);
}
