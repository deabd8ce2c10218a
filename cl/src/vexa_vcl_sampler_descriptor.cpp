// Sampler descriptor encoding.

#include "cl/src/vexa_vcl_sampler_descriptor.h"

#include <string.h>

// Fills the 32 bytes from zero in one pass: wrap 9 with normalized coordinates and linear_filter
// 3, for instance, starts with 1, 0x99, 9, 0xC3.
void vcl_sampler_descriptor_write(uint8_t out[32], bool normalized, uint8_t wrap, uint8_t linear_filter)
{
    memset(out, 0, 32);
    out[0] = 1;
    out[1] = static_cast<uint8_t>(wrap << 4 | (wrap & 0xF));
    out[2] = wrap & 0xF;
    uint8_t b3 = normalized ? 0x2 : 0;
    if (linear_filter == 0)
        b3 |= 3u << 3;
    else
        b3 |= static_cast<uint8_t>((linear_filter & 3) << 6);
    if (wrap == VCL_SAMPLER_WRAP_CLAMP_TO_EDGE)
        b3 |= 1;
    out[3] = b3;
}
