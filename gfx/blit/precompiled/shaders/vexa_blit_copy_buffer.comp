#version 310 es
// COPY_BUFFER_DEFAULT: copies a byte range between two memories seen as
// attribute arrays: "vec_ops_count" 16-byte units through the four-word
// views, then "vec_ops_remainder" trailing elements through the one-word
// byte views. The dispatch's invocations share the elements, "stride"
// apart (the number of invocations the caller dispatched); a zero stride
// is taken as 1, so every element is still copied.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uint stride;
    uint vec_ops_count;
    uint vec_ops_remainder;
};
layout(location = 0) in uvec4 srcMemory;
layout(location = 1) in uvec4 dstMemory;
layout(location = 2) in uint srcMemoryByte;
layout(location = 3) in uint dstMemoryByte;

void main()
{
    uint step = max(stride, 1u);
    for (uint i = gl_GlobalInvocationID.x; i < vec_ops_count; i += step)
        storeExplicitQOR(dstMemory, int(i), loadExplicitQOR(srcMemory, int(i)));
    for (uint i = gl_GlobalInvocationID.x; i < vec_ops_remainder; i += step)
        storeExplicitQOR(dstMemoryByte, int(i), loadExplicitQOR(srcMemoryByte, int(i)));
}
