#version 300 es
precision mediump float;
uniform int selector;
out vec4 result;

void main()
{
    switch (selector) {
    default:
        result = vec4(0.0);
        break;
    default:
        result = vec4(1.0);
        break;
    }
}
