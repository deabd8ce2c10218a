#ifndef VEXA_EGL_SURFACE_ENTRY_H
#define VEXA_EGL_SURFACE_ENTRY_H

// What the surface entry points share: the thread's last error on return,
// and the display and surface checks around the body of an entry.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "osu/platform_dummy/vexa_osu.h"

inline EGLBoolean eglp_finish(eglp_thread_state *state, int32_t result)
{
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

// Runs `body` with the display checked and the surface validated and
// retained; the placeholder gives EGL_BAD_SURFACE. Under static mutex 10
// when `bindings` is set, taken before the surface's reference so that a
// destruction waiting under it never waits for this call.
template <typename F> inline EGLBoolean eglp_surface_entry(EGLDisplay dpy, EGLSurface surface, bool bindings, F body)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result != EGL_SUCCESS)
        return eglp_finish(state, result);
    pthread_mutex_t *mutex = osup_mutex_static_get(EGLP_MUTEX_BINDINGS);
    if (bindings)
        osup_mutex_lock(mutex);
    if (surface == EGLP_SURFACE_PLACEHOLDER) {
        result = EGL_BAD_SURFACE;
    } else {
        result = eglp_surface_validate_and_retain(d, surface);
        if (result == EGL_SUCCESS) {
            result = body(state, static_cast<eglp_surface *>(surface));
            eglp_surface_release(surface);
        }
    }
    if (bindings)
        osup_mutex_unlock(mutex);
    egl_display_release(d);
    return eglp_finish(state, result);
}

#endif
