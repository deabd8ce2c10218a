#ifndef VEXA_COBJ_MODULE_GPU_H
#define VEXA_COBJ_MODULE_GPU_H

// The GPU memory COBJ allocates, maps and frees, behind one narrow seam: heaps
// keyed by memory flags, handles {address, block}, CPU mappings with their
// cache maintenance, and aliases spanning several allocations. COBJ reaches
// GPU memory through these names only; here they are CMEM's.

#include <stdint.h>

#include "memory/vexa_cmem_gpu.h"

typedef cmem_gpu_heap cobjp_gpu_heap;
typedef cmemp_heap_block cobjp_gpu_block;
typedef cmem_gpu_mem cobjp_gpu_mem;
typedef cmem_mapping cobjp_cpu_mapping;
typedef cmem_gpu_alias cobjp_gpu_alias;

inline uint32_t cobjp_gpu_heap_init(cobjp_gpu_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk, uint64_t flags)
{
    return cmem_gpu_heap_init(heap, ctx, log2_chunk, flags);
}

inline void cobjp_gpu_heap_term(cobjp_gpu_heap *heap)
{
    cmem_gpu_heap_term(heap);
}

// 0, or non-zero with mem empty. Surfaces without bytes still get an
// address of their own.
inline uint32_t cobjp_gpu_alloc(cobjp_gpu_heap *heap, cobjp_gpu_mem *mem, uint64_t size, uint32_t log2_align)
{
    return cmem_gpu_heap_alloc(heap, mem, size ? size : 1, log2_align);
}

inline void cobjp_gpu_free(cobjp_gpu_mem *mem)
{
    if (mem->block != nullptr)
        cmem_gpu_mem_free(mem);
}

inline uint32_t cobjp_gpu_mem_flags(const cobjp_gpu_mem *mem)
{
    return mem->block != nullptr ? cmem_gpu_mem_get_flags(mem) : 0;
}

inline bool cobjp_gpu_mem_external(const cobjp_gpu_mem *mem, uint64_t *resource)
{
    uint64_t word = 0;
    if (mem->block == nullptr || !cmem_gpu_mem_get_external_resource(mem, &word))
        return false;
    if (resource != nullptr)
        *resource = word;
    return true;
}

// Offset and size ~0: the whole allocation.
inline uint32_t cobjp_gpu_map(const cobjp_gpu_mem *mem, cobjp_cpu_mapping *mapping, uint64_t offset, uint64_t size)
{
    if (offset == ~0ull && size == ~0ull)
        return cmem_gpu_mem_map(mem, mapping);
    return cmem_gpu_mem_map_range(mem, mapping, offset, size);
}

inline void cobjp_gpu_unmap(cobjp_cpu_mapping *mapping)
{
    cmem_mapping_release(mapping);
}

inline void cobjp_gpu_sync_to_gpu(cobjp_cpu_mapping *mapping)
{
    cmem_mapping_sync_to_gpu(mapping);
}

inline void cobjp_gpu_sync_to_cpu(cobjp_cpu_mapping *mapping)
{
    cmem_mapping_sync_to_cpu(mapping);
}

inline uint32_t cobjp_gpu_alias_create(cobjp_gpu_alias *alias, const cobjp_gpu_mem *mems, uint64_t count)
{
    return cmem_gpu_alias_create(alias, mems, count);
}

inline void cobjp_gpu_alias_release(cobjp_gpu_alias *alias)
{
    cmem_gpu_alias_release(alias);
}

#endif
