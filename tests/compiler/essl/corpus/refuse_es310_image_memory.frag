#version 310 es
precision mediump float;
layout(binding = 0, rgba8) uniform highp image2D img;
out vec4 colour;
void main()
{
    colour = vec4(0.0);
}
