// EGL window surfaces on GBM surfaces, and GBM buffer objects as EGL
// images. Every buffer object EGL uses caches the colour buffer that wraps
// it; the colour buffer's destroy hook gives back the reference it holds on
// the buffer object. The surface mutex is never held across a call into
// the colour-buffer layer or an allocation.

#include "egl/src/vexa_egl_api.h"

#include <stdio.h>
#include <stdlib.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"

namespace {

// With the surface mutex held: the newest buffer object the predicate
// takes, or NULL.
template <typename Pred> gbm_bo *gbmp_find(gbm_surface *surface, Pred pred)
{
    for (winsys_list_node *n = surface->buffers.head; n != nullptr; n = n->next) {
        gbm_bo *bo = gbmp_bo_from_link(n);
        if (pred(bo))
            return bo;
    }
    return nullptr;
}

// Both callers test the result for NULL and then leave the image cache alone.
gbmp_display *gbmp_display_of(egl_color_buffer *buffer)
{
    return static_cast<gbmp_display *>(egl_get_winsys_display(buffer->display));
}

// A colour buffer over a buffer object is gone: the cache forgets it (an
// image's buffer may go while its buffer object lives on) and the
// reference it held on the buffer object is given back.
void gbmp_color_buffer_gone(egl_color_buffer *buffer)
{
    auto *bo = static_cast<gbm_bo *>(egl_color_buffer_get_private_data(buffer));
    // The owner decides the lock: a surface's mutex guards the cache field of its own buffer
    // objects, the display's mutex that of a buffer object without a surface.
    if (bo->surface != nullptr) {
        pthread_mutex_lock(&bo->surface->mutex);
        // One buffer object can have several wraps, so only the cached one may clear the field.
        // The drop functions clear it before they release, and then this test fails too.
        if (bo->color_buffer == buffer)
            bo->color_buffer = nullptr;
        pthread_mutex_unlock(&bo->surface->mutex);
    } else if (gbmp_display *d = gbmp_display_of(buffer)) {
        pthread_mutex_lock(&d->mutex);
        if (bo->color_buffer == buffer) {
            bo->color_buffer = nullptr;
            // Without a surface, the link is in image_buffers exactly while color_buffer is set,
            // so both change under one lock.
            winsys_list_remove(&d->image_buffers, &bo->link);
        }
        pthread_mutex_unlock(&d->mutex);
    }
    // Comes last and outside the lock: this may be the final reference, after which neither bo nor
    // the surface reached through it may be touched.
    gbmp_bo_release(bo);
}

// A colour buffer for an image of a buffer object (the caller's
// reference), taking one buffer-object reference; NULL on failure.
egl_color_buffer *gbmp_image_wrap(gbm_bo *bo, gbmp_display *d, const void *config)
{
    // Taken before the wrap so that the colour buffer owns a reference from the start. Its destroy
    // hook gives it back; when no colour buffer results, no hook runs and the release below does
    // it.
    gbmp_bo_retain(bo);
    egl_color_buffer *buffer = gbmp_bo_wrap(bo, d->display, config, gbmp_image_buffer_destroy_hook);
    if (buffer == nullptr)
        gbmp_bo_release(bo);
    return buffer;
}

// The colour buffer of an image of a buffer object: the cached one of this
// display with one more reference, else a new one, cached when nothing is.
// A surface's buffers are cached by the surface; one cached for another
// display is not handed out.
egl_color_buffer *gbmp_image_color_buffer(gbm_bo *bo, gbmp_display *d, const void *config)
{
    pthread_mutex_t *mutex = bo->surface != nullptr ? &bo->surface->mutex : &d->mutex;
    pthread_mutex_lock(mutex);
    egl_color_buffer *cached = bo->color_buffer;
    bool ours = cached != nullptr && cached->display == d->display;
    // Retained under the mutex: the cache's own reference keeps the buffer alive only until
    // another thread empties the cache.
    if (ours)
        egl_color_buffer_retain(cached);
    bool empty = cached == nullptr;
    pthread_mutex_unlock(mutex);
    if (ours)
        return cached;
    egl_color_buffer *buffer = gbmp_image_wrap(bo, d, config);
    // Stays uncached when another display's wrap fills the cache, or when the buffer object has a
    // surface, whose cache gbmp_surface_wrap fills. The latter also keeps bo->link, already in the
    // surface's list, out of a second list.
    if (buffer == nullptr || !empty || bo->surface != nullptr)
        return buffer;
    pthread_mutex_lock(&d->mutex);
    // Tested again because the mutex was dropped for the wrap. If two threads both saw an empty
    // cache, both wrap: the first is cached, the second gets its own uncached wrap, which is just
    // as usable and holds its own buffer-object reference.
    if (bo->color_buffer == nullptr) {
        // The cache needs a reference besides the caller's. From here the cached wrap and the
        // buffer object keep each other alive until one of the drop functions empties the cache.
        egl_color_buffer_retain(buffer);
        bo->color_buffer = buffer;
        winsys_list_insert(&d->image_buffers, &bo->link, nullptr, 1);
    }
    pthread_mutex_unlock(&d->mutex);
    return buffer;
}

// Wraps a buffer object of a surface and caches the wrap, which takes over
// the buffer object's creation reference.
egl_color_buffer *gbmp_surface_wrap(gbm_bo *bo, egl_display *display, const void *config)
{
    // No retain here, unlike gbmp_image_wrap: the hook will give back the creation reference. On
    // failure that reference stays with the listed buffer object.
    egl_color_buffer *buffer = gbmp_bo_wrap(bo, display, config, gbmp_surface_buffer_destroy_hook);
    if (buffer == nullptr)
        return nullptr;
    pthread_mutex_lock(&bo->surface->mutex);
    bo->color_buffer = buffer;
    pthread_mutex_unlock(&bo->surface->mutex);
    return buffer;
}

gbm_bo *gbmp_surface_new_bo(gbm_surface *surface)
{
    auto width = static_cast<uint32_t>(surface->width);
    auto height = static_cast<uint32_t>(surface->height);
    gbm_bo *bo =
        surface->modifier == GBMP_MOD_INVALID
            ? gbm_bo_create(surface->device, width, height, surface->format, 0)
            : gbm_bo_create_with_modifiers(surface->device, width, height, surface->format, &surface->modifier, 1);
    if (bo == nullptr)
        return nullptr;
    // The destroy hook locks the mutex inside bo->surface, so the surface has to live as long as
    // its buffer objects.
    gbmp_surface_retain(surface);
    bo->surface = surface;
    pthread_mutex_lock(&surface->mutex);
    // Set before the buffer object becomes visible in the list, so that a concurrent acquisition
    // can't find it free and take it as well.
    bo->surface_state = GBMP_BO_ACQUIRED;
    winsys_list_insert(&surface->buffers, &bo->link, nullptr, 1);
    pthread_mutex_unlock(&surface->mutex);
    return bo;
}

// Buffer objects whose wrap failed: their creation reference belongs to
// no colour buffer, so nothing else would ever give it back.
void gbmp_surface_drop_unwrapped(gbm_surface *surface)
{
    // Each round searches from the head again, because the mutex is dropped for the release and
    // the list may have changed meanwhile.
    for (;;) {
        pthread_mutex_lock(&surface->mutex);
        gbm_bo *bo = gbmp_find(
            surface, [](const gbm_bo *b) { return b->color_buffer == nullptr && b->surface_state == GBMP_BO_FREE; });
        if (bo != nullptr)
            bo->surface_state = GBMP_BO_ACQUIRED; // not found again while it goes
        pthread_mutex_unlock(&surface->mutex);
        if (bo == nullptr)
            return;
        gbmp_bo_release(bo);
    }
}

} // namespace

