// Stand-ins of the frame state's batches and of the default framebuffers
// until the framebuffer subsystem lands. A batch records no GPU commands:
// it keeps what it retains until its user event, which stands for its GPU
// work and which tests complete by hand, completes. The test hook can fail
// frame beginnings, submissions and flushes by their names.

#include <string.h>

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

gles_cmd_batch *glesp_batch_create(cctx_device_context *device, gles_context *ctx)
{
    cmem_heap *heap = &cmemp_state(device)->default_heap;
    auto *batch = static_cast<gles_cmd_batch *>(cmem_heap_alloc(heap, sizeof(gles_cmd_batch)));
    if (batch == nullptr)
        return nullptr;
    memset(batch, 0, sizeof(*batch));
    batch->ctx = ctx;
    batch->event = cmar_user_event_create(device);
    if (batch->event == nullptr || cmem_array_init(&batch->resources, heap, sizeof(gles_cmd_batch_resource), 0) != 0 ||
        cmem_array_init(&batch->memory_refs, heap, sizeof(uint64_t), 0) != 0) {
        if (batch->event != nullptr)
            cmar_event_release(batch->event);
        cmem_heap_free(batch);
        return nullptr;
    }
    return batch;
}

void glesp_batch_free(gles_cmd_batch *batch)
{
    auto *resources = static_cast<gles_cmd_batch_resource *>(batch->resources.data);
    for (uint64_t i = 0; i < batch->resources.count; i++)
        resources[i].release(resources[i].object);
    cmem_array_term(&batch->resources);
    cmem_array_term(&batch->memory_refs);
    cmar_event_release(batch->event);
    cmem_heap_free(batch);
}

void glesp_batch_done(void *event, int32_t status, void *data)
{
    (void)event;
    (void)status;
    glesp_batch_free(static_cast<gles_cmd_batch *>(data));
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

uint32_t gles_cmd_batch_add_resource(gles_cmd_batch *batch, void *object, void (*release)(void *object))
{
    cmem_array *array = &batch->resources;
    if (gles_standin_call("gles_cmd_batch_add_resource") != 0 ||
        cmem_array_grow(array, sizeof(gles_cmd_batch_resource), array->count + 1, 64) != 0)
        return 2;
    static_cast<gles_cmd_batch_resource *>(array->data)[array->count++] = {object, release};
    return 0;
}

uint32_t gles_cmd_batch_add_memory_refs(gles_cmd_batch *batch, const uint64_t *handles, uint32_t count, uint32_t list)
{
    (void)list;
    cmem_array *array = &batch->memory_refs;
    for (uint32_t i = 0; i < count; i++) {
        auto *known = static_cast<uint64_t *>(array->data);
        bool seen = false;
        for (uint64_t k = 0; k < array->count && !seen; k++)
            seen = known[k] == handles[i];
        if (seen)
            continue;
        if (cmem_array_grow(array, sizeof(uint64_t), array->count + 1, 64) != 0)
            return 2;
        static_cast<uint64_t *>(array->data)[array->count++] = handles[i];
    }
    return 0;
}

void gles_cmd_batch_release(gles_cmd_batch *batch)
{
    if (cmar_event_get_status(batch->event) > 0)
        cmar_event_set_status(batch->event, 0);
    glesp_batch_free(batch);
}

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

gles_framebuffer *gles_fb_get_default(gles_context *ctx, uint32_t which)
{
    return which == 0 ? &ctx->frame_state->default_draw : &ctx->frame_state->default_read;
}

bool gles_fb_begin_frame(gles_context *ctx, gles_framebuffer *fb)
{
    if (fb->render_batch != nullptr)
        return true;
    uint32_t status = gles_standin_call("gles_fb_begin_frame");
    if (status == 0) {
        fb->render_batch = glesp_batch_create(ctx->device_context, ctx);
        status = fb->render_batch == nullptr ? 2 : 0;
    }
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    if (fb == &ctx->frame_state->default_draw)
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
    return fs->sync_flag != 0 || (bound != nullptr && bound != &fs->default_draw && bound->first_flag == 0);
}

void gles_fb_configure_default(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                               uint32_t read_colour_space, gles_surface_buffers *draw, const void *draw_config,
                               uint32_t draw_colour_space, uint8_t flush)
{
    gles_frame_state *fs = ctx->frame_state;
    if (flush != 0 && fs->default_draw.surfaces != nullptr)
        (void)gles_fb_submit_frame(&fs->default_draw);
    fs->default_frame_begun = 0;
    fs->default_read.surfaces = read;
    fs->default_read.config = read_config;
    fs->default_read.colour_space = read_colour_space;
    fs->default_draw.surfaces = draw;
    fs->default_draw.config = draw_config;
    fs->default_draw.colour_space = draw_colour_space;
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
    fb->attachment_flags = 0;
    if (buffers != nullptr && buffers->surfaces[GLES_SURFACE_SLOT_DEPTH] != nullptr)
        fb->attachment_flags |= GLES_FB_HAS_DEPTH;
    if (buffers != nullptr && buffers->surfaces[GLES_SURFACE_SLOT_STENCIL] != nullptr)
        fb->attachment_flags |= GLES_FB_HAS_STENCIL;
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

uint32_t gles_frame_begin_compute_batch(gles_frame_state *state)
{
    if (state->compute_batch != nullptr)
        return 0;
    state->compute_batch = glesp_batch_create(state->device, nullptr);
    return state->compute_batch != nullptr ? 0 : 2;
}

uint32_t gles_frame_submit_compute_batch(gles_context *ctx)
{
    gles_cmd_batch *batch = ctx->frame_state->compute_batch;
    if (batch == nullptr)
        return 0;
    ctx->frame_state->compute_batch = nullptr;
    batch->ctx = ctx;
    return glesp_batch_submit(ctx, batch, "gles_frame_submit_compute_batch");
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
