// Calls EGL entries of each deliverable the way an application does at
// start-up: the default display, its initialisation, the client extension
// string and proc addresses; unloading gives back what EGL kept.
//
// usage: vexa_eglcheck <library>...

#include <cstdio>

#include "vexa_client.h"

#define EGL_NO_X11
#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace {

template <typename T> T symbol(void *handle, const char *name)
{
    return vexa_client_symbol<T>(handle, name);
}

#define EGLCHECK_SYMBOL(handle, name) symbol<decltype(&name)>(handle, #name)

bool check(void *handle, const char *path)
{
    auto get_display = EGLCHECK_SYMBOL(handle, eglGetDisplay);
    auto get_error = EGLCHECK_SYMBOL(handle, eglGetError);
    auto query_string = EGLCHECK_SYMBOL(handle, eglQueryString);
    auto get_proc = EGLCHECK_SYMBOL(handle, eglGetProcAddress);
    auto initialize = EGLCHECK_SYMBOL(handle, eglInitialize);
    auto terminate = EGLCHECK_SYMBOL(handle, eglTerminate);
    auto release_thread = EGLCHECK_SYMBOL(handle, eglReleaseThread);
    if (get_display == nullptr || get_error == nullptr || query_string == nullptr || get_proc == nullptr ||
        initialize == nullptr || terminate == nullptr || release_thread == nullptr) {
        printf("%s: missing egl* entries\n", path);
        return false;
    }
    bool ok = true;
    auto expect = [&](bool condition, const char *what) {
        if (!condition)
            printf("%s: %s FAILED\n", path, what);
        ok = ok && condition;
    };
    // The GBM build's native displays are GBM devices: it has no default
    // display, and says so without an error.
    const bool devices_only = strstr(path, "libvexa-gbm.so") != nullptr;
    EGLDisplay display = get_display(EGL_DEFAULT_DISPLAY);
    if (devices_only)
        expect(display == EGL_NO_DISPLAY, "no default display");
    else
        expect(display != EGL_NO_DISPLAY && get_display(EGL_DEFAULT_DISPLAY) == display, "one default display");
    expect(get_error() == EGL_SUCCESS, "eglGetDisplay's error");
    if (!devices_only)
        expect(query_string(display, EGL_VENDOR) == nullptr && get_error() == EGL_NOT_INITIALIZED,
               "strings of an uninitialised display");
    const char *client = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    expect(client != nullptr && strncmp(client, "EGL_EXT_client_extensions ", 26) == 0, "client extensions");
    expect(reinterpret_cast<void *>(get_proc("eglCreateImageKHR")) == dlsym(handle, "eglCreateImageKHR"),
           "eglCreateImageKHR is the exported entry");
    expect(get_proc("eglGetPlatformDisplayEXT") != nullptr && dlsym(handle, "eglGetPlatformDisplayEXT") == nullptr,
           "eglGetPlatformDisplayEXT through eglGetProcAddress only");
    expect(reinterpret_cast<void *>(get_proc("glDrawArrays")) == dlsym(handle, "glDrawArrays"),
           "gl* names through eglGetProcAddress");
    expect(get_proc("eglNoSuchEntry") == nullptr, "unknown names");
    // Without a window-system back end the display cannot be initialised;
    // either way the start-up runs and the unload gives everything back.
    if (!devices_only) {
        EGLint major = 0, minor = 0;
        EGLBoolean initialised = initialize(display, &major, &minor);
        expect(initialised == EGL_TRUE ? major == 1 && minor == 4 && get_error() == EGL_SUCCESS
                                       : get_error() == EGL_NOT_INITIALIZED,
               "eglInitialize");
        expect(terminate(display) == EGL_TRUE, "terminate");
    }
    expect(release_thread() == EGL_TRUE, "release");
    printf("%s: egl* entries at start-up: %s\n", path, ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Kept loaded, as an application keeps its EGL: the libraries unload at
    // exit.
    return vexa_client_run(argc, argv, check, true);
}
