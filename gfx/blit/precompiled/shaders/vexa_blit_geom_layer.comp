#version 310 es
// GEOM_LAYER_DEFAULT: the first level of the running sums over the count
// job's "count_array" (one element per input primitive and invocation,
// "array_size" of them). Each group of 32 elements gets its running
// offsets in "offset_array" and its sum in "block_sum"; the description
// gets the numbers of groups of the two levels for the next passes. The
// one workgroup walks the groups in turn.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#define SCAN_T uint
#include "vexa_blit_scan32.glsl"
layout(std430, binding = 1) buffer desc_
{
    geom_description desc;
};
layout(location = 0) in uint count_array;
layout(location = 1) in uint offset_array;
layout(location = 2) in uint block_sum;

void main()
{
    uint n = desc.array_size;
    uint blocks = gfxp_groups_of_32(n);
    uint i = gl_LocalInvocationIndex;
    for (uint b = 0u; b < blocks; b++) {
        uint e = b * 32u + i;
        uint count = e < n ? loadExplicitQOR(count_array, int(e)) : 0u;
        uint total;
        uint offset = gfxp_scan32(count, total);
        if (e < n)
            storeExplicitQOR(offset_array, int(e), offset);
        if (i == 0u)
            storeExplicitQOR(block_sum, int(b), total);
    }
    if (i == 0u) {
        desc.block_count = blocks;
        desc.block_block_count = gfxp_groups_of_32(blocks);
    }
}
