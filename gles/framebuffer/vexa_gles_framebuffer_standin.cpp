// Stand-ins until the render-target code lands: each succeeds (or returns
// what the test hook says) and keeps no state beyond the frame state's
// render-state blocks; the default framebuffers' EGL hooks store what EGL
// hands them.

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_sync.h"
#include "surfaces/vexa_cobj.h"

void gles_frame_state_clear(gles_frame_state *state)
{
    gles_state_blocks *b = &state->blocks;
    memset(b, 0, sizeof(*b));
    uint16_t *mask = &state->change_mask;
    b->viewport_block.header.change_mask = mask;
    b->blend_block.header.change_mask = mask;
    b->depth_stencil_block.header.change_mask = mask;
    b->multisample_block.header.change_mask = mask;
    b->raster_block.header.change_mask = mask;
    b->primitive_block.header.change_mask = mask;

    b->viewport_block.depth_bounds[1] = 1.0f;
    for (uint32_t i = 0; i < GLES_STATE_BLEND_TARGETS; i++) {
        b->blend_block.targets[i].srgb_write = 1;
        b->blend_block.packed_targets[i].flags = GLES_PACKED_TARGET_SRGB;
    }
    gles_depth_stencil_block *ds = &b->depth_stencil_block;
    ds->depth_func = 7; // GL_ALWAYS
    ds->packed.depth_func = 7;
    for (uint32_t face = 0; face < 2; face++) {
        ds->stencil_func[face] = 7;
        ds->stencil_value_mask[face] = 0xFF;
        ds->stencil_write_mask[face] = 0xFF;
        ds->packed.stencil_func[face] = 7;
        ds->packed.stencil_value_mask[face] = 0xFF;
        ds->packed.stencil_write_mask[face] = 0xFF;
    }
    gles_multisample_block *ms = &b->multisample_block;
    ms->sample_count = 1;
    ms->sample_mask = 0xFFFFFFFFu;
    ms->packed_sample_count = 1;
    ms->packed_sample_mask = 0xFFFFFFFFu;
    gles_raster_block *rs = &b->raster_block;
    rs->cull_mode = 2;
    rs->front_face_cw = 1;
    rs->packed_cull_mode = 2;
    rs->packed_front_face_cw = 1;
    rs->line_width = 1.0f;
    rs->point_size_range[0] = 1.0f;
    rs->point_size_range[1] = 1024.0f;
    static const float box[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(b->primitive_block.bounding_box, box, sizeof(box));
    state->change_mask |= GLES_STATE_CHANGE_PRIMITIVE | GLES_STATE_CHANGE_RASTER | GLES_STATE_CHANGE_MULTISAMPLE |
                          GLES_STATE_CHANGE_DEPTH_STENCIL | GLES_STATE_CHANGE_BLEND | GLES_STATE_CHANGE_VIEWPORT;
}

void gles_fb_end_frame(gles_framebuffer *fb, uint32_t a, uint32_t b, uint32_t final_flag)
{
    (void)fb;
    (void)a;
    (void)b;
    (void)final_flag;
    gles_step_hook_call("gles_fb_end_frame");
}

void gles_fb_set_default_acquire_callback(gles_context *ctx, uint32_t which, uint32_t (*callback)(void *),
                                          void *surface)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, which);
    fb->acquire_callback = callback;
    fb->acquire_argument = surface;
}

void gles_fb_set_default_flush_callback(gles_context *ctx, uint32_t (*callback)(void *), void *surface)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, 0);
    fb->flush_callback = callback;
    fb->flush_argument = surface;
}

uint32_t (*gles_fb_take_default_flush_callback(gles_context *ctx, void **surface))(void *)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, 0);
    gles_fb_callback_fn callback = fb->flush_callback;
    if (surface != nullptr)
        *surface = fb->flush_argument;
    fb->flush_callback = nullptr;
    fb->flush_argument = nullptr;
    return callback;
}
