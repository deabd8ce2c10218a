#version 310 es
// GEOM_REORDER_DEFAULT: turns the input of a geometry shader into a plain
// list of its primitive's base kind: line loops and strips into lines,
// triangle strips and fans into triangles, the strips with adjacency into
// lines or triangles with adjacency, in the vertex order the primitives
// of the strip have; lists and points only lose their restart indices.
// The "input_index_count" indices (or 0, 1, ... when "implicit_indices"
// is 1) are cut into runs at "restart_index" unless it is 0 or the
// indices are made up. The new 32-bit list is allocated from the JIT
// region behind its attribute buffer descriptor; the description gets the
// descriptor's address and the list's length as its new
// "input_index_count". Without room in the region the description is left
// as it was and the region's error word is set.
#extension GL_QOR_explicit_attribute_access : enable
#extension GL_QOR_explicit_memory_access : require
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_primitive_counts.glsl"
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uvec2 geom_desc_address;
    uint primitive_type;
    uint implicit_indices;
    uint restart_index;
};
layout(std430, binding = 0) buffer _SHADERS_SSBO_ALLOCATOR
{
    jit_memory_region mem_region;
};
layout(location = 0) in uint index_buffer;
#include "vexa_blit_jit_alloc.glsl"

// Byte offsets in geom_description.
const int GFXP_GEOM_REORDERED_ABD = 88;
const int GFXP_GEOM_INPUT_INDEX_COUNT = 144;
const uint GFXP_ABD_BYTES = 64u;

uint index_at(uint k)
{
    return implicit_indices != 0u ? k : loadExplicitQOR(index_buffer, int(k));
}

// Vertices of one primitive of the list the type becomes.
uint vertices_per_primitive()
{
    uint type = primitive_type;
    return type == 0u ? 1u : type <= 3u ? 2u : type <= 6u ? 3u : type <= 8u ? 4u : 6u;
}

// The run's vertex that is vertex c of its primitive p in the list; a
// triangle strip with adjacency takes the adjacent vertices of its first,
// middle and last triangles as such strips define them (vertex order of a
// list: corner, adjacent, corner, adjacent, corner, adjacent).
uint list_vertex(uint p, uint c, uint primitives)
{
    uint type = primitive_type;
    if (type <= 6u)
        return gfxp_run_vertex(type, p, c, primitives);
    if (type == 8u)
        return p + c;
    if (type != 10u)
        return p * vertices_per_primitive() + c;
    // 1-based strip vertices: the corners, the adjacent vertex of the
    // first edge, then those of the second and third edges, which differ
    // for the strip's first and last triangles.
    bool odd = (p & 1u) != 0u, first = p == 0u, last = p + 1u == primitives;
    uint a = 2u * p;
    uint corner0 = odd ? a + 3u : a + 1u, corner1 = odd ? a + 1u : a + 3u, corner2 = a + 5u;
    uint adj01 = first ? 2u : a - 1u;
    uint adj12, adj20;
    if (first) {
        adj12 = last ? 6u : 7u;
        adj20 = 4u;
    } else if (odd) {
        adj12 = a + 4u;
        adj20 = last ? a + 6u : a + 7u;
    } else {
        adj12 = last ? a + 6u : a + 7u;
        adj20 = a + 4u;
    }
    uint order[6] = uint[6](corner0, adj01, corner1, adj12, corner2, adj20);
    return order[c] - 1u;
}

uint emit_run(uint start, uint n, bool write, uvec2 list, uint at)
{
    uint per = vertices_per_primitive();
    uint primitives = gfxp_primitives_of_run(primitive_type, n);
    if (write)
        for (uint p = 0u; p < primitives; p++)
            for (uint c = 0u; c < per; c++)
                store32QOR(list, int((at + p * per + c) * 4u), index_at(start + list_vertex(p, c, primitives)));
    return primitives * per;
}

#include "vexa_blit_index_runs.glsl"

void main()
{
    uint count = load32QOR(geom_desc_address, GFXP_GEOM_INPUT_INDEX_COUNT);
    bool restart = implicit_indices == 0u && restart_index != 0u;
    uint total = gfxp_emit_runs(count, restart, restart_index, false, uvec2(0u));
    uvec2 abd;
    if (!gfxp_jit_alloc(GFXP_ABD_BYTES + total * 4u, abd))
        return;
    uvec2 list = gfxp_address_plus(abd, GFXP_ABD_BYTES);
    gfxp_emit_runs(count, restart, restart_index, true, list);
    // A linear buffer of 4-byte elements at the 64-byte aligned list.
    store32QOR(abd, 0, (list.x & ~63u) | 1u);
    store32QOR(abd, 4, list.y & 0x00ffffffu);
    store32QOR(abd, 8, 4u);
    store32QOR(abd, 12, total * 4u);
    store32QOR(geom_desc_address, GFXP_GEOM_REORDERED_ABD, abd.x);
    store32QOR(geom_desc_address, GFXP_GEOM_REORDERED_ABD + 4, abd.y);
    store32QOR(geom_desc_address, GFXP_GEOM_INPUT_INDEX_COUNT, total);
}
