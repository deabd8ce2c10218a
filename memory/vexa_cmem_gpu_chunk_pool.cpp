// GPU chunk pools: the chunk engine over permanently mapped kernel memory,
// with cache maintenance between marks.

#include <string.h>

#include "cutils/vexa_cutils_math.h"
#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Wraps the chunk engine in a mutex and hands out addresses, marks and cache syncs. Initialisation
// climbs three stages (providers, engine, mutex), and this function undoes whatever was reached,
// newest first, for both failed setup and normal termination. Marks carry no pool pointer of their
// own: the pool is recovered from the engine that the mark's chunk points to. Engine calls after
// setup run under the pool mutex.
void cmemp_gpu_chunk_undo(cmem_gpu_chunk_pool *pool)
{
    if (pool->stage >= 3)
        pthread_mutex_destroy(&pool->mutex);
    if (pool->stage >= 2)
        cmemp_chunk_engine_term(&pool->engine);
    if (pool->stage >= 1)
        cmemp_gpu_providers_release(&pool->providers);
    pool->stage = 0;
}

cmem_gpu_chunk_pool *cmemp_gpu_chunk_pool_of(const cmem_chunk_mark *mark)
{
    // Valid only for marks of an engine embedded in a cmem_gpu_chunk_pool; any other engine would
    // give a bogus pool pointer.
    return CMEMP_CONTAINER_OF(mark->chunk->engine, cmem_gpu_chunk_pool, engine);
}

void cmemp_chunk_sync(cmemp_chunk *c, uint64_t from, uint64_t to)
{
    // An empty or inverted range is skipped; the unsigned subtraction would otherwise wrap to a
    // huge size.
    if (to > from)
        cmemp_region_sync(c->region, c->base + from, to - from, false);
}

} // namespace

uint32_t cmem_gpu_chunk_pool_init(cmem_gpu_chunk_pool *pool, cctx_device_context *ctx, uint32_t log2_chunk_size,
                                  uint64_t flags)
{
    memset(pool, 0, sizeof *pool);
    pool->ctx = ctx;
    cmemp_gpu_target target = cmemp_gpu_pool_target(flags, CMEM_FLAG_SAME_ADDRESS);
    // Failure here leaves stage at 0 from the memset, so a later term does nothing.
    if (cmemp_gpu_providers_create(ctx, &target, &pool->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    pool->stage = 1;
    cmemp_chunk_engine_init(&pool->engine, pool->providers.bookkeeping, pool->providers.memory, log2_chunk_size,
                            target.flags);
    pool->stage = 2;
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
        cmemp_gpu_chunk_undo(pool);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    pool->stage = 3;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_chunk_pool_term(cmem_gpu_chunk_pool *pool)
{
    cmemp_gpu_chunk_undo(pool);
}

uint32_t cmem_gpu_chunk_pool_alloc(cmem_gpu_chunk_pool *pool, cmem_gpu_chunk_mem *mem, uint64_t size,
                                   uint32_t log2_align)
{
    osup_mutex_lock(&pool->mutex);
    uint64_t at = cmemp_chunk_engine_alloc(&pool->engine, size, log2_align);
    osup_mutex_unlock(&pool->mutex);
    mem->address = at;
    // Address 0 is the engine's failure value, so it can't be a valid allocation; the handle then
    // names no pool.
    mem->pool = at != 0 ? pool : nullptr;
    return at != 0 ? 0 : 1;
}

cmem_chunk_mark *cmem_gpu_chunk_pool_get_chunk(cmem_gpu_chunk_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    cmem_chunk_mark *mark = cmemp_chunk_engine_get_mark(&pool->engine);
    osup_mutex_unlock(&pool->mutex);
    return mark;
}

void cmem_chunk_release(cmem_chunk_mark *mark)
{
    if (mark == nullptr)
        return;
    // Looked up before the mark is given back, since the mutex is reached through the mark.
    cmem_gpu_chunk_pool *pool = cmemp_gpu_chunk_pool_of(mark);
    osup_mutex_lock(&pool->mutex);
    cmemp_chunk_engine_put_mark(mark);
    osup_mutex_unlock(&pool->mutex);
}

void cmem_gpu_chunk_sync_to_cpu(cmem_chunk_mark *mark, cmem_chunk_mark *later)
{
    cmem_gpu_chunk_pool *pool = cmemp_gpu_chunk_pool_of(mark);
    // Uncached memory needs no maintenance, so the walk and the lock are skipped.
    if ((pool->engine.flags & CMEM_FLAG_CPU_CACHED) == 0)
        return;
    uint64_t granule = 1ull << pool->providers.memory->log2_granule;
    osup_mutex_lock(&pool->mutex);
    // The current list is newest first: walk from the mark's chunk towards
    // the later mark's.
    for (cutils_list_node *n = &mark->chunk->link; n != nullptr; n = n->prev) {
        cmemp_chunk *c = CMEMP_CONTAINER_OF(n, cmemp_chunk, link);
        uint64_t from = 0;
        if (c == mark->chunk) {
            from = cutils_align_up(mark->offset, granule);
            if (from > c->size)
                from = c->size;
        }
        bool last = c == later->chunk;
        // Chunks before the last are synced up to their used size, the last only up to the later
        // mark. With the first mark at offset 0 of a chunk used to 900, a middle chunk used to 500
        // and the later mark at 200, the ranges are 0-900, 0-500 and 0-200. Both marks must belong
        // to this pool, with the second not older than the first.
        cmemp_chunk_sync(c, from, last ? later->offset : c->used);
        if (last)
            break;
    }
    osup_mutex_unlock(&pool->mutex);
}
