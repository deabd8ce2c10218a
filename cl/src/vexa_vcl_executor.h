#ifndef VEXA_VCL_EXECUTOR_H
#define VEXA_VCL_EXECUTOR_H

#include <stdint.h>

struct cctx_device_context;

// 0, or 2 when the process-wide OpenCL back-end object cannot be allocated.
uint32_t vcl_sbe_cmar_acquire(cctx_device_context *ctx);
void vcl_sbe_cmar_release(void);

#endif
