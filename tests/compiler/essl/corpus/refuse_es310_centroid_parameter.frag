#version 310 es
precision mediump float;
float f(centroid in float x)
{
    return x;
}
out vec4 colour;
void main()
{
    colour = vec4(f(1.0));
}
