#ifndef VEXA_VCL_STATUS_H
#define VEXA_VCL_STATUS_H

// Internal statuses of the OpenCL runtime and their OpenCL error codes, and
// the small checked helpers every family shares.

#include <stddef.h>
#include <stdint.h>

// The statuses the runtime names; every status from 6 to 62 stands for one
// OpenCL error (see vcl_status_to_cl_error).
enum : uint32_t {
    VCL_STATUS_SUCCESS = 0,
    VCL_STATUS_OUT_OF_RESOURCES = 1, // out of GPU memory or other device resources
    VCL_STATUS_OUT_OF_HOST_MEMORY = 2,
    VCL_STATUS_UNREPRESENTABLE = 3, // a size that does not fit, or records that do not match
    VCL_STATUS_DEVICE_NOT_FOUND = 6,
    VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE = 9,
    VCL_STATUS_PROFILING_INFO_NOT_AVAILABLE = 10,
    VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED = 13,
    VCL_STATUS_BUILD_PROGRAM_FAILURE = 14,
    VCL_STATUS_MAP_FAILURE = 15,
    VCL_STATUS_MISALIGNED_SUB_BUFFER_OFFSET = 16,
    VCL_STATUS_EVENTS_IN_WAIT_LIST_FAILED = 17,
    VCL_STATUS_INVALID_VALUE = 18,
    VCL_STATUS_INVALID_DEVICE_TYPE = 19,
    VCL_STATUS_INVALID_PLATFORM = 20,
    VCL_STATUS_INVALID_DEVICE = 21,
    VCL_STATUS_INVALID_CONTEXT = 22,
    VCL_STATUS_INVALID_QUEUE_PROPERTIES = 23,
    VCL_STATUS_INVALID_COMMAND_QUEUE = 24,
    VCL_STATUS_INVALID_HOST_PTR = 25,
    VCL_STATUS_INVALID_MEM_OBJECT = 26,
    VCL_STATUS_INVALID_IMAGE_FORMAT_DESCRIPTOR = 27,
    VCL_STATUS_INVALID_IMAGE_DESCRIPTOR = 28,
    VCL_STATUS_INVALID_IMAGE_SIZE = 29,
    VCL_STATUS_INVALID_BINARY = 31,
    VCL_STATUS_INVALID_BUILD_OPTIONS = 32,
    VCL_STATUS_INVALID_PROGRAM = 33,
    VCL_STATUS_INVALID_PROGRAM_EXECUTABLE = 34,
    VCL_STATUS_INVALID_ARG_INDEX = 38,
    VCL_STATUS_INVALID_KERNEL_NAME = 35,
    VCL_STATUS_INVALID_KERNEL_DEFINITION = 36,
    VCL_STATUS_OUT_OF_LOCAL_MEMORY = 41, // reported as CL_OUT_OF_RESOURCES
    VCL_STATUS_INVALID_KERNEL_ARGS = 42,
    VCL_STATUS_INVALID_WORK_DIMENSION = 43,
    VCL_STATUS_INVALID_WORK_GROUP_SIZE = 44,
    VCL_STATUS_INVALID_GLOBAL_OFFSET = 46,
    VCL_STATUS_INVALID_EVENT_WAIT_LIST = 47,
    VCL_STATUS_INVALID_EVENT = 48,
    VCL_STATUS_INVALID_OPERATION = 49,
    VCL_STATUS_INVALID_BUFFER_SIZE = 51,
    VCL_STATUS_INVALID_GLOBAL_WORK_SIZE = 53,
    VCL_STATUS_INVALID_PROPERTY = 54,
    VCL_STATUS_INVALID_GL_SHAREGROUP_REFERENCE = 55,
    VCL_STATUS_INVALID_EGL_OBJECT = 56,
    VCL_STATUS_KERNEL_ARG_INFO_NOT_AVAILABLE = 57,
    VCL_STATUS_LINK_PROGRAM_FAILURE = 59,
    VCL_STATUS_COMPILE_PROGRAM_FAILURE = 61,
    VCL_STATUS_INVALID_DEVICE_QUEUE = 62,
};

// The OpenCL error code of a status; statuses above the table give
// CL_OUT_OF_HOST_MEMORY.
int32_t vcl_status_to_cl_error(uint32_t status);

// *out = a * b with status 0, or status 3 when the product needs more than
// 64 bits (*out then holds its low 64 bits).
uint32_t vcl_size_mul(uint64_t *out, uint64_t a, uint64_t b);

// The reply of every info query: with `param_value` given and smaller than
// `size`, status 18 and nothing written (not even the size); otherwise the
// value copied when asked for and the size stored when asked for.
uint32_t vcl_info_copy(const void *value, size_t size, size_t param_value_size, void *param_value,
                       size_t *param_value_size_ret);

#endif
