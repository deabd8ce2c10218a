// What a draw or dispatch owes its batch before it is recorded: the
// batch's draw count and estimated vertex memory, which decide when the
// frame is flushed first, and the resources it reads and writes as the
// batch's dependencies and retained objects.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Above these a render batch is flushed before the next draw joins it.
const uint32_t glesp_max_batch_draws = 1999;
const uint64_t glesp_max_batch_estimate = 0x16C51EB7;

const uint32_t glesp_walk_found = 0x40;

gles_cmd_batch *glesp_render_batch(gles_context *ctx)
{
    return ctx->fb.draw != nullptr ? gles_fb_get_render_batch(ctx->fb.draw) : nullptr;
}

// The bytes of per-vertex output a draw may need, in 32-bit arithmetic as
// the batch counts it: vertices rounded up to 4, bytes up to 64.
uint32_t glesp_estimate(gles_context *ctx, int32_t count, int32_t instance_count)
{
    const uint32_t size = gles_draw_vertex_output_size(ctx);
    if (size == 0)
        return 0;
    const uint32_t vertices = (static_cast<uint32_t>(count) + 3u) & ~3u;
    const uint32_t bytes = vertices * size * static_cast<uint32_t>(instance_count);
    return (bytes + 63u) & ~63u;
}

void glesp_account(gles_cmd_batch *batch, const gles_draw_call_state *draw)
{
    batch->estimated_size += draw->pending_estimate;
    if (draw->account_indirect != 0)
        batch->draw_count++;
}

void glesp_release_instance(void *object)
{
    cobj_instance_release(static_cast<cobj_instance *>(object));
}

// The batch keeps the instance until its work is done.
uint32_t glesp_retain(gles_cmd_batch *batch, cobj_instance *instance)
{
    cobj_instance_retain(instance);
    uint32_t status = gles_cmd_batch_add_resource(batch, instance, glesp_release_instance);
    if (status != 0)
        cobj_instance_release(instance);
    return status;
}

// Imported memory the instance uses goes with the batch's submission to
// the job chain that uses it.
uint32_t glesp_memory_refs(gles_cmd_batch *batch, cobj_instance *instance, uint32_t chain)
{
    uint64_t local[4];
    if (cobj_instance_has_memory_flag(instance) == 0)
        return 0;
    const uint64_t count = cobj_instance_list_memory(instance, local, 4);
    if (count == 0)
        return 0;
    uint64_t *handles = local;
    if (count > 4) {
        if (count > UINT32_MAX)
            return 2;
        handles = static_cast<uint64_t *>(
            gfx_linear_allocator_alloc_tracked(&batch->linear, count * sizeof(uint64_t), alignof(uint64_t)));
        if (handles == nullptr)
            return 2;
        (void)cobj_instance_list_memory(instance, handles, count);
    }
    return gles_cmd_batch_add_memory_refs(batch, handles, static_cast<uint32_t>(count), chain);
}

// Job chain 0 of a render batch finishes with its first chain's event;
// everything else with the batch.
bool glesp_first_chain_of_render(uint8_t compute, int32_t chain)
{
    return compute == 0 && chain != 1;
}

uint32_t glesp_chain_index(int32_t chain)
{
    return chain == 1 ? 1u : 0u;
}

// The batch takes a reference of each object it must keep alive.
uint32_t glesp_record_retained(const gles_draw_call_state *draw, gles_cmd_batch *batch)
{
    for (uint32_t i = 0; i < draw->retained_count; i++) {
        const gles_draw_retained &r = draw->retained[i];
        r.retain(r.object);
        uint32_t status = gles_cmd_batch_add_resource(batch, r.object, r.release);
        if (status != 0) {
            r.release(r.object);
            return status;
        }
    }
    return 0;
}

uint32_t glesp_record_writes(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch, uint8_t compute)
{
    for (uint32_t i = 0; i < draw->write_count; i++) {
        const gles_draw_resource_entry &entry = draw->writes[i];
        const uint32_t chain = glesp_chain_index(entry.batch_index);
        cmar_event *event = batch->event;
        uint32_t status = 0;
        if (glesp_first_chain_of_render(compute, entry.batch_index)) {
            event = batch->event1;
            status = glesp_retain(batch, entry.instance);
        }
        if (status == 0 && entry.tracker != nullptr)
            status = gles_frame_add_write_dependency(ctx, entry.tracker, batch->deps[chain], event, batch);
        if (status == 0)
            status = glesp_memory_refs(batch, entry.instance, chain);
        if (status != 0)
            return status;
    }
    return 0;
}

uint32_t glesp_slot_pending(cdeps_slot *slot, void *data)
{
    (void)data;
    return cmar_event_get_status(slot->event) > 0 ? glesp_walk_found : 0;
}

