// Stand-in module entry until CMEM lands: it succeeds and keeps no state.

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"

bool cmem_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cmem_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
