#version 310 es
layout(local_size_x = 4) in;

struct Sample {
    int index;
    float weight;
    vec2 offset;
};

layout(std430, binding = 0) buffer Results {
    vec4 values[];
};

void main()
{
    Sample s = Sample(1, 0.5, vec2(0.25, 0.75));
    float weights[] = float[](0.25, 0.5, 0.25);
    mat2x3 m = mat2x3(vec3(1.0), vec3(s.offset, s.weight));
    ivec2 bits = ivec2(3, 5) << uvec2(1u, 2u);
    values[gl_LocalInvocationIndex] = vec4(m * s.offset, weights[s.index]) + vec4(float(bits.x ^ bits.y));
}
