#ifndef VEXA_GFX_PIPELINE_TRACKER_H
#define VEXA_GFX_PIPELINE_TRACKER_H

// The pipeline tracker of a GLES frame state: it notices which groups of
// the fixed-function state changed since the last draw and, before a draw,
// finds or builds the graphics pipeline they call for, through the pool
// and the program's dictionary when there is a pool, else straight into
// the draw record.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_pipeline_cache.h"

#define GFX_GROUP_BLEND_STATE 0x1A8u
#define GFX_TRACKER_DRAW_PART_SIZE 40u
#define GFX_TRACKER_VARIANT_BIT 0x02u

struct gfx_pipeline_tracker;

// What a draw is recorded with: the part every draw record carries, the
// pipeline, and what its vertex input emission takes.
struct gfx_pipeline_draw_record {
    uint8_t part[GFX_TRACKER_DRAW_PART_SIZE];
    gfx_pipeline *pipeline; // NULL until a build succeeded
    const gfx_vertex_input_template *vertex_input;
    gfx_mem_requirements vertex_input_size;
    gfx_pipeline space; // the pipeline of the path without a pool
};

// The GLES side's part of a build: fills the create information of the
// tracker's state records for the pass's begin object and the two words,
// with `blend` as its blend state, updating that first when
// `update_blend` (`entry`: the pool entry that holds the references, NULL
// without a pool) -> 0 or a status.
struct gfx_pipeline_tracker_source {
    uint32_t (*create_info)(void *data, const gfx_pipeline_tracker *tracker, const gfx_pass_begin_object *begin,
                            const uint32_t words[2], gfx_draw_blend_state *blend, bool update_blend,
                            gfx_pipeline_entry *entry, gfx_blend_dependency_list *dependencies,
                            gfx_pipeline_create_info *info);
    void *data;
};

struct gfx_pipeline_tracker {
    gfx_device *device;
    // The bound program variant's vertex input, and the template built
    // from it.
    const gfx_vertex_input_state *vertex_input;
    const gfx_program_special_attributes *special;
    gfx_vertex_input_template vertex_template;
    gfx_pipeline_states states;
    uint8_t draw_part[GFX_TRACKER_DRAW_PART_SIZE];
    uint8_t flag;
    uint8_t second; // enters the key
    uint16_t dirty; // GFX_GROUP_*
    uint32_t variant_mask;
    uint16_t format_index; // of the depth/stencil format
    gfx_draw_blend_state blend;
    uint8_t patch_blend; // the fragment program takes the blend patching
    const gfx_blend_output *blend_outputs;
    gfx_pipeline_dict *dict; // the program's
    gfx_pipeline_pool *pool; // NULL: build into the draw record
    gfx_pipeline_key_record key;
    gfx_linear_allocator *allocator; // the frame's; finishing takes from it
    gfx_pipeline_tracker_source source;
    uint32_t builds; // pipelines prepared, for statistics
};

void gfx_pipeline_tracker_init(gfx_pipeline_tracker *tracker, gfx_device *device, uint8_t flag,
                               gfx_pipeline_pool *pool);
void gfx_pipeline_tracker_term(gfx_pipeline_tracker *tracker);
// -> 0 with `changed` 1 when the record changed; 2 when no pool entry can
// be had, 3 without a source or a pool without a dictionary, or the
// build's status. A failed build leaves the record without a pipeline and
// the groups dirty, so the next draw tries again.
uint32_t gfx_pipeline_tracker_prepare(gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record,
                                      const uint32_t words[2], const gfx_render_pass_desc *pass,
                                      gfx_blend_dependency_list *dependencies, uint8_t *changed);
uint32_t gfx_pipeline_tracker_build_direct(gfx_pipeline_tracker *tracker, gfx_pipeline_draw_record *record,
                                           const uint32_t words[2], const gfx_pass_begin_object *begin,
                                           gfx_blend_dependency_list *dependencies);

#endif
