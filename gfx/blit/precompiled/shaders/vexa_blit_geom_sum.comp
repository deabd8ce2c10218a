#version 310 es
// GEOM_SUM_DEFAULT: combines the two levels: the groups of groups get
// their running offsets, every element of "offset_array" becomes its
// offset over the whole array, and "total_sum" the sum of all counts.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
layout(std430, binding = 1) buffer desc_
{
    geom_description desc;
};
layout(location = 1) in uint offset_array;
layout(location = 2) in uint block_sum;
layout(location = 3) in uint block_block_sum;

void main()
{
    uint running = 0u;
    for (uint g = 0u; g < desc.block_block_count; g++) {
        uint sum = loadExplicitQOR(block_block_sum, int(g));
        storeExplicitQOR(block_block_sum, int(g), running);
        running += sum;
    }
    desc.total_sum = running;
    for (uint e = 0u; e < desc.array_size; e++) {
        uint base = loadExplicitQOR(block_sum, int(e / 32u)) + loadExplicitQOR(block_block_sum, int(e / 1024u));
        storeExplicitQOR(offset_array, int(e), loadExplicitQOR(offset_array, int(e)) + base);
    }
}
