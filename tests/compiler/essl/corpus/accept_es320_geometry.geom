#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

in vec4 colour[];
out vec4 vertex_colour;

void main()
{
    for (int i = 0; i < gl_in.length(); i++) {
        vertex_colour = colour[i];
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
