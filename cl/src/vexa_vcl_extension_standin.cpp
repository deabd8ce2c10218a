// Stand-ins of the extension functions whose objects the runtime cannot
// make yet (EGL images): each checks its
// primary handle as the real function does and otherwise reports
// CL_INVALID_OPERATION. They are
// reached only through clGetExtensionFunctionAddress and are not exported.

#include "cl/src/vexa_vcl_object.h"

namespace {

// Answers each extension call from its primary handle alone: a context for image creation, a queue
// for acquire and release. A handle that fails the tag check yields the caller's `invalid` code
// and a good one yields CL_INVALID_OPERATION, so no call here reports success. The creating
// function passes the code through vclp_store, while the two queue functions share one helper and
// return it directly.
cl_int vclp_standin_status(const void *handle, uint32_t tag, cl_int invalid)
{
    return vcl_object_checked(handle, tag) == nullptr ? invalid : CL_INVALID_OPERATION;
}

// The error pointer is optional in OpenCL, so a null one drops the code.
void vclp_store(cl_int *errcode_ret, cl_int code)
{
    if (errcode_ret != nullptr)
        *errcode_ret = code;
}

// Acquire and release alike.
cl_int vclp_egl_objects_standin(cl_command_queue queue, cl_uint num_objects, const cl_mem *mem_objects,
                                cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event)
{
    (void)num_objects;
    (void)mem_objects;
    (void)num_events_in_wait_list;
    (void)event_wait_list;
    (void)event;
    // Only the queue is looked at. Bad object or wait lists go unreported, and `event` is not
    // written, so the caller's variable keeps its old value.
    return vclp_standin_status(queue, VCL_TAG_COMMAND_QUEUE, CL_INVALID_COMMAND_QUEUE);
}

} // namespace

cl_mem CL_API_CALL clCreateFromEGLImageKHR(cl_context context, CLeglDisplayKHR display, CLeglImageKHR image,
                                           cl_mem_flags flags, const cl_egl_image_properties_khr *properties,
                                           cl_int *errcode_ret)
{
    (void)display;
    (void)image;
    (void)flags;
    (void)properties;
    // An error code is stored on every call, in step with the null object returned below.
    vclp_store(errcode_ret, vclp_standin_status(context, VCL_TAG_CONTEXT, CL_INVALID_CONTEXT));
    return nullptr;
}
VCL_LOCAL_ALIAS(clCreateFromEGLImageKHR);

cl_int CL_API_CALL clEnqueueAcquireEGLObjectsKHR(cl_command_queue queue, cl_uint num_objects, const cl_mem *mem_objects,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event)
{
    return vclp_egl_objects_standin(queue, num_objects, mem_objects, num_events_in_wait_list, event_wait_list, event);
}
VCL_LOCAL_ALIAS(clEnqueueAcquireEGLObjectsKHR);

cl_int CL_API_CALL clEnqueueReleaseEGLObjectsKHR(cl_command_queue queue, cl_uint num_objects, const cl_mem *mem_objects,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event)
{
    return vclp_egl_objects_standin(queue, num_objects, mem_objects, num_events_in_wait_list, event_wait_list, event);
}
VCL_LOCAL_ALIAS(clEnqueueReleaseEGLObjectsKHR);
