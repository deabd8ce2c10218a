#ifndef VEXA_GLES_DRAW_TEXTURES_H
#define VEXA_GLES_DRAW_TEXTURES_H

// The textures a draw or dispatch samples: their sampling views, the reads
// that order the work after the textures' pending writes, and the flush of
// the draw framebuffer when a sampled texture is also rendered to.

#include <stdint.h>

#include "gles/objects/vexa_gles_texture.h"

struct gles_context;
struct gles_draw_call_state;

// Stage-mask bits of a sampler entry: the batches of the draw's resource
// list whose work samples the unit.
#define GLES_SAMPLER_STAGE_BATCH1 0x1u
#define GLES_SAMPLER_STAGE_BATCH0 0x2u
#define GLES_SAMPLER_LIST_CAPACITY 96u

// One sampler the program uses.
struct gles_draw_sampler {
    uint16_t unit;
    uint8_t kind;
    uint8_t stage_mask;
};

// What the program side gives the preparation: the samplers its stages use
// (at most GLES_SAMPLER_LIST_CAPACITY) and the image units it uses.
struct gles_draw_sampler_list {
    gles_draw_sampler entries[GLES_SAMPLER_LIST_CAPACITY];
    uint32_t count;
    uint32_t image_unit_mask;
};

// The program side's sampler list for the draw (`compute` 0) or dispatch
// (1); false after reporting.
bool gles_program_get_used_samplers(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                    gles_draw_sampler_list *out);

// Both tessellation stages or neither; else GL_INVALID_OPERATION naming the
// missing stage, and false.
bool gles_check_tessellation_pair(gles_context *ctx, uint8_t has_control, uint8_t has_evaluation);

// Adds the sampling views of the listed samplers as reads of the draw;
// false after reporting.
bool gles_draw_add_texture_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                 const gles_draw_sampler *samplers, uint32_t count, uint32_t image_unit_mask);

// The draw framebuffer renders into the texture: at `level`, or with -1 at
// its base level (with `range`: at any level from base to max).
bool gles_texture_is_render_target(gles_context *ctx, gles_texture *texture, uint8_t range, int32_t level);

// A sampled texture that the draw framebuffer renders to: the framebuffer's
// work is flushed once per draw (`flushed`) and the view taken again;
// false after reporting a failed flush.
bool gles_texture_resolve_feedback(gles_context *ctx, gles_texture *texture, cobj_instance **view, uint8_t *mipmapped,
                                   uint8_t *flushed, uint32_t unit);

// Private, until the program side lists its samplers: the list the
// stand-in hands every preparation (NULL: none).
void glesp_draw_set_sampler_list(const gles_draw_sampler_list *list);

#endif
