#ifndef VEXA_CBLEND_H
#define VEXA_CBLEND_H

#include <stdint.h>

struct cctx_device_context;

bool cblend_init(cctx_device_context *ctx);
void cblend_term(cctx_device_context *ctx);

#endif
