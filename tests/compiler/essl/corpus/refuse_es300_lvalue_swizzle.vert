#version 300 es

in vec4 position;

void main()
{
    vec4 p = position;
    p.xx = vec2(1.0);
    gl_Position = p;
}
