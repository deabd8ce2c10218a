// The frame state's query slots and the commands that count into them:
// the render stream's sample and primitive counters and the timer pools
// every batch takes while a time-elapsed query is active. Every batch
// opened while a query is active resumes it; a batch closes its counters
// before it is submitted, and a render batch writes queries 2 and 3 of
// each timer pool around its render pass. A new render batch also takes
// up the frame's capture slot.

#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"

namespace {

#define GLESQ_SLOT_OCCLUSION 0u
#define GLESQ_SLOT_XFB_WRITTEN 1u
#define GLESQ_SLOT_PRIMS_GENERATED 2u
#define GLESQ_SLOT_TIMER 3u
const uint32_t glesq_timer_pool_queries = 4;

// A query of a pool by the byte offset of its slot.
uint64_t glesq_offset(uint32_t query)
{
    return uint64_t(query) * sizeof(gfx_query_slot);
}

struct glesq_open_batch {
    gles_cmd_batch *batch;
    gfx_command_buffer *buffer;
    uint32_t kind; // GFX_QUERY_STREAM_*
};

// The open batches of `mask` (bits 0-1 the render batch, 2 compute, 3
// transfer) with the command buffer each records on.
uint32_t glesq_open_batches(gles_frame_state *state, uint32_t mask, glesq_open_batch batches[3])
{
    uint32_t count = 0;
    if ((mask & 3u) != 0 && state->stream.batch != nullptr)
        batches[count++] = {state->stream.batch, &state->stream.commands, GFX_QUERY_STREAM_RENDER};
    if ((mask & 4u) != 0 && state->compute_batch != nullptr)
        batches[count++] = {state->compute_batch, &state->compute, GFX_QUERY_STREAM_COMPUTE};
    if ((mask & 8u) != 0 && state->transfer_batch != nullptr)
        batches[count++] = {state->transfer_batch, &state->transfer, GFX_QUERY_STREAM_TRANSFER};
    return count;
}

// A new timer pool for the batch with its query 0 written.
uint32_t glesq_timer_start(gles_frame_state *state, const glesq_open_batch &open)
{
    uint32_t status = gles_cmd_batch_add_query_pool(open.batch, state->backend, glesq_timer_pool_queries);
    if (status == 0)
        status = gfx_cmd_write_query(open.buffer, open.kind, gles_cmd_batch_get_query_pool(open.batch, -1),
                                     glesq_offset(0), 0);
    return status;
}

// Query 1 of the batch's last pool: the end of the batch's share of the
// active time-elapsed query.
uint32_t glesq_timer_stop(const glesq_open_batch &open)
{
    gfx_query_pool *pool = gles_cmd_batch_get_query_pool(open.batch, -1);
    if (pool == nullptr)
        return 0;
    return gfx_cmd_write_query(open.buffer, open.kind, pool, glesq_offset(1), 0);
}

uint32_t glesq_counters_start(gles_frame_state *state, gles_render_stream *stream)
{
    gfx_query_pool *occlusion = state->active_queries[GLESQ_SLOT_OCCLUSION];
    gfx_query_pool *written = state->active_queries[GLESQ_SLOT_XFB_WRITTEN];
    gfx_query_pool *generated = state->active_queries[GLESQ_SLOT_PRIMS_GENERATED];
    uint32_t status = 0;
    if (occlusion != nullptr)
        status = gfx_cmd_begin_occlusion_query(&stream->commands, occlusion, glesq_offset(0), 0);
    if (status == 0 && written != nullptr)
        status = gfx_cmd_begin_query(&stream->commands, written, glesq_offset(0));
    if (status == 0 && generated != nullptr)
        status = gfx_cmd_set_query_target(&stream->prims_generated, generated, glesq_offset(0));
    return status;
}

} // namespace

uint32_t gles_frame_begin_occlusion(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    uint32_t status = 0;
    if (stream->batch != nullptr)
        status = gfx_cmd_begin_occlusion_query(&stream->commands, pool, glesq_offset(0), 0);
    if (status == 0)
        state->active_queries[GLESQ_SLOT_OCCLUSION] = pool;
    return status;
}

uint32_t gles_frame_end_occlusion(gles_frame_state *state, gles_render_stream *stream)
{
    // Without a batch the record is cleared all the same: it must not name
    // a pool that may go before the next batch begins.
    uint32_t status = gfx_cmd_end_occlusion_query(&stream->commands);
    state->active_queries[GLESQ_SLOT_OCCLUSION] = nullptr;
    return status;
}

uint32_t gles_frame_begin_prims_generated(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    uint32_t status = 0;
    if (stream->batch != nullptr)
        status = gfx_cmd_set_query_target(&stream->prims_generated, pool, glesq_offset(0));
    if (status == 0)
        state->active_queries[GLESQ_SLOT_PRIMS_GENERATED] = pool;
    return status;
}

