#version 300 es
precision mediump float;
out vec4 result;

void main()
{
    case 1:
    result = vec4(1.0);
}
