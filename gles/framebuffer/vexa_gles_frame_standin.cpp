// Stand-ins of the frame state's batches and of the default framebuffers
// until the framebuffer subsystem lands. A batch records no GPU commands:
// it keeps what it retains until its user event, which stands for its GPU
// work and which tests complete by hand, completes. The test hook can fail
// frame beginnings, submissions and flushes by their names.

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

namespace {

void glesp_batch_done(void *event, int32_t status, void *data)
{
    (void)event;
    (void)status;
    gles_cmd_batch_release(static_cast<gles_cmd_batch *>(data));
}

uint32_t glesp_batch_submit(gles_context *ctx, gles_cmd_batch *batch, const char *step)
{
    uint32_t status = gles_standin_call(step);
    if (status == 0)
        status = cmar_event_add_callback(batch->event, glesp_batch_done, batch, 0);
    if (status != 0) {
        gles_cmd_batch_release(batch);
        return status;
    }
    // From here on the batch is the completion callback's.
    cmar_event *event = batch->event;
    cmar_event_retain(event);
    batch->submitted = 1;
    (void)cmar_user_event_set_status(event, 2);
    gles_frame_state *fs = ctx->frame_state;
    if (fs->last_submitted_event != nullptr)
        cmar_event_release(fs->last_submitted_event);
    fs->last_submitted_event = event;
    cmar_event_retain(event);
    cmar_event_release(fs->queue->last_event);
    fs->queue->last_event = event;
    return gles_context_track_gpu_event(ctx, event);
}

uint32_t glesp_flush(gles_framebuffer *fb)
{
    return fb != nullptr ? gles_fb_submit_frame(fb) : 0;
}

} // namespace

void gles_fb_content_state_discard(gles_fb_content_state *state, uint32_t mask)
{
    uint32_t fresh = mask & ~state->written;
    state->clear_on_load &= ~fresh;
    state->undefined_on_load |= fresh;
    state->must_store &= ~mask;
    state->discarded |= mask;
}

void gles_fb_content_state_mark_written(gles_fb_content_state *state, uint32_t a, uint32_t b)
{
    state->written |= a | b;
    state->must_store |= b;
    state->fully_cleared &= ~b;
}

void gles_fb_content_state_set_resolve(gles_fb_content_state *state, uint32_t mask)
{
    state->resolve_on_store |= mask;
}

void gles_fb_content_state_reset(gles_fb_content_state *state)
{
    memset(state, 0, sizeof(*state));
}

void gles_fb_set_render_stream(gles_framebuffer *fb)
{
    // No render stream yet: frames open their batches on the frame state.
    fb->render_stream = nullptr;
}

bool gles_fb_frame_needs_flush(gles_framebuffer *fb)
{
    // Nothing pending cannot be kept across a switch unless a test says so.
    (void)fb;
    return gles_standin_call("gles_fb_frame_needs_flush") != 0;
}

uint32_t gles_fb_flush(gles_framebuffer *fb, uint8_t flags, uint8_t force)
{
    (void)flags;
    (void)force;
    uint32_t status = gles_standin_call("gles_fb_flush");
    return status != 0 ? status : gles_fb_submit_frame(fb);
}

uint32_t gles_fb_suspend_frame(gles_framebuffer *fb)
{
    // The open batch stays with the framebuffer until it is resumed.
    (void)fb;
    return gles_standin_call("gles_fb_suspend_frame");
}

uint32_t gles_fb_resume_frame(gles_framebuffer *fb)
{
    (void)fb;
    return gles_standin_call("gles_fb_resume_frame");
}

void gles_fb_apply_draw_masks(gles_context *ctx, gles_framebuffer *fb)
{
    (void)ctx;
    (void)fb;
}

void gles_fb_release_back_end(gles_framebuffer *fb)
{
    // An open batch was never submitted: releasing it completes its event.
    if (fb->render_batch != nullptr)
        gles_cmd_batch_release(fb->render_batch);
    fb->render_batch = nullptr;
    if (fb->damage_mask != nullptr)
        cobj_template_release(&fb->damage_mask->base);
    fb->damage_mask = nullptr;
    cmem_heap_free(fb->cached_damage_buffer);
    fb->cached_damage_buffer = nullptr;
}

uint32_t gles_fb_surface_list_set(gles_framebuffer *fb, uint32_t kind, uint32_t index, void *const *surfaces,
                                  void *const *views, const uint32_t *layers, uint32_t count, uint8_t implicit_resolve)
{
    (void)fb;
    (void)kind;
    (void)index;
    (void)surfaces;
    (void)views;
    (void)layers;
    (void)implicit_resolve;
    return gles_standin_call(count != 0 ? "gles_fb_surface_list_set" : "gles_fb_surface_list_clear");
}

bool gles_fb_prepare_bound_draw(gles_context *ctx)
{
    // No render-target state yet: the framebuffer is acquired and its frame
    // begun.
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    return gles_fb_acquire(ctx, fb) && gles_fb_begin_frame(ctx, fb);
}

uint32_t gles_fb_surface_get(gles_framebuffer *fb, cobj_image_instance **out)
{
    *out = reinterpret_cast<cobj_image_instance *>(fb->colour_instance);
    if (*out != nullptr)
        cobj_instance_retain(&(*out)->base);
    return 0;
}

bool gles_fb_begin_frame(gles_context *ctx, gles_framebuffer *fb)
{
    if (fb->render_batch != nullptr)
        return true;
    uint32_t status = gles_standin_call("gles_fb_begin_frame");
    if (status == 0)
        status = gles_frame_state_begin_render_batch(ctx->frame_state, &fb->render_batch);
    if (status == 0)
        fb->render_batch->ctx = ctx;
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    if (fb == ctx->fb.default_draw)
        ctx->frame_state->default_frame_begun = 1;
    return true;
}

uint32_t gles_fb_submit_frame(gles_framebuffer *fb)
{
    gles_cmd_batch *batch = fb->render_batch;
    if (batch == nullptr)
        return 0;
    fb->render_batch = nullptr;
    return glesp_batch_submit(batch->ctx, batch, "gles_fb_submit_frame");
}

bool gles_fb_prepare_for_write(gles_context *ctx, uint8_t acquire, uint8_t begin_frame)
{
    (void)acquire;
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    if (fb == nullptr)
        return false;
    return begin_frame == 0 || gles_fb_begin_frame(ctx, fb);
}

uint32_t gles_fb_flush_bound_framebuffers(gles_context *ctx, uint8_t include_default, uint8_t flags, uint8_t force)
{
    (void)flags;
    uint32_t status = gles_standin_call("gles_fb_flush_bound_framebuffers");
    if (status != 0)
        return status;
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    if (gles_context_get_sync_flush_all(ctx) == 0)
        return force != 0 ? glesp_flush(bound) : 0;
    status = glesp_flush(bound);
    gles_framebuffer *fallback = gles_fb_get_default(ctx, 0);
    if (include_default != 0 && fallback != bound) {
        uint32_t second = glesp_flush(fallback);
        status = status != 0 ? status : second;
    }
    gles_context_clear_sync_flush_all(ctx);
    return status;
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
        (void)gles_fb_submit_frame(draw_fb);
    ctx->frame_state->default_frame_begun = 0;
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
    return 0;
}

uint32_t gles_frame_add_read_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list,
                                        cmar_event *event, gles_cmd_batch *batch)
{
    (void)ctx;
    if (list != nullptr)
        return cdeps_tracker_add_read_after(tracker, list, event, batch);
    return cdeps_tracker_add_read(tracker, event, batch);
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
