// The wl_egl_window native window: the application's wl_surface with the
// size its EGL window surface takes at the next acquisition, the offset of
// the next attach, and the size last presented. Reference counted, so that
// the application may destroy it while a surface still uses it.

#include <stddef.h>
#include <stdlib.h>

#include "egl/src/winsys/wayland/vexa_wayland.h"
#include "osu/platform_dummy/vexa_export.h"

void wl_egl_window_default_destroy(void *destroy_field)
{
    auto *window =
        reinterpret_cast<wl_egl_window *>(static_cast<char *>(destroy_field) - offsetof(wl_egl_window, destroy));
    pthread_mutex_destroy(&window->mutex);
    free(window);
}

VEXA_EXPORT wl_egl_window *wl_egl_window_create(wl_surface *surface, int width, int height)
{
    if (surface == nullptr || width <= 0 || height <= 0)
        return nullptr;
    auto *window = static_cast<wl_egl_window *>(calloc(1, sizeof(wl_egl_window)));
    if (window == nullptr)
        return nullptr;
    if (pthread_mutex_init(&window->mutex, nullptr) != 0) {
        free(window);
        return nullptr;
    }
    window->destroy = wl_egl_window_default_destroy;
    window->surface = surface;
    window->width = width;
    window->height = height;
    __atomic_store_n(&window->refcount, 1, __ATOMIC_RELEASE);
    return window;
}

VEXA_EXPORT void wl_egl_window_destroy(wl_egl_window *egl_window)
{
    if (egl_window != nullptr)
        wl_egl_window_release(egl_window);
}

VEXA_EXPORT void wl_egl_window_resize(wl_egl_window *egl_window, int width, int height, int dx, int dy)
{
    if (egl_window == nullptr || width <= 0 || height <= 0)
        return;
    pthread_mutex_lock(&egl_window->mutex);
    // Surface queries read the size without the mutex.
    __atomic_store_n(&egl_window->width, width, __ATOMIC_RELAXED);
    __atomic_store_n(&egl_window->height, height, __ATOMIC_RELAXED);
    egl_window->dx += dx;
    egl_window->dy += dy;
    pthread_mutex_unlock(&egl_window->mutex);
}

VEXA_EXPORT void wl_egl_window_get_attached_size(wl_egl_window *egl_window, int *width, int *height)
{
    int w = 0, h = 0;
    if (egl_window != nullptr) {
        pthread_mutex_lock(&egl_window->mutex);
        w = egl_window->attached_width;
        h = egl_window->attached_height;
        pthread_mutex_unlock(&egl_window->mutex);
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

VEXA_EXPORT wl_egl_window *wl_egl_window_retain(wl_egl_window *egl_window)
{
    // A window on its way out is not revived.
    int32_t count = __atomic_load_n(&egl_window->refcount, __ATOMIC_RELAXED);
    while (count != 0 && !__atomic_compare_exchange_n(&egl_window->refcount, &count, count + 1, true, __ATOMIC_ACQ_REL,
                                                      __ATOMIC_RELAXED)) {
    }
    return egl_window;
}

VEXA_EXPORT void wl_egl_window_release(wl_egl_window *egl_window)
{
    if (__atomic_sub_fetch(&egl_window->refcount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    egl_window->destroy(&egl_window->destroy);
}
