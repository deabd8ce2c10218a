// The sticky GL error of a context.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"

void gles_set_error(gles_context *ctx, uint32_t index, uint32_t message)
{
    if (ctx->error == 0) {
        ctx->error = index;
        ctx->error_message = message;
    }
    // Every error reaches the debug output, also those that are not kept.
    gles_report_message(ctx, message);
}

GLenum gles_get_error(gles_context *ctx)
{
    uint32_t index = ctx->error;
    if (index == 0)
        return GL_NO_ERROR;
    ctx->error = 0;
    ctx->error_message = 0;
    return index + 0x4FFu;
}

void gles_report_message(gles_context *ctx, uint32_t message)
{
    // The message table and debug output are not built yet: nothing listens.
    (void)ctx;
    (void)message;
}
