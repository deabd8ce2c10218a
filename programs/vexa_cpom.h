#ifndef VEXA_CPOM_H
#define VEXA_CPOM_H

#include <stdint.h>

struct cctx_device_context;

bool cpom_module_init(cctx_device_context *ctx);
void cpom_module_term(cctx_device_context *ctx);

#endif
