#ifndef VEXA_GFX_PIPELINE_H
#define VEXA_GFX_PIPELINE_H

// Graphics pipelines: what a draw needs that depends only on the pipeline
// (program, topology, views, fragment state) is worked out once when the
// pipeline is built, so that each draw adds only what varies. Building has
// two phases: gfx_pipeline_prepare fixes the flags, the jobs a draw uses,
// the internal programs of its compute passes and the per-draw memory;
// gfx_pipeline_finish, after the pipeline's own memory was reserved, fills
// the view list, the geometry stream table and the blend blocks.
//
// A prepared pipeline holds pointers into itself (its auxiliary jobs point
// at their programs): it must not be moved.

#include <stdint.h>

#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/draw/vexa_gfx_vertex_input.h"
#include "gfx/submit/vexa_gfx_desc.h"

struct gfx_device;

// Program slots of a variant: 0 and 1 vertex, 2 and 3 tessellation
// control, 4 and 5 tessellation evaluation, 6 to 8 geometry (7 the counting
// variant), 9 and 10 fragment.
#define GFX_PIPELINE_SLOTS 13u
#define GFX_PIPELINE_SLOT_VERTEX 1u
#define GFX_PIPELINE_SLOT_TESS_CONTROL 3u
#define GFX_PIPELINE_SLOT_TESS_EVAL 5u
#define GFX_PIPELINE_SLOT_COUNTING 7u
#define GFX_PIPELINE_SLOT_GEOMETRY 8u
#define GFX_PIPELINE_SLOT_FRAGMENT 10u

// Property bits of a stage.
#define GFX_STAGE_PROP_INDEX_DRIVEN (1u << 11)
#define GFX_STAGE_PROP_SECONDARY (1u << 12)
#define GFX_STAGE_PROP_SAMPLE_SHADING (1u << 13)
// Fragment stages whose order the pipeline leaves to them.
#define GFX_STAGE_PROP_ORDERED 0x231u

// Flags of a program set.
#define GFX_PROGRAM_SET_TESSELLATION (1u << 3)
#define GFX_PROGRAM_SET_STAGE_KIND (1u << 5)
#define GFX_PROGRAM_SET_GEOMETRY (1u << 8)

// Topology codes.
enum {
    GFX_TOPOLOGY_POINTS = 0,
    GFX_TOPOLOGY_LINES = 1,
    GFX_TOPOLOGY_LINE_STRIP = 2,
    GFX_TOPOLOGY_LINE_LOOP = 3,
    GFX_TOPOLOGY_TRIANGLES = 4,
    GFX_TOPOLOGY_TRIANGLE_STRIP = 5,
    GFX_TOPOLOGY_TRIANGLE_FAN = 6,
    GFX_TOPOLOGY_LINES_ADJACENCY = 7,
    GFX_TOPOLOGY_LINE_STRIP_ADJACENCY = 8,
    GFX_TOPOLOGY_TRIANGLES_ADJACENCY = 9,
    GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY = 10,
};

// Tessellation domains.
#define GFX_TESS_DOMAIN_ISOLINES 0u

// Pipeline flags.
#define GFX_PIPELINE_INDEX_DRIVEN 0x01u
#define GFX_PIPELINE_TESSELLATION 0x02u
#define GFX_PIPELINE_GEOMETRY 0x04u
#define GFX_PIPELINE_VERTEX 0x08u

// Dynamic state bits.
#define GFX_DYNAMIC_DEPTH_BIAS 0x04u
#define GFX_DYNAMIC_STENCIL_COMPARE 0x08u
#define GFX_DYNAMIC_STENCIL_WRITE 0x10u
#define GFX_DYNAMIC_STENCIL_REFERENCE 0x20u
#define GFX_DYNAMIC_FRAGMENT_MASK 0x3Cu
#define GFX_DYNAMIC_CONSTANT_BLOCK 0x40u

// Raster flags.
#define GFX_RASTER_NO_DEPTH_CLIP 0x01u
#define GFX_RASTER_FLAG 0x02u
#define GFX_RASTER_DEPTH_BIAS 0x04u

// Multisample flags.
#define GFX_MULTISAMPLE_COVERAGE 0x01u
#define GFX_MULTISAMPLE_SAMPLE_SHADING 0x02u
#define GFX_MULTISAMPLE_ALPHA_FLAG 0x04u

