#version 320 es
layout(vertices = 3) out;
out vec4 color[4];
void main()
{
    color[gl_InvocationID] = vec4(1.0);
}
