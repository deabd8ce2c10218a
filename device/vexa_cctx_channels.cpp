// Memory-usage channels and the kernel memory groups of channel ids.

#include "device/vexa_cctx.h"

// Gives each memory-usage channel its name and maps channel ids to kernel memory groups. The
// position in the table is the channel id, so the rows must keep the order of the CCTX_CHANNEL_
// defines: row 20 is CMAR Host Memory, as CCTX_CHANNEL_CMAR_HOST_MEMORY is 20. Context creation
// walks the table by the same index to name each channel's histogram. A row too many stops the
// build, but a missing one leaves a null name at the end.
const cctx_mem_channel_desc cctx_mem_channel_table[CCTX_MEM_CHANNEL_COUNT] = {
    {1, "Channel: Unnamed"},
    {1, "Channel: Default Heap"},
    {1, "Channel: Framepool"},
    {1, "Channel: Frame Internal"},
    {1, "Channel: GPU Program"},
    {1, "Channel: EGL Color Plane"},
    {1, "Channel: GLES Vertex Array Object"},
    {1, "Channel: Image Descriptor"},
    {1, "Channel: Texture"},
    {1, "Channel: Buffer"},
    {1, "Channel: CRC Buffer"},
    {1, "Channel: CPOM Host Memory"},
    {1, "Channel: CPOM Render State"},
    {1, "Channel: CPOM Compute Shader"},
    {1, "Channel: CPOM Static Data"},
    {1, "Channel: CFRAME Host Memory"},
    {1, "Channel: CFRAME Sample Position"},
    {1, "Channel: CFRAME Discardable FBD"},
    {1, "Channel: CFRAME Tessellation/Geometry"},
    {1, "Channel: COBJ Host Memory"},
    {1, "Channel: CMAR Host Memory"},
    {1, "Channel: CMAR Profiling/Dumping"},
    {1, "Channel: CBLEND Host Memory"},
    {1, "Channel: GLES Host Memory"},
    {1, "Channel: GLES Query/XFB/Unroll"},
    {1, "Channel: GLES Multiview"},
    {1, "Channel: CDEPS Host Memory"},
    {1, "Channel: CMEM Sub-allocators"},
    {1, "Channel: CMEM Hoard"},
    {1, "Channel: CMEM Registry"},
    {1, "Channel: CL Command Payloads"},
    {1, "Channel: CL Workgroup/Thread"},
    {1, "Channel: CL Host Memory"},
    {1, "Channel: CL Shared Virtual Memory"},
    {1, "Channel: CINSTR Memory"},
    {1, "Channel: GFX Device Memory CPU Uncached"},
    {1, "Channel: GFX Device Memory CPU Cached"},
    {1, "Channel: GFX Device Memory Transient"},
    {1, "Channel: GFX Device Memory Protected"},
    {1, "Channel: GFX Device External Memory"},
    {1, "Channel: GFX Device External Swapchain Memory"},
    {1, "Channel: GFX Device Internal Memory"},
    {1, "Channel: GFX Device Internal Host Memory"},
    {1, "Channel: GFX Device Internal Protected Memory"},
    {1, "Channel: GFX Descriptor Pool Memory"},
    {1, "Channel: GFX Command Allocator Memory"},
    {1, "Channel: GFX Command Allocator Host Memory"},
    {1, "Channel: GFX Command Allocator Protected Memory"},
    {1, "Channel: Vulkan Bound Buffer Memory"},
    {1, "Channel: Vulkan Bound Image Memory"},
    {1, "Channel: CMAR Signal Memory"},
    {1, "Channel: CMAR Flush Chain Memory"},
    {1, "Channel: CMAR Metadata List Memory"},
};

namespace {
// Kernel physical-memory group per channel id 0 to 63; all in group 0.
const uint8_t cctx_mem_group_table[64] = {};
} // namespace

// Accepts any id. The channel field of the memory flags is six bits wide, so its values 0 to 63
// all fall inside the table, including 53 to 63, which name no channel. An id of 64 or more gets
// group 0 without touching the table.
uint8_t cctx_get_mem_group_id(uint32_t channel_id)
{
    return channel_id < 64 ? cctx_mem_group_table[channel_id] : 0;
}
