#version 310 es
// DRAWCALLS_JOB_*: one invocation per draw of a batch (the dispatch's x;
// its y repeats the batch per view, and only the first view writes),
// completing the jobs the draw's description points at with what only
// the GPU knows when the batch runs.
// Every variant offsets the tiler job's vertices by the smallest index
// where the index scan found the draw's index range; the rest of a direct
// draw's jobs the CPU recorded whole.
// INDIRECT also reads the draw's indirect parameters (count, instance
// count, first index or vertex, base vertex, base instance) into the tiler
// job (its index count, its index array from the index buffer's address,
// misalignment and first index, the restart index, the vertex offset) and
// into the draw's non-RMU buffer (base vertex and instance, the draw's
// place in the batch); a draw of no vertex or no instance leaves its jobs
// as recorded and sets the region's error word, for the submitter to drop
// them.
// TESSGEOM hands the counts on to the emulation chains: the patch count
// of the draw's tessellation description and the input index count of its
// geometry description.
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
layout(std140, binding = 10) uniform default_uniform
{
    uvec2 pilot_pc_pointer;
};
layout(std430, binding = 0) buffer _SHADERS_SSBO_ALLOCATOR
{
    jit_memory_region mem_region;
};
layout(std430, binding = 1) readonly buffer drawcalls_
{
    drawcall_description drawcalls[];
};

// Byte offsets in the records the job writes through their addresses.
const int GFXP_TILER_BASE_VERTEX_OFFSET = 44;
const int GFXP_TILER_RESTART_INDEX = 48;
const int GFXP_TILER_INDEX_COUNT_MINUS_1 = 52;
const int GFXP_TILER_INDEX_ARRAY = 56;
const int GFXP_NON_RMU_BASE_VERTEX_BASE_INSTANCE = 88;
const int GFXP_NON_RMU_DRAW_ID = 96;
const int GFXP_TESS_INPUT_POINTS_PER_PATCH = 116;
const int GFXP_TESS_PATCH_COUNT = 124;
const int GFXP_GEOM_INPUT_INDEX_COUNT = 144;

bool gfxp_is_null(uvec2 address)
{
    return address.x == 0u && address.y == 0u;
}

void main()
{
    if (gl_WorkGroupID.y != 0u)
        return;
    uint draw = gl_WorkGroupID.x;
    uvec2 tiler = drawcalls[draw].tiler_job_address;
    uint index_size = drawcalls[draw].index_size;
    int base_vertex = 0;
    bool offset_known = false;
    if (index_size != 0u) {
        uint smallest = drawcalls[draw].index_scan_minimum;
        if (smallest <= drawcalls[draw].index_scan_maximum) {
            base_vertex = -int(smallest);
            offset_known = true;
        }
    }
#if defined(INDIRECT) || defined(TESSGEOM)
    uvec2 params = drawcalls[draw].param_buffer_address;
    uint count = 0u;
    if (!gfxp_is_null(params)) {
        // Indexed: count, instances, first index, base vertex, base
        // instance; else count, instances, first vertex, base instance.
        count = load32QOR(params, 0);
        uint instances = load32QOR(params, 4);
        uint first = load32QOR(params, 8);
        uint base_instance = load32QOR(params, index_size != 0u ? 16 : 12);
        int vertex_offset = index_size != 0u ? int(load32QOR(params, 12)) : int(first);
        if (count == 0u || instances == 0u) {
            store32QOR(mem_region.error_flag_address, 0, 1u);
            return;
        }
        store32QOR(tiler, GFXP_TILER_INDEX_COUNT_MINUS_1, count - 1u);
        if (index_size != 0u) {
            uvec2 index_buffer = drawcalls[draw].index_buffer_address;
            uint misalignment = drawcalls[draw].index_buffer_offset;
            uvec2 indices = gfxp_address_plus(index_buffer, misalignment + first * index_size);
            store32QOR(tiler, GFXP_TILER_INDEX_ARRAY, indices.x);
            store32QOR(tiler, GFXP_TILER_INDEX_ARRAY + 4, indices.y);
            store32QOR(tiler, GFXP_TILER_RESTART_INDEX, drawcalls[draw].index_scan_restart_index);
        }
        base_vertex += vertex_offset;
        offset_known = true;
        uvec2 non_rmu = drawcalls[draw].non_rmu_buffer_address;
        store32QOR(non_rmu, GFXP_NON_RMU_BASE_VERTEX_BASE_INSTANCE, uint(vertex_offset));
        store32QOR(non_rmu, GFXP_NON_RMU_BASE_VERTEX_BASE_INSTANCE + 4, base_instance);
        store32QOR(non_rmu, GFXP_NON_RMU_DRAW_ID, draw);
    }
#endif
    if (offset_known)
        store32QOR(tiler, GFXP_TILER_BASE_VERTEX_OFFSET, uint(base_vertex));
#ifdef TESSGEOM
    uvec2 tess = drawcalls[draw].tess_address;
    uvec2 geom = drawcalls[draw].geom_address;
    if (count != 0u && !gfxp_is_null(tess)) {
        uint per_patch = load32QOR(tess, GFXP_TESS_INPUT_POINTS_PER_PATCH);
        store32QOR(tess, GFXP_TESS_PATCH_COUNT, per_patch != 0u ? count / per_patch : 0u);
    }
    if (count != 0u && gfxp_is_null(tess) && !gfxp_is_null(geom))
        store32QOR(geom, GFXP_GEOM_INPUT_INDEX_COUNT, count);
#endif
}
