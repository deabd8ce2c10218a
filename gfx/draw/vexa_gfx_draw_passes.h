#ifndef VEXA_GFX_DRAW_PASSES_H
#define VEXA_GFX_DRAW_PASSES_H

// Draw-time compute passes: the GPU has no geometry or tessellation stage
// of its own, and restarts, adjacency, primitive counting and captured
// transform feedback need work the vertex stage cannot do alone, so short
// sequences of compute jobs run ahead of a draw's vertex work. Each job
// runs one of the pipeline's internal programs, or a compiled stage of the
// application's program, over buffers the previous jobs filled. The jobs of
// a sequence are linked through their next-job words; the draw links the
// first one into the pass's chain.

#include <stdint.h>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"

// Roles of the internal jobs, as tagged.
enum {
    GFX_TAG_COUNTER_QUERY = 22,
    GFX_TAG_COUNTER = 23,
    GFX_TAG_CAPTURE_PLAIN = 30,
    GFX_TAG_CAPTURE_INDEXED = 31,
    GFX_TAG_CAPTURE_SETUP = 32,
    GFX_TAG_GEOMETRY_FINAL = 40,
    GFX_TAG_GEOMETRY_INDEX = 44,
    GFX_TAG_GEOMETRY_COUNT = 45,
    GFX_TAG_GEOMETRY_SETUP = 46,
    GFX_TAG_GEOMETRY_SCAN = 47,
    GFX_TAG_ADJACENCY = 56,
    GFX_TAG_TESS_SETUP = 60,
    GFX_TAG_TESSELLATOR = 61,
    GFX_TAG_TESS_FIRST = 62, // 62 to 68 by slot
};
// Compiled stages run as compute jobs, by stage kind.
#define GFX_TAG_STAGE 0x100u
#define GFX_STAGE_KIND_TESS_CONTROL 3u
#define GFX_STAGE_KIND_TESS_EVAL 5u
#define GFX_STAGE_KIND_COUNTING 7u
#define GFX_STAGE_KIND_GEOMETRY 8u

#define GFX_PASS_MAX_JOBS 16u
#define GFX_PASS_BINDINGS 13u
#define GFX_TESS_PARAMS_SIZE 56u

// Record sizes.
#define GFX_GEOMETRY_RECORD_SIZE 176u      // the geometry description
#define GFX_GEOMETRY_PASS_ABD_SIZE 64u     // the counting chain's four attribute buffer descriptors
#define GFX_TESS_PASS_RECORD_SIZE 136u     // the tessellation description's used bytes
#define GFX_TESS_PARAMETER_BLOCK_SIZE 288u // its 18 attribute buffer descriptors
#define GFX_TESS_BBOX_DESCRIPTOR 3u        // the one every patch reads its bounding box through
#define GFX_TESS_BBOX_SIZE 32u
#define GFX_COUNTER_RECORD_SIZE 20u
#define GFX_CAPTURE_RECORD_SIZE 96u
#define GFX_CAPTURE_OUTPUTS 64u

struct gfx_pass_job {
    uint8_t *job;
    uint32_t tag; // GFX_TAG_*, or GFX_TAG_STAGE + stage kind
};

// One binding of an internal job: an address and its size or offset.
struct gfx_pass_binding {
    uint64_t address;
    uint32_t value;
};

// A bound transform-feedback buffer (address 0: none at this index).
using gfx_capture_buffer = gfx_xfb_buffer;

