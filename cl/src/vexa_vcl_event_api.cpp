// Entry points of events, user events, markers, barriers and waits.

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "cl/src/vexa_vcl_user_event_tracker.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// API identifier of the timeline's wait messages.
constexpr uint32_t vclp_api_wait = 28;

// The calling convention matches that of pfn_notify in clSetEventCallback, so the application's
// pointer is stored and called without a cast.
typedef void(CL_CALLBACK *vclp_event_fn)(cl_event event, cl_int status, void *user_data);

// The trampoline gets two pointers and the event takes one of them, so the application's function
// and its argument travel together in this heap record. Once add_callback has succeeded the
// trampoline frees it; before that, clSetEventCallback does.
struct vclp_callback_record {
    vclp_event_fn fn;
    void *user_data;
};

// Runs where the back-end event reached the status; the reference taken at
// registration goes with the record.
void vclp_trampoline(void *first, int32_t status, void *third)
{
    auto *record = static_cast<vclp_callback_record *>(first);
    auto *event = static_cast<vcl_event *>(third);
    record->fn(event->handle(), status == 1 ? CL_SUBMITTED : status, record->user_data);
    // Both steps come after the application's function has returned: the call reads the record,
    // and the handle passed to it must stay valid while it runs. The release may drop the last
    // reference, so the event is not touched afterwards.
    cmem_heap_free(record);
    vcl_object_release(event);
}

// Common path of the markers and barriers that may carry a wait list. The check turns the queue
// handle into `queue` and vets the list, so nothing is enqueued on bad input; `type` alone decides
// between marker and barrier.
cl_int vclp_enqueue_sync(cl_command_queue command_queue, cl_uint count, const cl_event *list, cl_event *event,
                         uint32_t type)
{
    vcl_command_queue *queue;
    cl_int error = vcl_wait_list_check(command_queue, count, list, &queue);
    if (error != CL_SUCCESS)
        return error;
    return vcl_status_to_cl_error(vcl_command_queue_enqueue_sync(queue, count, list, event, type));
}

} // namespace

VEXA_EXPORT cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int *errcode_ret)
{
    cl_int local;
    // A caller may pass NULL for the error code. Pointing it at a local lets each path below store
    // its code without a test.
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    uint32_t status;
    // The status is converted whether or not an event came back, so the callee has to write it on
    // success as well as on failure.
    vcl_event *event = vcl_user_event_create(c, &status);
    *errcode_ret = vcl_status_to_cl_error(status);
    return event != nullptr ? event->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clCreateUserEvent);

