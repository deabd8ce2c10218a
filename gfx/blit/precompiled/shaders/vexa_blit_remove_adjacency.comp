#version 310 es
// REMOVE_ADJACENCY_DEFAULT: a draw of lines, line strips, triangles or
// triangle strips with adjacency without a geometry shader becomes a plain
// list of lines or triangles of 32-bit indices in JIT memory, which the
// draw's tiler job is rewritten to draw (draw mode in bits 0-7 of its
// primitive flags, index type in bits 8-10). The indices are the draw's
// (or first_index, first_index + 1, ... when "implicit_indices" is 1), cut
// into strips at "restart_index" for an indexed draw when it is not 0.
// Instances are the tiler job's: the list serves them all. Without room
// in the region the job stays as recorded and the region's error word is
// set; a draw that keeps no vertex draws one lone index, which forms no
// primitive.
#extension GL_QOR_explicit_attribute_access : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_primitive_counts.glsl"
struct draw_indexed_indirect_parameters
{
    uint index_count;
    uint instance_count;
    uint first_index;
    uint vertex_offset;
    uint first_instance;
};
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uint primitive_type;
    uint implicit_indices;
    uint restart_index;
};
layout(std430, binding = 0) buffer _SHADERS_SSBO_ALLOCATOR
{
    jit_memory_region mem_region;
};
layout(std430, binding = 1) readonly buffer _SHADERS_SSBO_REMOVE_ADJACENCY_COMMAND
{
    draw_indexed_indirect_parameters indexed_indirect_params;
};
layout(std430, binding = 2) buffer _SHADERS_SSBO_REMOVE_ADJACENCY_TILER_JOB
{
    gpu_tiler_job tiler_job;
};
layout(location = 0) in uint index_buffer;
#include "vexa_blit_jit_alloc.glsl"

const uint GFXP_DRAW_MODE_LINES = 2u;
const uint GFXP_DRAW_MODE_TRIANGLES = 8u;
const uint GFXP_INDEX_32 = 3u;

uint index_at(uint k)
{
    uint at = indexed_indirect_params.first_index + k;
    return implicit_indices != 0u ? at : loadExplicitQOR(index_buffer, int(at));
}

// The kept indices of the run of `n` indices from `start` -> their number;
// written from index `at` of `list` when `write` is set.
uint emit_run(uint start, uint n, bool write, uvec2 list, uint at)
{
    uint per = gfxp_corners(primitive_type);
    uint primitives = gfxp_primitives_of_run(primitive_type, n);
    if (write)
        for (uint p = 0u; p < primitives; p++)
            for (uint c = 0u; c < per; c++)
                store32QOR(list, int((at + p * per + c) * 4u), index_at(start + gfxp_adjacency_corner(primitive_type, p, c)));
    return primitives * per;
}

#include "vexa_blit_index_runs.glsl"

void main()
{
    if (primitive_type < 7u || primitive_type > 10u)
        return;
    uint count = indexed_indirect_params.index_count;
    bool restart = implicit_indices == 0u && restart_index != 0u;
    uint total = max(gfxp_emit_runs(count, restart, restart_index, false, uvec2(0u)), 1u);
    uvec2 list;
    if (!gfxp_jit_alloc(total * 4u, list))
        return;
    store32QOR(list, 0, 0u);
    gfxp_emit_runs(count, restart, restart_index, true, list);
    uint mode = primitive_type <= 8u ? GFXP_DRAW_MODE_LINES : GFXP_DRAW_MODE_TRIANGLES;
    uint flags = tiler_job.shared_primitive_data.primitive_flags;
    tiler_job.shared_primitive_data.primitive_flags = bitfieldInsert(bitfieldInsert(flags, mode, 0, 8), GFXP_INDEX_32, 8, 3);
    tiler_job.shared_primitive_data.num_indices_minus_1 = total - 1u;
    tiler_job.shared_primitive_data.index_array_address = list;
}
