#ifndef VEXA_COBJ_H
#define VEXA_COBJ_H

#include <stdint.h>

struct cctx_device_context;

bool cobj_module_init(cctx_device_context *ctx);
void cobj_module_term(cctx_device_context *ctx);

#endif
