#ifndef VEXA_GLES_FRAMEBUFFER_H
#define VEXA_GLES_FRAMEBUFFER_H

// What the GLES context needs of framebuffers, renderbuffers, queries and
// programs: their context modules, the frame state and the framebuffer
// operations behind the hooks EGL calls.

#include <stdint.h>

struct cctx_device_context;
struct cmar_event;
struct gles_context;
struct gles_frame_state;
struct gles_framebuffer;

uint32_t gles_context_programs_init(gles_context *ctx);
void gles_context_programs_term(gles_context *ctx);
uint32_t gles_query_state_init(gles_context *ctx);
void gles_query_state_term(gles_context *ctx);
uint32_t gles_renderbuffer_context_init(gles_context *ctx);
void gles_renderbuffer_context_term(gles_context *ctx);
uint32_t gles_fb_state_init(gles_context *ctx);
void gles_fb_state_term(gles_context *ctx);

// Mode 0 low, 1 normal, 2 high priority.
gles_frame_state *gles_frame_state_create(cctx_device_context *device, uint32_t mode);
void gles_frame_state_destroy(gles_frame_state *state);

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx);
void gles_fb_end_frame(gles_framebuffer *fb, uint32_t a, uint32_t b, uint32_t final_flag);
uint32_t gles_fb_flush_for_egl(gles_context *ctx, uint8_t acquire, uint8_t force);
uint32_t gles_context_track_gpu_event(gles_context *ctx, cmar_event *event);

// The default framebuffers' EGL callbacks; which: 0 draw, 1 read.
void gles_fb_set_default_acquire_callback(gles_context *ctx, uint32_t which, uint32_t (*callback)(void *),
                                          void *surface);
void gles_fb_set_default_flush_callback(gles_context *ctx, uint32_t (*callback)(void *), void *surface);
uint32_t (*gles_fb_take_default_flush_callback(gles_context *ctx, void **surface))(void *);
void gles_fb_set_rotation(gles_context *ctx, uint32_t which, uint32_t index);
void gles_fb_set_y_flip(gles_context *ctx, uint32_t which, uint8_t flag);

#endif
