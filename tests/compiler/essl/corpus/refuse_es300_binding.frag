#version 300 es
precision mediump float;
layout(binding = 0) uniform sampler2D s;
out vec4 colour;
void main()
{
    colour = texture(s, vec2(0.0));
}
