// Stand-in of the memory-usage report until its thread lands: never
// configured, so requests do nothing.

#include "device/vexa_cctx.h"

uint32_t cctxp_mem_report_start(void)
{
    return 0;
}

uint32_t cctxp_mem_report_get(void)
{
    return 0;
}

void cctxp_mem_report_put(void) {}

void cctx_request_mem_usage_report(cctx_device_context *ctx)
{
    (void)ctx;
}
