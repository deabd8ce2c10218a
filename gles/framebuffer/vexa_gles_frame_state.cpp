// The frame state: its set-up over the back end (queue, the three frame
// command buffers, the batch pool), the batch begin paths and the common
// submission, which links a batch's events to the queue's and releases the
// batch on the command runtime's back-end thread once the queue is past it.

#include <string.h>
#include <unistd.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "memory/vexa_cmem.h"

namespace {

// The queue hands a chain the dependency and memory lists of the streams it
// runs on: stream i is bit i of the chain's stream mask. A batch keeps a list
// per chain of its own: list 0 for its first chain (a render batch's vertex
// and tiler work, the only chain of a compute or transfer batch) and list 1
// for a render batch's second chain (its fragment work). Each stream takes
// the list of the batch's work that runs on it (-1 none):
//   0 vertex and tiler, 1 fragment, 2 compute, 3 transfer (copies, blits,
//   mipmaps), 4 soft-event waits, 5 work beside a render pass (query chains,
//   a secondary list's other GPU work), 6 work before a pass's draws.
// The output mask names the streams whose chain events finish the batch.
struct glesp_submit_streams {
    int8_t list[GFX_QUEUE_STREAMS];
    uint32_t output_mask;
};
constexpr glesp_submit_streams glesp_streams_of_kind[3] = {
    {{0, 1, 0, 1, -1, -1, 0}, 0x22},     // GLES_SUBMIT_RENDER
    {{-1, -1, -1, 0, -1, -1, -1}, 0x08}, // GLES_SUBMIT_TRANSFER
    {{-1, -1, 0, -1, -1, -1, -1}, 0x04}, // GLES_SUBMIT_COMPUTE
};
static_assert(GLES_SUBMIT_RENDER == 0 && GLES_SUBMIT_TRANSFER == 1 && GLES_SUBMIT_COMPUTE == 2,
              "one row per submission kind");
static_assert(GFX_STREAM_VERTEX_TILER == 1u << 0 && GFX_STREAM_FRAGMENT == 1u << 1 &&
                  GFX_QUERY_STREAM_COMPUTE == 1u << 2 && GFX_QUERY_STREAM_TRANSFER == 1u << 3 &&
                  GFX_STREAM_EARLY == 1u << 6,
              "the streams the back end records on");

const uint32_t glesp_throttle_jobs = 170;
const uint32_t glesp_throttle_sleep_us = 500;

uint32_t glesp_default_in_flight(cctx_device_context *device)
{
    return cmar_get_in_flight_count(device);
}

void glesp_default_sleep(uint32_t microseconds)
{
    usleep(microseconds);
}

void glesp_mark_state_dirty(gles_frame_state *state, bool all_words)
{
    state->state_dirty[0] = 1;
    state->state_dirty[1] = 1;
    state->state_dirty_mask = 31;
    if (all_words)
        state->state_dirty_mask16 = 0xffff;
}

gfx_command_buffer *glesp_kind_buffer(gles_frame_state *state, uint32_t kind)
{
    return kind == GLES_SUBMIT_RENDER     ? &state->primary
           : kind == GLES_SUBMIT_TRANSFER ? &state->transfer
                                          : &state->compute;
}

// Points the kind's command buffer at the batch's command memory.
void glesp_start_recording(gfx_command_buffer *buffer, gles_cmd_batch *batch)
{
    buffer->memory = &batch->memory;
    buffer->current_pass = nullptr;
    gfx_cmd_buffer_begin(buffer, 0);
}

void glesp_on_queue_complete(void *batch)
{
    gles_cmd_batch_release(static_cast<gles_cmd_batch *>(batch));
}

// Runs on the queue event's completion: hands its status to the batch event
// and drops the references the link took.
void glesp_forward_status(void *queue_event, int32_t status, void *batch_event)
{
    auto *event = static_cast<cmar_event *>(batch_event);
    cmar_event_set_status(event, status);
    cmar_event_release(event);
    cmar_event_release(static_cast<cmar_event *>(queue_event));
}

uint32_t glesp_link_event(cmar_event *queue_event, cmar_event *batch_event)
{
    cmar_event_retain(queue_event);
    cmar_event_retain(batch_event);
    cmar_event_set_status(batch_event, 2);
    cmar_event_set_forward(queue_event, batch_event);
    uint32_t status = cmar_event_add_callback(queue_event, glesp_forward_status, batch_event, 0);
    if (status != 0) {
        cmar_event_release(batch_event);
        cmar_event_release(queue_event);
    }
    return status;
}

void glesp_replace_event(cmar_event **slot, cmar_event *event)
{
    if (event != nullptr)
        cmar_event_retain(event);
    if (*slot != nullptr)
        cmar_event_release(*slot);
    *slot = event;
}

uint32_t glesp_make_events(cctx_device_context *device, gles_cmd_batch *batch, uint32_t count)
{
    batch->event = cmar_user_event_create(device);
    if (count > 1)
        batch->event1 = cmar_user_event_create(device);
    if (batch->event == nullptr || (count > 1 && batch->event1 == nullptr))
        return 2;
    for (uint32_t i = 0; i < count; i++) {
        batch->deps[i] = cmar_dependency_list_get(device);
        if (batch->deps[i] == nullptr)
            return 2;
    }
    return 0;
}

uint32_t glesp_begin_side_batch(gles_frame_state *state, uint32_t row, gles_cmd_batch **slot,
                                gfx_command_buffer *buffer)
{
    gles_cmd_batch *batch = gles_cmd_batch_pool_acquire(&state->pool, row);
    *slot = batch;
    uint32_t status = glesp_make_events(state->device, batch, 1);
    if (status == 0) {
        glesp_mark_state_dirty(state, false);
        if (row == GLES_CMD_BATCH_COMPUTE)
            state->compute_state_dirty = 1;
        glesp_start_recording(buffer, batch);
        // An active timer query gets a pool of its own in every new batch.
        status = gles_frame_resume_queries(state, row == GLES_CMD_BATCH_COMPUTE ? 4u : 8u);
    }
    if (status != 0) {
        gfx_cmd_buffer_reset(buffer, 0);
        gles_cmd_batch_release(batch);
        *slot = nullptr;
    }
    return status;
}

uint32_t glesp_submit_side_batch(gles_frame_state *state, gles_cmd_batch **slot, uint32_t kind,
                                 gles_cmd_batch_completion_fn fn, gles_context *ctx)
{
    gles_cmd_batch *batch = *slot;
    if (batch == nullptr)
        return 0;
    gfx_command_buffer *buffer = glesp_kind_buffer(state, kind);
    uint32_t status = gles_frame_close_queries(state, kind == GLES_SUBMIT_TRANSFER ? 8u : 4u);
    if (status == 0)
        status = gfx_cmd_buffer_end(buffer);
    if (status == 0) {
        gfx_cmd_memory_reset(&batch->memory);
        status = gles_frame_state_submit_batch(state, batch, kind, fn, ctx);
    }
    return status;
}

} // namespace

