// The user-event tracker: hold decisions at enqueue, and the release run of
// clSetUserEventStatus. The queue mutex is never taken under the tracker
// mutex: released events are submitted after it is left.

#include "cl/src/vexa_vcl_user_event_tracker.h"

#include <string.h>

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"

namespace {

bool vclp_is_sync_point(uint32_t type)
{
    return type == VCL_COMMAND_MARKER || type == VCL_COMMAND_BARRIER;
}

int32_t vclp_status(const vcl_event *event)
{
    return event->sbe_event->execution_status(nullptr);
}

bool vclp_blocks(const vcl_event *event)
{
    int32_t status = vclp_status(event);
    return (event->pending_dependencies != 0 && status > 0) ||
           (event->type == VCL_COMMAND_USER && status == CL_SUBMITTED);
}

bool vclp_waits_directly(const vcl_event *event, const vcl_event *on)
{
    const vcl_event_submission &s = event->submission;
    for (uint32_t i = 0; i < s.wait_count; i++) {
        if (vcl_event::from_handle(s.wait_list[i]) == on)
            return true;
    }
    return false;
}

// A growable array of pointers.
struct vclp_list {
    uint64_t count;
    void **entries;
};

uint32_t vclp_reserve(cctx_device_context *ctx, vclp_list *list)
{
    void *grown = vcl_array_reserve(ctx, list->entries, list->count, sizeof(void *));
    if (grown == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    list->entries = static_cast<void **>(grown);
    return VCL_STATUS_SUCCESS;
}

bool vclp_contains(const vclp_list *list, const void *entry)
{
    for (uint64_t i = 0; i < list->count; i++) {
        if (list->entries[i] == entry)
            return true;
    }
    return false;
}

uint32_t vclp_append_dependent(vcl_event *on, vcl_event *event)
{
    vcl_event_dependents &d = on->dependents;
    void *grown = vcl_array_reserve(on->device_context, d.events, d.count, sizeof(vcl_event *));
    if (grown == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    d.events = static_cast<vcl_event **>(grown);
    d.capacity = vcl_array_capacity(grown);
    d.events[d.count++] = event;
    return VCL_STATUS_SUCCESS;
}

bool vclp_has_dependent(const vcl_event *on, const vcl_event *event)
{
    for (uint64_t i = 0; i < on->dependents.count; i++) {
        if (on->dependents.events[i] == event)
            return true;
    }
    return false;
}

// The event's node in its queue's held-back markers goes; its reference is
// the caller's now. False when the event has no node.
bool vclp_unlink_marker(vcl_command_queue *queue, vcl_event *event)
{
    for (vcl_command_queue::held_back_marker *node = queue->held_back_head; node != nullptr; node = node->next) {
        if (node->event != event)
            continue;
        (node->previous != nullptr ? node->previous->next : queue->held_back_head) = node->next;
        (node->next != nullptr ? node->next->previous : queue->held_back_tail) = node->previous;
        cmem_heap_free(node);
        if (queue->last_held_back_barrier == event)
            queue->last_held_back_barrier = nullptr;
        return true;
    }
    return false;
}

// One release run: the queues to flush (each retained), the events to
// submit before and after those flushes, the events to drop at the end
// (each with a reference) and the events whose dependents are visited.
struct vclp_run {
    cctx_device_context *ctx;
    vclp_list flush, before, after, drop, work;
};

// Every list can take one more entry: nothing is counted down before the
// lists can hold what it releases.
uint32_t vclp_reserve_all(vclp_run *run)
{
    vclp_list *lists[] = {&run->flush, &run->before, &run->after, &run->drop, &run->work};
    for (vclp_list *list : lists) {
        if (vclp_reserve(run->ctx, list) != VCL_STATUS_SUCCESS)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    return VCL_STATUS_SUCCESS;
}

// The event is no longer held: off the queue's count, to the work list, to
// one of the submission lists and, for a marker or barrier, to the drop
// list. The lists have room.
void vclp_released(vclp_run *run, vcl_event *event)
{
    vcl_command_queue *queue = event->queue;
    queue->held_back_count--;
    run->work.entries[run->work.count++] = event;
    if (vcl_event_is_flushed(event)) {
        run->before.entries[run->before.count++] = event;
        if (!vclp_contains(&run->flush, queue)) {
            vcl_object_retain(queue);
            run->flush.entries[run->flush.count++] = queue;
        }
    } else {
        run->after.entries[run->after.count++] = event;
    }
    if (vclp_unlink_marker(queue, event))
        run->drop.entries[run->drop.count++] = event;
}

// Markers and barriers of the queue that wait for everything held back
// before them count `event`'s release.
uint32_t vclp_visit_markers(vclp_run *run, const vcl_event *event)
{
    bool again = true;
    while (again) {
        again = false;
        for (auto *node = event->queue->held_back_head; node != nullptr; node = node->next) {
            vcl_event *marker = node->event;
            if (marker->waits_for_all_held_back == 0 || marker->sequence <= event->sequence ||
                marker->pending_dependencies == 0)
                continue;
            if (vclp_reserve_all(run) != VCL_STATUS_SUCCESS)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            if (--marker->pending_dependencies != 0)
                continue;
            vclp_released(run, marker);
            uint32_t status = vclp_visit_markers(run, marker);
            if (status != VCL_STATUS_SUCCESS)
                return status;
            again = true; // the list changed under the walk
            break;
        }
    }
    return VCL_STATUS_SUCCESS;
}

uint32_t vclp_release_one(vclp_run *run, vcl_event *event)
{
    if (event->pending_dependencies == 0)
        return VCL_STATUS_SUCCESS;
    if (vclp_reserve_all(run) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (--event->pending_dependencies != 0)
        return VCL_STATUS_SUCCESS;
    vclp_released(run, event);
    return vclp_visit_markers(run, event);
}

// One failed event: it leaves the held-back count, its command goes, and
// it joins the work list so that its own dependents fail after it.
void vclp_fail_one(vclp_run *run, vcl_event *event)
{
    vcl_command_queue *queue = event->queue;
    if (!vclp_unlink_marker(queue, event))
        vcl_object_retain(event); // its command's reference goes with the command
    run->drop.entries[run->drop.count++] = event;
    run->work.entries[run->work.count++] = event;
    if (event->pending_dependencies != 0) {
        event->pending_dependencies = 0;
        queue->held_back_count--;
    }
    vcl_event_fail_held_back(event, queue);
}

uint32_t vclp_fail(vclp_run *run, vcl_event *event)
{
    if (vclp_reserve_all(run) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vclp_fail_one(run, event);
    // What waits for everything held back after it cannot complete.
    bool again = true;
    while (again) {
        again = false;
        for (auto *node = event->queue->held_back_head; node != nullptr; node = node->next) {
            vcl_event *marker = node->event;
            if (marker->waits_for_all_held_back == 0 || marker->sequence <= event->sequence || vclp_status(marker) < 0)
                continue;
            if (vclp_reserve_all(run) != VCL_STATUS_SUCCESS)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            vclp_fail_one(run, marker);
            again = true;
            break;
        }
    }
    return VCL_STATUS_SUCCESS;
}

// Under the tracker mutex: the dependents of every event of the work list.
uint32_t vclp_visit(vclp_run *run)
{
    for (uint64_t cursor = 0; cursor < run->work.count; cursor++) {
        auto *event = static_cast<vcl_event *>(run->work.entries[cursor]);
        bool failed = vclp_status(event) < 0;
        vcl_event_dependents &d = event->dependents;
        for (uint64_t i = 0; i < d.count; i++) {
            vcl_event *dependent = d.events[i];
            uint32_t status = VCL_STATUS_SUCCESS;
            if (!failed || !vclp_waits_directly(dependent, event))
                status = vclp_release_one(run, dependent);
            else if (vclp_status(dependent) >= 0)
                status = vclp_fail(run, dependent);
            if (status != VCL_STATUS_SUCCESS) {
                // The rest stay for a later run of the same event.
                d.count -= i;
                memmove(d.events, d.events + i, d.count * sizeof *d.events);
                return status;
            }
        }
        d.count = 0;
    }
    return VCL_STATUS_SUCCESS;
}

// Submits the released events of a list; after the first failure the rest
// fail unrun, as their commands can no longer be submitted in order.
uint32_t vclp_submit(vclp_list *list, uint32_t status, bool unflushed)
{
    for (uint64_t i = 0; i < list->count; i++) {
        auto *event = static_cast<vcl_event *>(list->entries[i]);
        if (status == VCL_STATUS_SUCCESS)
            status = vcl_command_queue_submit_released(event->queue, event, unflushed);
        if (status != VCL_STATUS_SUCCESS)
            vcl_event_fail_held_back(event, event->queue);
    }
    return status;
}

} // namespace

uint32_t vcl_user_event_tracker_init(vcl_user_event_tracker *tracker)
{
    tracker->sequence = 0;
    tracker->mutex_made = pthread_mutex_init(&tracker->mutex, nullptr) == 0;
    return tracker->mutex_made ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

void vcl_user_event_tracker_term(vcl_user_event_tracker *tracker)
{
    if (tracker->mutex_made)
        pthread_mutex_destroy(&tracker->mutex);
    tracker->mutex_made = false;
}

bool vcl_event_is_flushed(const vcl_event *event)
{
    return event->queue->flushed_sequence.load() >= event->sequence;
}

void vcl_event_fail_held_back(vcl_event *event, vcl_command_queue *queue)
{
    (void)queue;
    (void)event->sbe_event->set_user_status(VCL_EVENT_DEPENDENCY_FAILED);
    vcl_command *command = event->submission.command;
    event->submission.command = nullptr;
    if (command != nullptr) {
        command->signal_event = nullptr; // never submitted
        vcl_command_destroy(command);
    }
}

uint32_t vcl_user_event_tracker_hold(vcl_user_event_tracker *tracker, vcl_event *event, bool *held)
{
    *held = false;
    vcl_command_queue *queue = event->queue;
    vcl_event_submission &s = event->submission;
    cctx_device_context *ctx = event->device_context;
    pthread_mutex_lock(&tracker->mutex);
    uint32_t status = VCL_STATUS_SUCCESS;
    uint32_t counted = 0; // wait-list entries this event was appended to
    for (uint32_t i = 0; i < s.wait_count && status == VCL_STATUS_SUCCESS; i++) {
        vcl_event *wait = vcl_event::from_handle(s.wait_list[i]);
        if (!vclp_blocks(wait) || vclp_has_dependent(wait, event))
            continue;
        status = vclp_append_dependent(wait, event);
        if (status == VCL_STATUS_SUCCESS) {
            event->pending_dependencies++;
            counted = i + 1;
        }
    }
    vcl_event *barrier = queue->last_held_back_barrier;
    bool behind_barrier = false;
    if (status == VCL_STATUS_SUCCESS && (s.wait_count != 0 || !vclp_is_sync_point(s.type))) {
        if (barrier != nullptr && !vclp_has_dependent(barrier, event)) {
            status = vclp_append_dependent(barrier, event);
            behind_barrier = status == VCL_STATUS_SUCCESS;
            if (behind_barrier)
                event->pending_dependencies++;
        }
    } else if (status == VCL_STATUS_SUCCESS) {
        event->pending_dependencies = queue->held_back_count;
        event->waits_for_all_held_back = 1;
    }
    // What a held event owns is made before anything is counted on the
    // queue, so that a failure leaves it as it was.
    vcl_command_queue::held_back_marker *node = nullptr;
    cl_event *copy = nullptr;
    if (status == VCL_STATUS_SUCCESS && event->pending_dependencies != 0) {
        if (vclp_is_sync_point(s.type)) {
            node = static_cast<vcl_command_queue::held_back_marker *>(
                cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof *node));
            if (node == nullptr)
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        for (uint32_t i = 0; i < s.wait_count && status == VCL_STATUS_SUCCESS; i++) {
            void *grown = vcl_array_reserve(ctx, copy, i, sizeof *copy);
            if (grown == nullptr) {
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
                break;
            }
            copy = static_cast<cl_event *>(grown);
            copy[i] = s.wait_list[i];
        }
    }
    if (status != VCL_STATUS_SUCCESS) {
        // Not enqueued: nothing may keep pointing at the event.
        for (uint32_t i = 0; i < counted; i++) {
            vcl_event_dependents &d = vcl_event::from_handle(s.wait_list[i])->dependents;
            if (d.count != 0 && d.events[d.count - 1] == event)
                d.count--;
        }
        if (behind_barrier)
            barrier->dependents.count--;
        event->pending_dependencies = 0;
        event->waits_for_all_held_back = 0;
        cmem_heap_free(node);
        vcl_array_free(copy);
        pthread_mutex_unlock(&tracker->mutex);
        return status;
    }
    if (event->pending_dependencies != 0) {
        *held = true;
        if (node != nullptr) {
            vcl_object_retain(event);
            *node = {event, nullptr, queue->held_back_tail};
            (queue->held_back_tail != nullptr ? queue->held_back_tail->next : queue->held_back_head) = node;
            queue->held_back_tail = node;
            if (s.type == VCL_COMMAND_BARRIER)
                queue->last_held_back_barrier = event;
        }
        event->sequence = ++tracker->sequence;
        queue->last_held_back_sequence.store(event->sequence);
        queue->held_back_count++;
        // The application may release its events once the enqueue returns.
        for (uint32_t i = 0; i < s.wait_count; i++)
            vcl_object_retain(vcl_event::from_handle(copy[i]));
        s.wait_list = copy;
        s.wait_capacity = static_cast<uint32_t>(vcl_array_capacity(copy));
        if (copy == nullptr)
            s.wait_count = 0;
    }
    pthread_mutex_unlock(&tracker->mutex);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_user_event_tracker_set_status(vcl_user_event_tracker *tracker, vcl_event *user_event)
{
    vclp_run run{};
    run.ctx = user_event->device_context;
    pthread_mutex_lock(&tracker->mutex);
    uint32_t status = vclp_reserve(run.ctx, &run.work);
    if (status == VCL_STATUS_SUCCESS) {
        run.work.entries[run.work.count++] = user_event;
        status = vclp_visit(&run);
    }
    pthread_mutex_unlock(&tracker->mutex);
    // What the run released is submitted even when it ended early.
    uint32_t submitted = vclp_submit(&run.before, VCL_STATUS_SUCCESS, false);
    for (uint64_t i = 0; i < run.flush.count; i++) {
        auto *queue = static_cast<vcl_command_queue *>(run.flush.entries[i]);
        if (submitted == VCL_STATUS_SUCCESS)
            submitted = vcl_command_queue_flush(queue);
        vcl_object_release(queue);
    }
    submitted = vclp_submit(&run.after, submitted, true);
    for (uint64_t i = 0; i < run.drop.count; i++)
        vcl_object_release(static_cast<vcl_event *>(run.drop.entries[i]));
    vclp_list *lists[] = {&run.flush, &run.before, &run.after, &run.drop, &run.work};
    for (vclp_list *list : lists)
        vcl_array_free(list->entries);
    return status != VCL_STATUS_SUCCESS ? status : submitted;
}
