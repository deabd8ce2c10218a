// The entry points of kernel objects: creation, retain and release, and
// the kernel, argument, work-group and sub-group queries.

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

// Turns the OpenCL C calls on kernel objects into calls on the runtime's vcl_program and
// vcl_kernel. An entry point resolves the opaque handle, itself or through a shared object helper,
// then lets a vcl_kernel_* or vcl_object_* function do the work; internal statuses pass through
// vcl_status_to_cl_error on the way out. The argument, work-group and sub-group queries also
// reduce param_name to a small zero-based index, so the functions behind them never see the API's
// enum values. The work-group and sub-group queries settle their device first, through
// vclp_query_device. No state is kept here.
VEXA_EXPORT cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char *kernel_name, cl_int *errcode_ret)
{
    vcl_program *p = vcl_program::from_handle(program);
    cl_int error = CL_SUCCESS;
    vcl_kernel *kernel = nullptr;
    if (p == nullptr) {
        error = CL_INVALID_PROGRAM;
    } else if (kernel_name == nullptr) {
        error = CL_INVALID_VALUE;
    } else {
        uint32_t status = VCL_STATUS_SUCCESS;
        kernel = vcl_kernel_create(p, kernel_name, &status);
        error = vcl_status_to_cl_error(status);
    }
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    // kernel is still null on both rejected paths, so the handle is only taken from a kernel that
    // exists.
    return kernel != nullptr ? kernel->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clCreateKernel);

VEXA_EXPORT cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program, cl_uint num_kernels, cl_kernel *kernels,
                                                        cl_uint *num_kernels_ret)
{
    vcl_program *p = vcl_program::from_handle(program);
    if (p == nullptr)
        return CL_INVALID_PROGRAM;
    // Starts at 0 because it is copied to num_kernels_ret whatever the status turns out to be.
    uint32_t count = 0;
    uint32_t status = vcl_kernel_create_all(p, num_kernels, kernels, &count);
    if (num_kernels_ret != nullptr)
        *num_kernels_ret = count;
    return vcl_status_to_cl_error(status);
}
VCL_LOCAL_ALIAS(clCreateKernelsInProgram);

VEXA_EXPORT cl_kernel CL_API_CALL clCloneKernel(cl_kernel source_kernel, cl_int *errcode_ret)
{
    vcl_kernel *source = vcl_kernel::from_handle(source_kernel);
    // Holds the answer for a handle that does not resolve; a resolved source replaces it with the
    // mapped status of the clone.
    cl_int error = CL_INVALID_KERNEL;
    vcl_kernel *kernel = nullptr;
    if (source != nullptr) {
        uint32_t status = VCL_STATUS_SUCCESS;
        kernel = vcl_kernel_clone(source, &status);
        error = vcl_status_to_cl_error(status);
    }
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return kernel != nullptr ? kernel->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clCloneKernel);

VEXA_EXPORT cl_int CL_API_CALL clRetainKernel(cl_kernel kernel)
{
    // Retain and release share one helper and differ only in the operation passed last; the tag
    // and the error code tell the helper which object type to expect and what to return for
    // another.
    return vcl_object_count_entry(kernel, VCL_TAG_KERNEL, CL_INVALID_KERNEL, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainKernel);

VEXA_EXPORT cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel)
{
    return vcl_object_count_entry(kernel, VCL_TAG_KERNEL, CL_INVALID_KERNEL, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseKernel);

VEXA_EXPORT cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    // The bounds of the valid names go to the shared helper together with the getter, so no range
    // check is made here.
    return vcl_object_info_entry(kernel, VCL_TAG_KERNEL, CL_INVALID_KERNEL, param_name, CL_KERNEL_FUNCTION_NAME,
                                 CL_KERNEL_ATTRIBUTES, vcl_kernel_get_info, param_value_size, param_value,
                                 param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetKernelInfo);

VEXA_EXPORT cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel, cl_uint arg_index, cl_kernel_arg_info param_name,
                                                  size_t param_value_size, void *param_value,
                                                  size_t *param_value_size_ret)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    if (k == nullptr)
        return CL_INVALID_KERNEL;
    // The range check has to come before the subtraction below, which would wrap for a smaller
    // name. Inside the range the names are consecutive: CL_KERNEL_ARG_ADDRESS_QUALIFIER (0x1196)
    // becomes 0 and CL_KERNEL_ARG_NAME (0x119A) becomes 4.
    if (param_name < CL_KERNEL_ARG_ADDRESS_QUALIFIER || param_name > CL_KERNEL_ARG_NAME)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_kernel_get_arg_info(k, arg_index, param_name - CL_KERNEL_ARG_ADDRESS_QUALIFIER,
                                                          param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetKernelArgInfo);

