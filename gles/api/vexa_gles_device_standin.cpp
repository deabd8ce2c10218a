// Stand-in module entry until the GLES device state lands: it succeeds and keeps no state.

#include "gles/api/vexa_gles_device.h"
#include "device/vexa_cctx.h"

bool gles_device_state_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void gles_device_state_term(cctx_device_context *ctx)
{
    (void)ctx;
}
