// Regions: creation through the memory operations, idle filing and release.

#include "memory/vexa_cmem_registry.h"

namespace {

constexpr uint64_t cmemp_idle_slack = 0x1000000; // 16 MiB

// Class 0 holds sizes up to 4 KiB, each further class doubles the limit, and the last one takes
// all larger sizes. cmemp_find_idle relies on the same numbering.
uint32_t cmemp_region_class(const cmem_region *region)
{
    uint32_t c = region->log2_size > 12 ? region->log2_size - 12 : 0;
    return c < CMEM_FAMILY_CLASS_COUNT ? c : CMEM_FAMILY_CLASS_COUNT - 1;
}

// The kinds that pass have a total in committed_bytes; import and none are left out.
bool cmemp_kind_counts(uint32_t kind)
{
    return kind <= CMEM_MEM_KIND_KERNEL;
}

cmem_region *cmemp_region_record(cmem_family *family)
{
    auto *r = static_cast<cmem_region *>(cmemp_record_alloc_hoard(family->registry, sizeof(cmem_region)));
    if (r != nullptr) {
        r->family = family;
        r->mem.kind = family->kind;
    }
    return r;
}

// Runs only once the size is final, because log2_size picks the class list and must not change
// while the region is filed.
void cmemp_region_link(cmem_region *r)
{
    cmem_registry *registry = r->family->registry;
    r->log2_size = cmemp_size_log2_ceil(r->mem.size);
    cutils_list_push_back(&registry->regions, &r->registry_link);
    cutils_list_push_back(&r->family->regions, &r->family_link);
}

} // namespace

// Subtracting one keeps exact powers in place: 4096 gives 12 and 4097 gives 13. Sizes 0 and 1
// return early because __builtin_clzll(0) is undefined.
uint32_t cmemp_size_log2_ceil(uint64_t size)
{
    if (size <= 1)
        return 0;
    return 64u - static_cast<uint32_t>(__builtin_clzll(size - 1));
}

// The caller holds the registry lock. The region joins the lists only after its memory exists, so
// the failure path just returns the record, and the release before the retry cannot touch it.
cmem_region *cmemp_region_create(cmem_family *family, uint64_t size, uint64_t committed)
{
    cmem_registry *registry = family->registry;
    const cmem_mem_ops *ops = cmemp_family_ops(family);
    if (ops == nullptr || ops->alloc == nullptr)
        return nullptr;
    cmem_region *r = cmemp_region_record(family);
    if (r == nullptr)
        return nullptr;

    r->mem.size = size;
    uint64_t c = committed;
    if (ops->alloc(registry->ctx, &r->mem, &c, family->flags) != 0) {
        // Memory kept for reuse or mapped for nobody may be all that stands
        // between this request and success.
        cmemp_release_cached_mappings(registry, CMEMP_RELEASE_ALL);
        cmemp_release_idle(registry, CMEMP_RELEASE_ALL);
        // The failed call may have changed the region, as the CPU table zeroes its size, so the
        // request is rebuilt in full.
        r->mem.kind = family->kind;
        r->mem.size = size;
        r->mem.cpu_address = nullptr;
        r->mem.handle = 0;
        c = committed;
        if (ops->alloc(registry->ctx, &r->mem, &c, family->flags) != 0) {
            cmemp_record_free_hoard(registry, r, sizeof *r);
            return nullptr;
        }
    }
    r->committed = c;

    if (cmemp_kind_counts(family->kind)) {
        registry->committed_bytes[family->kind] += c;
        uint64_t total = cmemp_registry_committed_total(registry);
        // With 256 MiB in total, trimming starts at 32 + 16 = 48 MiB idle. At 64 MiB idle the
        // budget is 2 MiB.
        if (registry->idle_bytes >= total / 8 + cmemp_idle_slack)
            cmemp_release_idle(registry, (registry->idle_bytes - total / 8) / 16);
    }
    cmemp_region_link(r);
    return r;
}

// Calls no memory operation: the memory exists already and counts as fully committed, though not
// in the registry's totals. The region is in no class list yet, so cmemp_find_idle cannot return
// it until it is filed.
cmem_region *cmemp_region_create_import(cmem_family *family, uint64_t size, uint64_t handle)
{
    cmem_region *r = cmemp_region_record(family);
    if (r == nullptr)
        return nullptr;
    r->mem.size = size;
    r->mem.handle = handle;
    r->mem.cpu_address = reinterpret_cast<void *>(handle & ~static_cast<uint64_t>(0xfff));
    r->committed = size;
    cmemp_region_link(r);
    return r;
}

