// The GLSL ES text of the secondary-execution shader: it only copies
// storage buffers, so, unlike the other command-stream shaders, which walk
// GPU addresses or run pilot code, it can be written in the language our
// code generator will compile its machine code from.

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

// The blocks' layouts match jit_memory_region, gpu_td and gpu_tsd to the
// byte under std430: addresses are uvec2, aligned to 8.
const char gfxp_execute_secondary[] =
    "#version 310 es\n"
    "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
    "struct jit_memory_region\n{\n"
    "    uvec2 base_address;\n"
    "    uint size_in_bytes;\n"
    "    uint used_bytes;\n"
    "    uint pages_to_initially_commit;\n"
    "    uint pages_to_grow_on_page_fault;\n"
    "    uvec2 error_flag_address;\n"
    "};\n"
    "struct gpu_td\n{\n"
    "    uvec2 polygon_list;\n"
    "    uint level_mask_and_sample_pattern;\n"
    "    uint frame_buffer_width_height;\n"
    "    uint reserved_1[2];\n"
    "    uvec2 heap_descriptor_pointer;\n"
    "    uint tile_weight[8];\n"
    "    uint reserved_2[16];\n"
    "    uint private_state[16];\n"
    "};\n"
    "struct gpu_tsd\n{\n"
    "    uint words[12];\n"
    "};\n"
    "layout(std430, binding = 0) readonly buffer _ssbo0\n{\n    jit_memory_region src_mem_region;\n};\n"
    "layout(std430, binding = 1) writeonly buffer _ssbo1\n{\n    jit_memory_region dst_mem_region;\n};\n"
    "layout(std430, binding = 2) readonly buffer _ssbo2\n{\n    gpu_td src_td;\n};\n"
    "layout(std430, binding = 3) writeonly buffer _ssbo3\n{\n    gpu_td dst_td[1];\n};\n"
    "layout(std430, binding = 4) readonly buffer _ssbo4\n{\n    gpu_tsd src_tsd;\n};\n"
    "layout(std430, binding = 5) writeonly buffer _ssbo5\n{\n    gpu_tsd dst_tsd;\n};\n"
    "layout(std430, binding = 6) readonly buffer _ssbo6\n{\n    gpu_tsd src_tsd_prot;\n};\n"
    "layout(std430, binding = 7) writeonly buffer _ssbo7\n{\n    gpu_tsd dst_tsd_prot;\n};\n"
    "void main()\n{\n"
    "    dst_mem_region = src_mem_region;\n"
    "    dst_td[0] = src_td;\n"
    "    dst_tsd = src_tsd;\n"
    "    dst_tsd_prot = src_tsd_prot;\n"
    "}\n";

} // namespace

uint32_t gfxp_stream_source(uint32_t id, char *out, uint32_t size)
{
    if (id != GFX_SHADER_EXECUTE_SECONDARY_DEFAULT)
        return 0;
    const uint32_t length = uint32_t(sizeof gfxp_execute_secondary - 1);
    if (length >= size)
        return 0;
    memcpy(out, gfxp_execute_secondary, length + 1);
    return length;
}
