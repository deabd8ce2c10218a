#version 310 es
// GEOM_ALLOCATOR_DEFAULT: sizes the geometry output job from the counting
// chain's results. Each of the job's output buffers ("out_abd_", one
// descriptor per output, its stride as recorded) gets room for the
// "total_sum" emitted vertices from the JIT region, and the tiler an
// index list of up to three indices per emitted vertex (strips become
// lists). The job runs one workgroup per input primitive ("array_size"
// counts over "invocations_per_primitive" invocations each), and the
// draw's geometry values follow: "NumWorkGroups_g".x, the vertices per
// instance in "PaddedInstanceSize_g", no index offset, and the index list
// in "index_buffer_out_ptr". Without room in the region the outputs are
// left with no room at all (their writes are dropped) and the region's
// error word is set.
#extension GL_QOR_explicit_attribute_access : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
layout(std430, binding = 0) buffer _SHADERS_SSBO_ALLOCATOR
{
    jit_memory_region mem_region;
};
layout(std430, binding = 1) readonly buffer desc_
{
    geom_description desc;
};
layout(std430, binding = 2) buffer non_rmu_buffer_
{
    non_rmu_buffer_t non_rmu_buffer;
};
layout(std430, binding = 3) buffer out_abd_
{
    uvec4 abd[];
};
layout(std430, binding = 4) buffer output_job_
{
    gpu_compute_job job;
};
layout(std430, binding = 5) readonly buffer out_semantic_
{
    uint semantic[];
};
layout(location = 1) in uint offset_array;
#include "vexa_blit_jit_alloc.glsl"

const uint GFXP_INDICES_PER_VERTEX = 3u;

// The descriptor of a linear buffer of `bytes` at `address`, keeping the
// descriptor's stride and its top byte.
uvec4 gfxp_linear_buffer(uvec4 descriptor, uvec2 address, uint bytes)
{
    return uvec4((address.x & ~63u) | 1u, (descriptor.y & 0xff000000u) | (address.y & 0x00ffffffu), descriptor.z,
                 bytes);
}

void main()
{
    uint vertices = desc.total_sum;
    uint outputs = uint(abd.length());
    bool room = true;
    for (uint i = 0u; i < outputs && room; i++) {
        uvec2 address;
        uint bytes = vertices * abd[i].z;
        room = gfxp_jit_alloc(bytes, address);
        if (room)
            abd[i] = gfxp_linear_buffer(abd[i], address, bytes);
    }
    uvec2 indices;
    room = room && gfxp_jit_alloc(vertices * GFXP_INDICES_PER_VERTEX * 4u, indices);
    if (!room) {
        for (uint i = 0u; i < outputs; i++)
            abd[i].w = 0u;
        return;
    }
    uint primitives = desc.array_size / max(desc.invocations_per_primitive, 1u);
    uint dims = job.job_dims, split = job.job_dims_split;
    if (gfxp_set_workgroup_counts(dims, split, uvec3(max(primitives, 1u), 1u, 1u))) {
        job.job_dims = dims;
        job.job_dims_split = split;
    }
    non_rmu_buffer.NumWorkGroups_g.x = primitives;
    non_rmu_buffer.PaddedInstanceSize_g = vertices;
    non_rmu_buffer.IndexOffset_g = 0;
    non_rmu_buffer.index_buffer_out_ptr = indices;
}
