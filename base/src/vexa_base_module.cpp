// The device context's entries that stand on the kernel connection: BASE
// itself and CMEM over the kernel's memory.

#include "base/src/vexa_base.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Channel ids without a channel record whose groups the kernel connection
// and the just-in-time region take.
constexpr uint32_t basep_group_channel = 54;
constexpr uint32_t basep_jit_group_channel = 53;

// Creation flags: the connection's memory group in bits 3 to 6, and bit 0.
constexpr uint32_t basep_creation_group_shift = 3;
constexpr uint32_t basep_creation_group_mask = 0xfu;
constexpr uint32_t basep_creation_flag_default = 1u;

constexpr uint64_t basep_exec_region_pages = 0x10000;
constexpr uint64_t basep_jit_region_pages = 0x400000;
constexpr uint64_t basep_jit_physical_pages = 0x400000;
constexpr uint32_t basep_jit_limit = 255;

} // namespace

bool cctxp_base_init(cctx_device_context *ctx)
{
    uint32_t group = cctx_get_mem_group_id(basep_group_channel);
    uint32_t flags = (group & basep_creation_group_mask) << basep_creation_group_shift | basep_creation_flag_default;
    if (!base_context_init(ctx, flags))
        return false;
    bool ok = base_mem_exec_init(ctx, basep_exec_region_pages) == VEXA_STATUS_SUCCESS;
    if (ok && (ctx->api_mask & (CCTX_API_GLES | CCTX_API_GRAPHICS)) != 0)
        ok = base_mem_jit_init(ctx, basep_jit_region_pages, basep_jit_limit, 0,
                               cctx_get_mem_group_id(basep_jit_group_channel),
                               basep_jit_physical_pages) == VEXA_STATUS_SUCCESS;
    // A failing entry is not terminated by the caller: close what it opened.
    if (!ok)
        base_context_term(ctx);
    return ok;
}

bool base_cmem_module_init(cctx_device_context *ctx)
{
    const cmem_mem_ops *tables[CMEM_MEM_KIND_COUNT];
    for (uint32_t k = 0; k < CMEM_MEM_KIND_COUNT; k++)
        tables[k] = base_mem_ops_for_kind(k);
    tables[CMEM_MEM_KIND_IMPORT] = &base_mem_ops_import;
    const cmemp_module_ops ops = {osup_thread_create, tables};
    return cmemp_module_init_with(ctx, &ops);
}
