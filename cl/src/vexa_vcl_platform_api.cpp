// Entry points of the platform: the platform list, platform information
// and the extension functions.

#include <string.h>

#include "cl/src/vexa_vcl_extensions.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_version.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Answers platform queries and extension function lookups for the one platform singleton. Both
// listing entry points share vclp_get_platform_ids. clGetPlatformInfo resolves the platform, turns
// the parameter name into a small index, makes sure the device exists and lets
// vclp_platform_get_info pick the reply. The extension replies depend on the device, through a
// mask that vclp_platform_extension_mask computes anew for each such query. The two function
// lookups search by name alone.
cl_int vclp_get_platform_ids(cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms)
{
    // A list with room for no entries is refused, and so is a call that asks for neither list nor
    // count. A NULL list with a count pointer is the valid count-only query.
    if ((platforms != nullptr && num_entries == 0) || (platforms == nullptr && num_platforms == nullptr))
        return CL_INVALID_VALUE;
    vcl_platform *platform = vcl_platform_singleton();
    // A platform that could not be made at load is no platform at all.
    if (platform == nullptr) {
        if (num_platforms != nullptr)
            *num_platforms = 0;
        return CL_PLATFORM_NOT_FOUND_KHR;
    }
    // Filling the list also makes the device on first need; a count-only query does not.
    if (platforms != nullptr)
        platforms[0] = vcl_platform_ensure_device(platform) == VCL_STATUS_SUCCESS ? platform->handle() : nullptr;
    if (num_platforms != nullptr)
        *num_platforms = 1;
    return CL_SUCCESS;
}

// The extensions every available device of the platform has.
uint64_t vclp_platform_extension_mask(vcl_platform *platform)
{
    // The mask starts with all bits set and is only ever narrowed. When the device is missing,
    // unavailable or cannot be queried, nothing narrows it and the full set is reported.
    uint64_t mask = VCL_EXTENSION_MASK_ALL;
    vcl_device *device = platform->device.load(std::memory_order_acquire);
    bool available = false;
    if (device != nullptr && device->is_available(&available) == VCL_STATUS_SUCCESS && available)
        mask &= device->extension_mask;
    return mask;
}

uint32_t vclp_platform_get_info(vcl_platform *platform, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        uint64_t u64;
        uint32_t u32;
        char text[VCL_EXTENSION_COUNT * 64];
        unsigned char records[VCL_EXTENSION_COUNT * VCL_EXTENSION_RECORD_SIZE];
    } reply;
    // Replies built here go into the union, which data points to by default; the text cases
    // redirect data to existing strings instead. Each case must set data_size, and text sizes
    // count the terminating zero.
    const void *data = &reply;
    size_t data_size;
    switch (index) {
    case 0:
        data = platform->profile;
        data_size = strlen(platform->profile) + 1;
        break;
    case 1: {
        vcl_version_text version = vcl_version_text_get();
        data = version.text;
        data_size = version.size;
        break;
    }
    case 2:
        data = platform->name;
        data_size = strlen(platform->name) + 1;
        break;
    case 3:
        data = platform->vendor;
        data_size = strlen(platform->vendor) + 1;
        break;
    case 4:
        data_size = vcl_extension_string(vclp_platform_extension_mask(platform), reply.text);
        break;
    case 5:
        reply.u64 = platform->host_timer_resolution;
        data_size = sizeof reply.u64;
        break;
    case 6:
        // With 10 bits each for major and minor and 12 for patch, this is (2 << 22) | (1 << 12) =
        // 0x801000.
        reply.u32 = CL_MAKE_VERSION(2, 1, 0);
        data_size = sizeof reply.u32;
        break;
    case 7:
        data_size = vcl_extension_versions(vclp_platform_extension_mask(platform), reply.records);
        break;
    // Reached with index 8, which clGetPlatformInfo produces for both names. The sizeof gives 4,
    // the three letters and the terminating zero.
    default: // 0x0908 and the ICD suffix
        data = "Qor";
        data_size = sizeof "Qor";
        break;
    }
    return vcl_info_copy(data, data_size, size, value, size_ret);
}

} // namespace

VEXA_EXPORT cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms)
{
    return vclp_get_platform_ids(num_entries, platforms, num_platforms);
}
VCL_LOCAL_ALIAS(clGetPlatformIDs);

VEXA_EXPORT cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id *platforms,
                                                      cl_uint *num_platforms)
{
    return vclp_get_platform_ids(num_entries, platforms, num_platforms);
}
VCL_LOCAL_ALIAS(clIcdGetPlatformIDsKHR);

VEXA_EXPORT cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                 size_t param_value_size, void *param_value,
                                                 size_t *param_value_size_ret)
{
    vcl_platform *p;
    // A NULL handle stands for the singleton, while any other value must pass the tag check in
    // from_handle.
    if (platform == nullptr) {
        p = vcl_platform_singleton();
        if (p == nullptr)
            return CL_INVALID_PLATFORM;
    } else {
        p = vcl_platform::from_handle(platform);
        if (p == nullptr)
            return CL_INVALID_PLATFORM;
    }
    uint32_t index;
    // The index is the distance from CL_PLATFORM_PROFILE (0x0900), so 0x0905 becomes 5, the host
    // timer resolution.
    if (param_name >= CL_PLATFORM_PROFILE && param_name <= 0x0908)
        index = param_name - CL_PLATFORM_PROFILE;
    else if (param_name == CL_PLATFORM_ICD_SUFFIX_KHR)
        index = 8;
    else
        return CL_INVALID_VALUE;
    // The extensions are those of the devices: the device comes first.
    (void)vcl_platform_ensure_device(p);
    // The result of making the device is ignored above because most replies do not need one, and
    // the extension mask copes with a NULL device.
    return vcl_status_to_cl_error(
        vclp_platform_get_info(p, index, param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetPlatformInfo);

VEXA_EXPORT void *CL_API_CALL clGetExtensionFunctionAddress(const char *func_name)
{
    return func_name != nullptr ? vcl_extension_function_find(func_name) : nullptr;
}
VCL_LOCAL_ALIAS(clGetExtensionFunctionAddress);

VEXA_EXPORT void *CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char *func_name)
{
    // The platform only decides whether the lookup runs; a name found here gives the same address
    // as clGetExtensionFunctionAddress.
    if (func_name == nullptr || vcl_platform::from_handle(platform) == nullptr)
        return nullptr;
    return vcl_extension_function_find(func_name);
}
VCL_LOCAL_ALIAS(clGetExtensionFunctionAddressForPlatform);
