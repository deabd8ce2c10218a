#ifndef VEXA_VCL_EXECUTOR_H
#define VEXA_VCL_EXECUTOR_H

#include <stdint.h>

struct cctx_device_context;

// The OPENCL module's hold on the process-wide submission back end, made
// by the first device context: 0, or 2 when the object or this device
// context's executors cannot be made (nothing is held then).
uint32_t vcl_sbe_cmar_acquire(cctx_device_context *ctx);
void vcl_sbe_cmar_release(void);

#endif
