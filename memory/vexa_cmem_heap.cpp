// CPU heaps: the block engine behind a mutex, pointers with an owner header.

#include <string.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint64_t cmemp_heap_header = 8;

void cmemp_heap_undo(cmem_heap *heap)
{
    if (heap->stage >= 4)
        pthread_mutex_destroy(&heap->mutex);
    if (heap->stage >= 3)
        cmemp_heap_engine_term(&heap->engine);
    if (heap->stage >= 2)
        cmemp_provider_release(heap->engine.provider);
    if (heap->stage >= 1)
        cmemp_provider_release(heap->bookkeeping);
    heap->stage = 0;
}

} // namespace

uint32_t cmem_heap_init(cmem_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size, uint64_t flags)
{
    memset(heap, 0, sizeof *heap);
    heap->ctx = ctx;
    cmem_registry *registry = &cmemp_state(ctx)->registry;
    cmem_family *cpu = cmemp_get_cpu_family(registry);

    heap->bookkeeping =
        cmemp_provider_create(cpu, cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_SUBALLOCATORS)));
    if (heap->bookkeeping == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    heap->stage = 1;

    cmem_provider *memory = cmemp_provider_create(cpu, cmemp_channel_of_flags(ctx, flags));
    if (memory == nullptr) {
        cmemp_heap_undo(heap);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    heap->engine.provider = memory;
    heap->stage = 2;

    cmemp_heap_engine_init(&heap->engine, heap->bookkeeping, memory, flags, log2_chunk_size);
    heap->stage = 3;

    if (pthread_mutex_init(&heap->mutex, nullptr) != 0) {
        cmemp_heap_undo(heap);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    heap->stage = 4;
    return VEXA_STATUS_SUCCESS;
}

void cmem_heap_term(cmem_heap *heap)
{
    cmemp_heap_undo(heap);
}

void *cmem_heap_alloc(cmem_heap *heap, uint64_t size)
{
    uint64_t n;
    if (__builtin_add_overflow(size, cmemp_heap_header, &n))
        return nullptr;
    uint64_t start = 0;
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_block *block = cmemp_heap_engine_alloc(&heap->engine, n, 3, cmemp_heap_header, &start);
    osup_mutex_unlock(&heap->mutex);
    if (block == nullptr)
        return nullptr;
    *reinterpret_cast<cmemp_heap_block **>(start) = block;
    return reinterpret_cast<void *>(start + cmemp_heap_header);
}

void cmem_heap_free(void *pointer)
{
    if (pointer == nullptr)
        return;
    auto *block = *reinterpret_cast<cmemp_heap_block **>(static_cast<char *>(pointer) - cmemp_heap_header);
    cmemp_heap_engine *engine = block->chunk->engine;
    cmem_heap *heap = CMEMP_CONTAINER_OF(engine, cmem_heap, engine);
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_engine_free(block);
    osup_mutex_unlock(&heap->mutex);
}
