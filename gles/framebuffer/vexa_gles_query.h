#ifndef VEXA_GLES_QUERY_H
#define VEXA_GLES_QUERY_H

// Query objects: occlusion, primitive, transform-feedback and timer queries.
// A query is attached to every batch that runs while it is active and its
// result is collected when the last of them (and the query of its class
// ended before it) completes, normally on the command runtime's thread.

#include <stdint.h>

#include "gfx/core/vexa_gfx_query_pool.h"
#include "gles/api/vexa_gles_namespace.h"
#include "memory/vexa_cmem.h"

struct cmar_event;
struct gfx_command_buffer;
struct gles_cmd_batch;
struct gles_context;
struct gles_framebuffer;
struct gles_frame_state;
struct gles_render_stream;

// Types, in the order of the active slots.
#define GLES_QUERY_ANY_SAMPLES 0u
#define GLES_QUERY_ANY_SAMPLES_CONSERVATIVE 1u
#define GLES_QUERY_XFB_WRITTEN 2u
#define GLES_QUERY_PRIMS_GENERATED 3u
#define GLES_QUERY_TIME_ELAPSED 4u
#define GLES_QUERY_TIMESTAMP 5u
#define GLES_QUERY_TYPES 6u
#define GLES_QUERY_CLASSES 5u

// Draw-state bits kept from the active types.
#define GLES_DRAW_OCCLUSION_QUERY (1u << 0)
#define GLES_DRAW_XFB_WRITTEN_QUERY (1u << 3)
#define GLES_DRAW_PRIMS_GENERATED_QUERY (1u << 4)
#define GLES_DRAW_TIMER_QUERY (1u << 8)

// The batches a result still waits for: events retained.
struct gles_query_flush_record {
    cmar_event *render_event;
    gles_framebuffer *framebuffer;
    cmar_event *compute_event;
    cmar_event *transfer_event;
    gles_context *ctx;
};

struct gles_query_heap_block {
    cmem_heap heap;
    uint8_t heap_up;
    void (*release)(gles_query_heap_block *block);
    uint32_t refcount; // atomic
};

struct gles_query {
    uint32_t name;
    uint32_t type;
    void (*destroy)(gles_query *query);
    uint32_t refcount; // atomic
    void (*collect)(gles_query *query);
    uint32_t pending; // atomic
    cmar_event *result_event;
    uint64_t result;
    uint8_t available; // atomic
    gles_query_heap_block *owner;
    gles_query_flush_record record;
    gfx_query_pool pool;
    uint8_t pool_up;
    uint64_t ticks; // atomic: the elapsed ticks of the batches collected so far
    char *label;
};

struct gles_query_state {
    gles_context *ctx;
    gles_query *active[GLES_QUERY_TYPES];
    uint32_t active_bits;
    cmar_event *last_ended[GLES_QUERY_CLASSES]; // retained
    gles_query_flush_record record;
    gles_namespace names;
    uint8_t names_up;
    gles_query_heap_block *block;
};

uint32_t gles_query_type_for_target(uint32_t target, uint32_t *type);
uint32_t gles_query_class(uint32_t type);
gles_query *gles_query_create(gles_context *ctx, uint32_t name, uint32_t type);
void gles_query_retain(gles_query *query);
void gles_query_release(gles_query *query);
bool gles_query_begin_backend(gles_context *ctx, gles_query *query);
void gles_query_abort_backend(gles_context *ctx, gles_query *query);
bool gles_query_end_backend(gles_context *ctx, gles_query *query);

// Attaches an ended or active query to the batch whose event 0 is `event`;
// 0 or 3 when the completion cannot be registered.
uint32_t gles_query_attach_to_batch(gles_context *ctx, gles_query *query, cmar_event *event, gles_framebuffer *fb);
// Attaches a timer query to the open batches of `mask` (bits 0-1 the
// render batch, bit 2 compute, bit 3 transfer); 0 or 3.
uint32_t gles_query_attach_timer(gles_context *ctx, gles_query *query, uint32_t mask);
// The active time-elapsed query, if any, attached to the open batches of
// `mask` before they are submitted: 0 or 3.
uint32_t gles_query_attach_active_timer(gles_context *ctx, uint32_t mask);
// Run before every render frame is submitted: 0 or 3.
uint32_t gles_query_attach_active_to_frame(gles_context *ctx, gles_framebuffer *fb, uint8_t skip_note);
uint32_t gles_query_note_frame(gles_context *ctx, gles_query_flush_record *record, gles_framebuffer *fb);
// Submits what the record waits for and clears it; the last error.
uint32_t gles_query_flush_pending(gles_context *ctx, gles_query_flush_record *record);
void gles_query_wait_result(gles_context *ctx, gles_query *query, bool wait);

void gles_query_collect_occlusion(gles_query *query);
void gles_query_collect_primitives(gles_query *query);
void gles_query_collect_time(gles_query *query);

// Frame hooks: the frame state's slots that new batches resume.
uint32_t gles_frame_begin_occlusion(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream);
uint32_t gles_frame_end_occlusion(gles_frame_state *state, gles_render_stream *stream);
uint32_t gles_frame_begin_prims_generated(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream);
uint32_t gles_frame_end_prims_generated(gles_frame_state *state, gles_render_stream *stream);
uint32_t gles_frame_begin_xfb_written(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream);
uint32_t gles_frame_end_xfb_written(gles_frame_state *state, gles_render_stream *stream);
uint32_t gles_frame_timer_begin(gles_frame_state *state, gfx_query_pool *pool, uint32_t mask);
uint32_t gles_frame_timer_end(gles_frame_state *state, uint32_t mask);
// Writes query `query` of the pool on the open render batch's contents
// (`kind` GFX_QUERY_STREAM_*); 3 without one.
uint32_t gles_frame_timestamp_write(gles_frame_state *state, gfx_query_pool *pool, uint32_t query, uint32_t kind);
// The open batches of `mask` (as gles_query_attach_timer's) that a new
// batch is among: a render batch points its counters at the active
// queries' pools again, and every batch starts a timer pool of its own
// while a time-elapsed query is active.
uint32_t gles_frame_resume_queries(gles_frame_state *state, uint32_t mask);
// A new render batch takes up the frame's capture slot: the batch keeps
// the capture state and the stream captures through it -> 0 or the error.
uint32_t gles_frame_resume_xfb(gles_frame_state *state);
// Before the batches of `mask` are submitted: the counters stop and the
// active time-elapsed query's share of each batch ends.
uint32_t gles_frame_close_queries(gles_frame_state *state, uint32_t mask);
// Query `query` (2 before the render pass, 3 after it) of every timer pool
// of the batch, on the primary command buffer.
uint32_t gles_frame_write_pass_queries(gles_cmd_batch *batch, gfx_command_buffer *primary, uint32_t query);

#endif