glesp_frame_seams glesp_frame_seams_current = {glesp_default_in_flight, glesp_default_sleep, gfx_queue_submit};

void glesp_frame_seams_reset()
{
    glesp_frame_seams_current = {glesp_default_in_flight, glesp_default_sleep, gfx_queue_submit};
}

void gles_frame_gfx_state_reset(gles_frame_state *state)
{
    gles_state_blocks *b = &state->blocks;
    memset(static_cast<void *>(b), 0, sizeof(*b));
    // Every group reports its changes to the one dirty word the draws read.
    uint16_t *mask = &state->change_mask;
    b->viewport_block.header.change_mask = mask;
    b->blend_block.header.change_mask = mask;
    b->depth_stencil_block.header.change_mask = mask;
    b->multisample_block.header.change_mask = mask;
    b->raster_block.header.change_mask = mask;
    b->primitive_block.header.change_mask = mask;

    b->viewport_block.depth_bounds[1] = 1.0f;
    for (uint32_t i = 0; i < GLES_STATE_BLEND_TARGETS; i++) {
        b->blend_block.targets[i].srgb_write = 1;
        b->blend_block.packed_targets[i].flags = GLES_PACKED_TARGET_SRGB;
    }
    gles_depth_stencil_block *ds = &b->depth_stencil_block;
    ds->depth_func = 7; // GL_ALWAYS
    ds->packed.depth_func = 7;
    for (uint32_t face = 0; face < 2; face++) {
        ds->stencil_func[face] = 7;
        ds->stencil_value_mask[face] = 0xFF;
        ds->stencil_write_mask[face] = 0xFF;
        ds->packed.stencil_func[face] = 7;
        ds->packed.stencil_value_mask[face] = 0xFF;
        ds->packed.stencil_write_mask[face] = 0xFF;
    }
    gles_multisample_block *ms = &b->multisample_block;
    ms->sample_count = 1;
    ms->sample_mask = 0xFFFFFFFFu;
    ms->packed_sample_count = 1;
    ms->packed_sample_mask = 0xFFFFFFFFu;
    gles_raster_block *rs = &b->raster_block;
    rs->cull_mode = 2;
    rs->front_face_cw = 1;
    rs->packed_cull_mode = 2;
    rs->packed_front_face_cw = 1;
    rs->line_width = 1.0f;
    rs->point_size_range[0] = 1.0f;
    rs->point_size_range[1] = 1024.0f;
    static const float box[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(b->primitive_block.bounding_box, box, sizeof(box));
    // The first draw after a reset emits every group.
    state->change_mask |= GLES_STATE_CHANGE_PRIMITIVE | GLES_STATE_CHANGE_RASTER | GLES_STATE_CHANGE_MULTISAMPLE |
                          GLES_STATE_CHANGE_DEPTH_STENCIL | GLES_STATE_CHANGE_BLEND | GLES_STATE_CHANGE_VIEWPORT;
}

void gles_frame_state_clear(gles_frame_state *state)
{
    memset(static_cast<void *>(state), 0, sizeof(*state));
    gfx_command_buffer *buffers[4] = {&state->primary, &state->transfer, &state->compute, &state->stream.commands};
    for (gfx_command_buffer *buffer : buffers)
        gfx_cmd_buffer_clear(buffer);
    gles_cmd_batch_pool_clear(&state->pool);
    gfx_render_pass_desc_reset(&state->scratch_pass);
    gles_frame_gfx_state_reset(state);
}

gles_frame_state *gles_frame_state_create(cctx_device_context *device, uint32_t mode)
{
    // Named so that the context's tests can fail its creation.
    if (gles_step_hook_call("gles_frame_state_create") != 0)
        return nullptr;
    auto *state =
        static_cast<gles_frame_state *>(cmem_heap_alloc(&cmemp_state(device)->default_heap, sizeof(gles_frame_state)));
    if (state == nullptr)
        return nullptr;
    gles_frame_state_clear(state);
    if (gles_frame_state_setup(state, device, mode == 0 || mode == 2 ? mode : 1) != 0) {
        gles_frame_state_term(state);
        cmem_heap_free(state);
        return nullptr;
    }
    return state;
}

void gles_frame_state_destroy(gles_frame_state *state)
{
    gles_step_hook_call("gles_frame_state_destroy");
    gles_frame_state_term(state);
    cmem_heap_free(state);
}

uint32_t gles_frame_state_setup(gles_frame_state *state, cctx_device_context *device, uint32_t mode)
{
    state->device = device;
    state->mode = mode;
    gles_frame_unit_slots_init(&state->unit_slots);
    gles_device_state *device_state = gles_device_get_state(device);
    state->backend = device_state != nullptr ? device_state->backend : nullptr;
    if (state->backend == nullptr || state->backend->device == nullptr)
        return 3;
    if (cmem_array_init(&state->deferred, &cmemp_state(device)->default_heap, sizeof(void *), 0) != 0)
        return 2;
    const gfx_host_allocator *allocator = &state->backend->host_allocator;
    state->queue = static_cast<gfx_queue *>(gfx_host_alloc(allocator, sizeof(gfx_queue), 8));
    if (state->queue == nullptr)
        return 2;
    gfx_queue_clear(state->queue);
    uint32_t status = gfx_queue_init(state->queue, state->backend->device, mode, 0);
    if (status != 0) {
        gfx_host_free(allocator, state->queue);
        state->queue = nullptr;
        return status;
    }
    gfx_command_buffer *buffers[3] = {&state->primary, &state->transfer, &state->compute};
    for (gfx_command_buffer *buffer : buffers) {
        status = gfx_cmd_buffer_init(buffer, state->backend, allocator, 0, 0, 0);
        if (status != 0)
            return status;
    }
    state->buffers_up = 1;
    status = gles_cmd_batch_pool_init(&state->pool, state->backend, allocator);
    state->pool_up = 1;
    if (status != 0)
        return status;
    status = gfx_cmd_buffer_init(&state->stream.commands, state->backend, allocator, 0, 0, 0);
    if (status != 0)
        return status;
    state->stream.commands_up = 1;
    status = gles_fb_target_state_pool_init(&state->target_pool, state->backend, allocator);
    if (status != 0)
        return status;
    state->target_pool_up = 1;
    status = gles_rp_cache_init(&state->rp_cache, state->backend, allocator);
    if (status != 0)
        return status;
    status = gfx_render_pass_desc_init(&state->scratch_pass, state->backend, allocator, 0, 1, 0, 0);
    if (status != 0)
        return status;
    // No GFX state record pool: the draws pack the render-state groups into
    // their pipeline state themselves.
    gles_frame_gfx_state_reset(state);
    for (uint64_t &word : state->uniform_buffers)
        word = (state->default_buffer_address >> 4) << 12;
    return 0;
}

void gles_frame_state_term(gles_frame_state *state)
{
    // The open batches were never submitted: releasing them completes
    // their events.
    gles_cmd_batch *batches[2] = {state->compute_batch, state->transfer_batch};
    for (gles_cmd_batch *batch : batches) {
        if (batch != nullptr)
            gles_cmd_batch_release(batch);
    }
    state->compute_batch = nullptr;
    state->transfer_batch = nullptr;
    glesp_replace_event(&state->last_submitted_event, nullptr);
    glesp_replace_event(&state->last_default_event, nullptr);
    const gfx_host_allocator *allocator = state->backend != nullptr ? &state->backend->host_allocator : nullptr;
    if (state->queue != nullptr) {
        gfx_queue_term(state->queue);
        gfx_host_free(allocator, state->queue);
        state->queue = nullptr;
    }
    auto *deferred = static_cast<gles_object_instance **>(state->deferred.data);
    for (uint64_t i = 0; i < state->deferred.count; i++)
        gles_object_instance_release(deferred[i]);
    state->deferred.count = 0;
    gles_render_stream_end_transient(&state->stream);
    if (state->stream.batch != nullptr)
        gles_cmd_batch_release(state->stream.batch);
    state->stream.batch = nullptr;
    state->stream.owner = nullptr;
    if (state->pool_up != 0)
        gles_cmd_batch_pool_term(&state->pool);
    state->pool_up = 0;
    // Every batch is back: no render-target state is held by one any more.
    gfx_render_pass_desc_release(&state->scratch_pass);
    gles_rp_cache_term(&state->rp_cache);
    if (state->target_pool_up != 0)
        gles_fb_target_state_pool_destroy_all(&state->target_pool);
    state->target_pool_up = 0;
    if (state->stream.commands_up != 0)
        gfx_cmd_buffer_term(&state->stream.commands);
    state->stream.commands_up = 0;
    if (state->buffers_up != 0) {
        gfx_cmd_buffer_term(&state->compute);
        gfx_cmd_buffer_term(&state->transfer);
        gfx_cmd_buffer_term(&state->primary);
    }
    state->buffers_up = 0;
    cmem_array_term(&state->deferred);
    gles_frame_unit_slots_term(&state->unit_slots);
}

uint32_t gles_frame_state_begin_render_batch(gles_frame_state *state, gles_fb_target_state *target,
                                             gles_render_stream *stream)
{
    gles_cmd_batch *batch = gles_cmd_batch_pool_acquire(&state->pool, GLES_CMD_BATCH_RENDER);
    stream->batch = batch;
    uint32_t status = glesp_make_events(state->device, batch, 2);
    if (status == 0) {
        glesp_mark_state_dirty(state, true);
        // The frame's draws go into the stream's buffer as the contents of
        // the pass its submission begins on the primary buffer.
        glesp_start_recording(&stream->commands, batch);
        // Named so that tests can fail the frame's begin past its batch.
        status = gles_step_hook_call("gfx_cmd_begin_pass_contents");
    }
    if (status == 0) {
        status = gfx_cmd_begin_pass_contents(&stream->commands, &target->prototype, 1, uint32_t(target->rect.x1 + 1),
                                             uint32_t(target->rect.y1 + 1), target->layer_count, target->rotation);
    }
    // The queries still active count in the new frame too.
    if (status == 0)
        status = gles_frame_resume_queries(state, 3);
    if (status != 0) {
        // The frame is abandoned: nothing recorded for it stays.
        gles_fb_content_state_reset(&stream->content);
        gfx_cmd_buffer_reset(&state->primary, 0);
        gfx_cmd_buffer_reset(&state->transfer, 0);
        gfx_cmd_buffer_reset(&state->compute, 0);
        gfx_cmd_buffer_reset(&stream->commands, 0);
        gles_cmd_batch_release(batch);
        stream->batch = nullptr;
        stream->owner = nullptr;
        state->hazard_flags = 0;
        gles_rp_cache_clear(&state->rp_cache);
    }
    return status;
}

uint32_t gles_frame_begin_compute_batch(gles_frame_state *state)
{
    if (state->compute_batch != nullptr)
        return 0;
    return glesp_begin_side_batch(state, GLES_CMD_BATCH_COMPUTE, &state->compute_batch, &state->compute);
}

uint32_t gles_frame_state_begin_transfer_batch(gles_frame_state *state)
{
    if (state->transfer_batch != nullptr)
        return 0;
    return glesp_begin_side_batch(state, GLES_CMD_BATCH_TRANSFER, &state->transfer_batch, &state->transfer);
}

uint32_t gles_frame_state_submit_batch(gles_frame_state *state, gles_cmd_batch *batch, uint32_t kind,
                                       gles_cmd_batch_completion_fn fn, gles_context *ctx)
{
    if (gles_cmd_batch_add_completion_callback(batch, fn, ctx, 1) != 0)
        return 2;
    // Counted before it goes to the queue: a failure here leaves nothing
    // submitted, so the caller may release the batch at once; a failed
    // submission later completes the event with the batch's release.
    if (ctx != nullptr && batch->event != nullptr) {
        uint32_t tracked = gles_context_track_gpu_event(ctx, batch->event);
        if (tracked != 0)
            return tracked;
    }
    gfx_command_buffer *buffer = glesp_kind_buffer(state, kind);
    const glesp_submit_streams &streams = glesp_streams_of_kind[kind <= GLES_SUBMIT_COMPUTE ? kind : 0];
    cmar_dependency_list *deps[GFX_QUEUE_STREAMS] = {};
    const uint64_t *memory[GFX_QUEUE_STREAMS] = {};
    uint32_t counts[GFX_QUEUE_STREAMS] = {};
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        const int8_t list = streams.list[i];
        if (list < 0)
            continue;
        deps[i] = batch->deps[list];
        memory[i] = gles_cmd_batch_get_memory_list(batch, &counts[i], uint32_t(list));
    }
    const uint32_t mask = streams.output_mask;

    uint32_t jobs = glesp_frame_seams_current.in_flight(state->device);
    while (jobs > glesp_throttle_jobs) {
        glesp_frame_seams_current.sleep(glesp_throttle_sleep_us);
        jobs = glesp_frame_seams_current.in_flight(state->device);
    }

    cmar_event *out[2] = {};
    gfx_job_chain_list *lists[1] = {buffer->chains};
    uint32_t status = glesp_frame_seams_current.submit(state->queue, lists, 1, 0, deps, memory, counts, out, mask);
    // The next batch starts on an empty command buffer whatever happened.
    gfx_cmd_buffer_reset(buffer, 0);
    if (status != 0) {
        if (out[1] != nullptr)
            cmar_event_release(out[1]);
        if (out[0] != nullptr)
            cmar_event_release(out[0]);
        return status;
    }

    if (out[0] != nullptr && batch->event != nullptr) {
        status = glesp_link_event(out[0], batch->event);
        if (status != 0) {
            (void)gfx_queue_flush(state->queue, nullptr);
            (void)cmar_wait_for_events(1, &out[0]);
            cmar_event_release(out[0]);
            if (out[1] != nullptr)
                cmar_event_release(out[1]);
            return status;
        }
        glesp_replace_event(&batch->submission_event, out[0]);
        glesp_replace_event(&state->last_submitted_event, out[0]);
    }
    if (out[0] != nullptr)
        cmar_event_release(out[0]);
    if (out[1] != nullptr && batch->event1 != nullptr) {
        status = glesp_link_event(out[1], batch->event1);
        if (status != 0) {
            cmar_event_release(out[1]);
            (void)gfx_queue_finish(state->queue);
            return status;
        }
    }
    if (out[1] != nullptr)
        cmar_event_release(out[1]);

    status = gfx_queue_add_host_callback(state->queue, glesp_on_queue_complete, batch);
    if (status != 0) {
        if (state->last_submitted_event != nullptr) {
            (void)gfx_queue_flush(state->queue, nullptr);
            (void)cmar_wait_for_events(1, &state->last_submitted_event);
        }
        return status;
    }
    return gfx_queue_flush(state->queue, nullptr);
}

