// GPU slab pools: the slab engine over permanently mapped kernel memory.

#include <string.h>

#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

void cmemp_gpu_slab_undo(cmem_gpu_slab_pool *pool)
{
    if (pool->stage >= 3)
        pthread_mutex_destroy(&pool->mutex);
    if (pool->stage >= 2)
        cmemp_slab_engine_term(&pool->engine);
    if (pool->stage >= 1)
        cmemp_gpu_providers_release(&pool->providers);
    pool->stage = 0;
}

} // namespace

uint32_t cmem_gpu_slab_init(cmem_gpu_slab_pool *pool, cctx_device_context *ctx, uint64_t object_size, uint64_t flags)
{
    memset(pool, 0, sizeof *pool);
    pool->ctx = ctx;
    if (object_size > (1ull << 56))
        return VEXA_STATUS_EXECUTION_FAILED;
    cmemp_gpu_target target = cmemp_gpu_pool_target(flags, CMEM_FLAG_SAME_ADDRESS);
    if (cmemp_gpu_providers_create(ctx, &target, &pool->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    pool->stage = 1;
    cmemp_slab_engine_init(&pool->engine, pool->providers.bookkeeping, pool->providers.memory, object_size, 0,
                           target.flags);
    pool->stage = 2;
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
        cmemp_gpu_slab_undo(pool);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    pool->stage = 3;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_slab_term(cmem_gpu_slab_pool *pool)
{
    cmemp_gpu_slab_undo(pool);
}

uint32_t cmem_gpu_slab_alloc(cmem_gpu_slab_pool *pool, cmem_gpu_slab_mem *mem)
{
    cmemp_slab *slab = nullptr;
    osup_mutex_lock(&pool->mutex);
    uint64_t at = cmemp_slab_engine_alloc(&pool->engine, &slab);
    osup_mutex_unlock(&pool->mutex);
    if (at == 0) {
        mem->address = 0;
        mem->slab = nullptr;
        return VEXA_STATUS_OUT_OF_GPU_MEMORY;
    }
    mem->address = at;
    mem->slab = slab;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_slab_free(cmem_gpu_slab_mem *mem)
{
    if (mem == nullptr || mem->slab == nullptr)
        return;
    cmem_gpu_slab_pool *pool = CMEMP_CONTAINER_OF(mem->slab->engine, cmem_gpu_slab_pool, engine);
    osup_mutex_lock(&pool->mutex);
    cmemp_slab_engine_free(mem->slab, mem->address);
    osup_mutex_unlock(&pool->mutex);
    mem->slab = nullptr;
}

void cmem_gpu_slab_reset(cmem_gpu_slab_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    cmemp_slab_engine_reset(&pool->engine);
    osup_mutex_unlock(&pool->mutex);
}
