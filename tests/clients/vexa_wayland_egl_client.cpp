// A Wayland EGL application's view of the native window: written against
// the system's <wayland-egl.h> and linked with the Wayland build's drop-in
// libwayland-egl.so.1 only, as programs like weston-simple-egl are. The
// window functions it calls must be the deliverable's, whose records its
// EGL understands, and not the system library's. Exits non-zero when a
// check fails.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <wayland-egl.h>

namespace {

int g_failed = 0;

void check(bool ok, const char *what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    g_failed += ok ? 0 : 1;
}

// The library the dynamic linker bound a function to.
const char *library_of(const void *function)
{
    Dl_info info = {};
    return dladdr(function, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

bool ends_with(const char *text, const char *tail)
{
    size_t a = strlen(text), b = strlen(tail);
    return a >= b && strcmp(text + a - b, tail) == 0;
}

} // namespace

int main()
{
    const void *functions[] = {reinterpret_cast<const void *>(wl_egl_window_create),
                               reinterpret_cast<const void *>(wl_egl_window_destroy),
                               reinterpret_cast<const void *>(wl_egl_window_resize),
                               reinterpret_cast<const void *>(wl_egl_window_get_attached_size)};
    bool bound = true;
    for (const void *f : functions)
        bound = bound && ends_with(library_of(f), "/libvexa-wayland.so");
    check(bound, "the window functions are the deliverable's");
    check(dlsym(RTLD_DEFAULT, "wl_egl_window_retain") != nullptr && dlsym(RTLD_DEFAULT, "wl_egl_window_release"),
          "the reference functions are reachable");

    // The record keeps the surface pointer only; a stand-in will do.
    static int surface_storage;
    auto *surface = reinterpret_cast<wl_surface *>(&surface_storage);
    check(wl_egl_window_create(surface, 0, 32) == nullptr, "an empty size gives no window");
    wl_egl_window *window = wl_egl_window_create(surface, 64, 32);
    check(window != nullptr, "a window of 64 x 32");
    if (window == nullptr)
        return 1;
    int width = -1, height = -1;
    wl_egl_window_get_attached_size(window, &width, &height);
    check(width == 0 && height == 0, "nothing attached before a frame");
    wl_egl_window_resize(window, 16, 8, 1, 2);
    wl_egl_window_destroy(window);
    wl_egl_window_destroy(nullptr);
    printf("%d failed\n", g_failed);
    return g_failed == 0 ? 0 : 1;
}
