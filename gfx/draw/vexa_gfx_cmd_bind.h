#ifndef VEXA_GFX_CMD_BIND_H
#define VEXA_GFX_CMD_BIND_H

// The pipelines a command buffer binds for its draws and dispatches, and
// the descriptor sets bound beside them.

#include <stdint.h>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_dispatch.h"

struct gfx_command_buffer;
struct gfx_device;
struct gfx_pipeline;

// Dynamic bits of a graphics pipeline: what the draw state keeps of its
// own rather than taking from the pipeline.
#define GFX_PIPELINE_DYNAMIC_VIEWPORT 0x01u
#define GFX_PIPELINE_DYNAMIC_SCISSOR 0x02u

// A bound graphics pipeline: the built pipeline, the stages its layout
// serves, and the static state a bind hands the draw state.
struct gfx_graphics_pipeline {
    const gfx_pipeline *pipeline;
    gfx_stage_set stages;
    const gfx_resource_layout *layout;
    uint8_t modes[2];
    uint8_t dynamic; // GFX_PIPELINE_DYNAMIC_*
    gfx_draw_viewport viewport;
    uint32_t scissor[4]; // x, y, width, height; the last three 16-bit
};

struct gfx_compute_pipeline {
    const gfx_compute_program *program;
    gfx_stage_set stages;
    const gfx_resource_layout *layout;
};

// What the command buffer keeps of the bound pipelines.
struct gfx_cmd_pipelines {
    const gfx_graphics_pipeline *graphics;
    const gfx_compute_pipeline *compute;
    uint8_t compute_pending; // the next dispatch takes the compute pipeline
    uint8_t modes[2];
    int32_t scissor[4];
    uint8_t scissor_changed;
};

// A dispatch's pipeline as gfx_cmd_take_dispatch_pipeline gives it: the
// program and what its indirect and pilot parts take.
struct gfx_dispatch_setup {
    const gfx_compute_program *program;
    gfx_dispatch_requirements resources;
};

// -> 0. NULL unbinds: later draws fail with 3 until a pipeline is bound.
uint32_t gfx_cmd_bind_graphics_pipeline(gfx_command_buffer *buffer, const gfx_graphics_pipeline *pipeline);
// -> 0. NULL unbinds; the pending change is dropped.
uint32_t gfx_cmd_bind_compute_pipeline(gfx_command_buffer *buffer, const gfx_compute_pipeline *pipeline);
// Binds `set` at `set_index` of the bind point with the layout of the
// pipeline bound there -> 0, or 3 for a set index above 4 or an unknown
// bind point.
uint32_t gfx_cmd_bind_descriptor_set(gfx_command_buffer *buffer, uint32_t bind_point, uint32_t set_index,
                                     gfx_descriptor_set *set);
// Takes a pending compute pipeline change into `setup` for `params`
// (`taken` 1) -> 0; without one `taken` is 0 and nothing changes.
uint32_t gfx_cmd_take_dispatch_pipeline(gfx_cmd_pipelines *pending, gfx_dispatch_setup *setup, const gfx_device *device,
                                        const gfx_dispatch_params *params, uint8_t *taken);

#endif
