// Stand-ins until the framebuffer subsystem lands: each succeeds (or returns
// what the test hook says) and keeps no state beyond the frame-state token.

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_standin.h"

GLES_STANDIN_MODULE(gles_context_programs_init, gles_context_programs_term)
GLES_STANDIN_MODULE(gles_query_state_init, gles_query_state_term)
GLES_STANDIN_MODULE(gles_renderbuffer_context_init, gles_renderbuffer_context_term)
GLES_STANDIN_MODULE(gles_fb_state_init, gles_fb_state_term)

struct gles_frame_state {
    cctx_device_context *device;
    uint32_t mode;
};

gles_frame_state *gles_frame_state_create(cctx_device_context *device, uint32_t mode)
{
    if (gles_standin_call("gles_frame_state_create") != 0)
        return nullptr;
    auto *state =
        static_cast<gles_frame_state *>(cmem_heap_alloc(&cmemp_state(device)->default_heap, sizeof(gles_frame_state)));
    if (state != nullptr)
        *state = {device, mode};
    return state;
}

void gles_frame_state_destroy(gles_frame_state *state)
{
    gles_standin_call("gles_frame_state_destroy");
    cmem_heap_free(state);
}

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx)
{
    (void)ctx;
    return nullptr;
}

void gles_fb_end_frame(gles_framebuffer *fb, uint32_t a, uint32_t b, uint32_t final_flag)
{
    (void)fb;
    (void)a;
    (void)b;
    (void)final_flag;
    gles_standin_call("gles_fb_end_frame");
}

uint32_t gles_fb_flush_for_egl(gles_context *ctx, uint8_t acquire, uint8_t force)
{
    (void)ctx;
    (void)acquire;
    (void)force;
    return gles_standin_call("gles_fb_flush_for_egl") == 0 ? 1 : 0;
}

uint32_t gles_context_track_gpu_event(gles_context *ctx, cmar_event *event)
{
    (void)ctx;
    (void)event;
    return gles_standin_call("gles_context_track_gpu_event");
}

void gles_fb_set_default_acquire_callback(gles_context *ctx, uint32_t which, uint32_t (*callback)(void *),
                                          void *surface)
{
    (void)ctx;
    (void)which;
    (void)callback;
    (void)surface;
}

void gles_fb_set_default_flush_callback(gles_context *ctx, uint32_t (*callback)(void *), void *surface)
{
    (void)ctx;
    (void)callback;
    (void)surface;
}

uint32_t (*gles_fb_take_default_flush_callback(gles_context *ctx, void **surface))(void *)
{
    (void)ctx;
    if (surface != nullptr)
        *surface = nullptr;
    return nullptr;
}

void gles_fb_set_rotation(gles_context *ctx, uint32_t which, uint32_t index)
{
    (void)ctx;
    (void)which;
    (void)index;
}

void gles_fb_set_y_flip(gles_context *ctx, uint32_t which, uint8_t flag)
{
    (void)ctx;
    (void)which;
    (void)flag;
}
