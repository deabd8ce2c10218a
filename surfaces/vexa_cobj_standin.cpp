// Stand-in module entry until COBJ surfaces lands: it succeeds and keeps no state.

#include "surfaces/vexa_cobj.h"
#include "device/vexa_cctx.h"

bool cobj_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cobj_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
