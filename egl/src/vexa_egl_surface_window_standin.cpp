// Window surfaces are not built yet: eglCreateWindowSurface refuses every
// request, so no surface is a window and what binding asks of windows
// (single-buffer switches, swap intervals, frames still on their way) has
// nothing to do.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_surface.h"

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
