#version 320 es

out gl_PerVertex {
    vec4 gl_Position;
};

in vec4 position;

void main()
{
    gl_Position = position;
}
