#ifndef VEXA_GFX_CMD_XFB_H
#define VEXA_GFX_CMD_XFB_H

// Transform-feedback capture of a command buffer: the capture state the
// following draws write their outputs through, and where each buffer's
// capture resumes.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_cmd_state.h"

struct gfx_command_buffer;

#define GFX_XFB_BUFFERS 4u
// A resume offset of none: the capture goes on from the GPU record.
#define GFX_XFB_OFFSET_NONE 0x8000000000000000ull

// What a capture writes through: the GPU record the hardware keeps its
// progress in, the bound buffers and the primitive it captures.
struct gfx_xfb_state {
    uint64_t record;
    gfx_buffer_range buffers[GFX_XFB_BUFFERS];
    uint32_t mode;
};

// The command buffer's current capture.
struct gfx_cmd_capture {
    gfx_xfb_state state;
    uint64_t offsets[GFX_XFB_BUFFERS];
    uint8_t active;
};

void gfx_xfb_state_init(gfx_xfb_state *state, uint64_t record, const gfx_buffer_range buffers[GFX_XFB_BUFFERS],
                        uint32_t mode);
// `state` becomes the current capture of the following draws; `offsets`
// (NULL: none) are where each buffer resumes, a 0 standing for none.
void gfx_cmd_begin_xfb(gfx_command_buffer *buffer, const gfx_xfb_state *state, const uint64_t offsets[GFX_XFB_BUFFERS]);
// Ends the capture; while one was active its resume offsets go to
// `offsets` (NULL: dropped).
void gfx_cmd_end_xfb(gfx_command_buffer *buffer, uint64_t offsets[GFX_XFB_BUFFERS]);

#endif
