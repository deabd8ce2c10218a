// Entry points of command queues.

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Tries of clSetDefaultDeviceCommandQueue at replacing the default queue.
constexpr uint32_t vclp_default_queue_attempts = 17;

// Compares object addresses, so `device` must be a pointer already resolved by
// vcl_device::from_handle, not a raw handle. A context with a device_count of 0 contains no device
// and gives false.
bool vclp_in_context(const vcl_context *context, const vcl_device *device)
{
    for (uint64_t i = 0; i < context->device_count; i++) {
        if (context->devices[i] == device)
            return true;
    }
    return false;
}

// The context and the device of a creation: CL_SUCCESS, or the error of
// the first that is invalid.
cl_int vclp_handles(cl_context context, cl_device_id device, vcl_context **c, vcl_device **d)
{
    *c = vcl_context::from_handle(context);
    // The context is judged first, so a call with both handles bad reports CL_INVALID_CONTEXT. In
    // that case `*d` is left unwritten, which is why vclp_create starts both pointers at nullptr.
    if (*c == nullptr)
        return CL_INVALID_CONTEXT;
    *d = vcl_device::from_handle(device);
    return *d == nullptr ? CL_INVALID_DEVICE : CL_SUCCESS;
}

// A queue from the property record `convert` makes of `properties`: the
// handles are checked first, then the properties, then the device's place
// in the context.
template <typename P>
cl_command_queue vclp_create(cl_context context, cl_device_id device, P properties,
                             cl_int (*convert)(vcl_device *, P, vcl_queue_properties *), cl_int *errcode_ret)
{
    cl_int local;
    // The caller may pass NULL for the error code. Pointing it at a local lets every path below
    // write through errcode_ret without testing it again.
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = nullptr;
    vcl_device *d = nullptr;
    vcl_queue_properties record;
    cl_int error = vclp_handles(context, device, &c, &d);
    // The converter needs the resolved device, so it runs after the handles have passed. It is
    // also what fills `record`, which has no initial value and is read again after success.
    if (error == CL_SUCCESS)
        error = convert(d, properties, &record);
    // A valid device outside the context is reported only when the properties were good. With a
    // bad property as well, the converter's error is the one returned.
    if (error == CL_SUCCESS && !vclp_in_context(c, d))
        error = CL_INVALID_DEVICE;
    if (error != CL_SUCCESS) {
        *errcode_ret = error;
        return nullptr;
    }
    uint32_t status;
    // `status` gets its value from the create call, so it must not be read earlier. It is
    // translated whether or not a queue came back, which puts CL_SUCCESS or the failure in the
    // caller's variable.
    vcl_command_queue *queue = vcl_command_queue_create(c, d, &record, &status);
    *errcode_ret = vcl_status_to_cl_error(status);
    return queue != nullptr ? queue->handle() : nullptr;
}

// A valid queue that is not an on-device queue, or NULL.
vcl_command_queue *vclp_host_queue(cl_command_queue handle)
{
    vcl_command_queue *queue = vcl_command_queue::from_handle(handle);
    return queue != nullptr && !queue->on_device() ? queue : nullptr;
}

// Under the queue's mutex: the back-end object in place of the old one.
vcl_sbe_command_queue_cmar *vclp_swap_back_end(vcl_command_queue *queue, vcl_sbe_command_queue_cmar *replacement)
{
    pthread_mutex_lock(&queue->mutex);
    vcl_sbe_command_queue_cmar *old = queue->sbe_queue;
    queue->sbe_queue = replacement;
    pthread_mutex_unlock(&queue->mutex);
    return old;
}

} // namespace