// A tracker none of whose accesses is still to run.
bool glesp_idle(cdeps_tracker *tracker)
{
    return cdeps_tracker_for_each_dependency(tracker, glesp_slot_pending, nullptr) != glesp_walk_found;
}

uint32_t glesp_record_read(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch, uint8_t compute,
                           const gles_draw_resource_entry &entry)
{
    const uint32_t chain = glesp_chain_index(entry.batch_index);
    uint32_t status = 0;
    if (entry.access == GLES_DRAW_ACCESS_RETAIN)
        status = glesp_retain(batch, entry.instance);
    if (status == 0)
        status = glesp_memory_refs(batch, entry.instance, chain);
    cdeps_tracker *tracker = entry.tracker;
    if (status != 0 || tracker == nullptr || tracker->state == CDEPS_STATE_RENEW)
        return status;
    if (tracker->state == CDEPS_STATE_NORMAL && glesp_idle(tracker)) {
        // Nothing to order against: the next CPU write takes a new
        // instance rather than waiting for this draw.
        (void)cdeps_tracker_set_state(tracker, CDEPS_STATE_RENEW);
        return 0;
    }
    cmar_event *event = batch->event;
    if (glesp_first_chain_of_render(compute, entry.batch_index)) {
        event = batch->event1;
        if (gles_tracker_has_dependency_on(tracker, event))
            draw->barrier = 1;
    }
    if (tracker->filter_event == event)
        return 0;
    return gles_frame_add_read_dependency(ctx, tracker, batch->deps[chain], event, batch);
}

// A batch that uses what another open batch of the context writes or
// reads cannot be submitted before it: the other one goes first. False
// after reporting.
bool glesp_resolve_hazards(gles_context *ctx, uint8_t compute)
{
    gles_frame_state *fs = ctx->frame_state;
    if (compute == 0 && (fs->hazard_flags & 1u) != 0) {
        // A failed submission releases the compute batch and reports.
        return gles_frame_submit_compute_batch(ctx) == 0;
    }
    if (compute != 0 && (fs->hazard_flags & 2u) != 0 && ctx->fb.draw != nullptr) {
        uint32_t status = gles_fb_submit_frame(ctx->fb.draw);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
    }
    return true;
}

} // namespace

uint32_t gles_draw_vertex_output_size(gles_context *ctx)
{
    // Fixed-function programs have no GPU program state yet.
    if (ctx->api_kind == GLES_API_GLES1)
        return 0;
    // A pipeline's dispatch makes its compute executable the frame's
    // current one; its draws run the graphics one (built by its first draw).
    const gles_program_state *programs = ctx->program_state;
    const cpom_program_executable *executable = programs->current == nullptr && programs->bound_pipeline != nullptr
                                                    ? programs->bound_pipeline->graphics_executable
                                                    : gles_program_get_current_executable(ctx);
    const auto *state = executable != nullptr
                            ? static_cast<const gfx_program_state *>(cpom_program_get_gpu_state(executable))
                            : nullptr;
    return state != nullptr ? state->vertex_output_size : 0;
}

bool gles_draw_account_batch(gles_context *ctx, gles_draw_call_state *draw, int32_t count, int32_t instance_count,
                             uint8_t indirect)
{
    draw->pending_estimate = glesp_estimate(ctx, count, instance_count);
    draw->account_indirect = indirect;
    draw->account_pending = 1;
    gles_cmd_batch *batch = glesp_render_batch(ctx);
    if (batch == nullptr)
        return true;
    glesp_account(batch, draw);
    if (batch->draw_count <= glesp_max_batch_draws && batch->estimated_size <= glesp_max_batch_estimate) {
        draw->account_pending = 0;
        return true;
    }
    // The draw counts on the batch its vertex set-up opens.
    uint32_t status = gles_fb_flush(ctx->fb.draw, 1, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    return true;
}

void gles_draw_account_pending(gles_context *ctx, gles_draw_call_state *draw)
{
    if (draw->account_pending == 0)
        return;
    gles_cmd_batch *batch = glesp_render_batch(ctx);
    if (batch != nullptr) {
        glesp_account(batch, draw);
        draw->account_pending = 0;
    }
}

bool gles_draw_record_resources(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch, uint8_t compute)
{
    uint32_t status = glesp_record_retained(draw, batch);
    if (status == 0)
        status = glesp_record_writes(ctx, draw, batch, compute);
    for (uint32_t i = 0; status == 0 && i < draw->read_count; i++)
        status = glesp_record_read(ctx, draw, batch, compute, draw->reads[i]);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    return glesp_resolve_hazards(ctx, compute);
}

void gles_draw_set_topology(gles_context *ctx, uint32_t topology)
{
    gles_primitive_block *block = &gles_state_get_blocks(ctx)->primitive_block;
    if (block->topology == topology)
        return;
    block->topology = static_cast<uint8_t>(topology);
    gles_state_mark(&block->header, GLES_STATE_CHANGE_PRIMITIVE);
}
