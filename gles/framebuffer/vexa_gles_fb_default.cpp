// The default framebuffers: their attachments and formats from the EGL
// configuration bound, their surface lists from the EGL surface record, and
// the effective colour write masks of the bound draw framebuffer.

#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj.h"

namespace {

// What a default framebuffer takes from its configuration.
struct glesp_default_shape {
    uint32_t attachments;
    gles_format colour; // 0: the bound surface's, once acquired
    uint32_t samples;
};

// A caller without a configuration gets the attachments of the surfaces it
// bound, the colour format being read from the surface at acquire.
glesp_default_shape glesp_shape(const gles_surface_buffers *buffers, const eglp_config *config, uint32_t colour_space)
{
    glesp_default_shape shape = {};
    if (config == nullptr) {
        const uint32_t bits[GLES_SURFACE_SLOTS] = {GLES_FB_HAS_DEPTH, GLES_FB_HAS_STENCIL, GLES_FB_COLOUR0};
        for (uint32_t slot = 0; slot < GLES_SURFACE_SLOTS; slot++)
            if (buffers->surfaces[slot] != nullptr)
                shape.attachments |= bits[slot];
        return shape;
    }
    if (config->red_size > 0 || config->green_size > 0 || config->blue_size > 0 || config->alpha_size > 0 ||
        config->luminance_size > 0) {
        shape.attachments |= GLES_FB_COLOUR0;
        gles_channel_sizes sizes = {static_cast<uint32_t>(config->red_size), static_cast<uint32_t>(config->green_size),
                                    static_cast<uint32_t>(config->blue_size), static_cast<uint32_t>(config->alpha_size),
                                    config->yuv};
        shape.colour = gles_format_from_channel_sizes(&sizes, colour_space != 0);
    }
    if (config->depth_size > 0)
        shape.attachments |= GLES_FB_HAS_DEPTH;
    if (config->stencil_size > 0)
        shape.attachments |= GLES_FB_HAS_STENCIL;
    shape.samples = config->samples > 0 ? static_cast<uint32_t>(config->samples) : 0u;
    return shape;
}

void glesp_configure(gles_framebuffer *fb, gles_surface_buffers *buffers, const void *config, uint32_t colour_space)
{
    fb->surfaces = buffers;
    fb->config = config;
    fb->colour_space = colour_space;
    fb->colour_format_resolved = 0;
    for (uint32_t i = 0; i < GLES_FB_POINT_COUNT; i++) {
        gles_fb_attachment *point = &fb->points[i];
        gles_fb_attachment_reset(fb, point, point->kind, point->colour_index, 1);
    }
    if (buffers == nullptr) {
        // Unbacked, it reports undefined; nothing of the old surface stays.
        fb->attachment_mask = 0;
        fb->needs_validation = 1;
        return;
    }
    glesp_default_shape shape = glesp_shape(buffers, static_cast<const eglp_config *>(config), colour_space);
    fb->attachment_mask = shape.attachments;
    fb->sample_count = shape.samples;
    if ((shape.attachments & GLES_FB_COLOUR0) != 0) {
        fb->points[0].object_type = GLES_FB_OBJECT_WINDOW;
        fb->points[0].format = shape.colour;
        fb->colour_write_mask = 0xF;
        fb->draw_buffer_mask = GLES_FB_COLOUR0;
        fb->writable_nibbles = gles_fb_format_channel_nibble(shape.colour);
        if (fb->read_buffer_follows_surface != 0)
            fb->read_buffer = GLES_FB_COLOUR0;
    }
    bool depth = (shape.attachments & GLES_FB_HAS_DEPTH) != 0;
    bool stencil = (shape.attachments & GLES_FB_HAS_STENCIL) != 0;
    gles_format depth_format = gles_format_from_spf(stencil ? GLES_SPF_DEPTH24_STENCIL8 : GLES_SPF_DEPTH_COMPONENT24);
    if (depth)
        fb->points[GLES_FB_POINT_DEPTH].format = depth_format;
    if (stencil)
        fb->points[GLES_FB_POINT_STENCIL].format = depth ? depth_format : gles_format_from_spf(GLES_SPF_STENCIL_INDEX8);
    fb->needs_validation = 0;
}

// Instances and array of a list. A colour entry's second instance is its
// resolve target's, a depth entry's that of the stencil it combines with;
// the stencil list holds no second instance of its own.
void glesp_release_list(gles_framebuffer *fb, uint32_t list)
{
    gles_fb_surface_list_release(fb, &fb->lists[list], list != GLES_FB_LIST_STENCIL ? 1 : 0, 1);
}

void glesp_release_depth_stencil(gles_framebuffer *fb)
{
    glesp_release_list(fb, GLES_FB_LIST_DEPTH);
    glesp_release_list(fb, GLES_FB_LIST_STENCIL);
}

// One entry for the point's surface, or an empty list without one.
uint32_t glesp_set_list(gles_framebuffer *fb, uint32_t kind, uint32_t list, uint32_t slot)
{
    gles_surface_buffers *buffers = fb->surfaces;
    glesp_release_list(fb, list);
    void *surface = buffers->surfaces[slot];
    void *tracker = buffers->trackers[slot];
    return gles_fb_surface_list_set(fb, kind, 0, &surface, &tracker, nullptr, surface != nullptr ? 1 : 0,
                                    buffers->implicit_resolve[slot]);
}

} // namespace