// What the passes read beside the job emission's context.
struct gfx_pass_context {
    gfx_draw_emit_context *draw;
    const gfx_device *device;
    gfx_dispatch_memory *memory;
    uint64_t sync_record;     // the pass's synchronisation record
    uint64_t draw_parameters; // the draw record's parameter address
    uint8_t *vertex_params;   // the draw's vertex parameter block
    uint32_t layer_count;
    // The bound index buffer.
    uint64_t index_address;
    uint32_t index_buffer_size;
    // Viewport {x, y, width, height}, depth range, pass size and line width
    // of the draw state.
    float viewport[4];
    float depth_range[2];
    uint32_t pass_size[2];
    float line_width;
    // Compiled stages: shader descriptors and resource records by kind.
    uint64_t stage_shaders[GFX_STAGE_KIND_GEOMETRY + 1];
    gfx_stage_resources *stage_resources[GFX_STAGE_KIND_GEOMETRY + 1];
    uint32_t geometry_invocations;
    // The vertex stage's output attribute buffer descriptors (with their
    // count) and output semantics, which the draw's record names.
    uint64_t vertex_output_abd;
    uint32_t vertex_output_abd_count;
    uint64_t vertex_output_semantics;
    // The geometry stage's output attribute buffer descriptors (with their
    // count) and output semantics.
    uint64_t geometry_output_abd;
    uint32_t geometry_output_abd_count;
    uint64_t geometry_output_semantics;
    uint8_t geometry_layered; // the program's layered-rendering byte
    // The geometry stage's recorded input in the draw's copied tables of
    // the stage before it (NULL: it reads none).
    uint64_t *input_attribute;
    uint8_t *input_buffer;
    uint32_t patch_size; // input vertices per patch
    // The tessellation stages' outputs: the control stage's vertices per
    // patch, and per stage its output attribute buffer descriptors (with
    // their count) and output semantics.
    uint32_t control_output_vertices;
    uint64_t control_output_abd;
    uint32_t control_output_abd_count;
    uint64_t control_output_semantics;
    uint64_t eval_output_abd;
    uint32_t eval_output_abd_count;
    uint64_t eval_output_semantics;
    // The control stage's vertex-index input in the draw's copied tables
    // (NULL: it reads none through an attribute).
    uint64_t *control_index_attribute;
    uint8_t *control_index_buffer;
    uint8_t position_output;  // the program has a bounding-box output
    uint32_t spacing;         // the program's spacing byte
    uint8_t clockwise;        // the program's vertex-order byte
    uint64_t counter_address; // of the active query
    // Transform feedback.
    gfx_capture_buffer capture_buffers[4];
    uint8_t capture_mode; // 0 points, 1 lines, 2 triangles
    uint8_t offsets_changed;
    uint64_t offsets_address;        // four carried position words, bound when changed
    const uint64_t *capture_outputs; // the program's 64 output attribute descriptors
    // The last vertex stage's output attribute buffer descriptors and
    // attribute descriptors: the capture job reads the captured outputs
    // through them as its primary arrays (0: left unset).
    uint64_t capture_input_abd;
    uint64_t capture_input_ad;
    uint32_t capture_output_count; // how many of them are captured
    uint64_t capture_state;        // the object's per-buffer write positions
    // The active transform-feedback query's result area (0: none) and type.
    uint64_t capture_query_address;
    uint32_t capture_query_type;
    // What the passes leave.
    gfx_pass_job jobs[GFX_PASS_MAX_JOBS];
    uint32_t job_count;
    uint8_t *first_job;
    uint8_t *index_job;
    uint8_t *geometry_record;
    uint8_t *tess_record;
    uint8_t *counter_record;
    uint8_t *capture_record;
    uint8_t capture_pending;
    uint8_t capture_query_updated; // a capture wrote the active query's counters
    uint32_t primitive_limit;
    uint32_t max_tls;
    uint32_t max_wls;
    uint8_t tess_params[GFX_TESS_PARAMS_SIZE];
};

void gfx_geometry_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx);
void gfx_adjacency_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx);
void gfx_tessellation_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx);
void gfx_counter_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx);
void gfx_capture_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx);

// What the counter pass writes, from the device's two counting programs;
// false (nothing added) when the device lacks them.
bool gfx_counter_pass_mem_requirements(const gfx_device *device, gfx_mem_requirements *requirements);

// The jobs of the geometry pass: internal jobs 0 to 2 (the layer, block and
// sum passes) over the draw's geometry description at binding 1; the final
// job (the allocator: the region, the description, the draw's per-draw
// values, the output descriptors, the output job and the output
// semantics); the reorder job, which reads the draw's indices through its
// own attribute arrays. The description names each.
uint8_t *gfx_geometry_internal_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t which,
                                   uint8_t *record);
uint8_t *gfx_geometry_final_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *record,
                                const uint8_t *geometry);
