// glDispatchCompute, glDispatchComputeIndirect and glMemoryBarrier: the
// dispatch checks, the dispatch's set-up into the compute batch, and the
// barriers that either flush the frame or order the open command buffers.

#include "gles/objects/vexa_gles_dispatch.h"

#include <GLES3/gl32.h>
// Starts compute work and orders its results against later use. Direct and indirect dispatches
// share one path, which gathers the compute stage, prepares textures and program, and records into
// the frame's compute batch. Barriers either flush the draw framebuffer or are recorded into the
// render pass and compute batch that are currently open. The compute batch pointer in the frame
// state links the two halves: a barrier reaches compute work only while it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include <atomic>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_commands.h"

const gfx_barrier_record gles_render_barrier_record = {nullptr, 0, 1, 1, 0, 1, 0};
const gfx_barrier_record gles_compute_barrier_record = {nullptr, 0, 4, 4, 4, 1, 0};

namespace {

// A dispatch whose recording failed leaves nothing of its batch: the
// dispatches recorded into it before are dropped with it.
void glesp_abandon_compute_batch(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    gfx_cmd_buffer_reset(&fs->compute, 0);
    if (fs->compute_batch != nullptr)
        gles_cmd_batch_release(fs->compute_batch);
    // gles_memory_barrier takes a non-null pointer to mean there is compute work to order, so it
    // must not outlive the release.
    fs->compute_batch = nullptr;
    // Clears the two lowest hazard bits and leaves the others as they are.
    fs->hazard_flags &= ~3u;
}

void glesp_dispatch(gles_context *ctx, gles_dispatch_command *command)
{
    gles_draw_call_state *dispatch = gles_draw_get_state(ctx);
    if (dispatch == nullptr)
        return;
    gles_draw_call_reset(dispatch);
    gles_program_get_dispatch_stages(ctx, &dispatch->stages);
    // The stage set is the dispatch's now: the next draw gathers its own.
    dispatch->program_prepared = 0;
    if (dispatch->stages.results[GLES_PIPELINE_SLOT_COMPUTE] == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NO_COMPUTE_PROGRAM);
        return;
    }
    if (command->indirect != 0) {
        gles_buffer *buffer = ctx->buffer_state->generic[GLES_BUFFER_TARGET_DISPATCH_INDIRECT];
        if (!gles_indirect_buffer_check(ctx, buffer, command->from.offset, 1, GLES_DISPATCH_INDIRECT_SIZE) ||
            !gles_buffer_use_for_read(buffer, dispatch, 0, GLES_DRAW_LIST_READ))
            return;
        // The address is read only after the range check and the read use have both succeeded. The
        // offset stays separate from it in the command.
        command->from.address = gles_buffer_get_gpu_address(buffer);
    }
    // The order matters: the batch has to be open before the textures and the program are
    // prepared, and the first failure skips the rest.
    bool ready = gles_frame_ensure_compute_batch(ctx) && gles_draw_prepare_textures(ctx, dispatch, 1) &&
                 gles_program_prepare_dispatch(ctx, dispatch);
    // Cleared again ahead of the ready test, so the next draw gathers its own stages even after a
    // failed preparation.
    dispatch->program_prepared = 0;
    // The preparation may have submitted the batch it began.
    if (!ready || !gles_frame_ensure_compute_batch(ctx))
        return;
    // The batch is read from the frame state again here, because the second ensure call may have
    // opened a different one.
    if (!gles_draw_record_batch_resources(ctx, dispatch, ctx->frame_state->compute_batch, 1) ||
        !gles_dispatch_record(ctx, dispatch, command))
        glesp_abandon_compute_batch(ctx);
}

std::atomic<glesp_barrier_hook_fn> glesp_barrier_hook{nullptr};

void glesp_flush_draw_framebuffer(gles_context *ctx)
{
    // Without a draw framebuffer the status stays 0 and nothing happens.
    uint32_t status = ctx->fb.draw != nullptr ? gles_fb_flush(ctx->fb.draw, 1, 0) : 0;
    if (status != 0)
        gles_set_error_from_status(ctx, status);
}

} // namespace

