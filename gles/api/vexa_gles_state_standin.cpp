// Stand-ins for the render-state defaults and updates of modules not written
// yet: each only tells the test hook it ran.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/api/vexa_gles_state.h"

uint32_t gles_debug_state_init(gles_context *ctx)
{
    (void)ctx;
    return gles_standin_call("gles_debug_state_init");
}

void gles_debug_state_term(gles_context *ctx)
{
    (void)ctx;
    gles_standin_call("gles_debug_state_term");
}

#define GLESP_STATE_STANDIN(name)                                                                                      \
    void name(gles_context *ctx)                                                                                       \
    {                                                                                                                  \
        (void)ctx;                                                                                                     \
        gles_standin_call(#name);                                                                                      \
    }

GLESP_STATE_STANDIN(gles_pixel_store_init)
