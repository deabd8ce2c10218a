#version 310 es
// TESS_PASS2_PATCH_DEFAULT: the first level of the running sums over the
// patches' counts ("patch_size", four counts per patch, "patch_count"
// patches). Each group of 32 patches gets its running offsets in
// "patch_offset" and its sums in "block_sum"; the description gets the
// numbers of groups of the two levels for the next passes. The one
// workgroup walks the groups in turn.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#define SCAN_T uvec4
#include "vexa_blit_scan32.glsl"
layout(std430, binding = 1) buffer desc_
{
    tess_description desc;
};
layout(location = 6) in uvec4 patch_size;
layout(location = 7) in uvec4 patch_offset;
layout(location = 8) in uvec4 block_sum;

void main()
{
    uint n = desc.patch_count;
    uint blocks = gfxp_groups_of_32(n);
    uint i = gl_LocalInvocationIndex;
    for (uint b = 0u; b < blocks; b++) {
        uint p = b * 32u + i;
        uvec4 size = p < n ? loadExplicitQOR(patch_size, int(p)) : uvec4(0u);
        uvec4 total;
        uvec4 offset = gfxp_scan32(size, total);
        if (p < n)
            storeExplicitQOR(patch_offset, int(p), offset);
        if (i == 0u)
            storeExplicitQOR(block_sum, int(b), total);
    }
    if (i == 0u) {
        desc.block_count = blocks;
        desc.block_block_count = gfxp_groups_of_32(blocks);
    }
}
