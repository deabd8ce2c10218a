#ifndef VEXA_GFX_DESC_H
#define VEXA_GFX_DESC_H

// Descriptor formats the GPU reads that the device writes itself: sampler
// descriptors and the size encoding of storage sizes.

#include <stdint.h>

#define GFX_SAMPLER_DESC_SIZE 32u

// Byte 3 of a sampler descriptor: 0-to-1 coordinates (bit 1), nearest
// minification and magnification (bits 3 and 4).
#define GFX_SAMPLER_BYTE3_NORMALISED 0x02u
#define GFX_SAMPLER_BYTE3_NEAREST 0x18u

// The device's default sampler: repeat wrapping, nearest filtering, the
// whole level range.
void gfx_default_sampler_desc_init(uint8_t desc[GFX_SAMPLER_DESC_SIZE]);

// A size as (2m + 1) x 2^(e - 1), rounded up; `value` is the size it stands
// for. Size 0 encodes as all zero.
struct gfx_size_code {
    uint64_t value;
    uint32_t mantissa;
    uint32_t exponent;
};

// false for a size above 2^31.
bool gfx_size_encode(uint64_t size, gfx_size_code *code);

#endif