VEXA_EXPORT cl_int CL_API_CALL clRetainEvent(cl_event event)
{
    return vcl_object_count_entry(event, VCL_TAG_EVENT, CL_INVALID_EVENT, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainEvent);

VEXA_EXPORT cl_int CL_API_CALL clReleaseEvent(cl_event event)
{
    return vcl_object_count_entry(event, VCL_TAG_EVENT, CL_INVALID_EVENT, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseEvent);

VEXA_EXPORT cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status)
{
    vcl_event *e = vcl_event::from_handle(event);
    // Only user events are set by the application. The event of an enqueued command takes its
    // status from execution and is refused as an invalid event.
    if (e == nullptr || e->type != VCL_COMMAND_USER)
        return CL_INVALID_EVENT;
    // CL_COMPLETE is 0 and errors are negative, so every positive value, such as CL_RUNNING (1),
    // is refused.
    if (execution_status > 0)
        return CL_INVALID_VALUE;
    // The back-end event decides first whether the change is allowed. When it refuses, the
    // context's tracker is not told, so the tracker only hears of statuses that were really set.
    if (e->sbe_event->set_user_status(execution_status) != VCL_STATUS_SUCCESS)
        return CL_INVALID_OPERATION;
    return vcl_status_to_cl_error(vcl_user_event_tracker_set_status(&e->context->tracker, e));
}
VCL_LOCAL_ALIAS(clSetUserEventStatus);

VEXA_EXPORT cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                              void *param_value, size_t *param_value_size_ret)
{
    vcl_event *e = vcl_event::from_handle(event);
    if (e == nullptr)
        return CL_INVALID_EVENT;
    // One reply buffer for all queries. `size` must match the member that was written, because the
    // copy below takes that many bytes from the start of the union.
    union {
        cl_command_queue queue;
        cl_context context;
        cl_uint u32;
        cl_int i32;
    } reply;
    // The command type, reference count and execution status are four bytes each and keep this
    // default; the two handle queries replace it.
    size_t size = sizeof(cl_uint);
    switch (param_name) {
    case CL_EVENT_COMMAND_QUEUE:
        // User events belong to no queue, so the pointer is tested and a null handle is reported
        // for them.
        reply.queue = e->queue != nullptr ? e->queue->handle() : nullptr;
        size = sizeof reply.queue;
        break;
    case CL_EVENT_COMMAND_TYPE:
        reply.u32 = vcl_command_cl_type(e->type);
        break;
    case CL_EVENT_REFERENCE_COUNT:
        // A snapshot: other threads can retain or release the event before the caller reads the
        // value.
        reply.u32 = static_cast<cl_uint>(e->refcount.load());
        break;
    case CL_EVENT_COMMAND_EXECUTION_STATUS:
        reply.i32 = vcl_event_execution_status(e, e->context);
        break;
    case CL_EVENT_CONTEXT:
        reply.context = e->context->handle();
        size = sizeof reply.context;
        break;
    default:
        return CL_INVALID_VALUE;
    }
    return vcl_status_to_cl_error(vcl_info_copy(&reply, size, param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetEventInfo);

VEXA_EXPORT cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int command_exec_callback_type,
                                                  void(CL_CALLBACK *pfn_notify)(cl_event, cl_int, void *),
                                                  void *user_data)
{
    vcl_event *e = vcl_event::from_handle(event);
    if (e == nullptr)
        return CL_INVALID_EVENT;
    // Accepts CL_COMPLETE (0), CL_RUNNING (1) and CL_SUBMITTED (2). CL_QUEUED (3) is refused.
    if (command_exec_callback_type < 0 || command_exec_callback_type > CL_SUBMITTED || pfn_notify == nullptr)
        return CL_INVALID_VALUE;
    // Taken before registration because the status may be reached, and the trampoline may run on
    // another thread, before add_callback returns. Its release must find this reference already
    // counted.
    vcl_object_retain(e);
    auto *record = static_cast<vclp_callback_record *>(
        cmem_heap_alloc(&vclp_state(e->device_context)->memory.heap, sizeof(vclp_callback_record)));
    if (record == nullptr) {
        vcl_object_release(e);
        return CL_OUT_OF_HOST_MEMORY;
    }
    *record = {pfn_notify, user_data};
    // Completion of a kernel that enqueues from the device is that of its
    // children too; the earlier statuses are the kernel's own.
    vcl_sbe_event_cmar *observed = command_exec_callback_type == CL_COMPLETE ? e->effective_sbe_event() : e->sbe_event;
    uint32_t status = observed->add_callback(vclp_trampoline, record, e, command_exec_callback_type);
    // After a successful registration the record may already be freed, so it is touched only on
    // this failure path, which undoes the allocation and the reference.
    if (status != VCL_STATUS_SUCCESS) {
        cmem_heap_free(record);
        vcl_object_release(e);
    }
    return vcl_status_to_cl_error(status);
}
VCL_LOCAL_ALIAS(clSetEventCallback);

VEXA_EXPORT cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                                       size_t param_value_size, void *param_value,
                                                       size_t *param_value_size_ret)
{
    vcl_event *e = vcl_event::from_handle(event);
    if (e == nullptr)
        return CL_INVALID_EVENT;
    // This range check also bounds the index into `times` below.
    if (param_name < CL_PROFILING_COMMAND_QUEUED || param_name > CL_PROFILING_COMMAND_COMPLETE)
        return CL_INVALID_VALUE;
    // Times exist only for a completed command of a queue with profiling enabled. A command that
    // ended with a negative status is refused too, and the queue is tested for null before its
    // properties are read.
    if (e->type == VCL_COMMAND_USER || vcl_event_status(e) != CL_COMPLETE || e->queue == nullptr ||
        (e->queue->properties.load() & VCL_QUEUE_PROFILING) == 0)
        return vcl_status_to_cl_error(VCL_STATUS_PROFILING_INFO_NOT_AVAILABLE);
    const vcl_sbe_event_cmar *sbe = e->sbe_event;
    // Ordered as the consecutive CL_PROFILING_COMMAND_* values are. CL_PROFILING_COMMAND_END
    // (0x1283) less CL_PROFILING_COMMAND_QUEUED (0x1280) is 3, which picks `end`.
    const std::atomic<uint64_t> *times[] = {&sbe->queued, &sbe->submit, &sbe->start, &sbe->end, &sbe->complete};
    cl_ulong value = times[param_name - CL_PROFILING_COMMAND_QUEUED]->load();
    return vcl_status_to_cl_error(
        vcl_info_copy(&value, sizeof value, param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetEventProfilingInfo);

VEXA_EXPORT cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event *event_list)
{
    if (num_events == 0 || event_list == nullptr)
        return CL_INVALID_VALUE;
    vcl_context *context = nullptr;
    // Checks every handle before anything is flushed or waited for, which is why the later loops
    // use from_handle without a null test. The first event's context becomes the one the others
    // must share.
    for (cl_uint i = 0; i < num_events; i++) {
        vcl_event *e = vcl_event::from_handle(event_list[i]);
        if (e == nullptr)
            return CL_INVALID_EVENT_WAIT_LIST;
        if (context == nullptr)
            context = e->context;
    }
    for (cl_uint i = 0; i < num_events; i++) {
        if (vcl_event::from_handle(event_list[i])->context != context)
            return CL_INVALID_CONTEXT;
    }
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_attrib_thread_api_name(vclp_api_wait);
    // All queues are flushed before the first wait. An event early in the list may depend on a
    // command still held in the queue of a later one, and waiting for it first could then block
    // forever.
    for (cl_uint i = 0; i < num_events; i++) {
        vcl_event *e = vcl_event::from_handle(event_list[i]);
        if (e->queue == nullptr)
            continue;
        uint32_t status = vcl_command_queue_flush(e->queue);
        if (status != VCL_STATUS_SUCCESS)
            return vcl_status_to_cl_error(status);
    }
    bool failed = false;
    // The wait stands left of the `||` so that it runs for each event even after one has failed.
    // With the operands swapped, the first failure would skip the remaining waits.
    for (cl_uint i = 0; i < num_events; i++)
        failed = vcl_event::from_handle(event_list[i])->effective_sbe_event()->wait() < 0 || failed;
    return failed ? vcl_status_to_cl_error(VCL_STATUS_EVENTS_IN_WAIT_LIST_FAILED) : CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clWaitForEvents);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event *event_wait_list, cl_event *event)
{
    return vclp_enqueue_sync(command_queue, num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_MARKER);
}
VCL_LOCAL_ALIAS(clEnqueueMarkerWithWaitList);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                            cl_uint num_events_in_wait_list,
                                                            const cl_event *event_wait_list, cl_event *event)
{
    return vclp_enqueue_sync(command_queue, num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_BARRIER);
}
VCL_LOCAL_ALIAS(clEnqueueBarrierWithWaitList);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_wait_list_check(command_queue, 0, nullptr, &queue);
    if (error != CL_SUCCESS)
        return error;
    // The queue is checked first, so a bad queue is reported ahead of a missing event pointer. The
    // event is required here, unlike in clEnqueueMarkerWithWaitList.
    if (event == nullptr)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_command_queue_enqueue_sync(queue, 0, nullptr, event, VCL_COMMAND_MARKER));
}
VCL_LOCAL_ALIAS(clEnqueueMarker);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events,
                                                      const cl_event *event_list)
{
    vcl_command_queue *queue;
    // Checked with an empty list so that a bad queue is reported before a bad list;
    // vclp_enqueue_sync then checks the queue again together with the real list.
    cl_int error = vcl_wait_list_check(command_queue, 0, nullptr, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (num_events == 0 || event_list == nullptr)
        return CL_INVALID_VALUE;
    // The wait happens in the queue, not in the calling thread: it becomes a barrier that depends
    // on the listed events and hands no event back.
    return vclp_enqueue_sync(command_queue, num_events, event_list, nullptr, VCL_COMMAND_BARRIER);
}
VCL_LOCAL_ALIAS(clEnqueueWaitForEvents);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue)
{
    return vclp_enqueue_sync(command_queue, 0, nullptr, nullptr, VCL_COMMAND_BARRIER);
}
VCL_LOCAL_ALIAS(clEnqueueBarrier);
