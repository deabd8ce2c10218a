// Flush batches: committing commands into the pending batch with the
// queue's implicit order, submitting a batch on the backend thread, and
// retiring batches whose events are all done.

#include <cstring>

#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// The record the executor reads, for a request in metadata slot `slot`.
cmar_gl_work_record *cmarpp_request_record(uint32_t slot, void *request)
{
    switch (slot) {
    case CMAR_SLOT_JOB_CHAIN:
        return &static_cast<cmar_job_chain_request *>(request)->record;
    case CMAR_SLOT_EVENT_JOB:
        return &static_cast<cmar_event_job_request *>(request)->record;
    case CMAR_SLOT_SOFT_JOB:
        return &static_cast<cmar_soft_job_request *>(request)->record;
    // Any slot without a case above lands here, so callers may pass only slots whose request is a
    // cmar_jit_request.
    default:
        return &static_cast<cmar_jit_request *>(request)->record;
    }
}

// Maps a callback entry's `when` to the event status it waits for: 0 gives 2 (submitted), 1 gives
// 1 (running), and anything else gives 0 (complete).
uint8_t cmarpp_callback_status(uint32_t when)
{
    return when == 0 ? 2 : when == 1 ? 1 : 0;
}

// Returns an empty batch, or null when the pool or the mutex fails; cmarp_queue_commit reports
// that as 2. The zeroed memory doubles as the empty event list and the null chunk.
cmarp_flush_batch *cmarpp_batch_new(cmar_queue *queue)
{
    cmar_context *cm = cmarp_get(queue->ctx);
    auto *batch = static_cast<cmarp_flush_batch *>(cmarp_slab_alloc(&cm->flush_chain_pool));
    if (batch == nullptr)
        return nullptr;
    memset(batch, 0, sizeof *batch);
    if (pthread_mutex_init(&batch->mutex, nullptr) != 0) {
        cmarp_slab_free(&cm->flush_chain_pool, batch);
        return nullptr;
    }
    batch->queue = queue;
    return batch;
}

// Reads the state and the command under one lock, so the two belong together. The command is null
// once the event has reached a final status.
bool cmarpp_event_done(cmar_event *event, cmar_command **command)
{
    pthread_mutex_lock(&event->mutex);
    bool done = event->requested_status <= 0 || event->status <= 0;
    *command = event->command;
    pthread_mutex_unlock(&event->mutex);
    return done;
}

} // namespace

