#ifndef VEXA_CMAR_MEMORY_H
#define VEXA_CMAR_MEMORY_H

// The CMAR heap, slab pools and growable arrays. Until CMEM provides its
// heaps, pools and arrays these are thin wrappers over the C heap that keep
// the same shape (a pool knows its object size and memory flags), so the
// switch is confined to vexa_cmar_memory_standin.cpp.

#include <stddef.h>
#include <stdint.h>

struct cmarp_heap {
    uint64_t flags;
    uint32_t min_chunk_log2;
    uint8_t live;
};

struct cmarp_slab {
    uint64_t flags;
    uint32_t object_size;
    uint8_t live;
};

struct cmarp_array {
    void *data;
    uint32_t element_size;
    uint32_t count;
    uint32_t capacity;
};

// 0 success, 2 out of CPU memory.
uint32_t cmarp_heap_init(cmarp_heap *heap, uint32_t min_chunk_log2, uint64_t flags);
void cmarp_heap_term(cmarp_heap *heap);
void *cmarp_heap_alloc(cmarp_heap *heap, size_t size);
void cmarp_heap_free(void *block);

uint32_t cmarp_slab_init(cmarp_slab *slab, uint32_t object_size, uint64_t flags);
void cmarp_slab_term(cmarp_slab *slab);
void *cmarp_slab_alloc(cmarp_slab *slab);
void cmarp_slab_free(cmarp_slab *slab, void *object);

// Arrays live on the device context's default heap.
uint32_t cmarp_array_init(cmarp_array *array, uint32_t element_size, uint32_t capacity);
void cmarp_array_term(cmarp_array *array);
// Room for one more element, growing by at most max_step elements; 0 or 2.
uint32_t cmarp_array_reserve_one(cmarp_array *array, uint32_t max_step);
void *cmarp_array_at(const cmarp_array *array, uint32_t index);

// Chunks of short-lived memory handed out by bumping. Allocations that do
// not fit a chunk chain further chunks to it, and putting the chunk back
// frees them all. The owner of a chunk serialises the calls on it.
struct cmarp_chunk {
    cmarp_chunk *next; // chained overflow chunks
    uint64_t used;
    uint64_t size;
};

struct cmarp_chunk_pool {
    uint64_t flags;
    uint32_t chunk_log2;
    uint8_t live;
};

uint32_t cmarp_chunk_pool_init(cmarp_chunk_pool *pool, uint32_t chunk_log2, uint64_t flags);
void cmarp_chunk_pool_term(cmarp_chunk_pool *pool);
cmarp_chunk *cmarp_chunk_pool_get_chunk(cmarp_chunk_pool *pool);
// 8-byte aligned, or NULL.
void *cmarp_chunk_pool_alloc(cmarp_chunk_pool *pool, cmarp_chunk *chunk, uint64_t size);
void cmarp_chunk_pool_put_chunk(cmarp_chunk_pool *pool, cmarp_chunk *chunk);

// GPU memory in chunks, for records the GPU writes (timestamps). Until the
// GL executor's pool sits on CMEM's GPU chunk pools this is host memory
// whose GPU address is its CPU address, as for same-address allocations.
struct cmarp_gpu_chunk_mark;

struct cmarp_gpu_chunk_pool {
    uint64_t flags;
    uint32_t chunk_log2;
    uint8_t live;
};

uint32_t cmarp_gpu_chunk_pool_init(cmarp_gpu_chunk_pool *pool, uint32_t chunk_log2, uint64_t flags);
void cmarp_gpu_chunk_pool_term(cmarp_gpu_chunk_pool *pool);
// `size` bytes aligned to `align`, with the pool's marks before and after
// the allocation; 0 or 1 (out of GPU memory).
uint32_t cmarp_gpu_chunk_pool_alloc(cmarp_gpu_chunk_pool *pool, uint64_t size, uint64_t align, uint64_t *gpu,
                                    void **cpu, cmarp_gpu_chunk_mark **before, cmarp_gpu_chunk_mark **after);
void cmarp_gpu_chunk_release(cmarp_gpu_chunk_mark *mark);
// Makes the GPU's writes between the two marks visible to the CPU.
void cmarp_gpu_chunk_sync_to_cpu(cmarp_gpu_chunk_mark *before, cmarp_gpu_chunk_mark *after);

// Test seam: a non-NULL hook returning true makes the next allocation fail.
extern bool (*cmarp_mem_fault_hook)(void);

#endif
