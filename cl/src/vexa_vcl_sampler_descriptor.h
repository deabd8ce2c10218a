#ifndef VEXA_VCL_SAMPLER_DESCRIPTOR_H
#define VEXA_VCL_SAMPLER_DESCRIPTOR_H

// The GPU words of a sampler: the 4-byte flags word a kernel's sampler
// argument carries (normalized coordinates in bit 0, the CLK addressing
// bits, 16 for nearest or 32 for linear filtering) and the 32-byte sampler
// descriptor of the payload's sampler table.

#include <stdint.h>

// The sampler bits of OpenCL C (CLK_*), as kernels see them.
enum : uint32_t {
    VCL_CLK_ADDRESS_NONE = 0,
    VCL_CLK_ADDRESS_CLAMP_TO_EDGE = 2,
    VCL_CLK_ADDRESS_CLAMP = 4,
    VCL_CLK_ADDRESS_REPEAT = 6,
    VCL_CLK_ADDRESS_MIRRORED_REPEAT = 8,
    VCL_CLK_FILTER_NEAREST = 0x10,
    VCL_CLK_FILTER_LINEAR = 0x20,
};

// Wrap codes of the descriptor.
enum : uint8_t {
    VCL_SAMPLER_WRAP_REPEAT = 8,
    VCL_SAMPLER_WRAP_CLAMP_TO_EDGE = 9,
    VCL_SAMPLER_WRAP_CLAMP = 11,
    VCL_SAMPLER_WRAP_MIRRORED_REPEAT = 12,
};

// The descriptor pair a device keeps per sampler and context.
struct vcl_sampler_descriptor {
    uint32_t flags;
    uint8_t descriptor[32];
};

inline uint32_t vcl_sampler_flags_word(bool normalized, uint32_t addressing_bits, uint32_t filter_bits)
{
    return (normalized ? 1u : 0u) | addressing_bits | filter_bits;
}

// Byte 0 is 1; the wrap code goes to S and T (byte 1) and R (byte 2);
// byte 3 has the normalized-coordinates bit (1), the clamp-to-edge bit (0)
// and the filter: `linear_filter` (3 for linear) in bits 6-7, or 3 in bits
// 3-4 for nearest when it is 0.
void vcl_sampler_descriptor_write(uint8_t out[32], bool normalized, uint8_t wrap, uint8_t linear_filter);

#endif