VEXA_EXPORT cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                              cl_command_queue_properties properties,
                                                              cl_int *errcode_ret)
{
    // The template's P is deduced from the property argument and from the converter alike, so the
    // two must agree on the type. Here it is the plain bit field, in the entries below a pointer
    // to a list.
    return vclp_create(context, device, properties, vcl_queue_properties_from_bits, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateCommandQueue);

VEXA_EXPORT cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                                            const cl_queue_properties *properties,
                                                                            cl_int *errcode_ret)
{
    return vclp_create(context, device, properties, vcl_queue_properties_from_list, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateCommandQueueWithProperties);

// Reached through the extension functions; the same as the core entry.
cl_command_queue CL_API_CALL clCreateCommandQueueWithPropertiesKHR(cl_context context, cl_device_id device,
                                                                   const cl_queue_properties_khr *properties,
                                                                   cl_int *errcode_ret)
{
    return vclp_create(context, device, properties, vcl_queue_properties_from_list, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateCommandQueueWithPropertiesKHR);

VEXA_EXPORT cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue)
{
    return vcl_object_count_entry(command_queue, VCL_TAG_COMMAND_QUEUE, CL_INVALID_COMMAND_QUEUE, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainCommandQueue);

VEXA_EXPORT cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue)
{
    // Uses from_handle rather than vclp_host_queue, because on-device queues are reference counted
    // too and have to be releasable here.
    vcl_command_queue *queue = vcl_command_queue::from_handle(command_queue);
    if (queue == nullptr)
        return CL_INVALID_COMMAND_QUEUE;
    // A queue that cannot flush keeps its reference.
    uint32_t status = vcl_command_queue_flush(queue);
    // On this path the caller still owns its reference and may call again; the count has not been
    // touched.
    if (status != VCL_STATUS_SUCCESS)
        return vcl_status_to_cl_error(status);
    vcl_object_release(queue);
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clReleaseCommandQueue);

VEXA_EXPORT cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue, cl_command_queue_info param_name,
                                                     size_t param_value_size, void *param_value,
                                                     size_t *param_value_size_ret)
{
    return vcl_object_info_entry(command_queue, VCL_TAG_COMMAND_QUEUE, CL_INVALID_COMMAND_QUEUE, param_name,
                                 CL_QUEUE_CONTEXT, CL_QUEUE_DEVICE_DEFAULT, vcl_command_queue_get_info,
                                 param_value_size, param_value, param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetCommandQueueInfo);

// Changes mode bits by building a second back-end queue and swapping it in. The new one is made
// before the old one is drained, so a failure to allocate leaves the old back end in place and the
// stored bits restored.
VEXA_EXPORT cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue command_queue,
                                                         cl_command_queue_properties properties, cl_bool enable,
                                                         cl_command_queue_properties *old_properties)
{
    vcl_command_queue *queue = vcl_command_queue::from_handle(command_queue);
    if (queue == nullptr)
        return CL_INVALID_COMMAND_QUEUE;
    // Two different refusals: a bit outside the known set is CL_INVALID_VALUE, while a known bit
    // that this device's host queues lack is CL_INVALID_QUEUE_PROPERTIES. The order matters, since
    // an unknown bit could fail both tests.
    if ((properties & ~VCL_QUEUE_PROPERTY_BITS) != 0)
        return CL_INVALID_VALUE;
    if ((properties & ~queue->device->queue_properties_host) != 0)
        return CL_INVALID_QUEUE_PROPERTIES;
    uint64_t old = queue->properties.load();
    // Written before the early returns, so a call with `properties` of 0 serves as a plain query
    // of the current bits.
    if (old_properties != nullptr)
        *old_properties = old & VCL_QUEUE_PROPERTY_BITS;
    if (properties == 0)
        return CL_SUCCESS;
    // With old bits 1, enabling 2 gives 3 and goes on to a new back end. Disabling 2 gives 1
    // again, equal to the old value, and returns without draining anything.
    uint64_t updated = enable ? old | properties : old & ~properties;
    if (updated == old)
        return CL_SUCCESS;
    // The modes of a CMAR queue are fixed when it is made: a new one for the
    // new bits, once the old one has run dry.
    queue->properties.store(updated);
    // The queue itself is the argument, so the new bits have to be stored in it before this call.
    // Each failure below puts `old` back.
    vcl_sbe_command_queue_cmar *replacement = queue->sbe->create_queue(queue);
    if (replacement == nullptr) {
        queue->properties.store(old);
        return CL_OUT_OF_HOST_MEMORY;
    }
    uint32_t status = vcl_command_queue_drain_once(queue);
    if (status != VCL_STATUS_SUCCESS) {
        queue->properties.store(old);
        // The replacement was not installed yet, so its one reference is dropped here; the queue
        // goes on with its old back end.
        vcl_object_release(replacement);
        return vcl_status_to_cl_error(status);
    }
    vcl_object_release(vclp_swap_back_end(queue, replacement));
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clSetCommandQueueProperty);

