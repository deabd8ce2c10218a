#version 310 es
// COPY_QUERY_POOL_RESULTS_XFB_DEFAULT: copies the results of two-value
// (transform-feedback) queries: a 24-byte result block holds the
// primitives written and the primitives needed, 64 bits each, then the
// availability word. The pair goes out through the pair views where the
// destination is aligned to a whole pair, else value by value through the
// single-value views.
#extension GL_QOR_explicit_attribute_access : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_query_results.glsl"
layout(location = 0) in uvec2 dstResult32;
layout(location = 1) in uint dstAvailability32;
layout(location = 2) in uvec4 dstResult64;
layout(location = 3) in uvec2 dstAvailability64;

const uint GFXP_TWO_VALUE_BLOCK = 24u;
const uint GFXP_TWO_VALUE_AVAILABILITY = 16u;

void main()
{
    uvec2 block = gfxp_address_plus(src_buffer, gl_WorkGroupID.x * GFXP_TWO_VALUE_BLOCK);
    uvec2 written = gfxp_result_word(block, 0u);
    uvec2 needed = gfxp_result_word(block, 8u);
    bool available = any(notEqual(gfxp_result_word(block, GFXP_TWO_VALUE_AVAILABILITY), uvec2(0u)));
    uint at = gfxp_destination_byte();
    uint flag = available ? 1u : 0u;
    if ((flags & GFXP_COPY_64BIT) != 0u) {
        uint word = at / 8u;
        if (available && at % 16u == 0u)
            storeExplicitQOR(dstResult64, int(at / 16u), uvec4(written, needed));
        else if (available) {
            storeExplicitQOR(dstAvailability64, int(word), written);
            storeExplicitQOR(dstAvailability64, int(word + 1u), needed);
        }
        if ((flags & GFXP_COPY_AVAILABILITY) != 0u)
            storeExplicitQOR(dstAvailability64, int(word + 2u), uvec2(flag, 0u));
    } else {
        uint word = at / 4u;
        uvec2 pair = uvec2(gfxp_narrow(written), gfxp_narrow(needed));
        if (available && at % 8u == 0u)
            storeExplicitQOR(dstResult32, int(at / 8u), pair);
        else if (available) {
            storeExplicitQOR(dstAvailability32, int(word), pair.x);
            storeExplicitQOR(dstAvailability32, int(word + 1u), pair.y);
        }
        if ((flags & GFXP_COPY_AVAILABILITY) != 0u)
            storeExplicitQOR(dstAvailability32, int(word + 2u), flag);
    }
}
