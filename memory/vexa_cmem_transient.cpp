// The transient heap over the GPU heap, and the release of idle chunks.

#include "memory/vexa_cmem_transient.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Transient allocations are frame-sized; 64 KB chunks keep a few of them
// together without holding much once a frame is done.
constexpr uint32_t cmemp_transient_log2_chunk = 16;

} // namespace

uint32_t cmem_transient_heap_init(cmem_transient_heap *heap, cctx_device_context *ctx, uint64_t flags)
{
    return cmem_gpu_heap_init(&heap->heap, ctx, cmemp_transient_log2_chunk, flags);
}

void cmem_transient_heap_term(cmem_transient_heap *heap)
{
    cmem_gpu_heap_term(&heap->heap);
}

uint32_t cmem_transient_alloc(cmem_transient_heap *heap, cmem_gpu_mem *mem, uint64_t size, uint32_t log2_align)
{
    return cmem_gpu_heap_alloc(&heap->heap, mem, size, log2_align);
}

void cmem_transient_free(cmem_gpu_mem *mem)
{
    cmem_gpu_mem_free(mem);
}

void cmem_provider_release_unused(cmem_gpu_heap *heap)
{
    if (heap->stage < 3)
        return;
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_engine_release_unused(&heap->engine);
    osup_mutex_unlock(&heap->mutex);
}
