#version 310 es
// TESS_PASS4_INDEX_*: one invocation per patch expands its index record
// into the patch's primitives in the final index buffer, as indices of
// the domain-point buffer. The geometry variant makes the same list, which
// the geometry chain reads as its input.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
precision highp float;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_tess_domain.glsl"
layout(std430, binding = 0) readonly buffer _connectivity_table
{
    uint table[];
};
layout(location = 10) in uvec4 index_record;
layout(location = 12) in uint index_buffer_uint;
#ifdef QUAD_VIEW
layout(location = 15) in uvec4 index_buffer_uvec4;
#endif

uint gfxp_next_index;
uint gfxp_first_point;

void emit_primitive(uvec3 points, uint count)
{
    for (uint c = 0u; c < count; c++)
        storeExplicitQOR(index_buffer_uint, int(gfxp_next_index + c), gfxp_first_point + points[c]);
    gfxp_next_index += count;
}

#include "vexa_blit_tess_connect.glsl"

void main()
{
    uvec4 record = loadExplicitQOR(index_record, int(gl_GlobalInvocationID.x));
    gfxp_next_index = record.x;
    gfxp_first_point = record.y;
    gfxp_emit_patch(gfxp_patch_unpack(record.zw));
}
