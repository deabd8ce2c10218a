// The colour buffers of Wayland window surfaces: dumb buffers on the
// compositor's device, wrapped for EGL and shared as wl_buffers. At most
// three per surface, handed out least recently acquired first; a buffer is
// made only when none is free and fewer than three exist, so acquisitions
// in a steady state allocate nothing.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <unistd.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"

namespace {

const wl_buffer_listener kBufferListener = {wayland_buffer_release};

// A new free buffer of the size, linked at the tail; NULL when any part of
// it cannot be made (nothing is left then).
wayland_buffer *waylandp_buffer_new(wayland_winsys_display *d, wayland_winsys_surface *s, int32_t width, int32_t height)
{
    uint32_t stride = 0, offset = 0;
    int32_t fd = -1;
    if (gbmp_dumb_bo_create(d->gbm_device, s->fourcc, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            &stride, &fd, &offset, &s->modifier) != 0)
        return nullptr;
    const uint64_t format = egl_cobj_surface_format_create(s->fourcc, s->modifier, s->conversion);
    egl_color_buffer *color_buffer = egl_color_buffer_wrap_external(
        d->egl_display, EGLP_IMPORT_DMA_BUF, &fd, 0, static_cast<int32_t>(stride), static_cast<uint32_t>(width),
        static_cast<uint32_t>(height), s->config, format, 1, 0, 1, wayland_buffer_destroyed);
    if (color_buffer == nullptr) {
        close(fd);
        return nullptr;
    }
    auto *b = static_cast<wayland_buffer *>(calloc(1, sizeof(wayland_buffer)));
    if (b == nullptr) {
        egl_color_buffer_release(color_buffer);
        close(fd);
        return nullptr;
    }
    b->owner = s;
    b->width = width;
    b->height = height;
    b->color_buffer = color_buffer;
    b->state = WAYLAND_BUFFER_FREE;
    egl_color_buffer_set_private_data(color_buffer, b);

    // The wl_buffer's events come to the surface's release queue.
    auto *sharing = static_cast<vexa_buffer_sharing *>(wl_proxy_create_wrapper(d->sharing));
    if (sharing != nullptr) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(sharing), s->release_queue);
        b->buffer = vexa_buffer_sharing_create_buffer(sharing, width, height, stride, s->fourcc,
                                                      static_cast<uint32_t>(s->modifier >> 32),
                                                      static_cast<uint32_t>(s->modifier), fd);
        wl_proxy_wrapper_destroy(sharing);
    }
    if (b->buffer == nullptr) {
        egl_color_buffer_set_private_data(color_buffer, nullptr);
        egl_color_buffer_release(color_buffer);
        free(b);
        close(fd);
        return nullptr;
    }
    wl_buffer_add_listener(b->buffer, &kBufferListener, b);
    // The request carried a copy, and the colour buffer imported its own.
    close(fd);
    pthread_mutex_lock(&s->lock);
    winsys_list_insert(&s->buffers, &b->link, s->buffers.tail, 0);
    pthread_mutex_unlock(&s->lock);
    return b;
}

// With the lock held: the buffer is handed out and becomes the most
// recently acquired; every other buffer ages by a frame.
void waylandp_take(wayland_winsys_surface *s, wayland_buffer *b)
{
    b->state = WAYLAND_BUFFER_ACQUIRED;
    winsys_list_remove(&s->buffers, &b->link);
    for (winsys_list_node *n = s->buffers.head; n != nullptr; n = n->next)
        egl_color_buffer_increment_age(wayland_buffer_from_link(n)->color_buffer);
    winsys_list_insert(&s->buffers, &b->link, s->buffers.tail, 0);
}

} // namespace

void wayland_buffer_destroyed(egl_color_buffer *color_buffer)
{
    auto *b = static_cast<wayland_buffer *>(egl_color_buffer_get_private_data(color_buffer));
    if (b == nullptr)
        return;
    if (b->state != WAYLAND_BUFFER_ORPHANED)
        wl_buffer_destroy(b->buffer);
    free(b);
}

void wayland_buffer_release(void *data, wl_buffer *)
{
    auto *b = static_cast<wayland_buffer *>(data);
    wayland_winsys_surface *s = b->owner;
    pthread_mutex_lock(&s->lock);
    // Only the compositor's own buffer comes back: a release of one it was
    // not given would drop a reference it does not hold.
    const bool attached = b->state == WAYLAND_BUFFER_ATTACHED;
    if (attached)
        b->state = WAYLAND_BUFFER_FREE;
    pthread_mutex_unlock(&s->lock);
    if (attached)
        egl_color_buffer_release(b->color_buffer);
}

int32_t wayland_acquire_buffer(void *handle, void *surface, egl_color_buffer **out)
{
    auto *d = static_cast<wayland_winsys_display *>(handle);
    auto *s = static_cast<wayland_winsys_surface *>(surface);
    *out = nullptr;
    wl_egl_window *window = s->window;
    pthread_mutex_lock(&window->mutex);
    const int32_t width = window->width, height = window->height;
    const int32_t dx = window->dx, dy = window->dy;
    window->dx = 0;
    window->dy = 0;
    pthread_mutex_unlock(&window->mutex);
    // An offset not presented yet (its buffer was given back) is kept.
    pthread_mutex_lock(&s->lock);
    s->attach_dx += dx;
    s->attach_dy += dy;
    pthread_mutex_unlock(&s->lock);

    if (wl_display_dispatch_queue_pending(d->display, s->release_queue) < 0)
        return EGL_BAD_ALLOC;
    wayland_buffer *taken = nullptr;
    while (taken == nullptr) {
        // Free buffers of another size go; held ones wait until they come
        // back free.
        egl_color_buffer *stale[WAYLAND_MAX_BUFFERS + 1] = {};
        uint32_t stale_count = 0;
        uint32_t count = 0;
        pthread_mutex_lock(&s->lock);
        for (winsys_list_node *n = s->buffers.head; n != nullptr;) {
            wayland_buffer *b = wayland_buffer_from_link(n);
            n = n->next;
            if (b->state == WAYLAND_BUFFER_FREE && (b->width != width || b->height != height) &&
                stale_count < WAYLAND_MAX_BUFFERS + 1) {
                winsys_list_remove(&s->buffers, &b->link);
                stale[stale_count++] = b->color_buffer;
                continue;
            }
            count++;
            if (taken == nullptr && b->state == WAYLAND_BUFFER_FREE)
                taken = b;
        }
        if (taken != nullptr)
            waylandp_take(s, taken);
        pthread_mutex_unlock(&s->lock);
        for (uint32_t i = 0; i < stale_count; i++)
            egl_color_buffer_release(stale[i]);
        if (taken != nullptr)
            break;
        if (count >= WAYLAND_MAX_BUFFERS) {
            // Every buffer is rendered to or with the compositor: wait for a
            // release.
            if (wl_display_dispatch_queue(d->display, s->release_queue) < 0)
                return EGL_BAD_ALLOC;
            continue;
        }
        taken = waylandp_buffer_new(d, s, width, height);
        if (taken == nullptr)
            return EGL_BAD_ALLOC;
        pthread_mutex_lock(&s->lock);
        waylandp_take(s, taken);
        pthread_mutex_unlock(&s->lock);
    }
    egl_color_buffer_retain(taken->color_buffer);
    *out = taken->color_buffer;
    return EGL_SUCCESS;
}
