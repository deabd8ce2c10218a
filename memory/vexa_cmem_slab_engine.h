#ifndef VEXA_CMEM_SLAB_ENGINE_H
#define VEXA_CMEM_SLAB_ENGINE_H

// Slab engine: objects of one size in slabs of up to 64 slots, a bitmap per
// slab. It also keeps the bookkeeping records of every other engine.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "memory/vexa_cmem_mem_ops.h"

struct cmem_provider;

struct cmemp_slab_engine {
    cutils_list slabs; // slabs with free objects first
    cmem_provider *bookkeeping;
    cmem_provider *memory;
    uint64_t flags;
    uint64_t offset;
    uint64_t slack;
    uint32_t log2_slot;
    uint32_t log2_slab;
};

struct cmemp_slab {
    uint32_t free_bits[2]; // set = free
    uint32_t used;
    uint32_t count;
    uint64_t first;
    cmemp_slab_engine *engine;
    cutils_list_node link;
    cmem_mem_region *memory_region;
    cmem_mem_region *header_region;
};

void cmemp_slab_engine_init(cmemp_slab_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                            uint64_t object_size, uint64_t offset, uint64_t flags);
// The object's address, or 0 when no slab could be made.
uint64_t cmemp_slab_engine_alloc(cmemp_slab_engine *engine, cmemp_slab **slab);
void cmemp_slab_engine_free(cmemp_slab *slab, uint64_t address);
void cmemp_slab_engine_reset(cmemp_slab_engine *engine);
void cmemp_slab_engine_term(cmemp_slab_engine *engine);

// Bookkeeping records: an engine of CPU memory whose objects carry their slab
// in an 8-byte header, so a record is freed knowing only its address.
void cmemp_record_engine_init(cmemp_slab_engine *engine, cmem_provider *bookkeeping, uint64_t record_size,
                              uint64_t flags);
void *cmemp_record_alloc(cmemp_slab_engine *engine);
void cmemp_record_free(void *record);

#endif
