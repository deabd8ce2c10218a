#version 320 es
layout(triangles) in;
layout(points, max_vertices = 1) out;
in vec4 color[2];
void main()
{
    gl_Position = color[0];
    EmitVertex();
}
