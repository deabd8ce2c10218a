#ifndef VEXA_GLES_XFB_HW_H
#define VEXA_GLES_XFB_HW_H

// The GPU side of transform feedback: the capture state a capture begins
// with (its buffers, the primitive the hardware captures and the GPU record
// the hardware keeps its progress in), the per-context pool those states
// come from, and the frame hooks that make a capture state current on the
// render stream.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_cmd_state.h"
#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gles/objects/vexa_gles_transform_feedback.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"

struct cmem_heap;
struct gles_frame_state;
struct gles_render_stream;

// Hardware primitive codes of a capture.
#define GLES_XFB_HW_POINTS 0u
#define GLES_XFB_HW_LINES 1u
#define GLES_XFB_HW_TRIANGLES 2u
#define GLES_XFB_HW_OTHER 3u

// One per context, with a reference for the context and one per capture
// state taken from it.
struct gles_transform_feedback_pool {
    uint32_t refcount;
    cmem_heap *heap;
    cmem_slab_pool states;      // gles_xfb_capture_state records
    cmem_gpu_slab_pool records; // the GPU records of the captures
};

struct gles_xfb_capture_state {
    uint32_t refcount;
    void (*release)(gles_xfb_capture_state *state);
    gles_transform_feedback_pool *pool; // retained
    cmem_gpu_slab_mem record;           // as the pool handed it out
    // What the command buffer captures through: the record's address
    // aligned up, the buffers and the primitive code.
    gfx_xfb_state hw;
};

// Bytes of a capture state record, and size and alignment of the GPU
// record of a capture.
uint32_t gles_xfb_capture_state_size();
void gles_xfb_hw_record_layout(uint32_t *size, uint32_t *alignment);
uint32_t gles_xfb_hw_primitive_code(uint32_t primitive_mode);

// 0, or the failure status (nothing is left made).
uint32_t gles_transform_feedback_pool_create(gles_context *ctx, gles_transform_feedback_pool **out);
void gles_transform_feedback_pool_retain(gles_transform_feedback_pool *pool);
void gles_transform_feedback_pool_release(gles_transform_feedback_pool *pool);

// A zeroed state from `pool` made ready: its GPU record (aligned up to
// `alignment`) with the buffers and the primitive code in its capture
// state, the pool retained and one reference -> 0 or the status (the
// caller frees the record).
uint32_t gles_xfb_capture_state_init(gles_xfb_capture_state *state, gles_transform_feedback_pool *pool,
                                     const gfx_buffer_range *buffers, uint32_t primitive_code, uint32_t alignment);
void gles_xfb_capture_state_retain(gles_xfb_capture_state *state);
// Drops a reference; the last one gives the records back to the pool.
void gles_xfb_capture_state_unref(gles_xfb_capture_state *state);
// The release of a batch's reference.
void gles_xfb_capture_state_release(void *state);

// The frame's side: with an open batch on the stream the batch keeps the
// state until it is done and the stream's commands capture into it; with
// `flag` the state is the frame's capture slot.
uint32_t gles_frame_xfb_begin(gles_frame_state *frame, gles_xfb_capture_state *state, gles_render_stream *stream,
                              uint8_t flag);
void gles_frame_xfb_end(gles_frame_state *frame, gles_render_stream *stream, uint8_t flag);

// Private readers of a record: its capture state (NULL when none).
gles_xfb_capture_state *glesp_xfb_hw_get_state(const gles_xfb_hw *hw);

#endif
