// Entry points of contexts.

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// API type 2 (OpenCL), version 1.2 in the timeline's encoding.
constexpr uint32_t vclp_timeline_api_type = 2;
// The major number sits above bit 16 and the minor below it: 0x10002 is 1 << 16 plus 2.
constexpr uint32_t vclp_timeline_api_version = 0x10002;

// Shared tail of both creation entry points. It writes the CL error first, so that a failed
// creation still reports its status, and returns the handle or NULL. errcode_ret must not be null
// here; both callers put a local in its place when the application passes none.
cl_context vclp_created(vcl_context *context, uint32_t status, cl_int *errcode_ret)
{
    *errcode_ret = vcl_status_to_cl_error(status);
    if (context == nullptr)
        return nullptr;
    // The timeline is told about the context only once it exists, and before the application gets
    // the handle.
    if (cinstr_tl_objects_selected())
        cinstr_tl_ctx_created(true, true, true, true, context, vclp_timeline_api_type, vclp_timeline_api_version,
                              context->device_context);
    return context->handle();
}

} // namespace

// The order of the checks decides which error is reported when several arguments are wrong:
// properties, then the empty list, then the devices, then the callback. Nothing has been created
// when one of them fails, so the early returns have nothing to undo.
VEXA_EXPORT cl_context CL_API_CALL clCreateContext(
    const cl_context_properties *properties, cl_uint num_devices, const cl_device_id *devices,
    void(CL_CALLBACK *pfn_notify)(const char *errinfo, const void *private_info, size_t cb, void *user_data),
    void *user_data, cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    *errcode_ret = vcl_context_check_properties(properties);
    if (*errcode_ret != CL_SUCCESS)
        return nullptr;
    if (num_devices == 0 || devices == nullptr) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    // A device named more than once is kept once.
    vcl_device *distinct[VCL_CONTEXT_MAX_DEVICES];
    uint32_t count = 0;
    for (cl_uint i = 0; i < num_devices; i++) {
        vcl_device *device = vcl_device::from_handle(devices[i]);
        if (device == nullptr) {
            *errcode_ret = CL_INVALID_DEVICE;
            return nullptr;
        }
        bool seen = false;
        // The scan stops at the first match. For the list {A, A}, the second pass finds A in
        // distinct[0] and skips it, so count stays 1.
        for (uint32_t j = 0; j < count && !seen; j++)
            seen = distinct[j] == device;
        if (seen)
            continue;
        // This test comes after the search for duplicates, so a list longer than the array is
        // still accepted as long as its extra entries are repeats.
        if (count == VCL_CONTEXT_MAX_DEVICES) {
            // The platform has no further device: another valid handle
            // cannot exist.
            *errcode_ret = CL_INVALID_DEVICE;
            return nullptr;
        }
        distinct[count++] = device;
    }
    // User data without a callback is refused; a callback without user data is accepted.
    if (user_data != nullptr && pfn_notify == nullptr) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    uint32_t status;
    // distinct lives in this stack frame, so the context must not keep a pointer to the array
    // itself.
    vcl_context *context = vcl_context_create(properties, distinct, count, pfn_notify, user_data, &status);
    return vclp_created(context, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateContext);

// Works like clCreateContext, except that the platform picks the devices by type. Failures after
// the argument checks travel in status, and context stays null until the last step, so that
// vclp_created handles success and failure alike.
VEXA_EXPORT cl_context CL_API_CALL clCreateContextFromType(
    const cl_context_properties *properties, cl_device_type device_type,
    void(CL_CALLBACK *pfn_notify)(const char *errinfo, const void *private_info, size_t cb, void *user_data),
    void *user_data, cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    *errcode_ret = vcl_context_check_properties(properties);
    if (*errcode_ret != CL_SUCCESS)
        return nullptr;
    // One known bit is enough. A mask that mixes known and unknown bits passes and is left to the
    // selection below.
    if ((device_type & VCL_DEVICE_TYPES_KNOWN) == 0) {
        *errcode_ret = CL_INVALID_DEVICE_TYPE;
        return nullptr;
    }
    if (user_data != nullptr && pfn_notify == nullptr) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    auto *platform = reinterpret_cast<vcl_platform *>(vcl_context_get_property(properties, CL_CONTEXT_PLATFORM));
    // Without a CL_CONTEXT_PLATFORM property the context is made on the platform that
    // vcl_platform_get returns.
    if (platform == nullptr)
        platform = vcl_platform_get();
    // The device is created on first need, so it has to be ensured before the selection can return
    // it. A missing platform is reported as lack of host memory.
    uint32_t status = platform != nullptr ? vcl_platform_ensure_device(platform) : VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_device *selected[VCL_PLATFORM_MAX_DEVICES];
    cl_uint count = 0;
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_platform_select_devices(platform, device_type, selected, &count);
    vcl_context *context = nullptr;
    if (status == VCL_STATUS_SUCCESS)
        context = vcl_context_create(properties, selected, count, pfn_notify, user_data, &status);
    return vclp_created(context, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateContextFromType);

// Reference counting needs only the header.
VEXA_EXPORT cl_int CL_API_CALL clRetainContext(cl_context context)
{
    return vcl_object_count_entry(context, VCL_TAG_CONTEXT, CL_INVALID_CONTEXT, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainContext);

VEXA_EXPORT cl_int CL_API_CALL clReleaseContext(cl_context context)
{
    return vcl_object_count_entry(context, VCL_TAG_CONTEXT, CL_INVALID_CONTEXT, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseContext);

VEXA_EXPORT cl_int CL_API_CALL clGetContextInfo(cl_context context, cl_context_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret)
{
    // The two CL names passed here are the lowest (0x1080) and the highest (0x1083) context query
    // of the OpenCL headers; vcl_context_get_info is handed over to answer the query.
    return vcl_object_info_entry(context, VCL_TAG_CONTEXT, CL_INVALID_CONTEXT, param_name, CL_CONTEXT_REFERENCE_COUNT,
                                 CL_CONTEXT_NUM_DEVICES, vcl_context_get_info, param_value_size, param_value,
                                 param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetContextInfo);
