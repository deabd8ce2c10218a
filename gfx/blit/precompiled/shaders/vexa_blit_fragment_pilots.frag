#version 310 es
// FRAGMENT_PILOTS_DEFAULT: the fragment-side trampoline of a pilot shader:
// control passes to the pilot code at "pilot_pc_pointer".
#extension GL_QOR_jump : enable
precision highp int;
layout(std140, binding = 10) uniform default_uniform
{
    uvec2 pilot_pc_pointer;
};

void main()
{
    // Lanes 0 and 1: the 64-bit code address handed to the code; lane 2: the
    // branch target, its low word; no preloaded register is kept.
    ivec2 pc = ivec2(pilot_pc_pointer);
    jumpQOR(ivec3(pc, pc.x), 0);
}
