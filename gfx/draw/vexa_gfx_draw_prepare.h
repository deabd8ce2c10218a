#ifndef VEXA_GFX_DRAW_PREPARE_H
#define VEXA_GFX_DRAW_PREPARE_H

// The pipeline states a front end draws and dispatches with: the create
// information it keeps up to date, and the pipeline built from it again
// only when a part of it moved, the program changed, the pass changed or
// the memory of the last build went with its batch.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_pipeline.h"

struct gfx_draw_state;
struct gfx_program_variant;
struct gfx_render_pass_desc;

// What moved in a graphics pipeline state since its pipeline was built.
#define GFX_PIPELINE_STATE_PROGRAM 0x01u
#define GFX_PIPELINE_STATE_INPUT_ASSEMBLY 0x02u
#define GFX_PIPELINE_STATE_RASTER 0x04u
#define GFX_PIPELINE_STATE_MULTISAMPLE 0x08u
#define GFX_PIPELINE_STATE_DEPTH_STENCIL 0x10u
#define GFX_PIPELINE_STATE_BLEND 0x20u
#define GFX_PIPELINE_STATE_VERTEX_INPUT 0x40u
// Attachment records, full-write bits, depth and stencil presence and the
// depth format.
#define GFX_PIPELINE_STATE_ATTACHMENTS 0x80u
#define GFX_PIPELINE_STATE_ALL 0xFFu

struct gfx_graphics_pipeline_state {
    // The next build's create information (device and program are filled
    // in by the build) and vertex input.
    gfx_pipeline_create_info info;
    const gfx_vertex_input_template *vertex_input; // NULL or vertex_template
    gfx_vertex_input_template vertex_template;
    // The program: what names it, its pipeline view and its resources.
    const void *program;
    gfx_pipeline_program pipeline_program;
    const gfx_resource_layout *layout;
    uint32_t dirty; // GFX_PIPELINE_STATE_*
    // The blend description the next build takes (the application's part
    // from _set_blend, the target formats and samples from the pass), and
    // the blend state built from it that the pipeline reads: held here, so
    // it lives as long as the pipeline. `blend_update`: GFX_BLEND_UPDATE_*
    // still to bring into it.
    gfx_blend_description_info blend_info;
    gfx_draw_blend_state blend;
    uint8_t blend_up;
    uint32_t blend_update;
    // What the built pipeline came from; built 0: nothing to bind.
    uint8_t built;
    const gfx_linear_allocator *built_allocator;
    const gfx_render_pass_desc *built_pass;
    gfx_pipeline pipeline;
    gfx_graphics_pipeline bound; // what gfx_cmd_bind_graphics_pipeline takes
};

struct gfx_compute_pipeline_state {
    const void *built_program; // NULL: nothing built
    gfx_compute_program program;
    gfx_compute_pipeline bound;
};

void gfx_graphics_pipeline_state_clear(gfx_graphics_pipeline_state *state);
// Releases what the blend state holds (blend shaders); the state may be
// cleared and used again afterwards.
void gfx_graphics_pipeline_state_term(gfx_graphics_pipeline_state *state);
// Takes the parts of `wanted` a pipeline holds (input assembly, raster,
// multisample, depth-stencil, view mask, dynamic bits, attachment records
// with the full-write bits and depth and stencil presence) and marks those
// that differ from what the state holds (compared bytewise: zero `wanted`
// before filling it in). Its blend state and depth format are not taken:
// the state builds the one and the pass gives the other.
void gfx_graphics_pipeline_state_update(gfx_graphics_pipeline_state *state, const gfx_pipeline_create_info *wanted);
// Takes the application's part of a blend description (constants, flags,
// logic operation, targets, dynamic constants, extra outputs; compared
// bytewise like _update's), marking the blend moved when it differs. The
// formats, target count and samples are the pass's.
void gfx_graphics_pipeline_state_set_blend(gfx_graphics_pipeline_state *state,
                                           const gfx_blend_description_info *wanted);
// The program `key` names, with its pipeline view (copied) and resource
// layout; NULL `key`: none. A key other than the held one marks it moved.
void gfx_graphics_pipeline_state_set_program(gfx_graphics_pipeline_state *state, const void *key,
                                             const gfx_pipeline_program *program, const gfx_resource_layout *layout);
// The vertex input the next build takes (copied; NULL: none), marked moved
// when it differs from the held one.
void gfx_graphics_pipeline_state_set_vertex_input(gfx_graphics_pipeline_state *state,
                                                  const gfx_vertex_input_template *vertex_input);

// Rebuilds the pipeline of `pipeline_state` when something moved, its
// memory from `allocator`, for draws in `pass` -> 0; 2 when the memory
// cannot be had, 3 without a built program or when the device lacks an
// internal program, or the blend state's status (then nothing is bound).
// `changed`: it must be bound. The colour formats and samples of the
// blend targets and the depth format are the pass's attachments' (none
// without a pass); a change of them moves the blend and attachments.
VEXA_MUST_CHECK uint32_t gfx_draw_state_prepare(gfx_draw_state *state, gfx_graphics_pipeline_state *pipeline_state,
                                                gfx_linear_allocator *allocator, const gfx_render_pass_desc *pass,
                                                uint8_t *changed);
// The compute pipeline of the program `key` names, from its built variant
// and resource layout -> 0, or 3 without a key or a compute program in the
// variant; `changed` when the key is not the one last built.
VEXA_MUST_CHECK uint32_t gfx_compute_state_prepare(const void *key, const gfx_program_variant *variant,
                                                   const gfx_resource_layout *layout,
                                                   gfx_compute_pipeline_state *pipeline_state, uint8_t *changed);

#endif
