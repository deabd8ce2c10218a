#ifndef VEXA_GFX_DRAW_STATE_H
#define VEXA_GFX_DRAW_STATE_H

// The draw state every command buffer embeds. Its members arrive with the
// builders that own them.

#include <stdint.h>

#include "gfx/core/vexa_gfx_draw_fields.h"

struct gfx_device;

struct gfx_draw_state {
    gfx_device *device;
    uint8_t protected_mode;
    uint8_t initialised;
    uint8_t dirty; // GFX_DRAW_DIRTY_*
    gfx_draw_viewport viewport;
    void *viewport_desc; // the viewport descriptor draws share until it changes
    gfx_index_binding index_buffer;
    gfx_draw_vertex_state vertex;
};

// Set-up and reset of the record; the draw-state builders keep what they own
// in it between draws.
void gfx_draw_state_clear(gfx_draw_state *state);
void gfx_draw_state_init(gfx_draw_state *state, gfx_device *device, uint8_t protected_mode);
void gfx_draw_state_reset(gfx_draw_state *state);

#endif
