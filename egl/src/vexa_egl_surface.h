#ifndef VEXA_EGL_SURFACE_H
#define VEXA_EGL_SURFACE_H

// What binding a context to the calling thread needs of EGL surfaces and of
// the GLES side of surfaces. EGL_SUCCESS or an EGL error where a code is
// answered.

#include <stdint.h>

#include "egl/src/vexa_egl.h"

struct gles_context;

int32_t eglp_surface_validate_and_retain(egl_display *display, const void *surface);
void eglp_surface_retain(void *surface);
void eglp_surface_release(void *surface);
// Static mutex 10 held: the thread's binding of the surface ends; a surface
// deleted meanwhile is destroyed.
void eglp_surface_unbind_current(void *surface);
// Static mutex 10 held: the binding takes a reference and the current flag.
void eglp_surface_bind_current(void *surface);
uint32_t eglp_surface_is_current(const void *surface);
uint32_t eglp_surface_is_deleted(const void *surface);
// On the display's surface list.
uint32_t eglp_surface_is_listed(egl_display *display, const void *surface);
// The draw surface's size with its rotation applied.
void eglp_surface_get_size(const void *surface, int32_t *width, int32_t *height);
// EGL_BAD_ACCESS for a protected read surface with an unprotected draw
// surface, or a pbuffer bound to a texture.
int32_t eglp_surface_check_bindable(egl_display *display, const void *draw, const void *read);
// The surfaces' GLES records into the default framebuffers, with the
// orientation and the deferred acquisition of window buffers.
uint32_t eglp_surface_bind_to_gles(gles_context *gles, void *read, void *draw);
// EGL_BACK_BUFFER or EGL_SINGLE_BUFFER.
int32_t eglp_surface_get_render_buffer(const void *surface);
// Windows whose render buffer in effect, or requested, is the single one.
uint32_t eglp_surface_single_buffer_in_effect(const void *surface);
uint32_t eglp_surface_single_buffer_requested(const void *surface);
void eglp_surface_enter_single_buffer(egl_display *display, void *surface, gles_context *gles);
void eglp_surface_leave_single_buffer(egl_display *display, void *surface, gles_context *gles);
// A window's clamped interval, passed on to the window system when it
// changes; other surfaces are left alone.
void eglp_surface_set_swap_interval(egl_display *display, void *surface, int32_t interval);
// The window's frames all shown: 1, or 0 for a lost window.
uint32_t eglp_surface_wait_displayed(void *surface);

// The GLES default framebuffers' surfaces: bound (a NULL record leaves a
// framebuffer without one) or removed. 0 or the GLES status.
uint32_t eglp_gles_bind_surfaces(gles_context *gles, void *read, const void *read_config, uint32_t read_flag,
                                 void *draw, const void *draw_config, uint32_t draw_flag);
uint32_t eglp_gles_unbind_surfaces(gles_context *gles);

#endif
