#version 310 es
// INDEX_SCAN_DEFAULT: the index range of the batch's indexed draws whose
// range is not known. Workgroup x serves the batch's description x; its
// 128 invocations share the "index_buffer_size" indices of "index_size"
// bytes from "index_buffer_address" + "index_buffer_offset" and fold the
// smallest and largest into the description (which starts them at
// 0xFFFFFFFF and 0). "index_shader_variant" is s + 3 r + 6 d: s the index
// size (0 16-bit, 1 32-bit, 2 8-bit), r whether indices equal to
// "index_scan_restart_index" are skipped; d (an indirect draw or a vertex
// offset) does not change the range of the buffer's indices.
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
layout(std430, binding = 1) buffer drawcalls_
{
    drawcall_description drawcalls[];
};

const uint GFXP_NO_SCAN = 0xffffffffu;

void main()
{
    uint draw = gl_WorkGroupID.x;
    uint variant = drawcalls[draw].index_shader_variant;
    if (variant == GFXP_NO_SCAN)
        return;
    uint size_code = variant % 3u;
    uint shift = size_code == 0u ? 1u : size_code == 1u ? 2u : 0u;
    uint bits = 8u << shift;
    bool restart = variant / 3u % 2u != 0u;
    uint restart_index = drawcalls[draw].index_scan_restart_index;
    uvec2 base = gfxp_address_plus(drawcalls[draw].index_buffer_address, drawcalls[draw].index_buffer_offset);
    uint count = drawcalls[draw].index_buffer_size;
    uint low = 0xffffffffu, high = 0u;
    for (uint i = gl_LocalInvocationID.x; i < count; i += 128u) {
        uint at = i << shift;
        // The aligned word that holds the index, then the index in it.
        uint word = load32QOR(base, int(at & ~3u));
        uint index = bits == 32u ? word : bitfieldExtract(word, int((at & 3u) * 8u), int(bits));
        if (restart && index == restart_index)
            continue;
        low = min(low, index);
        high = max(high, index);
    }
    if (low <= high) {
        atomicMin(drawcalls[draw].index_scan_minimum, low);
        atomicMax(drawcalls[draw].index_scan_maximum, high);
    }
}
