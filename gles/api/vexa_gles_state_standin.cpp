// Stand-ins for the render-state defaults of modules not written yet: each
// tells the test hook it ran and keeps only what the state queries read (the
// default alignments).

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/api/vexa_gles_state.h"

#define GLESP_STATE_STANDIN(name)                                                                                      \
    void name(gles_context *ctx)                                                                                       \
    {                                                                                                                  \
        (void)ctx;                                                                                                     \
        gles_standin_call(#name);                                                                                      \
    }

GLESP_STATE_STANDIN(gles_pixel_store_init)

uint32_t gles_get_pack_alignment(gles_context *ctx)
{
    (void)ctx;
    return 4;
}

uint32_t gles_get_unpack_alignment(gles_context *ctx)
{
    (void)ctx;
    return 4;
}
