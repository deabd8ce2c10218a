#ifndef VEXA_GFX_DRAW_JOBS_H
#define VEXA_GFX_DRAW_JOBS_H

// The jobs of a draw: a vertex job and a tiler job per view, or one
// index-driven job that runs the position shader, tiles and carries the
// fragment draw descriptor; their primitive words, the dynamic render
// state block the fragment draw descriptor points at, and the per-view or
// per-layer copies. Everything is written into command memory that the
// draw reserved beforehand.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

#define GFX_EMIT_MAX_VIEWS 8u

// Bytes a job block takes for `views` copies at the job's per-view stride,
// the first job's prefix included.
#define GFX_DRAW_JOB_RESERVE(stride, views) ((stride) * (views)-48u)

// Offsets inside draw jobs.
#define GFX_VERTEX_JOB_SHADER 120u
#define GFX_VERTEX_JOB_LOCAL_STORAGE 176u
#define GFX_TILER_JOB_RENDER_STATE 184u
#define GFX_TILER_JOB_VIEWPORT 224u
#define GFX_TILER_JOB_OCCLUSION 232u
#define GFX_TILER_JOB_LOCAL_STORAGE 240u
#define GFX_IDVS_JOB_SHADER 312u
#define GFX_IDVS_JOB_LOCAL_STORAGE 368u

// Surface-transform bits of the draw state.
#define GFX_TRANSFORM_ROTATE 0x01u
#define GFX_TRANSFORM_FLIP_X 0x02u
#define GFX_TRANSFORM_FLIP_Y 0x04u

// Device flag: the GL conventions (symmetric clip-space depth, the line
// first-vertex rule).
#define GFX_DEVICE_FLAG_GL_CONVENTIONS 0x02u

// Bit 3 of a view's flag byte: its fragment work takes the alternative
// local storage.
#define GFX_EMIT_VIEW_ALT_STORAGE 0x08u

// What a pass keeps per view (or per layer).
struct gfx_emit_view {
    gfx_job_chain *chain; // its vertex-and-tiler chain
    uint64_t tiler_context;
    uint64_t local_storage;
    uint64_t local_storage_alt;
    uint8_t flags;
    uint64_t occlusion;
};

// The draw state's values of the dynamic fields.
struct gfx_dynamic_values {
    float bias_constant;
    float bias_slope;
    float bias_clamp;
    uint8_t compare_mask[2]; // front, back
    uint8_t write_mask[2];
    uint8_t reference[2];
};

// The render state block draws point at, until it must change.
struct gfx_dynamic_block {
    uint8_t *block;
    const uint8_t *blend;
    uint32_t count;
};

struct gfx_draw_emit_context {
    gfx_cmd_cursor *cursor;
    uint32_t device_flags;
    uint32_t view_count; // views or layers of the pass
    gfx_emit_view views[GFX_EMIT_MAX_VIEWS];
    // The draw state.
    uint8_t occlusion_mode;
    uint32_t occlusion_slots; // active occlusion slots, 0: none
    uint8_t first_vertex;     // the first-vertex flag
    uint8_t restart_option;   // bit 1: no restart
    uint8_t query_active;
    uint8_t transform; // GFX_TRANSFORM_*
    uint8_t first_draw;
    uint8_t variant_change;
    uint8_t dirty; // dynamic-state bits changed since the last block
    gfx_dynamic_values dynamic;
    gfx_dynamic_block render_state;
    uint64_t viewport;
    gfx_stage_resources *vertex_resources;   // record 0
    gfx_stage_resources *fragment_resources; // record 4, or 0 with one record
    const gfx_draw_program *draw_program;
    gfx_stage_memory *stage_memory;
    // Per-view slices of the vertex and fragment tables, for the copies
    // (NULL: the copies keep view 0's).
    const gfx_view_table *view_tables[2];
    gfx_job_sorter *sorter;
    gfx_preload_record *preload;
    // The draw.
    uint8_t indexed;
    uint8_t index_type; // GFX_INDEX_*
    uint8_t index_size; // bytes
    uint32_t vertex_count;
    uint8_t point_size_output; // the last stage writes the point size
    uint64_t vertex_shader;    // slot 1's shader descriptor
    uint64_t vertex_words[2];  // the program's pointer and count
    uint32_t vertex_output_word;
    // Layered geometry draws.
    uint8_t per_layer_table;  // the draw state keeps a per-layer job table
    uint8_t *geometry_record; // the geometry pass's record
    gfx_job_chain_list *list;
    void *draw_record;
    // What emission leaves for the rest of the draw.
    uint8_t *vertex_job;
    uint8_t *tiler_job;
    uint32_t restart_mask;
    uint8_t used_alt_storage;
};

void gfx_draw_emit_vertex_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx);
// -> whether the alternative local storage was used.
bool gfx_draw_emit_tiler_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx);
bool gfx_draw_emit_idvs_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, bool with_vertex, bool secondary);
void gfx_draw_fill_primitive(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, uint8_t *job,
                             uint8_t *fragment_draw);
// -> whether the alternative local storage was used.
bool gfx_draw_fill_fragment_draw(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, uint8_t *fragment_draw);
void gfx_dynamic_state_emit(const gfx_pipeline_fragment_state *state, gfx_cmd_cursor *cursor,
                            gfx_draw_emit_context *ctx);
void gfx_draw_copy_view_jobs(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx);
// Layers 1 and up of a layered geometry draw get copies of its tiler job,
// or, without a per-layer table, a node for when the list runs inside a
// render pass as a secondary list.
void gfx_draw_copy_view_tiler_jobs(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx);

// The node of a layered draw whose copies are made later.
struct gfx_view_aux_node {
    gfx_view_aux_node *next;
    uint64_t kind; // 1: per-layer tiler copies
    void *draw_record;
    uint64_t reserved[3];
};
static_assert(sizeof(gfx_view_aux_node) == 48, "48-byte nodes");
// Appends to the list's per-view auxiliary nodes.
void gfx_view_aux_node_append(gfx_job_chain_list *list, gfx_view_aux_node *node);
#define GFX_GEOMETRY_RECORD_LAYERS 88u
#define GFX_GEOMETRY_RECORD_LAYER_TABLE 96u

// The draw mode a pipeline draws with (GFX_DRAW_MODE_*).
uint8_t gfx_draw_mode(const gfx_pipeline *pipeline);
// The restart mask of an indexed draw: all ones of the index size, or 0.
uint32_t gfx_draw_restart_mask(const gfx_pipeline *pipeline, const gfx_draw_emit_context *ctx);

#endif
