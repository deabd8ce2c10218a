// Events: creation from the event pool, user events, the wait of blocking
// entry points, destruction.

#include "cl/src/vexa_vcl_event.h"

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"

namespace {

// API identifier of the timeline's wait messages.
constexpr uint32_t vclp_api_wait = 28;

} // namespace

// Returns NULL on failure with every reference taken so far dropped again.
vcl_event *vcl_event_create(vcl_context *context, uint32_t type, vcl_command_queue *queue)
{
    cctx_device_context *ctx = context->device_context;
    void *block = cmem_slab_alloc(&vclp_state(ctx)->event_pool);
    if (block == nullptr)
        return nullptr;
    auto *event = new (block) vcl_event();
    // The context is retained before the first step that can fail after construction, because
    // on_last_release drops that reference on the failure path too.
    vcl_object_retain(context);
    event->context = context;
    event->device_context = ctx;
    vcl_sbe_cmar *sbe = vcl_sbe_cmar_get();
    event->sbe_event = sbe != nullptr ? sbe->create_event(context, type) : nullptr;
    if (event->sbe_event == nullptr) {
        // event->sbe is not set yet, so the destructor will not release the back end and it has to
        // be done here. On success the reference passes to the event instead.
        if (sbe != nullptr)
            vcl_object_release(sbe);
        vcl_object_release(event);
        return nullptr;
    }
    event->sbe = sbe;
    // Taken only once nothing can fail any more; until then the queue member is NULL and the
    // destructor skips it.
    if (queue != nullptr)
        vcl_object_retain(queue);
    event->queue = queue;
    event->type = type;
    return event;
}

vcl_event *vcl_user_event_create(vcl_context *context, uint32_t *status)
{
    vcl_event *event = vcl_event_create(context, VCL_COMMAND_USER, nullptr);
    if (event == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    *status = event->sbe_event->set_user_status(CL_SUBMITTED);
    // The caller gets the failing status through the pointer and NULL as the event.
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(event);
        return nullptr;
    }
    return event;
}

// Also runs on events whose creation failed halfway, hence the NULL tests. The context is left to
// on_last_release.
vcl_event::~vcl_event()
{
    if (sbe_event != nullptr)
        vcl_object_release(sbe_event);
    if (alternate_sbe_event != nullptr)
        vcl_object_release(alternate_sbe_event);
    // With capacity 0 the list belongs to the caller and must be neither released nor freed.
    if (submission.wait_capacity != 0) {
        for (uint32_t i = 0; i < submission.wait_count; i++)
            vcl_object_release(vcl_event::from_handle(submission.wait_list[i]));
        vcl_array_free(const_cast<cl_event *>(submission.wait_list));
    }
    // Only the array is freed; the events in it are not released here.
    vcl_array_free(dependents.events);
    if (sbe != nullptr)
        vcl_object_release(sbe);
    if (queue != nullptr)
        vcl_object_release(queue);
    poison();
}

void vcl_event::on_last_release()
{
    // Saved first, since the member cannot be read once the destructor has run.
    vcl_context *owner = context;
    this->~vcl_event();
    cmem_slab_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

int32_t vcl_event_execution_status(vcl_event *event, vcl_context *report_to)
{
    vcl_sbe_event_cmar *all = event->alternate_sbe_event;
    if (all == nullptr)
        return event->sbe_event->execution_status(report_to);
    // A kernel that enqueued children runs until they have all ended: its
    // own completion (or failure) is not yet the application's, which the
    // alternate event takes once the last child is counted down.
    const int32_t own = event->sbe_event->execution_status(nullptr);
    // OpenCL numbers the states downwards, with CL_COMPLETE 0, CL_RUNNING 1 and errors negative,
    // so a value above 0 means the command itself has not ended.
    if (own > CL_COMPLETE)
        return own;
    const int32_t status = all->execution_status(report_to);
    return status > CL_COMPLETE ? CL_SUBMITTED : status;
}

int32_t vcl_event_status(vcl_event *event)
{
    return vcl_event_execution_status(event, nullptr);
}

uint32_t vcl_event_wait(cl_event handle)
{
    vcl_event *event = vcl_event::from_handle(handle);
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_attrib_thread_api_name(vclp_api_wait);
    // The command may still sit unsubmitted in its queue, so the queue is flushed before blocking.
    // A failed flush returns without waiting. User events have no queue and skip this.
    if (event->queue != nullptr) {
        uint32_t status = vcl_command_queue_flush(event->queue);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    // Waiting on the effective event covers enqueued children as well; a negative result means
    // failure.
    return event->effective_sbe_event()->wait() < 0 ? VCL_STATUS_EVENTS_IN_WAIT_LIST_FAILED : VCL_STATUS_SUCCESS;
}
