#ifndef VEXA_GFX_CMD_DRAW_H
#define VEXA_GFX_CMD_DRAW_H

// Command-buffer operations that record work into the current chains:
// opening a pass's chains without its begin jobs and closing it, draws,
// dispatches and pipeline barriers. Each is one recording step: what it
// needs is reserved at once and nothing is written when that fails.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_barrier.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"

struct gfx_command_buffer;
struct gfx_image_view;
struct gfx_render_pass_desc;
struct gfx_rect_params;

// What draws of a command buffer share: the emission state with the
// blocks consecutive draws reuse, the pass's chains when they were opened
// by gfx_cmd_begin_pass_chains, the taken dispatch pipeline, the
// occlusion query and the current capture.
struct gfx_cmd_draw_context {
    gfx_draw_emit_context jobs;
    gfx_draw_emit_state state;
    gfx_pass_chain_state chains;
    gfx_dispatch_setup dispatch;
    gfx_occlusion_record occlusion;
    gfx_cmd_capture capture;
    const gfx_job_chain *pass_chain; // the pass the emission state is of
    // What the draw-time compute passes read and leave, and what the
    // counter pass takes (sized once from the device's programs).
    gfx_pass_context passes;
    gfx_mem_requirements counter_requirements;
    uint8_t counter_sized;   // 1 sized, 2 the device has no counting programs
    uint32_t patch_vertices; // input vertices per patch of the next draws
};

// The input vertices per patch of the following tessellated draws.
void gfx_cmd_set_patch_vertices(gfx_command_buffer *buffer, uint32_t vertices);

// Makes `desc` the current pass and opens its chains; `sized` 0 leaves the
// size and layers to the pass that runs the chains, and takes the view
// count from the description. -> 0, 3 for a view count of 0 or above 8
// (nothing current), or the reservation's status.
uint32_t gfx_cmd_begin_pass_chains(gfx_command_buffer *buffer, gfx_render_pass_desc *desc, uint8_t sized,
                                   uint32_t width, uint32_t height, uint32_t views, uint32_t layers);
// Finishes the pass's draws into its chains and clears the current pass.
uint32_t gfx_cmd_close_render_pass(gfx_command_buffer *buffer);
// -> 0, the size check's failure, 3 without a compute program, or the
// reservation's status.
uint32_t gfx_cmd_dispatch(gfx_command_buffer *buffer, const gfx_dispatch_params *params);
// A draw of the bound graphics pipeline in the current pass, with the
// compute passes it needs ahead of its vertex work (tessellation,
// geometry, adjacency, counting, capture) -> 0, 3 without a pipeline or
// a pass, or the reservation's status.
uint32_t gfx_cmd_draw(gfx_command_buffer *buffer, const gfx_draw_params *params);
// A rectangle of the view's image drawn over `destination` (inclusive
// corners) in the open pass, `layers` layers; `filter` 0 filters linearly
// and `flags` go to the rectangle pipeline; `source` (NULL: the whole
// image) gives the image coordinates sampled at the destination's corners
// (x0, y0), (x1, y0), (x0, y1), (x1, y1) -> 0, 2 when the object cannot be
// made, 3 outside a pass, the pipeline's status, or the reservation's. A
// recorded rectangle is shown to the observer (NULL: none) that tests set.
uint32_t gfx_cmd_draw_image_rect(gfx_command_buffer *buffer, const gfx_image_view *view, uint32_t layers,
                                 const int32_t destination[4], uint8_t filter, uint32_t flags, const float source[8]);
typedef void (*gfx_image_rect_observer_fn)(const gfx_image_view *view, const gfx_rect_params *params, void *data);
void gfx_cmd_set_image_rect_observer(gfx_image_rect_observer_fn fn, void *data);
// The record's view mask is replaced by the current pass's (0 outside).
uint32_t gfx_cmd_pipeline_barrier(gfx_command_buffer *buffer, const gfx_barrier_record *record);

#endif
