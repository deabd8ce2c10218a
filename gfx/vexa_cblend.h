#ifndef VEXA_CBLEND_H
#define VEXA_CBLEND_H

#include <stdint.h>

struct cctx_device_context;

bool cblend_module_init(cctx_device_context *ctx);
void cblend_module_term(cctx_device_context *ctx);

#endif
