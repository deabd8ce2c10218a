// Stand-in for the draw state until the draw recording exists: it only
// remembers its device and mode.

#include "gfx/core/vexa_gfx_command_buffer.h"

void gfx_draw_state_clear(gfx_draw_state *state)
{
    state->device = nullptr;
    state->protected_mode = 0;
    state->initialised = 0;
}

void gfx_draw_state_init(gfx_draw_state *state, gfx_device *device, uint8_t protected_mode)
{
    state->device = device;
    state->protected_mode = protected_mode;
    state->initialised = 1;
}

void gfx_draw_state_reset(gfx_draw_state *) {}
