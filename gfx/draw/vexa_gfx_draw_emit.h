#ifndef VEXA_GFX_DRAW_EMIT_H
#define VEXA_GFX_DRAW_EMIT_H

// Draw emission: a draw is recorded in two passes over the same inputs.
// gfx_draw_mem_requirements adds up everything the draw will write; the
// caller reserves it at once, and gfx_draw_emit writes the draw's
// descriptors, uniform blocks and jobs into that memory and files the jobs
// with the pass's job sorter. Emission cannot fail and must never write
// past what the requirements asked for.

#include <stddef.h>
#include <stdint.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_draw_fields.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/draw/vexa_gfx_draw_passes.h"
#include "gfx/draw/vexa_gfx_pipeline.h"

// The parameters of one draw call. For a direct draw the first 16 bytes
// (non-indexed) or 20 bytes (indexed) are the GL indirect command record
// and are copied to the GPU as they stand.
struct gfx_draw_params {
    uint32_t count; // vertices or indices
    uint32_t instance_count;
    uint32_t first;         // first vertex, or first index
    uint32_t base;          // base vertex (indexed) or base instance
    uint32_t base_instance; // indexed draws
    uint64_t indirect_address;
    uint64_t indirect_offset;
    uint32_t indirect_word;
    uint8_t indexed;
    uint8_t indirect;
    uint8_t reserved;
    uint8_t index_range; // the caller knows the indices' range
    uint32_t min_index;
    uint32_t max_index;
};

// Fields of the 160-byte draw record that emission writes: the record is
// the drawcall_description the block's draw-call job reads.
#define GFX_DRAW_RECORD_INDEX_BUFFER uint32_t(offsetof(drawcall_description, index_buffer_address))
#define GFX_DRAW_RECORD_PARAMETERS uint32_t(offsetof(drawcall_description, param_buffer_address))
#define GFX_DRAW_RECORD_TILER_JOB uint32_t(offsetof(drawcall_description, tiler_job_address))
#define GFX_DRAW_RECORD_VERTEX_PARAMS uint32_t(offsetof(drawcall_description, non_rmu_buffer_address))
#define GFX_DRAW_RECORD_INDEX_SIZE uint32_t(offsetof(drawcall_description, index_size))
#define GFX_DRAW_RECORD_INDEX_COUNT uint32_t(offsetof(drawcall_description, index_buffer_size))
#define GFX_DRAW_RECORD_VERTEX_JOB uint32_t(offsetof(drawcall_description, vertex_job_address))
#define GFX_DRAW_RECORD_VIEWPORT uint32_t(offsetof(drawcall_description, vpd_address))
#define GFX_DRAW_RECORD_SCAN_VARIANT uint32_t(offsetof(drawcall_description, index_shader_variant))
#define GFX_DRAW_RECORD_RESTART_MASK uint32_t(offsetof(drawcall_description, index_scan_restart_index))
#define GFX_DRAW_RECORD_XFB uint32_t(offsetof(drawcall_description, xfb_address))
#define GFX_DRAW_RECORD_PG_QUERY uint32_t(offsetof(drawcall_description, pg_query_address))
#define GFX_DRAW_RECORD_VERTEX_IN_AD uint32_t(offsetof(drawcall_description, vertex_in_ad_address))
#define GFX_DRAW_RECORD_VERTEX_IN_ABD uint32_t(offsetof(drawcall_description, vertex_in_abd_address))
#define GFX_DRAW_RECORD_VERTEX_IN_AD_COUNT uint32_t(offsetof(drawcall_description, vertex_in_ad_count))
#define GFX_DRAW_RECORD_VERTEX_IN_ABD_COUNT uint32_t(offsetof(drawcall_description, vertex_in_abd_count))
#define GFX_DRAW_RECORD_VERTEX_OUT_ABD uint32_t(offsetof(drawcall_description, vertex_out_abd_address))
#define GFX_DRAW_RECORD_VERTEX_OUT_SEMANTICS uint32_t(offsetof(drawcall_description, vertex_out_semantic_address))
#define GFX_DRAW_RECORD_VERTEX_OUT_ABD_COUNT uint32_t(offsetof(drawcall_description, vertex_out_abd_count))
#define GFX_DRAW_RECORD_DIVISORS uint32_t(offsetof(drawcall_description, offset_divisor_array_address))
#define GFX_DRAW_RECORD_TESS uint32_t(offsetof(drawcall_description, tess_address))
#define GFX_DRAW_RECORD_GEOM uint32_t(offsetof(drawcall_description, geom_address))

// Draw kind bits of the draw record (GFX_DRAW_KIND_*).
#define GFX_DRAW_KIND_STAGES GFX_DRAW_KIND_EMULATED

// Per-draw uniform blocks.
#define GFX_SYSVALS_SIZE 144u
#define GFX_SYSVALS_RESERVE 150u
#define GFX_VERTEX_PARAMS_SIZE 112u
#define GFX_VIEWPORT_RESERVE 80u
#define GFX_VERTEX_PARAMS_FIRST 0x58u
#define GFX_VERTEX_PARAMS_BASE_INSTANCE 0x5Cu
#define GFX_VERTEX_PARAMS_INDIRECT 0x60u

// Reserved uniform buffers a draw writes in each stage record it uses.
#define GFX_RESERVED_UBO_VERTEX_PARAMS 7u
#define GFX_RESERVED_UBO_VIEW_BLOCK 8u
#define GFX_RESERVED_UBO_SYSVALS 9u
#define GFX_RESERVED_UBO_DRIVER 10u
#define GFX_DRIVER_UNIFORM_WINDOW 256u

