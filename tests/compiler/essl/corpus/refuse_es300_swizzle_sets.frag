#version 300 es
precision mediump float;

in vec4 colour;
out vec4 result;

void main()
{
    result = vec4(colour.xg, 0.0, 1.0);
}
