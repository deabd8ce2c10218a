#ifndef VEXA_GFX_CLEAR_RECTS_H
#define VEXA_GFX_CLEAR_RECTS_H

// Clears and image rectangles inside an open render pass. Neither can use
// the pass's load operations, so both are drawn: a clear as two triangles
// per rectangle and layer with a program whose push constants carry the
// clear values, an image as a textured rectangle of the blit engine.

#include <stdint.h>

#include "gfx/blit/vexa_blit_clear_program.h"
#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"

struct cctx_device_context;

#define GFX_CLEAR_BASE_SIZE 336u
#define GFX_CLEAR_LAYER_SIZE 656u
#define GFX_CLEAR_RECT_VERTEX_BYTES 96u // six vertices of x, y, z, w
#define GFX_CLEAR_AUX_NODE_SIZE 56u
#define GFX_CLEAR_AUX_KIND 2u

// Offsets in the clear's tiler job.
#define GFX_CLEAR_JOB_TYPE 16u
#define GFX_CLEAR_JOB_COUNT 32u
#define GFX_CLEAR_JOB_DRAW_MODE 40u
#define GFX_CLEAR_JOB_FLAGS 41u
#define GFX_CLEAR_JOB_COUNT2 52u
#define GFX_CLEAR_JOB_VERTICES 144u

// One rectangle; maxima and the last layer inclusive.
struct gfx_clear_rect {
    uint32_t min_x, min_y, max_x, max_y;
    uint32_t first_layer, last_layer;
};
static_assert(sizeof(gfx_clear_rect) == 24, "24-byte rectangles");

struct gfx_clear_attachments_record {
    uint8_t colour_flags[GFX_CLEAR_TARGETS];
    uint8_t depth_flag;
    float depth_value;
    float colours[GFX_CLEAR_TARGETS][4];
    uint32_t rect_count;
    const gfx_clear_rect *rects;
    // What the pass gives the clear besides the colour formats: the depth
    // attachment's format (0 when it takes no part) and the first word of
    // the last attachment that takes part (0 when none does).
    uint16_t depth_format;
    uint32_t attachment_word;
};

struct gfx_clear_object {
    gfx_device *device;
    const gfx_clear_program *program; // NULL: colour is not cleared by a program
    gfx_internal_blend_record blend;  // render-state template and blend state
    uint8_t view_mask;
    uint8_t job_template[GFX_JOB_TEMPLATE_SIZE];
    gfx_blit_target_programs programs; // what the blend set-up looked up
};

void gfx_clear_object_init(gfx_clear_object *object, gfx_device *device);
gfx_mem_requirements gfx_clear_rects_mem_requirements(const gfx_clear_object *object, const gfx_draw_emit_state *state,
                                                      const gfx_clear_attachments_record *record);
void gfx_clear_rects_emit(const gfx_clear_object *object, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                          gfx_draw_emit_state *state, const gfx_clear_attachments_record *record);
// The layers a clear draws on.
uint32_t gfx_clear_layer_count(const gfx_clear_object *object, const gfx_draw_emit_state *state,
                               const gfx_clear_attachments_record *record);
// Rectangles that reach layer `layer`.
uint32_t gfx_clear_layer_rects(const gfx_clear_object *object, const gfx_clear_attachments_record *record,
                               uint32_t layer);

// The image rectangle of gfx_cmd_draw_image_rect.
#define GFX_IMAGE_RECT_JOB_KIND 29u
struct gfx_image_rect {
    gfx_device *device;
    cctx_device_context *context;
    gfx_rect_pipeline pipeline;
    uint32_t job_kind;
    gfx_mem_requirements requirements;
    const gfx_stage_resources *resources;
};
void gfx_image_rect_set_device(gfx_image_rect *rect, gfx_device *device);
// -> 0, or the rectangle pipeline's status.
uint32_t gfx_image_rect_prepare(gfx_image_rect *rect, const gfx_rect_params *params);
// -> the rectangle's tiler job.
uint8_t *gfx_image_rect_emit(gfx_image_rect *rect, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                             gfx_draw_emit_state *state, const void *image_view, const gfx_rect_params *params);

#endif
