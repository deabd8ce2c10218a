#ifndef VEXA_BLIT_PASS_RECORDS_H
#define VEXA_BLIT_PASS_RECORDS_H

// The GPU records through which the internal compute passes and a draw's
// jobs find each other, the descriptors the back end stages for a pass,
// and the rules of draw-call batches: draw kinds, the index-scan variant,
// the draw-call program of a batch and the positions of a draw's jobs.
// The records are read and written by GPU code, so their layout is fixed
// to the byte; the static_asserts below hold it.

#include <stddef.h>
#include <stdint.h>

// A 64-bit GPU address as the shaders see it: two 32-bit words, low first.
struct gpu_address {
    uint32_t lo;
    uint32_t hi;
};

struct gpu_dcd {
    uint32_t flags;
    int32_t primary_attr_offset;
    uint32_t primitive_index_base_value;
    uint32_t reserved;
    gpu_address vertex_position_array_address;
    gpu_address uniform_remap_table_address;
    gpu_address image_desc_ptr_table_address;
    gpu_address sample_array_address;
    gpu_address register_mapped_uniform_data_address;
    gpu_address rsd_address;
    gpu_address primary_attr_buffer_array_address;
    gpu_address primary_attr_array_address;
    gpu_address secondary_attr_buffer_array_address;
    gpu_address secondary_attr_array_address;
    gpu_address viewport_desc_address;
    gpu_address occlusion_query_result_address;
    gpu_address fbd_address; // compute jobs: the thread-storage descriptor
};

struct gpu_compute_job {
    uint32_t job_desc[8];
    uint32_t job_dims;
    uint32_t job_dims_split;
    uint32_t job_task_split;
    uint32_t reserved2[5];
    gpu_dcd dcd;
};

struct gpu_primitive_data {
    uint32_t primitive_flags;
    int32_t base_vertex_offset;
    uint32_t primitive_restart_index;
    uint32_t num_indices_minus_1;
    gpu_address index_array_address;
};

struct gpu_tiler_job {
    uint32_t job_desc[8];
    uint32_t job_dims;
    uint32_t job_dims_split;
    gpu_primitive_data shared_primitive_data;
    gpu_address point_size_array_pointer;
    gpu_address tiler_descriptor_pointer;
    uint32_t reserved[12];
    gpu_dcd dcd;
    uint32_t padding[2];
};

struct jit_memory_region {
    gpu_address base_address;
    uint32_t size_in_bytes;
    uint32_t used_bytes;
    uint32_t pages_to_initially_commit;
    uint32_t pages_to_grow_on_page_fault;
    gpu_address error_flag_address;
};

struct non_rmu_buffer_t {
    gpu_address vertex_and_index_ptr;
    gpu_address next_vertex_and_index_ptr;
    gpu_address index_buffer_out_ptr;
    int32_t IndexOffset_tc;
    uint32_t PaddedInstanceSize_tc;
    uint32_t NumWorkGroups_c[3];
    int32_t IndexOffset_g;
    uint32_t NumWorkGroups_tc[3];
    uint32_t PaddedInstanceSize_g;
    uint32_t NumWorkGroups_g[3];
    uint32_t LayerMax;
    int32_t VertexInstanceIDOffset[2];
    uint32_t BaseVertexBaseInstance[2];
    uint32_t DrawID;
    uint32_t unused[3]; // the blocks that hold one use 100 bytes
};

// The bytes of a non_rmu_buffer_t that its blocks cover.
#define GFX_NON_RMU_BLOCK_BYTES 100u

struct drawcall_description {
    gpu_address index_buffer_address;
    gpu_address param_buffer_address;
    gpu_address tiler_job_address;
    gpu_address non_rmu_buffer_address;
    uint32_t index_size;
    uint32_t index_buffer_size; // in indices
    gpu_address xfb_address;
    gpu_address pg_query_address;
    gpu_address vertex_job_address;
    gpu_address vertex_in_ad_address;
    gpu_address vertex_in_abd_address;
    uint32_t vertex_in_ad_count;
    uint32_t vertex_in_abd_count;
    gpu_address vertex_out_abd_address;
    gpu_address vertex_out_semantic_address;
    gpu_address offset_divisor_array_address;
    gpu_address vpd_address;
    uint32_t index_shader_variant;
    uint32_t index_buffer_offset;
    uint32_t vertex_out_abd_count;
    uint32_t index_scan_restart_index;
    uint32_t index_scan_minimum;
    uint32_t index_scan_maximum;
    gpu_address tess_address;
    gpu_address geom_address;
};

