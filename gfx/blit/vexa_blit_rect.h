#ifndef VEXA_BLIT_RECT_H
#define VEXA_BLIT_RECT_H

// The rectangle a draw may touch, and the blit engine's textured-rectangle
// pipeline that in-pass image rectangles draw with.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_draw_fields.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"

// What the scissor rectangle of a draw is derived from.
struct gfx_scissor_source {
    gfx_draw_viewport viewport; // the height may be negative
    uint32_t scissor[4];        // x, y, width, height
    uint8_t transform;          // bit 0 x and y swapped, bit 1 x mirrored, bit 2 y mirrored
    uint32_t width, height;     // of the surface; a width of 0: unbounded
};

// {min x, min y, max x, max y}, maxima inclusive: the viewport (a negative
// height moves its origin) in the surface's orientation, clamped to the
// surface and cut by the scissor, which is mirrored inside the surface.
// Empty: (1, 1, 0, 0).
void gfx_draw_scissor_rect(const gfx_scissor_source *source, uint32_t out[4]);

// The textured-rectangle pipeline of the blit engine.
#define GFX_RECT_FILTER_NEAREST 0u
#define GFX_RECT_FILTER_LINEAR 1u
struct gfx_rect_pipeline {
    uint32_t source_size[2];
    uint32_t filter; // GFX_RECT_FILTER_*
    uint32_t flags;
    uint32_t count;       // layers
    uint32_t blend_count; // blend descriptors after the render state
    gfx_sampler_record sampler;
    uint8_t prepared;
};
// Flags a rectangle pipeline keeps: the low byte is the surface transform
// the source corners already follow; the bit says texels map one to one.
#define GFX_RECT_FLAG_TRANSFORM_MASK 0xFFu
#define GFX_RECT_FLAG_EXACT 0x100u
struct gfx_rect_params {
    uint32_t source_size[2];
    uint32_t filter;
    uint32_t flags;
    uint32_t count;
    float dest[4]; // x0, y0, x1, y1
    // With `has_source`, the image coordinates (texels, x then y) sampled
    // at the job's corners (x0, y0), (x1, y0), (x0, y1), (x1, y1): a part
    // of the image, mirrored or turned; else the whole image.
    uint8_t has_source;
    float source[8];
};
// Descriptor addresses gfx_rect_pipeline_emit leaves for the job.
struct gfx_rect_outputs {
    uint64_t render_state;
    uint64_t vertices;
    uint64_t textures;
    uint64_t samplers;
};
#define GFX_RECT_VERTEX_BYTES 64u
#define GFX_RECT_RENDER_STATE_BYTES 64u
#define GFX_RECT_DESCRIPTOR_BYTES 32u
// Keeps the parameters and builds the sampler of the filter (level 0
// only, edges clamped) -> 0, or 3 for an empty source, no layers or a
// filter it does not know.
uint32_t gfx_rect_pipeline_prepare(gfx_rect_pipeline *pipeline, const uint32_t source_size[2], uint32_t filter,
                                   uint32_t flags, uint32_t count);
// Command memory gfx_rect_pipeline_emit writes.
void gfx_rect_pipeline_size(const gfx_rect_pipeline *pipeline, gfx_mem_requirements *requirements);
// Writes the render state (64 bytes and 16 per blend descriptor, 64-byte
// aligned, zeroed for the job's fragment state), the image view's texture
// descriptor (a gfx_image_view; NULL: zeroed) and the sampler (32 bytes
// each, 32-byte aligned), and the texture coordinates (s, t, 0, 1) of the
// rectangle job's four corners: the parameters' source corners over the
// pipeline's source size, or 0 to 1.
void gfx_rect_pipeline_emit(const gfx_rect_pipeline *pipeline, gfx_cmd_cursor *cursor, const void *image_view,
                            const gfx_rect_params *params, gfx_rect_outputs *out);

#endif
