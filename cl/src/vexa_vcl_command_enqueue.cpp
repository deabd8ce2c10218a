// The enqueue of commands: the event of each, the user-event tracker of
// out-of-order queues, and the direct path into the back end (commands
// alone and sync points) beside the batches of GPU commands.

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "cl/src/vexa_vcl_user_event_tracker.h"

namespace {

bool vclp_enqueues_on_device(const vcl_command *command, const vcl_device *device)
{
    if (command->kernel == nullptr)
        return false;
    const vcl_device_kernel *dk = command->kernel->device_kernels[device->device_index];
    return dk != nullptr && (dk->flags & (VCL_KERNEL_DEFAULT_QUEUE | VCL_KERNEL_QUEUE_ARGUMENT)) != 0;
}

bool vclp_is_sync_point(uint32_t type)
{
    return type == VCL_COMMAND_MARKER || type == VCL_COMMAND_BARRIER;
}

// The back-end events of a wait list, in a growable array: NULL for an
// empty list, or with *status 2.
vcl_sbe_event_cmar **vclp_wait_events(cctx_device_context *ctx, const vcl_event_submission &s, uint32_t *status)
{
    vcl_sbe_event_cmar **events = nullptr;
    for (uint32_t i = 0; i < s.wait_count; i++) {
        void *grown = vcl_array_reserve(ctx, events, i, sizeof *events);
        if (grown == nullptr) {
            vcl_array_free(events);
            *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            return nullptr;
        }
        events = static_cast<vcl_sbe_event_cmar **>(grown);
        events[i] = vcl_event::from_handle(s.wait_list[i])->effective_sbe_event();
    }
    return events;
}

// Under the queue mutex: one command or sync point into the back end.
uint32_t vclp_submit_direct(vcl_command_queue *queue, vcl_event *event)
{
    uint32_t status = vcl_command_queue_submit_pending(queue);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    const vcl_event_submission &s = event->submission;
    vcl_sbe_event_cmar **waits = vclp_wait_events(queue->device_context, s, &status);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    vcl_command *command = s.command;
    if (command != nullptr)
        command->signal_event = s.signal_event;
    if ((queue->properties.load() & VCL_QUEUE_PROFILING) != 0)
        s.signal_event->queued.store(vcl_sbe_now_ns());
    status =
        queue->sbe_queue->enqueue(s.type, command != nullptr ? 1 : 0, &command, s.wait_count, waits, s.signal_event);
    vcl_array_free(waits);
    if (status != VCL_STATUS_SUCCESS) {
        if (command != nullptr)
            command->signal_event = nullptr; // not submitted: the caller undoes it
        return status;
    }
    (void)vclp_command_queue_follow_alternate(queue, event);
    vclp_command_queue_timeline(event);
    // Once registered the command may be gone: it is not looked at again.
    if (command != nullptr)
        (void)event->sbe_event->add_callback(vcl_command_destroy_callback, command, nullptr, 0);
    return VCL_STATUS_SUCCESS;
}

// Under the queue mutex: the batch or the direct path, as the command asks.
uint32_t vclp_submit(vcl_command_queue *queue, vcl_event *event, bool sync)
{
    const vcl_event_submission &s = event->submission;
    uint32_t status = !sync && s.command != nullptr && s.device != nullptr && !vclp_is_sync_point(s.type) &&
                              queue->kernel_batching != 0
                          ? vcl_command_batch_add(queue, event)
                          : vclp_submit_direct(queue, event);
    if (status == VCL_STATUS_SUCCESS && s.device != nullptr)
        queue->gpu_command_count.fetch_add(1);
    return status;
}

uint32_t vclp_enqueue(vcl_command_queue *queue, vcl_device *device, uint32_t type, vcl_command *command,
                      uint32_t wait_count, const cl_event *wait_list, cl_event *out_event, bool sync)
{
    if (out_event != nullptr)
        *out_event = nullptr;
    vcl_event *event = vcl_event_create(queue->context, type, queue);
    if (event == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    event->submission = {device,     type, command,   queue->device_context,
                         wait_count, 0,    wait_list, event->effective_sbe_event()};
    if (out_event != nullptr) {
        vcl_object_retain(event);
        *out_event = event->handle();
    }
    uint32_t status = VCL_STATUS_SUCCESS;
    if (command != nullptr) {
        vcl_object_retain(event);
        // Published with release: a command made from a device queue's
        // records is visible to other threads (they find it among the
        // queue's users) before it is enqueued.
        __atomic_store_n(&command->event, event, __ATOMIC_RELEASE);
        // The application sees a kernel that enqueues from the device
        // complete together with every kernel it enqueued.
        if (device != nullptr && vclp_enqueues_on_device(command, device)) {
            event->alternate_sbe_event = queue->sbe->create_event(queue->context, VCL_COMMAND_USER);
            if (event->alternate_sbe_event == nullptr)
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    bool held = false;
    if (status == VCL_STATUS_SUCCESS && (queue->properties.load() & VCL_QUEUE_OUT_OF_ORDER) != 0)
        status = vcl_user_event_tracker_hold(&queue->context->tracker, event, &held);
    if (status == VCL_STATUS_SUCCESS && !held) {
        pthread_mutex_lock(&queue->mutex);
        status = vclp_submit(queue, event, sync);
        pthread_mutex_unlock(&queue->mutex);
    }
    if (status != VCL_STATUS_SUCCESS && out_event != nullptr) {
        *out_event = nullptr;
        vcl_object_release(event);
    }
    vcl_object_release(event);
    return status;
}

} // namespace

uint32_t vcl_command_queue_enqueue(vcl_command_queue *queue, vcl_device *device, uint32_t type, vcl_command *command,
                                   uint32_t wait_count, const cl_event *wait_list, cl_event *out_event)
{
    return vclp_enqueue(queue, device, type, command, wait_count, wait_list, out_event, false);
}

uint32_t vcl_command_queue_enqueue_sync(vcl_command_queue *queue, uint32_t wait_count, const cl_event *wait_list,
                                        cl_event *out_event, uint32_t type)
{
    return vclp_enqueue(queue, queue->device, type, nullptr, wait_count, wait_list, out_event, true);
}

uint32_t vcl_command_queue_submit_released(vcl_command_queue *queue, vcl_event *event, bool unflushed)
{
    pthread_mutex_lock(&queue->mutex);
    uint32_t status = vclp_submit(queue, event, event->submission.command == nullptr);
    // A flush of the queue between the release and this submission found
    // nothing of the event to send: the event still goes with it. The
    // flushed sequence only moves under the queue mutex, so a later flush
    // sees the event submitted.
    if (status == VCL_STATUS_SUCCESS && unflushed && vcl_event_is_flushed(event)) {
        status = vcl_command_queue_submit_pending(queue);
        if (status == VCL_STATUS_SUCCESS)
            status = queue->sbe_queue->flush();
    }
    pthread_mutex_unlock(&queue->mutex);
    return status;
}

uint32_t vclp_command_queue_follow_alternate(vcl_command_queue *queue, vcl_event *event)
{
    if ((queue->properties.load() & VCL_QUEUE_OUT_OF_ORDER) != 0 || event->alternate_sbe_event == nullptr)
        return VCL_STATUS_SUCCESS;
    vcl_sbe_event_cmar *marker = queue->sbe->create_event(queue->context, VCL_COMMAND_MARKER);
    if (marker == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_sbe_event_cmar *alternate = event->alternate_sbe_event;
    uint32_t status = queue->sbe_queue->enqueue(VCL_COMMAND_MARKER, 0, nullptr, 1, &alternate, marker);
    vcl_object_release(marker);
    return status;
}

void vclp_command_queue_timeline(vcl_event *event)
{
    if (!cinstr_tl_objects_selected())
        return;
    vcl_sbe_event_cmar *signal = event->submission.signal_event;
    (void)cinstr_tl_attrib_command_api_name(signal->timeline_id(), vcl_command_timeline_id(event->type));
    (void)cinstr_tl_ret_event_ctx(event->handle(), event->context);
}
