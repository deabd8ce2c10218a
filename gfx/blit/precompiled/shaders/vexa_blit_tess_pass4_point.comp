#version 310 es
// TESS_PASS4_POINT_DEFAULT: one invocation per patch writes the patch's
// domain points, (u, v) as two floats, into the point buffer from the
// record's first point on, and the patch into the point-to-patch map
// beside each.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
precision highp float;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_tess_domain.glsl"
layout(location = 5) in uvec2 processed_patch_info;
layout(location = 11) in uvec4 point_record;
layout(location = 13) in uint point_buffer_uint;
layout(location = 14) in uint point_to_patch_uint;
layout(location = 16) in uvec2 point_buffer_uvec2;
layout(location = 17) in uvec4 point_to_patch_uvec4;

void main()
{
    int at = int(gl_GlobalInvocationID.x);
    uvec4 record = loadExplicitQOR(point_record, at);
    gfxp_patch p = gfxp_patch_unpack(loadExplicitQOR(processed_patch_info, at));
    uint points = gfxp_patch_points(p);
    for (uint i = 0u; i < points; i++) {
        int point = int(record.x + i);
        storeExplicitQOR(point_buffer_uvec2, point, floatBitsToUint(gfxp_patch_point(p, i)));
        storeExplicitQOR(point_to_patch_uint, point, record.y);
    }
}
