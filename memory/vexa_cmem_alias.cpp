// Aliases: one GPU range over segments of several allocations, made by the
// kernel; the source regions stay out of the idle accounting meanwhile.

#include <string.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Maps several allocations into one GPU range and keeps their regions off the registry's idle list
// while the range exists. Creation resolves each allocation to a region and an offset, lets the
// memory family's alias operation build the range, and then counts the alias on its regions under
// the registry lock. Release undoes this under the same lock. The alias record carries its own
// copy of the sources, through which the regions are found again at release.
constexpr uint64_t cmemp_page = 4096;
constexpr uint64_t cmemp_alias_cpu_map = 0x4000;

// Registry lock held.
void cmemp_alias_take(cmem_registry *registry, cmem_alias *alias)
{
    for (uint64_t i = 0; i < alias->count; i++) {
        cmem_region *r = CMEMP_CONTAINER_OF(alias->sources[i].region, cmem_region, mem);
        // A region may appear several times among the sources. With two entries the count goes 0,
        // 1, 2 and only the first step takes the region off the idle list; dropping goes 2, 1, 0
        // and only the last step can put it back.
        if (r->alias_count++ == 0 && r->in_idle) {
            registry->idle_bytes -= r->idle_bytes;
            r->idle_bytes = 0;
            cutils_list_remove(&registry->idle, &r->idle_link);
            r->in_idle = 0;
        }
    }
    cutils_list_push_back(&registry->aliases, &alias->link);
}

// Registry lock held: the sources that now rest unused count as idle again.
void cmemp_alias_drop(cmem_registry *registry, cmem_alias *alias)
{
    cutils_list_remove(&registry->aliases, &alias->link);
    for (uint64_t i = 0; i < alias->count; i++) {
        cmem_region *r = CMEMP_CONTAINER_OF(alias->sources[i].region, cmem_region, mem);
        // A region returns to the idle list only if no alias is left on it, it has no owner, it is
        // still in a class and its family's kind is within the kernel range. Its whole committed
        // size then counts as idle.
        if (--r->alias_count == 0 && r->owner == nullptr && r->in_class && !r->in_idle &&
            r->family->kind <= CMEM_MEM_KIND_KERNEL) {
            r->idle_bytes = r->committed;
            registry->idle_bytes += r->idle_bytes;
            cutils_list_push_back(&registry->idle, &r->idle_link);
            r->in_idle = 1;
        }
    }
}

} // namespace

// Registry lock held. The record is freed last because its handle, source list and count are
// needed until then; the size passed here must match the one computed at creation.
void cmemp_alias_destroy(cmem_alias *alias)
{
    cmem_registry *registry = alias->registry;
    cmemp_alias_drop(registry, alias);
    if (alias->ops != nullptr && alias->ops->free_alias != nullptr)
        alias->ops->free_alias(registry->ctx, &alias->handle);
    cmemp_record_free_hoard(registry, alias, sizeof *alias + alias->count * sizeof(cmem_mem_alias_source));
}

uint32_t cmem_gpu_alias_create(cmem_gpu_alias *out, const cmem_gpu_mem *mems, uint64_t count)
{
    memset(out, 0, sizeof *out);
    cmem_gpu_heap *first = count != 0 ? cmemp_gpu_heap_of(&mems[0]) : nullptr;
    // An empty list fails here too, since it has no first heap. The upper limit keeps the size
    // products below from wrapping.
    if (first == nullptr || count > (1ull << 32))
        return VEXA_STATUS_EXECUTION_FAILED;
    cctx_device_context *ctx = first->ctx;
    cmem_registry *registry = &cmemp_state(ctx)->registry;

    // A temporary list, so that a bad entry found midway costs one heap free and nothing in the
    // registry has to be undone.
    auto *sources = static_cast<cmem_mem_alias_source *>(
        cmem_heap_alloc(&cmemp_state(ctx)->default_heap, count * sizeof(cmem_mem_alias_source)));
    if (sources == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    uint64_t flags = 0;
    for (uint64_t i = 0; i < count; i++) {
        cmem_gpu_heap *heap = cmemp_gpu_heap_of(&mems[i]);
        if (heap == nullptr) {
            cmem_heap_free(sources);
            return VEXA_STATUS_EXECUTION_FAILED;
        }
        cmem_mem_region *region = nullptr;
        uint64_t start = 0;
        cmemp_heap_block_info(mems[i].block, nullptr, &region, &start, nullptr);
        sources[i].region = region;
        // The block's start relative to its region, as the alias operation takes region and offset
        // pairs.
        sources[i].offset = start - cmemp_mem_region_address(region);
        flags |= heap->engine.flags;
    }
    // The alias is to be CPU-mapped like its sources. The kernel places only
    // allocations and imports at the same address; an alias it maps for the
    // CPU on request.
    flags = (flags & ~(CMEM_FLAG_KEEP | CMEM_FLAG_SAME_ADDRESS)) | cmemp_alias_cpu_map;
    // Taken from the first allocation alone and rounded up to whole pages: 5000 bytes give 9095
    // before masking and 8192 after it.
    uint64_t size = (cmem_gpu_mem_get_size(&mems[0]) + cmemp_page - 1) & ~(cmemp_page - 1);

    size_t record_size = sizeof(cmem_alias) + count * sizeof(cmem_mem_alias_source);
    auto *alias = static_cast<cmem_alias *>(cmemp_record_alloc_hoard(registry, record_size));
    if (alias == nullptr) {
        cmem_heap_free(sources);
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    }
    cmem_region *r0 = CMEMP_CONTAINER_OF(sources[0].region, cmem_region, mem);
    alias->registry = registry;
    alias->ops = cmemp_family_ops(r0->family);
    alias->size = size;
    alias->count = count;
    memcpy(alias->sources, sources, count * sizeof(cmem_mem_alias_source));
    cmem_heap_free(sources);

    uint32_t status = alias->ops == nullptr || alias->ops->alias == nullptr
                          ? 3
                          : alias->ops->alias(ctx, flags, size, alias->sources, count, &alias->address, &alias->handle);
    if (status != 0) {
        cmemp_record_free_hoard(registry, alias, record_size);
        return status;
    }
    // The regions are counted only once the range exists, so the failure paths above have no
    // counts to take back.
    osup_mutex_lock(&registry->lock);
    cmemp_alias_take(registry, alias);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    out->address = alias->address;
    out->size = size;
    out->alias = alias;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_alias_release(cmem_gpu_alias *alias)
{
    if (alias == nullptr || alias->alias == nullptr)
        return;
    // Read before the destroy call, which frees the record holding it. Clearing the caller's
    // handle at the end turns a second release into a no-op.
    cmem_registry *registry = alias->alias->registry;
    osup_mutex_lock(&registry->lock);
    cmemp_alias_destroy(alias->alias);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    memset(alias, 0, sizeof *alias);
}
