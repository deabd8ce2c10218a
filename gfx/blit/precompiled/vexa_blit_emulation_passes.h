#ifndef VEXA_BLIT_EMULATION_PASSES_H
#define VEXA_BLIT_EMULATION_PASSES_H

// The rules of the tessellation and geometry emulation chains: which
// internal passes a draw runs, the uniforms they are given, the jobs in
// the order they are linked, and the description fields the back end
// writes when it records them. Pure functions over the draw's facts, so
// the draw recorder and the tests share one statement of them.

#include <stddef.h>
#include <stdint.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"

// ---- Tessellation ----------------------------------------------------------

// The program's tessellation bytes that the chain depends on.
#define GFX_TESS_DOMAIN_ISOLINES 0u
#define GFX_TESS_DOMAIN_TRIANGLES 1u
#define GFX_TESS_DOMAIN_QUADS 2u

struct gfx_tess_variant_facts {
    uint8_t primitive_mode; // 0 isolines, 1 triangles, 2 quads, else isolines
    uint8_t point_mode;
    bool geometry;  // a geometry shader follows
    bool eval_idvs; // the evaluation stage runs in the draw's vertex work
};

// The shader of each internal pass, in chain order.
enum gfx_tess_pass : uint32_t {
    GFX_TESS_PASS1,
    GFX_TESS_PASS2_PATCH,
    GFX_TESS_PASS2_BLOCK,
    GFX_TESS_PASS2_SUM,
    GFX_TESS_PASS_ALLOCATOR,
    GFX_TESS_PASS3_INDEX,
    GFX_TESS_PASS3_POINT,
    GFX_TESS_PASS4_INDEX,
    GFX_TESS_PASS4_POINT,
    GFX_TESS_PASS_COUNT,
};

struct gfx_tess_passes {
    uint32_t shader[GFX_TESS_PASS_COUNT];
};

void gfx_tess_select_passes(const gfx_tess_variant_facts *facts, gfx_tess_passes *out);

// Whether a pass of this selection binds the device's connectivity-length
// table: only outside isolines and point mode, and only pass 1 and the
// triangle-emitting pass-3 index variants.
bool gfx_tess_binds_connectivity_length(const gfx_tess_variant_facts *facts, uint32_t pass);

struct gfx_tess_uniform_facts {
    uint8_t primitive_mode, spacing, vertex_order, point_mode;
    bool bbox_location; // the program has a bounding-box location
    bool y_flipped;     // the command buffer renders with y flipped
    bool clip_depth;    // bit 1 of the device flags
    float viewport[4];  // x, y, w, h
    float depth_range[2];
    uint32_t surface_height;
    int32_t viewport_pixels[2];
    float line_width;
};

// The uniform values of pass 1 (and, cut to 52 bytes, of pass 3).
void gfx_tess_pass_uniforms(const gfx_tess_uniform_facts *facts, tess_pass_uniforms *out);

// One job of a chain: its position among the draw's jobs, the shader it
// runs (0 for the application's own stages) and the position it waits
// for besides the job linked before it (0 for none).
struct gfx_chain_job {
    uint32_t position;
    uint32_t shader;
    uint32_t waits_for;
};

#define GFX_TESS_CHAIN_MAX 11u

struct gfx_tess_chain_addresses {
    uint64_t geom_description;         // 0 without a geometry shader
    uint64_t jobs[GFX_TESS_CHAIN_MAX]; // by chain index
    uint64_t pass_abd, semantic, ctrl_out_abd;
    uint32_t ctrl_out_abd_count, input_points_per_patch, output_points_per_patch;
};

// The jobs of a tessellated draw in link order (control, the nine passes,
// the evaluation job unless it runs in IDVS) and the description's fields
// the back end writes. Returns the number of jobs.
uint32_t gfx_tess_record_chain(const gfx_tess_variant_facts *facts, const gfx_tess_chain_addresses *addresses,
                               gfx_chain_job out[GFX_TESS_CHAIN_MAX], tess_description *desc);

// The constant attribute descriptors the GFX device keeps for the chains:
// one per shared location, each reading its own attribute buffer from the
// start as the location's element type; the 18 of the tessellation passes,
// then the 4 of the geometry counting chain.
#define GFX_TESS_PASS_LOCATIONS 18u
#define GFX_GEOM_PASS_LOCATIONS 4u
#define GFX_EMULATION_PASS_ATTRIBUTES_BYTES ((GFX_TESS_PASS_LOCATIONS + GFX_GEOM_PASS_LOCATIONS) * 8u)
#define GFX_GEOM_PASS_ATTRIBUTES_OFFSET (GFX_TESS_PASS_LOCATIONS * 8u)
void gfx_emulation_pass_attributes(uint8_t out[GFX_EMULATION_PASS_ATTRIBUTES_BYTES]);

// ---- Geometry --------------------------------------------------------------

