#version 300 es
precision mediump float;
out vec4 result;

void main()
{
    result = vec4(1.0);
    break;
}
