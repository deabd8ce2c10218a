// Presentation of a Wayland window surface's buffer: paced by the previous
// frame's callback when the swap interval asks for it, attached with the
// resize offset, damaged as the surface's version allows, committed. The
// compositor holds a reference on the colour buffer until it releases the
// wl_buffer.

#include "egl/src/vexa_egl_api.h"

#include <limits.h>

#include "egl/src/winsys/wayland/vexa_wayland.h"

namespace {

const wl_callback_listener kFrameListener = {wayland_frame_done};

// damage_buffer came with wl_surface version 4.
constexpr uint32_t kDamageBufferVersion = 4;

} // namespace

void wayland_frame_done(void *data, wl_callback *callback, uint32_t)
{
    auto *s = static_cast<wayland_winsys_surface *>(data);
    wl_callback_destroy(callback);
    s->frame_callback = nullptr;
}

int32_t wayland_present_buffer(void *handle, void *surface, egl_color_buffer *buffer, int32_t rect_count,
                               const int32_t *rects)
{
    auto *d = static_cast<wayland_winsys_display *>(handle);
    auto *s = static_cast<wayland_winsys_surface *>(surface);
    // The previous frame's callback first; a compositor silent for a second
    // does not hold the application up for longer.
    while (s->frame_callback != nullptr) {
        const int32_t dispatched = wayland_dispatch_timeout(d->display, s->frame_queue);
        if (dispatched < 0)
            return 0;
        if (dispatched == 0) {
            wl_callback_destroy(s->frame_callback);
            s->frame_callback = nullptr;
        }
    }
    auto *b = static_cast<wayland_buffer *>(egl_color_buffer_get_private_data(buffer));
    if (wl_display_get_error(d->display) != 0)
        return 0;
    pthread_mutex_lock(&s->lock);
    const int32_t saved = b->state;
    b->state = WAYLAND_BUFFER_ATTACHED;
    pthread_mutex_unlock(&s->lock);

    wl_surface *target = s->window->surface;
    wl_callback *callback = nullptr;
    if (__atomic_load_n(&s->swap_interval, __ATOMIC_ACQUIRE) != 0) {
        auto *wrapper = static_cast<wl_surface *>(wl_proxy_create_wrapper(target));
        if (wrapper != nullptr) {
            wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), s->frame_queue);
            callback = wl_surface_frame(wrapper);
            wl_proxy_wrapper_destroy(wrapper);
        }
        if (callback != nullptr) {
            wl_callback_add_listener(callback, &kFrameListener, s);
            s->frame_callback = callback;
        }
    } else {
        // Nothing waits for it.
        callback = wl_display_sync(d->display);
        if (callback != nullptr)
            wl_callback_destroy(callback);
    }
    if (callback == nullptr) {
        pthread_mutex_lock(&s->lock);
        b->state = saved;
        pthread_mutex_unlock(&s->lock);
        return 0;
    }

    // The compositor's reference, given back at wl_buffer.release: taken
    // before the commit, which another thread's flush may send at once.
    egl_color_buffer_retain(buffer);
    pthread_mutex_lock(&s->lock);
    const int32_t dx = s->attach_dx, dy = s->attach_dy;
    s->attach_dx = 0;
    s->attach_dy = 0;
    pthread_mutex_unlock(&s->lock);
    wl_surface_attach(target, b->buffer, dx, dy);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(target)) < kDamageBufferVersion) {
        wl_surface_damage(target, 0, 0, INT_MAX, INT_MAX);
    } else if (rect_count > 0 && rects != nullptr) {
        for (int32_t i = 0; i < rect_count; i++)
            wl_surface_damage_buffer(target, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
    } else {
        wl_surface_damage_buffer(target, 0, 0, INT_MAX, INT_MAX);
    }
    wl_surface_commit(target);

    pthread_mutex_lock(&s->window->mutex);
    s->window->attached_width = b->width;
    s->window->attached_height = b->height;
    pthread_mutex_unlock(&s->window->mutex);
    wl_display_flush(d->display);
    return 1;
}
