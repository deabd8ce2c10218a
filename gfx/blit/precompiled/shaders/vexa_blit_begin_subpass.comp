#version 310 es
// BEGIN_SUBPASS_DEFAULT: at the start of a render pass, points the tiler heap
// descriptor at the frame's GPU-side memory region: the heap is the whole
// region, its free part starts behind the bytes already used. The blocks'
// layouts match jit_memory_region, gpu_hd and gpu_td under std430
// (addresses are uvec2, low word first). The region carries nothing the
// tiler descriptor's words could be made of, so "td" is left as the
// recorder wrote it.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
struct jit_memory_region
{
    uvec2 base_address;
    uint size_in_bytes;
    uint used_bytes;
    uint pages_to_initially_commit;
    uint pages_to_grow_on_page_fault;
    uvec2 error_flag_address;
};
struct gpu_hd
{
    uint cdsbp_0;
    uint heap_size;
    uvec2 heap_pointer;
    uvec2 low_pointer;
    uvec2 high_pointer;
};
struct gpu_td
{
    uvec2 polygon_list;
    uint level_mask_and_sample_pattern;
    uint frame_buffer_width_height;
    uint reserved_1[2];
    uvec2 heap_descriptor_pointer;
    uint tile_weight[8];
    uint reserved_2[16];
    uint private_state[16];
};
layout(std430, binding = 0) readonly buffer _ssbo0
{
    jit_memory_region mem_region;
};
layout(std430, binding = 1) writeonly buffer _ssbo1
{
    gpu_hd hd;
};
layout(std430, binding = 2) writeonly buffer _ssbo2
{
    gpu_td td[1];
};

// A 64-bit address plus a byte count.
uvec2 address_plus(uvec2 address, uint bytes)
{
    uint carry;
    uint low = uaddCarry(address.x, bytes, carry);
    return uvec2(low, address.y + carry);
}

void main()
{
    uvec2 base = mem_region.base_address;
    uint size = mem_region.size_in_bytes;
    uint used = mem_region.used_bytes;
    hd.cdsbp_0 = 0u;
    hd.heap_size = size;
    hd.heap_pointer = base;
    hd.low_pointer = address_plus(base, used);
    hd.high_pointer = address_plus(base, size);
}