uint32_t gles_fb_format_channel_nibble(uint64_t format)
{
    // A format known only once its surface is acquired, or one beyond the
    // table (YUV), is written whole.
    uint32_t spf = gles_format_spf(format);
    if (spf < GLES_SPF_RGB8 || spf >= GLES_SPF_MAX)
        return 0xF;
    uint32_t nibble = 0;
    for (uint32_t c = GLES_CHANNEL_RED; c <= GLES_CHANNEL_ALPHA; c++)
        if (gles_format_get_channel_class(format, c) != GLES_FORMAT_CLASS_NONE)
            nibble |= 1u << c;
    return nibble;
}

void gles_fb_apply_draw_masks(gles_context *ctx, gles_framebuffer *fb)
{
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t shift = 4 * i;
        gles_state_set_color_write_mask_i(ctx, (ctx->draw_write_mask >> shift) & (fb->colour_write_mask >> shift) & 0xF,
                                          i);
    }
}

void gles_fb_configure_default(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                               uint32_t read_colour_space, gles_surface_buffers *draw, const void *draw_config,
                               uint32_t draw_colour_space, uint8_t flush)
{
    gles_framebuffer *draw_fb = ctx->fb.default_draw;
    glesp_configure(ctx->fb.default_read, read, read_config, read_colour_space);
    // What was rendered into the draw surface is submitted before the
    // framebuffer moves to the new one.
    if (flush != 0 && draw_fb->surfaces != nullptr) {
        gles_set_error_from_status(ctx, gles_fb_flush(draw_fb, 1, 1));
        ctx->fb.default_has_rendering = 0;
    }
    ctx->frame_state->default_frame_begun = 0;
    glesp_configure(draw_fb, draw, draw_config, draw_colour_space);
    if (gles_fb_get_draw_framebuffer(ctx) == draw_fb)
        gles_fb_apply_draw_masks(ctx, draw_fb);
    gles_fb_mark_draw_state_changed(ctx);
    draw_fb->attachments_changed = 1;
}

uint32_t gles_fb_update_default_attachments(gles_context *ctx, uint32_t which)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, which);
    gles_surface_buffers *buffers = fb->surfaces;
    glesp_release_list(fb, 0);
    fb->colour_instance = nullptr;
    fb->has_render_target = 0;
    if (buffers == nullptr) {
        glesp_release_depth_stencil(fb);
        fb->width = 0;
        fb->height = 0;
        fb->attachments_changed = 1;
        return 0;
    }
    const struct {
        uint32_t kind;
        uint32_t list;
        uint32_t slot;
    } points[3] = {{GLES_FB_KIND_COLOUR, 0, GLES_SURFACE_SLOT_COLOUR},
                   {GLES_FB_KIND_DEPTH, GLES_FB_LIST_DEPTH, GLES_SURFACE_SLOT_DEPTH},
                   {GLES_FB_KIND_STENCIL, GLES_FB_LIST_STENCIL, GLES_SURFACE_SLOT_STENCIL}};
    for (const auto &point : points) {
        uint32_t status = glesp_set_list(fb, point.kind, point.list, point.slot);
        if (status != 0) {
            // The framebuffer is left without surfaces, to be checked again.
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            glesp_release_depth_stencil(fb);
            fb->needs_validation = 1;
            return 2;
        }
    }
    cobj_template *colour = buffers->surfaces[GLES_SURFACE_SLOT_COLOUR];
    if (colour != nullptr) {
        gles_fb_surface_list_set_companions(
            fb, 0, buffers->resolve_colour != colour ? buffers->resolve_colour : nullptr,
            buffers->secondary_colour != colour ? buffers->secondary_colour : nullptr, buffers->secondary_tracker);
        fb->colour_instance = colour->current;
        fb->has_render_target = 1;
    }
    gles_surface_buffers_get_color_size(buffers, &fb->width, &fb->height);
    // Lists that could not be made earlier left the framebuffer to be
    // checked, which a window's points never pass: with the lists made it
    // is whole again without waiting for the next make-current.
    fb->needs_validation = 0;
    fb->attachments_changed = 1;
    return 0;
}

// EGL's hooks on the default framebuffers: the acquire callback fetches the
// surface's next colour buffer at first use, the flush callback takes the
// draw framebuffer's flushes (single-buffer and mutable render buffers).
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
