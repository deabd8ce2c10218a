#ifndef VEXA_GLES_FRAMEBUFFER_H
#define VEXA_GLES_FRAMEBUFFER_H

// What the GLES context needs of framebuffers, renderbuffers, queries and
// programs: their context modules, the frame state and the framebuffer
// operations behind the hooks EGL calls.

#include <stdint.h>

#include "gles/api/vexa_gles_state_blocks.h"

struct cctx_device_context;
struct cmar_event;
struct cpom_program_executable;
struct gles_context;

// What the render state reads of the draw framebuffer. Until the
// framebuffer objects land, tests fill it and bind it through
// gles_fb_standin_set_draw_framebuffer.
#define GLES_FB_HAS_DEPTH 0x01u
#define GLES_FB_HAS_STENCIL 0x02u

struct gles_framebuffer {
    uint32_t status; // GL_FRAMEBUFFER_COMPLETE when complete
    uint32_t attachment_flags;
    // Bits 2 to 5 stand for colour attachments 0 to 3.
    uint32_t drawing_mask;
    uint32_t non_blendable_mask;
    // Four bits per draw buffer: the channels the attachment's format has.
    uint32_t writable_nibbles;
    uint64_t color0_format; // gles_format
    uint32_t samples;
    uint32_t width;
    uint32_t height;
    uint32_t rotation;
    uint8_t y_flip;
    // What the state queries read: the object's name, the bits of red,
    // green, blue, alpha, depth and stencil, and the colour-read type and
    // format (the stand-in reads with the draw framebuffer).
    uint32_t name;
    uint8_t component_bits[6];
    uint32_t color_read_type;
    uint32_t color_read_format;
};

// Only the part of the frame state the render state uses stands here.
struct gles_frame_state {
    cctx_device_context *device;
    uint32_t mode;
    gles_framebuffer *draw_framebuffer;
    // The consumer's change mask, attached to every block by the clear.
    uint16_t change_mask;
    gles_state_blocks blocks;
    // The current program executable and its framebuffer-read output mask,
    // as a test sets them until program objects land.
    cpom_program_executable *current_program;
    uint32_t current_program_read_mask;
};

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
// Presets every block and marks each block's change bit.
void gles_frame_state_clear(gles_frame_state *state);
void gles_fb_standin_set_draw_framebuffer(gles_frame_state *state, gles_framebuffer *fb);
// True, with the sample count, when the draw framebuffer is complete.
bool gles_fb_get_samples(gles_context *ctx, uint32_t *samples);

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx);

// What the state queries read of the bound framebuffers, answered 0 while
// none is bound.
void gles_fb_get_red_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_green_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_blue_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_alpha_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_depth_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_stencil_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_sample_buffers(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_sample_count(gles_context *ctx);
void gles_fb_get_color_read_type(gles_context *ctx, uint32_t *out);
void gles_fb_get_color_read_format(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx);
uint32_t gles_renderbuffer_get_bound_name(gles_context *ctx);
// Shader pixel local storage on or off for the draw framebuffer: false after
// reporting when it cannot be turned on.
bool gles_fb_set_pixel_local_storage(gles_context *ctx, uint8_t enable);

// The clear values glClearColor, glClearDepthf and glClearStencil stored.
float gles_get_clear_color(gles_context *ctx, uint32_t component);
float gles_get_clear_depth(gles_context *ctx);
int32_t gles_get_clear_stencil(gles_context *ctx);

// The current program executable (glUseProgram) or NULL, and the mask of the
// colour outputs its fragment shader reads back (0 for NULL).
cpom_program_executable *gles_program_get_current_executable(gles_context *ctx);
uint32_t gles_program_get_fb_read_output_mask(gles_context *ctx, const cpom_program_executable *program);
void gles_program_standin_set_current(gles_frame_state *state, cpom_program_executable *program, uint32_t read_mask);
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
