// The list of 32-bit indices an emulation pass left for the draw's tiler
// job to draw (adjacency removal, the tessellation and geometry chains):
// its primitive type in the geometry passes' numbering, taken from the
// job's draw mode, its length, and the attribute buffer descriptor of its
// 64-byte aligned buffer with the misalignment as leading indices.
struct gfxp_emulated_list
{
    uint primitive_type;
    uint count;
    uint first_index;
    uvec4 buffer_descriptor;
};

gfxp_emulated_list gfxp_emulated_list_of(gpu_primitive_data drawn)
{
    gfxp_emulated_list list;
    uint mode = drawn.primitive_flags & 0xffu;
    uint skipped = drawn.index_array_address.x & 63u;
    list.primitive_type = mode == 1u ? 0u : mode <= 6u ? 1u : 4u;
    list.count = drawn.num_indices_minus_1 + 1u;
    list.first_index = skipped / 4u;
    list.buffer_descriptor = uvec4((drawn.index_array_address.x & ~63u) | 1u, drawn.index_array_address.y & 0x00ffffffu,
                                   4u, list.count * 4u + skipped);
    return list;
}
