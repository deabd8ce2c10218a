#ifndef VEXA_CMEM_POOL_ENGINES_H
#define VEXA_CMEM_POOL_ENGINES_H

// Chunk engine (bump allocation released by marks in submission order) and
// linear engine (bump allocation dropped frame by frame). CPU pools and the
// GPU variants share them; addresses are region addresses.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_cutils_math.h"
#include "cutils/vexa_status.h"
#include "memory/vexa_cmem_mem_ops.h"
#include "memory/vexa_cmem_slab_engine.h"

struct cmem_provider;
struct cmemp_chunk_engine;
struct cmemp_linear_engine;

// Bump allocation inside [base, base + size) with `used` bytes taken: the
// aligned address when [aligned, aligned + n) fits, else 0.
inline uint64_t cmemp_bump(uint64_t base, uint64_t *used, uint64_t size, uint64_t n, uint64_t align)
{
    uint64_t at = cutils_align_up(base + *used, align);
    uint64_t off = at - base;
    if (off > size || n > size - off)
        return 0;
    *used = off + n;
    return at;
}

struct cmemp_chunk {
    cutils_list_node link;
    cmemp_chunk_engine *engine;
    cmem_mem_region *region;
    uint64_t base;
    uint64_t used;
    uint64_t size;
};

struct cmem_chunk_mark {
    cmemp_chunk *chunk;
    uint64_t offset; // the chunk's used offset when the mark was taken
    cutils_list_node link;
};

struct cmemp_chunk_engine {
    uint64_t flags;
    uint8_t log2_chunk_size; // grows for good with larger requests
    cmemp_slab_engine records;
    cutils_list marks;   // newest first
    cutils_list current; // newest first
    cutils_list free_chunks;
    cmem_provider *provider;
};

void cmemp_chunk_engine_init(cmemp_chunk_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                             uint32_t log2_chunk_size, uint64_t flags);
// 0 when no chunk can be had.
uint64_t cmemp_chunk_engine_alloc(cmemp_chunk_engine *engine, uint64_t size, uint32_t log2_align);
cmem_chunk_mark *cmemp_chunk_engine_get_mark(cmemp_chunk_engine *engine);
void cmemp_chunk_engine_put_mark(cmem_chunk_mark *mark);
void cmemp_chunk_engine_reset(cmemp_chunk_engine *engine);
void cmemp_chunk_engine_term(cmemp_chunk_engine *engine);

struct cmemp_linear_chunk {
    cutils_list_node link;
    uint64_t used;
    uint32_t generation;
    cmem_mem_region *region;
    cmemp_linear_engine *engine;
    uint64_t size;
    uint64_t base;
};

// The current frame as its producer sees it: the head chunk is the one
// allocations bump, read without a lock.
struct cmem_linear_view {
    cutils_list chunks; // newest first
    uint64_t total;
};

struct cmemp_linear_engine {
    cmem_linear_view *current;
    cutils_list recycle;
    uint32_t generation;
    cmem_provider *provider;
    uint64_t flags;
    uint32_t log2_min_chunk_size;
    cmemp_slab_engine records;
    pthread_mutex_t recycle_mutex;
    pthread_mutex_t record_mutex;
    cmem_linear_view frame;
    uint8_t mutexes;
};

// Recycled chunks older than this many frames go back to the provider.
#define CMEMP_LINEAR_STALE_GENERATIONS 180u

// 0, or 3 when a mutex cannot be set up.
VEXA_MUST_CHECK uint32_t cmemp_linear_engine_init(cmemp_linear_engine *engine, cmem_provider *bookkeeping,
                                                  cmem_provider *memory, uint32_t log2_min_chunk_size, uint64_t flags,
                                                  cmem_linear_view **view);
uint64_t cmemp_linear_engine_alloc(cmemp_linear_engine *engine, uint64_t size, uint32_t log2_align);
cmemp_linear_chunk *cmemp_linear_acquire_chunk(cmemp_linear_engine *engine, uint64_t size, uint32_t log2_align);
void cmemp_linear_new_frame(cmemp_linear_engine *engine, cmem_linear_view **view);
void cmemp_linear_engine_term(cmemp_linear_engine *engine);

#endif
