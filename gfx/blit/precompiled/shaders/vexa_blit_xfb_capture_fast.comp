#version 310 es
// XFB_CAPTURE_FAST_DEFAULT: the in-order capture of a draw of points,
// lines or triangles without indices: invocation (v, k), of the dispatch
// the prepare pass set, copies the "num_attributes" captured outputs of
// vertex v of instance k to vertex k (the instance's whole primitives) + v
// of the buffers, whose descriptors already start at the buffers' write
// positions; vertices past "max_primitives" primitives stay uncaptured.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_primitive_counts.glsl"
layout(std140, binding = 10) uniform constants
{
    uint num_attributes;
};
layout(std430, binding = 0) readonly buffer xfb_desc_
{
    xfb_description xfb_desc;
};
layout(location = 0) in uvec4 inputs[64];
layout(location = 0) out uvec4 outputs[64];

void main()
{
    uint type = xfb_desc.primitive_type;
    uint per_primitive = type == 0u ? 1u : type == 1u ? 2u : 3u;
    uint count = xfb_desc.count;
    uint per_instance = gfxp_primitives_of_run(type, count) * per_primitive;
    uint v = gl_GlobalInvocationID.x, k = gl_GlobalInvocationID.y;
    uint captured = k * per_instance + v;
    if (v >= per_instance || captured >= xfb_desc.max_primitives * per_primitive)
        return;
    int element = int(v + xfb_desc.vertex_offset + k * xfb_desc.padded_instance_size);
    for (uint a = 0u; a < min(num_attributes, 64u); a++)
        storeExplicitQOR(outputs[a], int(captured), loadExplicitQOR(inputs[a], element));
}
