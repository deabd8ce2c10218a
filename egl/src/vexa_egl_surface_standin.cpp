// Until EGL surfaces exist, no surface can be created, so no handle is a
// surface of any display and nothing is ever bound: validation refuses
// every handle and the operations on bound surfaces have nothing to do.
// The GLES default framebuffers likewise hold no EGL surface yet, so
// binding none and removing them change nothing.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_surface.h"

int32_t eglp_surface_validate_and_retain(egl_display *, const void *)
{
    return EGL_BAD_SURFACE;
}

void eglp_surface_retain(void *) {}

void eglp_surface_release(void *) {}

void eglp_surface_unbind_current(void *) {}

void eglp_surface_bind_current(void *) {}

uint32_t eglp_surface_is_current(const void *)
{
    return 0;
}

uint32_t eglp_surface_is_deleted(const void *)
{
    return 0;
}

uint32_t eglp_surface_is_listed(egl_display *, const void *)
{
    return 0;
}

void eglp_surface_get_size(const void *, int32_t *width, int32_t *height)
{
    *width = 0;
    *height = 0;
}

int32_t eglp_surface_check_bindable(egl_display *, const void *, const void *)
{
    return EGL_SUCCESS;
}

uint32_t eglp_surface_bind_to_gles(gles_context *, void *, void *)
{
    return 0;
}

int32_t eglp_surface_get_render_buffer(const void *)
{
    return EGL_BACK_BUFFER;
}

uint32_t eglp_surface_single_buffer_in_effect(const void *)
{
    return 0;
}

uint32_t eglp_surface_single_buffer_requested(const void *)
{
    return 0;
}

void eglp_surface_enter_single_buffer(egl_display *, void *, gles_context *) {}

void eglp_surface_leave_single_buffer(egl_display *, void *, gles_context *) {}

void eglp_surface_set_swap_interval(egl_display *, void *, int32_t) {}

uint32_t eglp_surface_wait_displayed(void *)
{
    return 1;
}

uint32_t eglp_gles_bind_surfaces(gles_context *, void *, const void *, uint32_t, void *, const void *, uint32_t)
{
    return 0;
}

uint32_t eglp_gles_unbind_surfaces(gles_context *)
{
    return 0;
}
