#ifndef VEXA_BLIT_GLSL_GEN_H
#define VEXA_BLIT_GLSL_GEN_H

// The generators of the internal GLSL programs, one per family of kinds,
// each with the gfx_glsl_generator signature: (kind, eight target records
// or NULL, sample pattern code, source buffer).

#include "gfx/blit/glsl/vexa_blit_glsl.h"

#define GFX_GLSL_GENERATOR(name)                                                                                       \
    void name(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,                      \
              gfx_glsl_source_buffer *buffer)

// Colour clears and loads: kind 0, 34, and 5 to 7.
GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_clear);
GFX_GLSL_GENERATOR(gfx_glsl_gen_yuv_clear);
GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_load);
// Single-aspect copies: kinds 1 and 4, 20 to 26, 27 to 29.
GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_stencil_copy);
GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_copy);
GFX_GLSL_GENERATOR(gfx_glsl_gen_image_depth_stencil_copy);
// Depth and stencil loads (8 to 15) and per-sample copies (16 to 19).
GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_load);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_load);
GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_stencil_load);
GFX_GLSL_GENERATOR(gfx_glsl_gen_stencil_load);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_stencil_load);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_copy);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_stencil_copy);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_stencil_copy);
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_packed_depth_stencil_copy);
// Resolves: kinds 30 to 33 and 35.
GFX_GLSL_GENERATOR(gfx_glsl_gen_tile_resolve);
GFX_GLSL_GENERATOR(gfx_glsl_gen_sample_average_resolve);

#endif
