#version 310 es
// XFB_PREPARE_DEFAULT: readies the description for the capture pass. The
// draw's type, counts, first index and offsets are in the description
// when it runs; when tessellation, geometry or adjacency removal made the
// primitives, they become the list the draw's tiler job draws, whose
// buffer descriptor goes to "index_buffer". Each buffer's write position
// (byte offset) is the carried one when "copy_positions_in" is 1, else the
// transform-feedback object's. The primitives to capture are limited to
// the room the fullest buffer leaves of "max_primitives", the captured
// outputs' descriptors move to the write positions, and for the fast
// capture the capture job's dispatch becomes (vertices per instance,
// instances) and the positions advance here; the slow capture advances
// them itself. A dispatch the job cannot encode captures nothing. The
// query's words are left alone: nothing here tells whether a query is
// bound.
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_primitive_counts.glsl"
layout(std140, binding = 10) uniform constants
{
    uint is_slow_path;
    uint has_tess;
    uint has_geom;
    uint adjacency_removed;
    uint copy_positions_in;
    uint max_primitives;
};
layout(std430, binding = 0) buffer xfb_desc_
{
    xfb_description xfb_desc;
};
layout(std430, binding = 1) buffer xfb_state_
{
    uint positions[4];
} xfb_state;
layout(std430, binding = 2) buffer xfb_outputs_
{
    uvec2 outputs[];
};
layout(std430, binding = 4) readonly buffer tiler_job_
{
    gpu_tiler_job tiler_job;
};
layout(std430, binding = 5) buffer index_buffer_
{
    uvec4 index_buffer;
};
layout(std430, binding = 6) readonly buffer geom_desc_
{
    geom_description geom_desc;
};
layout(std430, binding = 8) readonly buffer xfb_positions_
{
    uint position;
} xfb_positions_in[4];
#include "vexa_blit_xfb_query.glsl"
#include "vexa_blit_emulated_list.glsl"

const uint GFXP_MAX_CAPTURED = 64u;

void main()
{
    uint start[4] = uint[4](xfb_state.positions[0], xfb_state.positions[1], xfb_state.positions[2],
                            xfb_state.positions[3]);
    if (copy_positions_in != 0u)
        start = uint[4](xfb_positions_in[0].position, xfb_positions_in[1].position, xfb_positions_in[2].position,
                        xfb_positions_in[3].position);
    if (has_tess != 0u || has_geom != 0u || adjacency_removed != 0u) {
        // A copy: the compiler takes no read-only block member as an argument.
        gpu_primitive_data drawn = tiler_job.shared_primitive_data;
        gfxp_emulated_list list = gfxp_emulated_list_of(drawn);
        xfb_desc.primitive_type = list.primitive_type;
        xfb_desc.count = list.count;
        xfb_desc.first_index = list.first_index;
        xfb_desc.vertex_offset = uint(tiler_job.shared_primitive_data.base_vertex_offset);
        index_buffer = list.buffer_descriptor;
    }
    uint type = xfb_desc.primitive_type, count = xfb_desc.count, instances = xfb_desc.instance_count;
    uint per = gfxp_corners(type);
    uint used = 0u;
    for (uint b = 0u; b < 4u; b++) {
        uint stride = xfb_desc.buffer_strides[b];
        if (stride != 0u)
            used = max(used, start[b] / (stride * per));
    }
    uint room = max_primitives > used ? max_primitives - used : 0u;
    uint per_instance = gfxp_primitives_of_run(type, count);
    uint captured = is_slow_path != 0u ? room : min(room, per_instance * instances);
    for (uint a = 0u; a < min(uint(outputs.length()), GFXP_MAX_CAPTURED); a++) {
        uint target = outputs[a].x & 0x1ffu;
        if (target < 4u)
            outputs[a].y += start[target];
    }
    xfb_desc.copy_positions_out = 0u;
    xfb_desc.set_availability_flag = 0u;
    if (is_slow_path != 0u) {
        xfb_desc.max_primitives = captured;
        for (uint b = 0u; b < 4u; b++)
            xfb_state.positions[b] = start[b];
        return;
    }
    uvec2 job = xfb_desc.xfb_capture_job_address;
    uint dims = load32QOR(job, 32), split = load32QOR(job, 36);
    uvec3 groups = uvec3(max(per_instance * per, 1u), max(instances, 1u), 1u);
    if (!gfxp_set_workgroup_counts(dims, split, groups))
        captured = 0u;
    store32QOR(job, 32, dims);
    store32QOR(job, 36, split);
    xfb_desc.max_primitives = captured;
    for (uint b = 0u; b < 4u; b++)
        xfb_state.positions[b] = start[b] + captured * per * xfb_desc.buffer_strides[b];
}