uint32_t cmarp_queue_commit(cmar_queue *queue, cmar_command *cmd, cmar_executor *executor, void *work,
                            cmar_callback_list *callbacks, cmar_event **out)
{
    // The event starts with one reference, which belongs to the command. A successful commit adds
    // one for the batch, one if the event becomes last_event and one for `out`, so an in-order
    // commit with `out` set ends with four.
    cmar_event *event = cmarp_event_create(queue->ctx, cmd);
    if (event == nullptr) {
        cmarp_command_cancel(cmd);
        return 2;
    }
    if (callbacks != nullptr) {
        // The event is still at status 3 and known to nobody else, so these callbacks, for
        // statuses 0 to 2, are stored and not called here.
        for (uint32_t i = 0; i < callbacks->entries.count; i++) {
            auto *entry = static_cast<const cmar_callback_entry *>(cmarp_array_at(&callbacks->entries, i));
            uint32_t status =
                cmar_event_add_callback(event, entry->fn, entry->data, cmarpp_callback_status(entry->when));
            if (status != 0) {
                cmar_event_release(event);
                cmarp_command_cancel(cmd);
                return status;
            }
        }
    }
    // Enqueue operations set the executor before adding dependencies; a
    // store of the same value would still race with the GL executor's look.
    if (cmd->executor != executor)
        cmd->executor = executor;
    cmd->work = work;
    cmd->event = event;
    // A request in a metadata slot replaces the `work` argument; with several slots filled, the
    // highest one wins. Its record is cleared first, so nothing from an earlier use remains.
    for (uint32_t slot = CMAR_SLOT_JOB_CHAIN; slot <= CMAR_SLOT_JIT_FREE; slot++) {
        if (cmd->metadata[slot] == nullptr)
            continue;
        cmar_gl_work_record *record = cmarpp_request_record(slot, cmd->metadata[slot]);
        memset(record, 0, sizeof *record);
        cmd->work = record;
        cmd->work_from_metadata = 1;
    }

    // Held to the end, so that the order in the batch and the chain through last_event agree when
    // several threads commit.
    pthread_mutex_lock(&queue->mutex);
    if (queue->pending == nullptr) {
        cmarp_flush_batch *batch = cmarpp_batch_new(queue);
        if (batch == nullptr) {
            cmd->event = nullptr;
            pthread_mutex_unlock(&queue->mutex);
            cmar_event_release(event);
            cmarp_command_cancel(cmd);
            return 2;
        }
        queue->pending = batch;
        // Each batch keeps the queue alive until cmarp_queue_retire drops this count. If a later
        // step fails, the empty batch stays pending for the next commit.
        __atomic_add_fetch(&queue->internal_refs, 1u, __ATOMIC_SEQ_CST);
    }
    bool out_of_order = (queue->flags & CMAR_QUEUE_OUT_OF_ORDER) != 0;
    bool by_position = cmd->kind == CMAR_COMMAND_BARRIER || cmd->kind == CMAR_COMMAND_MARKER;
    // In an out-of-order queue, barriers and markers wait by their place in the batch instead of
    // on last_event. Take work A, barrier B, work C: A runs freely, B is released by
    // cmarp_queue_retire once A is gone from the front, and C depends on B, which became
    // last_event.
    if (!(out_of_order && by_position) && queue->last_event != nullptr) {
        uint32_t status = cmarp_command_add_dependencies(cmd, 1, &queue->last_event, CMAR_DEP_TYPE_DATA, 1);
        if (status != 0) {
            cmd->event = nullptr;
            pthread_mutex_unlock(&queue->mutex);
            cmar_event_release(event);
            cmarp_command_cancel(cmd);
            return status;
        }
    }
    cmarp_flush_batch *batch = queue->pending;
    cmd->batch = batch;
    pthread_mutex_lock(&batch->mutex);
    // The batch's own reference, released when the event is retired. The event is linked through
    // its only `node`, so it can be in just one such list.
    cmar_event_retain(event);
    cutils_list_push_back(&batch->events, &event->node);
    pthread_mutex_unlock(&batch->mutex);

    // Out of order, only the two barrier kinds become the event that later commands wait for;
    // plain work and markers leave last_event alone.
    if (!out_of_order || cmd->kind == CMAR_COMMAND_BARRIER_WAIT_LIST || cmd->kind == CMAR_COMMAND_BARRIER) {
        cmar_event_retain(event);
        // On the first commit last_event is null, which the release accepts.
        cmar_event_release(queue->last_event);
        queue->last_event = event;
    }
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_command_queued(true, true, cmd, queue, event);
    if (out != nullptr) {
        cmar_event_retain(event);
        *out = event;
    }
    pthread_mutex_unlock(&queue->mutex);
    return 0;
}

