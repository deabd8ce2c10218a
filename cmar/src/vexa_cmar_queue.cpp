// Queues: lifetime with external and internal references, flush, finish,
// priority and per-queue command memory.

#include <cstddef>
#include <cstring>

#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Manages a queue through two counts: external references held by users, and internal ones that
// keep the memory alive for work still under way. When the last external one goes, the queue is
// flushed and gives up the internal reference it was created with; the last internal release frees
// it. The queue mutex guards the pending batch and the current command chunk, which a flush hands
// to the backend together. The value below makes that chunk 1 << 12, or 4096 bytes.
constexpr uint32_t cmarpp_command_chunk_log2 = 12;

void cmarpp_queue_free(void *release_field)
{
    // The argument is the address of the release member, not of the queue, so its offset is
    // subtracted to get back to the start.
    auto *queue = reinterpret_cast<cmar_queue *>(static_cast<char *>(release_field) - offsetof(cmar_queue, release));
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_del_queue(queue);
    pthread_mutex_destroy(&queue->mutex);
    cmar_event_release(queue->last_event);
    if (queue->chunk != nullptr)
        cmarp_chunk_pool_put_chunk(&queue->chunk_pool, queue->chunk);
    cmarp_chunk_pool_term(&queue->chunk_pool);
    cmarp_slab_free(&cmarp_get(queue->ctx)->queue_pool, queue);
}

// Runs once the last external reference is gone, though batches in flight may still hold internal
// ones. The final flush sends what was committed but not yet flushed.
void cmarpp_queue_destroy(void *field)
{
    auto *queue = static_cast<cmar_queue *>(field);
    pthread_mutex_lock(&queue->mutex);
    cmarp_flush_batch *empty = nullptr;
    if (queue->pending != nullptr && queue->pending->events.head == nullptr) {
        // Left behind by a commit that failed after taking it: nothing will
        // ever retire it, so it goes here with its reference.
        empty = queue->pending;
        queue->pending = nullptr;
    }
    (void)cmarp_queue_flush_locked(queue, 1);
    pthread_mutex_unlock(&queue->mutex);
    // This waits until the mutex is unlocked, since an internal release may free the queue and the
    // mutex with it. With just the creation reference and the empty batch's, the count goes 2, 1,
    // 0 and the last call frees.
    if (empty != nullptr) {
        pthread_mutex_destroy(&empty->mutex);
        cmarp_slab_free(&cmarp_get(queue->ctx)->flush_chain_pool, empty);
        cmarp_queue_internal_release(queue);
    }
    cmarp_queue_internal_release(queue);
}

} // namespace

void cmarp_queue_internal_release(cmar_queue *queue)
{
    if (__atomic_sub_fetch(&queue->internal_refs, 1u, __ATOMIC_SEQ_CST) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        queue->release(&queue->release);
    }
}

