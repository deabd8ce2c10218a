#ifndef VEXA_GFX_SAMPLER_OBJECT_H
#define VEXA_GFX_SAMPLER_OBJECT_H

// The sampler state of a GLES sampler or texture: the pending parameters
// and the hardware descriptor built from them, rebuilt only when they
// changed. A rebuild tells the owner through a bit of its dirty mask.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"

struct gfx_sampler_object {
    gfx_sampler_record record;
    uint8_t dirty;
    uint8_t *owner_mask; // NULL: no owner to tell
    uint8_t owner_bit;   // 0 to 7
    gfx_sampler_params pending;
};

// Bytes of the border colour and the word after it.
#define GFX_SAMPLER_BORDER_BYTES 20u

// Zero parameters with a maximum anisotropy of 1, dirty so that the first
// update builds the descriptor.
void gfx_sampler_object_init(gfx_sampler_object *sampler, uint8_t *owner_mask, uint8_t owner_bit);
// 1 when the parameters changed, else 0.
uint8_t gfx_sampler_set_state(gfx_sampler_object *sampler, const gfx_sampler_params *params);
uint8_t gfx_sampler_set_params(gfx_sampler_object *sampler, const uint8_t border[GFX_SAMPLER_BORDER_BYTES]);
// Rebuilds the descriptor when dirty; returns the dirty flag it found.
uint8_t gfx_sampler_update_descriptor(gfx_sampler_object *sampler);

#endif
