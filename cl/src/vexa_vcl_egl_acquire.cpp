// The acquire and release commands of EGL-image objects: host commands
// without slots (a slot would meet the back end's acquisition check before
// the acquire had run) whose work record holds a reference on each object
// until the record goes, whether the work ran or not.

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_egl_image.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// The objects of one command, each with a reference, in a block of the
// OpenCL heap.
struct vclp_egl_objects_args {
    // Allocated by vclp_enqueue and freed by vclp_drop_objects. It stays null when count is 0, and
    // then no loop reads it.
    vcl_mem_object **objects;
    uint32_t count;
};
// The struct is copied byte for byte into the work's argument area, so a field added to it must
// still fit there.
static_assert(sizeof(vclp_egl_objects_args) <= VCL_HOST_WORK_ARGUMENTS, "the object list fits the host work");

// Copies the list's head out of the raw argument bytes with memcpy, which asks nothing of their
// alignment. The copy points at the same array, so only vclp_drop_objects may free it.
vclp_egl_objects_args vclp_args_of(const vcl_host_work *work)
{
    vclp_egl_objects_args args;
    memcpy(&args, work->arguments, sizeof args);
    return args;
}

// The cast is unchecked. It holds for objects that passed vclp_is_egl_image, because
// vcl_egl_image_storage_create gave them a backing of this type; the entry point makes that test
// before anything is queued.
vcl_egl_image_storage *vclp_storage_of(vcl_mem_object *object)
{
    return static_cast<vcl_egl_image_storage *>(object->image_backing);
}

// Made by clCreateFromEGLImageKHR: the storage is the interop source.
bool vclp_is_egl_image(const vcl_mem_object *object)
{
    // vcl_egl_image_storage_create sets both pointers to the same storage. Without the null test,
    // an object with neither pointer set would compare equal and pass.
    return object->interop_source != nullptr && object->interop_source == object->image_backing;
}

// Sets (acquire) or clears the acquired bit under the storage's mutex:
// false when it already was as asked.
bool vclp_change_acquired(vcl_mem_object *object, bool acquire)
{
    // Reading the bit and changing it must be one step: without the mutex two acquires could both
    // find it clear and both pass for the first. The atomic operations leave the other flag bits
    // as they are.
    vcl_egl_image_storage *storage = vclp_storage_of(object);
    pthread_mutex_lock(&storage->mutex);
    const bool was = (__atomic_load_n(&object->flags, __ATOMIC_ACQUIRE) & VCL_MEM_ACQUIRED) != 0;
    if (acquire && !was)
        __atomic_fetch_or(&object->flags, VCL_MEM_ACQUIRED, __ATOMIC_RELEASE);
    else if (!acquire && was)
        __atomic_fetch_and(&object->flags, ~VCL_MEM_ACQUIRED, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&storage->mutex);
    // Acquiring an acquired object compares true with true and gives false; releasing an acquired
    // one compares true with false and gives true.
    return was != acquire;
}

// Runs when the queue reaches the acquire command. A repeated acquire only sends a notice: the
// loop goes on to the remaining objects and the command still succeeds.
uint32_t vclp_acquire_work(vcl_host_work *work)
{
    const vclp_egl_objects_args args = vclp_args_of(work);
    for (uint32_t i = 0; i < args.count; i++) {
        vcl_mem_object *object = args.objects[i];
        vcl_egl_image_storage *storage = vclp_storage_of(object);
        // The mapping is read only after the flag is seen set. The sync comes before the acquired
        // bit is set, so an object does not show as acquired while CPU writes through the mapping
        // are still to be passed on.
        if (storage->mapped.load(std::memory_order_acquire))
            cmem_mapping_sync_to_gpu(&storage->mapping);
        if (!vclp_change_acquired(object, true))
            vcl_context_notify(&object->context->notifier, VCL_NOTIFY_INFO,
                               "The interop memory object has been acquired more than once");
    }
    return VCL_STATUS_SUCCESS;
}

// The mirror of vclp_acquire_work: it syncs towards the CPU, then clears the bit. Releasing an
// object that is not acquired is a notice too, not a failure.
uint32_t vclp_egl_release_work(vcl_host_work *work)
{
    const vclp_egl_objects_args args = vclp_args_of(work);
    for (uint32_t i = 0; i < args.count; i++) {
        vcl_mem_object *object = args.objects[i];
        vcl_egl_image_storage *storage = vclp_storage_of(object);
        if (storage->mapped.load(std::memory_order_acquire))
            cmem_mapping_sync_to_cpu(&storage->mapping);
        if (!vclp_change_acquired(object, false))
            vcl_context_notify(&object->context->notifier, VCL_NOTIFY_INFO,
                               "The interop memory object is no longer acquired or has never been acquired");
    }
    return VCL_STATUS_SUCCESS;
}

// The record's references go with it.
void vclp_drop_objects(vcl_host_work *work)
{
    // The array is read by the loop and so goes after the references. An object listed twice was
    // retained twice and is released twice here.
    const vclp_egl_objects_args args = vclp_args_of(work);
    for (uint32_t i = 0; i < args.count; i++)
        vcl_object_release(args.objects[i]);
    cmem_heap_free(args.objects);
}

