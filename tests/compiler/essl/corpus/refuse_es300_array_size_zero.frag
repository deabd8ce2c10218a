#version 300 es
precision mediump float;

uniform float weights[0];
out vec4 colour;

void main()
{
    colour = vec4(1.0);
}
