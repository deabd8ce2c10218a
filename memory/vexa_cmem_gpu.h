#ifndef VEXA_CMEM_GPU_H
#define VEXA_CMEM_GPU_H

// CMEM allocators of GPU memory: heaps with handles, CPU mappings of their
// allocations, the handle-based slab, chunk and linear pools, buffer pools
// and aliases over several allocations.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "memory/vexa_cmem_heap_engine.h"
#include "memory/vexa_cmem_pool_engines.h"
#include "memory/vexa_cmem_registry.h"
#include "memory/vexa_cmem_slab_engine.h"

struct cctx_device_context;

// The bookkeeping and memory providers of an allocator.
struct cmemp_providers {
    cmem_provider *bookkeeping;
    cmem_provider *memory;
};

// Where an allocator's memory comes from: memory kind and the flags it
// allocates with (group id inserted).
struct cmemp_gpu_target {
    uint32_t kind;
    uint64_t flags;
};
cmemp_gpu_target cmemp_gpu_heap_target(uint64_t flags);
// Kind 1 (permanent same-address mapping) with `extra` flags added.
cmemp_gpu_target cmemp_gpu_pool_target(uint64_t flags, uint64_t extra);
// 0, or 3 when the family or a provider cannot be had.
VEXA_MUST_CHECK uint32_t cmemp_gpu_providers_create(cctx_device_context *ctx, const cmemp_gpu_target *target,
                                                    cmemp_providers *providers);
void cmemp_gpu_providers_release(cmemp_providers *providers);
// Cache maintenance of [address, address + size) of a region, for
// allocators whose memory is mapped for life. Nothing without 0x1000.
void cmemp_region_sync(cmem_mem_region *region, uint64_t address, uint64_t size, bool to_gpu);

struct cmem_gpu_heap {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_heap_engine engine;
    cmemp_providers providers;
    uint32_t flags; // as recorded: flags & 0x17f11e5f
    uint8_t stage;
};

struct cmem_gpu_mem {
    uint64_t address;
    cmemp_heap_block *block;
};

