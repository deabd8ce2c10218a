#version 310 es
// PG_QUERY_PREPARE_DEFAULT: readies the primitives-generated count of a
// draw. The draw's type, first index, index count, instance count and
// restart index are in the description when it runs; when tessellation,
// geometry or adjacency removal ("flags" bits 0 to 2) made the
// primitives, the description takes instead the list the draw's tiler job
// draws, which has no restart index, and the counting pass's index
// descriptor describes that list's buffer.
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_emulated_list.glsl"
struct pg_query_description
{
    uint primitive_type;
    uint first_index;
    uint index_count;
    uint instance_count;
    uint restart_index;
};
layout(std140, binding = 10) uniform constants
{
    uint flags;
};
layout(std430, binding = 0) buffer _SHADERS_SSBO_PG_QUERY_DESCRIPTION
{
    pg_query_description pg_query_desc;
};
layout(std430, binding = 1) readonly buffer _SHADERS_SSBO_PG_QUERY_TILER_JOB
{
    gpu_tiler_job tiler_job;
};
layout(std430, binding = 2) readonly buffer _SHADERS_SSBO_PG_QUERY_GEOM_DESCRIPTION
{
    geom_description geom_desc;
};
layout(std430, binding = 3) buffer _SHADERS_SSBO_PG_QUERY_INDEX_BUFFER
{
    uvec4 index_buffer;
};

const uint GFXP_EMULATED = 7u;

void main()
{
    if ((flags & GFXP_EMULATED) == 0u)
        return;
    // A copy: the compiler takes no read-only block member as an argument.
    gpu_primitive_data drawn = tiler_job.shared_primitive_data;
    gfxp_emulated_list list = gfxp_emulated_list_of(drawn);
    pg_query_desc.primitive_type = list.primitive_type;
    pg_query_desc.first_index = list.first_index;
    pg_query_desc.index_count = list.count;
    pg_query_desc.restart_index = 0u;
    index_buffer = list.buffer_descriptor;
}
