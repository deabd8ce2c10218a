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
    jumpQOR(int(pilot_pc_pointer.x), int(pilot_pc_pointer.y));
}
