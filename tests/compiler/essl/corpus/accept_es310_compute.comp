#version 310 es
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) buffer Data {
    float values[];
} data;

shared float scratch[8];

void main()
{
    uint index = gl_LocalInvocationID.x;
    scratch[index] = data.values[gl_GlobalInvocationID.x];
    memoryBarrierShared();
    barrier();
    if (index == 0u) {
        float sum = 0.0;
        for (uint i = 0u; i < 8u; i++)
            sum += scratch[i];
        data.values[gl_WorkGroupID.x] = sum;
    }
}