// Takes no reference on the buffer object: the caller supplies the one that the hook later gives
// back, and still owns it when the result is NULL.
egl_color_buffer *gbmp_bo_wrap(gbm_bo *bo, egl_display *display, const void *config, egl_color_buffer_destroy_hook hook)
{
    if (bo->format == GBMP_FORMAT_LEGACY)
        return nullptr;
    uint64_t format = gbmp_pixel_format(bo->format, bo->modifier);
    if (format == 0)
        return nullptr;
    egl_color_buffer_plane_desc planes = {};
    // At most four planes are described. With a plane_count of 2, entries 0 and 1 are filled and
    // the rest stay zero.
    for (int32_t i = 0; i < bo->plane_count && i < 4; i++) {
        planes.offset[i] = static_cast<int32_t>(bo->planes[i].offset);
        planes.line_stride[i] = static_cast<int32_t>(bo->planes[i].stride);
        planes.fd[i] = bo->planes[i].fd;
        planes.import_type[i] = EGLP_IMPORT_DMA_BUF;
    }
    egl_color_buffer *buffer = egl_color_buffer_wrap_external_planar(
        display, &planes, bo->width, bo->height, static_cast<const eglp_config *>(config), format, 1, 0, 1, 0, hook);
    if (buffer != nullptr) {
        // The way back from colour buffer to buffer object, which the destroy hook and
        // gbmp_present_buffer both follow.
        egl_color_buffer_set_private_data(buffer, bo);
        egl_color_buffer_set_non_thread_safe(buffer, 1);
    }
    return buffer;
}

