#ifndef VEXA_CMEM_H
#define VEXA_CMEM_H

// CMEM: the driver's allocators of CPU and GPU memory and the per-device
// memory registry beneath them.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem_gpu.h"
#include "memory/vexa_cmem_heap_engine.h"
#include "memory/vexa_cmem_pool_engines.h"
#include "memory/vexa_cmem_purge.h"
#include "memory/vexa_cmem_registry.h"

#include "device/vexa_cctx.h"

// General-purpose CPU heap. Each block carries an 8-byte header naming its
// block record, so it can be freed without knowing its heap.
struct cmem_heap {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_heap_engine engine;
    cmem_provider *bookkeeping;
    uint8_t stage;
};

// 0, or 3 when a provider or the mutex cannot be set up.
VEXA_MUST_CHECK uint32_t cmem_heap_init(cmem_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size,
                                        uint64_t flags);
void cmem_heap_term(cmem_heap *heap);
// 8-byte aligned, or NULL.
void *cmem_heap_alloc(cmem_heap *heap, uint64_t size);
void cmem_heap_free(void *pointer);

// Growable array on a heap; the element count is the user's.
struct cmem_array {
    cmem_heap *heap;
    void *data;
    uint64_t count;
    uint64_t capacity;
};

// 0, or 2 when the data block cannot be allocated (capacity 0 allocates
// nothing).
VEXA_MUST_CHECK uint32_t cmem_array_init(cmem_array *array, cmem_heap *heap, uint64_t element_size,
                                         uint64_t initial_capacity);
// 0, or 2 with the array unchanged. A required capacity the array already
// has changes nothing.
VEXA_MUST_CHECK uint32_t cmem_array_grow(cmem_array *array, uint64_t element_size, uint64_t required_capacity,
                                         uint64_t max_step);
void cmem_array_term(cmem_array *array);

// The bookkeeping and memory providers of a CPU allocator, created and
// released as its first two set-up stages.
struct cmemp_cpu_providers {
    cmem_provider *bookkeeping;
    cmem_provider *memory;
};

// Objects of one size; each carries its slab in an 8-byte header.
struct cmem_slab_pool {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_slab_engine engine;
    cmemp_cpu_providers providers;
    uint8_t stage;
};

VEXA_MUST_CHECK uint32_t cmem_slab_init(cmem_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size,
                                        uint64_t flags);
void cmem_slab_term(cmem_slab_pool *pool);
void *cmem_slab_alloc(cmem_slab_pool *pool);
void cmem_slab_free(void *object);
void cmem_slab_reset(cmem_slab_pool *pool);

// Short-lived data released in submission order through marks.
struct cmem_chunk_pool {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_chunk_engine engine;
    cmemp_cpu_providers providers;
    uint8_t stage;
};

VEXA_MUST_CHECK uint32_t cmem_chunk_pool_init(cmem_chunk_pool *pool, cctx_device_context *ctx, uint32_t log2_chunk_size,
                                              uint64_t flags);
void cmem_chunk_pool_term(cmem_chunk_pool *pool);
void *cmem_chunk_pool_alloc(cmem_chunk_pool *pool, uint64_t size);
cmem_chunk_mark *cmem_chunk_pool_get_chunk(cmem_chunk_pool *pool);
void cmem_chunk_pool_put_chunk(cmem_chunk_mark *mark);
void cmem_chunk_pool_reset(cmem_chunk_pool *pool);

// Memory dropped frame by frame; one producer allocates without a lock.
struct cmem_linear_allocator {
    cctx_device_context *ctx;
    cmemp_linear_engine engine;
    cmemp_cpu_providers providers;
    uint8_t stage;
};

VEXA_MUST_CHECK uint32_t cmem_linear_allocator_init(cmem_linear_allocator *allocator, cctx_device_context *ctx,
                                                    uint32_t log2_min_chunk_size, uint64_t flags,
                                                    cmem_linear_view **view);
void cmem_linear_allocator_term(cmem_linear_allocator *allocator);
void *cmem_linear_allocator_alloc(cmem_linear_allocator *allocator, uint64_t size);
void cmem_linear_allocator_new_frame(cmem_linear_allocator *allocator, cmem_linear_view **view);

// Private: the providers' stages of a CPU allocator; 0 or 3.
VEXA_MUST_CHECK uint32_t cmemp_cpu_providers_create(cctx_device_context *ctx, uint64_t flags,
                                                    cmemp_cpu_providers *providers);
void cmemp_cpu_providers_release(cmemp_cpu_providers *providers);

// CMEM state inside the device context.
struct cmem_state {
    cmem_registry registry;
    cmem_heap default_heap;     // most driver objects and temporary arrays
    cmem_gpu_heap program_heap; // GPU programs
    uint8_t initialised;
    uint8_t stage; // completed set-up stages
};

inline cmem_state *cmemp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cmem_state>(ctx->cmem);
}

// Module entry of the device context. The initialiser is given the memory
// tables by whoever brings CMEM up over real memory (the kernel connection's
// `base_cmem_module_init`), so that CMEM sees no layer above it; tests can
// fail the thread or put fake memory under it. NULL tables: CPU memory only.
void cmem_module_term(cctx_device_context *ctx);

struct cmemp_module_ops {
    cmemp_thread_create_fn thread_create;
    const cmem_mem_ops *const *mem_ops;
};
bool cmemp_module_init_with(cctx_device_context *ctx, const cmemp_module_ops *ops);

#endif
