#ifndef VEXA_CMEM_HEAP_ENGINE_H
#define VEXA_CMEM_HEAP_ENGINE_H

// Block-heap engine: segregated fit over chunks from a memory provider. CPU
// heaps hand out pointers from it, GPU heaps handles.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "memory/vexa_cmem_mem_ops.h"
#include "memory/vexa_cmem_slab_engine.h"

struct cmem_provider;
struct cmemp_heap_engine;

#define CMEMP_HEAP_CLASS_COUNT 86u

struct cmemp_heap_chunk {
    cutils_list_node link;
    cutils_list blocks; // address order
    uint64_t start;
    uint64_t size;
    cmemp_heap_engine *engine;
    cmem_mem_region *region;
    uint64_t in_use;
};

struct cmemp_heap_block {
    cutils_list_node chunk_link;
    cutils_list_node free_link;
    uint64_t start;
    uint64_t size;
    cmemp_heap_chunk *chunk;
    cutils_list *free_list; // none while in use
    uint64_t head_slack;
    uint64_t tail_slack;
};

struct cmemp_heap_engine {
    cutils_list chunks; // most recent first
    uint64_t flags;
    uint32_t log2_chunk_size;
    uint64_t granule;
    cmem_provider *provider;
    cmemp_slab_engine records;
    cutils_list free_lists[CMEMP_HEAP_CLASS_COUNT];
    // Bit per class with a non-empty list, so a search skips empty classes.
    uint64_t nonempty[2];
};

uint32_t cmemp_heap_size_class(uint64_t size);

void cmemp_heap_engine_init(cmemp_heap_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                            uint64_t flags, uint32_t log2_chunk_size);
// Allocates `size` bytes at an address x with x + offset a multiple of
// 2^log2_align; NULL when nothing can be found or grown.
cmemp_heap_block *cmemp_heap_engine_alloc(cmemp_heap_engine *engine, uint64_t size, uint32_t log2_align,
                                          uint64_t offset, uint64_t *start);
// Fixed range [offset, offset + size) of the engine's first chunk (growing
// the first chunk when there is none).
cmemp_heap_block *cmemp_heap_engine_alloc_at(cmemp_heap_engine *engine, uint64_t offset, uint64_t size,
                                             uint64_t *start);
void cmemp_heap_block_info(const cmemp_heap_block *block, cmemp_heap_engine **engine, cmem_mem_region **region,
                           uint64_t *start, uint64_t *size);
void cmemp_heap_engine_free(cmemp_heap_block *block);
void cmemp_heap_engine_reset(cmemp_heap_engine *engine);
void cmemp_heap_engine_term(cmemp_heap_engine *engine);
// Returns every chunk without an allocation to its provider, also in a heap
// that keeps its chunks.
void cmemp_heap_engine_release_unused(cmemp_heap_engine *engine);

#endif