#define GFX_GEOM_PRIMITIVE_POINTS 0u
#define GFX_GEOM_PRIMITIVE_TRIANGLES 4u
#define GFX_GEOM_PRIMITIVE_TRIANGLE_FAN 6u
#define GFX_GEOM_PRIMITIVE_TRIANGLE_STRIP 5u
#define GFX_GEOM_PRIMITIVE_MAX 10u
#define GFX_PROGRAM_FLAG_DYNAMIC_COUNT 0x80u
#define GFX_GEOM_TESS_RESTART_INDEX 0xFFFFFFFFu

struct gfx_geom_facts {
    uint32_t program_flags;
    uint32_t input_primitive_type;
    bool reorder_flag; // the draw asks for the reorder pass
    bool tessellation; // the tessellation chain feeds the geometry shader
    bool indexed;
    uint32_t restart_index; // the draw's `index_scan_restart_index`
};

struct gfx_geom_passes {
    bool counting; // layer, block, sum and allocator
    bool reorder;
};

void gfx_geom_select_passes(const gfx_geom_facts *facts, gfx_geom_passes *out);

// The reorder pass's uniforms for the description at `geom_address`.
void gfx_geom_reorder_uniforms(const gfx_geom_facts *facts, uint64_t geom_address, geom_reorder_uniforms *out);

// The static count array {A, n, sum, B, counts...}: returns its bytes,
// (n + 4) x 4; writes nothing when `out` is NULL or smaller.
uint32_t gfx_geom_static_counts(uint32_t a, uint32_t b, const uint32_t *counts, uint32_t n, uint32_t *out,
                                uint32_t out_words);

#define GFX_GEOM_CHAIN_MAX 7u

struct gfx_geom_chain_addresses {
    uint64_t jobs[GFX_GEOM_CHAIN_MAX]; // by chain index
    uint64_t first_tiler_job, non_rmu_buffer, static_counts, pass_abd;
    uint64_t out_semantic, out_abd;
    uint32_t out_abd_count;
    uint32_t shader_uses_layers, invocations_per_primitive;
    uint32_t layer_count; // the command buffer's layers
};

// The jobs of a draw's geometry chain in link order (count, layer, block,
// sum, allocator when counting; the output job; the reorder job when
// bound, recorded separately), the description's fields and the draw's
// per-draw values. Returns the number of jobs.
uint32_t gfx_geom_record_chain(const gfx_geom_facts *facts, const gfx_geom_chain_addresses *addresses,
                               gfx_chain_job out[GFX_GEOM_CHAIN_MAX], geom_description *desc, non_rmu_buffer_t *values);

// ---- Adjacency removal -----------------------------------------------------

#define GFX_PRIMITIVE_LINES_ADJACENCY 7u
#define GFX_PRIMITIVE_TRIANGLE_STRIP_ADJACENCY 10u
#define GFX_REMOVE_ADJACENCY_BINDINGS 3u
#define GFX_REMOVE_ADJACENCY_DESCRIPTOR_BYTES 24u

// Whether a draw of this primitive type runs the removal pass: only the
// four adjacency types, and only without a geometry shader to read them.
bool gfx_remove_adjacency_needed(uint32_t primitive_type, bool geometry);

struct gfx_adjacency_facts {
    uint32_t primitive_type;
    bool geometry;
    bool indexed;
    uint32_t restart_index; // the draw's `index_scan_restart_index`
};

struct gfx_remove_adjacency_addresses {
    uint64_t jit_region, parameters, tiler_job;
};

struct gfx_remove_adjacency_pass {
    remove_adjacency_uniforms uniforms;
    uint64_t bindings[GFX_REMOVE_ADJACENCY_BINDINGS]; // region, parameters, tiler job
    bool index_descriptor;                            // the primary arrays describe the draw's index buffer
    gfx_chain_job job;
};

// The pass of a draw: false (and nothing written) when it needs none.
bool gfx_remove_adjacency_record_pass(const gfx_adjacency_facts *facts, const gfx_remove_adjacency_addresses *addresses,
                                      gfx_remove_adjacency_pass *out);

// ---- Transform-feedback capture --------------------------------------------

#define GFX_PROGRAM_FLAG_TESS_EVAL 0x20u
#define GFX_PROGRAM_FLAG_GEOMETRY 0x100u
#define GFX_XFB_BUFFERS 4u
#define GFX_XFB_BINDINGS 14u
#define GFX_XFB_OUTPUTS 64u
// What a binding without a buffer for the draw is given.
#define GFX_XFB_NO_BUFFER 0x8000000000000000ull
#define GFX_XFB_MODE_POINTS 0u
#define GFX_XFB_MODE_LINES 1u
#define GFX_XFB_MODE_TRIANGLES 2u
// A transform-feedback query of two values (written and needed).
#define GFX_XFB_QUERY_TWO_VALUES 6u
#define GFX_XFB_NO_LIMIT 0xFFFFFFFFu

