// The frame's capture slot: the capture state the render stream's draws
// write their transform-feedback outputs through. A batch open when a
// capture starts keeps the state until it is done; every render batch
// begun while the slot is set takes it up again.

#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "gles/objects/vexa_gles_xfb_hw.h"

namespace {

// The batch keeps a reference until it is done; the stream's draws
// capture through the state.
uint32_t glesx_start(gles_xfb_capture_state *state, gles_render_stream *stream)
{
    gles_xfb_capture_state_retain(state);
    uint32_t status = gles_step_hook_call("gles_frame_xfb_start");
    if (status == 0)
        status = gles_cmd_batch_add_resource(stream->batch, state, gles_xfb_capture_state_release);
    if (status != 0) {
        gles_xfb_capture_state_unref(state);
        return status;
    }
    gfx_cmd_begin_xfb(&stream->commands, &state->hw, nullptr);
    return 0;
}

} // namespace

uint32_t gles_frame_xfb_begin(gles_frame_state *frame, gles_xfb_capture_state *state, gles_render_stream *stream,
                              uint8_t flag)
{
    if (stream != nullptr && stream->batch != nullptr) {
        uint32_t status = glesx_start(state, stream);
        if (status != 0)
            return status;
    }
    if (flag != 0)
        frame->active_xfb = state;
    return 0;
}

void gles_frame_xfb_end(gles_frame_state *frame, gles_render_stream *stream, uint8_t flag)
{
    // Without a batch the command buffer lets go all the same: the state it
    // names is no longer kept by any batch.
    if (stream != nullptr)
        gfx_cmd_end_xfb(&stream->commands, nullptr);
    if (flag != 0)
        frame->active_xfb = nullptr;
}

uint32_t gles_frame_resume_xfb(gles_frame_state *frame)
{
    if (frame->active_xfb == nullptr || frame->stream.batch == nullptr)
        return 0;
    return glesx_start(frame->active_xfb, &frame->stream);
}
