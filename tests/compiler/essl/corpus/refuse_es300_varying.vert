#version 300 es
in vec4 position;
// varying is reserved from ESSL 3.00 on.
varying vec4 colour;

void main()
{
    gl_Position = position;
}
