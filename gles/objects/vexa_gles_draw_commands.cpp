// What a draw or dispatch records after its resources: the pipeline, the
// constants of the stages whose uniforms changed, the resource tables of
// the programs whose bindings changed, the barrier after transform-feedback
// writes, and the draw or dispatch command. Consecutive draws of unchanged
// state record only their command.

#include "gles/objects/vexa_gles_draw_commands.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_upload.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_dispatch.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_tables.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

// Records a draw or dispatch into its batch's command buffer, in the order pipeline, constants,
// resource tables, then the command itself. The bound state of the batch carries the versions last
// recorded, so each step can skip what has not moved; it starts empty for a new batch, which makes
// everything go in again. Most back-end calls go through one replaceable table of function
// pointers. A step that fails ends a draw early, and state is noted as recorded only after its
// call succeeded, so a later draw tries it again.
const uint32_t gles_draw_hw_stage_codes[6] = {5, 0, 1, 2, 3, 4};

namespace {

// Constant master copy, in the member order of glesp_record_seams; the reset copies it back over
// the table in use.
constexpr glesp_record_seams glesp_back_end_calls = {
    gfx_cmd_bind_graphics_pipeline,
    gfx_cmd_bind_compute_pipeline,
    gfx_cmd_push_uniform_blocks,
    gfx_cmd_bind_descriptor_set,
    gfx_cmd_draw,
    gfx_cmd_dispatch,
};

} // namespace

// The recording functions call through this mutable copy, so replacing a pointer here affects
// every context in the process.
glesp_record_seams glesp_record_seams_current = glesp_back_end_calls;

void glesp_record_seams_reset()
{
    glesp_record_seams_current = glesp_back_end_calls;
}

namespace {

// Turns a back-end status into the recording's result: 0 gives true and leaves the GL error alone,
// anything else sets the error and gives false.
bool glesp_report(gles_context *ctx, uint32_t status)
{
    if (status == 0)
        return true;
    gles_set_error_from_status(ctx, status);
    return false;
}

// Adapts the typed call to the void pointer signature that a gles_draw_retained entry stores.
void glesp_retain_executable(void *executable)
{
    cpom_program_executable_retain(static_cast<cpom_program_executable *>(executable));
}

void glesp_release_executable(void *executable)
{
    cpom_program_executable_release(static_cast<cpom_program_executable *>(executable));
}

} // namespace

bool gles_draw_record_batch_resources(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch,
                                      uint8_t compute)
{
    const uint32_t kind = compute != 0 ? GLES_DRAW_BOUND_COMPUTE : GLES_DRAW_BOUND_RENDER;
    // Fetched before the comparison with the kept executable, as a new batch clears that field and
    // so makes the executable be retained again.
    gles_draw_bound_state *bound = gles_draw_bound_for(draw, kind, batch, batch->generation);
    // GLES 1.1 contexts run fixed-function stages here, so they have no executable to keep.
    cpom_program_executable *executable =
        ctx->api_kind != GLES_API_GLES1 ? gles_program_get_current_executable(ctx) : nullptr;
    // The program may be deleted or relinked while the batch still runs it.
    const bool keep = executable != nullptr && bound->kept != executable &&
                      gles_draw_retain_object(draw, executable, glesp_retain_executable, glesp_release_executable);
    if (!gles_draw_record_resources(ctx, draw, batch, compute))
        return false;
    // Noted only after the resources were recorded. Had it been set before a failure, the next
    // draw would take the executable for retained and not add it.
    if (keep)
        bound->kept = executable;
    return true;
}

bool gles1_draw_push_constants(gles_context *ctx, gfx_command_buffer *buffer)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    const gles1_backend *backend = ff != nullptr ? ff->backend : nullptr;
    if (backend == nullptr)
        return true;
    // The vertex stage's block, then the fragment stage's, at every draw:
    // the fixed-function state keeps no versions.
    const uint32_t codes[2] = {gles_draw_hw_stage_codes[CPOM_SLOT_VERTEX],
                               gles_draw_hw_stage_codes[CPOM_SLOT_FRAGMENT]};
    uint32_t stages[2], sizes[2];
    const void *data[2];
    uint32_t count = 0;
    for (uint32_t i = 0; i < 2; i++) {
        // A stage without data is left out and the arrays stay packed: with only a fragment block,
        // entry 0 holds code 4 and the count is 1.
        const gles1_constant_source &source = backend->constant_sources[i];
        if (source.data == nullptr || source.size == 0)
            continue;
        stages[count] = codes[i];
        sizes[count] = source.size;
        data[count++] = source.data;
    }
    // With no block at all the back end is not called, and that counts as success.
    return count == 0 || glesp_report(ctx, glesp_record_seams_current.push_blocks(buffer, stages, sizes, data, count));
}

