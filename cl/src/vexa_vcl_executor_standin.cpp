// Stand-in module entry until the OpenCL runtime's back end lands: it succeeds and keeps no state.

#include "cl/src/vexa_vcl_executor.h"
#include "device/vexa_cctx.h"

uint32_t vcl_sbe_cmar_acquire(cctx_device_context *ctx)
{
    (void)ctx;
    return 0;
}

void vcl_sbe_cmar_release(void) {}
