#version 320 es
layout(triangles, invocations = 2) in;
layout(triangle_strip) out;
layout(max_vertices = 3) out;
in Vertex {
    vec4 colour;
} inputs[];
out vec4 colour;
void main()
{
    for (int i = 0; i < 3; i++) {
        colour = inputs[i].colour;
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
