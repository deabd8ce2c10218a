// Stand-in module entry until the program object model lands: it succeeds and keeps no state.

#include "device/vexa_cctx.h"
#include "programs/vexa_cpom.h"

bool cpom_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cpom_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
