// CPU mappings of regions, shared by overlapping users and kept cached after
// their last one.

#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Keeps r->mappings sorted by end, largest first. The new mapping goes in front of the first one
// whose end does not exceed its own: with ends of 96K and 64K listed, a new end of 64K lands
// between the two.
void cmemp_mapping_insert(cmem_region *r, cmemp_mapping *m)
{
    uint64_t end = m->map.offset + m->map.size;
    cutils_list_node *n = r->mappings.head;
    while (n != nullptr) {
        const cmemp_mapping *o = CMEMP_CONTAINER_OF(n, cmemp_mapping, region_link);
        if (o->map.offset + o->map.size <= end)
            break;
        n = n->next;
    }
    if (n != nullptr)
        cutils_list_insert_before(&r->mappings, &m->region_link, n);
    else
        cutils_list_push_back(&r->mappings, &m->region_link);
}

// Only families with CMEM_FLAG_CPU_CACHED reach the sync hooks; for the others this returns
// without taking the lock. The hook runs with the registry lock held, and a table that leaves the
// entry null is skipped.
void cmemp_mapping_sync(cmemp_mapping *m, void *cpu_address, uint64_t size, bool to_gpu)
{
    cmem_family *f = m->region->family;
    if ((f->flags & CMEM_FLAG_CPU_CACHED) == 0)
        return;
    cmem_registry *registry = f->registry;
    const cmem_mem_ops *ops = cmemp_family_ops(f);
    osup_mutex_lock(&registry->lock);
    auto fn = to_gpu ? ops->sync_to_gpu : ops->sync_to_cpu;
    if (fn != nullptr)
        fn(registry->ctx, &m->map, cpu_address, size);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}

} // namespace

// Finds or makes a mapping that covers [offset, offset + size) and takes one reference on it,
// which cmemp_mapping_release gives back. The result may start before offset and reach past the
// end, so callers must work from map.offset. Null means a bad range, or that the commit, the
// record or the map call failed.
cmemp_mapping *cmemp_mapping_get(cmem_mem_region *region, uint64_t offset, uint64_t size)
{
    cmem_region *r = CMEMP_CONTAINER_OF(region, cmem_region, mem);
    cmem_family *f = r->family;
    cmem_registry *registry = f->registry;
    const cmem_mem_ops *ops = cmemp_family_ops(f);
    uint64_t end;
    // The sum is checked for overflow because a wrapped end would be small and pass the size test.
    if (ops == nullptr || ops->map == nullptr || __builtin_add_overflow(offset, size, &end) || end > r->mem.size)
        return nullptr;

    osup_mutex_lock(&registry->lock);
    cmemp_mapping *m = nullptr;
    // Memory must be committed up to end before it can be mapped. The commit hook takes the wanted
    // total in bytes and writes back what it really reached, so the books follow that value and
    // not end.
    if (r->committed < end) {
        uint64_t bytes = end;
        if (ops->commit == nullptr || ops->commit(registry->ctx, &r->mem, &bytes) != 0)
            goto out;
        if (f->kind <= CMEM_MEM_KIND_KERNEL)
            registry->committed_bytes[f->kind] += bytes - r->committed;
        // The channel of the owning provider is charged for the region's whole committed size, so
        // the old figure comes off before r->committed changes.
        if (r->owner != nullptr) {
            cmemp_channel_sub(r->owner->channel, r->committed);
            cmemp_channel_add(r->owner->channel, bytes);
        }
        r->committed = bytes;
    }

    for (cutils_list_node *n = r->mappings.head; n != nullptr; n = n->next) {
        cmemp_mapping *o = CMEMP_CONTAINER_OF(n, cmemp_mapping, region_link);
        if (o->map.offset <= offset && o->map.offset + o->map.size >= end) {
            // A mapping without users sits on the cached list, where cmemp_release_cached_mappings
            // could destroy it. Taking the first reference must pull it off that list and out of
            // cached_bytes.
            if (o->refcount++ == 0 && o->in_cached) {
                cutils_list_remove(&registry->cached, &o->cached_link);
                o->in_cached = 0;
                registry->cached_bytes -= o->map.size;
            }
            m = o;
            goto out;
        }
    }

    m = static_cast<cmemp_mapping *>(cmemp_record_alloc_hoard(registry, sizeof(cmemp_mapping)));
    if (m == nullptr)
        goto out;
    {
        // Cover at least 32 KiB so neighbouring requests find this mapping,
        // ending within what is committed.
        uint64_t msize = size > CMEMP_MAPPING_MIN_SIZE ? size : CMEMP_MAPPING_MIN_SIZE;
        if (msize > r->committed)
            msize = r->committed;
        // Near the end of the committed range the start moves back instead of the size shrinking.
        // With 64 KiB committed, a 4 KiB request at 60 KiB becomes a mapping of [32 KiB, 64 KiB),
        // which still contains it.
        uint64_t moff = offset;
        if (moff > r->committed - msize)
            moff = r->committed - msize;
        m->region = r;
        m->map.region = &r->mem;
        m->map.offset = moff;
        m->map.size = msize;
        if (ops->map(registry->ctx, &r->mem, &m->map) != 0) {
            cmemp_record_free_hoard(registry, m, sizeof *m);
            m = nullptr;
            goto out;
        }
        m->refcount = 1;
        // Filed and counted only after the map call, since that call may rewrite offset and size:
        // cmemp_mem_map_for_life widens them to the whole region.
        cmemp_mapping_insert(r, m);
        registry->mapped_bytes += m->map.size;
    }
out:
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    return m;
}

