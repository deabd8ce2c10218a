#version 310 es
precision mediump float;

uniform float grid[2][3];
layout(binding = 0) uniform atomic_uint first;
layout(binding = 0) uniform atomic_uint second;
uniform highp sampler2D images[3];
out vec4 colour;

void main()
{
    colour = vec4(grid[1][2]) * texture(images[2], vec2(0.5));
}
