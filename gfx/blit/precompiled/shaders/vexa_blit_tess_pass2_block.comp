#version 310 es
// TESS_PASS2_BLOCK_DEFAULT: the second level of the running sums: the
// patch pass's group sums become running offsets within groups of 32
// groups, in place, and each such group's sums go to "block_block_sum".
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
layout(location = 8) in uvec4 block_sum;
layout(location = 9) in uvec4 block_block_sum;

void main()
{
    uint blocks = desc.block_count;
    uint groups = gfxp_groups_of_32(blocks);
    uint i = gl_LocalInvocationIndex;
    for (uint g = 0u; g < groups; g++) {
        uint b = g * 32u + i;
        uvec4 sum = b < blocks ? loadExplicitQOR(block_sum, int(b)) : uvec4(0u);
        uvec4 total;
        uvec4 offset = gfxp_scan32(sum, total);
        if (b < blocks)
            storeExplicitQOR(block_sum, int(b), offset);
        if (i == 0u)
            storeExplicitQOR(block_block_sum, int(g), total);
    }
}
