#version 300 es
precision mediump float;
struct S { float a; };
struct S { int b; };
out vec4 colour;
void main()
{
    colour = vec4(0.0);
}
