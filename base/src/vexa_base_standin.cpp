// Stand-in module entry until the kernel connection lands: it succeeds and keeps no state.

#include "base/src/vexa_base.h"
#include "device/vexa_cctx.h"

bool base_context_init(cctx_device_context *ctx, uint32_t creation_flags)
{
    (void)creation_flags;
    ctx->base.device_fd = -1;
    return true;
}

void base_context_term(cctx_device_context *ctx)
{
    ctx->base.device_fd = -1;
}

uint32_t base_mem_exec_init(cctx_device_context *ctx, uint64_t pages)
{
    (void)ctx;
    (void)pages;
    return 0;
}

uint32_t base_mem_jit_init(cctx_device_context *ctx, uint64_t virtual_pages, uint8_t limit, uint8_t level,
                           uint8_t group_id, uint64_t physical_pages)
{
    (void)ctx;
    (void)virtual_pages;
    (void)limit;
    (void)level;
    (void)group_id;
    (void)physical_pages;
    return 0;
}

void base_get_context_id(cctx_device_context *ctx, uint32_t *id)
{
    (void)ctx;
    *id = 0;
}
