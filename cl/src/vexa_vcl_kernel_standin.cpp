// Stand-ins of the kernel entry points until kernel objects are written:
// clCreateKernel checks the program and the name as the real function
// does and then reports that no kernel object can be made; the others
// find no kernel, since none can exist. Applications that build a program
// and ask for a kernel learn it and go on, instead of calling through an
// empty dispatch entry.

#include <string.h>

#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// The error clCreateKernel gives for a valid call: 0 never.
cl_int vclp_kernel_lookup(vcl_program *program, const char *name)
{
    if (name == nullptr)
        return CL_INVALID_VALUE;
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_clcc_program *per_device = program->program_of(program->devices[i]);
        if (per_device->build_status.load() != VCL_BUILD_SUCCESS)
            continue;
        pthread_mutex_lock(&per_device->mutex);
        clcc::kernel *kernel = nullptr;
        uint32_t status = per_device->get_kernel(name, &kernel);
        pthread_mutex_unlock(&per_device->mutex);
        return status == VCL_STATUS_SUCCESS ? CL_OUT_OF_RESOURCES : CL_INVALID_KERNEL_NAME;
    }
    return CL_INVALID_PROGRAM_EXECUTABLE;
}

} // namespace

VEXA_EXPORT cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char *kernel_name, cl_int *errcode_ret)
{
    vcl_program *p = vcl_program::from_handle(program);
    cl_int error = p == nullptr ? CL_INVALID_PROGRAM : vclp_kernel_lookup(p, kernel_name);
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return nullptr;
}
VCL_LOCAL_ALIAS(clCreateKernel);

VEXA_EXPORT cl_int CL_API_CALL clRetainKernel(cl_kernel kernel)
{
    (void)kernel;
    return CL_INVALID_KERNEL;
}
VCL_LOCAL_ALIAS(clRetainKernel);

VEXA_EXPORT cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel)
{
    (void)kernel;
    return CL_INVALID_KERNEL;
}
VCL_LOCAL_ALIAS(clReleaseKernel);

VEXA_EXPORT cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    (void)kernel;
    (void)param_name;
    (void)param_value_size;
    (void)param_value;
    (void)param_value_size_ret;
    return CL_INVALID_KERNEL;
}
VCL_LOCAL_ALIAS(clGetKernelInfo);

VEXA_EXPORT cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                        cl_kernel_work_group_info param_name, size_t param_value_size,
                                                        void *param_value, size_t *param_value_size_ret)
{
    (void)kernel;
    (void)device;
    (void)param_name;
    (void)param_value_size;
    (void)param_value;
    (void)param_value_size_ret;
    return CL_INVALID_KERNEL;
}
VCL_LOCAL_ALIAS(clGetKernelWorkGroupInfo);