uint32_t gles_frame_state_submit_compute_batch(gles_frame_state *state, gles_cmd_batch_completion_fn fn,
                                               gles_context *ctx)
{
    gles_cmd_batch *batch = state->compute_batch;
    uint32_t status = glesp_submit_side_batch(state, &state->compute_batch, GLES_SUBMIT_COMPUTE, fn, ctx);
    if (status == 0) {
        state->compute_batch = nullptr;
        state->hazard_flags &= ~1u;
    } else if (batch != nullptr) {
        gles_cmd_batch_release(batch);
        state->compute_batch = nullptr;
        state->hazard_flags = 0;
    }
    return status;
}

uint32_t gles_frame_state_submit_transfer_batch(gles_frame_state *state, gles_cmd_batch_completion_fn fn,
                                                gles_context *ctx)
{
    // On failure the batch stays with the caller, which knows what it
    // recorded into it.
    uint32_t status = glesp_submit_side_batch(state, &state->transfer_batch, GLES_SUBMIT_TRANSFER, fn, ctx);
    if (status == 0)
        state->transfer_batch = nullptr;
    return status;
}

uint32_t gles_frame_state_finish(gles_frame_state *state)
{
    uint32_t status = gfx_queue_finish(state->queue);
    if (status != 0)
        return status;
    bool failed =
        cmar_queue_has_failed(state->queue->cmar) != 0 ||
        (state->queue->status_word != nullptr && __atomic_load_n(state->queue->status_word, __ATOMIC_ACQUIRE) != 0);
    return failed ? 1 : 0;
}

uint32_t gles_frame_finish(gles_context *ctx)
{
    return gles_frame_state_finish(ctx->frame_state);
}

void gles_frame_batch_status_callback(void *status_record)
{
    auto *record = static_cast<gles_cmd_batch_status *>(status_record);
    if (record->status < 0 && record->user_data != nullptr)
        gles_context_record_gpu_status(static_cast<gles_context *>(record->user_data), record->status);
}

void gles_context_record_gpu_status(gles_context *ctx, int32_t status)
{
    if (status >= 0)
        return;
    uint32_t code = status == -2 ? 1 : status == -1 ? 2 : 3;
    // A fault other than running out of memory is a reset of the context.
    if (code == 3)
        gles_context_mark_lost(ctx);
    uint32_t none = 0;
    // The first failure is the one reported; later ones follow from it.
    (void)__atomic_compare_exchange_n(&ctx->fb.pending_gpu_error, &none, code, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE);
}

uint32_t gles_context_take_gpu_status(gles_context *ctx)
{
    return __atomic_exchange_n(&ctx->fb.pending_gpu_error, 0, __ATOMIC_ACQ_REL);
}
