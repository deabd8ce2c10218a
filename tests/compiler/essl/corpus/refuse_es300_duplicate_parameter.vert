#version 300 es
in vec4 position;

float add(float a, float a)
{
    return a;
}

void main()
{
    gl_Position = position;
}