// Takes a reference unless the count has already reached 0, so a queue being destroyed cannot be
// revived. A failed exchange reloads refs, and the zero test runs again. The caller must know by
// other means that the memory still exists.
bool cmarp_queue_acquire(cmar_queue *queue)
{
    uint32_t refs = __atomic_load_n(&queue->external_refs, __ATOMIC_SEQ_CST);
    do {
        if (refs == 0)
            return false;
    } while (
        !__atomic_compare_exchange_n(&queue->external_refs, &refs, refs + 1, true, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    return true;
}

cmar_queue *cmar_queue_create(cctx_device_context *ctx, uint32_t flags, void *owner)
{
    cmar_context *cm = cmarp_get(ctx);
    auto *queue = static_cast<cmar_queue *>(cmarp_slab_alloc(&cm->queue_pool));
    if (queue == nullptr)
        return nullptr;
    memset(queue, 0, sizeof *queue);
    if (pthread_mutex_init(&queue->mutex, nullptr) != 0) {
        cmarp_slab_free(&cm->queue_pool, queue);
        return nullptr;
    }
    if (cmarp_chunk_pool_init(&queue->chunk_pool, ctx, cmarpp_command_chunk_log2,
                              CCTX_MEM_CHANNEL_FLAGS(CMARP_CHANNEL_HOST)) != 0) {
        pthread_mutex_destroy(&queue->mutex);
        cmarp_slab_free(&cm->queue_pool, queue);
        return nullptr;
    }
    queue->external_refs = 1;
    // This one internal reference stands for all external ones together; cmarpp_queue_destroy
    // drops it.
    queue->internal_refs = 1;
    queue->ctx = ctx;
    queue->flags = flags;
    queue->owner = owner;
    queue->destroy = cmarpp_queue_destroy;
    queue->release = cmarpp_queue_free;
    if (cinstr_tl_objects_selected()) {
        (void)cinstr_tl_new_queue(queue);
        (void)cinstr_tl_ret_queue_ctx(queue, ctx);
    }
    return queue;
}

void cmar_queue_release(cmar_queue *queue)
{
    if (queue == nullptr)
        return;
    if (__atomic_sub_fetch(&queue->external_refs, 1u, __ATOMIC_SEQ_CST) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        queue->destroy(queue);
    }
}

// Needs queue->mutex held. An empty batch counts as success and stays pending.
uint32_t cmarp_queue_flush_locked(cmar_queue *queue, uint8_t wake)
{
    cmarp_flush_batch *batch = queue->pending;
    if (batch == nullptr || batch->events.head == nullptr)
        return 0;
    batch->chunk = queue->chunk;
    // The chunk came from this queue's pool, so the batch holds the queue alive while it has the
    // chunk. The reference is taken before sending because the backend may handle the batch at
    // once.
    if (batch->chunk != nullptr)
        __atomic_add_fetch(&queue->internal_refs, 1u, __ATOMIC_SEQ_CST);
    uint64_t payload[6] = {reinterpret_cast<uint64_t>(batch), 0, 0, 0, 0, 0};
    uint32_t status = cmarp_message_send(queue->ctx, CMAR_MESSAGE_FLUSH, payload, wake);
    // 3 is a failed wake-up of a message already queued: the backend owns
    // the batch now and finds it at its next wake-up, so it leaves the
    // queue (keeping it pending would submit it twice); the failure is
    // still reported, since the backend may sleep until then.
    if (status == 0 || status == 3) {
        queue->pending = nullptr;
        queue->chunk = nullptr;
    } else if (batch->chunk != nullptr) {
        // The pending batch's own reference keeps the count above 0.
        batch->chunk = nullptr;
        __atomic_sub_fetch(&queue->internal_refs, 1u, __ATOMIC_SEQ_CST);
    }
    return status;
}

uint32_t cmar_queue_flush(cmar_queue *queue)
{
    cmar_context *cm = cmarp_get(queue->ctx);
    bool realtime = __atomic_load_n(&cm->realtime, __ATOMIC_ACQUIRE) != 0;
    pthread_mutex_lock(&queue->mutex);
    // In real-time mode the message is merely deferred, and this thread then handles it itself
    // below. That comes after the unlock, so main_mutex is not taken here with the queue mutex
    // held. On the backend thread the message goes through the normal channel instead.
    uint32_t status = cmarp_queue_flush_locked(queue, realtime ? 0 : 1);
    pthread_mutex_unlock(&queue->mutex);
    if (realtime && !cmarp_on_backend_thread(cm))
        cmarp_process_deferred_messages(queue->ctx);
    return status;
}

// Commits a barrier, flushes it and waits for its event. The wait is skipped after a failed flush:
// with status 3 the backend may be asleep, and the wait could hang.
uint32_t cmar_queue_finish(cmar_queue *queue)
{
    cmar_command *barrier = cmarp_command_create(queue->ctx, CMAR_COMMAND_BARRIER);
    if (barrier == nullptr)
        return 2;
    cmar_event *event = nullptr;
    uint32_t status = cmarp_queue_commit(queue, barrier, nullptr, nullptr, nullptr, &event);
    if (status != 0)
        return status;
    status = cmar_queue_flush(queue);
    if (status == 0)
        (void)cmar_event_wait(event);
    cmar_event_release(event);
    return status;
}

void cmar_queue_set_priority(cmar_queue *queue, uint8_t priority)
{
    queue->priority = priority;
    // The switch affects the context's one backend thread, and a later lower priority on this
    // queue does not undo it.
    if (priority == 1)
        cmarp_backend_set_realtime(queue->ctx);
}

uint8_t cmar_queue_has_failed(cmar_queue *queue)
{
    return __atomic_load_n(&queue->failed, __ATOMIC_ACQUIRE);
}

// The memory belongs to the queue's current chunk and leaves with the next successful flush of a
// non-empty batch. Returns null when no chunk can be had or the size is refused.
void *cmar_queue_alloc_command_memory(cmar_queue *queue, uint64_t size)
{
    pthread_mutex_lock(&queue->mutex);
    bool fresh = false;
    if (queue->chunk == nullptr) {
        queue->chunk = cmarp_chunk_pool_get_chunk(&queue->chunk_pool);
        fresh = queue->chunk != nullptr;
    }
    void *memory = cmarp_chunk_pool_alloc(&queue->chunk_pool, queue->chunk, size);
    // A chunk fetched just for this failed request goes back, so that a later flush does not carry
    // an unused one. An older chunk stays, as earlier allocations live in it.
    if (memory == nullptr && fresh) {
        cmarp_chunk_pool_put_chunk(&queue->chunk_pool, queue->chunk);
        queue->chunk = nullptr;
    }
    pthread_mutex_unlock(&queue->mutex);
    return memory;
}

uint32_t cmar_get_in_flight_count(cctx_device_context *ctx)
{
    return __atomic_load_n(&cmarp_get(ctx)->in_flight, __ATOMIC_SEQ_CST);
}
