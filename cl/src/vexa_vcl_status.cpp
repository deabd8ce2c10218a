// Status conversion and the shared checked helpers.

#include "cl/src/vexa_vcl_status.h"

#include <string.h>

namespace {

// Statuses 18 to 62 follow the error codes from -30 downwards, with -65 at
// 28 and one more out-of-resources entry at 41; 45 (where -55 would fall),
// 63 and 64 report host memory. Status 62 is -70, the headers'
// CL_INVALID_DEVICE_QUEUE.
// clang-format off
constexpr int16_t vclp_cl_errors[65] = {
    0,   -5,  -6,  -5,  -6,  -6,  -1,  -2,  -3,  -4,     // 0-9
    -7,  -8,  -9,  -10, -11, -12, -13, -14, -30, -31,    // 10-19
    -32, -33, -34, -35, -36, -37, -38, -39, -65, -40,    // 20-29
    -41, -42, -43, -44, -45, -46, -47, -48, -49, -50,    // 30-39
    -51, -5,  -52, -53, -54, -6,  -56, -57, -58, -59,    // 40-49
    -60, -61, -62, -63, -64, -1000, -1093, -19, -67, -17, // 50-59
    -66, -15, -70, -6,  -6,                              // 60-64
};
// clang-format on

} // namespace

int32_t vcl_status_to_cl_error(uint32_t status)
{
    if (status >= sizeof vclp_cl_errors / sizeof vclp_cl_errors[0])
        return -6;
    return vclp_cl_errors[status];
}

uint32_t vcl_size_mul(uint64_t *out, uint64_t a, uint64_t b)
{
    return __builtin_mul_overflow(a, b, out) ? VCL_STATUS_UNREPRESENTABLE : VCL_STATUS_SUCCESS;
}

uint32_t vcl_info_copy(const void *value, size_t size, size_t param_value_size, void *param_value,
                       size_t *param_value_size_ret)
{
    if (param_value != nullptr) {
        if (param_value_size < size)
            return VCL_STATUS_INVALID_VALUE;
        if (size != 0)
            memcpy(param_value, value, size);
    }
    if (param_value_size_ret != nullptr)
        *param_value_size_ret = size;
    return VCL_STATUS_SUCCESS;
}