// Surface and image wraps can share one routine because it picks the lock from bo->surface; they
// differ only in where the reference it gives back came from.
void gbmp_surface_buffer_destroy_hook(egl_color_buffer *buffer)
{
    gbmp_color_buffer_gone(buffer);
}

void gbmp_image_buffer_destroy_hook(egl_color_buffer *buffer)
{
    gbmp_color_buffer_gone(buffer);
}

// The result is borrowed from the cache, so a caller that keeps it must retain it. A free buffer
// object is reused before a new one is allocated, and one without a cached wrap is wrapped again.
egl_color_buffer *gbmp_surface_acquire(gbm_surface *surface, egl_display *display, const void *config)
{
    pthread_mutex_lock(&surface->mutex);
    gbm_bo *bo = gbmp_find(surface, [](const gbm_bo *b) { return b->surface_state == GBMP_BO_FREE; });
    egl_color_buffer *cached = nullptr;
    if (bo != nullptr) {
        // Marked under the same lock as the search, so two threads can't be given the same buffer
        // object.
        bo->surface_state = GBMP_BO_ACQUIRED;
        cached = bo->color_buffer;
    }
    pthread_mutex_unlock(&surface->mutex);
    if (cached != nullptr)
        return cached;
    if (bo == nullptr) {
        bo = gbmp_surface_new_bo(surface);
        if (bo == nullptr)
            return nullptr;
    }
    egl_color_buffer *buffer = gbmp_surface_wrap(bo, display, config);
    if (buffer == nullptr) {
        // It stays in the list for the next acquisition.
        pthread_mutex_lock(&surface->mutex);
        // Left acquired, it would never be found again, and each retry would allocate another
        // buffer object.
        bo->surface_state = GBMP_BO_FREE;
        pthread_mutex_unlock(&surface->mutex);
    }
    return buffer;
}

// Keeps at most one buffer object in front. With A in front and B acquired, presenting B makes A
// free for the next acquisition and puts B in front. Presenting A again leaves it in front, since
// it is freed and set under one lock.
void gbmp_bo_set_front(gbm_bo *bo)
{
    gbm_surface *surface = bo->surface;
    if (surface == nullptr)
        return;
    pthread_mutex_lock(&surface->mutex);
    for (winsys_list_node *n = surface->buffers.head; n != nullptr; n = n->next) {
        gbm_bo *other = gbmp_bo_from_link(n);
        if (other->surface_state == GBMP_BO_FRONT)
            other->surface_state = GBMP_BO_FREE;
    }
    bo->surface_state = GBMP_BO_FRONT;
    pthread_mutex_unlock(&surface->mutex);
}