// The tiler descriptor of a render pass.
struct gpu_td {
    gpu_address polygon_list;
    uint32_t level_mask_and_sample_pattern;
    uint32_t frame_buffer_width_height;
    uint32_t reserved_1[2];
    gpu_address heap_descriptor_pointer;
    uint32_t tile_weight[8];
    uint32_t reserved_2[16];
    uint32_t private_state[16];
};

// The tiler heap descriptor.
struct gpu_hd {
    uint32_t cdsbp_0;
    uint32_t heap_size;
    gpu_address heap_pointer;
    gpu_address low_pointer;
    gpu_address high_pointer;
};

// A thread-storage descriptor.
struct gpu_tsd {
    uint32_t words[12];
};

// What an indirect compute dispatch reads; a 16-byte structure of which
// the shader uses 12 bytes.
struct dispatch_indirect_parameters {
    uint32_t workgroup_count[3];
    uint32_t unused;
};

// The tessellation chain's record of one draw: the totals pass 2 leaves,
// the jobs the allocator patches and the tables they share. The counts at
// the end are not known when the chain is recorded.
struct tess_description {
    uint32_t total_sum[4];
    gpu_address geom_address;
    gpu_address ctrl_job_address;
    gpu_address pass1_job_address;
    gpu_address pass2_patch_job_address;
    gpu_address pass2_block_job_address;
    gpu_address pass2_sum_job_address;
    gpu_address pass3_index_job_address;
    gpu_address pass3_point_job_address;
    gpu_address pass_abd_address;
    gpu_address semantic_address;
    gpu_address index_buffer_ad_address;
    gpu_address ctrl_out_abd_address;
    uint32_t ctrl_out_abd_count;
    uint32_t input_points_per_patch;
    uint32_t output_points_per_patch;
    uint32_t patch_count;
    uint32_t block_count;
    uint32_t block_block_count;
    uint32_t padding[2]; // the blocks that hold one use 136 bytes
};

#define GFX_TESS_DESCRIPTION_BYTES 136u
#define GFX_TESS_DESCRIPTION_ALIGNMENT 64u
// The attribute buffer descriptors all passes of a tessellated draw share.
#define GFX_TESS_PASS_ATTRIBUTES 18u

// The uniforms of pass 1 (56 bytes) and of the pass-3 variants that have
// them (the first 52).
struct tess_pass_uniforms {
    int32_t output_primitive;
    int32_t partitioning;
    int32_t viewport_size[2];
    float viewport_transform[2][4];
    float half_line_width;
    uint32_t bbox_test_enabled;
};
#define GFX_TESS_PASS3_UNIFORM_BYTES 52u

// The geometry chain's record of one draw.
struct geom_description {
    gpu_address reorder_job_address;
    gpu_address count_job_address;
    gpu_address layer_job_address;
    gpu_address block_job_address;
    gpu_address sum_job_address;
    gpu_address output_job_address;
    gpu_address first_tiler_job_address;
    gpu_address tiler_job_array_address;
    gpu_address non_rmu_buffer_address;
    gpu_address input_index_buffer_abd_address;
    gpu_address input_index_buffer_ad_address;
    gpu_address reordered_index_buffer_abd_address;
    gpu_address static_count_address;
    gpu_address pass_abd_address;
    gpu_address out_semantic_address;
    gpu_address out_abd_address;
    uint32_t out_abd_count;
    uint32_t shader_uses_layers;
    uint32_t invocations_per_primitive;
    uint32_t input_primitive_type;
    uint32_t input_index_count;
    uint32_t layer_count;
    uint32_t invocation_count;
    uint32_t array_size;
    uint32_t block_count;
    uint32_t block_block_count;
    uint32_t total_sum;
    uint32_t padding; // the blocks that hold one use 172 bytes
};

#define GFX_GEOM_DESCRIPTION_BYTES 172u
#define GFX_GEOM_DESCRIPTION_ALIGNMENT 64u
// The attribute buffer descriptors of the counting chain.
#define GFX_GEOM_PASS_ATTRIBUTES 4u

// The reorder pass's 20-byte uniforms.
struct geom_reorder_uniforms {
    uint32_t geom_desc_address[2];
    uint32_t primitive_type;
    uint32_t implicit_indices;
    uint32_t restart_index;
};

// What an indexed indirect draw reads: also the parameters of a direct
// draw, which the back end writes in the same form.
struct draw_indexed_indirect_parameters {
    uint32_t index_count;
    uint32_t instance_count;
    uint32_t first_index;
    uint32_t vertex_offset;
    uint32_t first_instance;
};

// The adjacency removal pass's 12-byte uniforms.
struct remove_adjacency_uniforms {
    uint32_t primitive_type;
    uint32_t implicit_indices;
    uint32_t restart_index;
};

// The transform-feedback record of one capturing draw: the back end writes
// the capture job and the strides, the prepare pass the rest.
struct xfb_description {
    gpu_address xfb_capture_job_address;
    uint32_t primitive_type;
    uint32_t padded_instance_size;
    uint32_t count;
    uint32_t instance_count;
    uint32_t first_vertex;
    uint32_t first_index;
    uint32_t vertex_offset;
    uint32_t max_primitives;
    uint32_t buffer_strides[4];
    uint32_t copy_positions_out;
    uint32_t set_availability_flag;
    gpu_address positions_out[4];
};
#define GFX_XFB_DESCRIPTION_ALIGNMENT 64u

// The prepare pass's "constants" (24 bytes).
struct xfb_prepare_uniforms {
    uint32_t is_slow_path;
    uint32_t has_tess;
    uint32_t has_geom;
    uint32_t adjacency_removed;
    uint32_t copy_positions_in;
    uint32_t max_primitives;
};

// The capture passes' "constants": the fast pass has only the first word.
struct xfb_capture_uniforms {
    uint32_t num_attributes;
    uint32_t restart_index;
    uint32_t has_index_buffer;
};
#define GFX_XFB_FAST_UNIFORM_BYTES 4u

// What the primitives-generated counting pass reads of a draw.
struct pg_query_description {
    uint32_t primitive_type;
    uint32_t first_index;
    uint32_t index_count;
    uint32_t instance_count;
    uint32_t restart_index;
};
#define GFX_PG_QUERY_DESCRIPTION_ALIGNMENT 64u

// The primitives-generated prepare pass's "constants": bit 0 tessellation,
// bit 1 geometry, bit 2 an adjacency primitive type.
struct pg_query_prepare_uniforms {
    uint32_t flags;
};

// The query-copy shaders' "default_uniform_buffer".
struct copy_query_pool_results_uniforms {
    gpu_address src_buffer;
    uint32_t flags;
    uint32_t stride;
    uint32_t offset;
    uint32_t num_cores;
};

static_assert(sizeof(gpu_address) == 8, "two words");
static_assert(sizeof(gpu_dcd) == 120, "draw-call descriptor");
static_assert(offsetof(gpu_dcd, vertex_position_array_address) == 16, "");
static_assert(offsetof(gpu_dcd, register_mapped_uniform_data_address) == 48, "");
static_assert(offsetof(gpu_dcd, rsd_address) == 56, "");
static_assert(offsetof(gpu_dcd, primary_attr_buffer_array_address) == 64, "");
static_assert(offsetof(gpu_dcd, secondary_attr_array_address) == 88, "");
static_assert(offsetof(gpu_dcd, occlusion_query_result_address) == 104, "");
static_assert(offsetof(gpu_dcd, fbd_address) == 112, "");
static_assert(sizeof(gpu_compute_job) == 184, "compute job");
static_assert(offsetof(gpu_compute_job, job_dims) == 32, "");
static_assert(offsetof(gpu_compute_job, job_task_split) == 40, "");
static_assert(offsetof(gpu_compute_job, dcd) == 64, "");
static_assert(sizeof(gpu_primitive_data) == 24, "primitive data");
static_assert(offsetof(gpu_primitive_data, index_array_address) == 16, "");
static_assert(sizeof(gpu_tiler_job) == 256, "tiler job");
static_assert(offsetof(gpu_tiler_job, shared_primitive_data) == 40, "");
static_assert(offsetof(gpu_tiler_job, point_size_array_pointer) == 64, "");
static_assert(offsetof(gpu_tiler_job, tiler_descriptor_pointer) == 72, "");
static_assert(offsetof(gpu_tiler_job, dcd) == 128, "");
static_assert(offsetof(gpu_tiler_job, padding) == 248, "");
static_assert(sizeof(jit_memory_region) == 32, "memory region");
static_assert(offsetof(jit_memory_region, used_bytes) == 12, "");
static_assert(offsetof(jit_memory_region, error_flag_address) == 24, "");
static_assert(sizeof(non_rmu_buffer_t) == 112, "per-draw values");
static_assert(offsetof(non_rmu_buffer_t, IndexOffset_tc) == 24, "");
static_assert(offsetof(non_rmu_buffer_t, NumWorkGroups_c) == 32, "");
static_assert(offsetof(non_rmu_buffer_t, IndexOffset_g) == 44, "");
static_assert(offsetof(non_rmu_buffer_t, NumWorkGroups_tc) == 48, "");
static_assert(offsetof(non_rmu_buffer_t, PaddedInstanceSize_g) == 60, "");
static_assert(offsetof(non_rmu_buffer_t, NumWorkGroups_g) == 64, "");
static_assert(offsetof(non_rmu_buffer_t, LayerMax) == 76, "");
static_assert(offsetof(non_rmu_buffer_t, VertexInstanceIDOffset) == 80, "");
static_assert(offsetof(non_rmu_buffer_t, BaseVertexBaseInstance) == 88, "");
static_assert(offsetof(non_rmu_buffer_t, DrawID) == 96, "");
static_assert(offsetof(non_rmu_buffer_t, DrawID) + 4 == GFX_NON_RMU_BLOCK_BYTES, "");
static_assert(sizeof(drawcall_description) == 160, "draw description");
static_assert(offsetof(drawcall_description, index_size) == 32, "");
static_assert(offsetof(drawcall_description, xfb_address) == 40, "");
static_assert(offsetof(drawcall_description, vertex_job_address) == 56, "");
static_assert(offsetof(drawcall_description, vertex_in_ad_count) == 80, "");
static_assert(offsetof(drawcall_description, vertex_out_abd_address) == 88, "");
static_assert(offsetof(drawcall_description, vpd_address) == 112, "");
static_assert(offsetof(drawcall_description, index_shader_variant) == 120, "");
static_assert(offsetof(drawcall_description, index_buffer_offset) == 124, "");
static_assert(offsetof(drawcall_description, vertex_out_abd_count) == 128, "");
static_assert(offsetof(drawcall_description, index_scan_restart_index) == 132, "");
static_assert(offsetof(drawcall_description, index_scan_minimum) == 136, "");
static_assert(offsetof(drawcall_description, index_scan_maximum) == 140, "");
static_assert(offsetof(drawcall_description, tess_address) == 144, "");
static_assert(offsetof(drawcall_description, geom_address) == 152, "");
static_assert(sizeof(gpu_td) == 192, "tiler descriptor");
static_assert(offsetof(gpu_td, level_mask_and_sample_pattern) == 8, "");
static_assert(offsetof(gpu_td, reserved_1) == 16, "");
static_assert(offsetof(gpu_td, heap_descriptor_pointer) == 24, "");
static_assert(offsetof(gpu_td, tile_weight) == 32, "");
static_assert(offsetof(gpu_td, reserved_2) == 64, "");
static_assert(offsetof(gpu_td, private_state) == 128, "");
static_assert(sizeof(gpu_hd) == 32, "heap descriptor");
static_assert(offsetof(gpu_hd, heap_pointer) == 8, "");
static_assert(offsetof(gpu_hd, high_pointer) == 24, "");
static_assert(sizeof(gpu_tsd) == 48, "thread-storage descriptor");
static_assert(sizeof(dispatch_indirect_parameters) == 16, "indirect parameters");
static_assert(sizeof(tess_description) == 144, "tessellation description stride");
static_assert(offsetof(tess_description, geom_address) == 16, "");
static_assert(offsetof(tess_description, ctrl_job_address) == 24, "");
static_assert(offsetof(tess_description, pass3_point_job_address) == 72, "");
static_assert(offsetof(tess_description, pass_abd_address) == 80, "");
static_assert(offsetof(tess_description, semantic_address) == 88, "");
static_assert(offsetof(tess_description, index_buffer_ad_address) == 96, "");
static_assert(offsetof(tess_description, ctrl_out_abd_address) == 104, "");
static_assert(offsetof(tess_description, ctrl_out_abd_count) == 112, "");
static_assert(offsetof(tess_description, input_points_per_patch) == 116, "");
static_assert(offsetof(tess_description, output_points_per_patch) == 120, "");
static_assert(offsetof(tess_description, patch_count) == 124, "");
static_assert(offsetof(tess_description, block_block_count) + 4 == GFX_TESS_DESCRIPTION_BYTES, "");
static_assert(sizeof(tess_pass_uniforms) == 56, "pass uniforms");
static_assert(offsetof(tess_pass_uniforms, viewport_size) == 8, "");
static_assert(offsetof(tess_pass_uniforms, viewport_transform) == 16, "");
static_assert(offsetof(tess_pass_uniforms, half_line_width) == 48, "");
static_assert(offsetof(tess_pass_uniforms, bbox_test_enabled) == GFX_TESS_PASS3_UNIFORM_BYTES, "");
static_assert(sizeof(geom_description) == 176, "geometry description stride");
static_assert(offsetof(geom_description, output_job_address) == 40, "");
static_assert(offsetof(geom_description, first_tiler_job_address) == 48, "");
static_assert(offsetof(geom_description, non_rmu_buffer_address) == 64, "");
static_assert(offsetof(geom_description, input_index_buffer_abd_address) == 72, "");
static_assert(offsetof(geom_description, reordered_index_buffer_abd_address) == 88, "");
static_assert(offsetof(geom_description, static_count_address) == 96, "");
static_assert(offsetof(geom_description, pass_abd_address) == 104, "");
static_assert(offsetof(geom_description, out_abd_address) == 120, "");
static_assert(offsetof(geom_description, out_abd_count) == 128, "");
static_assert(offsetof(geom_description, input_primitive_type) == 140, "");
static_assert(offsetof(geom_description, input_index_count) == 144, "");
static_assert(offsetof(geom_description, block_block_count) == 164, "");
static_assert(offsetof(geom_description, total_sum) + 4 == GFX_GEOM_DESCRIPTION_BYTES, "");
static_assert(sizeof(geom_reorder_uniforms) == 20, "reorder uniforms");
static_assert(offsetof(geom_reorder_uniforms, restart_index) == 16, "");

static_assert(sizeof(draw_indexed_indirect_parameters) == 20, "indirect draw parameters");
static_assert(offsetof(draw_indexed_indirect_parameters, first_index) == 8, "");
static_assert(offsetof(draw_indexed_indirect_parameters, first_instance) == 16, "");
static_assert(sizeof(remove_adjacency_uniforms) == 12, "adjacency uniforms");
static_assert(offsetof(remove_adjacency_uniforms, restart_index) == 8, "");
static_assert(sizeof(xfb_description) == 96, "transform-feedback description");
static_assert(offsetof(xfb_description, primitive_type) == 8, "");
static_assert(offsetof(xfb_description, padded_instance_size) == 12, "");
static_assert(offsetof(xfb_description, count) == 16, "");
static_assert(offsetof(xfb_description, first_vertex) == 24, "");
static_assert(offsetof(xfb_description, vertex_offset) == 32, "");
static_assert(offsetof(xfb_description, max_primitives) == 36, "");
static_assert(offsetof(xfb_description, buffer_strides) == 40, "");
static_assert(offsetof(xfb_description, copy_positions_out) == 56, "");
static_assert(offsetof(xfb_description, set_availability_flag) == 60, "");
static_assert(offsetof(xfb_description, positions_out) == 64, "");
static_assert(sizeof(xfb_prepare_uniforms) == 24, "prepare constants");
static_assert(offsetof(xfb_prepare_uniforms, adjacency_removed) == 12, "");
static_assert(offsetof(xfb_prepare_uniforms, max_primitives) == 20, "");
static_assert(sizeof(xfb_capture_uniforms) == 12, "capture constants");
static_assert(offsetof(xfb_capture_uniforms, restart_index) == 4, "");
static_assert(offsetof(xfb_capture_uniforms, has_index_buffer) == 8, "");
static_assert(sizeof(pg_query_description) == 20, "primitives-generated description");
static_assert(offsetof(pg_query_description, index_count) == 8, "");
static_assert(offsetof(pg_query_description, restart_index) == 16, "");
static_assert(sizeof(pg_query_prepare_uniforms) == 4, "prepare constants");
static_assert(sizeof(copy_query_pool_results_uniforms) == 24, "query-copy uniforms");
static_assert(offsetof(copy_query_pool_results_uniforms, flags) == 8, "");
static_assert(offsetof(copy_query_pool_results_uniforms, num_cores) == 20, "");

