#version 300 es
precision mediump float;
#define PAIR(a, b) vec2(a, b)
out vec4 color;
void main()
{
    color = vec4(PAIR(1.0), 0.0, 1.0);
}
