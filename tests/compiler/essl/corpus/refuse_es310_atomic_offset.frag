#version 310 es
precision mediump float;

layout(binding = 0) uniform atomic_uint first;
layout(binding = 0) uniform atomic_uint second;
layout(binding = 0, offset = 4) uniform atomic_uint third;
out vec4 colour;

void main()
{
    colour = vec4(1.0);
}
