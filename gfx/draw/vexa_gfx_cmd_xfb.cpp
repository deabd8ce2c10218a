// The current capture of a command buffer's draws.

#include "gfx/draw/vexa_gfx_cmd_xfb.h"

#include "gfx/core/vexa_gfx_command_buffer.h"

// Keeps the command buffer's current transform-feedback capture: a state filled here is copied in
// at begin with its resume offsets, and end hands those back before clearing the record.
void gfx_xfb_state_init(gfx_xfb_state *state, uint64_t record, const gfx_buffer_range buffers[GFX_XFB_BUFFERS],
                        uint32_t mode)
{
    state->record = record;
    for (uint32_t i = 0; i < GFX_XFB_BUFFERS; i++)
        state->buffers[i] = buffers[i];
    state->mode = mode;
}

void gfx_cmd_begin_xfb(gfx_command_buffer *buffer, const gfx_xfb_state *state, const uint64_t offsets[GFX_XFB_BUFFERS])
{
    gfx_cmd_capture *capture = &buffer->draw.capture;
    capture->state = *state;
    for (uint32_t i = 0; i < GFX_XFB_BUFFERS; i++) {
        const uint64_t offset = offsets != nullptr ? offsets[i] : 0;
        // Offsets {0, 256, 0, 0} keep 256 for the second buffer and store GFX_XFB_OFFSET_NONE for
        // the others.
        capture->offsets[i] = offset != 0 ? offset : GFX_XFB_OFFSET_NONE;
    }
    capture->active = 1;
}

void gfx_cmd_end_xfb(gfx_command_buffer *buffer, uint64_t offsets[GFX_XFB_BUFFERS])
{
    gfx_cmd_capture *capture = &buffer->draw.capture;
    // Without an active capture the caller's array stays untouched.
    if (capture->active != 0 && offsets != nullptr) {
        for (uint32_t i = 0; i < GFX_XFB_BUFFERS; i++)
            offsets[i] = capture->offsets[i];
    }
    *capture = gfx_cmd_capture{};
}
