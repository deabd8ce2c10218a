#ifndef VEXA_GLES_TRANSFORM_FEEDBACK_H
#define VEXA_GLES_TRANSFORM_FEEDBACK_H

// Transform feedback objects: the four capture buffer bindings of an
// object, the state of its capture (active, paused, primitive mode, the
// program and pipeline it began with, the backing instances it writes), the
// per-context names, and the back-end record that drives the capture on the
// GPU.

#include <stdint.h>

#include "gles/objects/vexa_gles_buffer.h"

struct cobj_instance;
struct gles_context;
struct gles_draw_call_state;
struct gles_program_instance;
struct gles_program_pipeline;
struct gles_transform_feedback_pool;
struct gles_xfb_hw;

// Bit of the context's draw_flags set exactly while the bound object is
// active and not paused.
#define GLES_DRAW_XFB_CAPTURING (1u << 1)

struct gles_transform_feedback {
    void (*destroy)(gles_transform_feedback *xfb);
    uint32_t refcount; // atomic
    uint32_t name;     // 0 for the context's default object
    gles_buffer_binding bindings[GLES_BUFFER_XFB_BINDINGS];
    // What the capture began with: the capturing program (retained) and the
    // version of its program object then; the pipeline in use (retained,
    // NULL when a program was current) and its change counter then.
    gles_program_instance *program;
    uint32_t program_generation;
    gles_program_pipeline *pipeline;
    uint32_t pipeline_generation;
    char *label;
    uint8_t paused;
    uint8_t active;
    uint32_t primitive_mode;                           // of the capture: GL_POINTS, GL_LINES or GL_TRIANGLES
    cobj_instance *captured[GLES_BUFFER_XFB_BINDINGS]; // retained, one per capture buffer in use
    gles_xfb_hw *hw;
};

// The per-context names and the default object (ctx->transform_feedback
// is the bound object).
struct gles_transform_feedback_state {
    gles_namespace names;
    gles_transform_feedback *default_object; // retained
    gles_transform_feedback_pool *pool;      // made by the first capture
};

// A named object with one reference, or NULL (nothing reported).
gles_transform_feedback *gles_transform_feedback_create(gles_context *ctx, uint32_t name);
void gles_transform_feedback_retain(gles_transform_feedback *xfb);
void gles_transform_feedback_release(gles_transform_feedback *xfb);
gles_transform_feedback *gles_get_transform_feedback(gles_context *ctx);

// The steps of the capture entries on the bound object (false after the
// error).
bool gles_transform_feedback_begin(gles_context *ctx, uint32_t primitive_mode);
bool gles_transform_feedback_end(gles_context *ctx);
bool gles_transform_feedback_pause(gles_context *ctx);
bool gles_transform_feedback_resume(gles_context *ctx);

// Each bound buffer follows its shared part; whole-buffer bindings take the
// buffer's current size.
void gles_transform_feedback_refresh_bindings(gles_transform_feedback *xfb);
// Each captured instance of the object becomes a write of the draw, against
// its binding buffer's tracker.
void gles_transform_feedback_object_add_written_buffers(gles_transform_feedback *xfb, gles_draw_call_state *draw);

// The back end of a capture: a record per object holding the four capture
// buffers (GPU address and size) and starting and stopping the capture on
// the frame. Statuses: 0, or the failure the caller reports.
uint32_t gles_xfb_hw_create(gles_context *ctx, gles_xfb_hw **out);
void gles_xfb_hw_destroy(gles_xfb_hw *hw);
void gles_xfb_hw_set_buffer(gles_xfb_hw *hw, uint32_t index, uint64_t address, uint64_t size);
uint32_t gles_xfb_hw_begin(gles_context *ctx, gles_xfb_hw *hw, uint32_t primitive_mode);
void gles_xfb_hw_end(gles_context *ctx, gles_xfb_hw *hw);
void gles_xfb_hw_pause(gles_context *ctx, gles_xfb_hw *hw);
uint32_t gles_xfb_hw_resume(gles_context *ctx, gles_xfb_hw *hw);

// Private: capture buffer `index` as the record holds it, and whether the
// record is capturing.
void glesp_xfb_hw_get_buffer(const gles_xfb_hw *hw, uint32_t index, uint64_t *address, uint64_t *size);
uint8_t glesp_xfb_hw_is_capturing(const gles_xfb_hw *hw);

#endif