uint8_t *gfx_geometry_index_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *record);
// The primitive type the geometry stage receives (points 0, lines 1, line
// loop 2, line strip 3, triangles 4 ... triangle strip with adjacency 10).
uint32_t gfx_geometry_input_primitive(const gfx_pipeline *pipeline);

// The jobs of the tessellation pass. Internal jobs of pipeline slot T<slot>
// bind, by flag, the device's connectivity-length table at binding 0 (only
// outside isolines and point mode), its connectivity table at binding 0 and
// the draw's tessellation description at binding 1; the _ext form also
// takes the uniforms (56 bytes, 52 for pass 3, none for pass 3 of
// isolines). The evaluation job is NULL when an index-driven job runs the
// stage in its vertex half.
enum : uint32_t {
    GFX_TESS_BIND_LENGTH_TABLE = 1,
    GFX_TESS_BIND_CONNECTIVITY_TABLE = 2,
    GFX_TESS_BIND_DESCRIPTION = 4,
    GFX_TESS_PUSH_PARAMS = 8,
};
uint8_t *gfx_tess_stage_job(gfx_pass_context *ctx);
uint8_t *gfx_tess_eval_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx);
uint8_t *gfx_tess_internal_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t slot, uint32_t flags);
uint8_t *gfx_tess_internal_job_ext(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t slot, uint32_t flags);
// The allocator: the region, the description, the shared descriptors, the
// four jobs after it, the evaluation job (none in IDVS), the tiler job
// (none when a geometry shader follows), and both stages' outputs, at
// bindings 0 to 12.
uint8_t *gfx_tessellator_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *const after[4],
                             const uint8_t *params, const uint8_t *evaluation);

// The capture job's secondary arrays: buffer k's attribute buffer at index
// k, sized for `vertices`, then (unless `index_input` is
// GFX_CAPTURE_NO_INDEX_SLOT) the slow pass's index buffer; the attribute
// array starts with that pass's index attribute (gfx_xfb_index_input),
// then the program's 64 output attribute descriptors with each offset
// raised by its buffer's misalignment. Returns the buffer array; the
// bound count and the attribute array come back through the pointers.
#define GFX_CAPTURE_NO_INDEX_SLOT 0xFFFFFFFFu
uint8_t *gfx_capture_buffers_emit(gfx_pass_context *ctx, uint32_t vertices, uint32_t index_input, uint32_t *buffers,
                                  uint8_t **attributes);

// The 56 bytes of uniforms of pass 1 and pass 3.
void gfx_tessellation_params(const gfx_pipeline *pipeline, const gfx_pass_context *ctx,
                             uint8_t out[GFX_TESS_PARAMS_SIZE]);
// Vertices per primitive of an output class, 0 above 10.
uint32_t gfx_output_class_vertices(uint32_t output_class);
// The primitive limit of the bound buffers (GFX_XFB_NO_LIMIT when none has
// a stride) and the vertex count each is described with (rounded down to
// whole primitives).
uint32_t gfx_capture_primitive_limit(const gfx_capture_buffer buffers[4], uint8_t mode, uint32_t *vertices);

// A stage's input read through an attribute: one component per vertex of
// a primitive from a buffer, or from no buffer.
void gfx_attribute_patch_buffer(uint64_t *attribute, uint8_t buffer[GFX_BUFFER_DESC_SIZE], uint32_t component_type,
                                uint32_t vertices, uint64_t address, uint32_t bytes);
void gfx_attribute_patch_bufferless(uint64_t *attribute, uint8_t buffer[GFX_BUFFER_DESC_SIZE], uint32_t vertices);

// The address of a stage's recorded attribute or buffer entry in a draw's
// copied table, 0 when the index is negative.
uint64_t gfx_stage_varying_slot(const void *table, int32_t index);
uint64_t gfx_stage_buffer_slot(const void *table, int32_t index);

// Private: an internal job of a pipeline slot, appended to the sequence.
uint8_t *gfxp_pass_internal_job(gfx_pass_context *ctx, const gfx_pipeline_internal *slot,
                                const gfx_compute_program *program, const void *push, uint32_t push_size,
                                const gfx_pass_binding *bindings, uint32_t binding_count);
uint8_t *gfxp_pass_stage_job(gfx_pass_context *ctx, uint32_t kind, uint32_t invocations);

#endif
