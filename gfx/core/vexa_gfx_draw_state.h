#ifndef VEXA_GFX_DRAW_STATE_H
#define VEXA_GFX_DRAW_STATE_H

// The draw state every command buffer embeds, and the builders that bring
// it up and down: set-up and reset, per-stage set binding, the active query
// and its counters, the job sorter and preload record of the current pass,
// the device's sticky resources, the command buffer's internal pipelines
// and the per-view auxiliary work of a pass.

#include <stdint.h>

#include "gfx/core/vexa_gfx_draw_fields.h"
#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_pass_views.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"

struct cctx_device_context;
struct gfx_command_buffer;
struct gfx_device;
struct gfx_memory;

// A counter address the active query does not use.
#define GFX_COUNTER_NONE 0x8000000000000000ull
#define GFX_QUERY_COUNTERS 4u
#define GFX_DRAW_BOUND_SETS 2u
#define GFX_BUILTIN_EXECUTE_SECONDARY 57u

// What the active query of a pass records its counters into.
struct gfx_draw_query {
    uint64_t counters[GFX_QUERY_COUNTERS];
    uint32_t ended;
};

// A program-stage set bound to the draw state: the stages it serves.
struct gfx_stage_set {
    uint32_t stage_mask; // bit 0 vertex ... bit 5 compute
    uint8_t multi_stage; // without it the set serves the stage it is bound for
};

struct gfx_draw_bound_set {
    const gfx_stage_set *set;
    const gfx_resource_layout *layout;
};

// Uploaded push constants or uniform block of a stage: the data in the GPU
// stream and the descriptor word naming it.
struct gfx_push_entry {
    const void *data;
    uint64_t descriptor;
};
#define GFX_PUSH_ENTRIES 6u // one per stage when the state keeps per-stage entries

struct gfx_draw_state {
    gfx_device *device;
    uint8_t protected_mode; // the caller's value
    uint8_t initialised;
    uint8_t single_core_group; // bit 0 of the device's flags
    uint8_t dirty;             // GFX_DRAW_DIRTY_*
    uint32_t draw_flags;
    gfx_draw_viewport viewport;
    void *viewport_desc; // the viewport descriptor draws share until it changes
    gfx_index_binding index_buffer;
    gfx_draw_vertex_state vertex;
    // The active query and the counters of the pass.
    gfx_draw_query *query;
    const void *counter_owner;
    uint64_t counters[GFX_QUERY_COUNTERS];
    uint8_t query_active;
    uint8_t counters_pending;
    uint8_t query_ended;
    // Bound program-stage sets: graphics, compute.
    gfx_draw_bound_set bound[GFX_DRAW_BOUND_SETS];
    uint8_t bound_flags[GFX_DRAW_BOUND_SETS];
    gfx_binding_table bindings; // the six stage records among them
    gfx_job_sorter sorter;
    gfx_preload_record preload;
    gfx_pass_views pass;
    uint32_t pass_counters[2];
    uint8_t first_draw;
    // Without per-stage entries compute uses entry 1, every other stage 0.
    gfx_push_entry push[GFX_PUSH_ENTRIES];
    uint8_t per_stage_push;
};

void gfx_draw_state_clear(gfx_draw_state *state);
// -> what a draw block of the state takes of command memory.
const gfx_dispatch_requirements *gfx_draw_state_init(gfx_draw_state *state, gfx_device *device, uint8_t value);
void gfx_draw_state_reset(gfx_draw_state *state);
// Binds the set for `stage` and marks pending descriptors in the stages it
// serves.
void gfx_draw_state_bind_set(gfx_draw_state *state, const gfx_stage_set *set, const gfx_resource_layout *layout,
                             uint32_t stage);
void gfx_draw_state_set_query(gfx_draw_state *state, gfx_draw_query *query);
void gfx_draw_state_clear_query(gfx_draw_state *state);
// Counter addresses of 0 mean none. NULL addresses: no counters pending.
void gfx_draw_state_begin_counters(gfx_draw_state *state, const void *owner,
                                   const uint64_t addresses[GFX_QUERY_COUNTERS]);
// -> the active query, which took the addresses, or NULL when none was
// active.
gfx_draw_query *gfx_draw_state_end_counters(gfx_draw_state *state, const void *owner,
                                            const uint64_t addresses[GFX_QUERY_COUNTERS]);
gfx_mem_requirements gfx_draw_state_pass_requirements(const gfx_command_buffer *buffer, const gfx_draw_state *state);
void gfx_draw_state_end_pass(gfx_command_buffer *buffer, gfx_draw_state *state, gfx_job_chain_list *list,
                             gfx_dispatch_memory *memory, gfx_pass_chain_state *pass);

// The rectangle-draw pipelines a command buffer keeps beside the blit
// engine's pipeline.
struct gfx_rect_pipeline_record {
    uint8_t kind; // 1, 2
    gfx_mem_requirements size;
};
struct gfx_cmd_internal_pipelines {
    gfx_device *device;
    gfx_rect_pipeline_record rect[2];
};
void gfx_cmd_buffer_internal_pipelines_init(gfx_cmd_internal_pipelines *record, gfx_device *device);

// Adds the per-view auxiliary job of a pass, once per view of the mask (one
// view for mask 0).
void gfx_view_aux_requirements(gfx_dispatch_requirements *record, const gfx_device *device, uint32_t view_mask);
// Sticky resources: the memory's page with the access bits in its low 12
// bits -> the kernel's status.
uint32_t gfx_sticky_resource_map(cctx_device_context *ctx, const gfx_memory *memory, uint32_t access);
uint32_t gfx_sticky_resource_unmap(cctx_device_context *ctx, const gfx_memory *memory, uint32_t access);
// The population count of `mask`, or `fallback` when the mask is 0.
uint32_t gfx_bit_count_or(uint32_t fallback, uint32_t mask);
void gfx_device_get_base_context(cctx_device_context **out, const gfx_device *device);

#endif
