#ifndef VEXA_GLES_DRAW_COMMANDS_H
#define VEXA_GLES_DRAW_COMMANDS_H

// The commands a draw or dispatch records once its resources are its
// batch's dependencies: the pipeline, the stages' constants, the programs'
// resource tables, the barrier after transform-feedback writes and the
// draw or dispatch itself.

#include <stdint.h>

struct cpom_program_executable;
struct gfx_command_buffer;
struct gfx_compute_pipeline;
struct gfx_descriptor_set;
struct gfx_dispatch_params;
struct gfx_draw_params;
struct gfx_graphics_pipeline;
struct gfx_program_state;
struct gles_cmd_batch;
struct gles_context;
struct gles_draw_bound_state;
struct gles_draw_call_state;
struct gles_draw_stage_set;
struct gles_resource_binding_table;

// gles_draw_record_resources, with the executable the work runs retained
// by the batch the first time the batch runs it.
bool gles_draw_record_batch_resources(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch,
                                      uint8_t compute);

// Hardware stage code of each stage index (0 compute, 1 vertex ... 5
// fragment).
extern const uint32_t gles_draw_hw_stage_codes[6];

// Pushes the default-uniform blocks of the executable's stages (only the
// compute stage with `compute` set, else the others) whose versions moved
// since `bound` saw them, or all of them when `bound` holds another
// executable's -> false after reporting.
bool gles_draw_push_constants(gles_context *ctx, gfx_command_buffer *buffer, const cpom_program_executable *executable,
                              gles_draw_bound_state *bound, uint8_t compute);

// Binds the resource tables of the stage set's programs (`compute`: of the
// dispatch) -> 0 or the first failing status.
uint32_t gles_draw_bind_programs(gles_context *ctx, const gles_draw_stage_set *stages, const gfx_program_state *program,
                                 gles_cmd_batch *batch, gfx_command_buffer *buffer, uint8_t compute,
                                 gles_draw_bound_state *bound);
// One program's tables in program slot `slot`: rebuilt and bound for the
// stages whose bindings moved since `bound` saw them -> 0 or the status.
uint32_t gles_draw_bind_program_resources(gles_context *ctx, const gles_resource_binding_table *table,
                                          const gfx_program_state *program, gles_cmd_batch *batch,
                                          gfx_command_buffer *buffer, uint8_t compute, uint32_t slot,
                                          gles_draw_bound_state *bound);

// The pipeline state of the next draw or dispatch, built again from the
// render state, program, pass and batch when one of them moved; NULL when
// there is none to draw with (then `status` says whether that is a
// failure: 2 when its memory cannot be had). `changed`: it must be bound.
const gfx_graphics_pipeline *gles_draw_prepare_pipeline(gles_context *ctx, gles_cmd_batch *batch, uint32_t *status,
                                                        uint8_t *changed);
const gfx_compute_pipeline *gles_dispatch_prepare_pipeline(gles_context *ctx, uint32_t *status, uint8_t *changed);
// GLES 1.1: the fixed-function stages' constant blocks, at every draw ->
// false after reporting.
bool gles1_draw_push_constants(gles_context *ctx, gfx_command_buffer *buffer);

// Private: the back-end calls the recording makes, so that tests can see
// or fail them (glesp_record_seams_reset restores the back end's).
struct glesp_record_seams {
    uint32_t (*bind_graphics)(gfx_command_buffer *buffer, const gfx_graphics_pipeline *pipeline);
    uint32_t (*bind_compute)(gfx_command_buffer *buffer, const gfx_compute_pipeline *pipeline);
    uint32_t (*push_blocks)(gfx_command_buffer *buffer, const uint32_t *stages, const uint32_t *sizes,
                            const void *const *data, uint32_t count);
    uint32_t (*bind_set)(gfx_command_buffer *buffer, uint32_t bind_point, uint32_t set_index, gfx_descriptor_set *set);
    uint32_t (*draw)(gfx_command_buffer *buffer, const gfx_draw_params *params);
    uint32_t (*dispatch)(gfx_command_buffer *buffer, const gfx_dispatch_params *params);
};
extern glesp_record_seams glesp_record_seams_current;
void glesp_record_seams_reset();
// Private: the allocator graphics pipelines are built from in place of the
// batch's (NULL: the batch's), so that tests can fail it.
class gfx_linear_allocator;
void glesp_draw_set_pipeline_allocator(gfx_linear_allocator *allocator);

#endif
