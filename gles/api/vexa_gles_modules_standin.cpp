// Stand-ins of the context modules whose state blocks are not written yet.
// The core state clears the pending error, as glGetError relies on.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_standin.h"

uint32_t gles_state_init(gles_context *ctx)
{
    ctx->error = 0;
    ctx->error_message = 0;
    return gles_standin_call("gles_state_init");
}

void gles_state_term(gles_context *ctx)
{
    (void)ctx;
    gles_standin_call("gles_state_term");
}

GLES_STANDIN_MODULE(gles_sync_context_init, gles_sync_context_term)
GLES_STANDIN_MODULE(gles1_state_init, gles1_state_term)