void gbmp_bo_drop_image_cache(gbm_bo *bo)
{
    egl_color_buffer *buffer = bo->surface == nullptr ? bo->color_buffer : nullptr;
    gbmp_display *d = buffer != nullptr ? gbmp_display_of(buffer) : nullptr;
    if (d == nullptr)
        return;
    pthread_mutex_lock(&d->mutex);
    buffer = bo->color_buffer;
    if (buffer != nullptr) {
        bo->color_buffer = nullptr;
        winsys_list_remove(&d->image_buffers, &bo->link);
    }
    pthread_mutex_unlock(&d->mutex);
    // Released after unlocking, because the last release runs the destroy hook, which locks this
    // same display mutex.
    egl_color_buffer_release(buffer);
}

void gbmp_display_drop_image_caches(gbmp_display *d)
{
    for (;;) {
        pthread_mutex_lock(&d->mutex);
        winsys_list_node *n = d->image_buffers.head;
        egl_color_buffer *buffer = nullptr;
        if (n != nullptr) {
            // The buffer object is still alive here: its cached colour buffer holds a reference
            // until the release below.
            gbm_bo *bo = gbmp_bo_from_link(n);
            buffer = bo->color_buffer;
            bo->color_buffer = nullptr;
            winsys_list_remove(&d->image_buffers, n);
        }
        pthread_mutex_unlock(&d->mutex);
        if (n == nullptr)
            return;
        egl_color_buffer_release(buffer);
    }
}

// Clearing the cache field is what moves the search on; the buffer objects themselves stay in the
// surface's list. The release waits for the unlock because the destroy hook takes the surface
// mutex.
void gbmp_surface_drop_color_buffers(gbm_surface *surface)
{
    for (;;) {
        pthread_mutex_lock(&surface->mutex);
        gbm_bo *bo = gbmp_find(surface, [](const gbm_bo *b) { return b->color_buffer != nullptr; });
        egl_color_buffer *buffer = nullptr;
        if (bo != nullptr) {
            buffer = bo->color_buffer;
            bo->color_buffer = nullptr;
        }
        pthread_mutex_unlock(&surface->mutex);
        if (buffer == nullptr)
            return;
        egl_color_buffer_release(buffer);
    }
}

int32_t gbmp_create_window_surface(void *handle, void *native_window, void *, const void *config, uint32_t, void **out,
                                   int32_t flag, int32_t)
{
    *out = nullptr;
    if (flag != 0)
        return EGL_BAD_ALLOC;
    auto *surface = static_cast<gbm_surface *>(native_window);
    if (surface == nullptr)
        return EGL_BAD_NATIVE_WINDOW;
    auto *d = static_cast<gbmp_display *>(handle);
    // An early answer only; the check that counts is repeated together with the claim.
    pthread_mutex_lock(&surface->mutex);
    bool busy = surface->display != nullptr;
    pthread_mutex_unlock(&surface->mutex);
    if (busy)
        return EGL_BAD_NATIVE_WINDOW;
    // A legacy format counts as no pixel format and ends in EGL_BAD_MATCH.
    uint64_t format = surface->format != GBMP_FORMAT_LEGACY ? gbmp_pixel_format(surface->format, surface->modifier) : 0;
    if (format == 0 || config_compatible_with_format(d->display, static_cast<const eglp_config *>(config), format) == 0)
        return EGL_BAD_MATCH;
    // Allocated before the claim, so that running out of memory leaves no claim to undo.
    auto *w = static_cast<gbmp_window *>(malloc(sizeof(gbmp_window)));
    if (w == nullptr)
        return EGL_BAD_ALLOC;
    // Two displays may race for one surface: the check and the claim are
    // one step.
    pthread_mutex_lock(&surface->mutex);
    busy = surface->display != nullptr;
    if (!busy) {
        surface->display = d->display;
        surface->egl_config = config;
    }
    pthread_mutex_unlock(&surface->mutex);
    if (busy) {
        free(w);
        return EGL_BAD_NATIVE_WINDOW;
    }
    // The window's own reference, given back by gbmp_destroy_surface.
    gbmp_surface_retain(surface);
    w->surface = surface;
    *out = w;
    return EGL_SUCCESS;
}

