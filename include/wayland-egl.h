#ifndef VEXA_WAYLAND_EGL_H
#define VEXA_WAYLAND_EGL_H

/*
 * The native window of the Wayland build: a wl_surface of the application
 * with the size it wants its EGL window surface to have. The record is the
 * library's; applications hold pointers. A window destroyed while an EGL
 * surface still uses it lives until that surface is destroyed.
 */

#ifdef __cplusplus
extern "C" {
#endif

struct wl_surface;
struct wl_egl_window;

/* NULL for a NULL surface or a size of 0 or less. */
struct wl_egl_window *wl_egl_window_create(struct wl_surface *surface, int width, int height);
/* NULL is ignored. */
void wl_egl_window_destroy(struct wl_egl_window *egl_window);
/*
 * The size of the buffers acquired from now on; dx and dy add to the offset
 * of the next attach. A size of 0 or less changes nothing.
 */
void wl_egl_window_resize(struct wl_egl_window *egl_window, int width, int height, int dx, int dy);
/* The size of the buffer last presented (0 before any); NULL pointers are skipped. */
void wl_egl_window_get_attached_size(struct wl_egl_window *egl_window, int *width, int *height);
/* References beside the creation one: the same window back. */
struct wl_egl_window *wl_egl_window_retain(struct wl_egl_window *egl_window);
void wl_egl_window_release(struct wl_egl_window *egl_window);

#ifdef __cplusplus
}
#endif

#endif
