// GPU linear allocators: the linear engine over permanently mapped kernel
// memory, with a sync point so that each range is cleaned for the GPU once.

#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/vexa_cutils_math.h"
#include "memory/vexa_cmem_gpu.h"

namespace {

// Bump-allocates frames of GPU memory through the linear engine and cleans the CPU cache for what
// was written. Callers hold a view, which is embedded in the engine, which is embedded in the
// allocator, so two container steps lead back here. The allocator remembers a sync point, a chunk
// and an offset, so that successive view syncs cover only new data; a new frame clears it. No lock
// guards this state, so one thread at a time may use an allocator.
cmem_gpu_linear *cmemp_gpu_linear_of(cmem_linear_view *view)
{
    cmemp_linear_engine *engine = CMEMP_CONTAINER_OF(view, cmemp_linear_engine, frame);
    return CMEMP_CONTAINER_OF(engine, cmem_gpu_linear, engine);
}

cmemp_linear_chunk *cmemp_linear_chunk_of(cmem_linear_view *view, uint64_t address)
{
    for (cutils_list_node *n = view->chunks.head; n != nullptr; n = n->next) {
        cmemp_linear_chunk *c = CMEMP_CONTAINER_OF(n, cmemp_linear_chunk, link);
        // Comparing the distance instead of base + size avoids overflow: a chunk at 0x1000 of size
        // 0x100 accepts 0x10ff and rejects 0x1100.
        if (address >= c->base && address - c->base < c->size)
            return c;
    }
    CDBG_FATAL("CMEM", "address 0x%llx is not in this linear view", static_cast<unsigned long long>(address));
    return nullptr;
}

} // namespace

uint32_t cmem_gpu_linear_init(cmem_gpu_linear *allocator, cctx_device_context *ctx, uint32_t log2_min_chunk_size,
                              uint64_t flags, cmem_linear_view **view)
{
    memset(allocator, 0, sizeof *allocator);
    allocator->ctx = ctx;
    cmemp_gpu_target target = cmemp_gpu_pool_target(flags, CMEM_FLAG_SAME_ADDRESS);
    if (cmemp_gpu_providers_create(ctx, &target, &allocator->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    allocator->stage = 1;
    if (cmemp_linear_engine_init(&allocator->engine, allocator->providers.bookkeeping, allocator->providers.memory,
                                 log2_min_chunk_size, target.flags, view) != 0) {
        // The engine did not come up, so only the providers are returned, and stage 0 keeps term
        // from touching either.
        cmemp_gpu_providers_release(&allocator->providers);
        allocator->stage = 0;
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    allocator->stage = 2;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_linear_term(cmem_gpu_linear *allocator)
{
    if (allocator->stage >= 2)
        cmemp_linear_engine_term(&allocator->engine);
    if (allocator->stage >= 1)
        cmemp_gpu_providers_release(&allocator->providers);
    allocator->sync_chunk = nullptr;
    allocator->stage = 0;
}

uint32_t cmem_linear_alloc(cmem_gpu_linear *allocator, cmem_gpu_linear_mem *mem, uint64_t size, uint32_t log2_align)
{
    uint64_t at = cmemp_linear_engine_alloc(&allocator->engine, size, log2_align);
    mem->address = at;
    mem->allocator = at != 0 ? allocator : nullptr;
    return at != 0 ? 0 : 1;
}

void cmem_gpu_linear_new_frame(cmem_gpu_linear *allocator, cmem_linear_view **view)
{
    // The sync point refers to a chunk of the ending frame; kept, it would start the next view
    // sync from a chunk outside the new frame.
    allocator->sync_chunk = nullptr;
    allocator->sync_offset = 0;
    cmemp_linear_new_frame(&allocator->engine, view);
}

uint32_t cmem_linear_range_needs_kernel_sync(cmem_linear_view *view, uint64_t address, uint64_t size)
{
    if (size == 0)
        return 0;
    // Reads bit 7 of the region handle. Only the chunk holding the first byte is looked up, so the
    // range is expected to lie within one chunk.
    return static_cast<uint32_t>((cmemp_linear_chunk_of(view, address)->region->handle >> 7) & 1);
}

void cmem_linear_sync_range_to_gpu(cmem_linear_view *view, void *cpu, uint64_t size)
{
    cmem_gpu_linear *a = cmemp_gpu_linear_of(view);
    if (size == 0 || (a->engine.flags & CMEM_FLAG_CPU_CACHED) == 0)
        return;
    // Same-address memory: the CPU address is the chunk address.
    uint64_t address = reinterpret_cast<uint64_t>(cpu);
    cmemp_region_sync(cmemp_linear_chunk_of(view, address)->region, address, size, true);
}

void cmem_linear_sync_view_to_gpu(cmem_linear_view *view)
{
    cmem_gpu_linear *a = cmemp_gpu_linear_of(view);
    if ((a->engine.flags & CMEM_FLAG_CPU_CACHED) == 0 || view->chunks.head == nullptr)
        return;
    cmemp_linear_chunk *current = CMEMP_CONTAINER_OF(view->chunks.head, cmemp_linear_chunk, link);
    // Later allocations start on a fresh cache granule, so what is cleaned
    // now is never written again behind the GPU's back.
    uint64_t granule = 1ull << a->providers.memory->log2_granule;
    uint64_t rounded = cutils_align_up(current->used, granule);
    // With a granule of 64, used 100 becomes 128; in a chunk of 112 bytes it stops at 112.
    current->used = rounded < current->size ? rounded : current->size;

    cmemp_linear_chunk *from = a->sync_chunk;
    uint64_t offset = a->sync_offset;
    if (from == nullptr) {
        // Nothing synced in this frame yet: begin with the oldest chunk, which is at the tail as
        // the newest is at the head.
        from = CMEMP_CONTAINER_OF(view->chunks.tail, cmemp_linear_chunk, link);
        offset = 0;
    }
    for (cutils_list_node *n = &from->link; n != nullptr; n = n->prev) {
        cmemp_linear_chunk *c = CMEMP_CONTAINER_OF(n, cmemp_linear_chunk, link);
        // Only the resumed chunk starts partway; newer ones are cleaned from their beginning.
        // After a sync that ended at 128, allocations up to 300 make the next call clean 128 to
        // 320.
        uint64_t start = c == from ? offset : 0;
        if (c->used > start)
            cmemp_region_sync(c->region, c->base + start, c->used - start, true);
    }
    // Stored after the rounding, so the next sync starts exactly where this one stopped, and a
    // call with no new allocations cleans nothing.
    a->sync_chunk = current;
    a->sync_offset = current->used;
}
