#ifndef VEXA_CMEM_GPU_H
#define VEXA_CMEM_GPU_H

// CMEM allocators of GPU memory: heaps with handles, CPU mappings of their
// allocations, the handle-based slab, chunk and linear pools, buffer pools
// and aliases over several allocations.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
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
uint32_t cmemp_gpu_providers_create(cctx_device_context *ctx, const cmemp_gpu_target *target,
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

uint32_t cmem_gpu_heap_init(cmem_gpu_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size, uint64_t flags);
uint32_t cmem_gpu_heap_init_imported(cmem_gpu_heap *heap, cctx_device_context *ctx, uint64_t import_handle,
                                     uint64_t pages);
void cmem_gpu_heap_term(cmem_gpu_heap *heap);
void cmem_gpu_heap_reset(cmem_gpu_heap *heap);
uint32_t cmem_gpu_heap_alloc(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t size, uint32_t log2_align);
uint32_t cmem_gpu_heap_alloc_at(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t offset, uint64_t size);
void cmem_gpu_mem_free(cmem_gpu_mem *mem);
uint64_t cmem_gpu_mem_get_size(const cmem_gpu_mem *mem);
uint32_t cmem_gpu_mem_get_flags(const cmem_gpu_mem *mem);
bool cmem_gpu_mem_get_external_resource(const cmem_gpu_mem *mem, uint64_t *resource);
uint32_t cmem_gpu_mem_set_coherency(cmem_gpu_mem *mem, uint32_t flags);
// The heap an allocation came from (NULL for an empty handle).
cmem_gpu_heap *cmemp_gpu_heap_of(const cmem_gpu_mem *mem);

uint32_t cmem_gpu_mem_map(const cmem_gpu_mem *mem, cmem_mapping *mapping);
uint32_t cmem_gpu_mem_map_range(const cmem_gpu_mem *mem, cmem_mapping *mapping, uint64_t offset, uint64_t size);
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

uint32_t cmem_gpu_slab_init(cmem_gpu_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size, uint64_t flags);
void cmem_gpu_slab_term(cmem_gpu_slab_pool *pool);
uint32_t cmem_gpu_slab_alloc(cmem_gpu_slab_pool *pool, cmem_gpu_slab_mem *mem);
void cmem_gpu_slab_free(cmem_gpu_slab_mem *mem);
void cmem_gpu_slab_reset(cmem_gpu_slab_pool *pool);

#endif
