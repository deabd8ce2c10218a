#ifndef VEXA_BLIT_DRAW_H
#define VEXA_BLIT_DRAW_H

// Emission of one internal draw into the command memory of its pass: the
// viewport record, the texture and sampler entries of its textures, its
// uniforms, a vertex buffer with its quad and the fragment stage's resource
// pointers, and the matching fields of its hardware draw descriptor. The
// renderer state the descriptor points at is prepared beforehand. Emission
// never writes more than gfx_pipeline_descriptor_size reserved for the same
// description and program.

#include <stdint.h>

#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/blit/vexa_blit_renderer_state.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_surface_desc.h"

struct gfx_blend_state;
struct gfx_device;
struct gfx_program_variant;
struct gfx_shader_program;

// Surface layouts of an internal texture's view byte.
#define GFX_INTERNAL_LAYOUT_LINEAR 0u
#define GFX_INTERNAL_LAYOUT_TILED 1u
#define GFX_INTERNAL_LAYOUT_COMPRESSED 2u

// One texture slot of an internal draw; aspect 0 leaves the slot empty.
struct gfx_internal_texture {
    uint16_t format;
    uint32_t view_word_a;
    uint16_t view_word_b;
    uint8_t view_byte; // GFX_INTERNAL_LAYOUT_*
    uint32_t width, height;
    uint32_t depth; // 1 for a two-dimensional view
    uint8_t swizzle[4];
    // For views that convert colours (YUV sources): byte 0 the colour
    // standard (2 BT.709, 3 BT.601, 4 BT.2020), byte 1 the range (0 full,
    // 1 narrow), byte 2 the chroma siting. NULL for none.
    const uint32_t *conversion;
    uint8_t aspect;                // 1 colour, 2 depth, 4 stencil, 6 both
    gfx_plane surface[GFX_PLANES]; // the level's planes
    // Bit 0 of the first word: the layout holds a single plane.
    uint32_t layout[8];
    uint16_t layout_flags;
};

// Draw flags.
#define GFX_INTERNAL_DRAW_SAMPLER_BIT0 0x1u
#define GFX_INTERNAL_DRAW_SAMPLER_BIT1 0x2u
#define GFX_INTERNAL_DRAW_DESCRIPTOR_BIT 0x4u // copied into the draw descriptor

// One internal draw, filled by the caller.
struct gfx_internal_draw {
    gfx_device *device;
    const gfx_renderer_state *renderer_state;
    uint32_t width, height; // of the render target
    // Four vertices of the description's vertex components, (x0, y0),
    // (x1, y0), (x0, y1), (x1, y1) in their first two.
    const float *vertices;
    const void *uniforms; // the description's uniform bytes
    const gfx_internal_texture *textures;
    uint64_t *viewport_out; // receives the viewport record's address; may be NULL
    uint8_t transposed;     // bit 0: the first component runs along y
    uint8_t flags;          // GFX_INTERNAL_DRAW_*
    uint32_t rect[4];       // x0, y0, x1, y1 inclusive
    uint64_t renderer_state_address;
    uint64_t blend_address; // renderer state + 64
    uint8_t blend_target_count;
};

// Writes the draw into `allocation` (its descriptor cursor and last area)
// and `draw_desc`. A NULL program or the viewport-only flag writes the
// viewport record and the draw descriptor's flags, renderer-state and
// viewport fields only.
void gfx_texture_descriptor_build(gfx_pipeline_desc *desc, const gfx_internal_draw *draw,
                                  const gfx_program_variant *program, gfx_cmd_cursor *allocation, uint8_t *draw_desc,
                                  uint8_t extend, uint8_t viewport_only);

// Places a draw's 64-byte renderer state with its blend descriptors after
// it at the next 64-byte boundary of the descriptor cursor and points the
// draw at both.
void gfx_internal_draw_place_state(gfx_cmd_cursor *allocation, gfx_internal_draw *draw, const gfx_renderer_state *state,
                                   const gfx_blend_state *blend);

// Adds what gfx_internal_draw_place_state takes for `blend_targets` blend
// descriptors, alignment slack included.
void gfx_internal_draw_state_size(gfx_mem_requirements *requirements, uint32_t blend_targets);

// The renderer state of an internal draw from the program's template (zero
// without one).
void gfx_renderer_state_init(const gfx_program_variant *program, uint8_t multisample, gfx_renderer_state *state,
                             uint8_t depth_write, uint8_t stencil_write);

// Moves the quad's corners to the whole surface, keeping the linear map of
// the rectangle's pixels onto the first two components (the scissor still
// limits the draw). Later components stay.
void gfx_quad_extend(float *vertices, uint64_t floats_per_vertex, const uint32_t rect[4], uint32_t width,
                     uint32_t height, uint8_t transposed);

// YUV to RGB matrices, 3 x 4 half floats each: rows R, G, B, columns Y,
// Cb, Cr and a constant, for inputs from 0 to 1. Entry 0 the identity,
// then BT.709, BT.601 and BT.2020, each full range and then narrow range.
#define GFX_YUV_CONVERSIONS 7u
extern const uint16_t gfx_yuv_conversion_table[GFX_YUV_CONVERSIONS][12];
// The entry of a colour standard and range; unknown standards take 0.
uint32_t gfx_yuv_conversion_entry(uint8_t standard, uint8_t range);

#endif
