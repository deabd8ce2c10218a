#version 300 es
precision mediump float;

in int index;
out vec4 colour;

void main()
{
    colour = vec4(float(index));
}
