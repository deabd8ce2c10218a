// The kernel enqueue entry points: clEnqueueNDRangeKernel, clEnqueueTask
// and clEnqueueNativeKernel, which the device does not execute.

#include <stdint.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_enqueue_kernel.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// The queue, the kernel and the wait list in their order, the work
// dimensions between them for NDRanges (0: none to check).
cl_int vclp_check_kernel_enqueue(cl_command_queue command_queue, cl_kernel kernel_handle, cl_uint work_dim,
                                 bool check_dimensions, cl_uint count, const cl_event *list, vcl_command_queue **queue,
                                 vcl_kernel **kernel)
{
    *queue = vcl_command_queue::from_handle(command_queue);
    // The handle is resolved and tested first because the later checks read the queue's context.
    // An on-device queue is refused with the same error as a bad handle. The order of the checks
    // decides which error the caller sees when several arguments are wrong.
    if (*queue == nullptr || (*queue)->on_device())
        return CL_INVALID_COMMAND_QUEUE;
    *kernel = vcl_kernel::from_handle(kernel_handle);
    if (*kernel == nullptr)
        return CL_INVALID_KERNEL;
    // clEnqueueTask passes false for check_dimensions, so this error can only come from an
    // NDRange.
    if (check_dimensions && (work_dim < 1 || work_dim > 3))
        return CL_INVALID_WORK_DIMENSION;
    // Contexts are compared by pointer, so a kernel of another context is refused even when both
    // contexts cover the same device.
    if ((*kernel)->context != (*queue)->context)
        return CL_INVALID_CONTEXT;
    // A list and its count must come together: a NULL list with count 2, or a list with count 0,
    // is refused. This also keeps the loop below from reading through NULL.
    if ((list == nullptr) != (count == 0))
        return CL_INVALID_EVENT_WAIT_LIST;
    for (cl_uint i = 0; i < count; i++) {
        vcl_event *e = vcl_event::from_handle(list[i]);
        if (e == nullptr)
            return CL_INVALID_EVENT_WAIT_LIST;
        // The kernel's context equals the queue's by now, so comparing with one of them covers
        // both. The first bad entry decides the error.
        if (e->context != (*kernel)->context)
            return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}

} // namespace

// Checks the arguments, turns an empty range into a marker, and otherwise copies the sizes into
// three-element arrays for vcl_enqueue_ndrange.
VEXA_EXPORT cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel,
                                                      cl_uint work_dim, const size_t *global_work_offset,
                                                      const size_t *global_work_size, const size_t *local_work_size,
                                                      cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                      cl_event *event)
{
    vcl_command_queue *queue;
    vcl_kernel *k;
    cl_int error = vclp_check_kernel_enqueue(command_queue, kernel, work_dim, true, num_events_in_wait_list,
                                             event_wait_list, &queue, &k);
    if (error != CL_SUCCESS)
        return error;
    // A missing global size, or a zero in one dimension, makes the range empty. The dimensions are
    // read in order, so globals {64, 0} with locals {16, 4} end as empty, while locals {128, 4}
    // fail at dimension 0 before the zero is seen.
    bool empty = global_work_size == nullptr;
    for (cl_uint d = 0; d < work_dim && !empty; d++) {
        if (global_work_size[d] == 0) {
            empty = true;
            break;
        }
        // Only a zero local size and one above the global size are caught here. Divisibility is
        // not tested at this point: global 100 with local 16 passes.
        if (local_work_size != nullptr && (local_work_size[d] == 0 || global_work_size[d] < local_work_size[d]))
            return CL_INVALID_WORK_GROUP_SIZE;
    }
    // An empty range still enqueues a marker with the same wait list and event, so the caller's
    // ordering and event handling keep working although no kernel runs.
    if (empty)
        return vcl_status_to_cl_error(
            vcl_command_queue_enqueue_sync(queue, num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_MARKER));
    // The arrays are 64-bit whatever the width of size_t. Dimensions beyond work_dim keep offset 0
    // and sizes 1: globals {64, 32} with work_dim 2 become {64, 32, 1}.
    uint64_t offsets[3] = {0, 0, 0}, globals[3] = {1, 1, 1}, locals[3] = {1, 1, 1};
    for (cl_uint d = 0; d < work_dim; d++) {
        offsets[d] = global_work_offset != nullptr ? global_work_offset[d] : 0;
        globals[d] = global_work_size[d];
        locals[d] = local_work_size != nullptr ? local_work_size[d] : 0;
    }
    // Offsets and locals go on as NULL when the caller gave none, so the zeros filled in above are
    // not mistaken for requested local sizes.
    return vcl_status_to_cl_error(
        vcl_enqueue_ndrange(queue, k, work_dim, global_work_offset != nullptr ? offsets : nullptr, globals,
                            local_work_size != nullptr ? locals : nullptr, num_events_in_wait_list, event_wait_list,
                            event, nullptr, VCL_COMMAND_NDRANGE_KERNEL));
}
VCL_LOCAL_ALIAS(clEnqueueNDRangeKernel);

