// Providers: an engine's door to the regions of one family.

#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Looks for an idle region of at least n bytes with at least c of them committed. Classes are
// sorted by rising size, so the first fit is also the tightest in its class. For n = 12288 the
// search covers class 2, up to 16 KiB, and class 3, where it accepts sizes up to 24 KiB.
cmem_region *cmemp_find_idle(cmem_family *f, uint64_t n, uint64_t c)
{
    uint32_t log2n = cmemp_size_log2_ceil(n);
    // The subtraction is unsigned: a log2n below 12 would wrap and select the last class.
    uint32_t first = log2n - 12 < CMEM_FAMILY_CLASS_COUNT ? log2n - 12 : CMEM_FAMILY_CLASS_COUNT - 1;
    // Imported memory cannot be created on demand, so any region that is large enough will do,
    // however much larger it is.
    if (f->kind == CMEM_MEM_KIND_IMPORT) {
        for (uint32_t k = first; k < CMEM_FAMILY_CLASS_COUNT; k++)
            for (cutils_list_node *node = f->classes[k].head; node != nullptr; node = node->next) {
                cmem_region *r = CMEMP_CONTAINER_OF(node, cmem_region, class_link);
                if (r->mem.size >= n)
                    return r;
            }
        return nullptr;
    }
    // Reuse only within a factor two of the request: twice 2n is the class after n's.
    uint32_t last = first + 1 < CMEM_FAMILY_CLASS_COUNT ? first + 1 : CMEM_FAMILY_CLASS_COUNT - 1;
    for (uint32_t k = first; k <= last; k++)
        for (cutils_list_node *node = f->classes[k].head; node != nullptr; node = node->next) {
            cmem_region *r = CMEMP_CONTAINER_OF(node, cmem_region, class_link);
            if (r->mem.size < n)
                continue;
            // Sizes only grow from here on, so the search can end. Subtracting n avoids the
            // overflow that computing 2 * n could have.
            if (r->mem.size - n > n)
                return nullptr;
            if (r->committed >= c)
                return r;
        }
    return nullptr;
}

} // namespace

cmem_provider *cmemp_provider_create(cmem_family *family, cctx_mem_channel *channel)
{
    cmem_registry *registry = family->registry;
    osup_mutex_lock(&registry->lock);
    auto *p = static_cast<cmem_provider *>(cmemp_record_alloc_hoard(registry, sizeof(cmem_provider)));
    if (p != nullptr) {
        const cmem_mem_ops *ops = cmemp_family_ops(family);
        p->kind = family->kind;
        p->flags = family->flags;
        // Only families that the CPU caches or the GPU writes take the granule of their memory
        // table; the others get 0.
        p->log2_granule = ops != nullptr && (family->flags & (CMEM_FLAG_CPU_CACHED | CMEM_FLAG_GPU_WRITE)) != 0
                              ? ops->log2_granule
                              : 0;
        p->channel = channel;
        p->family = family;
        cutils_list_push_back(&family->providers, &p->family_link);
        family->provider_count++;
    }
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    return p;
}

// Regions point back to their provider through r->owner, so they must be returned before this
// call. An import family lives only as long as its providers and goes with the last one.
void cmemp_provider_release(cmem_provider *provider)
{
    if (provider == nullptr)
        return;
    cmem_family *f = provider->family;
    cmem_registry *registry = f->registry;
    osup_mutex_lock(&registry->lock);
    cutils_list_remove(&f->providers, &provider->family_link);
    f->provider_count--;
    cmemp_record_free_hoard(registry, provider, sizeof *provider);
    if (f->kind == CMEM_MEM_KIND_IMPORT && f->provider_count == 0)
        cmemp_family_destroy(f);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}

// On entry *committed is the least that must be committed, on success what the region really has.
// On failure it is unchanged and the result is null.
cmem_mem_region *cmemp_provider_alloc_region(cmem_provider *provider, uint64_t *committed, uint64_t size)
{
    cmem_family *f = provider->family;
    cmem_registry *registry = f->registry;
    osup_mutex_lock(&registry->lock);
    // Puts the purge thread back to its light passes, so it does not trim hard while regions are
    // being requested.
    registry->purge_passes = 0;

    uint64_t n = size > CMEMP_REGION_MIN_SIZE ? size : CMEMP_REGION_MIN_SIZE;
    cmem_region *r = cmemp_find_idle(f, n, *committed);
    if (r != nullptr)
        cmemp_region_unfile_idle(r);
    else if (f->kind <= CMEM_MEM_KIND_KERNEL)
        r = cmemp_region_create(f, n, *committed);

    if (r != nullptr) {
        r->owner = provider;
        *committed = r->committed;
        cmemp_channel_add(provider->channel, r->committed);
    }
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    return r != nullptr ? &r->mem : nullptr;
}

void cmemp_provider_free_region(cmem_provider *provider, cmem_mem_region *region)
{
    if (region == nullptr)
        return;
    cmem_region *r = CMEMP_CONTAINER_OF(region, cmem_region, mem);
    cmem_family *f = r->family;
    cmem_registry *registry = f->registry;
    osup_mutex_lock(&registry->lock);

    const cmem_mem_ops *ops = cmemp_family_ops(f);
    // A growable region may hold a different amount than r->committed says, so the memory is asked
    // before the books are closed. The difference is unsigned and also works for a shrink: going
    // from 96K to 64K adds a wrapped -32K.
    if ((f->flags & CMEM_FLAG_GROWABLE) != 0 && ops != nullptr && ops->query_committed != nullptr) {
        uint64_t bytes = 0;
        if (ops->query_committed(registry->ctx, &r->mem, &bytes) == 0 && bytes != r->committed) {
            if (f->kind <= CMEM_MEM_KIND_KERNEL)
                registry->committed_bytes[f->kind] += bytes - r->committed;
            cmemp_channel_sub(provider->channel, r->committed);
            cmemp_channel_add(provider->channel, bytes);
            r->committed = bytes;
        }
    }
    cmemp_channel_sub(provider->channel, r->committed);
    // Cleared before filing or destroying. cmemp_release_idle treats a region without an owner as
    // free to destroy, and cmemp_region_destroy would otherwise take the bytes off the channel a
    // second time.
    r->owner = nullptr;

    cutils_list_node *n = r->mappings.head;
    // Drops the references still held on the region's mappings, however many there are. The
    // mappings stay attached to the region, so its next user can find them again.
    while (n != nullptr) {
        cmemp_mapping *m = CMEMP_CONTAINER_OF(n, cmemp_mapping, region_link);
        // Read before the mapping may be destroyed below.
        n = n->next;
        // Already on the cached list; adding it again would corrupt the list and count its bytes
        // twice.
        if (m->refcount == 0)
            continue;
        m->refcount = 0;
        if (f->kind == CMEM_MEM_KIND_IMPORT) {
            cmemp_mapping_destroy(m);
        } else {
            cutils_list_push_back(&registry->cached, &m->cached_link);
            m->in_cached = 1;
            registry->cached_bytes += m->map.size;
        }
    }

    // A region with nothing committed has no memory worth keeping for reuse.
    if (r->committed != 0)
        cmemp_region_file_idle(r);
    else
        cmemp_region_destroy(r);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}