void cmarp_flush_batch_submit(cctx_device_context *ctx, cmarp_flush_batch *batch)
{
    cmar_context *cm = cmarp_get(ctx);
    cmar_queue *queue = batch->queue;
    cutils_list_push_back(&queue->submitted, &batch->node);
    // Commands finished below must not retire this batch while it is walked.
    queue->submitting = 1;
    // The batch's references keep the events, and so the links being followed, valid even when a
    // command finishes during the walk.
    for (cutils_list_node *node = batch->events.head; node != nullptr; node = node->next) {
        auto *event = reinterpret_cast<cmar_event *>(node);
        pthread_mutex_lock(&event->mutex);
        cmar_command *cmd = event->command;
        pthread_mutex_unlock(&event->mutex);
        // The command is cleared on a final status, so there is nothing left to submit.
        if (cmd == nullptr)
            continue;
        cmd->sequence = cm->submission_counter++;
        // Moves the event from 3 to 2 and leaves its status 2 callbacks to the deferred list
        // instead of running them in this loop.
        cmarp_event_update_status(event, 2, 1, 0);
        cmarp_command_skip_running_dependencies(cmd);
        // Submission holds one count of its own in `pending`, so a command cannot become ready
        // before this point. If 3 drops to 2, two waits remain and the command is left for later.
        if (__atomic_sub_fetch(&cmd->pending, 1u, __ATOMIC_SEQ_CST) != 0)
            continue;
        if (cmd->kind == CMAR_COMMAND_WORK) {
            __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
            cmarp_ready_insert(cmd, 0);
        } else if (cmd->kind <= CMAR_COMMAND_BARRIER_WAIT_LIST) {
            // Such a command has no work to run and finishes on the spot, but is still counted as
            // in flight first, like real work.
            __atomic_add_fetch(&cm->in_flight, 1u, __ATOMIC_SEQ_CST);
            cmarp_command_finish(cmd, 0);
        }
    }
    // Cleared before the call below, which makes up for any retiring held back during the walk.
    queue->submitting = 0;
    if (queue->submitted.head != nullptr)
        cmarp_queue_retire(queue);
}

void cmarp_queue_retire(cmar_queue *queue)
{
    cmar_context *cm = cmarp_get(queue->ctx);
    uint32_t drops = 0;
    bool stopped = false;
    // Batches retire strictly from the front. With events A done, B running and C done, A is
    // removed, B stops the pass, and C and all later batches wait for B.
    while (!stopped && queue->submitted.head != nullptr) {
        auto *batch = reinterpret_cast<cmarp_flush_batch *>(queue->submitted.head);
        for (;;) {
            pthread_mutex_lock(&batch->mutex);
            auto *event = reinterpret_cast<cmar_event *>(batch->events.head);
            pthread_mutex_unlock(&batch->mutex);
            if (event == nullptr)
                break;
            cmar_command *cmd = nullptr;
            if (cmarpp_event_done(event, &cmd)) {
                pthread_mutex_lock(&batch->mutex);
                cutils_list_remove(&batch->events, &event->node);
                pthread_mutex_unlock(&batch->mutex);
                // Must follow the removal: the list node is inside the event, which this release
                // may free.
                cmar_event_release(event);
                continue;
            }
            // Everything before a barrier or marker is done: it may go.
            if (cmd != nullptr && (cmd->kind == CMAR_COMMAND_BARRIER || cmd->kind == CMAR_COMMAND_MARKER) &&
                cmd->work != CMARP_WORK_READY_SENT) {
                // Later passes find the same event still at the front; this mark keeps them from
                // sending the message again.
                cmd->work = CMARP_WORK_READY_SENT;
                uint64_t payload[6] = {reinterpret_cast<uint64_t>(cmd), 0, 0, 0, 0, 0};
                (void)cmarp_message_send(queue->ctx, CMAR_MESSAGE_COMMAND_READY, payload, 0);
            }
            stopped = true;
            break;
        }
        if (stopped)
            break;
        // Reached only when the batch has no events left.
        cutils_list_remove(&queue->submitted, &batch->node);
        if (batch->chunk != nullptr) {
            cmarp_chunk_pool_put_chunk(&queue->chunk_pool, batch->chunk);
            drops++;
        }
        pthread_mutex_destroy(&batch->mutex);
        cmarp_slab_free(&cm->flush_chain_pool, batch);
        // One drop for the batch, matching the count taken in cmarp_queue_commit, on top of one
        // for its chunk, if any. Two batches, one of them with a chunk, make three.
        drops++;
    }
    // Last: the queue may go with its final reference.
    for (uint32_t i = 0; i < drops; i++)
        cmarp_queue_internal_release(queue);
}
