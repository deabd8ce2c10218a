#version 320 es
layout(vertices = 33) out;
void main()
{
}
