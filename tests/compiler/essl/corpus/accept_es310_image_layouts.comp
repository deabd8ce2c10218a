#version 310 es
layout(local_size_x = 8, local_size_y = 8) in;
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba8) readonly uniform highp image2D source;
layout(binding = 1, r32f) uniform highp image2D target;
layout(binding = 2, r32ui) uniform highp uimage2D counts;
layout(std430, binding = 3) buffer Values {
    float values[];
};
layout(binding = 0, offset = 4) uniform atomic_uint counter;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(target, p, imageLoad(source, p));
    uint count = imageLoad(counts, p).x;
    imageStore(counts, p, uvec4(count + 1u));
    values[0] = 1.0;
    atomicCounterIncrement(counter);
}
