// CPU chunk pools: the chunk engine behind a mutex.

#include <string.h>

#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Puts one mutex around a chunk engine and supplies it with its two providers. Initialisation
// raises the stage after the providers, the engine and the mutex, and this function unwinds from
// whichever stage was reached, for failed set-up and normal termination alike. The public calls
// lock, run the matching engine step and unlock.
void cmemp_chunk_pool_undo(cmem_chunk_pool *pool)
{
    if (pool->stage >= 3)
        pthread_mutex_destroy(&pool->mutex);
    if (pool->stage >= 2)
        cmemp_chunk_engine_term(&pool->engine);
    if (pool->stage >= 1)
        cmemp_cpu_providers_release(&pool->providers);
    pool->stage = 0;
}

// Works only for an engine embedded in a pool, since it computes the pool's address from the
// member's.
cmem_chunk_pool *cmemp_chunk_pool_of(cmemp_chunk_engine *engine)
{
    return CMEMP_CONTAINER_OF(engine, cmem_chunk_pool, engine);
}

} // namespace

uint32_t cmem_chunk_pool_init(cmem_chunk_pool *pool, cctx_device_context *ctx, uint32_t log2_chunk_size, uint64_t flags)
{
    memset(pool, 0, sizeof *pool);
    pool->ctx = ctx;
    if (cmemp_cpu_providers_create(ctx, flags, &pool->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    pool->stage = 1;
    cmemp_chunk_engine_init(&pool->engine, pool->providers.bookkeeping, pool->providers.memory, log2_chunk_size, flags);
    pool->stage = 2;
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
        cmemp_chunk_pool_undo(pool);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    pool->stage = 3;
    return VEXA_STATUS_SUCCESS;
}

// Takes no lock and destroys the mutex, so no other call on the pool may be running.
void cmem_chunk_pool_term(cmem_chunk_pool *pool)
{
    cmemp_chunk_pool_undo(pool);
}

void *cmem_chunk_pool_alloc(cmem_chunk_pool *pool, uint64_t size)
{
    osup_mutex_lock(&pool->mutex);
    // The 3 is a log2 alignment, so blocks are 8-byte aligned; an engine result of 0 becomes a
    // null pointer.
    uint64_t at = cmemp_chunk_engine_alloc(&pool->engine, size, 3);
    osup_mutex_unlock(&pool->mutex);
    return reinterpret_cast<void *>(at);
}

cmem_chunk_mark *cmem_chunk_pool_get_chunk(cmem_chunk_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    cmem_chunk_mark *mark = cmemp_chunk_engine_get_mark(&pool->engine);
    osup_mutex_unlock(&pool->mutex);
    return mark;
}

void cmem_chunk_pool_put_chunk(cmem_chunk_mark *mark)
{
    if (mark == nullptr)
        return;
    // The mark leads to its pool through its chunk, and this must be looked up before the engine
    // frees the mark.
    cmem_chunk_pool *pool = cmemp_chunk_pool_of(mark->chunk->engine);
    osup_mutex_lock(&pool->mutex);
    cmemp_chunk_engine_put_mark(mark);
    osup_mutex_unlock(&pool->mutex);
}

void cmem_chunk_pool_reset(cmem_chunk_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    cmemp_chunk_engine_reset(&pool->engine);
    osup_mutex_unlock(&pool->mutex);
}
