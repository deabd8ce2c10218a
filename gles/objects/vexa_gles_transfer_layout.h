#ifndef VEXA_GLES_TRANSFER_LAYOUT_H
#define VEXA_GLES_TRANSFER_LAYOUT_H

// The layout of a transfer's client data in memory.

#include <stdint.h>

#include "gles/api/vexa_gles_context.h"
#include "surfaces/vexa_cobj_format.h"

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

#endif
