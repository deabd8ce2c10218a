#version 300 es

uniform float size;

void main()
{
    const float half_size = size * 0.5;
    gl_Position = vec4(half_size);
}
