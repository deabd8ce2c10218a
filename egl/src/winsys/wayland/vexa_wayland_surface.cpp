// Wayland window surfaces: creation on a wl_egl_window with a window colour
// format, the swap interval, size queries, buffers given back unpresented,
// and destruction, which waits for the compositor to release what it was
// given unless the application's connection is already gone.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"

namespace {

void waylandp_surface_free(wayland_winsys_surface *s)
{
    if (s->frame_queue != nullptr)
        wl_event_queue_destroy(s->frame_queue);
    if (s->release_queue != nullptr)
        wl_event_queue_destroy(s->release_queue);
    wl_egl_window_release(s->window);
    free(s);
}

} // namespace

wayland_buffer *wayland_buffer_from_link(winsys_list_node *node)
{
    return reinterpret_cast<wayland_buffer *>(reinterpret_cast<char *>(node) - offsetof(wayland_buffer, link));
}

int32_t wayland_create_window_surface(void *handle, void *native_window, void *, const void *config, uint32_t,
                                      void **out, int32_t flag, int32_t)
{
    auto *d = static_cast<wayland_winsys_display *>(handle);
    auto *window = static_cast<wl_egl_window *>(native_window);
    if (window == nullptr)
        return EGL_BAD_NATIVE_WINDOW;
    if (flag != 0)
        return EGL_BAD_ALLOC;
    const auto *c = static_cast<const eglp_config *>(config);
    int32_t alpha = 0, red = 0, green = 0, blue = 0;
    if (eglp_config_get_attribute(c, EGL_ALPHA_SIZE, &alpha) == 0 ||
        eglp_config_get_attribute(c, EGL_RED_SIZE, &red) == 0 ||
        eglp_config_get_attribute(c, EGL_GREEN_SIZE, &green) == 0 ||
        eglp_config_get_attribute(c, EGL_BLUE_SIZE, &blue) == 0)
        return EGL_BAD_MATCH;
    const wayland_color_format *row = wayland_color_format_find(alpha, red, green, blue);
    const uint32_t fourcc = row != nullptr ? row->fourcc : 0;
    const uint64_t format = egl_cobj_surface_format_create(fourcc, 0, 0);
    if (format == 0 || !wayland_format_valid(format) || !wayland_window_format_check(format))
        return EGL_BAD_MATCH;

    auto *s = static_cast<wayland_winsys_surface *>(calloc(1, sizeof(wayland_winsys_surface)));
    if (s == nullptr)
        return EGL_BAD_ALLOC;
    s->window = wl_egl_window_retain(window);
    s->config = c;
    s->fourcc = fourcc;
    __atomic_store_n(&s->swap_interval, 1, __ATOMIC_RELEASE);
    s->release_queue = wl_display_create_queue(d->display);
    s->frame_queue = s->release_queue != nullptr ? wl_display_create_queue(d->display) : nullptr;
    if (s->frame_queue == nullptr || pthread_mutex_init(&s->lock, nullptr) != 0) {
        waylandp_surface_free(s);
        return EGL_BAD_ALLOC;
    }
    *out = s;
    return EGL_SUCCESS;
}

void wayland_destroy_surface(void *handle, void *surface)
{
    auto *d = static_cast<wayland_winsys_display *>(handle);
    auto *s = static_cast<wayland_winsys_surface *>(surface);
    // The application may have disconnected: then every proxy of ours went
    // with its connection's memory, and nothing may be sent.
    const bool live = wayland_connection_live(d);
    if (live) {
        if (s->frame_callback != nullptr)
            wl_callback_destroy(s->frame_callback);
        s->frame_callback = nullptr;
        wl_surface_attach(s->window->surface, nullptr, 0, 0);
        wl_surface_commit(s->window->surface);
        wl_display_flush(d->display);
    }

    pthread_mutex_lock(&s->lock);
    if (!live) {
        for (winsys_list_node *n = s->buffers.head; n != nullptr; n = n->next) {
            wayland_buffer *b = wayland_buffer_from_link(n);
            // The list's reference keeps the colour buffer alive here.
            if (b->state == WAYLAND_BUFFER_ATTACHED)
                egl_color_buffer_release(b->color_buffer);
            b->state = WAYLAND_BUFFER_ORPHANED;
        }
    }
    while (s->buffers.head != nullptr) {
        wayland_buffer *b = wayland_buffer_from_link(s->buffers.head);
        if (b->state == WAYLAND_BUFFER_ATTACHED) {
            pthread_mutex_unlock(&s->lock);
            const int32_t dispatched = wayland_dispatch_timeout(d->display, s->release_queue);
            pthread_mutex_lock(&s->lock);
            // The release normally came meanwhile; a compositor that keeps
            // the buffer past a second without events loses it.
            if (dispatched != 1 && b->state == WAYLAND_BUFFER_ATTACHED) {
                b->state = WAYLAND_BUFFER_FREE;
                egl_color_buffer_release(b->color_buffer);
            }
            continue;
        }
        winsys_list_remove(&s->buffers, &b->link);
        pthread_mutex_unlock(&s->lock);
        egl_color_buffer_release(b->color_buffer);
        pthread_mutex_lock(&s->lock);
    }
    pthread_mutex_unlock(&s->lock);
    pthread_mutex_destroy(&s->lock);
    if (!live) {
        // Queues of a freed connection cannot be destroyed.
        s->release_queue = nullptr;
        s->frame_queue = nullptr;
    }
    waylandp_surface_free(s);
}

void wayland_release_buffer(void *, void *surface, egl_color_buffer *buffer)
{
    auto *s = static_cast<wayland_winsys_surface *>(surface);
    auto *b = static_cast<wayland_buffer *>(egl_color_buffer_get_private_data(buffer));
    pthread_mutex_lock(&s->lock);
    b->state = WAYLAND_BUFFER_FREE;
    pthread_mutex_unlock(&s->lock);
}

void wayland_set_swap_interval(void *, void *surface, int32_t interval)
{
    // Any interval above 0 waits for one frame callback per presentation.
    __atomic_store_n(&static_cast<wayland_winsys_surface *>(surface)->swap_interval, interval, __ATOMIC_RELEASE);
}

int32_t wayland_query_window_attribute(void *surface, int32_t attribute)
{
    const wl_egl_window *window = static_cast<wayland_winsys_surface *>(surface)->window;
    // The size the next acquisition takes; a resize may race the query.
    if (attribute == EGL_WIDTH)
        return __atomic_load_n(&window->width, __ATOMIC_RELAXED);
    if (attribute == EGL_HEIGHT)
        return __atomic_load_n(&window->height, __ATOMIC_RELAXED);
    return -1;
}
