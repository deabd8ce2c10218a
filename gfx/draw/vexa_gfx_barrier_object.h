#ifndef VEXA_GFX_BARRIER_OBJECT_H
#define VEXA_GFX_BARRIER_OBJECT_H

// The barrier object every internal pipeline set embeds, apart from the
// barrier operations so that the set can hold one without their headers.

#include <stdint.h>

#include "gfx/core/vexa_gfx_mem_requirements.h"

struct gfx_device;

#define GFX_BARRIER_RECT_JOB_SIZE 256u
#define GFX_BARRIER_TILE_STATE_SIZE 64u

struct gfx_barrier_object {
    gfx_device *device;
    gfx_mem_requirements requirements;
    uint8_t rect_job[GFX_BARRIER_RECT_JOB_SIZE];
    uint8_t tile_state[GFX_BARRIER_TILE_STATE_SIZE];
};

#endif
