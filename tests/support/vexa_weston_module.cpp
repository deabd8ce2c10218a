// A weston module that makes weston serve the buffer-sharing protocol, as a
// compositor rendering with this library would: a GBM display over the DRM
// stand-in's device, bound to weston's wl_display with
// eglBindWaylandDisplayWL. Weston's own renderer never reads the buffers;
// what matters is that clients of this library find the global, open and
// authenticate the device and share their buffers. Linked from the Wayland
// build's objects, exporting wet_module_init alone, so that its EGL calls
// are this library's whatever else the process has loaded.
// usage: weston --modules=<absolute path of this module>, with
// VEXA_DRM_STANDIN=1 (and VEXA_DRM_STANDIN_NAMES for clients in other
// processes) and VEXA_KGATE_STANDIN=1 in the environment.

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gbm.h>
#include <stdlib.h>

#include <libweston/libweston.h>
#include <weston/weston.h>

#include "platform/drm/vexa_drm.h"

namespace {

struct vexa_weston {
    wl_listener destroyed; // first: the listener leads to the record
    wl_display *native;
    int drm_fd;
    gbm_device *gbm;
    EGLDisplay display;
    PFNEGLUNBINDWAYLANDDISPLAYWLPROC unbind;
};

// Set-up undone, newest first, from what was reached.
void vexa_weston_undo(vexa_weston *w)
{
    if (w->display != EGL_NO_DISPLAY) {
        if (w->unbind != nullptr)
            w->unbind(w->display, w->native);
        eglTerminate(w->display);
        eglReleaseThread();
    }
    if (w->gbm != nullptr)
        gbm_device_destroy(w->gbm);
    if (w->drm_fd >= 0)
        vexa_drm()->close(w->drm_fd);
    free(w);
}

// The global goes before weston destroys its wl_display; buffers clients
// still hold go with their resources then.
void vexa_weston_destroyed(wl_listener *listener, void *)
{
    auto *w = reinterpret_cast<vexa_weston *>(listener);
    wl_list_remove(&w->destroyed.link);
    vexa_weston_undo(w);
}

int vexa_weston_fail(vexa_weston *w, const char *what)
{
    weston_log("vexa: %s\n", what);
    vexa_weston_undo(w);
    return -1;
}

} // namespace

WL_EXPORT int wet_module_init(weston_compositor *compositor, int *, char **)
{
    auto *w = static_cast<vexa_weston *>(calloc(1, sizeof(vexa_weston)));
    if (w == nullptr)
        return -1;
    w->native = compositor->wl_display;
    w->drm_fd = -1;
    w->display = EGL_NO_DISPLAY;
    // Only the stand-in's device is one that clients in other processes
    // can open by its bus id here.
    if (vexa_drm() != &vexa_drm_ops_standin)
        return vexa_weston_fail(w, "the DRM stand-in is needed (VEXA_DRM_STANDIN=1)");
    w->drm_fd = vexa_drm_standin_open();
    if (w->drm_fd < 0)
        return vexa_weston_fail(w, "no device of the DRM stand-in");
    w->gbm = gbm_create_device(w->drm_fd);
    if (w->gbm == nullptr)
        return vexa_weston_fail(w, "no GBM device");
    w->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_GBM_KHR, w->gbm, nullptr);
    if (w->display == EGL_NO_DISPLAY || eglInitialize(w->display, nullptr, nullptr) != EGL_TRUE) {
        w->display = EGL_NO_DISPLAY;
        return vexa_weston_fail(w, "the GBM display did not initialise");
    }
    auto bind = reinterpret_cast<PFNEGLBINDWAYLANDDISPLAYWLPROC>(eglGetProcAddress("eglBindWaylandDisplayWL"));
    auto unbind = reinterpret_cast<PFNEGLUNBINDWAYLANDDISPLAYWLPROC>(eglGetProcAddress("eglUnbindWaylandDisplayWL"));
    if (bind == nullptr || unbind == nullptr)
        return vexa_weston_fail(w, "EGL_WL_bind_wayland_display is missing");
    if (bind(w->display, w->native) != EGL_TRUE)
        return vexa_weston_fail(w, "eglBindWaylandDisplayWL failed");
    w->unbind = unbind;
    w->destroyed.notify = vexa_weston_destroyed;
    wl_signal_add(&compositor->destroy_signal, &w->destroyed);
    weston_log("vexa: vexa_buffer_sharing served on %s\n", eglQueryString(w->display, EGL_VENDOR));
    return 0;
}
