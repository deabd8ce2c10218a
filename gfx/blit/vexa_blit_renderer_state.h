#ifndef VEXA_BLIT_RENDERER_STATE_H
#define VEXA_BLIT_RENDERER_STATE_H

// The renderer state of an internal draw, apart from the draw emission so
// that records kept low in the back end can hold one.

#include <stdint.h>

struct gfx_shader_program;

#define GFX_RENDERER_STATE_BYTES 64u
#define GFX_RENDERER_STATE_ALIGNMENT 64u

// The 64-byte image of a draw's renderer state and the fragment-stage
// record of the program it was built from.
struct gfx_renderer_state {
    uint8_t image[GFX_RENDERER_STATE_BYTES];
    const gfx_shader_program *fragment;
};

#endif
