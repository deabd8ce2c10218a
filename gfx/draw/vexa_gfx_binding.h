#ifndef VEXA_GFX_BINDING_H
#define VEXA_GFX_BINDING_H

// Descriptor sets and the binding state of a command buffer: which set is
// bound at which index of each bind point, and which kinds of each stage's
// tables must be rebuilt before the next draw or dispatch.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_pipeline_layout.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"

struct gfx_program_state;

// Bind points: draws and dispatches.
#define GFX_BIND_POINT_GRAPHICS 0u
#define GFX_BIND_POINT_COMPUTE 1u
#define GFX_BIND_POINT_COUNT 2u
// Set indices a bind point holds.
#define GFX_BIND_SET_SLOTS 5u

// One set's memory (the same address for the CPU and the GPU), laid out by
// its layout.
struct gfx_descriptor_set {
    void *memory;
    const gfx_descriptor_set_layout *layout;
};

struct gfx_bound_set {
    gfx_descriptor_set *set;
    const uint32_t *uniform_buffer_offsets; // dynamic offsets in bytes, or NULL
    const uint32_t *storage_buffer_offsets;
};

struct gfx_bind_point {
    const gfx_program_state *program;
    uint16_t set_usage; // bit s: the bound program uses set index s
    gfx_bound_set sets[GFX_BIND_SET_SLOTS];
};

struct gfx_binding_table {
    gfx_bind_point points[GFX_BIND_POINT_COUNT];
    gfx_stage_resources stages[GFX_STAGE_COUNT];
};

// Binds the set and marks its kinds dirty in every stage of the program's
// resource layout (none when the layout is NULL or its stage mask is 0).
// 0, or 3 for a set index above 4 or an unknown bind point (nothing bound).
uint32_t gfx_binding_state_bind_set(uint32_t set_index, gfx_descriptor_set *set, gfx_binding_table *table,
                                    uint32_t bind_point, const gfx_resource_layout *resource_layout);

// Marks dirty the kinds of the bound sets the stage has not merged yet.
void gfx_stage_descriptors_mark_pending(gfx_stage_resources *stage, const gfx_pipeline_layout *layout,
                                        const gfx_binding_table *table, uint32_t bind_point);

#endif
