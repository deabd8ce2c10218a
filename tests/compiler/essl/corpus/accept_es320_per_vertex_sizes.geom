#version 320 es
layout(triangles) in;
layout(points, max_vertices = 1) out;
in vec4 color[];
in vec4 normal[3];
void main()
{
    gl_Position = color[2] + normal[color.length() - 1];
    EmitVertex();
}
