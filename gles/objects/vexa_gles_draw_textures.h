#ifndef VEXA_GLES_DRAW_TEXTURES_H
#define VEXA_GLES_DRAW_TEXTURES_H

// The textures a draw or dispatch samples: their sampling views, the reads
// that order the work after the textures' pending writes, and the flush of
// the draw framebuffer when a sampled texture is also rendered to.

#include <stdint.h>

#include "gles/objects/vexa_gles_texture.h"

struct gles_context;
struct gles_draw_call_state;
struct gles_buffer;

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
// (1): the sampler cells of the stage set's programs (the compute program's
// for a dispatch) and their image units.
void gles_program_get_used_samplers(gles_context *ctx, const gles_draw_call_state *draw, uint8_t compute,
                                    gles_draw_sampler_list *out);
// The fixed-function program's samplers: one per enabled (kind, unit), in
// kind and unit order, read by the fragment work.
void gles1_get_sampler_list(gles_context *ctx, gles_draw_sampler_list *out);

// Both tessellation stages or neither; else GL_INVALID_OPERATION naming the
// missing stage, and false.
bool gles_check_tessellation_pair(gles_context *ctx, uint8_t has_control, uint8_t has_evaluation);

// The two preparations gles_draw_prepare_textures chooses between; false
// after reporting (or, for an absent EGL image or buffer view, without).
bool gles1_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw);
bool gles_draw_prepare_program_textures(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute);

// Adds the sampling views of the listed samplers as reads of the draw, after
// preparing the image units of `image_unit_mask`; false after reporting.
bool gles_draw_add_texture_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                 const gles_draw_sampler *samplers, uint32_t count, uint32_t image_unit_mask);

// One buffer texture of a draw: the buffer its storage views, kept by the
// context until the next draw, and the texture's sampling view.
struct gles_draw_buffer_texture {
    gles_texture *texture;
    gles_buffer *buffer;
    cobj_instance *view;
};
struct gles_draw_buffer_texture_table {
    gles_draw_buffer_texture entries[GLES_SAMPLER_LIST_CAPACITY];
    uint32_t count;
};
// The reads of the listed buffer-texture samplers: one buffer and one view
// per distinct texture, however many samplers use it.
bool gles_draw_add_buffer_texture_reads(gles_context *ctx, gles_draw_call_state *draw,
                                        const gles_draw_sampler *samplers, uint32_t count,
                                        gles_draw_buffer_texture_table *table);
// Keeps `buffer` (taking over the caller's reference) until the next draw
// is prepared: the draw's recorded uses point at its tracker until the
// batch records them. False, with the reference dropped and out of memory
// reported, when the context keeps as many as it can.
bool gles_draw_keep_buffer(gles_context *ctx, gles_buffer *buffer);
// Lets go of the buffers the previous draw's buffer textures and buffer
// image units kept.
void gles_draw_release_buffer_texture_views(gles_context *ctx);

// The draw framebuffer renders into the texture: at `level`, or with -1 at
// its base level (with `range`: at any level from base to max).
bool gles_texture_is_render_target(gles_context *ctx, gles_texture *texture, uint8_t range, int32_t level);

// A sampled texture that the draw framebuffer renders to: the framebuffer's
// work is flushed once per draw (`flushed`) and the view taken again;
// false after reporting a failed flush.
bool gles_texture_resolve_feedback(gles_context *ctx, gles_texture *texture, cobj_instance **view, uint8_t *mipmapped,
                                   uint8_t *flushed, uint32_t unit);

#endif