struct cmem_mapping {
    void *cpu;
    uint64_t size;
    uint64_t gpu_address;
    cmemp_mapping *mapping;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_heap_init(cmem_gpu_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size,
                                            uint64_t flags);
VEXA_MUST_CHECK uint32_t cmem_gpu_heap_init_imported(cmem_gpu_heap *heap, cctx_device_context *ctx,
                                                     uint64_t import_handle, uint64_t pages);
void cmem_gpu_heap_term(cmem_gpu_heap *heap);
void cmem_gpu_heap_reset(cmem_gpu_heap *heap);
VEXA_MUST_CHECK uint32_t cmem_gpu_heap_alloc(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t size,
                                             uint32_t log2_align);
VEXA_MUST_CHECK uint32_t cmem_gpu_heap_alloc_at(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t offset, uint64_t size);
void cmem_gpu_mem_free(cmem_gpu_mem *mem);
uint64_t cmem_gpu_mem_get_size(const cmem_gpu_mem *mem);
uint32_t cmem_gpu_mem_get_flags(const cmem_gpu_mem *mem);
bool cmem_gpu_mem_get_external_resource(const cmem_gpu_mem *mem, uint64_t *resource);
VEXA_MUST_CHECK uint32_t cmem_gpu_mem_set_coherency(cmem_gpu_mem *mem, uint32_t flags);
// The heap an allocation came from (NULL for an empty handle).
cmem_gpu_heap *cmemp_gpu_heap_of(const cmem_gpu_mem *mem);

VEXA_MUST_CHECK uint32_t cmem_gpu_mem_map(const cmem_gpu_mem *mem, cmem_mapping *mapping);
VEXA_MUST_CHECK uint32_t cmem_gpu_mem_map_range(const cmem_gpu_mem *mem, cmem_mapping *mapping, uint64_t offset,
                                                uint64_t size);
void cmem_mapping_release(cmem_mapping *mapping);
void cmem_mapping_sync_to_gpu(cmem_mapping *mapping);
void cmem_mapping_sync_range_to_gpu(cmem_mapping *mapping, void *cpu, uint64_t size);
void cmem_mapping_sync_to_cpu(cmem_mapping *mapping);
void cmem_mapping_sync_range_to_cpu(cmem_mapping *mapping, void *cpu, uint64_t size);

// Handle-based slab pool of GPU objects of one size; no header in the
// objects, so the handle names the slab.
struct cmem_gpu_slab_pool {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_slab_engine engine;
    cmemp_providers providers;
    uint8_t stage;
};

struct cmem_gpu_slab_mem {
    uint64_t address;
    cmemp_slab *slab;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_slab_init(cmem_gpu_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size,
                                            uint64_t flags);
void cmem_gpu_slab_term(cmem_gpu_slab_pool *pool);
VEXA_MUST_CHECK uint32_t cmem_gpu_slab_alloc(cmem_gpu_slab_pool *pool, cmem_gpu_slab_mem *mem);
void cmem_gpu_slab_free(cmem_gpu_slab_mem *mem);
void cmem_gpu_slab_reset(cmem_gpu_slab_pool *pool);

// GPU chunk pool: bump allocation released by marks, also the GL
// executor's timestamps.
struct cmem_gpu_chunk_pool {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_chunk_engine engine;
    cmemp_providers providers;
    uint8_t stage;
};

struct cmem_gpu_chunk_mem {
    uint64_t address;
    cmem_gpu_chunk_pool *pool;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_chunk_pool_init(cmem_gpu_chunk_pool *pool, cctx_device_context *ctx,
                                                  uint32_t log2_chunk_size, uint64_t flags);
void cmem_gpu_chunk_pool_term(cmem_gpu_chunk_pool *pool);
VEXA_MUST_CHECK uint32_t cmem_gpu_chunk_pool_alloc(cmem_gpu_chunk_pool *pool, cmem_gpu_chunk_mem *mem, uint64_t size,
                                                   uint32_t log2_align);
cmem_chunk_mark *cmem_gpu_chunk_pool_get_chunk(cmem_gpu_chunk_pool *pool);
void cmem_chunk_release(cmem_chunk_mark *mark);
// Makes what the GPU wrote between the two marks visible to the CPU.
void cmem_gpu_chunk_sync_to_cpu(cmem_chunk_mark *mark, cmem_chunk_mark *later);

// GPU linear allocator: frames of bump-allocated GPU memory, one producer.
struct cmem_gpu_linear {
    cctx_device_context *ctx;
    cmemp_linear_engine engine;
    cmemp_providers providers;
    // What the GPU has been shown of the frame: up to this offset of this
    // chunk (none at the start of a frame).
    cmemp_linear_chunk *sync_chunk;
    uint64_t sync_offset;
    uint8_t stage;
};

struct cmem_gpu_linear_mem {
    uint64_t address;
    cmem_gpu_linear *allocator;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_linear_init(cmem_gpu_linear *allocator, cctx_device_context *ctx,
                                              uint32_t log2_min_chunk_size, uint64_t flags, cmem_linear_view **view);
void cmem_gpu_linear_term(cmem_gpu_linear *allocator);
VEXA_MUST_CHECK uint32_t cmem_linear_alloc(cmem_gpu_linear *allocator, cmem_gpu_linear_mem *mem, uint64_t size,
                                           uint32_t log2_align);
void cmem_gpu_linear_new_frame(cmem_gpu_linear *allocator, cmem_linear_view **view);
uint32_t cmem_linear_range_needs_kernel_sync(cmem_linear_view *view, uint64_t address, uint64_t size);
void cmem_linear_sync_range_to_gpu(cmem_linear_view *view, void *cpu, uint64_t size);
void cmem_linear_sync_view_to_gpu(cmem_linear_view *view);

// Buffer pools: one whole region per buffer.
struct cmemp_buffer_pool;
struct cmemp_buffer {
    cutils_list_node link;
    cmem_mem_region *region;
    cmemp_buffer_pool *pool;
};

struct cmemp_buffer_pool {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_slab_engine records;
    cmemp_providers providers;
    cutils_list buffers;
    uint8_t stage;
};

struct cmem_gpu_buffer {
    uint64_t address;
    cmemp_buffer *record;
};

struct cmem_gpu_buffer_pool {
    cmemp_buffer_pool core;
};

struct cmem_growable_buffer_pool {
    cmemp_buffer_pool core;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_buffer_pool_init(cmem_gpu_buffer_pool *pool, cctx_device_context *ctx,
                                                   uint64_t flags);
void cmem_gpu_buffer_pool_term(cmem_gpu_buffer_pool *pool);
void cmem_gpu_buffer_pool_reset(cmem_gpu_buffer_pool *pool);
VEXA_MUST_CHECK uint32_t cmem_growable_buffer_pool_init(cmem_growable_buffer_pool *pool, cctx_device_context *ctx,
                                                        uint64_t flags);
void cmem_growable_buffer_pool_term(cmem_growable_buffer_pool *pool);
VEXA_MUST_CHECK uint32_t cmem_growable_buffer_alloc(cmem_growable_buffer_pool *pool, cmem_gpu_buffer *buffer,
                                                    uint64_t size, uint64_t committed);
void cmem_growable_buffer_free(cmem_gpu_buffer *buffer);
// The shared core: 0, or 1 with the handle zeroed.
VEXA_MUST_CHECK uint32_t cmemp_buffer_alloc(cmemp_buffer_pool *pool, cmem_gpu_buffer *buffer, uint64_t size,
                                            uint64_t committed);

// Aliases: one GPU range over segments of several allocations.
struct cmem_gpu_alias {
    uint64_t address;
    uint64_t size;
    cmem_alias *alias;
};

VEXA_MUST_CHECK uint32_t cmem_gpu_alias_create(cmem_gpu_alias *alias, const cmem_gpu_mem *mems, uint64_t count);
void cmem_gpu_alias_release(cmem_gpu_alias *alias);

#endif
