#version 300 es
in vec4 position;

void main()
{
    uint big = 4294967296u;
    gl_Position = position * float(big);
}
