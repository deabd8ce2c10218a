#version 300 es
precision mediump float;
out vec4 color;
out vec4 normal;
void main()
{
    color = vec4(1.0);
    normal = vec4(0.0);
}