VEXA_EXPORT cl_int CL_API_CALL clFlush(cl_command_queue command_queue)
{
    vcl_command_queue *queue = vclp_host_queue(command_queue);
    if (queue == nullptr)
        return CL_INVALID_COMMAND_QUEUE;
    return vcl_status_to_cl_error(vcl_command_queue_flush(queue));
}
VCL_LOCAL_ALIAS(clFlush);

VEXA_EXPORT cl_int CL_API_CALL clFinish(cl_command_queue command_queue)
{
    vcl_command_queue *queue = vclp_host_queue(command_queue);
    if (queue == nullptr)
        return CL_INVALID_COMMAND_QUEUE;
    return vcl_status_to_cl_error(vcl_command_queue_finish(queue));
}
VCL_LOCAL_ALIAS(clFinish);

// Makes an on-device queue the default of one device in one context. The checks run from the
// device and context to the queue, and the queue must belong to that same context as well as be
// on-device.
VEXA_EXPORT cl_int CL_API_CALL clSetDefaultDeviceCommandQueue(cl_context context, cl_device_id device,
                                                              cl_command_queue command_queue)
{
    vcl_device *d = vcl_device::from_handle(device);
    if (d == nullptr)
        return CL_INVALID_DEVICE;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return CL_INVALID_CONTEXT;
    if (!vclp_in_context(c, d))
        return CL_INVALID_DEVICE;
    vcl_command_queue *queue = vcl_command_queue::from_handle(command_queue);
    if (queue == nullptr)
        return CL_INVALID_COMMAND_QUEUE;
    if (queue->context != c)
        return CL_INVALID_CONTEXT;
    if (!queue->on_device())
        return CL_INVALID_COMMAND_QUEUE;
    vcl_device_context_data *data = c->device_data[d->device_index];
    // Held across both the swap and the flag updates, so two callers cannot interleave and leave
    // the default bit on the wrong queue.
    pthread_mutex_lock(&data->mutex);
    vcl_command_queue *expected = nullptr;
    bool replaced = false;
    // Each round offers the value last found as the one to replace, and a returned value equal to
    // it counts as success. With queue A as the present default, round one expects NULL and finds
    // A; round two expects A, finds A and ends the loop. After 17 misses the call fails with the
    // flags unchanged.
    for (uint32_t i = 0; i < vclp_default_queue_attempts && !replaced; i++) {
        vcl_command_queue *found = vcl_device_context_data_swap_default_queue(data, queue, expected);
        replaced = found == expected;
        expected = found;
    }
    if (replaced) {
        // On success `expected` is the queue that was displaced, NULL if there was none. Its bit
        // is cleared before the new one is set: when the same queue is made default again, the
        // reverse order would leave it without the bit.
        if (expected != nullptr)
            expected->properties.fetch_and(~VCL_QUEUE_ON_DEVICE_DEFAULT);
        queue->properties.fetch_or(VCL_QUEUE_ON_DEVICE_DEFAULT);
    }
    pthread_mutex_unlock(&data->mutex);
    return replaced ? CL_SUCCESS : vcl_status_to_cl_error(VCL_STATUS_OUT_OF_RESOURCES);
}
VCL_LOCAL_ALIAS(clSetDefaultDeviceCommandQueue);
