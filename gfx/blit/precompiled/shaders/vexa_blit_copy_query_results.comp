#version 310 es
// COPY_QUERY_POOL_RESULTS_DEFAULT: copies the results of counter queries
// (occlusion): a result block is a 64-byte header, whose word at byte 8 is
// the availability, then one 64-bit counter per shader core, "num_cores"
// of them, which add up to the query's value; blocks are that size rounded
// up to 64 bytes.
#extension GL_QOR_explicit_attribute_access : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_query_results.glsl"
layout(location = 0) in uint dstUIntResult;
layout(location = 1) in uint dstUIntAvailability;
layout(location = 2) in uvec2 dstUVec2Result;
layout(location = 3) in uvec2 dstUVec2Availability;

const uint GFXP_COUNTER_HEADER = 64u;
const uint GFXP_COUNTER_AVAILABILITY = 8u;

void main()
{
    uint block_bytes = (num_cores * 8u + GFXP_COUNTER_HEADER + 63u) & ~63u;
    uvec2 block = gfxp_address_plus(src_buffer, gl_WorkGroupID.x * block_bytes);
    uvec2 availability = gfxp_result_word(block, GFXP_COUNTER_AVAILABILITY);
    bool available = any(notEqual(availability, uvec2(0u)));
    uvec2 value = uvec2(0u);
    for (uint core = 0u; core < num_cores; core++)
        value = gfxp_add64(value, gfxp_result_word(block, GFXP_COUNTER_HEADER + core * 8u));
    uint at = gfxp_destination_byte();
    uvec2 flag = uvec2(available ? 1u : 0u, 0u);
    if ((flags & GFXP_COPY_64BIT) != 0u) {
        if (available)
            storeExplicitQOR(dstUVec2Result, int(at / 8u), value);
        if ((flags & GFXP_COPY_AVAILABILITY) != 0u)
            storeExplicitQOR(dstUVec2Availability, int(at / 8u + 1u), flag);
    } else {
        if (available)
            storeExplicitQOR(dstUIntResult, int(at / 4u), gfxp_narrow(value));
        if ((flags & GFXP_COPY_AVAILABILITY) != 0u)
            storeExplicitQOR(dstUIntAvailability, int(at / 4u + 1u), flag.x);
    }
}
