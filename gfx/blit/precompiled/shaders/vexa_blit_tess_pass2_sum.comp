#version 310 es
// TESS_PASS2_SUM_DEFAULT: combines the two levels: the groups of groups
// get their running offsets, every patch's "patch_offset" becomes its
// offset over all patches, and "total_sum" the four counts' totals.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
layout(std430, binding = 1) buffer desc_
{
    tess_description desc;
};
layout(location = 7) in uvec4 patch_offset;
layout(location = 8) in uvec4 block_sum;
layout(location = 9) in uvec4 block_block_sum;

void main()
{
    uvec4 running = uvec4(0u);
    for (uint g = 0u; g < desc.block_block_count; g++) {
        uvec4 sum = loadExplicitQOR(block_block_sum, int(g));
        storeExplicitQOR(block_block_sum, int(g), running);
        running += sum;
    }
    desc.total_sum = running;
    for (uint p = 0u; p < desc.patch_count; p++) {
        uvec4 base = loadExplicitQOR(block_sum, int(p / 32u)) + loadExplicitQOR(block_block_sum, int(p / 1024u));
        storeExplicitQOR(patch_offset, int(p), loadExplicitQOR(patch_offset, int(p)) + base);
    }
}