// Depth formats whose constant bias the GPU reads one unit lower.
#define GFX_PIPELINE_BIAS_ADJUST_FORMATS                                                                               \
    {                                                                                                                  \
        150u, 151u, 155u, 223u                                                                                         \
    }

// Internal programs of the draw-time passes.
#define GFX_PIPELINE_TESS_SLOTS 9u
#define GFX_PIPELINE_GEOMETRY_SLOTS 4u
#define GFX_PIPELINE_CAPTURE_SLOTS 3u

// A stage's outputs as the draw-time passes read them: its output
// attribute buffer descriptors with their count, its output attribute
// descriptors and its output semantics, one 32-bit buffer kind per
// descriptor (0: none recorded).
struct gfx_stage_outputs {
    uint64_t abd;
    uint32_t abd_count;
    uint64_t ad;
    uint64_t semantics;
};

// What the draw-time passes read of a program's stages beside its slots.
struct gfx_program_pass_facts {
    uint8_t spacing;         // tessellation spacing byte (4: not given)
    uint8_t clockwise;       // tessellation vertex-order byte
    uint8_t layered;         // the geometry stage writes the layer
    uint8_t position_output; // a bounding-box output is recorded
    uint32_t control_output_vertices;
    uint32_t geometry_invocations;
    gfx_stage_outputs vertex, control, eval, geometry;
    gfx_stage_outputs last; // the last vertex stage's, which a capture reads
    // Transform feedback: the 64 output attribute descriptors, how many are
    // captured, and each buffer's stride.
    const uint64_t *capture_outputs;
    uint32_t capture_output_count;
    uint32_t capture_strides[4];
};

// The program as a pipeline reads it: per slot its property word and
// storage, the set's stages, its tables and its fragment stage.
struct gfx_pipeline_program {
    uint32_t slot_mask; // bit k: slot k present
    uint32_t properties[GFX_PIPELINE_SLOTS];
    uint64_t storage_address[GFX_PIPELINE_SLOTS]; // thread-storage descriptors
    uint8_t storage_byte[GFX_PIPELINE_SLOTS];     // bits 4-5 the register allocation
    uint32_t set_flags;                           // GFX_PROGRAM_SET_*
    uint8_t tess_triangles;                       // the tessellation stage outputs triangles
    uint8_t tess_points;                          // ... or points
    uint8_t tess_domain;                          // 0 isolines, 1 and 2 the surface domains
    uint8_t tess_point_mode;
    uint8_t geometry_output; // 0 points, 1 line strip, 2 triangle strip
    uint8_t capture;         // transform feedback is captured by a compute pass
    uint8_t driver_uniforms; // reads the draw state's driver uniform block
    uint32_t tls_bytes;      // per thread
    // Per-draw copies of its stage tables, and its uniform-buffer table.
    gfx_mem_requirements table_requirements;
    gfx_stage_program ubo;
    uint32_t per_view_records;
    uint32_t tess_table_entries;
    uint32_t tess_second_entries;
    uint32_t geometry_table_entries;
    uint32_t counter_table_entries;
    uint32_t program_table_entries[2];
    // Geometry streams.
    uint32_t stream_words[2];
    uint32_t stream_count;
    const uint32_t *stream_counts;
    // Fragment stage: its 64 prepared render-state bytes (NULL: none), its
    // record, register demand and what blending reads of it.
    const uint8_t *fragment_render_state;
    const void *fragment_record;
    uint32_t fragment_registers;
    gfx_blend_program blend;
    gfx_program_pass_facts passes;
};

struct gfx_program_variant;
// The pipeline's view of a built program variant: its slots, properties,
// storage, stage modes, the stage tables' per-draw copies and its fragment
// stage. What the variant does not record (table entry counts of the
// draw-time passes, geometry streams, capture, fragment output records)
// stays zero for the caller to set.
void gfx_pipeline_program_from_variant(gfx_pipeline_program *out, const gfx_program_variant *variant);

struct gfx_input_assembly {
    uint8_t restart;
    uint8_t topology;
    uint8_t reserved[6];
    uint8_t data[32]; // what the tessellation pass copies
};
static_assert(sizeof(gfx_input_assembly) == 40, "40-byte input-assembly records");

