// Slab pools: the slab engine behind a mutex, objects with a slab header.

#include <string.h>

#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint64_t cmemp_slab_header = 8;

void cmemp_slab_pool_undo(cmem_slab_pool *pool)
{
    if (pool->stage >= 3)
        pthread_mutex_destroy(&pool->mutex);
    if (pool->stage >= 2)
        cmemp_slab_engine_term(&pool->engine);
    if (pool->stage >= 1)
        cmemp_cpu_providers_release(&pool->providers);
    pool->stage = 0;
}

} // namespace

uint32_t cmem_slab_init(cmem_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size, uint64_t flags)
{
    memset(pool, 0, sizeof *pool);
    pool->ctx = ctx;
    uint64_t slot;
    if (__builtin_add_overflow(object_size, cmemp_slab_header, &slot) || slot > (1ull << 56))
        return VEXA_STATUS_EXECUTION_FAILED;
    if (cmemp_cpu_providers_create(ctx, flags, &pool->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    pool->stage = 1;
    cmemp_slab_engine_init(&pool->engine, pool->providers.bookkeeping, pool->providers.memory, slot, cmemp_slab_header,
                           flags);
    pool->stage = 2;
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
        cmemp_slab_pool_undo(pool);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    pool->stage = 3;
    return VEXA_STATUS_SUCCESS;
}

void cmem_slab_term(cmem_slab_pool *pool)
{
    cmemp_slab_pool_undo(pool);
}

void *cmem_slab_alloc(cmem_slab_pool *pool)
{
    cmemp_slab *slab;
    osup_mutex_lock(&pool->mutex);
    uint64_t at = cmemp_slab_engine_alloc(&pool->engine, &slab);
    osup_mutex_unlock(&pool->mutex);
    if (at == 0)
        return nullptr;
    *reinterpret_cast<cmemp_slab **>(at) = slab;
    return reinterpret_cast<void *>(at + cmemp_slab_header);
}

void cmem_slab_free(void *object)
{
    if (object == nullptr)
        return;
    uint64_t at = reinterpret_cast<uint64_t>(object) - cmemp_slab_header;
    cmemp_slab *slab = *reinterpret_cast<cmemp_slab **>(at);
    cmem_slab_pool *pool = CMEMP_CONTAINER_OF(slab->engine, cmem_slab_pool, engine);
    osup_mutex_lock(&pool->mutex);
    cmemp_slab_engine_free(slab, at);
    osup_mutex_unlock(&pool->mutex);
}

void cmem_slab_reset(cmem_slab_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    cmemp_slab_engine_reset(&pool->engine);
    osup_mutex_unlock(&pool->mutex);
}
