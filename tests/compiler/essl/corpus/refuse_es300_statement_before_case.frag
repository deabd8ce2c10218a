#version 300 es
precision mediump float;
uniform int selector;
out vec4 result;

void main()
{
    switch (selector) {
        result = vec4(0.0);
    case 0:
        result = vec4(1.0);
        break;
    }
}