bool gles_draw_push_constants(gles_context *ctx, gfx_command_buffer *buffer, const cpom_program_executable *executable,
                              gles_draw_bound_state *bound, uint8_t compute)
{
    if (executable == nullptr)
        return true;
    // Version counters belong to one executable's storages, so they mean nothing against another's
    // and are ignored when the executable differs.
    const bool force = bound->executable != executable;
    if (force) {
        // Another executable's tables can share the old ones' addresses
        // and so their versions: every slot is built again.
        bound->force_mask = static_cast<uint8_t>((1u << GLES_DRAW_TABLE_SLOTS) - 1u);
    }
    uint32_t stages[6], sizes[6], slots[6];
    const void *data[6];
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        // Keeps the stages the executable has and that suit the kind of work. With compute 0 and a
        // mask of vertex and fragment (bits 1 and 5), slots 1 and 5 pass; with compute 1 only slot
        // 0 can.
        if ((executable->stage_mask & (1u << slot)) == 0 || (slot == CPOM_SLOT_COMPUTE) != (compute != 0))
            continue;
        const cpom_uniform_storage *storage = executable->storages[slot];
        const cpom_uniform_stage_storage *s = storage != nullptr ? storage->stages[slot] : nullptr;
        // A stage without default-block data pushes nothing.
        if (s == nullptr || s->copy == nullptr || s->copy_size < 16)
            continue;
        if (!force && bound->constant_versions[slot] == s->counter)
            continue;
        stages[count] = gles_draw_hw_stage_codes[slot];
        // Whole 16-byte units are pushed: a copy of 40 bytes gives 32. The size test above keeps
        // the result from being 0.
        sizes[count] = s->copy_size & ~15u;
        data[count] = s->copy;
        // The packed arrays lose the stage index, so it is kept here for storing the versions
        // afterwards.
        slots[count++] = slot;
    }
    if (count != 0) {
        // All stages go in one call. On failure neither the versions nor the executable are
        // updated, so the next draw pushes them again.
        uint32_t status = glesp_record_seams_current.push_blocks(buffer, stages, sizes, data, count);
        if (!glesp_report(ctx, status))
            return false;
    }
    // Versions are kept only once their data is in the command buffer.
    for (uint32_t i = 0; i < count; i++)
        bound->constant_versions[slots[i]] = executable->storages[slots[i]]->stages[slots[i]]->counter;
    // Set even when nothing was pushed; otherwise each later draw would force all stages and table
    // slots again.
    bound->executable = executable;
    return true;
}

