#version 300 es
precision mediump float;
in Block {
    vec4 v;
};
out vec4 colour;
void main()
{
    colour = v;
}
