// The GPU records the internal compute passes read and write, laid out to
// the byte under std430: a 64-bit GPU address is a uvec2, low word first.
struct jit_memory_region
{
    uvec2 base_address;
    uint size_in_bytes;
    uint used_bytes;
    uint pages_to_initially_commit;
    uint pages_to_grow_on_page_fault;
    uvec2 error_flag_address;
};
struct gpu_dcd
{
    uint flags;
    int primary_attr_offset;
    uint primitive_index_base_value;
    uint reserved;
    uvec2 vertex_position_array_address;
    uvec2 uniform_remap_table_address;
    uvec2 image_desc_ptr_table_address;
    uvec2 sample_array_address;
    uvec2 register_mapped_uniform_data_address;
    uvec2 rsd_address;
    uvec2 primary_attr_buffer_array_address;
    uvec2 primary_attr_array_address;
    uvec2 secondary_attr_buffer_array_address;
    uvec2 secondary_attr_array_address;
    uvec2 viewport_desc_address;
    uvec2 occlusion_query_result_address;
    uvec2 fbd_address;
};
struct gpu_compute_job
{
    uint job_desc[8];
    uint job_dims;
    uint job_dims_split;
    uint job_task_split;
    uint reserved2[5];
    gpu_dcd dcd;
};
struct non_rmu_buffer_t
{
    uvec2 vertex_and_index_ptr;
    uvec2 next_vertex_and_index_ptr;
    uvec2 index_buffer_out_ptr;
    int IndexOffset_tc;
    uint PaddedInstanceSize_tc;
    uvec3 NumWorkGroups_c;
    int IndexOffset_g;
    uvec3 NumWorkGroups_tc;
    uint PaddedInstanceSize_g;
    uvec3 NumWorkGroups_g;
    uint LayerMax;
    ivec2 VertexInstanceIDOffset;
    uvec2 BaseVertexBaseInstance;
    uint DrawID;
};
struct gpu_primitive_data
{
    uint primitive_flags;
    int base_vertex_offset;
    uint primitive_restart_index;
    uint num_indices_minus_1;
    uvec2 index_array_address;
};
struct gpu_tiler_job
{
    uint job_desc[8];
    uint job_dims;
    uint job_dims_split;
    gpu_primitive_data shared_primitive_data;
    uvec2 point_size_array_pointer;
    uvec2 tiler_descriptor_pointer;
    uint reserved[12];
    gpu_dcd dcd;
    uvec2 padding;
};
struct drawcall_description
{
    uvec2 index_buffer_address;
    uvec2 param_buffer_address;
    uvec2 tiler_job_address;
    uvec2 non_rmu_buffer_address;
    uint index_size;
    uint index_buffer_size;
    uvec2 xfb_address;
    uvec2 pg_query_address;
    uvec2 vertex_job_address;
    uvec2 vertex_in_ad_address;
    uvec2 vertex_in_abd_address;
    uint vertex_in_ad_count;
    uint vertex_in_abd_count;
    uvec2 vertex_out_abd_address;
    uvec2 vertex_out_semantic_address;
    uvec2 offset_divisor_array_address;
    uvec2 vpd_address;
    uint index_shader_variant;
    uint index_buffer_offset;
    uint vertex_out_abd_count;
    uint index_scan_restart_index;
    uint index_scan_minimum;
    uint index_scan_maximum;
    uvec2 tess_address;
    uvec2 geom_address;
};
// As the transform-feedback prepare pass leaves it for the capture: the
// draw's primitive type (0 to 10, as the geometry passes number them),
// "count" vertices or indices per instance, "max_primitives" the
// primitives to capture in all; the vertex of index i (a vertex's ordinal
// from 0 in a draw without indices) of instance k is element
// i + "vertex_offset" + k "padded_instance_size" of the captured outputs.
struct xfb_description
{
    uvec2 xfb_capture_job_address;
    uint primitive_type;
    uint padded_instance_size;
    uint count;
    uint instance_count;
    uint first_vertex;
    uint first_index;
    uint vertex_offset;
    uint max_primitives;
    uint buffer_strides[4];
    uint copy_positions_out;
    uint set_availability_flag;
    uvec2 positions_out[4];
};
struct tess_description
{
    uvec4 total_sum;
    uvec2 geom_address;
    uvec2 ctrl_job_address;
    uvec2 pass1_job_address;
    uvec2 pass2_patch_job_address;
    uvec2 pass2_block_job_address;
    uvec2 pass2_sum_job_address;
    uvec2 pass3_index_job_address;
    uvec2 pass3_point_job_address;
    uvec2 pass_abd_address;
    uvec2 semantic_address;
    uvec2 index_buffer_ad_address;
    uvec2 ctrl_out_abd_address;
    uint ctrl_out_abd_count;
    uint input_points_per_patch;
    uint output_points_per_patch;
    uint patch_count;
    uint block_count;
    uint block_block_count;
};
struct geom_description
{
    uvec2 reorder_job_address;
    uvec2 count_job_address;
    uvec2 layer_job_address;
    uvec2 block_job_address;
    uvec2 sum_job_address;
    uvec2 output_job_address;
    uvec2 first_tiler_job_address;
    uvec2 tiler_job_array_address;
    uvec2 non_rmu_buffer_address;
    uvec2 input_index_buffer_abd_address;
    uvec2 input_index_buffer_ad_address;
    uvec2 reordered_index_buffer_abd_address;
    uvec2 static_count_address;
    uvec2 pass_abd_address;
    uvec2 out_semantic_address;
    uvec2 out_abd_address;
    uint out_abd_count;
    uint shader_uses_layers;
    uint invocations_per_primitive;
    uint input_primitive_type;
    uint input_index_count;
    uint layer_count;
    uint invocation_count;
    uint array_size;
    uint block_count;
    uint block_block_count;
    uint total_sum;
};

// A 64-bit address plus a byte count.
uvec2 gfxp_address_plus(uvec2 address, uint bytes)
{
    uint carry;
    uint low = uaddCarry(address.x, bytes, carry);
    return uvec2(low, address.y + carry);
}

// Bits that hold the values 0 to n - 1 (n at least 1).
uint gfxp_ceil_log2(uint n)
{
    return n <= 1u ? 0u : uint(findMSB(n - 1u)) + 1u;
}

// A job's invocation words with its local size kept and the workgroup
// counts replaced: "job_dims" holds each of the six counts minus one at the
// bit where the previous ends, "job_dims_split" the ends of the three local
// counts (5 bits each) and, from bit 16, those of the first two group
// counts (6 bits each) and the task split (bits 28-31). False, with the
// words untouched, when a count is 0 or the six do not fit in 32 bits.
bool gfxp_set_workgroup_counts(inout uint dims, inout uint split, uvec3 groups)
{
    uint local_end = bitfieldExtract(split, 10, 5);
    uvec3 bits = uvec3(gfxp_ceil_log2(groups.x), gfxp_ceil_log2(groups.y), gfxp_ceil_log2(groups.z));
    if (any(equal(groups, uvec3(0u))) || local_end + bits.x + bits.y + bits.z > 32u)
        return false;
    uint x_end = local_end + bits.x, y_end = x_end + bits.y;
    uint local = local_end == 32u ? dims : dims & ((1u << local_end) - 1u);
    uint packed = local;
    packed |= local_end < 32u ? (groups.x - 1u) << local_end : 0u;
    packed |= x_end < 32u ? (groups.y - 1u) << x_end : 0u;
    packed |= y_end < 32u ? (groups.z - 1u) << y_end : 0u;
    dims = packed;
    split = bitfieldInsert(split, x_end | y_end << 6, 16, 12);
    return true;
}
