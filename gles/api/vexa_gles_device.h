#ifndef VEXA_GLES_DEVICE_H
#define VEXA_GLES_DEVICE_H

#include <stdint.h>

struct cctx_device_context;

bool gles_device_state_init(cctx_device_context *ctx);
void gles_device_state_term(cctx_device_context *ctx);

#endif
