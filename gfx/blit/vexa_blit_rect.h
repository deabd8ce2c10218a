#ifndef VEXA_BLIT_RECT_H
#define VEXA_BLIT_RECT_H

// The rectangle a draw may touch, and the blit engine's textured-rectangle
// pipeline that in-pass image rectangles draw with.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_draw_fields.h"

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
struct gfx_rect_pipeline {
    uint32_t source_size[2];
    uint32_t filter;
    uint32_t flags;
    uint32_t count;
    uint8_t prepared;
};
struct gfx_rect_params {
    uint32_t source_size[2];
    uint32_t filter;
    uint32_t flags;
    uint32_t count;
    float dest[4]; // x0, y0, x1, y1
};
// Descriptor addresses gfx_rect_pipeline_emit leaves for the job.
struct gfx_rect_outputs {
    uint64_t render_state;
    uint64_t vertices;
    uint64_t textures;
    uint64_t samplers;
};
#define GFX_RECT_VERTEX_BYTES 64u
// -> 0.
uint32_t gfx_rect_pipeline_prepare(gfx_rect_pipeline *pipeline, const uint32_t source_size[2], uint32_t filter,
                                   uint32_t flags, uint32_t count);
// Command memory gfx_rect_pipeline_emit writes.
void gfx_rect_pipeline_size(const gfx_rect_pipeline *pipeline, gfx_mem_requirements *requirements);
void gfx_rect_pipeline_emit(const gfx_rect_pipeline *pipeline, gfx_cmd_cursor *cursor, const void *image_view,
                            const gfx_rect_params *params, gfx_rect_outputs *out);

#endif
