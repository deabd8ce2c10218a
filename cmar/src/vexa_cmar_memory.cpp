// CMAR's memory from CMEM. Each wrapper asks the test seam first, so a test
// can fail any one allocation without reaching into CMEM's providers.

#include <cstring>

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_memory.h"

bool (*cmarp_mem_fault_hook)(void);

namespace {

bool cmarpp_fault(void)
{
    bool (*hook)(void) = __atomic_load_n(&cmarp_mem_fault_hook, __ATOMIC_ACQUIRE);
    return hook != nullptr && hook();
}

} // namespace

uint32_t cmarp_heap_init(cmarp_heap *heap, cctx_device_context *ctx, uint32_t min_chunk_log2, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    return cmem_heap_init(&heap->heap, ctx, min_chunk_log2, flags) == 0 ? 0 : 2;
}

void cmarp_heap_term(cmarp_heap *heap)
{
    cmem_heap_term(&heap->heap);
}

void *cmarp_heap_alloc(cmarp_heap *heap, size_t size)
{
    if (cmarpp_fault())
        return nullptr;
    return cmem_heap_alloc(&heap->heap, size == 0 ? 1 : size);
}

void cmarp_heap_free(void *block)
{
    if (block != nullptr)
        cmem_heap_free(block);
}

uint32_t cmarp_slab_init(cmarp_slab *slab, cctx_device_context *ctx, uint32_t object_size, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    return cmem_slab_init(&slab->pool, ctx, object_size, flags) == 0 ? 0 : 2;
}

void cmarp_slab_term(cmarp_slab *slab)
{
    cmem_slab_term(&slab->pool);
}

void *cmarp_slab_alloc(cmarp_slab *slab)
{
    if (cmarpp_fault())
        return nullptr;
    return cmem_slab_alloc(&slab->pool);
}

void cmarp_slab_free(cmarp_slab *slab, void *object)
{
    // The object's header names its slab.
    (void)slab;
    if (object != nullptr)
        cmem_slab_free(object);
}

uint32_t cmarp_array_init(cmarp_array *array, cctx_device_context *ctx, uint32_t element_size, uint32_t capacity)
{
    // On CMAR's own heap, so that what the lists and executors grow to is
    // counted on CMAR's channel, not among the other modules' objects.
    array->element_size = element_size;
    (void)cmem_array_init(array, &cmarp_get(ctx)->heap.heap, element_size, 0);
    if (cmarpp_fault())
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    uint32_t status = cmem_array_init(array, array->heap, element_size, capacity);
    if (status == VEXA_STATUS_SUCCESS && array->data != nullptr)
        memset(array->data, 0, static_cast<uint64_t>(capacity) * element_size);
    return status;
}

void cmarp_array_term(cmarp_array *array)
{
    cmem_array_term(array);
}

uint32_t cmarp_array_reserve_one(cmarp_array *array, uint32_t max_step)
{
    if (array->count < array->capacity)
        return VEXA_STATUS_SUCCESS;
    // The step cmem_array_grow takes for one more element; the indices
    // handed out must stay below 2^32.
    uint64_t step = array->capacity < max_step ? array->capacity : max_step;
    if (array->capacity + (step > 1 ? step : 1) > UINT32_MAX)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    if (cmarpp_fault())
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    return cmem_array_grow(array, array->element_size, array->capacity + 1, max_step);
}

void *cmarp_array_at(const cmarp_array *array, uint32_t index)
{
    return static_cast<char *>(array->data) + static_cast<size_t>(index) * array->element_size;
}

uint32_t cmarp_chunk_pool_init(cmarp_chunk_pool *pool, cctx_device_context *ctx, uint32_t chunk_log2, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    return cmem_chunk_pool_init(&pool->pool, ctx, chunk_log2, flags) == 0 ? 0 : 2;
}

void cmarp_chunk_pool_term(cmarp_chunk_pool *pool)
{
    cmem_chunk_pool_term(&pool->pool);
}

cmarp_chunk *cmarp_chunk_pool_get_chunk(cmarp_chunk_pool *pool)
{
    if (cmarpp_fault())
        return nullptr;
    return cmem_chunk_pool_get_chunk(&pool->pool);
}

void *cmarp_chunk_pool_alloc(cmarp_chunk_pool *pool, cmarp_chunk *chunk, uint64_t size)
{
    // Only taking a chunk can be failed from the seam: whether CMEM needs a
    // further chunk for this allocation is its own business.
    if (chunk == nullptr)
        return nullptr;
    return cmem_chunk_pool_alloc(&pool->pool, size);
}

void cmarp_chunk_pool_put_chunk(cmarp_chunk_pool *pool, cmarp_chunk *chunk)
{
    (void)pool;
    cmem_chunk_pool_put_chunk(chunk);
}

uint32_t cmarp_gpu_chunk_pool_init(cmarp_gpu_chunk_pool *pool, cctx_device_context *ctx, uint32_t chunk_log2,
                                   uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    return cmem_gpu_chunk_pool_init(&pool->pool, ctx, chunk_log2, flags) == 0 ? 0 : 2;
}

void cmarp_gpu_chunk_pool_term(cmarp_gpu_chunk_pool *pool)
{
    cmem_gpu_chunk_pool_term(&pool->pool);
}

uint32_t cmarp_gpu_chunk_pool_alloc(cmarp_gpu_chunk_pool *pool, uint64_t size, uint64_t align, uint64_t *gpu,
                                    void **cpu, cmarp_gpu_chunk_mark **before, cmarp_gpu_chunk_mark **after)
{
    *before = nullptr;
    *after = nullptr;
    if (cmarpp_fault())
        return 1;
    cmem_chunk_mark *first = cmem_gpu_chunk_pool_get_chunk(&pool->pool);
    if (first == nullptr)
        return 1;
    cmem_gpu_chunk_mem mem{};
    if (cmem_gpu_chunk_pool_alloc(&pool->pool, &mem, size, static_cast<uint32_t>(__builtin_ctzll(align))) != 0) {
        cmem_chunk_release(first);
        return 1;
    }
    cmem_chunk_mark *second = cmem_gpu_chunk_pool_get_chunk(&pool->pool);
    if (second == nullptr) {
        cmem_chunk_release(first);
        return 1;
    }
    *before = first;
    *after = second;
    *gpu = mem.address;
    // The pool's memory is mapped at its GPU address.
    *cpu = reinterpret_cast<void *>(mem.address);
    return 0;
}

void cmarp_gpu_chunk_release(cmarp_gpu_chunk_mark *mark)
{
    cmem_chunk_release(mark);
}

void cmarp_gpu_chunk_sync_to_cpu(cmarp_gpu_chunk_mark *before, cmarp_gpu_chunk_mark *after)
{
    cmem_gpu_chunk_sync_to_cpu(before, after);
}
