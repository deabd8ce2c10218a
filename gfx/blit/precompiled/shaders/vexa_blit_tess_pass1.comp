#version 310 es
// TESS_PASS1_*: one invocation per patch (TESS_DOMAIN 0 isolines, 1
// triangles, 2 quads) turns the control job's levels into the patch's
// whole segment counts and output primitive ("processed_patch_info") and
// its counts ("patch_size": domain points, indices, primitives). A patch
// with a discarding outer level, or whose bounding box lies wholly beyond
// a clip plane when the test is on (widened by half the line width for
// isolines), is culled and counts nothing. The geometry variants make the
// same lists: the geometry chain reads them as its input.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
precision highp float;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_tess_domain.glsl"
layout(std140, binding = 10) uniform default_uniform_buffer
{
    int output_primitive;
    int partitioning;
    ivec2 viewport_size;
    vec4 viewport_transform[2];
    float half_line_width;
    uint bbox_test_enabled;
};
#if TESS_DOMAIN != 0
layout(std430, binding = 0) readonly buffer connectivity_length_table_
{
    uint table[];
};
#endif
layout(location = 1) in vec4 tess_level_outer;
#if TESS_DOMAIN != 0
layout(location = 2) in vec2 tess_level_inner;
#endif
layout(location = 3) in vec4 primitive_bbox_min;
layout(location = 4) in vec4 primitive_bbox_max;
layout(location = 5) in uvec2 processed_patch_info;
layout(location = 6) in uvec4 patch_size;

// The clip-space box lies wholly beyond one of the four side planes.
bool outside_view(int patch_index)
{
    vec4 low = loadExplicitQOR(primitive_bbox_min, patch_index), high = loadExplicitQOR(primitive_bbox_max, patch_index);
    vec2 widen = vec2(0.0);
    if (TESS_DOMAIN == 0 && all(greaterThan(viewport_size, ivec2(0))))
        widen = 2.0 * half_line_width / vec2(viewport_size) * abs(high.w);
    float w = abs(high.w);
    return any(greaterThan(low.xy - widen, vec2(w))) || any(lessThan(high.xy + widen, vec2(-w)));
}

void main()
{
    int patch_index = int(gl_GlobalInvocationID.x);
    vec4 outer = loadExplicitQOR(tess_level_outer, patch_index);
    gfxp_patch p;
    p.domain = uint(TESS_DOMAIN);
    p.output_primitive = uint(output_primitive) & 3u;
    for (int i = 0; i < 6; i++)
        p.n[i] = 1u;
#if TESS_DOMAIN == 0
    p.culled = gfxp_discards(outer.x) || gfxp_discards(outer.y);
    p.n[0] = gfxp_segments(outer.x, 0);
    p.n[1] = gfxp_segments(outer.y, partitioning);
#else
    vec2 inner = loadExplicitQOR(tess_level_inner, patch_index);
#if TESS_DOMAIN == 1
    p.culled = gfxp_discards(outer.x) || gfxp_discards(outer.y) || gfxp_discards(outer.z);
    p.n[0] = gfxp_segments(inner.x, partitioning);
    for (int i = 0; i < 3; i++)
        p.n[1 + i] = gfxp_segments(outer[i], partitioning);
#else
    p.culled = gfxp_discards(outer.x) || gfxp_discards(outer.y) || gfxp_discards(outer.z) || gfxp_discards(outer.w);
    p.n[0] = gfxp_segments(inner.x, partitioning);
    p.n[1] = gfxp_segments(inner.y, partitioning);
    for (int i = 0; i < 4; i++)
        p.n[2 + i] = gfxp_segments(outer[i], partitioning);
#endif
#endif
    if (bbox_test_enabled != 0u && outside_view(patch_index))
        p.culled = true;
    gfxp_patch_settle(p);
    uint primitives = gfxp_patch_primitives(p);
    storeExplicitQOR(processed_patch_info, patch_index, gfxp_patch_pack(p));
    storeExplicitQOR(patch_size, patch_index,
                     uvec4(gfxp_patch_points(p), primitives * gfxp_patch_vertices_per_primitive(p), primitives, 0u));
}