namespace {

// The device of a work-group or sub-group query: one of the program's, or
// NULL for a program of at most one device.
cl_int vclp_query_device(const vcl_kernel *kernel, cl_device_id device, vcl_device **out)
{
    *out = nullptr;
    if (device != nullptr) {
        // A device that resolves is still refused unless the kernel's program has it.
        vcl_device *d = vcl_device::from_handle(device);
        if (d == nullptr || !kernel->program->has_device(d))
            return CL_INVALID_DEVICE;
        *out = d;
    } else if (kernel->program->device_count > 1) {
        // With several devices a null device is ambiguous. With one, the call succeeds and *out
        // stays null, so the info functions must accept a null device.
        return CL_INVALID_DEVICE;
    }
    return CL_SUCCESS;
}

} // namespace

VEXA_EXPORT cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                        cl_kernel_work_group_info param_name, size_t param_value_size,
                                                        void *param_value, size_t *param_value_size_ret)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    if (k == nullptr)
        return CL_INVALID_KERNEL;
    vcl_device *d = nullptr;
    // The device is judged before param_name, so a call with both wrong reports CL_INVALID_DEVICE.
    cl_int error = vclp_query_device(k, device, &d);
    if (error != CL_SUCCESS)
        return error;
    // Same rebasing as for arguments: CL_KERNEL_WORK_GROUP_SIZE (0x11B0) becomes 0 and
    // CL_KERNEL_PRIVATE_MEM_SIZE (0x11B4) becomes 4.
    if (param_name < CL_KERNEL_WORK_GROUP_SIZE || param_name > CL_KERNEL_PRIVATE_MEM_SIZE)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_kernel_get_work_group_info(k, d, param_name - CL_KERNEL_WORK_GROUP_SIZE,
                                                                 param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetKernelWorkGroupInfo);

VEXA_EXPORT cl_int CL_API_CALL clGetKernelSubGroupInfo(cl_kernel kernel, cl_device_id device,
                                                       cl_kernel_sub_group_info param_name, size_t input_value_size,
                                                       const void *input_value, size_t param_value_size,
                                                       void *param_value, size_t *param_value_size_ret)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    // vclp_query_device dereferences the program, so a kernel without one has to be turned away
    // first.
    if (k == nullptr || k->program == nullptr)
        return CL_INVALID_KERNEL;
    vcl_device *d = nullptr;
    cl_int error = vclp_query_device(k, device, &d);
    if (error != CL_SUCCESS)
        return error;
    uint32_t index;
    // These names are not one consecutive run (0x2033 and 0x2034, then 0x11B8 to 0x11BA), so a
    // subtraction cannot give the index and each is mapped by hand. The indices must match the
    // order vcl_kernel_get_sub_group_info expects.
    switch (param_name) {
    case CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE:
        index = 0;
        break;
    case CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE:
        index = 1;
        break;
    case CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT:
        index = 2;
        break;
    case CL_KERNEL_MAX_NUM_SUB_GROUPS:
        index = 3;
        break;
    case CL_KERNEL_COMPILE_NUM_SUB_GROUPS:
        index = 4;
        break;
    default:
        return CL_INVALID_VALUE;
    }
    return vcl_status_to_cl_error(vcl_kernel_get_sub_group_info(k, d, index, input_value_size, input_value,
                                                                param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetKernelSubGroupInfo);

// The extension's name for the same query; reached through
// clGetExtensionFunctionAddress only.
cl_int CL_API_CALL clGetKernelSubGroupInfoKHR(cl_kernel kernel, cl_device_id device, cl_kernel_sub_group_info param,
                                              size_t input_value_size, const void *input_value, size_t param_value_size,
                                              void *param_value, size_t *param_value_size_ret)
{
    // Plain forwarding keeps both names identical in checks and results.
    return clGetKernelSubGroupInfo(kernel, device, param, input_value_size, input_value, param_value_size, param_value,
                                   param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetKernelSubGroupInfoKHR);
