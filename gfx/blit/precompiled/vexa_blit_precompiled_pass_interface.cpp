// The interfaces of the command-stream compute shaders, the draw-call jobs
// with the index scan and the fragment pilot: storage buffers typed by the
// GPU records they read and write, the storage-buffer address table, the
// "default_uniform" blocks and the register preloads of each. Built once
// at load into static storage, like the trees.

#include <string.h>

#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// Marks a 16-bit slot that does not apply: the location and transform-feedback offset of block
// members, the binding of symbols that are not storage buffers, and the location of symbols that
// are neither inputs nor outputs.
constexpr uint16_t gfxp_none16 = 0xffff;
// A storage symbol takes this flag word or the next according to `written` in its row. The two
// differ in the 0x800 bit alone.
constexpr uint32_t gfxp_read = 0x24;
constexpr uint32_t gfxp_written = 0x824;
constexpr uint32_t gfxp_uniform_flags = 0x24;
constexpr uint32_t gfxp_table_flags = 0x4;
constexpr uint32_t gfxp_member_flags = 4;
constexpr uint8_t gfxp_address_semantics = 1;
// Storage blocks carry this layout together with the kind below. Uniform blocks use the other
// layout and kind 0.
constexpr uint32_t gfxp_storage_layout = 7;
constexpr uint32_t gfxp_storage_kind = 1;
constexpr uint32_t gfxp_uniform_layout = 6;
// Index of the uniform buffer that holds "default_uniform" or the pass's uniform block, while the
// address table lives in buffer 0. The index goes into the upper half of a symbol's address: 10 <<
// 16 gives 0xa0000.
constexpr uint32_t gfxp_uniform_buffer = 10;
// A size list that reaches buffer 10 needs 11 entries, indices 0 to 10, even though the ones
// between 0 and 10 stay zero.
constexpr uint32_t gfxp_buffer_count = gfxp_uniform_buffer + 1;
constexpr uint32_t gfxp_float = 1;
constexpr uint32_t gfxp_sint = 2;
// Shared by the per-element inputs and by the arrayed inputs and outputs of the capture passes.
constexpr uint32_t gfxp_input_flags = 0x26;
constexpr uint32_t gfxp_uint = 3;
constexpr uint32_t gfxp_32bit = 2;
constexpr uint32_t gfxp_highp = 1;
constexpr uint32_t gfxp_aux = 8;

// ---- Record types ----------------------------------------------------------

enum gfxp_field_kind : uint8_t {
    // The enumerators index the `components` table in gfxp_value, from GFXP_UINT at 0 to
    // GFXP_FLOAT at 10. A new kind needs an entry at the same position there, and a signed or
    // float kind must also be added to the scalar type choice.
    GFXP_UINT,
    GFXP_INT,
    GFXP_ADDRESS, // two unsigned components
    GFXP_UVEC3,
    GFXP_IVEC2,
    GFXP_UVEC2,
    GFXP_UVEC4,
    // A nested structure. Its entry in `components` is 0 because gfxp_type sends this kind to
    // gfxp_struct and does not build a value for it.
    GFXP_RECORD,
    GFXP_VEC2,
    GFXP_VEC4,
    GFXP_FLOAT,
};

// Declared ahead because the two types refer to each other: a field may point to a nested record,
// and a record points to its fields.
struct gfxp_record;
// One member of a GPU record, in the form from which gfxp_struct builds the reflection chunks.
struct gfxp_field {
    const char *name;
    // Sixteen bits wide, and the field macros cast offsetof to it, so a described member has to
    // start below 64 KiB.
    uint16_t offset;
    uint8_t kind;
    uint16_t count; // array elements, 0 for a single value
    // Set for GFXP_RECORD and null for the other kinds. gfxp_struct dereferences it without a
    // test, so a GFXP_RECORD field must supply it.
    const gfxp_record *record;
};
// A GPU structure as the shaders see it. The descriptions are shared between passes, but the
// chunks built from them are not: each use of a record takes new pool entries.
struct gfxp_record {
    const char *name;
    // Becomes the stride of the structure chunk. The block around the structure gets its stride
    // from the storage row, and that may be smaller when the record has tail padding.
    uint32_t size;
    const gfxp_field *fields;
    uint32_t count;
};

// The member's spelling becomes the name in the chunk through #member, so renaming a member of the
// C++ structure also renames it for whoever reads the reflection. The offset comes from the
// compiler and follows layout changes by itself.
#define GFXP_FIELD(type, member, kind)                                                                                 \
    {                                                                                                                  \
#member, uint16_t(offsetof(type, member)), kind, 0, nullptr                                                    \
    }
// The element count is typed by hand and has to match the array in the structure. It must not be
// 0, which gfxp_type reads as a single value.
#define GFXP_ARRAY(type, member, kind, n)                                                                              \
    {                                                                                                                  \
#member, uint16_t(offsetof(type, member)), kind, n, nullptr                                                    \
    }
// `fields` must be the array itself and not a pointer, or the division would give a wrong member
// count. sizeof(name) includes tail padding, so a record whose blocks stop earlier needs a smaller
// stride in its storage row or its own initializer.
#define GFXP_RECORD_OF(name, fields)                                                                                   \
    {                                                                                                                  \
#name, uint32_t(sizeof(name)), fields, uint32_t(sizeof fields / sizeof fields[0])                              \
    }

// An address counts as two 32-bit words, so the members add up to 8 + 4 * 4 + 8 = 32 bytes, the
// stride the storage rows give this record.
const gfxp_field gfxp_jit_fields[] = {
    GFXP_FIELD(jit_memory_region, base_address, GFXP_ADDRESS),
    GFXP_FIELD(jit_memory_region, size_in_bytes, GFXP_UINT),
    GFXP_FIELD(jit_memory_region, used_bytes, GFXP_UINT),
    GFXP_FIELD(jit_memory_region, pages_to_initially_commit, GFXP_UINT),
    GFXP_FIELD(jit_memory_region, pages_to_grow_on_page_fault, GFXP_UINT),
    GFXP_FIELD(jit_memory_region, error_flag_address, GFXP_ADDRESS),
};
const gfxp_record gfxp_jit = GFXP_RECORD_OF(jit_memory_region, gfxp_jit_fields);

// Two words and three addresses make 8 + 24 = 32 bytes, again the stride used in the begin-subpass
// row.
const gfxp_field gfxp_hd_fields[] = {
    GFXP_FIELD(gpu_hd, cdsbp_0, GFXP_UINT),         GFXP_FIELD(gpu_hd, heap_size, GFXP_UINT),
    GFXP_FIELD(gpu_hd, heap_pointer, GFXP_ADDRESS), GFXP_FIELD(gpu_hd, low_pointer, GFXP_ADDRESS),
    GFXP_FIELD(gpu_hd, high_pointer, GFXP_ADDRESS),
};
const gfxp_record gfxp_hd = GFXP_RECORD_OF(gpu_hd, gfxp_hd_fields);

// The reserved and private words are listed as well, so the members account for the full 192
// bytes: 8 + 4 + 4 + 8 + 8 + 32 + 64 + 64.
const gfxp_field gfxp_td_fields[] = {
    GFXP_FIELD(gpu_td, polygon_list, GFXP_ADDRESS),
    GFXP_FIELD(gpu_td, level_mask_and_sample_pattern, GFXP_UINT),
    GFXP_FIELD(gpu_td, frame_buffer_width_height, GFXP_UINT),
    GFXP_ARRAY(gpu_td, reserved_1, GFXP_UINT, 2),
    GFXP_FIELD(gpu_td, heap_descriptor_pointer, GFXP_ADDRESS),
    GFXP_ARRAY(gpu_td, tile_weight, GFXP_UINT, 8),
    GFXP_ARRAY(gpu_td, reserved_2, GFXP_UINT, 16),
    GFXP_ARRAY(gpu_td, private_state, GFXP_UINT, 16),
};
const gfxp_record gfxp_td = GFXP_RECORD_OF(gpu_td, gfxp_td_fields);

// Described as twelve plain words, 48 bytes, with no names for the parts.
const gfxp_field gfxp_tsd_fields[] = {GFXP_ARRAY(gpu_tsd, words, GFXP_UINT, 12)};
const gfxp_record gfxp_tsd = GFXP_RECORD_OF(gpu_tsd, gfxp_tsd_fields);

const gfxp_field gfxp_dispatch_fields[] = {GFXP_FIELD(dispatch_indirect_parameters, workgroup_count, GFXP_UVEC3)};
const gfxp_record gfxp_dispatch = GFXP_RECORD_OF(dispatch_indirect_parameters, gfxp_dispatch_fields);

// Four words and thirteen addresses, 16 + 104 = 120 bytes. The record is nested at the end of the
// compute job and near the end of the tiler job, so a change here alters the reflection of both.
const gfxp_field gfxp_dcd_fields[] = {
    GFXP_FIELD(gpu_dcd, flags, GFXP_UINT),
    GFXP_FIELD(gpu_dcd, primary_attr_offset, GFXP_INT),
    GFXP_FIELD(gpu_dcd, primitive_index_base_value, GFXP_UINT),
    GFXP_FIELD(gpu_dcd, reserved, GFXP_UINT),
    GFXP_FIELD(gpu_dcd, vertex_position_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, uniform_remap_table_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, image_desc_ptr_table_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, sample_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, register_mapped_uniform_data_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, rsd_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, primary_attr_buffer_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, primary_attr_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, secondary_attr_buffer_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, secondary_attr_array_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, viewport_desc_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, occlusion_query_result_address, GFXP_ADDRESS),
    GFXP_FIELD(gpu_dcd, fbd_address, GFXP_ADDRESS),
};
const gfxp_record gfxp_dcd = GFXP_RECORD_OF(gpu_dcd, gfxp_dcd_fields);

// The words before the nested record fill 64 bytes (32 + 12 + 20), and the 120 bytes of gfxp_dcd
// bring the job to 184, the stride in GFXP_JOB. The last entry is written out because GFXP_FIELD
// cannot name a nested record.
const gfxp_field gfxp_job_fields[] = {
    GFXP_ARRAY(gpu_compute_job, job_desc, GFXP_UINT, 8),
    GFXP_FIELD(gpu_compute_job, job_dims, GFXP_UINT),
    GFXP_FIELD(gpu_compute_job, job_dims_split, GFXP_UINT),
    GFXP_FIELD(gpu_compute_job, job_task_split, GFXP_UINT),
    GFXP_ARRAY(gpu_compute_job, reserved2, GFXP_UINT, 5),
    {"dcd", uint16_t(offsetof(gpu_compute_job, dcd)), GFXP_RECORD, 0, &gfxp_dcd},
};
const gfxp_record gfxp_job = GFXP_RECORD_OF(gpu_compute_job, gfxp_job_fields);

// The three-component members take 12 bytes and are each followed by a single word, which fills
// the group to 16. Adding up the members gives the 100 bytes in use.
const gfxp_field gfxp_non_rmu_fields[] = {
    GFXP_FIELD(non_rmu_buffer_t, vertex_and_index_ptr, GFXP_ADDRESS),
    GFXP_FIELD(non_rmu_buffer_t, next_vertex_and_index_ptr, GFXP_ADDRESS),
    GFXP_FIELD(non_rmu_buffer_t, index_buffer_out_ptr, GFXP_ADDRESS),
    GFXP_FIELD(non_rmu_buffer_t, IndexOffset_tc, GFXP_INT),
    GFXP_FIELD(non_rmu_buffer_t, PaddedInstanceSize_tc, GFXP_UINT),
    GFXP_FIELD(non_rmu_buffer_t, NumWorkGroups_c, GFXP_UVEC3),
    GFXP_FIELD(non_rmu_buffer_t, IndexOffset_g, GFXP_INT),
    GFXP_FIELD(non_rmu_buffer_t, NumWorkGroups_tc, GFXP_UVEC3),
    GFXP_FIELD(non_rmu_buffer_t, PaddedInstanceSize_g, GFXP_UINT),
    GFXP_FIELD(non_rmu_buffer_t, NumWorkGroups_g, GFXP_UVEC3),
    GFXP_FIELD(non_rmu_buffer_t, LayerMax, GFXP_UINT),
    GFXP_FIELD(non_rmu_buffer_t, VertexInstanceIDOffset, GFXP_IVEC2),
    GFXP_FIELD(non_rmu_buffer_t, BaseVertexBaseInstance, GFXP_UVEC2),
    GFXP_FIELD(non_rmu_buffer_t, DrawID, GFXP_UINT),
};
// The blocks cover the used 100 bytes, not the padded 112.
const gfxp_record gfxp_non_rmu = {"non_rmu_buffer_t", GFX_NON_RMU_BLOCK_BYTES, gfxp_non_rmu_fields,
                                  uint32_t(sizeof gfxp_non_rmu_fields / sizeof gfxp_non_rmu_fields[0])};

// The members add up to 160 bytes, the stride of one element in the run-time sized "drawcalls"
// arrays. A wrong stride there would misplace each element after the first.
const gfxp_field gfxp_drawcall_fields[] = {
    GFXP_FIELD(drawcall_description, index_buffer_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, param_buffer_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, tiler_job_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, non_rmu_buffer_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, index_size, GFXP_UINT),
    GFXP_FIELD(drawcall_description, index_buffer_size, GFXP_UINT),
    GFXP_FIELD(drawcall_description, xfb_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, pg_query_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vertex_job_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vertex_in_ad_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vertex_in_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vertex_in_ad_count, GFXP_UINT),
    GFXP_FIELD(drawcall_description, vertex_in_abd_count, GFXP_UINT),
    GFXP_FIELD(drawcall_description, vertex_out_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vertex_out_semantic_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, offset_divisor_array_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, vpd_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, index_shader_variant, GFXP_UINT),
    GFXP_FIELD(drawcall_description, index_buffer_offset, GFXP_UINT),
    GFXP_FIELD(drawcall_description, vertex_out_abd_count, GFXP_UINT),
    GFXP_FIELD(drawcall_description, index_scan_restart_index, GFXP_UINT),
    GFXP_FIELD(drawcall_description, index_scan_minimum, GFXP_UINT),
    GFXP_FIELD(drawcall_description, index_scan_maximum, GFXP_UINT),
    GFXP_FIELD(drawcall_description, tess_address, GFXP_ADDRESS),
    GFXP_FIELD(drawcall_description, geom_address, GFXP_ADDRESS),
};
const gfxp_record gfxp_drawcall = GFXP_RECORD_OF(drawcall_description, gfxp_drawcall_fields);

// Four words and one address, 24 bytes, nested in the tiler job.
const gfxp_field gfxp_primitive_fields[] = {
    GFXP_FIELD(gpu_primitive_data, primitive_flags, GFXP_UINT),
    GFXP_FIELD(gpu_primitive_data, base_vertex_offset, GFXP_INT),
    GFXP_FIELD(gpu_primitive_data, primitive_restart_index, GFXP_UINT),
    GFXP_FIELD(gpu_primitive_data, num_indices_minus_1, GFXP_UINT),
    GFXP_FIELD(gpu_primitive_data, index_array_address, GFXP_ADDRESS),
};
const gfxp_record gfxp_primitive = GFXP_RECORD_OF(gpu_primitive_data, gfxp_primitive_fields);

// The parts add up to 256 bytes: 40 for the job words, 24 for the primitive data, 16 for two
// addresses, 48 reserved, 120 for gfxp_dcd and 8 of padding. The padding is listed like a real
// member.
const gfxp_field gfxp_tiler_job_fields[] = {
    GFXP_ARRAY(gpu_tiler_job, job_desc, GFXP_UINT, 8),
    GFXP_FIELD(gpu_tiler_job, job_dims, GFXP_UINT),
    GFXP_FIELD(gpu_tiler_job, job_dims_split, GFXP_UINT),
    {"shared_primitive_data", uint16_t(offsetof(gpu_tiler_job, shared_primitive_data)), GFXP_RECORD, 0,
     &gfxp_primitive},
    GFXP_FIELD(gpu_tiler_job, point_size_array_pointer, GFXP_ADDRESS),
    GFXP_FIELD(gpu_tiler_job, tiler_descriptor_pointer, GFXP_ADDRESS),
    GFXP_ARRAY(gpu_tiler_job, reserved, GFXP_UINT, 12),
    {"dcd", uint16_t(offsetof(gpu_tiler_job, dcd)), GFXP_RECORD, 0, &gfxp_dcd},
    GFXP_ARRAY(gpu_tiler_job, padding, GFXP_UINT, 2),
};
const gfxp_record gfxp_tiler_job = GFXP_RECORD_OF(gpu_tiler_job, gfxp_tiler_job_fields);

// One four-component sum, twelve addresses and six words: 16 + 96 + 24 = 136 bytes of members. The
// storage rows take the block's stride from GFX_TESS_DESCRIPTION_BYTES and not from the record's
// size.
const gfxp_field gfxp_tess_fields[] = {
    GFXP_FIELD(tess_description, total_sum, GFXP_UVEC4),
    GFXP_FIELD(tess_description, geom_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, ctrl_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass1_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass2_patch_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass2_block_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass2_sum_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass3_index_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass3_point_job_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, pass_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, semantic_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, index_buffer_ad_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, ctrl_out_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(tess_description, ctrl_out_abd_count, GFXP_UINT),
    GFXP_FIELD(tess_description, input_points_per_patch, GFXP_UINT),
    GFXP_FIELD(tess_description, output_points_per_patch, GFXP_UINT),
    GFXP_FIELD(tess_description, patch_count, GFXP_UINT),
    GFXP_FIELD(tess_description, block_count, GFXP_UINT),
    GFXP_FIELD(tess_description, block_block_count, GFXP_UINT),
};
const gfxp_record gfxp_tess = GFXP_RECORD_OF(tess_description, gfxp_tess_fields);

// Sixteen addresses followed by eleven words, 128 + 44 = 172 bytes of members. As with the
// tessellation description, the block's stride comes from a separate constant,
// GFX_GEOM_DESCRIPTION_BYTES.
const gfxp_field gfxp_geom_fields[] = {
    GFXP_FIELD(geom_description, reorder_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, count_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, layer_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, block_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, sum_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, output_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, first_tiler_job_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, tiler_job_array_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, non_rmu_buffer_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, input_index_buffer_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, input_index_buffer_ad_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, reordered_index_buffer_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, static_count_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, pass_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, out_semantic_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, out_abd_address, GFXP_ADDRESS),
    GFXP_FIELD(geom_description, out_abd_count, GFXP_UINT),
    GFXP_FIELD(geom_description, shader_uses_layers, GFXP_UINT),
    GFXP_FIELD(geom_description, invocations_per_primitive, GFXP_UINT),
    GFXP_FIELD(geom_description, input_primitive_type, GFXP_UINT),
    GFXP_FIELD(geom_description, input_index_count, GFXP_UINT),
    GFXP_FIELD(geom_description, layer_count, GFXP_UINT),
    GFXP_FIELD(geom_description, invocation_count, GFXP_UINT),
    GFXP_FIELD(geom_description, array_size, GFXP_UINT),
    GFXP_FIELD(geom_description, block_count, GFXP_UINT),
    GFXP_FIELD(geom_description, block_block_count, GFXP_UINT),
    GFXP_FIELD(geom_description, total_sum, GFXP_UINT),
};
const gfxp_record gfxp_geom = GFXP_RECORD_OF(geom_description, gfxp_geom_fields);

// The "default_uniform_buffer" blocks of the emulation passes, their
// members those of the records the back end fills.
const gfxp_field gfxp_tess_uniform_fields[] = {
    GFXP_FIELD(tess_pass_uniforms, output_primitive, GFXP_INT),
    GFXP_FIELD(tess_pass_uniforms, partitioning, GFXP_INT),
    GFXP_FIELD(tess_pass_uniforms, viewport_size, GFXP_IVEC2),
    GFXP_ARRAY(tess_pass_uniforms, viewport_transform, GFXP_VEC4, 2),
    GFXP_FIELD(tess_pass_uniforms, half_line_width, GFXP_FLOAT),
    GFXP_FIELD(tess_pass_uniforms, bbox_test_enabled, GFXP_UINT),
};
// Pass 1 and the pass-3 variants share this record. The latter drop bbox_test_enabled, which
// starts at byte 52, because gfxp_uniform_buffer_block keeps only members that start below the
// byte count it is given.
const gfxp_record gfxp_tess_uniforms = GFXP_RECORD_OF(tess_pass_uniforms, gfxp_tess_uniform_fields);
// The address is declared GFXP_UVEC2 here and not GFXP_ADDRESS. Both kinds produce the same chunk,
// two unsigned 32-bit components with a stride of 8.
const gfxp_field gfxp_reorder_uniform_fields[] = {
    GFXP_FIELD(geom_reorder_uniforms, geom_desc_address, GFXP_UVEC2),
    GFXP_FIELD(geom_reorder_uniforms, primitive_type, GFXP_UINT),
    GFXP_FIELD(geom_reorder_uniforms, implicit_indices, GFXP_UINT),
    GFXP_FIELD(geom_reorder_uniforms, restart_index, GFXP_UINT),
};
const gfxp_record gfxp_reorder_uniforms = GFXP_RECORD_OF(geom_reorder_uniforms, gfxp_reorder_uniform_fields);

// Five words, 20 bytes, matching the stride of the adjacency row. vertex_offset is reflected as
// unsigned like its neighbours.
const gfxp_field gfxp_indirect_fields[] = {
    GFXP_FIELD(draw_indexed_indirect_parameters, index_count, GFXP_UINT),
    GFXP_FIELD(draw_indexed_indirect_parameters, instance_count, GFXP_UINT),
    GFXP_FIELD(draw_indexed_indirect_parameters, first_index, GFXP_UINT),
    GFXP_FIELD(draw_indexed_indirect_parameters, vertex_offset, GFXP_UINT),
    GFXP_FIELD(draw_indexed_indirect_parameters, first_instance, GFXP_UINT),
};
const gfxp_record gfxp_indirect = GFXP_RECORD_OF(draw_indexed_indirect_parameters, gfxp_indirect_fields);

// One address, eight words, four strides, two flags and four two-word entries: 8 + 32 + 16 + 8 +
// 32 = 96 bytes, the stride in GFXP_XFB_DESC.
const gfxp_field gfxp_xfb_fields[] = {
    GFXP_FIELD(xfb_description, xfb_capture_job_address, GFXP_ADDRESS),
    GFXP_FIELD(xfb_description, primitive_type, GFXP_UINT),
    GFXP_FIELD(xfb_description, padded_instance_size, GFXP_UINT),
    GFXP_FIELD(xfb_description, count, GFXP_UINT),
    GFXP_FIELD(xfb_description, instance_count, GFXP_UINT),
    GFXP_FIELD(xfb_description, first_vertex, GFXP_UINT),
    GFXP_FIELD(xfb_description, first_index, GFXP_UINT),
    GFXP_FIELD(xfb_description, vertex_offset, GFXP_UINT),
    GFXP_FIELD(xfb_description, max_primitives, GFXP_UINT),
    GFXP_ARRAY(xfb_description, buffer_strides, GFXP_UINT, 4),
    GFXP_FIELD(xfb_description, copy_positions_out, GFXP_UINT),
    GFXP_FIELD(xfb_description, set_availability_flag, GFXP_UINT),
    GFXP_ARRAY(xfb_description, positions_out, GFXP_UVEC2, 4),
};
const gfxp_record gfxp_xfb = GFXP_RECORD_OF(xfb_description, gfxp_xfb_fields);

// Five words, 20 bytes. The prepare pass has this block marked as written and the counting pass as
// read.
const gfxp_field gfxp_pg_fields[] = {
    GFXP_FIELD(pg_query_description, primitive_type, GFXP_UINT),
    GFXP_FIELD(pg_query_description, first_index, GFXP_UINT),
    GFXP_FIELD(pg_query_description, index_count, GFXP_UINT),
    GFXP_FIELD(pg_query_description, instance_count, GFXP_UINT),
    GFXP_FIELD(pg_query_description, restart_index, GFXP_UINT),
};
const gfxp_record gfxp_pg = GFXP_RECORD_OF(pg_query_description, gfxp_pg_fields);

const gfxp_field gfxp_adjacency_uniform_fields[] = {
    GFXP_FIELD(remove_adjacency_uniforms, primitive_type, GFXP_UINT),
    GFXP_FIELD(remove_adjacency_uniforms, implicit_indices, GFXP_UINT),
    GFXP_FIELD(remove_adjacency_uniforms, restart_index, GFXP_UINT),
};
const gfxp_record gfxp_adjacency_uniforms = GFXP_RECORD_OF(remove_adjacency_uniforms, gfxp_adjacency_uniform_fields);
const gfxp_field gfxp_xfb_prepare_uniform_fields[] = {
    GFXP_FIELD(xfb_prepare_uniforms, is_slow_path, GFXP_UINT),
    GFXP_FIELD(xfb_prepare_uniforms, has_tess, GFXP_UINT),
    GFXP_FIELD(xfb_prepare_uniforms, has_geom, GFXP_UINT),
    GFXP_FIELD(xfb_prepare_uniforms, adjacency_removed, GFXP_UINT),
    GFXP_FIELD(xfb_prepare_uniforms, copy_positions_in, GFXP_UINT),
    GFXP_FIELD(xfb_prepare_uniforms, max_primitives, GFXP_UINT),
};
const gfxp_record gfxp_xfb_prepare_uniforms = GFXP_RECORD_OF(xfb_prepare_uniforms, gfxp_xfb_prepare_uniform_fields);
// Used by both capture passes. The slow one exposes the full record, the fast one the members that
// start below GFX_XFB_FAST_UNIFORM_BYTES.
const gfxp_field gfxp_xfb_capture_uniform_fields[] = {
    GFXP_FIELD(xfb_capture_uniforms, num_attributes, GFXP_UINT),
    GFXP_FIELD(xfb_capture_uniforms, restart_index, GFXP_UINT),
    GFXP_FIELD(xfb_capture_uniforms, has_index_buffer, GFXP_UINT),
};
const gfxp_record gfxp_xfb_capture_uniforms = GFXP_RECORD_OF(xfb_capture_uniforms, gfxp_xfb_capture_uniform_fields);
const gfxp_field gfxp_pg_uniform_fields[] = {GFXP_FIELD(pg_query_prepare_uniforms, flags, GFXP_UINT)};
const gfxp_record gfxp_pg_uniforms = GFXP_RECORD_OF(pg_query_prepare_uniforms, gfxp_pg_uniform_fields);
const gfxp_field gfxp_copy_query_uniform_fields[] = {
    GFXP_FIELD(copy_query_pool_results_uniforms, src_buffer, GFXP_UVEC2),
    GFXP_FIELD(copy_query_pool_results_uniforms, flags, GFXP_UINT),
    GFXP_FIELD(copy_query_pool_results_uniforms, stride, GFXP_UINT),
    GFXP_FIELD(copy_query_pool_results_uniforms, offset, GFXP_UINT),
    GFXP_FIELD(copy_query_pool_results_uniforms, num_cores, GFXP_UINT),
};
const gfxp_record gfxp_copy_query_uniforms =
    GFXP_RECORD_OF(copy_query_pool_results_uniforms, gfxp_copy_query_uniform_fields);

#undef GFXP_FIELD
#undef GFXP_ARRAY
#undef GFXP_RECORD_OF

// ---- Interface rows --------------------------------------------------------

// The one member of a storage buffer: a record (or an array of records;
// count 0 with `runtime` for an array the draw sizes) or a plain value.
struct gfxp_storage_row {
    // Also the index of the buffer's entry in the address table. Rows need not be sorted by it,
    // and gaps are allowed: the table is sized by the highest binding, not by the number of rows.
    uint16_t binding;
    const char *block;
    const char *member;
    const gfxp_record *record; // NULL: `kind` below
    uint8_t kind;
    // 0 and 1 are different shapes: 0 gives the bare type, while 1 gives an array of one element.
    uint16_t count;
    // Takes precedence over `count`: the array chunk then gets size 0, however many elements
    // `count` names.
    bool runtime;
    // Written by hand and not read from the record. For a run-time sized array it covers one
    // element, for the other rows the whole member.
    uint32_t stride; // bytes the shader uses
    bool written;
};

// One stretch of uniform data placed in registers before the shader starts. `sym` is the position
// of the symbol in the uniform list that gfxp_attach builds, so changing the order of that list
// changes what these rows mean. The other three are the register offset, the offset within the
// symbol and the length, in bytes.
struct gfxp_preload_row {
    uint16_t sym, reg, uni, size;
};

// The position in the array is the attribute location. Entry 0 of the tessellation table has a
// null name, so no mask used with that table may have bit 0 set, because gfxp_name runs strlen on
// the name.
struct gfxp_input_row {
    const char *name;
    uint8_t kind;
};

// The shared attribute locations of the tessellation passes, of the
// geometry counting chain and of the reorder pass's own arrays.
const gfxp_input_row gfxp_tess_inputs[GFX_TESS_PASS_ATTRIBUTES] = {
    {nullptr, 0},
    {"tess_level_outer", GFXP_VEC4},
    {"tess_level_inner", GFXP_VEC2},
    {"primitive_bbox_min", GFXP_VEC4},
    {"primitive_bbox_max", GFXP_VEC4},
    {"processed_patch_info", GFXP_UVEC2},
    {"patch_size", GFXP_UVEC4},
    {"patch_offset", GFXP_UVEC4},
    {"block_sum", GFXP_UVEC4},
    {"block_block_sum", GFXP_UVEC4},
    {"index_record", GFXP_UVEC4},
    {"point_record", GFXP_UVEC4},
    {"index_buffer_uint", GFXP_UINT},
    {"point_buffer_uint", GFXP_UINT},
    {"point_to_patch_uint", GFXP_UINT},
    {"index_buffer_uvec4", GFXP_UVEC4},
    {"point_buffer_uvec2", GFXP_UVEC2},
    {"point_to_patch_uvec4", GFXP_UVEC4},
};
// Order matters here as well: bit 0 of a geometry mask is count_array and bit 3 is
// block_block_sum. The mask 0xe of the sum pass therefore selects the last three.
const gfxp_input_row gfxp_geom_inputs[GFX_GEOM_PASS_ATTRIBUTES] = {
    {"count_array", GFXP_UINT},
    {"offset_array", GFXP_UINT},
    {"block_sum", GFXP_UINT},
    {"block_block_sum", GFXP_UINT},
};
// A table with a single entry, used with mask 0x1 by the reorder, adjacency and query counting
// passes.
const gfxp_input_row gfxp_reorder_inputs[1] = {{"index_buffer", GFXP_UINT}};
// The destination of the query copies, seen through four attribute views.
const gfxp_input_row gfxp_copy_query_views[4] = {{"dstUIntResult", GFXP_UINT},
                                                 {"dstUIntAvailability", GFXP_UINT},
                                                 {"dstUVec2Result", GFXP_UVEC2},
                                                 {"dstUVec2Availability", GFXP_UVEC2}};
// The result views are twice as wide as in the plain copy, two and four components where that has
// one and two. The availability views keep their widths.
const gfxp_input_row gfxp_copy_query_xfb_views[4] = {{"dstResult32", GFXP_UVEC2},
                                                     {"dstAvailability32", GFXP_UINT},
                                                     {"dstResult64", GFXP_UVEC4},
                                                     {"dstAvailability64", GFXP_UVEC2}};

// The arrayed symbols of the capture passes: the captured outputs through
// the primary arrays and, through the secondary arrays, the capture
// buffers and (slow pass) the index buffer that feeds the draw.
struct gfxp_array_row {
    const char *name;
    uint8_t kind;
    uint16_t count; // elements; 0 for a single value
    // Serves as both the location and the address of the symbol, see gfxp_arrays.
    uint16_t location;
};
const gfxp_array_row gfxp_xfb_captured[1] = {{"inputs", GFXP_UVEC4, 64, 0}};
const gfxp_array_row gfxp_xfb_fast_outputs[1] = {{"outputs", GFXP_UVEC4, 64, 0}};
// The index buffer takes location 0, which moves the outputs to location 1. The fast pass has them
// at 0.
const gfxp_array_row gfxp_xfb_slow_outputs[2] = {{"index_buffer", GFXP_UINT, 0, 0}, {"outputs", GFXP_UVEC4, 64, 1}};

// All that gfxp_attach needs for one shader, apart from the uniform blocks and the capture arrays,
// which it picks by `id`.
struct gfxp_pass_interface_row {
    uint32_t id;
    const gfxp_storage_row *storage;
    uint32_t storage_count;
    // A pass that has this must not also get a block from gfxp_uniform_block, since both sit at
    // offset 0 of buffer 10.
    const char *uniform_member; // of "default_uniform", or NULL
    // Also decides the size of the block: 16 bytes for GFXP_UVEC4, otherwise 8.
    uint8_t uniform_kind;       // GFXP_UVEC2 or GFXP_UVEC4
    // Decides which symbol is number 0 for the preloads. When true, `sym` 0 is "default_uniform"
    // and `sym` 1 the address table; without a "default_uniform" the table itself is number 0.
    bool uniform_first;         // "default_uniform" before the address table
    const gfxp_preload_row *preloads;
    uint32_t preload_count;
    bool max_sizes; // also a table of the buffers' sizes after the addresses
    // Per-element arrays read through the draw's shared attribute tables:
    // bit l of the mask is the input at location l of `inputs`.
    const struct gfxp_input_row *inputs;
    // The number of set bits is the number of input symbols. For example 0x4a0 has bits 5, 7 and
    // 10 set and yields processed_patch_info, patch_offset and index_record.
    uint32_t input_mask;
};

// Needs a real array. A pointer would compile and give a wrong count.
#define GFXP_COUNT(a) uint32_t(sizeof a / sizeof a[0])

// "td" has count 1 and is reflected as an array of one record, whereas the other two are bare
// records.
const gfxp_storage_row gfxp_begin_subpass[] = {
    {0, "_ssbo0", "mem_region", &gfxp_jit, GFXP_RECORD, 0, false, 32, false},
    {1, "_ssbo1", "hd", &gfxp_hd, GFXP_RECORD, 0, false, 32, true},
    {2, "_ssbo2", "td", &gfxp_td, GFXP_RECORD, 1, false, 192, true},
};
// The pass has no "default_uniform", so `sym` 0 is the address table with 8 bytes per binding.
// Offset 8 is therefore the entry of binding 1: the registers receive the addresses of bindings 1,
// 0 and 2 in that order.
const gfxp_preload_row gfxp_begin_subpass_preloads[] = {{0, 0, 8, 8}, {0, 8, 0, 8}, {0, 16, 16, 8}};

// Sources have the even bindings and destinations the odd ones, and only the destinations are
// marked as written. As in the begin-subpass rows, just the written tiler descriptor is an array
// of one.
const gfxp_storage_row gfxp_execute_secondary[] = {
    {0, "_ssbo0", "src_mem_region", &gfxp_jit, GFXP_RECORD, 0, false, 32, false},
    {1, "_ssbo1", "dst_mem_region", &gfxp_jit, GFXP_RECORD, 0, false, 32, true},
    {2, "_ssbo2", "src_td", &gfxp_td, GFXP_RECORD, 0, false, 192, false},
    {3, "_ssbo3", "dst_td", &gfxp_td, GFXP_RECORD, 1, false, 192, true},
    {4, "_ssbo4", "src_tsd", &gfxp_tsd, GFXP_RECORD, 0, false, 48, false},
    {5, "_ssbo5", "dst_tsd", &gfxp_tsd, GFXP_RECORD, 0, false, 48, true},
    {6, "_ssbo6", "src_tsd_prot", &gfxp_tsd, GFXP_RECORD, 0, false, 48, false},
    {7, "_ssbo7", "dst_tsd_prot", &gfxp_tsd, GFXP_RECORD, 0, false, 48, true},
};
// Within each pair the destination comes first: registers at 0 take offset 8 (binding 1), those at
// 8 take offset 0 (binding 0), and so on up to bindings 7 and 6. Reordering the storage bindings
// would make these offsets point at other buffers.
const gfxp_preload_row gfxp_execute_secondary_preloads[] = {{0, 0, 8, 8},   {0, 8, 0, 8},   {0, 16, 24, 8},
                                                            {0, 24, 16, 8}, {0, 32, 40, 8}, {0, 40, 32, 8},
                                                            {0, 48, 56, 8}, {0, 56, 48, 8}};

// The last buffer holds a plain address and not a record, hence the null record and the explicit
// kind.
const gfxp_storage_row gfxp_dispatch_indirect[] = {
    {0, "_SHADERS_SSBO_DISPATCH_INDIRECT_COMMAND", "params", &gfxp_dispatch, GFXP_RECORD, 0, false, 12, false},
    {1, "_SHADERS_SSBO_DISPATCH_INDIRECT_COMPUTE_JOB", "job", &gfxp_job, GFXP_RECORD, 0, false, 184, true},
    {2, "_SHADERS_SSBO_DISPATCH_INDIRECT_NON_RMU_BUFFER", "non_rmu_buffer", &gfxp_non_rmu, GFXP_RECORD, 0, false,
     GFX_NON_RMU_BLOCK_BYTES, true},
    {3, "_SHADERS_SSBO_DISPATCH_INDIRECT_ERROR_FLAG", "error_flag_address", nullptr, GFXP_ADDRESS, 0, false, 8, false},
};
// "default_uniform" comes first in this pass, so `sym` 0 is the 16-byte "addr_dcd" and `sym` 1 the
// address table. The table fills register bytes 0 to 31 with bindings 0, 2, 1 and 3. Of
// "addr_dcd", the first 12 bytes go to 32, and its first and third words are loaded again at 48
// and 52.
const gfxp_preload_row gfxp_dispatch_indirect_preloads[] = {{0, 32, 0, 12}, {0, 48, 0, 4}, {0, 52, 8, 4}, {1, 0, 0, 8},
                                                            {1, 8, 16, 8},  {1, 16, 8, 8}, {1, 24, 24, 8}};

// The same three loads of "addr_dcd" as in the indirect dispatch but for the register offset,
// which is 32 bytes lower in the first and likewise in the other two, as there is no address table
// in front.
const gfxp_preload_row gfxp_compute_pilots_preloads[] = {{0, 0, 0, 12}, {0, 16, 0, 4}, {0, 20, 8, 4}};

// The allocator's member is named as the other passes that take it name
// the command buffer's region.
const gfxp_storage_row gfxp_drawcalls[] = {
    {0, "_SHADERS_SSBO_ALLOCATOR", "mem_region", &gfxp_jit, GFXP_RECORD, 0, false, 32, true},
    {1, "drawcalls_", "drawcalls", &gfxp_drawcall, GFXP_RECORD, 0, true, 160, false},
};
// Binding 0 is left unused, so that "drawcalls" keeps the binding it has in the draw-call jobs.
// The address table still has two entries and takes 16 bytes. Here the array is marked as written,
// for the draw-call jobs as read.
const gfxp_storage_row gfxp_index_scan[] = {
    {1, "drawcalls_", "drawcalls", &gfxp_drawcall, GFXP_RECORD, 0, true, 160, true},
};

// Loads the whole of "pilot_pc_pointer", which is 8 bytes as a GFXP_UVEC2.
const gfxp_preload_row gfxp_fragment_pilots_preloads[] = {{0, 0, 0, 8}};

// The tessellation and geometry passes. The descriptions' blocks cover the
// bytes in use, not the records' padded strides.
#define GFXP_DESC(binding, record, bytes, written)                                                                     \
    {                                                                                                                  \
        binding, "desc_", "desc", &record, GFXP_RECORD, 0, false, bytes, written                                       \
    }
// Covers the 184 bytes of a compute job. Marking it as written is right for the allocator passes,
// the ones that use this macro.
#define GFXP_JOB(binding, block, name)                                                                                 \
    {                                                                                                                  \
        binding, block, name, &gfxp_job, GFXP_RECORD, 0, false, 184, true                                              \
    }
// A run-time sized array of words at binding 0, so the stride is the 4 bytes of one element.
#define GFXP_TABLE(block, written)                                                                                     \
    {                                                                                                                  \
        0, block, "table", nullptr, GFXP_UINT, 0, true, 4, written                                                     \
    }
#define GFXP_REGION                                                                                                    \
    {                                                                                                                  \
        0, "_SHADERS_SSBO_ALLOCATOR", "mem_region", &gfxp_jit, GFXP_RECORD, 0, false, 32, true                         \
    }

// Shared by the pass-1 variants and the TRIANGLEOUT variants of pass 3. Those that use
// GFXP_INPUTS_ONLY have no storage buffer and hence no address table.
const gfxp_storage_row gfxp_tess_length_table[] = {GFXP_TABLE("connectivity_length_table_", false)};
const gfxp_storage_row gfxp_tess_connectivity[] = {GFXP_TABLE("_connectivity_table", false)};
// Binding 1 without a binding 0, which again gives an address table of two entries. The patch,
// block and sum passes use the same row.
const gfxp_storage_row gfxp_tess_pass2[] = {GFXP_DESC(1, gfxp_tess, GFX_TESS_DESCRIPTION_BYTES, true)};

// Bindings 0 to 6, common to the three allocator variants. The "abd" array has a fixed length of
// one four-word entry per attribute location, so its stride is that of the whole array.
#define GFXP_TESS_ALLOCATOR_HEAD                                                                                       \
    GFXP_REGION, GFXP_DESC(1, gfxp_tess, GFX_TESS_DESCRIPTION_BYTES, false),                                           \
        {2,          "tess_pass_abd_",         "abd", nullptr,                                                         \
         GFXP_UVEC4, GFX_TESS_PASS_ATTRIBUTES, false, GFX_TESS_PASS_ATTRIBUTES * GFX_ATTRIBUTE_BUFFER_BYTES,           \
         true},                                                                                                        \
        GFXP_JOB(3, "pass3_index_job_", "job"), GFXP_JOB(4, "pass3_point_job_", "job"),                                \
        GFXP_JOB(5, "pass4_index_job_", "job"), GFXP_JOB(6, "pass4_point_job_", "job")
// Bindings 9 to 12, arrays sized at run time, with strides for one element. The numbers stay the
// same when a variant leaves out binding 7 or 8.
#define GFXP_TESS_ALLOCATOR_TAIL                                                                                       \
    {9, "ctrl_out_abd_", "abd", nullptr, GFXP_UVEC4, 0, true, 16, true},                                               \
        {10, "eval_out_abd_", "abd", nullptr, GFXP_UVEC4, 0, true, 16, true},                                          \
        {11, "ctrl_out_semantic_", "semantic", nullptr, GFXP_UINT, 0, true, 4, false},                                 \
    {                                                                                                                  \
        12, "eval_out_semantic_", "semantic", nullptr, GFXP_UINT, 0, true, 4, false                                    \
    }
#define GFXP_EVAL_JOB GFXP_JOB(7, "eval_job_", "job")
#define GFXP_TILER_JOB                                                                                                 \
    {                                                                                                                  \
        8, "tiler_job_", "job", &gfxp_tiler_job, GFXP_RECORD, 0, false, 256, true                                      \
    }

// The full set, bindings 0 to 12. The highest binding is 12 in the three variants, so each has 13
// table entries, and an omitted buffer merely leaves an entry without a symbol.
const gfxp_storage_row gfxp_tess_allocator_default[] = {GFXP_TESS_ALLOCATOR_HEAD, GFXP_EVAL_JOB, GFXP_TILER_JOB,
                                                        GFXP_TESS_ALLOCATOR_TAIL};
// Leaves out binding 7, the evaluation job.
const gfxp_storage_row gfxp_tess_allocator_idvs[] = {GFXP_TESS_ALLOCATOR_HEAD, GFXP_TILER_JOB,
                                                     GFXP_TESS_ALLOCATOR_TAIL};
// Leaves out binding 8, the tiler job.
const gfxp_storage_row gfxp_tess_allocator_geometry[] = {GFXP_TESS_ALLOCATOR_HEAD, GFXP_EVAL_JOB,
                                                         GFXP_TESS_ALLOCATOR_TAIL};

const gfxp_storage_row gfxp_geom_reorder[] = {GFXP_REGION};
// The block pass has the description marked as read, while the layer and sum passes below have it
// marked as written. That difference is why there are two otherwise equal tables.
const gfxp_storage_row gfxp_geom_block[] = {GFXP_DESC(1, gfxp_geom, GFX_GEOM_DESCRIPTION_BYTES, false)};
const gfxp_storage_row gfxp_geom_layer_sum[] = {GFXP_DESC(1, gfxp_geom, GFX_GEOM_DESCRIPTION_BYTES, true)};
// Six bindings give 48 bytes of addresses. That is already a multiple of 16, so the size table
// follows without a gap.
const gfxp_storage_row gfxp_geom_allocator[] = {
    GFXP_REGION,
    GFXP_DESC(1, gfxp_geom, GFX_GEOM_DESCRIPTION_BYTES, false),
    {2, "non_rmu_buffer_", "non_rmu_buffer", &gfxp_non_rmu, GFXP_RECORD, 0, false, GFX_NON_RMU_BLOCK_BYTES, true},
    {3, "out_abd_", "abd", nullptr, GFXP_UVEC4, 0, true, 16, true},
    GFXP_JOB(4, "output_job_", "job"),
    {5, "out_semantic_", "semantic", nullptr, GFXP_UINT, 0, true, 4, false},
};

// Adjacency removal, transform-feedback capture and the primitives-
// generated query.
const gfxp_storage_row gfxp_remove_adjacency[] = {
    GFXP_REGION,
    {1, "_SHADERS_SSBO_REMOVE_ADJACENCY_COMMAND", "indexed_indirect_params", &gfxp_indirect, GFXP_RECORD, 0, false, 20,
     false},
    {2, "_SHADERS_SSBO_REMOVE_ADJACENCY_TILER_JOB", "tiler_job", &gfxp_tiler_job, GFXP_RECORD, 0, false, 256, true},
};
// The flag is a parameter because the prepare pass writes the description that the two capture
// passes read.
#define GFXP_XFB_DESC(written)                                                                                         \
    {                                                                                                                  \
        0, "xfb_desc_", "xfb_desc", &gfxp_xfb, GFXP_RECORD, 0, false, 96, written                                      \
    }
// Four words at a fixed length, so the stride of 16 covers the whole array.
#define GFXP_XFB_STATE                                                                                                 \
    {                                                                                                                  \
        1, "xfb_state_", "positions", nullptr, GFXP_UINT, 4, false, 16, true                                           \
    }
// Bindings 3, 12 and 13, kept in one macro so that the prepare pass and the slow capture agree on
// them. The two counters are declared as read and the flag as written.
#define GFXP_XFB_QUERY                                                                                                 \
    {3, "xfb_primitives_written_", "primitives_written", nullptr, GFXP_UVEC2, 0, false, 8, false},                     \
        {12, "xfb_primitives_needed_", "primitives_needed", nullptr, GFXP_UVEC2, 0, false, 8, false},                  \
    {                                                                                                                  \
        13, "xfb_availability_flag_", "availability_flag", nullptr, GFXP_UINT, 0, false, 4, true                       \
    }
// Thirteen rows that skip binding 7 and end with the three of GFXP_XFB_QUERY. The highest binding
// is 13, so the address table has 14 entries, 112 bytes. The four position buffers share a block
// name and are told apart by binding.
const gfxp_storage_row gfxp_xfb_prepare[] = {
    GFXP_XFB_DESC(true),
    GFXP_XFB_STATE,
    {2, "xfb_outputs_", "outputs", nullptr, GFXP_UVEC2, 0, true, 8, true},
    {4, "tiler_job_", "tiler_job", &gfxp_tiler_job, GFXP_RECORD, 0, false, 256, false},
    {5, "index_buffer_", "index_buffer", nullptr, GFXP_UVEC4, 0, false, 16, true},
    {6, "geom_desc_", "geom_desc", &gfxp_geom, GFXP_RECORD, 0, false, GFX_GEOM_DESCRIPTION_BYTES, false},
    {8, "xfb_positions_", "position", nullptr, GFXP_UINT, 0, false, 4, false},
    {9, "xfb_positions_", "position", nullptr, GFXP_UINT, 0, false, 4, false},
    {10, "xfb_positions_", "position", nullptr, GFXP_UINT, 0, false, 4, false},
    {11, "xfb_positions_", "position", nullptr, GFXP_UINT, 0, false, 4, false},
    GFXP_XFB_QUERY,
};
// Only five buffers, but binding 13 is among them, so the table is as long as that of the prepare
// pass.
const gfxp_storage_row gfxp_xfb_slow[] = {GFXP_XFB_DESC(false), GFXP_XFB_STATE, GFXP_XFB_QUERY};
const gfxp_storage_row gfxp_xfb_fast[] = {GFXP_XFB_DESC(false)};
#undef GFXP_XFB_DESC
#undef GFXP_XFB_STATE
#undef GFXP_XFB_QUERY
const gfxp_storage_row gfxp_pg_prepare[] = {
    {0, "_SHADERS_SSBO_PG_QUERY_DESCRIPTION", "pg_query_desc", &gfxp_pg, GFXP_RECORD, 0, false, 20, true},
    {1, "_SHADERS_SSBO_PG_QUERY_TILER_JOB", "tiler_job", &gfxp_tiler_job, GFXP_RECORD, 0, false, 256, false},
    {2, "_SHADERS_SSBO_PG_QUERY_GEOM_DESCRIPTION", "geom_desc", &gfxp_geom, GFXP_RECORD, 0, false,
     GFX_GEOM_DESCRIPTION_BYTES, false},
    {3, "_SHADERS_SSBO_PG_QUERY_INDEX_BUFFER", "index_buffer", nullptr, GFXP_UVEC4, 0, false, 16, true},
};
// Bindings 0 and 4, which makes five table entries, 40 bytes, with three of them unused. The
// result keeps a number that the prepare pass does not use.
const gfxp_storage_row gfxp_pg_count[] = {
    {0, "_SHADERS_SSBO_PG_QUERY_DESCRIPTION", "pg_query_desc", &gfxp_pg, GFXP_RECORD, 0, false, 20, false},
    {4, "_SHADERS_SSBO_PG_QUERY_RESULT", "total_primitive_count", nullptr, GFXP_UINT, 0, false, 4, true},
};

#undef GFXP_DESC
#undef GFXP_JOB
#undef GFXP_TABLE
#undef GFXP_REGION
#undef GFXP_TESS_ALLOCATOR_HEAD
#undef GFXP_TESS_ALLOCATOR_TAIL
#undef GFXP_EVAL_JOB
#undef GFXP_TILER_JOB

// For passes without "default_uniform" and without preloads. Such a pass can still get a uniform
// block, because gfxp_uniform_block selects it by shader id and not by this row.
#define GFXP_STORAGE_ONLY(id, rows, sizes, inputs, mask)                                                               \
    {                                                                                                                  \
        id, rows, GFXP_COUNT(rows), nullptr, 0, false, nullptr, 0, sizes, inputs, mask                                 \
    }
// With no storage rows there is no address table either, and the pass's uniform block, if it has
// one, becomes the first uniform symbol.
#define GFXP_INPUTS_ONLY(id, inputs, mask)                                                                             \
    {                                                                                                                  \
        id, nullptr, 0, nullptr, 0, false, nullptr, 0, false, inputs, mask                                             \
    }

// Looked up by id, so the order of the rows is free, but an id may appear once only: a second row
// would not be reached. The pass-1 masks show how to read the last value: 0x7e selects locations 1
// to 6, and the isoline variant's 0x7a is the same without bit 2, tess_level_inner.
const gfxp_pass_interface_row gfxp_rows[] = {
    {GFX_SHADER_BEGIN_SUBPASS_DEFAULT, gfxp_begin_subpass, GFXP_COUNT(gfxp_begin_subpass), nullptr, 0, false,
     gfxp_begin_subpass_preloads, GFXP_COUNT(gfxp_begin_subpass_preloads), false, nullptr, 0},
    {GFX_SHADER_COMPUTE_PILOTS_DEFAULT, nullptr, 0, "addr_dcd", GFXP_UVEC4, true, gfxp_compute_pilots_preloads,
     GFXP_COUNT(gfxp_compute_pilots_preloads), false, nullptr, 0},
    {GFX_SHADER_DISPATCH_INDIRECT_DEFAULT, gfxp_dispatch_indirect, GFXP_COUNT(gfxp_dispatch_indirect), "addr_dcd",
     GFXP_UVEC4, true, gfxp_dispatch_indirect_preloads, GFXP_COUNT(gfxp_dispatch_indirect_preloads), false, nullptr, 0},
    {GFX_SHADER_EXECUTE_SECONDARY_DEFAULT, gfxp_execute_secondary, GFXP_COUNT(gfxp_execute_secondary), nullptr, 0,
     false, gfxp_execute_secondary_preloads, GFXP_COUNT(gfxp_execute_secondary_preloads), false, nullptr, 0},
    {GFX_SHADER_DRAWCALLS_JOB_DEFAULT, gfxp_drawcalls, GFXP_COUNT(gfxp_drawcalls), "pilot_pc_pointer", GFXP_UVEC2, true,
     nullptr, 0, false, nullptr, 0},
    {GFX_SHADER_DRAWCALLS_JOB_INDIRECT, gfxp_drawcalls, GFXP_COUNT(gfxp_drawcalls), "pilot_pc_pointer", GFXP_UVEC2,
     true, nullptr, 0, false, nullptr, 0},
    {GFX_SHADER_DRAWCALLS_JOB_TESSGEOM, gfxp_drawcalls, GFXP_COUNT(gfxp_drawcalls), "pilot_pc_pointer", GFXP_UVEC2,
     true, nullptr, 0, false, nullptr, 0},
    {GFX_SHADER_INDEX_SCAN_DEFAULT, gfxp_index_scan, GFXP_COUNT(gfxp_index_scan), nullptr, 0, false, nullptr, 0, false,
     nullptr, 0},
    {GFX_SHADER_FRAGMENT_PILOTS_DEFAULT, nullptr, 0, "pilot_pc_pointer", GFXP_UVEC2, true,
     gfxp_fragment_pilots_preloads, GFXP_COUNT(gfxp_fragment_pilots_preloads), false, nullptr, 0},
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS1_TRIANGLE, gfxp_tess_length_table, false, gfxp_tess_inputs, 0x7e),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS1_QUAD, gfxp_tess_length_table, false, gfxp_tess_inputs, 0x7e),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS1_GEOMETRY_TRIANGLE, gfxp_tess_length_table, false, gfxp_tess_inputs, 0x7e),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD, gfxp_tess_length_table, false, gfxp_tess_inputs, 0x7e),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_PATCH_DEFAULT, gfxp_tess_pass2, false, gfxp_tess_inputs, 0x1c0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_BLOCK_DEFAULT, gfxp_tess_pass2, false, gfxp_tess_inputs, 0x300),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_SUM_DEFAULT, gfxp_tess_pass2, false, gfxp_tess_inputs, 0x380),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_DEFAULT, gfxp_tess_allocator_default, true, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_IDVS, gfxp_tess_allocator_idvs, true, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS2_ALLOCATOR_JOB_GEOMETRY, gfxp_tess_allocator_geometry, true, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE_TRIANGLEOUT, gfxp_tess_length_table, false, gfxp_tess_inputs,
                      0x4a0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS3_INDEX_QUAD_TRIANGLEOUT, gfxp_tess_length_table, false, gfxp_tess_inputs,
                      0x4a0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT, gfxp_tess_length_table, false,
                      gfxp_tess_inputs, 0x4a0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT, gfxp_tess_length_table, false,
                      gfxp_tess_inputs, 0x4a0),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS4_INDEX_DEFAULT, gfxp_tess_connectivity, false, gfxp_tess_inputs, 0x9400),
    GFXP_STORAGE_ONLY(GFX_SHADER_TESS_PASS4_INDEX_GEOMETRY, gfxp_tess_connectivity, false, gfxp_tess_inputs, 0x1400),
    GFXP_STORAGE_ONLY(GFX_SHADER_GEOM_REORDER_DEFAULT, gfxp_geom_reorder, false, gfxp_reorder_inputs, 0x1),
    GFXP_STORAGE_ONLY(GFX_SHADER_GEOM_LAYER_DEFAULT, gfxp_geom_layer_sum, false, gfxp_geom_inputs, 0x7),
    GFXP_STORAGE_ONLY(GFX_SHADER_GEOM_BLOCK_DEFAULT, gfxp_geom_block, false, gfxp_geom_inputs, 0xc),
    GFXP_STORAGE_ONLY(GFX_SHADER_GEOM_SUM_DEFAULT, gfxp_geom_layer_sum, false, gfxp_geom_inputs, 0xe),
    GFXP_STORAGE_ONLY(GFX_SHADER_GEOM_ALLOCATOR_DEFAULT, gfxp_geom_allocator, true, gfxp_geom_inputs, 0x2),
    GFXP_STORAGE_ONLY(GFX_SHADER_REMOVE_ADJACENCY_DEFAULT, gfxp_remove_adjacency, false, gfxp_reorder_inputs, 0x1),
    GFXP_STORAGE_ONLY(GFX_SHADER_XFB_PREPARE_DEFAULT, gfxp_xfb_prepare, true, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT, gfxp_xfb_slow, true, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT, gfxp_xfb_fast, false, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_PG_QUERY_PREPARE_DEFAULT, gfxp_pg_prepare, false, nullptr, 0),
    GFXP_STORAGE_ONLY(GFX_SHADER_PG_QUERY_DEFAULT, gfxp_pg_count, false, gfxp_reorder_inputs, 0x1),
    GFXP_INPUTS_ONLY(GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT, gfxp_copy_query_views, 0xf),
    GFXP_INPUTS_ONLY(GFX_SHADER_COPY_QUERY_POOL_RESULTS_XFB_DEFAULT, gfxp_copy_query_xfb_views, 0xf),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS1_ISOLINE, gfxp_tess_inputs, 0x7a),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_INDEX_ISOLINE, gfxp_tess_inputs, 0x4a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE, gfxp_tess_inputs, 0x4a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_INDEX_QUAD, gfxp_tess_inputs, 0x4a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_POINT_ISOLINE, gfxp_tess_inputs, 0x8a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_POINT_TRIANGLE, gfxp_tess_inputs, 0x8a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS3_POINT_QUAD, gfxp_tess_inputs, 0x8a0),
    GFXP_INPUTS_ONLY(GFX_SHADER_TESS_PASS4_POINT_DEFAULT, gfxp_tess_inputs, 0x36820),
};

#undef GFXP_STORAGE_ONLY
#undef GFXP_INPUTS_ONLY

// ---- Chunk storage ---------------------------------------------------------

constexpr uint32_t gfxp_max_values = 4096;
// The limits cover all attached passes together, since nothing is returned to the pool. Nested
// records add up quickly: one tiler job takes 9 members of its own, 5 for the primitive data and
// 17 for gfxp_dcd, 31 in total.
constexpr uint32_t gfxp_max_members = 4096;
constexpr uint32_t gfxp_max_arrays = 512;
constexpr uint32_t gfxp_max_structs = 512;
constexpr uint32_t gfxp_max_symbols = 512;
constexpr uint32_t gfxp_max_blocks = 256;
constexpr uint32_t gfxp_max_preloads = 128;
// Room for 64 passes that need the full 11 words each, 704 words. Passes without data in buffer 10
// take a single word.
constexpr uint32_t gfxp_max_sizes = 64 * gfxp_buffer_count;

// Fixed arrays from which the chunks are handed out. The chunks point at one another and are read
// after the attach has returned, so the storage must not move or be reused; a growing container
// would break those pointers.
struct gfxp_pool {
    cmpbe_chunk_TPGE values[gfxp_max_values];
    cmpbe_chunk_TPSE members[gfxp_max_members];
    cmpbe_chunk_TPAR arrays[gfxp_max_arrays];
    cmpbe_chunk_TPST structs[gfxp_max_structs];
    cmpbe_chunk_SYMB symbols[gfxp_max_symbols];
    cmpbe_chunk_TPIB blocks[gfxp_max_blocks];
    cmpbe_chunk_RLOC preloads[gfxp_max_preloads];
    u32 sizes[gfxp_max_sizes];
    // Entries used in each array. They start at zero because the one instance has static storage.
    uint32_t n_values, n_members, n_arrays, n_structs, n_symbols, n_blocks, n_preloads, n_sizes;
    // Set by the first request that does not fit and not cleared afterwards.
    bool full;

    // Hands out `count` adjacent entries, or null. A request is met in full or not at all, and a
    // failed one does not advance the counter. A count of 0 succeeds without using anything, which
    // gfxp_attach relies on for passes that have no uniforms.
    template <typename T, size_t N> T *take(T (&storage)[N], uint32_t *used, uint32_t count)
    {
        // Testing `full` first makes exhaustion final for all the arrays: once one has run out,
        // requests to the others fail too, even if they have room.
        if (full || *used + count > N) {
            full = true;
            return nullptr;
        }
        T *p = &storage[*used];
        // Zeroing is part of the contract. The builders set only the fields they need and count on
        // null type pointers, zero kinds and zero preload counts in the rest.
        memset(p, 0, sizeof(T) * count);
        *used += count;
        return p;
    }
};

// The one pool behind all the builders below. Its counters are plain integers, so passes have to
// be attached one after another.
gfxp_pool gfxp_chunks;

cmpbe_chunk_STRI gfxp_name(const char *text)
{
    // The chunk points at the text itself, without a copy, and its length leaves out the
    // terminating zero. The text must therefore outlive the chunk, which the string literals in
    // the tables do. The cast only satisfies the chunk's pointer type; the bytes must not be
    // written through it. A null text is not accepted.
    return {uint32_t(strlen(text)), reinterpret_cast<u8 *>(const_cast<char *>(text))};
}

// Builds the type of a scalar or vector. It must not be called for GFXP_RECORD, which has no
// components.
cmpbe_chunk_TPGE *gfxp_value(uint8_t kind)
{
    cmpbe_chunk_TPGE *t = gfxp_chunks.take(gfxp_chunks.values, &gfxp_chunks.n_values, 1);
    if (t == nullptr)
        return nullptr;
    // Indexed by gfxp_field_kind, so the order must match the enumeration: the third entry is
    // GFXP_ADDRESS with 2, the eighth GFXP_RECORD with 0.
    static const uint8_t components[] = {1, 1, 2, 3, 2, 2, 4, 0, 2, 4, 1};
    // Whatever is not listed as signed or float falls through to unsigned, and that includes
    // GFXP_ADDRESS.
    t->scalar_type = (kind == GFXP_INT || kind == GFXP_IVEC2)                         ? gfxp_sint
                     : (kind == GFXP_VEC2 || kind == GFXP_VEC4 || kind == GFXP_FLOAT) ? gfxp_float
                                                                                      : gfxp_uint;
    t->vector_size = components[kind];
    t->scalar_size = gfxp_32bit;
    t->precision = gfxp_highp;
    // Tightly packed 32-bit components: 12 bytes for GFXP_UVEC3, 8 for GFXP_ADDRESS.
    t->stride = 4u * components[kind];
    t->aux_qualifier = gfxp_aux;
    return t;
}

// Declared ahead because gfxp_type and gfxp_struct call each other for nested records. The
// recursion ends because no record in the tables contains itself, directly or through another.
cmpbe_chunk_TPST *gfxp_struct(const gfxp_record *record);

// The type of one member: a value or a record, arrayed when `count` is
// not 0 or the array is sized at run time.
bool gfxp_type(cmpbe_chunk_TYPE *type, uint8_t kind, const gfxp_record *record, uint16_t count, bool runtime)
{
    // One of the two pointers gets set, according to the kind. If both are still null afterwards,
    // the pool ran out.
    cmpbe_chunk_TYPE element = {};
    if (kind == GFXP_RECORD)
        element.tpst = gfxp_struct(record);
    else
        element.tpge = gfxp_value(kind);
    if (element.tpst == nullptr && element.tpge == nullptr)
        return false;
    // The bare type goes straight into *type, with no array chunk around it.
    if (count == 0 && !runtime) {
        *type = element;
        return true;
    }
    cmpbe_chunk_TPAR *array = gfxp_chunks.take(gfxp_chunks.arrays, &gfxp_chunks.n_arrays, 1);
    if (array == nullptr)
        return false;
    // Size 0 stands for an array whose length is known only at run time. A fixed array carries its
    // count, for example 8 for tile_weight.
    array->array_size = runtime ? 0 : count;
    array->element_type = element;
    *type = {};
    // *type is cleared first so that the array is its only pointer; the element type is reachable
    // through the array chunk alone.
    type->tpar = array;
    return true;
}

// Fills in everything but the type, which the caller adds with gfxp_type.
void gfxp_member(cmpbe_chunk_TPSE *m, const char *name, uint32_t offset)
{
    m->name = gfxp_name(name);
    m->offset = offset;
    m->xfb_offset = gfxp_none16;
    m->flags = gfxp_member_flags;
    m->location = gfxp_none16;
}

// Builds a structure chunk and, through gfxp_type, whatever its members need. If the pool runs out
// midway it returns null and the entries already taken stay used.
cmpbe_chunk_TPST *gfxp_struct(const gfxp_record *record)
{
    cmpbe_chunk_TPST *s = gfxp_chunks.take(gfxp_chunks.structs, &gfxp_chunks.n_structs, 1);
    // The members are taken as one run before any member type is built. A nested record takes its
    // own members from the same array, so taking them one at a time in the loop would split the
    // run that `tpse` and `nof_members` describe.
    cmpbe_chunk_TPSE *members = gfxp_chunks.take(gfxp_chunks.members, &gfxp_chunks.n_members, record->count);
    if (s == nullptr || members == nullptr)
        return nullptr;
    s->stride = record->size;
    s->nof_members = record->count;
    s->type_name = gfxp_name(record->name);
    s->tpse = members;
    for (uint32_t i = 0; i < record->count; i++) {
        const gfxp_field &f = record->fields[i];
        gfxp_member(&members[i], f.name, f.offset);
        // Run-time sized arrays do not occur inside records, hence the constant false.
        if (!gfxp_type(&members[i].type, f.kind, f.record, f.count, false))
            return nullptr;
    }
    return s;
}

// Sets the fields that all symbols share. The type, the semantics and the preloads are left as
// they were, zero for an entry fresh from the pool.
void gfxp_symbol(cmpbe_chunk_SYMB *s, const char *name, uint32_t flags, uint32_t address, uint16_t binding)
{
    s->name = gfxp_name(name);
    s->flags = flags;
    s->address = address;
    s->binding = binding;
    // Inputs and outputs overwrite this after the call, so their location has to be assigned after
    // gfxp_symbol and not before.
    s->location = gfxp_none16;
}

// Builds a block with exactly one member, the shape of the storage buffers and of
// "default_uniform". The caller names and types the member. Blocks with several members are built
// by gfxp_uniform_buffer_block.
cmpbe_chunk_TPIB *gfxp_block(uint32_t layout, uint32_t kind, uint32_t stride)
{
    cmpbe_chunk_TPIB *b = gfxp_chunks.take(gfxp_chunks.blocks, &gfxp_chunks.n_blocks, 1);
    cmpbe_chunk_TPSE *m = gfxp_chunks.take(gfxp_chunks.members, &gfxp_chunks.n_members, 1);
    if (b == nullptr || m == nullptr)
        return nullptr;
    b->layout = layout;
    b->kind = kind;
    b->stride = stride;
    b->nof_members = 1;
    b->tpse = m;
    return b;
}

// The table of storage-buffer addresses: one signed two-component vector
// per binding up to the highest, in uniform buffer 0.
bool gfxp_address_table(cmpbe_chunk_SYMB *s, uint32_t elements)
{
    // Address 0 is the start of buffer 0. The table has no binding of its own.
    gfxp_symbol(s, "gl_vexa_SSBOCompute", gfxp_table_flags, 0, gfxp_none16);
    s->semantics = gfxp_address_semantics;
    // `elements` must be at least 1, because a count of 0 would give a single vector in place of
    // an array. The caller checks this. Three buffers give an array of three, 24 bytes.
    return gfxp_type(&s->type, GFXP_IVEC2, nullptr, uint16_t(elements), false);
}

// The sizes of the same buffers, one 32-bit word per binding, at the next
// 16-byte boundary after the addresses: the layout the staged tables have.
bool gfxp_size_table(cmpbe_chunk_SYMB *s, uint32_t elements)
{
    // Here the address is a byte offset within buffer 0. With 13 bindings the addresses end at
    // 104, so the sizes start at 112.
    gfxp_symbol(s, "gl_vexa_SSBOMaxSize", gfxp_table_flags, gfx_ssbo_size_table_offset(elements), gfxp_none16);
    return gfxp_type(&s->type, GFXP_UINT, nullptr, uint16_t(elements), false);
}

bool gfxp_default_uniform(cmpbe_chunk_SYMB *s, const gfxp_pass_interface_row &row, uint32_t stride)
{
    // Buffer 10 in the upper 16 bits, offset 0 in the lower ones.
    gfxp_symbol(s, "default_uniform", gfxp_uniform_flags, gfxp_uniform_buffer << 16, gfxp_none16);
    cmpbe_chunk_TPIB *b = gfxp_block(gfxp_uniform_layout, 0, stride);
    if (b == nullptr)
        return false;
    // The only member, at offset 0, with the name the row gives, such as "addr_dcd".
    gfxp_member(&b->tpse[0], row.uniform_member, 0);
    if (!gfxp_type(&b->tpse[0].type, row.uniform_kind, nullptr, 0, false))
        return false;
    s->type.tpib = b;
    return true;
}

// The pass's "default_uniform_buffer" block and the bytes it uses: pass 1
// all 56 bytes, the pass-3 variants that have one the first 52.
const gfxp_record *gfxp_uniform_block(uint32_t id, uint32_t *bytes, const char **name)
{
    *name = "default_uniform_buffer";
    // A null result means that the pass has no such block. Of the passes listed here, none has a
    // `uniform_member` in its row, and that must stay so because the two would overlap in buffer
    // 10.
    switch (id) {
    case GFX_SHADER_REMOVE_ADJACENCY_DEFAULT:
        *bytes = uint32_t(sizeof(remove_adjacency_uniforms));
        return &gfxp_adjacency_uniforms;
    case GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT:
    case GFX_SHADER_COPY_QUERY_POOL_RESULTS_XFB_DEFAULT:
        *bytes = uint32_t(sizeof(copy_query_pool_results_uniforms));
        return &gfxp_copy_query_uniforms;
    // The capture and query-prepare passes call the block "constants" and replace the default name
    // set above.
    case GFX_SHADER_XFB_PREPARE_DEFAULT:
        *name = "constants";
        *bytes = uint32_t(sizeof(xfb_prepare_uniforms));
        return &gfxp_xfb_prepare_uniforms;
    case GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT:
        *name = "constants";
        *bytes = uint32_t(sizeof(xfb_capture_uniforms));
        return &gfxp_xfb_capture_uniforms;
    // The same record as in the slow pass with a different byte count, which may cut off members
    // at the end.
    case GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT:
        *name = "constants";
        *bytes = GFX_XFB_FAST_UNIFORM_BYTES;
        return &gfxp_xfb_capture_uniforms;
    case GFX_SHADER_PG_QUERY_PREPARE_DEFAULT:
        *name = "constants";
        *bytes = uint32_t(sizeof(pg_query_prepare_uniforms));
        return &gfxp_pg_uniforms;
    case GFX_SHADER_TESS_PASS1_ISOLINE:
    case GFX_SHADER_TESS_PASS1_TRIANGLE:
    case GFX_SHADER_TESS_PASS1_QUAD:
    case GFX_SHADER_TESS_PASS1_GEOMETRY_TRIANGLE:
    case GFX_SHADER_TESS_PASS1_GEOMETRY_QUAD:
        *bytes = uint32_t(sizeof(tess_pass_uniforms));
        return &gfxp_tess_uniforms;
    // These read less of the record than pass 1: 52 bytes keep five members, up to half_line_width
    // at byte 48. The isoline variants of pass 3 are not listed and get no block.
    case GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE:
    case GFX_SHADER_TESS_PASS3_INDEX_QUAD:
    case GFX_SHADER_TESS_PASS3_INDEX_TRIANGLE_TRIANGLEOUT:
    case GFX_SHADER_TESS_PASS3_INDEX_QUAD_TRIANGLEOUT:
    case GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_TRIANGLE_TRIANGLEOUT:
    case GFX_SHADER_TESS_PASS3_INDEX_GEOMETRY_QUAD_TRIANGLEOUT:
    case GFX_SHADER_TESS_PASS3_POINT_TRIANGLE:
    case GFX_SHADER_TESS_PASS3_POINT_QUAD:
        *bytes = GFX_TESS_PASS3_UNIFORM_BYTES;
        return &gfxp_tess_uniforms;
    case GFX_SHADER_GEOM_REORDER_DEFAULT:
        *bytes = uint32_t(sizeof(geom_reorder_uniforms));
        return &gfxp_reorder_uniforms;
    default:
        *bytes = 0;
        return nullptr;
    }
}

// Builds the symbol and its block from the leading part of a record, as far as `bytes` reaches.
bool gfxp_uniform_buffer_block(cmpbe_chunk_SYMB *s, const char *name, const gfxp_record *record, uint32_t bytes)
{
    uint32_t members = 0;
    // Counts the members that start before `bytes` and stops at the first that does not, so the
    // record's fields have to be listed by rising offset. A member that starts inside the range is
    // kept whole.
    while (members < record->count && record->fields[members].offset < bytes)
        members++;
    gfxp_symbol(s, name, gfxp_uniform_flags, gfxp_uniform_buffer << 16, gfxp_none16);
    cmpbe_chunk_TPIB *b = gfxp_chunks.take(gfxp_chunks.blocks, &gfxp_chunks.n_blocks, 1);
    cmpbe_chunk_TPSE *m = gfxp_chunks.take(gfxp_chunks.members, &gfxp_chunks.n_members, members);
    if (b == nullptr || m == nullptr)
        return false;
    b->layout = gfxp_uniform_layout;
    // The stride is the number of bytes in use and not the record's size, so that it agrees with
    // the size gfxp_attach reports for buffer 10.
    b->stride = bytes;
    b->nof_members = members;
    b->tpse = m;
    for (uint32_t i = 0; i < members; i++) {
        const gfxp_field &f = record->fields[i];
        gfxp_member(&m[i], f.name, f.offset);
        if (!gfxp_type(&m[i].type, f.kind, f.record, f.count, false))
            return false;
    }
    s->type.tpib = b;
    return true;
}

// One symbol set of arrayed inputs or outputs: each at its location, which
// is also its address.
bool gfxp_arrays(cmpbe_chunk_SSYM *set, const gfxp_array_row *rows, uint32_t count)
{
    // One run of adjacent symbols, since the set stores just a pointer and a count.
    cmpbe_chunk_SYMB *symbols = gfxp_chunks.take(gfxp_chunks.symbols, &gfxp_chunks.n_symbols, count);
    if (symbols == nullptr)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        gfxp_symbol(&symbols[i], rows[i].name, gfxp_input_flags, rows[i].location, gfxp_none16);
        // Has to follow gfxp_symbol, which resets the location.
        symbols[i].location = rows[i].location;
        if (!gfxp_type(&symbols[i].type, rows[i].kind, nullptr, rows[i].count, false))
            return false;
    }
    // The set is filled in only after all its symbols are complete, so a failure above leaves it
    // unchanged.
    set->count = count;
    set->symb = symbols;
    return true;
}

// Turns one row into the symbol sets, buffer sizes and preloads of a shader. Storage comes first
// because the uniform stage needs the highest binding, and preloads come last because they refer
// to uniform symbols by position. It returns false when the pool runs out; some sets may be filled
// by then, and the caller has to clear them.
bool gfxp_attach(cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary, const gfxp_pass_interface_row &row)
{
    // Storage buffers, by binding.
    uint32_t elements = 0;
    if (row.storage_count != 0) {
        cmpbe_chunk_SYMB *buffers = gfxp_chunks.take(gfxp_chunks.symbols, &gfxp_chunks.n_symbols, row.storage_count);
        if (buffers == nullptr)
            return false;
        for (uint32_t i = 0; i < row.storage_count; i++) {
            const gfxp_storage_row &r = row.storage[i];
            // The binding is passed twice, once as the address and once as the binding.
            gfxp_symbol(&buffers[i], r.block, r.written ? gfxp_written : gfxp_read, r.binding, r.binding);
            cmpbe_chunk_TPIB *b = gfxp_block(gfxp_storage_layout, gfxp_storage_kind, r.stride);
            if (b == nullptr)
                return false;
            gfxp_member(&b->tpse[0], r.member, 0);
            if (!gfxp_type(&b->tpse[0].type, r.kind, r.record, r.count, r.runtime))
                return false;
            buffers[i].type.tpib = b;
            // Ends up as the highest binding plus one, whatever the order of the rows. For
            // bindings 0 and 4 it is 5.
            if (r.binding + 1u > elements)
                elements = r.binding + 1u;
        }
        common->s3bo.count = row.storage_count;
        common->s3bo.symb = buffers;
    }

    // Inputs: an input's address is its location in the shared tables.
    const uint32_t inputs = uint32_t(__builtin_popcount(row.input_mask));
    if (inputs != 0) {
        cmpbe_chunk_SYMB *in = gfxp_chunks.take(gfxp_chunks.symbols, &gfxp_chunks.n_symbols, inputs);
        if (in == nullptr)
            return false;
        uint32_t next_input = 0;
        // Walks the mask from bit 0 upwards, so the symbols are packed and sorted by location. The
        // mask 0x300 fills in[0] with location 8 and in[1] with location 9.
        for (uint32_t l = 0; l < 32; l++) {
            if ((row.input_mask & (1u << l)) == 0)
                continue;
            cmpbe_chunk_SYMB &sym = in[next_input++];
            gfxp_symbol(&sym, row.inputs[l].name, gfxp_input_flags, l, gfxp_none16);
            sym.location = uint16_t(l);
            // Inputs are single values, so gfxp_value is enough and neither an array nor a record
            // can be described here.
            sym.type.tpge = gfxp_value(row.inputs[l].kind);
            if (sym.type.tpge == nullptr)
                return false;
        }
        common->sinp.count = inputs;
        common->sinp.symb = in;
    }

    // Uniforms: the address table and "default_uniform", in the order the
    // preloads index them.
    uint32_t block_bytes = 0;
    const char *block_name = nullptr;
    const gfxp_record *block = gfxp_uniform_block(row.id, &block_bytes, &block_name);
    const bool uniform = row.uniform_member != nullptr;
    // The size table needs both the row's request and at least one storage buffer.
    const bool sizes_table = row.max_sizes && elements != 0;
    // This sum has to match the symbols filled in below. The conditions are the same ones; if they
    // drift apart, `next` runs past the symbols taken or leaves blank ones in the list.
    const uint32_t uniforms =
        (elements != 0 ? 1u : 0u) + (sizes_table ? 1u : 0u) + (uniform ? 1u : 0u) + (block != nullptr ? 1u : 0u);
    const uint32_t uniform_stride = row.uniform_kind == GFXP_UVEC4 ? 16 : 8;
    cmpbe_chunk_SYMB *symbols = gfxp_chunks.take(gfxp_chunks.symbols, &gfxp_chunks.n_symbols, uniforms);
    // Zero uniforms is a valid case, as for the isoline variants of pass 3, so null counts as a
    // failure only when something was requested.
    if (symbols == nullptr && uniforms != 0)
        return false;
    uint32_t next = 0;
    // `next` advances only if the earlier conditions hold, so skipped symbols leave no gap. The
    // order from here on fixes the numbers that the preload rows use as `sym`.
    if (uniform && row.uniform_first && !gfxp_default_uniform(&symbols[next++], row, uniform_stride))
        return false;
    if (elements != 0 && !gfxp_address_table(&symbols[next++], elements))
        return false;
    if (sizes_table && !gfxp_size_table(&symbols[next++], elements))
        return false;
    if (uniform && !row.uniform_first && !gfxp_default_uniform(&symbols[next++], row, uniform_stride))
        return false;
    if (block != nullptr && !gfxp_uniform_buffer_block(&symbols[next++], block_name, block, block_bytes))
        return false;
    common->suni.count = uniforms;
    // A request for 0 entries still yields a pointer, so an empty list is given an explicit null.
    common->suni.symb = uniforms != 0 ? symbols : nullptr;

    // The capture passes have input mask 0 in their rows, so the input set is still untouched here
    // and is filled from the array tables.
    if (row.id == GFX_SHADER_XFB_CAPTURE_FAST_DEFAULT || row.id == GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT) {
        const bool slow = row.id == GFX_SHADER_XFB_CAPTURE_SLOW_DEFAULT;
        if (!gfxp_arrays(&common->sinp, gfxp_xfb_captured, GFXP_COUNT(gfxp_xfb_captured)) ||
            !gfxp_arrays(&common->sout, slow ? gfxp_xfb_slow_outputs : gfxp_xfb_fast_outputs,
                         slow ? GFXP_COUNT(gfxp_xfb_slow_outputs) : GFXP_COUNT(gfxp_xfb_fast_outputs)))
            return false;
    }

    // Buffer sizes: the table in buffer 0, the block in buffer 10.
    const uint32_t buffers = uniform || block != nullptr ? gfxp_buffer_count : 1u;
    u32 *sizes = gfxp_chunks.take(gfxp_chunks.sizes, &gfxp_chunks.n_sizes, buffers);
    if (sizes == nullptr)
        return false;
    // Without a size table this is 8 bytes per entry: 24 for three bindings, 0 when there are no
    // storage buffers.
    sizes[0] = sizes_table ? gfx_ssbo_tables_bytes(elements) : 8u * elements;
    if (uniform)
        sizes[gfxp_uniform_buffer] = uniform_stride;
    // Does not overwrite the value above in practice, because no pass in the tables has both a
    // "default_uniform" and a block.
    if (block != nullptr)
        sizes[gfxp_uniform_buffer] = block_bytes;
    common->ubuf.count = buffers;
    common->ubuf.sizes = sizes;

    // Preloads: the binary holds them all, each symbol its own.
    if (row.preload_count != 0) {
        cmpbe_chunk_RLOC *all = gfxp_chunks.take(gfxp_chunks.preloads, &gfxp_chunks.n_preloads, row.preload_count);
        if (all == nullptr)
            return false;
        for (uint32_t i = 0; i < row.preload_count; i++) {
            const gfxp_preload_row &p = row.preloads[i];
            // Copied in the order of the row, which lets each symbol below point into this one
            // array without a copy of its own.
            all[i] = {p.sym, p.reg, p.uni, p.size};
        }
        binary->nof_rloc = row.preload_count;
        binary->rloc = all;
        for (uint32_t s = 0; s < uniforms; s++) {
            // `first` starts beyond the last index so that any match lowers it. In the indirect
            // dispatch, symbol 0 gets first 0 and count 3, symbol 1 gets first 3 and count 4.
            uint32_t first = row.preload_count, count = 0;
            for (uint32_t i = 0; i < row.preload_count; i++)
                if (row.preloads[i].sym == s) {
                    first = first < i ? first : i;
                    count++;
                }
            // The rows list each symbol's preloads together.
            if (count != 0) {
                // A start and a count describe one unbroken run. If a symbol's preloads were
                // scattered in the row, the run would take in entries of another symbol. Symbols
                // without preloads keep a zero count and a null pointer.
                symbols[s].nof_rloc = count;
                symbols[s].rloc = &all[first];
            }
        }
    }
    return true;
}

} // namespace

// The entry point for one shader. An id without a row leaves both chunks as they were.
void gfxp_pass_interface_attach(uint32_t id, cmpbe_chunk_CMMN *common, cmpbe_chunk_EBIN *binary)
{
    for (const gfxp_pass_interface_row &row : gfxp_rows) {
        if (row.id != id)
            continue;
        // A shader left half-described would mislead every reader: on
        // exhausted storage it keeps no symbols at all.
        if (!gfxp_attach(common, binary, row)) {
            // Clears the sets whole, including any that gfxp_attach had not reached, since a false
            // result does not tell how far it got. The pool entries already taken stay used.
            common->s3bo = {};
            common->suni = {};
            common->ubuf = {};
            common->sinp = {};
            common->sout = {};
            binary->nof_rloc = 0;
            binary->rloc = nullptr;
        }
        // Ids are unique in the table, so the search ends at the first match whether or not the
        // attach succeeded.
        return;
    }
}
