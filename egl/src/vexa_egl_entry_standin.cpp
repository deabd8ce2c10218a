// Entry points whose objects (images, syncs) are not built
// yet. Each gets the thread state and checks its
// display like every entry point, then refuses the request with
// EGL_BAD_ALLOC: nothing can be created or found.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_display.h"

namespace {

// Gives each entry point below one shared way to fail: the caller supplies its own failure value,
// and the reason is left in the thread state's error. Apart from the display, the arguments are
// unnamed and unread, so output pointers stay unwritten.
template <typename R> R eglp_not_built(EGLDisplay dpy, R failure)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return failure;
    auto *display = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(display);
    // The check retained the display, so it is released before the result is replaced. A display
    // that fails the check keeps its own error code and is not released.
    if (result == EGL_SUCCESS) {
        egl_display_release(display);
        result = EGL_BAD_ALLOC;
    }
    state->error = static_cast<uint32_t>(result);
    return failure;
}

} // namespace

EGLImageKHR eglCreateImageKHR(EGLDisplay dpy, EGLContext, EGLenum, EGLClientBuffer, const EGLint *)
{
    return eglp_not_built<EGLImageKHR>(dpy, EGL_NO_IMAGE_KHR);
}

EGLBoolean eglDestroyImageKHR(EGLDisplay dpy, EGLImageKHR)
{
    return eglp_not_built<EGLBoolean>(dpy, EGL_FALSE);
}

EGLSyncKHR eglCreateSyncKHR(EGLDisplay dpy, EGLenum, const EGLint *)
{
    return eglp_not_built<EGLSyncKHR>(dpy, EGL_NO_SYNC_KHR);
}

EGLBoolean eglDestroySyncKHR(EGLDisplay dpy, EGLSyncKHR)
{
    return eglp_not_built<EGLBoolean>(dpy, EGL_FALSE);
}

EGLint eglClientWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR, EGLint, EGLTimeKHR)
{
    // The wait returns an EGLint, but EGL_FALSE is 0 and differs from both
    // EGL_CONDITION_SATISFIED_KHR and EGL_TIMEOUT_EXPIRED_KHR.
    return eglp_not_built<EGLint>(dpy, EGL_FALSE);
}

EGLBoolean eglGetSyncAttribKHR(EGLDisplay dpy, EGLSyncKHR, EGLint, EGLint *)
{
    return eglp_not_built<EGLBoolean>(dpy, EGL_FALSE);
}

EGLint eglWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR, EGLint)
{
    return eglp_not_built<EGLint>(dpy, EGL_FALSE);
}

EGLint eglDupNativeFenceFDANDROID(EGLDisplay dpy, EGLSyncKHR)
{
    // The failure value is -1, because 0 is a legal file descriptor.
    return eglp_not_built<EGLint>(dpy, EGL_NO_NATIVE_FENCE_FD_ANDROID);
}

EGLBoolean eglQueryDmaBufFormatsEXT(EGLDisplay dpy, EGLint, EGLint *, EGLint *)
{
    return eglp_not_built<EGLBoolean>(dpy, EGL_FALSE);
}

EGLBoolean eglQueryDmaBufModifiersEXT(EGLDisplay dpy, EGLint, EGLint, EGLuint64KHR *, EGLBoolean *, EGLint *)
{
    return eglp_not_built<EGLBoolean>(dpy, EGL_FALSE);
}