bool gles_draw_record(gles_context *ctx, gles_draw_call_state *draw, const gles_draw_command *command)
{
    gles_framebuffer *fb = ctx->fb.draw;
    gles_cmd_batch *batch = fb != nullptr ? gles_fb_get_render_batch(fb) : nullptr;
    if (batch == nullptr)
        return false;
    gles_render_stream *stream = fb->render_stream;
    gfx_command_buffer *buffer = &stream->commands;
    uint32_t status = 0;
    uint8_t changed = 0;
    const gfx_graphics_pipeline *pipeline = gles_draw_prepare_pipeline(ctx, batch, &status, &changed);
    // No pipeline with status 0 means there is nothing to draw with: the result is true and no
    // command is recorded.
    if (pipeline == nullptr)
        return glesp_report(ctx, status);
    // The pipeline holds the current vertex state's layout (whose dirty
    // word is the frame's) from now on.
    ctx->vertex_frame.layout_dirty = 0;
    if (changed != 0 && !glesp_report(ctx, glesp_record_seams_current.bind_graphics(buffer, pipeline)))
        return false;
    // Follows the bind because the pipeline carries the viewport and scissor box. After a failed
    // bind the old generation stays, so the next prepare still sees a difference.
    draw->viewport_generation = ctx->viewport_generation;
    gles_draw_bound_state *bound = gles_draw_bound_for(draw, GLES_DRAW_BOUND_RENDER, batch, batch->generation);
    const bool gles1 = ctx->api_kind == GLES_API_GLES1;
    if (gles1 ? !gles1_draw_push_constants(ctx, buffer)
              : !gles_draw_push_constants(ctx, buffer, gles_program_get_current_executable(ctx), bound, 0))
        return false;
    // Fixed-function draws bind their vertex state here, in place of the program tables bound
    // below.
    if (gles1 && !glesp_report(ctx, gles1_draw_bind_vertex_state(ctx, batch, buffer)))
        return false;
    if (!gles1) {
        status = gles_draw_bind_programs(ctx, &draw->stages, static_cast<const gfx_program_state *>(draw->program),
                                         batch, buffer, 0, bound);
        if (!glesp_report(ctx, status))
            return false;
    }
    // With rasterizer discard no fragment reaches the attachments, so their content state must not
    // be marked as written.
    if ((ctx->enable_bits & GLES_ENABLE_RASTERIZER_DISCARD) == 0)
        gles_fb_content_state_mark_written(&stream->content, ctx->draw_read_mask & 0xFFFF0000u,
                                           ctx->draw_write_mask & (fb->attachment_mask | 0x9FF0000u));
    gfx_draw_params params = {};
    // The indirect address shares a union with the count, so the flag decides which of the two may
    // be read.
    if (command->indirect != 0) {
        params.indirect_address = command->indirect_address;
        params.indirect_offset = command->indirect_offset;
    } else {
        params.count = command->count;
        params.instance_count = command->instance_count;
        // A negative base vertex passes through the unsigned field bit for bit: -1 becomes
        // 0xFFFFFFFF.
        if (command->indexed != 0)
            params.base = static_cast<uint32_t>(command->base_vertex);
        else
            params.first = command->first;
    }
    params.indexed = command->indexed;
    params.indirect = command->indirect;
    // The range counts vertices named by indices, so it goes along only with a direct indexed draw
    // whose range was found.
    if (command->indexed != 0 && command->indirect == 0 && command->range_valid != 0) {
        params.index_range = 1;
        params.min_index = command->range_start;
        params.max_index = command->range_end;
    }
    // Earlier work of the batch wrote what this draw reads.
    if (draw->barrier != 0) {
        // Placed after the bindings and directly ahead of the draw it protects. If it fails the
        // draw is dropped, but the batch still counts as drawn.
        status = glesp_dispatch_barrier(ctx, buffer, &gles_render_barrier_record);
        if (status != 0) {
            batch->drawn = 1;
            return false;
        }
    }
    // Tessellated draws read the patch size of the current state.
    gfx_cmd_set_patch_vertices(buffer, ctx->patch_vertices);
    // The batch is marked as drawn before the status is looked at, so a failed draw marks it as
    // well.
    status = glesp_record_seams_current.draw(buffer, &params);
    batch->drawn = 1;
    return glesp_report(ctx, status);
}

bool gles_dispatch_record(gles_context *ctx, gles_draw_call_state *dispatch, const gles_dispatch_command *command)
{
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fs->compute_batch;
    // The compute batch must already be open; none is opened here.
    if (batch == nullptr)
        return false;
    gfx_command_buffer *buffer = &fs->compute;
    uint32_t status = 0;
    uint8_t changed = 0;
    const gfx_compute_pipeline *pipeline = gles_dispatch_prepare_pipeline(ctx, &status, &changed);
    if (pipeline == nullptr) {
        // Nothing to dispatch with: the batch is kept unless that failed.
        return glesp_report(ctx, status);
    }
    if (changed != 0 && !glesp_report(ctx, glesp_record_seams_current.bind_compute(buffer, pipeline)))
        return false;
    gles_draw_bound_state *bound = gles_draw_bound_for(dispatch, GLES_DRAW_BOUND_COMPUTE, batch, batch->generation);
    // The last argument selects the compute stage alone, matching the compute side of the bound
    // state fetched above.
    if (!gles_draw_push_constants(ctx, buffer, gles_program_get_current_executable(ctx), bound, 1))
        return false;
    status = gles_draw_bind_programs(ctx, &dispatch->stages, static_cast<const gfx_program_state *>(dispatch->program),
                                     batch, buffer, 1, bound);
    if (!glesp_report(ctx, status))
        return false;
    gfx_dispatch_params params = {};
    if (command->indirect != 0) {
        params.indirect = 1;
        params.indirect_address = command->from.address;
        params.indirect_offset = command->from.offset;
    } else {
        // Copies as many bytes as the back end's array holds, so the command's group array must be
        // at least that large.
        memcpy(params.groups, command->groups, sizeof params.groups);
    }
    // A failed dispatch command keeps the batch and what it recorded.
    (void)glesp_report(ctx, glesp_record_seams_current.dispatch(buffer, &params));
    // True even when the dispatch command failed: the GL error is set by then, and false is left
    // for the steps before it.
    return true;
}
