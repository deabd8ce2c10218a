// Stand-in of the GPU back end's context: records what it was given; the
// test hook can fail its initialisation.

#include "gles/api/vexa_gles_backend_standin.h"

#include <string.h>

#include "gles/api/vexa_gles_standin.h"

void gfx_static_table_init(void) {}

void gfx_backend_context_clear(gfx_backend_context *ctx)
{
    memset(ctx, 0, sizeof(*ctx));
}

uint32_t gfx_backend_context_init(gfx_backend_context *ctx, const void *host_allocator, cctx_device_context *device,
                                  uint32_t flags, uint32_t value)
{
    (void)host_allocator;
    uint32_t status = gles_standin_call("gfx_backend_context_init");
    if (status != 0)
        return status;
    ctx->device_context = device;
    ctx->flags = flags;
    ctx->value = value;
    ctx->initialised = 1;
    return 0;
}

void gfx_backend_context_term(gfx_backend_context *ctx)
{
    gles_standin_call("gfx_backend_context_term");
    ctx->initialised = 0;
}
