#version 300 es
precision mediump float;

const int n = 2;
const float scale = 0.5 * float(n);
uniform float weights[n * 3];
flat in int index;
in vec4 tint;
out vec4 colour;

void main()
{
    float pair[] = float[](1.0, 2.0);
    float sum = weights[0] + weights[5] * scale;
    colour = tint * (sum + pair[1]) + vec4(float(index));
}
