#ifndef VEXA_EGL_FRAME_DUMP_H
#define VEXA_EGL_FRAME_DUMP_H

// Frame dumps, a debugging aid: with VEXA_SAVE_FRAMES_TO_FILE set, every
// window frame EGL presents takes a process-wide number, and the colour
// buffers of the selected frames are written to "frame_<n>.<form>" in the
// current directory as the GPU finished them.

#include <stdint.h>

#include "egl/src/vexa_egl.h"

// Which frames are written: a range (when two numbers were given), every
// frequency-th frame, and up to five listed numbers; a list of more than
// five leaves the frequency alone deciding.
struct eglp_frame_dump_settings {
    uint32_t first;
    uint32_t last;
    int32_t range_values;
    uint32_t frequency;
    uint32_t list[5];
    uint32_t list_count;
    uint8_t list_overflow;
};

// The switch, read on first use and after each reset.
bool eglp_frame_dump_enabled(void);
void eglp_frame_dump_reset(void);
// The next frame number (process-wide, from 0).
uint32_t eglp_frame_dump_next_number(void);
// The configuration's selection settings, and the rule that applies them.
void eglp_frame_dump_read_settings(eglp_frame_dump_settings *out);
bool eglp_frame_dump_is_selected(const eglp_frame_dump_settings *settings, uint32_t number);
// The rule over the settings read on the first call.
bool eglp_frame_dump_selected(uint32_t number);
// Writes the buffer's file when the frame is selected; failures skip it.
void eglp_frame_dump(egl_color_buffer *buffer, uint32_t number);

#endif
