// Buffer pools: every buffer is one whole region of its pool's provider.

#include <string.h>

#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Gives each buffer a provider region of its own and a small record that ties the region to its
// pool. Both public pool types wrap the same core, whose mutex guards the buffer list, the records
// and the provider calls made for buffers. A buffer can be freed from its handle alone because the
// record names the pool. Resetting or terminating a pool returns the buffers still on its list.
constexpr uint64_t cmemp_buffer_flags = CMEM_FLAG_SAME_ADDRESS | CMEM_FLAG_GROWABLE | 0x1;

// Takes down only what the stage says was completed, newest first: the record engine draws on the
// bookkeeping provider and so has to go before the providers. At stage 0 it does nothing, so a
// pool whose initialisation failed can still be terminated.
void cmemp_buffer_pool_undo(cmemp_buffer_pool *pool)
{
    if (pool->stage >= 3)
        pthread_mutex_destroy(&pool->mutex);
    if (pool->stage >= 2)
        cmemp_slab_engine_term(&pool->records);
    if (pool->stage >= 1)
        cmemp_gpu_providers_release(&pool->providers);
    pool->stage = 0;
}

uint32_t cmemp_buffer_pool_init(cmemp_buffer_pool *pool, cctx_device_context *ctx, uint64_t flags)
{
    memset(pool, 0, sizeof *pool);
    pool->ctx = ctx;
    cmemp_gpu_target target = cmemp_gpu_pool_target(flags, cmemp_buffer_flags);
    if (cmemp_gpu_providers_create(ctx, &target, &pool->providers) != 0)
        return 3;
    pool->stage = 1;
    cmemp_record_engine_init(&pool->records, pool->providers.bookkeeping, sizeof(cmemp_buffer), target.flags);
    pool->stage = 2;
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0) {
        cmemp_buffer_pool_undo(pool);
        return 3;
    }
    pool->stage = 3;
    return 0;
}

// Pool mutex held.
void cmemp_buffer_give_back(cmemp_buffer_pool *pool, cmemp_buffer *b)
{
    // The region is read from the record, so the record is freed last.
    cutils_list_remove(&pool->buffers, &b->link);
    cmemp_provider_free_region(pool->providers.memory, b->region);
    cmemp_record_free(b);
}

// Handles that callers still hold name freed records afterwards and must not be passed to the free
// function. The loop ends because giving a buffer back unlinks the head.
void cmemp_buffer_pool_reset(cmemp_buffer_pool *pool)
{
    osup_mutex_lock(&pool->mutex);
    while (pool->buffers.head != nullptr)
        cmemp_buffer_give_back(pool, CMEMP_CONTAINER_OF(pool->buffers.head, cmemp_buffer, link));
    osup_mutex_unlock(&pool->mutex);
}

void cmemp_buffer_pool_term(cmemp_buffer_pool *pool)
{
    // The reset locks the mutex, which exists only from stage 3 on.
    if (pool->stage >= 3)
        cmemp_buffer_pool_reset(pool);
    cmemp_buffer_pool_undo(pool);
}

} // namespace

uint32_t cmemp_buffer_alloc(cmemp_buffer_pool *pool, cmem_gpu_buffer *buffer, uint64_t size, uint64_t committed)
{
    buffer->address = 0;
    buffer->record = nullptr;
    osup_mutex_lock(&pool->mutex);
    auto *b = static_cast<cmemp_buffer *>(cmemp_record_alloc(&pool->records));
    cmem_mem_region *region = nullptr;
    if (b != nullptr) {
        // The committed part cannot exceed the buffer: asking for 8192 committed of 4096 commits
        // 4096.
        uint64_t c = committed < size ? committed : size;
        region = cmemp_provider_alloc_region(pool->providers.memory, &c, size);
        // The region stays null, so the code falls through to the common unlock and the handle
        // keeps its cleared record, which yields the result 1.
        if (region == nullptr)
            cmemp_record_free(b);
    }
    if (region != nullptr) {
        memset(b, 0, sizeof *b);
        b->region = region;
        b->pool = pool;
        cutils_list_push_back(&pool->buffers, &b->link);
        // The pool flags include CMEM_FLAG_SAME_ADDRESS, and the region's CPU address is handed
        // out as the buffer's address.
        buffer->address = reinterpret_cast<uint64_t>(region->cpu_address);
        buffer->record = b;
    }
    osup_mutex_unlock(&pool->mutex);
    return buffer->record != nullptr ? 0 : 1;
}

uint32_t cmem_gpu_buffer_pool_init(cmem_gpu_buffer_pool *pool, cctx_device_context *ctx, uint64_t flags)
{
    return cmemp_buffer_pool_init(&pool->core, ctx, flags);
}

void cmem_gpu_buffer_pool_term(cmem_gpu_buffer_pool *pool)
{
    cmemp_buffer_pool_term(&pool->core);
}

void cmem_gpu_buffer_pool_reset(cmem_gpu_buffer_pool *pool)
{
    cmemp_buffer_pool_reset(&pool->core);
}

uint32_t cmem_growable_buffer_pool_init(cmem_growable_buffer_pool *pool, cctx_device_context *ctx, uint64_t flags)
{
    return cmemp_buffer_pool_init(&pool->core, ctx, flags);
}

void cmem_growable_buffer_pool_term(cmem_growable_buffer_pool *pool)
{
    cmemp_buffer_pool_term(&pool->core);
}

uint32_t cmem_growable_buffer_alloc(cmem_growable_buffer_pool *pool, cmem_gpu_buffer *buffer, uint64_t size,
                                    uint64_t committed)
{
    return cmemp_buffer_alloc(&pool->core, buffer, size, committed);
}

void cmem_growable_buffer_free(cmem_gpu_buffer *buffer)
{
    if (buffer == nullptr || buffer->record == nullptr)
        return;
    // Fetched first because giving the buffer back frees the record, while the pool is still
    // needed for the unlock.
    cmemp_buffer_pool *pool = buffer->record->pool;
    osup_mutex_lock(&pool->mutex);
    cmemp_buffer_give_back(pool, buffer->record);
    osup_mutex_unlock(&pool->mutex);
    buffer->address = 0;
    buffer->record = nullptr;
}
