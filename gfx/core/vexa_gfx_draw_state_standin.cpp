// Stand-in set-up of the draw state until the draw recording exists: it
// starts every builder's fields empty and remembers the device and mode.

#include "gfx/core/vexa_gfx_draw_state.h"

void gfx_draw_state_clear(gfx_draw_state *state)
{
    *state = gfx_draw_state{};
}

void gfx_draw_state_init(gfx_draw_state *state, gfx_device *device, uint8_t protected_mode)
{
    state->device = device;
    state->protected_mode = protected_mode;
    state->initialised = 1;
}

void gfx_draw_state_reset(gfx_draw_state *) {}