// Shares the queue, kernel and wait list checks with the NDRange entry point; the 1 passed as
// work_dim is not looked at.
VEXA_EXPORT cl_int CL_API_CALL clEnqueueTask(cl_command_queue command_queue, cl_kernel kernel,
                                             cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                             cl_event *event)
{
    vcl_command_queue *queue;
    vcl_kernel *k;
    cl_int error = vclp_check_kernel_enqueue(command_queue, kernel, 1, false, num_events_in_wait_list, event_wait_list,
                                             &queue, &k);
    if (error != CL_SUCCESS)
        return error;
    return vcl_status_to_cl_error(vcl_enqueue_task(queue, k, num_events_in_wait_list, event_wait_list, event));
}
VCL_LOCAL_ALIAS(clEnqueueTask);

// The arguments are checked in full before the device's capabilities are asked, so a malformed
// call gets its specific error rather than CL_INVALID_OPERATION.
VEXA_EXPORT cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue command_queue,
                                                     void(CL_CALLBACK *user_func)(void *), void *args, size_t cb_args,
                                                     cl_uint num_mem_objects, const cl_mem *mem_list,
                                                     const void **args_mem_loc, cl_uint num_events_in_wait_list,
                                                     const cl_event *event_wait_list, cl_event *event)
{
    (void)event;
    vcl_command_queue *queue = vcl_command_queue::from_handle(command_queue);
    if (queue == nullptr || queue->on_device())
        return CL_INVALID_COMMAND_QUEUE;
    if (user_func == nullptr)
        return CL_INVALID_VALUE;
    // The argument block and its size must both be present or both absent, and memory objects need
    // a block as well as a list.
    if ((args == nullptr && cb_args > 0) || (args != nullptr && cb_args == 0) ||
        (num_mem_objects > 0 && (args == nullptr || mem_list == nullptr)))
        return CL_INVALID_VALUE;
    // Without memory objects both arrays must be NULL. With them, mem_list was already tested
    // above, which leaves args_mem_loc.
    if ((num_mem_objects == 0 && (mem_list != nullptr || args_mem_loc != nullptr)) ||
        (num_mem_objects > 0 && args_mem_loc == nullptr))
        return CL_INVALID_VALUE;
    if ((event_wait_list == nullptr) != (num_events_in_wait_list == 0))
        return CL_INVALID_EVENT_WAIT_LIST;
    for (cl_uint i = 0; i < num_events_in_wait_list; i++) {
        vcl_event *e = vcl_event::from_handle(event_wait_list[i]);
        if (e == nullptr)
            return CL_INVALID_EVENT_WAIT_LIST;
        // There is no kernel here, so the events are compared with the queue's context directly.
        if (e->context != queue->context)
            return CL_INVALID_CONTEXT;
    }
    vcl_mem_object **objects = nullptr;
    if (num_mem_objects > 0) {
        objects = static_cast<vcl_mem_object **>(cmem_heap_alloc(&vclp_state(queue->device_context)->memory.heap,
                                                                 sizeof(vcl_mem_object *) * num_mem_objects));
        if (objects == nullptr)
            return CL_OUT_OF_HOST_MEMORY;
    }
    cl_int result = CL_SUCCESS;
    // The loop ends at the first failure and leaves later entries unset. The error is kept in
    // result instead of returned, so that the array is still freed below.
    for (cl_uint i = 0; i < num_mem_objects && result == CL_SUCCESS; i++) {
        objects[i] = vcl_mem_object::from_handle(mem_list[i]);
        if (objects[i] == nullptr || objects[i]->kind != VCL_MEM_KIND_BUFFER)
            result = CL_INVALID_MEM_OBJECT;
    }
    if (result == CL_SUCCESS) {
        // The device executes OpenCL kernels only: no native function runs.
        cl_device_exec_capabilities capabilities = 0;
        // The table is indexed by the distance from 0x1000: CL_DEVICE_EXECUTION_CAPABILITIES is
        // 0x1029, which gives entry 0x29. A failed query is treated like a device without native
        // kernels.
        if (queue->device->get_table_info(CL_DEVICE_EXECUTION_CAPABILITIES - 0x1000, sizeof capabilities, &capabilities,
                                          nullptr) != VCL_STATUS_SUCCESS ||
            (capabilities & CL_EXEC_NATIVE_KERNEL) == 0)
            result = CL_INVALID_OPERATION;
    }
    cmem_heap_free(objects);
    return result;
}
VCL_LOCAL_ALIAS(clEnqueueNativeKernel);