// Copies the caller's array into a block of its own, because vclp_egl_objects_entry frees its
// array on return, when the command may not have run yet.
uint32_t vclp_enqueue(vcl_command_queue *queue, uint32_t count, vcl_mem_object *const *objects, uint32_t wait_count,
                      const cl_event *wait_list, cl_event *event, bool acquire)
{
    vclp_egl_objects_args args = {nullptr, count};
    if (count != 0) {
        args.objects = static_cast<vcl_mem_object **>(
            cmem_heap_alloc(&vclp_state(queue->device_context)->memory.heap, count * sizeof(vcl_mem_object *)));
        if (args.objects == nullptr) {
            // The caller gets a null event rather than an unset one when no command is made.
            if (event != nullptr)
                *event = nullptr;
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        for (uint32_t i = 0; i < count; i++) {
            // The reference is taken before the command is queued, so the application may release
            // its own handle straight after the call.
            vcl_object_retain(objects[i]);
            args.objects[i] = objects[i];
        }
    }
    // The references are not dropped here after the call: from this point they belong to the work
    // record, which gives them back through vclp_drop_objects.
    return vcl_queue_enqueue_host_command(queue, false, acquire ? vclp_acquire_work : vclp_egl_release_work,
                                          vclp_drop_objects, &args, sizeof args, 0, nullptr, wait_count, wait_list,
                                          event,
                                          acquire ? VCL_COMMAND_ACQUIRE_EGL_OBJECTS : VCL_COMMAND_RELEASE_EGL_OBJECTS);
}

// The checks both entry points make, then the command.
cl_int vclp_egl_objects_entry(cl_command_queue handle, cl_uint num_objects, const cl_mem *mem_objects,
                              cl_uint num_events, const cl_event *event_wait_list, cl_event *event, bool acquire)
{
    vcl_command_queue *queue = nullptr;
    cl_int error = vcl_transfer_check_queue(handle, &queue);
    if (error != CL_SUCCESS)
        return error;
    if ((queue->device->capabilities & VCL_DEVICE_EGL_IMAGE_SHARING) == 0) {
        vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_ERROR,
                           "CL memory objects created using the CL/EGL image sharing extension cannot be used with a "
                           "CL device that does not support the extension");
        return CL_INVALID_OPERATION;
    }
    // Count and pointer must agree. 0 with null goes on as a command without objects, while 0 with
    // an array, or 3 with null, is refused.
    if ((num_objects == 0) != (mem_objects == nullptr))
        return CL_INVALID_VALUE;
    vcl_mem_object **objects = nullptr;
    if (num_objects != 0) {
        objects = static_cast<vcl_mem_object **>(
            cmem_heap_alloc(&vclp_state(queue->device_context)->memory.heap, num_objects * sizeof(vcl_mem_object *)));
        if (objects == nullptr)
            return CL_OUT_OF_HOST_MEMORY;
    }
    // Stops at the first bad handle, which decides the error: for an EGL image, a plain buffer and
    // an invalid handle, in that order, the result is CL_INVALID_EGL_OBJECT_KHR and the third is
    // not looked at.
    for (cl_uint i = 0; i < num_objects && error == CL_SUCCESS; i++) {
        objects[i] = vcl_mem_object::from_handle(mem_objects[i]);
        if (objects[i] == nullptr || objects[i]->context != queue->context)
            error = CL_INVALID_MEM_OBJECT;
        else if (!vclp_is_egl_image(objects[i]))
            error = CL_INVALID_EGL_OBJECT_KHR;
    }
    // Checked after the objects, so a bad object is reported before a bad wait list.
    if (error == CL_SUCCESS)
        error = vcl_transfer_check_wait_list(queue, num_events, event_wait_list);
    if (error == CL_SUCCESS) {
        uint32_t status =
            acquire ? vcl_enqueue_egl_acquire(queue, num_objects, objects, num_events, event_wait_list, event)
                    : vcl_enqueue_egl_release(queue, num_objects, objects, num_events, event_wait_list, event);
        error = vcl_status_to_cl_error(status);
    }
    // Reached by success and by every failure after the allocation. The queued command keeps its
    // own copy, so nothing still points here.
    cmem_heap_free(objects);
    return error;
}

} // namespace

// Callers must pass objects that are known to be EGL images, as the work casts their backing
// without a test.
uint32_t vcl_enqueue_egl_acquire(vcl_command_queue *queue, uint32_t count, vcl_mem_object *const *objects,
                                 uint32_t wait_count, const cl_event *wait_list, cl_event *event)
{
    return vclp_enqueue(queue, count, objects, wait_count, wait_list, event, true);
}

uint32_t vcl_enqueue_egl_release(vcl_command_queue *queue, uint32_t count, vcl_mem_object *const *objects,
                                 uint32_t wait_count, const cl_event *wait_list, cl_event *event)
{
    return vclp_enqueue(queue, count, objects, wait_count, wait_list, event, false);
}

cl_int CL_API_CALL clEnqueueAcquireEGLObjectsKHR(cl_command_queue queue, cl_uint num_objects, const cl_mem *mem_objects,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event)
{
    return vclp_egl_objects_entry(queue, num_objects, mem_objects, num_events_in_wait_list, event_wait_list, event,
                                  true);
}
VCL_LOCAL_ALIAS(clEnqueueAcquireEGLObjectsKHR);

cl_int CL_API_CALL clEnqueueReleaseEGLObjectsKHR(cl_command_queue queue, cl_uint num_objects, const cl_mem *mem_objects,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event)
{
    return vclp_egl_objects_entry(queue, num_objects, mem_objects, num_events_in_wait_list, event_wait_list, event,
                                  false);
}
VCL_LOCAL_ALIAS(clEnqueueReleaseEGLObjectsKHR);