struct gfx_xfb_buffer {
    uint64_t address; // 0: no buffer bound at this index
    uint32_t size;
    uint32_t stride;
};

// The programs a capturing pipeline binds, in slot order: prepare, fast
// capture, slow capture.
#define GFX_XFB_PASSES 3u
void gfx_xfb_bind_passes(uint32_t out[GFX_XFB_PASSES]);

// The primitives the buffers hold: per buffer with a stride, its whole
// elements, halved for lines, thirded for triangles; the least of them.
// Buffers without a stride, and any mode but the three, limit nothing.
uint32_t gfx_xfb_max_primitives(const gfx_xfb_buffer buffers[GFX_XFB_BUFFERS], uint32_t mode);
// The vertices every buffer's descriptor is sized for: the least whole
// element count of the buffers with a stride, rounded down to whole
// primitives; 0 when no buffer has a stride.
uint32_t gfx_xfb_capture_vertices(const gfx_xfb_buffer buffers[GFX_XFB_BUFFERS], uint32_t mode);

struct gfx_xfb_facts {
    uint32_t program_flags; // GFX_PROGRAM_FLAG_*
    bool indexed;
    uint32_t primitive_type;
    uint32_t restart_index;
    bool copy_positions_in; // the command buffer carries positions over
    uint32_t mode;          // GFX_XFB_MODE_*
    gfx_xfb_buffer buffers[GFX_XFB_BUFFERS];
    bool query_active;
    uint32_t query_type;
    uint32_t num_attributes;
};

// How the slow pass's `index_buffer` is described.
enum gfx_xfb_index_input : uint32_t {
    GFX_XFB_INDEX_NONE,     // the default format, no buffer
    GFX_XFB_INDEX_DRAW,     // the draw's index buffer
    GFX_XFB_INDEX_EMULATED, // 32-bit indices the prepare pass describes
};

struct gfx_xfb_addresses {
    uint64_t description, state, outputs, tiler_job, index_buffer, geom_description;
    uint64_t positions_in[GFX_XFB_BUFFERS];
    uint64_t query_result;
    uint64_t capture_job;
};

struct gfx_xfb_passes {
    bool slow;
    uint32_t index_input; // gfx_xfb_index_input; NONE on the fast path
    uint32_t prepare_shader, capture_shader;
    xfb_prepare_uniforms prepare;
    xfb_capture_uniforms capture;
    uint32_t capture_uniform_bytes;
    uint64_t prepare_bindings[GFX_XFB_BINDINGS];
    uint64_t capture_bindings[GFX_XFB_BINDINGS];
    uint32_t capture_binding_count; // 14 slow, 1 fast
    bool positions_consumed;        // the carried positions were bound
    gfx_chain_job jobs[2];          // prepare, capture
};

// Whether the draw needs the slow capture: tessellation, geometry, an
// index buffer or a primitive type other than points, lines, triangles.
bool gfx_xfb_slow_path(uint32_t program_flags, bool indexed, uint32_t primitive_type);

// The passes of a capturing draw and the description's fields the back end
// writes (the capture job, the bound buffers' strides).
void gfx_xfb_record_passes(const gfx_xfb_facts *facts, const gfx_xfb_addresses *addresses, gfx_xfb_passes *out,
                           xfb_description *desc);

// ---- Primitives-generated query --------------------------------------------

#define GFX_PG_PREPARE_BINDINGS 4u
#define GFX_PG_COUNT_BINDINGS 5u
#define GFX_PG_FLAG_TESS 1u
#define GFX_PG_FLAG_GEOMETRY 2u
#define GFX_PG_FLAG_ADJACENCY 4u

struct gfx_pg_query_facts {
    uint32_t program_flags; // GFX_PROGRAM_FLAG_*
    uint32_t primitive_type;
    bool indexed;
};

// How the counting pass's `index_buffer` is described.
enum gfx_pg_index_input : uint32_t {
    GFX_PG_INDEX_NONE,     // the default format, no buffer
    GFX_PG_INDEX_DRAW,     // the draw's index buffer
    GFX_PG_INDEX_EMULATED, // 32-bit indices the prepare pass describes
};

struct gfx_pg_query_addresses {
    uint64_t description, tiler_job, geom_description, index_descriptors, result;
};

struct gfx_pg_query_passes {
    uint32_t flags;
    uint32_t index_input; // gfx_pg_index_input
    uint64_t prepare_bindings[GFX_PG_PREPARE_BINDINGS];
    uint32_t prepare_binding_count;
    uint64_t count_bindings[GFX_PG_COUNT_BINDINGS];
    gfx_chain_job jobs[2]; // prepare, counting
};

// The pair of a draw under an active query: false (nothing written) when
// the program's geometry count is dynamic, which counts by itself.
bool gfx_pg_query_record_passes(const gfx_pg_query_facts *facts, const gfx_pg_query_addresses *addresses,
                                gfx_pg_query_passes *out);

#endif
