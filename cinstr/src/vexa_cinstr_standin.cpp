// Stand-in module entry until the instrumentation module lands: it succeeds and keeps no state.

#include "cinstr/src/vexa_cinstr.h"
#include "device/vexa_cctx.h"

bool cinstr_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cinstr_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}

void cinstr_base_term_hook_term(cctx_device_context *ctx)
{
    (void)ctx;
}

uint32_t cinstr_tl_flags_get(void)
{
    return 0;
}
