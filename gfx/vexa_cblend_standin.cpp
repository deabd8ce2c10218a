// Stand-in module entry until the blend-shader cache lands: it succeeds and keeps no state.

#include "device/vexa_cctx.h"
#include "gfx/vexa_cblend.h"

bool cblend_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cblend_term(cctx_device_context *ctx)
{
    (void)ctx;
}
