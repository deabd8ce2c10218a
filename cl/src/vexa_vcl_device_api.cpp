// Entry points of the device: the device list, sub-devices, device
// references and the timers.

#include <time.h>

#include "cl/src/vexa_vcl_device_info.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Creates the device if needed and selects by type, for clGetDeviceIDs, which has already checked
// the arguments. A device that cannot be made is reported as lack of host memory, whatever the
// cause.
uint32_t vclp_get_device_ids(vcl_platform *platform, cl_device_type type, cl_uint num_entries, cl_device_id *devices,
                             cl_uint *num_devices)
{
    if (vcl_platform_ensure_device(platform) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // The selection is gathered in full here, so the caller's array can be shorter than the number
    // of matches.
    vcl_device *selected[VCL_PLATFORM_MAX_DEVICES];
    cl_uint count = 0;
    uint32_t status = vcl_platform_select_devices(platform, type, selected, &count);
    // When no device matches, the caller still gets a count of 0 along with the error. Other
    // failures leave num_devices unwritten.
    if (status == VCL_STATUS_DEVICE_NOT_FOUND && num_devices != nullptr)
        *num_devices = 0;
    if (status != VCL_STATUS_SUCCESS)
        return status;
    if (devices != nullptr) {
        // Copies the smaller of count and num_entries. With one match and room for four, one entry
        // is written and the other three stay as they were.
        for (cl_uint i = 0; i < count && i < num_entries; i++)
            devices[i] = selected[i]->handle();
    }
    // This is the number of matches, not the number of handles copied.
    if (num_devices != nullptr)
        *num_devices = count;
    return VCL_STATUS_SUCCESS;
}

// Nanoseconds of CLOCK_MONOTONIC_RAW, the clock of every timestamp.
cl_ulong vclp_now_ns(void)
{
    struct timespec ts;
    // The raw monotonic clock is not slewed by time synchronisation and does not follow changes of
    // the wall clock.
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits. 5
    // s and 250 ns give 5000000250.
    return static_cast<cl_ulong>(ts.tv_sec) * 1000000000ull + static_cast<cl_ulong>(ts.tv_nsec);
}

} // namespace

VEXA_EXPORT cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                                              cl_device_id *devices, cl_uint *num_devices)
{
    // A null platform stands for the single platform; a handle that is not null has to pass the
    // check of from_handle.
    vcl_platform *p = platform == nullptr ? vcl_platform_singleton() : vcl_platform::from_handle(platform);
    if (p == nullptr)
        return CL_INVALID_PLATFORM;
    if ((device_type & VCL_DEVICE_TYPES_KNOWN) == 0)
        return CL_INVALID_DEVICE_TYPE;
    // Asking for the count alone, with null devices and a num_devices pointer, is valid. An array
    // with zero entries is refused, and so is a call with nowhere to put a result.
    if ((num_entries == 0 && devices != nullptr) || (devices == nullptr && num_devices == nullptr))
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vclp_get_device_ids(p, device_type, num_entries, devices, num_devices));
}
VCL_LOCAL_ALIAS(clGetDeviceIDs);

// Table indices are CL names minus 0x1000, so 0x1000 itself is index 0. Names below that are
// refused before the subtraction, which is unsigned and would wrap: 0xFFF would become 0xFFFFFFFF.
VEXA_EXPORT cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                               void *param_value, size_t *param_value_size_ret)
{
    vcl_device *d = vcl_device::from_handle(device);
    if (d == nullptr)
        return CL_INVALID_DEVICE;
    // CL_DEVICE_IL_VERSION is accepted before the parameter range and the
    // table are looked at.
    if (param_name != CL_DEVICE_IL_VERSION && (param_name < 0x1000 || !d->has_info_param(param_name - 0x1000)))
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(
        vcl_device_get_info(d, param_name - 0x1000, param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetDeviceInfo);

// The handle is still checked, so a bad one gives a different error from a valid device. No output
// is written in either case.
VEXA_EXPORT cl_int CL_API_CALL clCreateSubDevices(cl_device_id in_device,
                                                  const cl_device_partition_property *properties, cl_uint num_devices,
                                                  cl_device_id *out_devices, cl_uint *num_devices_ret)
{
    (void)properties;
    (void)num_devices;
    (void)out_devices;
    (void)num_devices_ret;
    // The device cannot be partitioned.
    return vcl_device::from_handle(in_device) == nullptr ? CL_INVALID_DEVICE : CL_INVALID_VALUE;
}
VCL_LOCAL_ALIAS(clCreateSubDevices);

// The device is a root device that the platform owns: references of the
// application do not count.
VEXA_EXPORT cl_int CL_API_CALL clRetainDevice(cl_device_id device)
{
    return vcl_device::from_handle(device) == nullptr ? CL_INVALID_DEVICE : CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clRetainDevice);

VEXA_EXPORT cl_int CL_API_CALL clReleaseDevice(cl_device_id device)
{
    // Extra releases cannot destroy the device, because the call checks the handle and leaves the
    // reference count alone.
    return vcl_device::from_handle(device) == nullptr ? CL_INVALID_DEVICE : CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clReleaseDevice);

VEXA_EXPORT cl_int CL_API_CALL clGetDeviceAndHostTimer(cl_device_id device, cl_ulong *device_timestamp,
                                                       cl_ulong *host_timestamp)
{
    if (vcl_device::from_handle(device) == nullptr)
        return CL_INVALID_DEVICE;
    // Both pointers are checked before the clock is read, so a failing call writes neither value.
    if (device_timestamp == nullptr || host_timestamp == nullptr)
        return CL_INVALID_VALUE;
    // One reading for both: device and host share the clock.
    cl_ulong now = vclp_now_ns();
    *device_timestamp = now;
    *host_timestamp = now;
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clGetDeviceAndHostTimer);

// Reads the same clock as clGetDeviceAndHostTimer, so values from the two calls can be compared
// directly.
VEXA_EXPORT cl_int CL_API_CALL clGetHostTimer(cl_device_id device, cl_ulong *host_timestamp)
{
    if (vcl_device::from_handle(device) == nullptr)
        return CL_INVALID_DEVICE;
    if (host_timestamp == nullptr)
        return CL_INVALID_VALUE;
    *host_timestamp = vclp_now_ns();
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clGetHostTimer);
