#version 320 es
layout(vertices = 3) out;

out gl_PerVertex {
    vec4 gl_Position;
    vec4 gl_Foo;
} gl_out[];

void main()
{
    gl_TessLevelInner[0] = 1.0;
}