struct gfx_pipeline_raster {
    uint8_t flags;        // GFX_RASTER_*
    uint8_t polygon_mode; // 0 fill, 1 lines, 2 points, 3 lines and points
    uint8_t discard;      // 1: rasteriser discard
    uint8_t cull;         // 1 front faces, 2 back faces
    float line_width;
    uint8_t coverage_off; // 1: the coverage word is 0
    uint8_t option;
    float line_words[2];
    float bias_constant;
    float bias_slope;
    float bias_clamp;
    uint8_t front_ccw;        // counter-clockwise triangles face front
    uint8_t provoking_vertex; // 0 to 3
};

struct gfx_pipeline_multisample {
    uint8_t enabled;
    uint8_t samples;
    uint16_t sample_mask;
    uint8_t flags; // GFX_MULTISAMPLE_*
};

struct gfx_pipeline_depth_stencil {
    uint8_t depth_test;
    uint8_t depth_write;
    uint8_t depth_compare;
    uint8_t stencil_test;
    gfx_stencil_face front;
    gfx_stencil_face back;
    uint8_t write_mask[2];
};

struct gfx_pipeline_create_info {
    gfx_device *device;
    const gfx_pipeline_program *program;
    // Several programs selected by a mask (slot i program i), or none.
    const gfx_pipeline_program *const *variants;
    uint32_t variant_mask;
    gfx_input_assembly input_assembly;
    gfx_pipeline_raster raster;
    gfx_pipeline_multisample multisample;
    gfx_pipeline_depth_stencil depth_stencil;
    const uint8_t *view_record; // NULL: the default one
    uint8_t view_mask;
    const gfx_draw_blend_state *blend;
    uint8_t options[3];  // the first non-zero one is kept
    uint8_t option_bits; // bits 0-1 and 6 are kept
    uint8_t order;       // the fragment order is the application's
    uint8_t own_stage_kind;
    uint8_t dynamic;       // GFX_DYNAMIC_*
    uint8_t late_fragment; // early fragment tests stay off
    // Attachments: the depth format id, and the records the fragment flags
    // read, one per colour target (the first as many as the blend state has
    // targets count).
    uint8_t has_depth;
    uint8_t has_stencil;
    uint16_t depth_format;
    gfx_fragment_attachment_record attachments[GFX_ATTACHMENT_RECORDS];
    // Bit i: colour target i writes all its channels; bits 8 and 9 the
    // depth and stencil attachments.
    uint32_t full_write_mask;
    uint32_t vertex_word;
    uint32_t resource_word;
};

// An internal program of a draw-time pass: the built-in program, its job
// and the push-constant size of its resource record.
struct gfx_pipeline_internal {
    uint32_t builtin_id; // 0: slot unused
    uint32_t push_size;
    uint8_t missing; // the device has no such program
    gfx_compute_program program;
    gfx_aux_job job;
};

struct gfx_pipeline_storage_word {
    uint64_t address;
    uint32_t size_class; // registers: 64, 32, or 0
};

struct gfx_pipeline_fragment_variant {
    uint8_t render_state[GFX_RENDER_STATE_SIZE];
    const void *stage_record;
};

struct gfx_pipeline_fragment_state {
    uint8_t dynamic_mask;
    uint8_t has_second;
    gfx_pipeline_fragment_variant variants[2];
    uint8_t bias_adjust;
    uint8_t fill;
    uint32_t coverage_word;
    uint8_t *static_block[2];
    uint8_t *blend_array[2];
    uint32_t descriptor_count[2];
};

