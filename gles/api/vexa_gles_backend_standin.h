#ifndef VEXA_GLES_BACKEND_STANDIN_H
#define VEXA_GLES_BACKEND_STANDIN_H

// The GPU back end's context as the GLES device module uses it, until the
// back end lands in gfx/core: same names and calls, no GPU state.

#include <stdint.h>

struct cctx_device_context;

struct gfx_backend_context {
    cctx_device_context *device_context;
    uint32_t flags;
    uint32_t value;
    uint8_t initialised;
};

void gfx_static_table_init(void);
void gfx_backend_context_clear(gfx_backend_context *ctx);
uint32_t gfx_backend_context_init(gfx_backend_context *ctx, const void *host_allocator, cctx_device_context *device,
                                  uint32_t flags, uint32_t value);
void gfx_backend_context_term(gfx_backend_context *ctx);

#endif