gpu_address gpu_address_make(uint64_t address);
uint64_t gpu_address_value(gpu_address address);

// ---- Descriptors and tables the back end stages for a pass ------------------

#define GFX_ATTRIBUTE_BUFFER_BYTES 16u
#define GFX_ATTRIBUTE_BYTES 8u
#define GFX_ATTRIBUTE_BUFFER_LINEAR 1u
#define GFX_ATTRIBUTE_ALIGNMENT 64u

// Describes `size` bytes at `address` with elements of `stride` bytes in
// the 16-byte attribute buffer descriptor `abd`, keeping the top byte of
// its first word. A start that is not 64-byte aligned is described from
// the boundary below it with the size enlarged to match; the misalignment
// is returned for the attribute's offset. Addresses past 56 bits are cut.
uint32_t gfx_attribute_buffer_pack(uint8_t *abd, uint64_t address, uint32_t stride, uint32_t size);
// The 8-byte attribute descriptor: buffer index (9 bits), the kept bit 9,
// the format (22 bits) and the byte offset from the aligned buffer start.
void gfx_attribute_pack(uint8_t *ad, uint32_t buffer_index, uint32_t format, uint32_t offset);
// Both at once: the buffer at `abd`, the attribute pointing into it.
void gfx_attribute_bind(uint8_t *abd, uint8_t *ad, uint32_t buffer_index, uint32_t format, uint64_t address,
                        uint32_t stride, uint32_t size);

// The staged storage-buffer tables: one 8-byte address per binding, then,
// at the next 16-byte boundary, one 32-bit size per binding.
uint32_t gfx_ssbo_size_table_offset(uint32_t bindings);
uint32_t gfx_ssbo_tables_bytes(uint32_t bindings);
// Writes both tables for `bindings` storage buffers into `out`, which holds
// gfx_ssbo_tables_bytes(bindings) bytes; `sizes` may be NULL when the
// shader checks no bounds (its size table is then zeroed).
void gfx_ssbo_tables_stage(uint8_t *out, uint32_t bindings, const uint64_t *addresses, const uint32_t *sizes);

// ---- Draw-call batches -----------------------------------------------------

// Kind bits a draw ORs into its batch's flags.
#define GFX_DRAW_KIND_DRAW 0x01u
#define GFX_DRAW_KIND_INSTANCED 0x04u
#define GFX_DRAW_KIND_EMULATED 0x08u
#define GFX_DRAW_KIND_INDIRECT 0x10u
// Transform feedback or a primitives-generated query also set this bit.
#define GFX_DRAW_KIND_CAPTURE 0x10u
// Set for the batch when its draw-call jobs run with d2 other than 1.
#define GFX_DRAW_KIND_SECOND_DIMENSION 0x20u

#define GFX_DRAW_BATCH_DRAWS 64u
#define GFX_DRAWCALL_ARRAY_BYTES (GFX_DRAW_BATCH_DRAWS * 160u)
#define GFX_INDEX_SCAN_NONE 0xFFFFFFFFu
#define GFX_INDEX_SCAN_WORKGROUP 128u