uint32_t glesp_dispatch_barrier(gles_context *ctx, gfx_command_buffer *buffer, const gfx_barrier_record *record)
{
    // Loaded once into a local, so the null test and the call see the same pointer even if another
    // thread changes the hook in between.
    glesp_barrier_hook_fn hook = glesp_barrier_hook.load();
    uint32_t status = hook != nullptr ? hook(buffer, record) : gfx_cmd_pipeline_barrier(buffer, record);
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    // The error is already recorded; the status only tells the caller whether to go on.
    return status;
}

void glesp_dispatch_set_barrier_hook(glesp_barrier_hook_fn hook)
{
    // Storing null brings back the direct call to gfx_cmd_pipeline_barrier.
    glesp_barrier_hook.store(hook);
}

void gles_dispatch_compute(gles_context *ctx, GLuint num_groups_x, GLuint num_groups_y, GLuint num_groups_z)
{
    static const uint32_t messages[3] = {GLES_MESSAGE_GROUPS_X_LIMIT, GLES_MESSAGE_GROUPS_Y_LIMIT,
                                         GLES_MESSAGE_GROUPS_Z_LIMIT};
    gles_dispatch_command command = {};
    command.groups[0] = num_groups_x;
    command.groups[1] = num_groups_y;
    command.groups[2] = num_groups_z;
    // The limits come before the empty dispatch, which checks nothing more.
    for (uint32_t i = 0; i < 3; i++) {
        // A count equal to the limit is accepted. The first axis over it decides the message, and
        // counts of 0 on one axis with too many on another give an error, not a silent empty
        // dispatch.
        if (command.groups[i] > GLES_DISPATCH_MAX_GROUPS) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, messages[i]);
            return;
        }
    }
    if (num_groups_x == 0 || num_groups_y == 0 || num_groups_z == 0)
        return;
    glesp_dispatch(ctx, &command);
}

void gles_dispatch_compute_indirect(gles_context *ctx, GLintptr indirect)
{
    gles_dispatch_command command = {};
    command.indirect = 1;
    // A negative offset wraps to a very large unsigned value, and that is what the range check in
    // glesp_dispatch receives.
    command.from.offset = static_cast<uint64_t>(indirect);
    glesp_dispatch(ctx, &command);
}

void gles_memory_barrier(gles_context *ctx, GLbitfield barriers)
{
    // Tested first because this value has every bit set, so the mask test below would refuse it
    // unless all bits were accepted.
    if (barriers == GL_ALL_BARRIER_BITS) {
        glesp_flush_draw_framebuffer(ctx);
        return;
    }
    if (barriers == 0 || (barriers & ~GLES_BARRIER_ACCEPTED) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BARRIER_BITS);
        return;
    }
    // Texture contents and fragment-side writes are ordered by the frame's
    // end only.
    if ((ctx->draw_flags & GLES_DRAW_FRAGMENT_PROPERTY) != 0 || (barriers & GLES_BARRIER_FLUSHING) != 0) {
        glesp_flush_draw_framebuffer(ctx);
        return;
    }
    // Accepted bits that belong to neither class need no work and return without an error.
    const bool shader = (barriers & GLES_BARRIER_SHADER_CLASS) != 0;
    const bool vertex = (barriers & GLES_BARRIER_VERTEX_CLASS) != 0;
    if (!shader && !vertex)
        return;
    gles_render_stream *stream = ctx->fb.draw != nullptr ? ctx->fb.draw->render_stream : nullptr;
    // The render barrier is recorded only inside an open pass. If it fails, the compute barrier is
    // skipped too.
    if (stream != nullptr && stream->commands.current_pass != nullptr &&
        glesp_dispatch_barrier(ctx, &stream->commands, &gles_render_barrier_record) != 0)
        return;
    gles_frame_state *fs = ctx->frame_state;
    // Bits of the vertex class alone do not reach the compute buffer. The result can be ignored,
    // as the error is recorded and nothing follows.
    if (shader && fs->compute_batch != nullptr)
        (void)glesp_dispatch_barrier(ctx, &fs->compute, &gles_compute_barrier_record);
}
