// Sharing with OpenGL ES through EGL, where the EGL side is linked: a
// context made for an EGL context runs on that context's device context,
// and images are made over EGL images' colour buffers. A module of its
// own, so that the runtime links without EGL.

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_egl_image.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_image.h"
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

cctx_device_context *vclp_display_device_context(void *display)
{
    return eglp_display_get_device_context(static_cast<egl_display *>(display));
}

cobj_template *vclp_retain_color_buffer(void *display, void *image, uint32_t plane)
{
    return eglp_image_retain_color_buffer_for_display(static_cast<egl_display *>(display), image, plane);
}

const vcl_gl_sharing_ops vclp_egl_sharing = {vclp_get_gles_context, vclp_retain_device_context};
const vcl_egl_image_ops vclp_egl_images = {vclp_display_device_context, vclp_retain_color_buffer};

bool vclp_install(void)
{
    vcl_context_set_gl_sharing(&vclp_egl_sharing);
    vcl_egl_image_set_ops(&vclp_egl_images);
    return true;
}

const bool vclp_installed = vclp_install();

} // namespace
