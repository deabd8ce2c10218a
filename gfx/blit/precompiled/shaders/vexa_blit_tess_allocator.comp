#version 310 es
// TESS_PASS2_ALLOCATOR_JOB_*: sizes what follows pass 2 from its totals
// ("total_sum": domain points, indices, primitives). From the JIT region
// it allocates the index buffer, the domain-point buffer (two floats a
// point), the point-to-patch map and each evaluation output (its stride
// as recorded, one element a point), and describes them in the pass
// descriptor array (each buffer under both of its views) and in
// "eval_out_abd_". The pass-3 and pass-4 jobs then run one invocation per
// patch; the evaluation job (EVAL_JOB) one per domain point; the tiler job
// (TILER_JOB) draws the index buffer as 32-bit indices over the points in
// its recorded draw mode; with GEOMETRY the geometry chain gets the index
// buffer's descriptor and count as its input. Without room in the region
// the buffers are described empty, so that nothing is written, and the
// region's error word is set.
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
    tess_description desc;
};
layout(std430, binding = 2) buffer tess_pass_abd_
{
    uvec4 abd[18];
} pass_abd;
layout(std430, binding = 3) buffer pass3_index_job_
{
    gpu_compute_job job;
} pass3_index;
layout(std430, binding = 4) buffer pass3_point_job_
{
    gpu_compute_job job;
} pass3_point;
layout(std430, binding = 5) buffer pass4_index_job_
{
    gpu_compute_job job;
} pass4_index;
layout(std430, binding = 6) buffer pass4_point_job_
{
    gpu_compute_job job;
} pass4_point;
#ifdef EVAL_JOB
layout(std430, binding = 7) buffer eval_job_
{
    gpu_compute_job job;
} eval;
#endif
#ifdef TILER_JOB
layout(std430, binding = 8) buffer tiler_job_
{
    gpu_tiler_job job;
} tiler;
#endif
layout(std430, binding = 9) buffer ctrl_out_abd_
{
    uvec4 abd[];
} ctrl_out;
layout(std430, binding = 10) buffer eval_out_abd_
{
    uvec4 abd[];
} eval_out;
layout(std430, binding = 11) readonly buffer ctrl_out_semantic_
{
    uint semantic[];
} ctrl_semantics;
layout(std430, binding = 12) readonly buffer eval_out_semantic_
{
    uint semantic[];
} eval_semantics;
#include "vexa_blit_jit_alloc.glsl"

// Locations of the pass descriptor array.
const uint GFXP_INDEX_BUFFER = 12u, GFXP_INDEX_BUFFER_UVEC4 = 15u;
const uint GFXP_POINT_BUFFER = 13u, GFXP_POINT_BUFFER_UVEC2 = 16u;
const uint GFXP_POINT_TO_PATCH = 14u, GFXP_POINT_TO_PATCH_UVEC4 = 17u;
const uint GFXP_INDEX_32 = 3u;
// Byte offsets in geom_description.
const int GFXP_GEOM_INPUT_INDEX_ABD = 72;
const int GFXP_GEOM_INPUT_INDEX_COUNT = 144;

uvec4 gfxp_linear_buffer(uvec2 address, uint stride, uint bytes, uint top)
{
    return uvec4((address.x & ~63u) | 1u, (top & 0xff000000u) | (address.y & 0x00ffffffu), stride, bytes);
}

// A buffer of `bytes` described at two locations of the pass array with
// two strides -> its address; false when the region has no room.
bool gfxp_pass_buffer(uint location, uint stride, uint wide, uint wide_stride, uint bytes, out uvec2 address)
{
    bool room = gfxp_jit_alloc(bytes, address);
    uint size = room ? bytes : 0u;
    pass_abd.abd[location] = gfxp_linear_buffer(address, stride, size, pass_abd.abd[location].y);
    pass_abd.abd[wide] = gfxp_linear_buffer(address, wide_stride, size, pass_abd.abd[wide].y);
    return room;
}

void gfxp_dispatch(inout gpu_compute_job job, uint count)
{
    uint dims = job.job_dims, split = job.job_dims_split;
    if (gfxp_set_workgroup_counts(dims, split, uvec3(max(count, 1u), 1u, 1u))) {
        job.job_dims = dims;
        job.job_dims_split = split;
    }
}

void main()
{
    uint points = desc.total_sum.x, indices = desc.total_sum.y, patches = desc.patch_count;
    uvec2 index_buffer, point_buffer, point_to_patch;
    bool room = gfxp_pass_buffer(GFXP_INDEX_BUFFER, 4u, GFXP_INDEX_BUFFER_UVEC4, 16u, indices * 4u, index_buffer);
    room = gfxp_pass_buffer(GFXP_POINT_BUFFER, 4u, GFXP_POINT_BUFFER_UVEC2, 8u, points * 8u, point_buffer) && room;
    room = gfxp_pass_buffer(GFXP_POINT_TO_PATCH, 4u, GFXP_POINT_TO_PATCH_UVEC4, 16u, points * 4u, point_to_patch) &&
           room;
    for (uint i = 0u; i < uint(eval_out.abd.length()); i++) {
        uvec2 address;
        uint bytes = points * eval_out.abd[i].z;
        bool fits = room && gfxp_jit_alloc(bytes, address);
        room = room && fits;
        eval_out.abd[i] = gfxp_linear_buffer(address, eval_out.abd[i].z, fits ? bytes : 0u, eval_out.abd[i].y);
    }
    if (!room)
        return;
    gfxp_dispatch(pass3_index.job, patches);
    gfxp_dispatch(pass3_point.job, patches);
    gfxp_dispatch(pass4_index.job, patches);
    gfxp_dispatch(pass4_point.job, patches);
#ifdef EVAL_JOB
    gfxp_dispatch(eval.job, points);
#endif
#ifdef TILER_JOB
    tiler.job.job_dims = points;
    tiler.job.shared_primitive_data.primitive_flags =
        bitfieldInsert(tiler.job.shared_primitive_data.primitive_flags, GFXP_INDEX_32, 8, 3);
    tiler.job.shared_primitive_data.num_indices_minus_1 = max(indices, 1u) - 1u;
    tiler.job.shared_primitive_data.index_array_address = index_buffer;
#endif
#ifdef GEOMETRY
    uvec2 geom = desc.geom_address;
    uvec2 input_abd = uvec2(load32QOR(geom, GFXP_GEOM_INPUT_INDEX_ABD), load32QOR(geom, GFXP_GEOM_INPUT_INDEX_ABD + 4));
    uvec4 list = gfxp_linear_buffer(index_buffer, 4u, indices * 4u, 0u);
    store32QOR(input_abd, 0, list.x);
    store32QOR(input_abd, 4, list.y);
    store32QOR(input_abd, 8, list.z);
    store32QOR(input_abd, 12, list.w);
    store32QOR(geom, GFXP_GEOM_INPUT_INDEX_COUNT, indices);
#endif
}
