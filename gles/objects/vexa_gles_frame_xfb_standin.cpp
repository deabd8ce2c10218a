// Stand-ins of the frame's capture hooks until the query back end lands:
// an open batch keeps the capture state until it is done, but no command
// makes the render stream capture, and the frame keeps no capture slot.
// Both report to the test hook; a failing begin takes nothing.

#include "gles/api/vexa_gles_standin.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_render_stream.h"
#include "gles/objects/vexa_gles_xfb_hw.h"

uint32_t gles_frame_xfb_begin(gles_frame_state *frame, gles_xfb_capture_state *state, gles_render_stream *stream,
                              uint8_t flag)
{
    (void)frame;
    (void)flag;
    uint32_t status = gles_standin_call("gles_frame_xfb_begin");
    if (status != 0 || stream == nullptr || stream->batch == nullptr)
        return status;
    gles_xfb_capture_state_retain(state);
    status = gles_cmd_batch_add_resource(stream->batch, state, gles_xfb_capture_state_release);
    if (status != 0)
        gles_xfb_capture_state_unref(state);
    return status;
}

void gles_frame_xfb_end(gles_frame_state *frame, gles_render_stream *stream, uint8_t flag)
{
    (void)frame;
    (void)stream;
    (void)flag;
    gles_standin_call("gles_frame_xfb_end");
}
