#version 300 es
precision mediump float;
out vec4 colour;

void main()
{
    int n = 08;
    colour = vec4(float(n));
}