// The kind of a draw: 1 plain, 5 instanced, 21 indirect, each with 0x08
// for tessellation or geometry emulation. `instanced` stands for every
// cause of kind 5 (instances, the per-draw flag bytes, an active
// primitives-generated query without the dynamic count).
uint32_t gfx_drawcall_kind(bool instanced, bool indirect, bool emulated);
// The index-scan variant s + 3r + 6d: s 0 for 16-bit, 1 for 32-bit, 2 for
// 8-bit indices; r when the restart index is not 0; d for an indirect draw
// or a non-zero vertex offset. An index size that is none of 1, 2 and 4
// has no scan program: GFX_INDEX_SCAN_NONE.
uint32_t gfx_index_shader_variant(uint32_t index_size, uint32_t restart_index, bool indirect, int32_t vertex_offset);
// The draw-call program of a batch with these flags and second dimension.
uint32_t gfx_drawcall_job_shader(uint32_t batch_flags, uint32_t d2);

// The indexed part of a description. Without a known range the scan
// variant is chosen and the range starts empty (minimum 0xFFFFFFFF,
// maximum 0). The buffer address is kept 64-byte aligned with the rest in
// index_buffer_offset. Returns the variant.
struct gfx_drawcall_indices {
    uint64_t buffer_address;
    uint32_t buffer_bytes;
    uint32_t index_size;
    uint32_t restart_index;
    bool range_known;
    uint32_t minimum, maximum;
    bool indirect;
    int32_t vertex_offset;
};
uint32_t gfx_drawcall_description_set_indices(drawcall_description *desc, const gfx_drawcall_indices *indices);

// ---- Positions of a draw's jobs --------------------------------------------

// Where a job of a draw is emitted when its batch closes: jobs go out by
// increasing position, the batch's own jobs first.
enum gfx_draw_job_position : uint32_t {
    GFX_JOB_POSITION_INDEX_SCAN = 1,
    GFX_JOB_POSITION_DRAWCALLS = 2,
    GFX_JOB_POSITION_VERTEX = 3,
    GFX_JOB_POSITION_TESS_CONTROL = 4,
    GFX_JOB_POSITION_TESS_PASS1 = 5,
    GFX_JOB_POSITION_TESS_PASS2_PATCH = 6,
    GFX_JOB_POSITION_TESS_PASS2_BLOCK = 7,
    GFX_JOB_POSITION_TESS_PASS2_SUM = 8,
    GFX_JOB_POSITION_TESS_ALLOCATOR = 9,
    GFX_JOB_POSITION_TESS_PASS3_INDEX = 10,
    GFX_JOB_POSITION_TESS_PASS3_POINT = 11,
    GFX_JOB_POSITION_TESS_PASS4_INDEX = 12,
    GFX_JOB_POSITION_TESS_PASS4_POINT = 13,
    GFX_JOB_POSITION_TESS_EVALUATION = 14,
    GFX_JOB_POSITION_ADJACENCY = 15,
    GFX_JOB_POSITION_GEOM_REORDER = 16,
    GFX_JOB_POSITION_GEOM_COUNT = 17,
    GFX_JOB_POSITION_GEOM_LAYER = 18,
    GFX_JOB_POSITION_GEOM_BLOCK = 19,
    GFX_JOB_POSITION_GEOM_SUM = 20,
    GFX_JOB_POSITION_GEOM_ALLOCATOR = 21,
    GFX_JOB_POSITION_GEOM_OUTPUT = 22,
    GFX_JOB_POSITION_XFB = 23,
    GFX_JOB_POSITION_PG_PREPARE = 24,
    GFX_JOB_POSITION_PG_COUNT = 25,
    GFX_JOB_POSITION_TILER = 26,
};

// The fixed job indices of the transform-feedback pair: the prepare job
// waits for the capture job of the draw before it, so captures run in
// draw order.
#define GFX_XFB_PREPARE_JOB_INDEX 4u
#define GFX_XFB_CAPTURE_JOB_INDEX 5u

// The position a job of the tessellation chain waits for; other chain
// jobs wait for the one linked just before them. 0 for none.
uint32_t gfx_draw_job_dependency(uint32_t position);

#endif
