// Stand-ins of the framebuffer back-end operations, the flush points and
// the cross-batch dependencies until they land: the bound framebuffers'
// flush, the default framebuffers' configuration from their EGL surfaces,
// dependencies recorded straight on the trackers, and the textured
// rectangle the surfaces' preserve path draws. The test hook can fail them
// by their names.

#include <string.h>

#include <initializer_list>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj.h"

void gles_fb_apply_draw_masks(gles_context *ctx, gles_framebuffer *fb)
{
    (void)ctx;
    (void)fb;
}

uint32_t gles_fb_surface_get(gles_framebuffer *fb, cobj_image_instance **out)
{
    *out = reinterpret_cast<cobj_image_instance *>(fb->colour_instance);
    if (*out != nullptr)
        cobj_instance_retain(&(*out)->base);
    return 0;
}

bool gles_fb_sync_needs_flush_all(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    return fs->sync_flag != 0 || (bound != nullptr && bound != ctx->fb.default_draw && bound->first_flag == 0);
}

void gles_fb_configure_default(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                               uint32_t read_colour_space, gles_surface_buffers *draw, const void *draw_config,
                               uint32_t draw_colour_space, uint8_t flush)
{
    gles_framebuffer *draw_fb = ctx->fb.default_draw;
    gles_framebuffer *read_fb = ctx->fb.default_read;
    if (flush != 0 && draw_fb->surfaces != nullptr)
        (void)gles_fb_flush(draw_fb, 1, 1);
    ctx->frame_state->default_frame_begun = 0;
    ctx->fb.default_has_rendering = 0;
    read_fb->surfaces = read;
    read_fb->config = read_config;
    read_fb->colour_space = read_colour_space;
    draw_fb->surfaces = draw;
    draw_fb->config = draw_config;
    draw_fb->colour_space = draw_colour_space;
    // Only a framebuffer without a surface needs its check (which finds it
    // undefined); one with a surface is complete.
    for (gles_framebuffer *fb : {draw_fb, read_fb}) {
        fb->needs_validation = fb->surfaces == nullptr ? 1 : 0;
        fb->colour_format_resolved = 0;
    }
}

uint32_t gles_fb_update_default_attachments(gles_context *ctx, uint32_t which)
{
    uint32_t status = gles_standin_call("gles_fb_update_default_attachments");
    if (status != 0)
        return status;
    gles_framebuffer *fb = gles_fb_get_default(ctx, which);
    gles_surface_buffers *buffers = fb->surfaces;
    cobj_template *colour = buffers != nullptr ? buffers->surfaces[GLES_SURFACE_SLOT_COLOUR] : nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (buffers != nullptr)
        gles_surface_buffers_get_color_size(buffers, &width, &height);
    fb->width = width;
    fb->height = height;
    fb->attachment_mask = 0;
    if (buffers != nullptr && buffers->surfaces[GLES_SURFACE_SLOT_DEPTH] != nullptr)
        fb->attachment_mask |= GLES_FB_HAS_DEPTH;
    if (buffers != nullptr && buffers->surfaces[GLES_SURFACE_SLOT_STENCIL] != nullptr)
        fb->attachment_mask |= GLES_FB_HAS_STENCIL;
    fb->colour_instance = colour != nullptr ? colour->current : nullptr;
    fb->has_render_target = colour != nullptr ? 1 : 0;
    // The surfaces become the back end's surface lists.
    const struct {
        uint32_t slot;
        uint32_t kind;
    } points[3] = {{GLES_SURFACE_SLOT_COLOUR, GLES_FB_KIND_COLOUR},
                   {GLES_SURFACE_SLOT_DEPTH, GLES_FB_KIND_DEPTH},
                   {GLES_SURFACE_SLOT_STENCIL, GLES_FB_KIND_STENCIL}};
    for (const auto &point : points) {
        void *surface = buffers != nullptr ? buffers->surfaces[point.slot] : nullptr;
        void *tracker = buffers != nullptr ? buffers->trackers[point.slot] : nullptr;
        status =
            gles_fb_surface_list_set(fb, point.kind, 0, &surface, &tracker, nullptr, surface != nullptr ? 1 : 0, 0);
        if (status != 0)
            return status;
    }
    if (colour != nullptr)
        gles_fb_surface_list_set_companions(
            fb, 0, buffers->resolve_colour != colour ? buffers->resolve_colour : nullptr,
            buffers->secondary_colour != colour ? buffers->secondary_colour : nullptr, buffers->secondary_tracker);
    return 0;
}

uint32_t gfx_cmd_draw_image_rect(gles_cmd_batch *batch, const gles_image_desc *image, const int32_t source[4],
                                 const float destination[8])
{
    uint32_t status = gles_standin_call("gfx_cmd_draw_image_rect");
    if (status != 0)
        return status;
    gles_image_rect_draw &draw = batch->last_image_rect;
    draw.image = *image;
    memcpy(draw.source, source, sizeof(draw.source));
    memcpy(draw.destination, destination, sizeof(draw.destination));
    batch->image_rect_draws++;
    return 0;
}

void gles_frame_state_wait_last_batch(gles_frame_state *state)
{
    // The stand-in's events carry their status as it stands.
    (void)state;
}
