#version 320 es
precision mediump float;
layout(location = 0) uniform Block {
    float f;
};
out vec4 colour;
void main()
{
    colour = vec4(f);
}