void gbmp_destroy_surface(void *, void *window)
{
    auto *w = static_cast<gbmp_window *>(window);
    if (w == nullptr)
        return;
    gbm_surface *surface = w->surface;
    // The caches are emptied while the surface is still claimed. Were the claim cleared first,
    // another display could take the surface and acquire buffers wrapped for this one.
    gbmp_surface_drop_color_buffers(surface);
    gbmp_surface_drop_unwrapped(surface);
    pthread_mutex_lock(&surface->mutex);
    surface->display = nullptr;
    surface->egl_config = nullptr;
    pthread_mutex_unlock(&surface->mutex);
    gbmp_surface_release(surface);
    free(w);
}

int32_t gbmp_acquire_buffer(void *handle, void *window, egl_color_buffer **out)
{
    auto *d = static_cast<gbmp_display *>(handle);
    gbm_surface *surface = static_cast<gbmp_window *>(window)->surface;
    egl_color_buffer *buffer = gbmp_surface_acquire(surface, d->display, surface->egl_config);
    *out = buffer;
    if (buffer == nullptr)
        return EGL_BAD_ALLOC;
    // The caller gets its own reference, and the cache keeps its one for the next time this buffer
    // object is acquired.
    egl_color_buffer_retain(buffer);
    return EGL_SUCCESS;
}

// Nothing is copied: a present only changes buffer states, and the damage rectangles are ignored.
int32_t gbmp_present_buffer(void *, void *, egl_color_buffer *buffer, int32_t, const int32_t *)
{
    gbmp_bo_set_front(static_cast<gbm_bo *>(egl_color_buffer_get_private_data(buffer)));
    return 1;
}

int32_t gbmp_query_window_attribute(void *window, int32_t attribute)
{
    const gbm_surface *surface = static_cast<gbmp_window *>(window)->surface;
    switch (attribute) {
    case EGL_WIDTH:
        return surface->width;
    case EGL_HEIGHT:
        return surface->height;
    default:
        return -1;
    }
}

int32_t gbmp_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *client_buffer,
                                      const int32_t *attributes, egl_color_buffer_group **out)
{
    auto *d = static_cast<gbmp_display *>(handle);
    egl_color_buffer *buffer = nullptr;
    if (target == EGL_NATIVE_PIXMAP_KHR) {
        auto *bo = static_cast<gbm_bo *>(client_buffer);
        if (bo == nullptr)
            return EGL_BAD_PARAMETER;
        // gbmp_bo_wrap would refuse these formats too; testing here fails without printing the
        // message below.
        if (bo->format == GBMP_FORMAT_LEGACY || gbmp_pixel_format(bo->format, bo->modifier) == 0)
            return EGL_BAD_ALLOC;
        buffer = gbmp_image_color_buffer(bo, d, config);
        if (buffer == nullptr) {
            fputs("Failed to import color buffer for surface \n", stderr);
            return EGL_BAD_ALLOC;
        }
    } else if (target == EGL_LINUX_DMA_BUF_EXT) {
        int32_t result = eglp_image_import_dma_buf(d->display, client_buffer, attributes, &buffer);
        if (result != EGL_SUCCESS)
            return result;
    } else {
        return EGL_BAD_PARAMETER;
    }
    return eglp_winsys_single_group(d->display, buffer, out);
}
