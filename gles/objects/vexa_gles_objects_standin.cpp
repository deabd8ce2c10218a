// Stand-ins until the object subsystem lands: each succeeds (or returns what
// the test hook says) and keeps no state.

#include "gles/objects/vexa_gles_objects.h"

#include "gles/api/vexa_gles_standin.h"

uint32_t gles_texture_bind_egl_surface(gles_context *ctx, void *surface, uint32_t buffer)
{
    (void)ctx;
    (void)surface;
    (void)buffer;
    return gles_standin_call("gles_texture_bind_egl_surface");
}

uint32_t gles_texture_release_egl_surface(gles_context *ctx, void *surface, uint32_t buffer)
{
    (void)ctx;
    (void)surface;
    (void)buffer;
    return gles_standin_call("gles_texture_release_egl_surface");
}
