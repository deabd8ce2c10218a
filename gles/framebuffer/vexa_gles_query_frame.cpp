// The frame state's query slots: what every batch opened while a query is
// active resumes. The GPU back end has no counter or timestamp commands on
// its command buffers yet, so the hooks keep the slots and the timer pools
// of the open batches; the values are the query pools' own.

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"

namespace {

#define GLESQ_SLOT_OCCLUSION 0u
#define GLESQ_SLOT_XFB_WRITTEN 1u
#define GLESQ_SLOT_PRIMS_GENERATED 2u
#define GLESQ_SLOT_TIMER 3u
const uint32_t glesq_timer_pool_queries = 4;

uint32_t glesq_set_slot(gles_frame_state *state, uint32_t slot, gfx_query_pool *pool)
{
    state->active_queries[slot] = pool;
    return 0;
}

// The open batches of `mask`: bits 0-1 the render batch, 2 compute, 3 transfer.
uint32_t glesq_open_batches(gles_frame_state *state, uint32_t mask, gles_cmd_batch *batches[3])
{
    uint32_t count = 0;
    if ((mask & 3u) != 0 && state->stream.batch != nullptr)
        batches[count++] = state->stream.batch;
    if ((mask & 4u) != 0 && state->compute_batch != nullptr)
        batches[count++] = state->compute_batch;
    if ((mask & 8u) != 0 && state->transfer_batch != nullptr)
        batches[count++] = state->transfer_batch;
    return count;
}

} // namespace

uint32_t gles_frame_begin_occlusion(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_OCCLUSION, pool);
}

uint32_t gles_frame_end_occlusion(gles_frame_state *state, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_OCCLUSION, nullptr);
}

uint32_t gles_frame_begin_prims_generated(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_PRIMS_GENERATED, pool);
}

uint32_t gles_frame_end_prims_generated(gles_frame_state *state, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_PRIMS_GENERATED, nullptr);
}

uint32_t gles_frame_begin_xfb_written(gles_frame_state *state, gfx_query_pool *pool, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_XFB_WRITTEN, pool);
}

uint32_t gles_frame_end_xfb_written(gles_frame_state *state, gles_render_stream *stream)
{
    (void)stream;
    return glesq_set_slot(state, GLESQ_SLOT_XFB_WRITTEN, nullptr);
}

uint32_t gles_frame_timer_begin(gles_frame_state *state, gfx_query_pool *pool, uint32_t mask)
{
    state->active_queries[GLESQ_SLOT_TIMER] = pool;
    gles_cmd_batch *batches[3];
    uint32_t count = glesq_open_batches(state, mask, batches);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = gles_cmd_batch_add_query_pool(batches[i], state->backend, glesq_timer_pool_queries);
        if (status != 0) {
            state->active_queries[GLESQ_SLOT_TIMER] = nullptr;
            return status;
        }
    }
    return 0;
}

uint32_t gles_frame_timer_end(gles_frame_state *state, uint32_t mask)
{
    (void)mask;
    state->active_queries[GLESQ_SLOT_TIMER] = nullptr;
    return 0;
}

uint32_t gles_frame_timestamp_write(gles_frame_state *state, gfx_query_pool *pool, uint32_t query, uint32_t kind)
{
    (void)state;
    (void)kind;
    return query < pool->count ? 0 : 3;
}
