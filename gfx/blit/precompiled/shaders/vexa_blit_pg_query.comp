#version 310 es
// PG_QUERY_DEFAULT: adds the primitives a draw generates to the active
// primitives-generated query: the primitives of "primitive_type" that
// "index_count" indices from "first_index" form, times "instance_count".
// A non-zero "restart_index" (0 is the back end's "no restart") cuts the
// indices read through "index_buffer" into runs at that index.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_primitive_counts.glsl"
struct pg_query_description
{
    uint primitive_type;
    uint first_index;
    uint index_count;
    uint instance_count;
    uint restart_index;
};
layout(std430, binding = 0) readonly buffer _SHADERS_SSBO_PG_QUERY_DESCRIPTION
{
    pg_query_description pg_query_desc;
};
layout(std430, binding = 4) buffer _SHADERS_SSBO_PG_QUERY_RESULT
{
    uint total_primitive_count;
};
layout(location = 0) in uint index_buffer;

void main()
{
    uint type = pg_query_desc.primitive_type, count = pg_query_desc.index_count;
    uint primitives;
    if (pg_query_desc.restart_index == 0u) {
        primitives = gfxp_primitives_of_run(type, count);
    } else {
        primitives = 0u;
        uint run = 0u;
        for (uint i = 0u; i < count; i++) {
            if (loadExplicitQOR(index_buffer, int(pg_query_desc.first_index + i)) == pg_query_desc.restart_index) {
                primitives += gfxp_primitives_of_run(type, run);
                run = 0u;
            } else {
                run++;
            }
        }
        primitives += gfxp_primitives_of_run(type, run);
    }
    atomicAdd(total_primitive_count, primitives * pg_query_desc.instance_count);
}