uint32_t gles_frame_end_prims_generated(gles_frame_state *state, gles_render_stream *stream)
{
    gfx_cmd_clear_query_target(&stream->prims_generated);
    state->active_queries[GLESQ_SLOT_PRIMS_GENERATED] = nullptr;
    return 0;
}

uint32_t gles_frame_begin_xfb_written(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    uint32_t status = 0;
    if (stream->batch != nullptr)
        status = gfx_cmd_begin_query(&stream->commands, pool, glesq_offset(0));
    if (status == 0)
        state->active_queries[GLESQ_SLOT_XFB_WRITTEN] = pool;
    return status;
}

uint32_t gles_frame_end_xfb_written(gles_frame_state *state, gles_render_stream *stream)
{
    gfx_query_pool *pool = state->active_queries[GLESQ_SLOT_XFB_WRITTEN];
    state->active_queries[GLESQ_SLOT_XFB_WRITTEN] = nullptr;
    if (stream->batch == nullptr || pool == nullptr)
        return 0;
    return gfx_cmd_end_query(&stream->commands, pool, glesq_offset(0));
}

uint32_t gles_frame_timer_begin(gles_frame_state *state, gfx_query_pool *pool, uint32_t mask)
{
    state->active_queries[GLESQ_SLOT_TIMER] = pool;
    glesq_open_batch batches[3];
    uint32_t count = glesq_open_batches(state, mask, batches);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = glesq_timer_start(state, batches[i]);
        if (status != 0) {
            state->active_queries[GLESQ_SLOT_TIMER] = nullptr;
            return status;
        }
    }
    return 0;
}

uint32_t gles_frame_timer_end(gles_frame_state *state, uint32_t mask)
{
    state->active_queries[GLESQ_SLOT_TIMER] = nullptr;
    glesq_open_batch batches[3];
    uint32_t count = glesq_open_batches(state, mask, batches);
    uint32_t error = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = glesq_timer_stop(batches[i]);
        if (status != 0)
            error = status;
    }
    return error;
}

uint32_t gles_frame_timestamp_write(gles_frame_state *state, gfx_query_pool *pool, uint32_t query, uint32_t kind)
{
    if (state->stream.batch == nullptr)
        return 3;
    return gfx_cmd_write_query(&state->stream.commands, kind, pool, glesq_offset(query), 0);
}

uint32_t gles_frame_resume_queries(gles_frame_state *state, uint32_t mask)
{
    glesq_open_batch batches[3];
    uint32_t count = glesq_open_batches(state, mask, batches);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = 0;
        if (batches[i].kind == GFX_QUERY_STREAM_RENDER) {
            status = glesq_counters_start(state, &state->stream);
            if (status == 0)
                status = gles_frame_resume_xfb(state);
        }
        if (status == 0 && state->active_queries[GLESQ_SLOT_TIMER] != nullptr) {
            status = glesq_timer_start(state, batches[i]);
            if (status != 0)
                state->active_queries[GLESQ_SLOT_TIMER] = nullptr;
        }
        if (status != 0)
            return status;
    }
    return 0;
}

uint32_t gles_frame_close_queries(gles_frame_state *state, uint32_t mask)
{
    glesq_open_batch batches[3];
    uint32_t count = glesq_open_batches(state, mask, batches);
    uint32_t error = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = 0;
        if (batches[i].kind == GFX_QUERY_STREAM_RENDER) {
            gles_render_stream *stream = &state->stream;
            gfx_query_pool *written = state->active_queries[GLESQ_SLOT_XFB_WRITTEN];
            (void)gfx_cmd_end_occlusion_query(&stream->commands);
            gfx_cmd_clear_query_target(&stream->prims_generated);
            // The next render batch takes the capture up again.
            gfx_cmd_end_xfb(&stream->commands, nullptr);
            if (written != nullptr)
                status = gfx_cmd_end_query(&stream->commands, written, glesq_offset(0));
        }
        if (status == 0 && state->active_queries[GLESQ_SLOT_TIMER] != nullptr)
            status = glesq_timer_stop(batches[i]);
        if (status != 0)
            error = status;
    }
    return error;
}

uint32_t gles_frame_write_pass_queries(gles_cmd_batch *batch, gfx_command_buffer *primary, uint32_t query)
{
    for (uint32_t i = 0;; i++) {
        gfx_query_pool *pool = gles_cmd_batch_get_query_pool(batch, int32_t(i));
        if (pool == nullptr)
            return 0;
        uint32_t status = gfx_cmd_write_query(primary, GFX_QUERY_STREAM_RENDER_PASS, pool, glesq_offset(query), 0);
        if (status != 0)
            return status;
    }
}