#define GFX_DRAW_STAGE_RECORDS 5u

// A pass's list of viewport descriptors whose scissor waits for the pass
// size (linked through their link word).
struct gfx_viewport_patch_list {
    uint8_t *head;
};

// The draw state as draw emission reads and updates it: the job view of
// the pass (cursor, views, sorter, preload), the pass, the viewport and
// scissor, the blocks draws share, and the per-stage records.
struct gfx_draw_emit_state {
    gfx_draw_emit_context *jobs;
    gfx_dispatch_memory *memory; // for filing and the block scans
    gfx_pass_context *passes;    // NULL: the pipeline needs no draw-time pass
    uint32_t device_word;        // bit 1: symmetric clip-space depth
    // The pass: its size (0 x 0 while unknown) and layers.
    uint32_t width, height;
    uint32_t layer_count;
    gfx_draw_viewport viewport;
    int32_t scissor[4]; // x, y, width, height
    uint8_t scissor_empty;
    uint8_t scissor_dirty;
    uint8_t transform; // GFX_TRANSFORM_*
    uint8_t constants[16];
    // The active query record (NULL: none) and its counter address.
    const void *query;
    uint64_t counter_address;
    const gfx_mem_requirements *counter_requirements; // kept by the device
    // Transform feedback.
    uint8_t feedback_bound;
    uint8_t feedback_kind;
    // Occlusion query slots in use, and the pass's fragment chain.
    uint32_t occlusion_slots;
    gfx_job_chain *fragment_chain;
    // Blocks consecutive draws share until a setter drops them.
    uint8_t *sysvals;
    uint8_t *viewport_desc;
    gfx_viewport_patch_list patches;
    // The driver's uniform block (NULL: none) and whether a draw used it.
    uint8_t *driver_uniforms;
    uint8_t driver_uniforms_used;
    // Per-stage records: 0 serves every stage unless `separate_records`.
    gfx_stage_resources *stages[GFX_DRAW_STAGE_RECORDS];
    uint8_t separate_records;
    uint8_t per_layer_table;
    gfx_index_binding index_buffer;
    const gfx_draw_vertex_state *vertex;
    gfx_vertex_input_tables vertex_tables;
    // Per view: the vertex total and whether its chain is used.
    uint64_t view_vertices[GFX_EMIT_MAX_VIEWS];
    uint8_t view_used[GFX_EMIT_MAX_VIEWS];
    uint64_t pass_vertices;
    uint32_t max_tls;
    uint8_t first_draw;
    uint32_t dirty_mask;
    // The draw being emitted.
    uint8_t *record;
};

// -> zero requirements when the draw is culled.
gfx_mem_requirements gfx_draw_mem_requirements(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state,
                                               const gfx_draw_params *params, const gfx_job_chain_list *list);
void gfx_draw_emit(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state,
                   gfx_job_chain_list *list, const gfx_draw_params *params);

// Steps of gfx_draw_emit.
// -> whether the draw produces nothing (rasteriser discard with nothing to
// count or capture).
bool gfx_draw_culled(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state);
uint32_t gfx_draw_kind(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state, const gfx_draw_params *params);
// A 48-byte descriptor for the scissor {min x, min y, max x, max y}; put
// on the patch list while the pass size is unknown.
uint8_t *gfx_draw_emit_viewport(gfx_cmd_cursor *cursor, gfx_draw_emit_state *state, const uint32_t scissor[4]);
void gfx_draw_note_extra_block(const gfx_pipeline *pipeline, gfx_draw_emit_state *state);
// The 144-byte block of system values, or the cached one.
uint8_t *gfx_draw_emit_sysvals(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state);
// Fills the 144 bytes at `block`.
void gfx_draw_sysvals_fill(const gfx_pipeline *pipeline, const gfx_draw_emit_state *state, uint8_t *block);
void gfx_draw_emit_draw_words(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state,
                              const gfx_draw_params *params);
uint8_t *gfx_draw_emit_vertex_params(gfx_cmd_cursor *cursor, gfx_draw_emit_state *state, const gfx_draw_params *params);
void gfx_draw_emit_attribute_tables(const gfx_pipeline *pipeline, gfx_cmd_cursor *cursor, gfx_draw_emit_state *state);
void gfx_draw_emit_stage_buffers(const gfx_pipeline *pipeline, gfx_draw_emit_state *state,
                                 const uint8_t *vertex_params);
// The description fields of what the draw's passes and vertex input wrote:
// the vertex stage's output descriptors, semantics and count,
// transform-feedback and query records, tessellation and geometry
// descriptions (`passes` may be NULL), the vertex input tables (NULL when
// the draw emitted none). -> whether the draw runs an emulation chain.
bool gfx_draw_record_pass_fields(uint8_t *record, const gfx_pass_context *passes,
                                 const gfx_vertex_input_tables *vertex_input);
// Files the jobs the draw's passes wrote at their positions among the
// draw's jobs: the tessellation chain, adjacency removal, the geometry
// reorder pass, the geometry chain, capture and counting.
void gfx_draw_file_pass_jobs(const gfx_pass_context *passes, gfx_draw_jobs *filed);
// The index-scan program of a draw whose index range is unknown, or -1.
int32_t gfx_draw_index_scan_variant(uint32_t index_size, uint32_t restart_mask, const gfx_draw_params *params);

#endif
