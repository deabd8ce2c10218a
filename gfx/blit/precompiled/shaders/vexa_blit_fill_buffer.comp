#version 310 es
// FILL_BUFFER_DEFAULT: sets a range to "value". Invocation i writes the
// 16-byte unit i through "attrib_v4" (the dispatch has one invocation per
// unit); the first invocation also writes the "size_v1" trailing elements
// through "attrib_v1".
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uint value;
    uint size_v1;
};
layout(location = 0) in uvec4 attrib_v4;
layout(location = 1) in uint attrib_v1;

void main()
{
    uint unit = gl_GlobalInvocationID.x;
    storeExplicitQOR(attrib_v4, int(unit), uvec4(value));
    if (unit != 0u)
        return;
    for (uint i = 0u; i < size_v1; i++)
        storeExplicitQOR(attrib_v1, int(i), value);
}
