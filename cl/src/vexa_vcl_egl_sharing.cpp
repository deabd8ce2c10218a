// Sharing with OpenGL ES through EGL, where the EGL side is linked: a
// context made for an EGL context runs on that context's device context.
// A module of its own, so that the runtime links without EGL.

#include "cl/src/vexa_vcl_context.h"
#include "egl/src/vexa_egl_context.h"
#include "gles/api/vexa_gles_surface.h"

namespace {

void *vclp_get_gles_context(void *display, void *context)
{
    return eglp_context_get_gles_context(static_cast<egl_display *>(display), context);
}

cctx_device_context *vclp_retain_device_context(void *gles)
{
    return gles_context_retain_device_context(static_cast<gles_context *>(gles));
}

const vcl_gl_sharing_ops vclp_egl_sharing = {vclp_get_gles_context, vclp_retain_device_context};

bool vclp_install(void)
{
    vcl_context_set_gl_sharing(&vclp_egl_sharing);
    return true;
}

const bool vclp_installed = vclp_install();

} // namespace