struct gfx_pipeline {
    gfx_mem_requirements requirements;
    gfx_mem_requirements saved;
    gfx_tls_requirement storage; // of the internal programs
    uint8_t flags;               // GFX_PIPELINE_*
    uint8_t needs_vertex_job;
    uint8_t uses_index_driven_job;
    uint8_t secondary_variant;
    gfx_pipeline_storage_word storage_words[2]; // slots 0 and 9
    gfx_pipeline_internal tess[GFX_PIPELINE_TESS_SLOTS];
    gfx_pipeline_internal geometry[GFX_PIPELINE_GEOMETRY_SLOTS];
    gfx_pipeline_internal index_prep;
    gfx_pipeline_internal adjacency;
    gfx_pipeline_internal capture[GFX_PIPELINE_CAPTURE_SLOTS];
    gfx_pipeline_fragment_state fragment;
    // Fields taken from the create information.
    uint8_t line_fill;
    uint8_t point_fill;
    uint8_t front_ccw;
    uint8_t provoking_vertex;
    gfx_pipeline_multisample multisample;
    uint8_t raster_flag;
    uint8_t option;
    float line_width;
    float line_words[2];
    uint32_t blend_fragment_flags;
    gfx_input_assembly input_assembly;
    uint8_t option_bits;
    const gfx_pipeline_program *program;
    uint8_t fragment_order;
    uint32_t discard;
    uint32_t coverage_word;
    uint8_t raster_option;
    uint32_t stage_kind;
    uint8_t view_mask;
    const uint8_t *view_record;
    const gfx_pipeline_program *const *variants;
    uint32_t variant_mask;
    uint32_t topology; // input topology of tessellation pipelines
    uint8_t output_class;
    uint32_t extra_storage;
    uint8_t dynamic;
    // Phase two.
    uint32_t vertex_word;
    uint32_t resource_word;
    uint32_t *view_list;      // 16 bytes per view
    uint32_t *geometry_table; // stream words and counts
    const gfx_vertex_input_template *vertex_input;
};

// Phase one; cannot fail (a missing internal program fails phase two).
void gfx_pipeline_prepare(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info);
// Phase two: 0, 1 when the view list or a static blend block cannot be
// had, 2 for the geometry stream table or the dynamic blend array, 3 when
// the device lacks one of the internal programs. On failure the pipeline
// is unusable and the caller releases it.
VEXA_MUST_CHECK uint32_t gfx_pipeline_finish(gfx_pipeline *pipeline, gfx_linear_allocator *allocator,
                                             const gfx_pipeline_create_info *info);
// Forgets what phase two reserved (the allocator owns the memory).
void gfx_pipeline_release(gfx_pipeline *pipeline);

// Steps of phase one.
void gfx_pipeline_setup_fields(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info);
void gfx_pipeline_add_tessellation(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info);
void gfx_pipeline_add_geometry(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info);
void gfx_pipeline_add_capture(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info);
void gfx_pipeline_choose_jobs(gfx_pipeline *pipeline);
void gfx_pipeline_fragment_state_init(gfx_pipeline_fragment_state *state, const gfx_pipeline_create_info *info,
                                      bool fill);
// -> whether a second variant is needed.
bool gfx_pipeline_fragment_properties(gfx_pipeline_fragment_state *state, const gfx_pipeline_create_info *info,
                                      uint32_t d);
// Steps of phase two.
VEXA_MUST_CHECK uint32_t gfx_pipeline_view_list_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator);
VEXA_MUST_CHECK uint32_t gfx_pipeline_geometry_table_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator);
VEXA_MUST_CHECK uint32_t gfx_pipeline_blend_arrays_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator,
                                                         const gfx_pipeline_create_info *info);

// The draw entry point's steps around the two phases: the build record
// keeps what the vertex-input emission needs.
struct gfx_pipeline_build {
    const void *pipeline_record;
    const gfx_vertex_input_template *vertex_input;
    uint32_t vertex_word;
    gfx_pipeline *pipeline;
};
void gfx_pipeline_prepare_with_create_info(gfx_pipeline_build *build, const gfx_pipeline_create_info *info,
                                           const void *pipeline_record, const gfx_vertex_input_template *vertex_input,
                                           gfx_pipeline *pipeline);
VEXA_MUST_CHECK uint32_t gfx_pipeline_finish_with_create_info(gfx_pipeline_build *build,
                                                              gfx_linear_allocator *allocator,
                                                              const gfx_pipeline_create_info *info,
                                                              gfx_pipeline *pipeline);

// Private: adds `size` bytes of command memory and raises the alignment
// to at least `alignment` (the sizes are already whole).
void gfxp_pipeline_add(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment);
// Private: an internal program with its job and resource record sized
// for its push constants and `bindings` storage buffers (a value word
// each beside the push constants).
void gfxp_pipeline_internal(gfx_pipeline *pipeline, gfx_pipeline_internal *slot, const gfx_device *device,
                            uint32_t builtin_id, uint32_t push_size, uint32_t bindings);
bool gfxp_pipeline_slot(const gfx_pipeline_program *program, uint32_t slot);

#endif
