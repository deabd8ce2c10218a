#version 320 es
layout(points) in;
layout(points, max_vertices = 1) out;

in gl_PerVertex {
    vec4 gl_Position;
};

void main()
{
    EmitVertex();
}
