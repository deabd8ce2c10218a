// Stand-in module entry until the dependency tracker lands: it succeeds and keeps no state.

#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"

bool cdeps_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cdeps_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
