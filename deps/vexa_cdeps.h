#ifndef VEXA_CDEPS_H
#define VEXA_CDEPS_H

#include <stdint.h>

struct cctx_device_context;

bool cdeps_module_init(cctx_device_context *ctx);
void cdeps_module_term(cctx_device_context *ctx);

#endif
