#version 300 es
precision mediump float;
out vec4 result;

void main()
{
    float a = 1.0;
    result = vec4((a + 1.0);
}
