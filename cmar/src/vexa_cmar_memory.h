#ifndef VEXA_CMAR_MEMORY_H
#define VEXA_CMAR_MEMORY_H

// The CMAR heap, slab pools, growable arrays and chunk pools: a thin layer
// over CMEM's allocators that keeps CMAR's call shapes (a slab free names
// its pool, a chunk is what a flush batch holds) and the one place where
// the tests can make an allocation fail.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"

struct cctx_device_context;

struct cmarp_heap {
    cmem_heap heap;
};

struct cmarp_slab {
    cmem_slab_pool pool;
};

// CMEM's growable array with its element size; its count and capacity stay
// below 2^32, so that 32-bit indices reach every element.
struct cmarp_array : cmem_array {
    uint32_t element_size;
};

// 0 success, 2 out of CPU memory.
VEXA_MUST_CHECK uint32_t cmarp_heap_init(cmarp_heap *heap, cctx_device_context *ctx, uint32_t min_chunk_log2,
                                         uint64_t flags);
void cmarp_heap_term(cmarp_heap *heap);
void *cmarp_heap_alloc(cmarp_heap *heap, size_t size);
void cmarp_heap_free(void *block);

VEXA_MUST_CHECK uint32_t cmarp_slab_init(cmarp_slab *slab, cctx_device_context *ctx, uint32_t object_size,
                                         uint64_t flags);
void cmarp_slab_term(cmarp_slab *slab);
void *cmarp_slab_alloc(cmarp_slab *slab);
void cmarp_slab_free(cmarp_slab *slab, void *object);

// Arrays live on the CMAR heap of the device context.
VEXA_MUST_CHECK uint32_t cmarp_array_init(cmarp_array *array, cctx_device_context *ctx, uint32_t element_size,
                                          uint32_t capacity);
void cmarp_array_term(cmarp_array *array);
// Room for one more element, growing by at most max_step elements; 0 or 2
// (2 also when the capacity would pass what a 32-bit count can index).
VEXA_MUST_CHECK uint32_t cmarp_array_reserve_one(cmarp_array *array, uint32_t max_step);
void *cmarp_array_at(const cmarp_array *array, uint32_t index);

// Short-lived memory handed out by bumping. A chunk is a mark taken before
// the first allocation of the work that uses it; putting it back releases
// that work's memory once every older chunk of the pool is back too.
using cmarp_chunk = cmem_chunk_mark;

struct cmarp_chunk_pool {
    cmem_chunk_pool pool;
};

VEXA_MUST_CHECK uint32_t cmarp_chunk_pool_init(cmarp_chunk_pool *pool, cctx_device_context *ctx, uint32_t chunk_log2,
                                               uint64_t flags);
void cmarp_chunk_pool_term(cmarp_chunk_pool *pool);
cmarp_chunk *cmarp_chunk_pool_get_chunk(cmarp_chunk_pool *pool);
// 8-byte aligned, or NULL. The allocation belongs to the newest chunk.
void *cmarp_chunk_pool_alloc(cmarp_chunk_pool *pool, cmarp_chunk *chunk, uint64_t size);
void cmarp_chunk_pool_put_chunk(cmarp_chunk_pool *pool, cmarp_chunk *chunk);

// GPU memory in chunks, for records the GPU writes (timestamps): CMEM's GPU
// chunk pool, mapped for life at the same CPU and GPU address.
using cmarp_gpu_chunk_mark = cmem_chunk_mark;

struct cmarp_gpu_chunk_pool {
    cmem_gpu_chunk_pool pool;
};

VEXA_MUST_CHECK uint32_t cmarp_gpu_chunk_pool_init(cmarp_gpu_chunk_pool *pool, cctx_device_context *ctx,
                                                   uint32_t chunk_log2, uint64_t flags);
void cmarp_gpu_chunk_pool_term(cmarp_gpu_chunk_pool *pool);
// `size` bytes aligned to `align` (a power of two), with the pool's marks
// before and after the allocation; 0 or 1 (out of GPU memory).
VEXA_MUST_CHECK uint32_t cmarp_gpu_chunk_pool_alloc(cmarp_gpu_chunk_pool *pool, uint64_t size, uint64_t align,
                                                    uint64_t *gpu, void **cpu, cmarp_gpu_chunk_mark **before,
                                                    cmarp_gpu_chunk_mark **after);
void cmarp_gpu_chunk_release(cmarp_gpu_chunk_mark *mark);
// Makes the GPU's writes between the two marks visible to the CPU.
void cmarp_gpu_chunk_sync_to_cpu(cmarp_gpu_chunk_mark *before, cmarp_gpu_chunk_mark *after);

// Test seam: a non-NULL hook returning true makes the next allocation fail.
extern bool (*cmarp_mem_fault_hook)(void);

#endif
