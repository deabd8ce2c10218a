#ifndef VEXA_GLES_TRANSFER_LAYOUT_H
#define VEXA_GLES_TRANSFER_LAYOUT_H

// The layout of a transfer's client data in memory.

#include <stdint.h>

#include "gles/api/vexa_gles_context.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_host_image.h"

struct gles_transfer_layout {
    uint64_t skip_offset;    // bytes
    uint32_t bits_per_pixel; // or per compressed block
    uint32_t row_pitch_bits;
    uint32_t image_stride; // bytes
    uint64_t total_size;   // bytes, below 2^32
    cobj_format format;    // of the client data
};

// 0, or 3 when a quantity does not fit 32 bits.
uint32_t gles_transfer_layout_compute(gles_transfer_layout *out, uint32_t spf, uint32_t width, uint32_t height,
                                      uint32_t depth, const gles_pixel_store *store);

// The image size a compressed upload of the row must give; 0 when it does
// not fit 32 bits.
uint32_t gles_compressed_image_size(uint32_t spf, uint32_t width, uint32_t height, uint32_t depth);

// Whether an image of this size may be made at all.
bool gles_image_size_fits_address_range(uint32_t spf, uint32_t width, uint32_t height, uint32_t depth);

// Packs RGB float (96-bit) or half-float (48-bit) texels into 32-bit
// shared-exponent RGB9_E5 words; other source texel sizes give 0.
void gles_pack_rgb9e5(uint32_t width, uint32_t height, uint32_t depth, const cobj_host_image *destination,
                      const cobj_host_image *source);
// One RGB9_E5 word of three floats, each clamped to [0, 65408].
uint32_t gles_rgb9e5_encode(float red, float green, float blue);

#endif
