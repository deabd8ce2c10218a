#version 310 es
// COMPUTE_PILOTS_DEFAULT: runs the pilot part of a compute program ahead of
// its dispatch. "addr_dcd" is (the dispatch job's draw-call descriptor, the
// pilot's shader state); the state's first 8 bytes are the address of the
// pilot's code, which runs in this invocation and leaves its uniform
// values where the dispatch job reads them.
#extension GL_QOR_jump : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(std140, binding = 10) uniform default_uniform
{
    uvec4 addr_dcd;
};

void main()
{
    uvec2 code = uvec2(load32QOR(addr_dcd.zw, 0), load32QOR(addr_dcd.zw, 4));
    // Lanes 0 and 1: the 64-bit code address handed to the code; lane 2: the
    // branch target, its low word; no preloaded register is kept.
    jumpQOR(ivec3(int(code.x), int(code.y), int(code.x)), 0);
}
