#version 310 es
// GEOM_BLOCK_DEFAULT: the second level of the running sums: the layer
// pass's group sums become running offsets within groups of 32 groups, in
// place, and each such group's sum goes to "block_block_sum".
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#define SCAN_T uint
#include "vexa_blit_scan32.glsl"
layout(std430, binding = 1) readonly buffer desc_
{
    geom_description desc;
};
layout(location = 2) in uint block_sum;
layout(location = 3) in uint block_block_sum;

void main()
{
    uint blocks = desc.block_count;
    uint groups = gfxp_groups_of_32(blocks);
    uint i = gl_LocalInvocationIndex;
    for (uint g = 0u; g < groups; g++) {
        uint b = g * 32u + i;
        uint sum = b < blocks ? loadExplicitQOR(block_sum, int(b)) : 0u;
        uint total;
        uint offset = gfxp_scan32(sum, total);
        if (b < blocks)
            storeExplicitQOR(block_sum, int(b), offset);
        if (i == 0u)
            storeExplicitQOR(block_block_sum, int(g), total);
    }
}
