#version 320 es
layout(triangles) in;
layout(points, max_vertices = 4) out;
layout(max_vertices = 5) out;
void main()
{
}
