#ifndef VEXA_VCL_DEVICE_INFO_H
#define VEXA_VCL_DEVICE_INFO_H

// Device information: the constant descriptor table of every device
// parameter, and the two routines that answer clGetDeviceInfo from it, the
// device object, the GPU properties and fixed texts.

#include <stddef.h>
#include <stdint.h>

#include "base/src/vexa_base.h"

class vcl_device;

// Where an entry's value comes from.
enum : uint32_t {
    VCL_INFO_FIXED = 0,   // the entry's own value and size
    VCL_INFO_GENERIC = 1, // the device object or the generic routine
    VCL_INFO_GPU = 2,     // the GPU properties
    VCL_INFO_TEXT = 3,    // a fixed text
    VCL_INFO_NONE = 4,    // no value (size 0)
};

struct vcl_device_info_desc {
    uint32_t index; // the CL parameter name - 0x1000
    uint32_t zero;
    uint64_t value; // of VCL_INFO_FIXED entries; 0xFFFFFFFF for the others
    uint32_t size;  // bytes; 0 where the size is computed
    uint32_t source;
};

#define VCL_DEVICE_INFO_COUNT 117
extern const vcl_device_info_desc vcl_device_info_table[VCL_DEVICE_INFO_COUNT];
// The leading entries whose parameter index is their position: looked up
// directly, the rest by a search.
extern const uint32_t vcl_device_info_direct_count;

// The entry of a parameter index, or NULL.
const vcl_device_info_desc *vcl_device_info_find(uint32_t index);

// The generic routine: the values of the device object, the platform, the
// extensions and the half- and double-precision values decided by the
// device's extension bits; every other index goes to the device's
// get_table_info. 0, 18 for a short buffer or 2 without a device context.
uint32_t vcl_device_get_info(vcl_device *device, uint32_t index, size_t size, void *value, size_t *size_ret);
// The table routine (the device's get_table_info).
uint32_t vcl_device_get_table_info(vcl_device *device, uint32_t index, size_t size, void *value, size_t *size_ret);

// CL_DEVICE_NAME: "<marketing name> r<major>p<minor>", cut to 31
// characters. Returns its size with the terminator.
size_t vcl_device_format_name(char out[32], const char *marketing_name, uint32_t major, uint32_t minor);

#endif
