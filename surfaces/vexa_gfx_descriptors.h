#ifndef VEXA_GFX_DESCRIPTORS_H
#define VEXA_GFX_DESCRIPTORS_H

// Hardware descriptor records that COBJ writes or reads on behalf of the GPU
// back end. They sit at this level because COBJ writes them; the back end
// reaches them through gfx/submit/vexa_gfx_desc.h, which adds their field
// positions and packers. Every record is little-endian in memory, so they are
// kept as raw bytes and their fields are packed by the writers.

#include <stddef.h>
#include <stdint.h>

#include "surfaces/vexa_cobj_format_gfx.h" // gfx_compute_invocation, gfx_render_target_descriptor

// The GPU's 32-byte texture descriptor. Field offsets (bytes) and the bit
// ranges within them:
//   0  bits 0-3 type (2), 4-6 dimension, 10-31 hardware pixel format
//   4  32-bit width - 1 (one-dimensional) or 16-bit width - 1, height - 1
//   8  bits 0-11 channel selects r, g, b, a (3 bits each), 12-15 layout code
//   10 bits 0-4 level count - 1
//   12 bits 0-12 minimum level of detail (8.8), 13-15 multisample pattern
//   14 bits 0-12 maximum level of detail (8.8)
//   16 64-bit GPU address of the surface-descriptor array
//   24, 26 16-bit x and y offset, or at 24 the layer count - 1
//   28, 30 16-bit extent width - 1, height - 1; depth - 1 at 28 for 3D
struct gfx_texture_descriptor {
    uint8_t bytes[32];
};

enum {
    GFX_TEXTURE_DESCRIPTOR_TYPE = 2,
    GFX_TEXTURE_DIM_CUBE = 0,
    GFX_TEXTURE_DIM_1D = 1,
    GFX_TEXTURE_DIM_2D = 2,
    GFX_TEXTURE_DIM_3D = 3,
    GFX_TEXTURE_DIM_2D_WINDOW = 4, // two-dimensional with offset and extent
};

static_assert(sizeof(gfx_texture_descriptor) == 32, "the GPU reads 32-byte texture descriptors");
static_assert(sizeof(gfx_render_target_descriptor) == 64, "the GPU reads 64-byte render-target descriptors");
static_assert(sizeof(gfx_compute_invocation) == 12, "invocation record: packed word, two shift words, job word");
static_assert(offsetof(gfx_compute_invocation, shifts_local) == 4 && offsetof(gfx_compute_invocation, job_word) == 8,
              "invocation record fields sit where the job descriptor expects them");

#endif