// Keeps the class list in rising size, which cmemp_find_idle needs to stop early. Filing 12K into
// 8K, 12K, 16K puts it right after the existing 12K.
void cmemp_region_file_idle(cmem_region *r)
{
    cmem_family *f = r->family;
    cmem_registry *registry = f->registry;
    cutils_list *list = &f->classes[cmemp_region_class(r)];
    // Equal sizes keep their age order, so the oldest is reused first. The
    // walk starts at the largest end: regions freed in bulk are mostly of one
    // size, and they go behind their equals without passing them all.
    cutils_list_node *n = list->tail;
    while (n != nullptr && CMEMP_CONTAINER_OF(n, cmem_region, class_link)->mem.size > r->mem.size)
        n = n->prev;
    if (n != nullptr)
        cutils_list_insert_after(list, &r->class_link, n);
    else
        cutils_list_push_front(list, &r->class_link);
    r->in_class = 1;

    // A region with aliases can be reused through its class but stays off the idle list, so
    // cmemp_release_idle cannot destroy it.
    if (cmemp_kind_counts(f->kind) && r->alias_count == 0) {
        // Stored separately so that unfiling subtracts the same amount even if r->committed has
        // changed by then.
        r->idle_bytes = r->committed;
        registry->idle_bytes += r->idle_bytes;
        cutils_list_push_back(&registry->idle, &r->idle_link);
        r->in_idle = 1;
    }
}

// The two flags are independent, so this also works for a region in one list or in neither.
void cmemp_region_unfile_idle(cmem_region *r)
{
    cmem_family *f = r->family;
    if (r->in_class) {
        cutils_list_remove(&f->classes[cmemp_region_class(r)], &r->class_link);
        r->in_class = 0;
    }
    if (r->in_idle) {
        f->registry->idle_bytes -= r->idle_bytes;
        r->idle_bytes = 0;
        cutils_list_remove(&f->registry->idle, &r->idle_link);
        r->in_idle = 0;
    }
}

// The caller holds the registry lock. Mappings go before the memory they map, and the record goes
// last, since the accounting and the unlinking still read it.
void cmemp_region_destroy(cmem_region *r)
{
    cmem_family *f = r->family;
    cmem_registry *registry = f->registry;
    cmemp_region_unfile_idle(r);
    while (r->mappings.head != nullptr)
        cmemp_mapping_destroy(CMEMP_CONTAINER_OF(r->mappings.head, cmemp_mapping, region_link));

    // Imported memory belongs to whoever imported it; only our own goes
    // back to the kernel.
    const cmem_mem_ops *ops = cmemp_family_ops(f);
    if (f->kind != CMEM_MEM_KIND_IMPORT && ops != nullptr && ops->free != nullptr)
        ops->free(registry->ctx, &r->mem);
    if (cmemp_kind_counts(f->kind))
        registry->committed_bytes[f->kind] -= r->committed;
    if (r->owner != nullptr)
        cmemp_channel_sub(r->owner->channel, r->committed);

    cutils_list_remove(&registry->regions, &r->registry_link);
    cutils_list_remove(&f->regions, &r->family_link);
    cmemp_record_free_hoard(registry, r, sizeof *r);
}

// Works from the region idle longest. Regions that cannot give memory back are passed over and not
// counted, and the last one released may exceed the budget.
void cmemp_release_idle(cmem_registry *registry, uint64_t budget)
{
    uint64_t released = 0;
    cutils_list_node *n = registry->idle.head;
    while (n != nullptr && released < budget) {
        cmem_region *r = CMEMP_CONTAINER_OF(n, cmem_region, idle_link);
        // Advanced first, because destroying or unfiling r takes its link off the list.
        n = n->next;
        uint64_t idle = r->idle_bytes;
        if (r->owner != nullptr) {
            // A growable region in use gives back only its unused tail.
            const cmem_mem_ops *ops = cmemp_family_ops(r->family);
            if ((r->family->flags & CMEM_FLAG_GROWABLE) == 0 || ops == nullptr || ops->commit == nullptr)
                continue;
            // The total to keep, not the amount to drop: 96 KiB committed with 32 KiB idle asks
            // for 64 KiB. The hook writes back what is left.
            uint64_t bytes = r->committed - idle;
            if (ops->commit(registry->ctx, &r->mem, &bytes) != 0)
                continue;
            registry->committed_bytes[r->family->kind] -= r->committed - bytes;
            cmemp_channel_sub(r->owner->channel, r->committed);
            cmemp_channel_add(r->owner->channel, bytes);
            r->committed = bytes;
            cmemp_region_unfile_idle(r);
        } else {
            cmemp_region_destroy(r);
        }
        released += idle;
    }
}
