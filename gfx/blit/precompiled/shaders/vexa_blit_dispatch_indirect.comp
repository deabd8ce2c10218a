#version 310 es
// DISPATCH_INDIRECT_DEFAULT: runs ahead of an indirect compute dispatch and
// puts the workgroup counts of the indirect buffer into the dispatch job's
// invocation words and into the "NumWorkGroups_c" the application's shader
// reads. Counts the job cannot encode (a zero count, or more than 32 bits
// of local and group counts together) leave the job as recorded and set
// the word at "error_flag_address" to 1, for the submitter to drop the job.
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
struct dispatch_indirect_parameters
{
    uvec3 workgroup_count;
};
layout(std140, binding = 10) uniform default_uniform
{
    uvec4 addr_dcd;
};
layout(std430, binding = 0) readonly buffer _SHADERS_SSBO_DISPATCH_INDIRECT_COMMAND
{
    dispatch_indirect_parameters params;
};
layout(std430, binding = 1) buffer _SHADERS_SSBO_DISPATCH_INDIRECT_COMPUTE_JOB
{
    gpu_compute_job job;
};
layout(std430, binding = 2) writeonly buffer _SHADERS_SSBO_DISPATCH_INDIRECT_NON_RMU_BUFFER
{
    non_rmu_buffer_t non_rmu_buffer;
};
layout(std430, binding = 3) readonly buffer _SHADERS_SSBO_DISPATCH_INDIRECT_ERROR_FLAG
{
    uvec2 error_flag_address;
};

void main()
{
    uvec3 groups = params.workgroup_count;
    non_rmu_buffer.NumWorkGroups_c = groups;
    uint dims = job.job_dims, split = job.job_dims_split;
    if (!gfxp_set_workgroup_counts(dims, split, groups)) {
        store32QOR(error_flag_address, 1u);
        return;
    }
    job.job_dims = dims;
    job.job_dims_split = split;
}
