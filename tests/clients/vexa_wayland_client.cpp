// A Wayland EGL application as programs like weston-simple-egl are
// written: an xdg_toplevel window, a wl_egl_window from the system's
// <wayland-egl.h> (the Wayland build's drop-in libwayland-egl.so.1 at run
// time), an OpenGL ES 2 window surface cleared and swapped, paced and
// resized. Linked with the drop-ins and libwayland-client alone; run under
// a compositor that serves the buffer-sharing protocol (vexa_wayland_session).
// Prints one line per check; exits non-zero when one fails.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

int g_failed = 0;

bool check(bool ok, const std::string &what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    g_failed += ok ? 0 : 1;
    return ok;
}

struct app {
    wl_display *display = nullptr;
    wl_compositor *compositor = nullptr;
    xdg_wm_base *wm_base = nullptr;
    bool configured = false;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *a = static_cast<app *>(data);
    if (strcmp(interface, "wl_compositor") == 0 && a->compositor == nullptr)
        a->compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4));
    else if (strcmp(interface, "xdg_wm_base") == 0 && a->wm_base == nullptr)
        a->wm_base = static_cast<xdg_wm_base *>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, version < 3 ? version : 3));
}

void global_remove(void *, wl_registry *, uint32_t) {}

void ping(void *, xdg_wm_base *base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

void surface_configure(void *data, xdg_surface *surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    static_cast<app *>(data)->configured = true;
}

void toplevel_configure(void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}
void toplevel_close(void *, xdg_toplevel *) {}
void toplevel_bounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void toplevel_capabilities(void *, xdg_toplevel *, wl_array *) {}

const wl_registry_listener kRegistry = {global, global_remove};
const xdg_wm_base_listener kWmBase = {ping};
const xdg_surface_listener kSurface = {surface_configure};
const xdg_toplevel_listener kToplevel = {toplevel_configure, toplevel_close, toplevel_bounds, toplevel_capabilities};

// One frame: cleared in a colour of its own, its buffer's age read first.
bool frame(EGLDisplay d, EGLSurface s, int n, EGLint *age, double *swap_ms)
{
    *age = -1;
    eglQuerySurface(d, s, EGL_BUFFER_AGE_KHR, age);
    glClearColor(static_cast<float>(n % 5) / 4.0f, 0.25f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto start = std::chrono::steady_clock::now();
    const bool swapped = eglSwapBuffers(d, s) == EGL_TRUE;
    *swap_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return swapped && glGetError() == GL_NO_ERROR;
}

} // namespace

int main()
{
    app a;
    a.display = wl_display_connect(nullptr);
    if (!check(a.display != nullptr, "connected to the compositor"))
        return 1;
    wl_registry *registry = wl_display_get_registry(a.display);
    wl_registry_add_listener(registry, &kRegistry, &a);
    wl_display_roundtrip(a.display);
    if (!check(a.compositor != nullptr && a.wm_base != nullptr, "wl_compositor and xdg_wm_base"))
        return 1;
    xdg_wm_base_add_listener(a.wm_base, &kWmBase, &a);

    wl_surface *surface = wl_compositor_create_surface(a.compositor);
    xdg_surface *shell_surface = xdg_wm_base_get_xdg_surface(a.wm_base, surface);
    xdg_surface_add_listener(shell_surface, &kSurface, &a);
    xdg_toplevel *toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &a);
    xdg_toplevel_set_title(toplevel, "vexa_wayland_client");
    wl_surface_commit(surface);
    while (!a.configured && wl_display_dispatch(a.display) >= 0) {
    }
    if (!check(a.configured, "the toplevel is configured"))
        return 1;

    wl_egl_window *window = wl_egl_window_create(surface, 64, 48);
    check(window != nullptr, "a wl_egl_window of 64 x 48");
    EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(a.display));
    EGLint major = 0, minor = 0;
    if (!check(d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor) == EGL_TRUE, "the EGL display initialises"))
        return 1;
    const char *vendor = eglQueryString(d, EGL_VENDOR);
    check(vendor != nullptr && strcmp(vendor, "Qor") == 0, "this library's EGL");
    const EGLint want[] = {EGL_SURFACE_TYPE,
                           EGL_WINDOW_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_ES2_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_ALPHA_SIZE,
                           8,
                           EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!check(eglChooseConfig(d, want, &config, 1, &n) == EGL_TRUE && n == 1, "an ES2 window configuration"))
        return 1;
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(d, config, EGL_NO_CONTEXT, context_attributes);
    EGLSurface s = eglCreateWindowSurface(d, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    if (!check(context != EGL_NO_CONTEXT && s != EGL_NO_SURFACE && eglMakeCurrent(d, s, s, context) == EGL_TRUE,
               "an ES2 context current on the window surface"))
        return 1;

    // Unpaced: the compositor releases each buffer at the next commit, read
    // only once every buffer is taken, so a third buffer is made; from the
    // fourth frame every buffer comes back three frames old. Frames are
    // shown at their GPU completion, at most two in flight: once the 20th
    // is swapped the 18th is shown.
    eglSwapInterval(d, 0);
    std::vector<EGLint> ages;
    bool swapped = true;
    for (int i = 0; i < 20; i++) {
        EGLint age = -1;
        double ms = 0;
        swapped = frame(d, s, i, &age, &ms) && swapped;
        ages.push_back(age);
    }
    check(swapped, "20 frames swapped at interval 0");
    std::string seen;
    bool rotation = true;
    for (size_t i = 0; i < ages.size(); i++) {
        seen += (i != 0 ? " " : "") + std::to_string(ages[i]);
        rotation = rotation && ages[i] == (i < 3 ? 0 : 3);
    }
    check(rotation, "three buffers in rotation, ages " + seen);
    int width = 0, height = 0;
    wl_egl_window_get_attached_size(window, &width, &height);
    check(width == 64 && height == 48,
          "attached 64 x 48, was " + std::to_string(width) + " x " + std::to_string(height));

    // Paced: the first paced swap asks for a frame callback, which this
    // compositor never sends for buffers it cannot read. Frames are shown
    // in order at their GPU completion, at most two in flight: the second
    // one's presentation gives up waiting for that callback after a second,
    // so the fourth paced swap, which waits for the second frame to be
    // shown, returns no sooner than a second after the first began.
    eglSwapInterval(d, 1);
    EGLint age = 0;
    double ms = 0;
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    eglQuerySurface(d, s, EGL_BUFFER_AGE_KHR, &age);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto start = std::chrono::steady_clock::now();
    bool paced = eglSwapBuffers(d, s) == EGL_TRUE;
    const double first_ms = since(start);
    check(paced && first_ms < 1000,
          "the first paced swap waits for nothing (" + std::to_string(static_cast<int>(first_ms)) + " ms)");
    for (int i = 0; i < 3; i++)
        paced = frame(d, s, 21 + i, &age, &ms) && paced;
    const double waited_ms = since(start);
    check(paced && waited_ms >= 1000,
          "four paced swaps take the give-up's second (" + std::to_string(static_cast<int>(waited_ms)) + " ms)");

    // A resize reaches the next frame's buffer. Presentation follows the
    // GPU with at most two frames in flight: once the third frame after
    // the resize is swapped, the first is shown.
    eglSwapInterval(d, 0);
    wl_egl_window_resize(window, 96, 32, 0, 0);
    bool resized = true;
    for (int i = 0; i < 3; i++)
        resized = frame(d, s, 24 + i, &age, &ms) && resized;
    check(resized, "three frames after the resize");
    wl_egl_window_get_attached_size(window, &width, &height);
    check(width == 96 && height == 32,
          "attached 96 x 32 after the resize, was " + std::to_string(width) + " x " + std::to_string(height));
    EGLint surface_width = 0;
    eglQuerySurface(d, s, EGL_WIDTH, &surface_width);
    check(surface_width == 96, "the surface is 96 wide");

    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(d, s);
    eglDestroyContext(d, context);
    check(eglTerminate(d) == EGL_TRUE, "the display terminates");
    wl_egl_window_destroy(window);
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shell_surface);
    wl_surface_destroy(surface);
    xdg_wm_base_destroy(a.wm_base);
    wl_compositor_destroy(a.compositor);
    wl_registry_destroy(registry);
    check(wl_display_roundtrip(a.display) >= 0, "the connection is still fine");
    wl_display_disconnect(a.display);
    printf("%d failed\n", g_failed);
    return g_failed == 0 ? 0 : 1;
}
