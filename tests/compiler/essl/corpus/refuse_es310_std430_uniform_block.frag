#version 310 es
precision mediump float;
layout(std430) uniform Block { vec4 a; } blk;
out vec4 color;
void main()
{
    color = blk.a;
}