void cmemp_mapping_release(cmemp_mapping *m)
{
    if (m == nullptr)
        return;
    cmem_registry *registry = m->region->family->registry;
    osup_mutex_lock(&registry->lock);
    // A count already at zero is left alone, so it cannot wrap and the mapping cannot be put on
    // the cached list twice.
    if (m->refcount != 0 && --m->refcount == 0) {
        if (m->region->family->kind == CMEM_MEM_KIND_IMPORT) {
            cmemp_mapping_destroy(m);
        } else {
            cutils_list_push_back(&registry->cached, &m->cached_link);
            m->in_cached = 1;
            registry->cached_bytes += m->map.size;
        }
    }
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}

// The caller holds the registry lock. The mapping leaves both lists and both byte totals before it
// is unmapped, and its record goes last because unmap still reads m->map.
void cmemp_mapping_destroy(cmemp_mapping *m)
{
    cmem_region *r = m->region;
    cmem_registry *registry = r->family->registry;
    if (m->in_cached) {
        cutils_list_remove(&registry->cached, &m->cached_link);
        registry->cached_bytes -= m->map.size;
        m->in_cached = 0;
    }
    cutils_list_remove(&r->mappings, &m->region_link);
    registry->mapped_bytes -= m->map.size;
    const cmem_mem_ops *ops = cmemp_family_ops(r->family);
    if (ops != nullptr && ops->unmap != nullptr)
        ops->unmap(registry->ctx, &m->map);
    cmemp_record_free_hoard(registry, m, sizeof *m);
}

// Takes the mappings that lost their last user longest ago first, as they are appended at the
// tail. The budget can be overshot by the last one: 40 KiB against 32 KiB mappings releases two.
// The caller holds the lock.
void cmemp_release_cached_mappings(cmem_registry *registry, uint64_t budget)
{
    uint64_t released = 0;
    while (registry->cached.head != nullptr && released < budget) {
        cmemp_mapping *m = CMEMP_CONTAINER_OF(registry->cached.head, cmemp_mapping, cached_link);
        released += m->map.size;
        cmemp_mapping_destroy(m);
    }
}

void cmemp_mapping_sync_to_gpu(cmemp_mapping *mapping, void *cpu_address, uint64_t size)
{
    cmemp_mapping_sync(mapping, cpu_address, size, true);
}

void cmemp_mapping_sync_to_cpu(cmemp_mapping *mapping, void *cpu_address, uint64_t size)
{
    cmemp_mapping_sync(mapping, cpu_address, size, false);
}
