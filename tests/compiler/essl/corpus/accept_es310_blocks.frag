#version 310 es
precision mediump float;

struct Material {
    vec4 colour;
    float gloss[2];
};

layout(std140, binding = 1) uniform Parameters {
    Material material;
    int count;
};

in vec2 coordinate;
layout(location = 0) out vec4 result;

Material tint(Material m, float amount)
{
    return Material(m.colour * amount, float[2](m.gloss[0], m.gloss[1] * amount));
}

void main()
{
    Material m = tint(material, 0.5);
    result = m.colour + vec4(m.gloss[1]) + vec4(coordinate, 0.0, float(count));
}
