#version 310 es
// TESS_PASS3_INDEX_* and TESS_PASS3_POINT_*: one invocation per patch
// writes the patch's record for pass 4: the index record (first index of
// the patch in the index buffer, its first domain point, its facts) or,
// with POINT_RECORD, the point record (first domain point, the patch, its
// facts). The output primitive and the counts are in the facts pass 1
// left, so every variant writes the same record; HAS_UNIFORMS and
// LENGTH_TABLE declare what the variants are bound.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
precision highp float;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#ifdef HAS_UNIFORMS
layout(std140, binding = 10) uniform default_uniform_buffer
{
    int output_primitive;
    int partitioning;
    ivec2 viewport_size;
    vec4 viewport_transform[2];
    float half_line_width;
};
#endif
#ifdef LENGTH_TABLE
layout(std430, binding = 0) readonly buffer connectivity_length_table_
{
    uint table[];
};
#endif
layout(location = 5) in uvec2 processed_patch_info;
layout(location = 7) in uvec4 patch_offset;
#ifdef POINT_RECORD
layout(location = 11) in uvec4 point_record;
#else
layout(location = 10) in uvec4 index_record;
#endif

void main()
{
    int at = int(gl_GlobalInvocationID.x);
    uvec2 info = loadExplicitQOR(processed_patch_info, at);
    uvec4 offset = loadExplicitQOR(patch_offset, at);
#ifdef POINT_RECORD
    storeExplicitQOR(point_record, at, uvec4(offset.x, uint(at), info));
#else
    storeExplicitQOR(index_record, at, uvec4(offset.y, offset.x, info));
#endif
}
