#version 310 es
layout(local_size_x = 64) in;

struct Particle {
    vec4 position;
    vec4 velocity;
};

layout(std430, binding = 0) buffer Particles {
    float step_size;
    Particle particles[];
} state;

layout(std430, binding = 1) readonly buffer Forces {
    vec4 forces[];
};

layout(binding = 0, offset = 4) uniform atomic_uint moved;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    state.particles[i].velocity += forces[i] * state.step_size;
    state.particles[i].position += state.particles[i].velocity;
    atomicCounterIncrement(moved);
}
