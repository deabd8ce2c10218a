#ifndef VEXA_CMEM_H
#define VEXA_CMEM_H

#include <stdint.h>

struct cctx_device_context;

bool cmem_module_init(cctx_device_context *ctx);
void cmem_module_term(cctx_device_context *ctx);

#endif
