#version 300 es
precision mediump float;
out vec4 colour;

void main()
{
    // A backslash at the end of a line joins it to the next one.
    float long_na\
me = 0.5;
    colour = vec4(long_name, /* a comment
    over two lines */ 0.25, 0.0, 1.0);
}
