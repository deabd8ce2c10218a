// X11 window surfaces over DRI2: the drawable's conversation with the
// server (create, get buffers, swap, destroy), the wrapping of the server's
// buffers as colour buffers, the two-entry cache of wrapped buffers with
// their ages, and the surface list.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <unistd.h>

#include <drm.h>

#include "egl/src/vexa_egl_config.h"
#include "platform/drm/vexa_drm.h"

// Last: Xlib defines short macros.
#include "egl/src/winsys/x11/vexa_x11.h"

namespace {

// Also the number of buffers whose age is tracked: a third buffer name from the server pushes out
// the entry used least recently.
constexpr int32_t kCacheCapacity = 2;

// The pending SwapBuffers and GetBuffers replies collected, errors
// reported; the GetBuffers reply, NULL when it failed or the swap did.
xcb_dri2_get_buffers_reply_t *x11p_collect(x11p_display *d, x11p_dri2_state *s)
{
    bool swapped = true;
    xcb_generic_error_t *error = nullptr;
    // Cookie 0 stands for no request pending. Each cookie is cleared before its reply is fetched,
    // because a reply can be collected only once.
    if (s->swap_cookie != 0) {
        xcb_dri2_swap_buffers_cookie_t cookie = {s->swap_cookie};
        s->swap_cookie = 0;
        xcb_dri2_swap_buffers_reply_t *swap = xcb_dri2_swap_buffers_reply(d->connection, cookie, &error);
        swapped = swap != nullptr;
        if (swap == nullptr)
            x11p_report_error(d, error);
        free(swap);
    }
    xcb_dri2_get_buffers_cookie_t cookie = {s->buffers_cookie};
    s->buffers_cookie = 0;
    error = nullptr;
    xcb_dri2_get_buffers_reply_t *reply = xcb_dri2_get_buffers_reply(d->connection, cookie, &error);
    if (reply == nullptr)
        x11p_report_error(d, error);
    // The GetBuffers reply is fetched even after a failed swap, since it would otherwise stay
    // queued on the connection; it is then dropped so that the caller sees the failure.
    if (!swapped) {
        free(reply);
        return nullptr;
    }
    return reply;
}

// Buffer 0 of a reply, NULL when the server sent none.
const xcb_dri2_dri2_buffer_t *x11p_first_buffer(const xcb_dri2_get_buffers_reply_t *reply)
{
    return xcb_dri2_get_buffers_buffers_length(reply) > 0 ? xcb_dri2_get_buffers_buffers(reply) : nullptr;
}

// The window's format from its visual and the DRI2 buffer's bytes per
// pixel, 0 when none fits the configuration.
uint64_t x11p_window_format(x11p_display *d, uint32_t window, uint32_t bytes_per_pixel, const void *config)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(d->connection, xcb_get_window_attributes(d->connection, window), &error);
    if (attributes == nullptr) {
        x11p_report_error(d, error);
        return 0;
    }
    XVisualInfo want = {};
    want.visualid = attributes->visual;
    // Restricts the lookup to TrueColor visuals; a window with another class finds none and ends
    // with format 0.
    want.c_class = TrueColor;
    free(attributes);
    int count = 0;
    XVisualInfo *visuals = XGetVisualInfo(d->display, VisualIDMask | VisualClassMask, &want, &count);
    uint64_t format = 0;
    x11p_layout layout;
    // The layout is asked for in bits, so a 4-byte buffer passes 32.
    if (visuals != nullptr && count > 0 &&
        x11p_visual_layout(visuals[0], static_cast<int32_t>(bytes_per_pixel * 8), &layout)) {
        // The alpha size comes from the configuration and replaces whatever the visual's layout
        // gave, so two configurations can get different formats for the same window.
        layout.alpha_bits = static_cast<const eglp_config *>(config)->alpha_size;
        format = x11p_layout_format(layout);
    }
    if (visuals != nullptr)
        XFree(visuals);
    const auto *c = static_cast<const eglp_config *>(config);
    return format != 0 && config_compatible_with_format(d->display_egl, c, format) ? format : 0;
}

// Frees memory only. Unlinking from the display's list and destroying the DRI2 drawable are left
// to the callers. It accepts half-built surfaces: dri2 is NULL for pixmaps, and cache is NULL when
// window creation failed early.
void x11p_surface_free(x11p_surface *s)
{
    if (s->dri2 != nullptr) {
        if (s->dri2->cache != nullptr)
            x11p_buffer_cache_destroy(s->dri2->cache);
        free(s->dri2);
    }
    free(s);
}

} // namespace

// ---- Drawables ----

int32_t x11p_create_drawable(x11p_display *display, uint32_t drawable)
{
    xcb_generic_error_t *error =
        xcb_request_check(display->connection, xcb_dri2_create_drawable_checked(display->connection, drawable));
    if (error == nullptr)
        return 1;
    x11p_report_error(display, error);
    return 0;
}

// The result of the check goes straight to x11p_report_error, which therefore also receives NULL
// when the request succeeded.
void x11p_destroy_drawable(x11p_display *display, uint32_t drawable)
{
    x11p_report_error(display, xcb_request_check(display->connection,
                                                 xcb_dri2_destroy_drawable_checked(display->connection, drawable)));
}

// Asks for a single attachment and waits for the answer. A reply without buffers is turned into
// NULL, so callers may read the first buffer of what they get without a check. The caller frees
// the reply.
xcb_dri2_get_buffers_reply_t *x11p_get_buffers(x11p_display *display, uint32_t drawable, uint32_t attachment)
{
    xcb_generic_error_t *error = nullptr;
    xcb_dri2_get_buffers_reply_t *reply = xcb_dri2_get_buffers_reply(
        display->connection, xcb_dri2_get_buffers(display->connection, drawable, 1, 1, &attachment), &error);
    if (reply == nullptr)
        x11p_report_error(display, error);
    else if (x11p_first_buffer(reply) == nullptr) {
        free(reply);
        return nullptr;
    }
    return reply;
}

void x11p_surface_link(x11p_display *display, x11p_surface *surface)
{
    // The list is shared by the surfaces of the display; x11p_destroy_surface takes the same mutex
    // to remove the link.
    pthread_mutex_lock(&display->mutex);
    winsys_list_insert(&display->surfaces, &surface->link, nullptr, 1);
    pthread_mutex_unlock(&display->mutex);
}

// ---- DRI2 buffers as colour buffers ----

egl_color_buffer *x11p_wrap_dri2_buffer(x11p_display *display, uint32_t name, int32_t offset, int32_t stride,
                                        uint32_t width, uint32_t height, const void *config, uint64_t format)
{
    const vexa_drm_ops *drm = vexa_drm();
    drm_gem_open open_request = {name, 0, 0};
    if (drm->ioctl(display->drm_fd, DRM_IOCTL_GEM_OPEN, &open_request) != 0)
        return nullptr;
    // Prepared before the export because both failure paths below need it to give the handle back.
    drm_gem_close close_request = {open_request.handle, 0};
    drm_prime_handle prime = {open_request.handle, 0, -1};
    if (drm->ioctl(display->drm_fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &prime) != 0) {
        drm->ioctl(display->drm_fd, DRM_IOCTL_GEM_CLOSE, &close_request);
        return nullptr;
    }
    egl_color_buffer_plane_desc plane = {};
    plane.offset[0] = offset;
    plane.line_stride[0] = stride;
    plane.fd[0] = prime.fd;
    plane.import_type[0] = EGLP_IMPORT_DMA_BUF;
    egl_color_buffer *buffer = egl_color_buffer_wrap_external_planar(display->display_egl, &plane, width, height,
                                                                     static_cast<const eglp_config *>(config), format,
                                                                     0, 0, 0, 0, x11p_buffer_destroy_hook);
    // The private record is allocated only once the wrap has worked, so the single NULL test below
    // covers both failures.
    auto *data = buffer != nullptr ? static_cast<x11p_buffer_private *>(malloc(sizeof(x11p_buffer_private))) : nullptr;
    if (data == nullptr) {
        // No private data has been attached at this point, so the handle and the descriptor are
        // closed by the lines that follow and not through the hook's record.
        if (buffer != nullptr)
            egl_color_buffer_release(buffer);
        drm->ioctl(display->drm_fd, DRM_IOCTL_GEM_CLOSE, &close_request);
        close(prime.fd);
        return nullptr;
    }
    *data = x11p_buffer_private{display, open_request.handle, prime.fd};
    // From here on the destroy hook finds the record and is responsible for the handle, the
    // descriptor and the record itself.
    egl_color_buffer_set_private_data(buffer, data);
    egl_color_buffer_set_non_thread_safe(buffer, 1);
    return buffer;
}

// Undoes x11p_wrap_dri2_buffer. It uses the display's drm_fd, so the display has to outlive its
// wrapped buffers.
void x11p_buffer_destroy_hook(egl_color_buffer *buffer)
{
    auto *data = static_cast<x11p_buffer_private *>(egl_color_buffer_get_private_data(buffer));
    if (data == nullptr)
        return;
    drm_gem_close close_request = {data->handle, 0};
    vexa_drm()->ioctl(data->display->drm_fd, DRM_IOCTL_GEM_CLOSE, &close_request);
    close(data->fd);
    free(data);
    // Clearing the pointer turns a second run of the hook into a no-op, by way of the NULL test
    // above.
    egl_color_buffer_set_private_data(buffer, nullptr);
}

// ---- Buffer cache ----

x11p_buffer_cache *x11p_buffer_cache_create(int32_t capacity)
{
    auto *cache = static_cast<x11p_buffer_cache *>(malloc(sizeof(x11p_buffer_cache)));
    auto *entries = static_cast<x11p_buffer_entry *>(calloc(static_cast<size_t>(capacity), sizeof(x11p_buffer_entry)));
    // Both allocations are tested together; free accepts NULL, so whichever succeeded is released.
    if (cache == nullptr || entries == nullptr) {
        free(cache);
        free(entries);
        return nullptr;
    }
    *cache = x11p_buffer_cache{entries, 0, capacity};
    return cache;
}

// Entries are ordered from least to most recently used. A hit moves to the end and gains a
// reference for the caller; a miss returns NULL and leaves the order alone.
egl_color_buffer *x11p_buffer_cache_find(x11p_buffer_cache *cache, uint32_t name)
{
    for (int32_t i = 0; i < cache->count; i++) {
        x11p_buffer_entry hit = cache->entries[i];
        if (hit.name != name || hit.buffer == nullptr)
            continue;
        // Closes the gap the hit leaves. With entries A, B and a hit on A, B moves to slot 0 and A
        // is written to slot 1.
        for (int32_t j = i; j + 1 < cache->count; j++)
            cache->entries[j] = cache->entries[j + 1];
        cache->entries[cache->count - 1] = hit;
        egl_color_buffer_retain(hit.buffer);
        return hit.buffer;
    }
    return nullptr;
}

// Takes a reference of the cache's own, so the caller keeps the one it had. Names are not checked
// for duplicates: x11p_acquire_buffer inserts only after x11p_buffer_cache_find has missed.
void x11p_buffer_cache_insert(x11p_buffer_cache *cache, egl_color_buffer *buffer, uint32_t name)
{
    egl_color_buffer_retain(buffer);
    if (cache->count == cache->capacity) {
        // Slot 0 is the least recently used entry. Only the cache's reference goes, so a buffer
        // someone else still holds lives on. With A, B cached and C inserted, the result is B, C.
        egl_color_buffer_release(cache->entries[0].buffer);
        for (int32_t j = 0; j + 1 < cache->count; j++)
            cache->entries[j] = cache->entries[j + 1];
        cache->count--;
    }
    cache->entries[cache->count++] = x11p_buffer_entry{buffer, name};
}

// Run once per acquisition. The acquired buffer is skipped, and so are buffers of age 0, which
// stay at 0.
void x11p_buffer_cache_age(x11p_buffer_cache *cache, const egl_color_buffer *acquired)
{
    for (int32_t i = 0; i < cache->count; i++) {
        egl_color_buffer *b = cache->entries[i].buffer;
        if (b != nullptr && b != acquired && egl_color_buffer_get_age(b) > 0)
            egl_color_buffer_increment_age(b);
    }
}

// Drops the cache's references; the GEM handles and descriptors go with the last reference of each
// buffer, through the destroy hook.
void x11p_buffer_cache_destroy(x11p_buffer_cache *cache)
{
    for (int32_t i = 0; i < cache->count; i++)
        if (cache->entries[i].buffer != nullptr)
            egl_color_buffer_release(cache->entries[i].buffer);
    free(cache->entries);
    free(cache);
}

// ---- Window surfaces ----

int32_t x11p_create_window_surface(void *handle, void *native_window, void *surface, const void *config, uint32_t,
                                   void **out, int32_t flag, int32_t)
{
    auto *d = static_cast<x11p_display *>(handle);
    const auto window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(native_window));
    *out = nullptr;
    if (flag != 0)
        return EGL_BAD_ALLOC;
    if (window == 0)
        return EGL_BAD_NATIVE_WINDOW;
    auto *s = static_cast<x11p_surface *>(calloc(1, sizeof(x11p_surface)));
    if (s == nullptr)
        return EGL_BAD_ALLOC;
    s->dri2 = static_cast<x11p_dri2_state *>(calloc(1, sizeof(x11p_dri2_state)));
    // The order matters: the drawable is created only when the state was allocated, so this exit
    // has no DRI2 drawable to destroy.
    if (s->dri2 == nullptr || !x11p_create_drawable(d, window)) {
        x11p_surface_free(s);
        return EGL_BAD_ALLOC;
    }
    s->drawable = window;
    s->egl_surface = surface;
    s->display = d;
    s->config = config;
    // From here the DRI2 drawable exists, so failures are gathered in result and leave through the
    // common exit that destroys it.
    int32_t result = EGL_SUCCESS;
    // This first back buffer serves only to learn the size and the bytes per pixel; it is not
    // wrapped or cached, which is left to x11p_acquire_buffer.
    xcb_dri2_get_buffers_reply_t *reply = x11p_get_buffers(d, window, XCB_DRI2_ATTACHMENT_BUFFER_BACK_LEFT);
    if (reply == nullptr) {
        result = EGL_BAD_ALLOC;
    } else {
        s->width = reply->width;
        s->height = reply->height;
        s->format = x11p_window_format(d, window, x11p_first_buffer(reply)->cpp, config);
        free(reply);
        if (s->format == 0)
            result = EGL_BAD_MATCH;
    }
    if (result == EGL_SUCCESS) {
        s->dri2->cache = x11p_buffer_cache_create(kCacheCapacity);
        if (s->dri2->cache == nullptr)
            result = EGL_BAD_ALLOC;
    }
    if (result != EGL_SUCCESS) {
        x11p_destroy_drawable(d, window);
        x11p_surface_free(s);
        return result;
    }
    // Linked last, so the display's list holds only fully built surfaces and the error exit has
    // nothing to unlink.
    x11p_surface_link(d, s);
    *out = s;
    return EGL_SUCCESS;
}

// Takes the reply requested by the previous present, or asks the server afresh when none is
// pending, as for the first frame. The caller receives a reference of its own: from the cache
// lookup on a hit, from the wrap on a miss.
int32_t x11p_acquire_buffer(void *handle, void *surface, egl_color_buffer **out)
{
    auto *d = static_cast<x11p_display *>(handle);
    auto *s = static_cast<x11p_surface *>(surface);
    *out = nullptr;
    xcb_dri2_get_buffers_reply_t *reply = s->dri2->buffers_cookie != 0
                                              ? x11p_collect(d, s->dri2)
                                              : x11p_get_buffers(d, s->drawable, XCB_DRI2_ATTACHMENT_BUFFER_BACK_LEFT);
    const xcb_dri2_dri2_buffer_t *dri2 = reply != nullptr ? x11p_first_buffer(reply) : nullptr;
    if (dri2 == nullptr) {
        free(reply);
        return EGL_BAD_NATIVE_WINDOW;
    }
    // The reply carries the current window size, so a resize reaches the surface here. Name and
    // pitch are copied out because they lie inside the reply, which is freed next.
    s->width = reply->width;
    s->height = reply->height;
    const uint32_t name = dri2->name;
    const uint32_t pitch = dri2->pitch;
    free(reply);
    egl_color_buffer *buffer = x11p_buffer_cache_find(s->dri2->cache, name);
    if (buffer == nullptr) {
        // An empty window has no last row for the offset below to point at.
        if (s->height == 0)
            return EGL_BAD_ALLOC;
        // The colour buffer's first row is the X buffer's last.
        const int64_t offset = static_cast<int64_t>(pitch) * (s->height - 1);
        // Computed in 64 bits so that the product can be tested before it is narrowed. A pitch of
        // 4096 and a height of 600 give 4096 * 599 = 2453504, with a stride of -4096.
        if (offset > INT32_MAX || pitch > INT32_MAX)
            return EGL_BAD_ALLOC;
        buffer = x11p_wrap_dri2_buffer(d, name, static_cast<int32_t>(offset), -static_cast<int32_t>(pitch), s->width,
                                       s->height, s->config, s->format);
        if (buffer == nullptr)
            return EGL_BAD_ALLOC;
        x11p_buffer_cache_insert(s->dri2->cache, buffer, name);
    }
    // Runs on hits and misses alike, after the insertion, so that the buffers left in the cache
    // age once per acquired frame.
    x11p_buffer_cache_age(s->dri2->cache, buffer);
    *out = buffer;
    return EGL_SUCCESS;
}

// Queues the swap and the request for the next back buffer without waiting for either. Both
// cookies are overwritten, so those of an earlier present must already have been collected by an
// acquisition or a release.
int32_t x11p_present_buffer(void *handle, void *surface, egl_color_buffer *, int32_t, const int32_t *)
{
    auto *d = static_cast<x11p_display *>(handle);
    auto *s = static_cast<x11p_surface *>(surface);
    // DRI2 swaps the whole drawable; a failed swap shows at the next
    // acquisition.
    s->dri2->swap_cookie = xcb_dri2_swap_buffers(d->connection, s->drawable, 0, 0, 0, 0, 0, 0).sequence;
    uint32_t attachment = XCB_DRI2_ATTACHMENT_BUFFER_BACK_LEFT;
    // Sent after the swap on the same connection, so the server answers with the back buffer that
    // follows it. The reply is picked up by x11p_collect.
    s->dri2->buffers_cookie = xcb_dri2_get_buffers(d->connection, s->drawable, 1, 1, &attachment).sequence;
    // Nothing here waits for a reply, so without the flush the requests could sit in the client's
    // output queue.
    XFlush(d->display);
    return 1;
}

// Collects and discards pending replies so that none is left behind on the connection; the next
// acquisition then asks the server anew. The buffer's own reference is not touched here.
void x11p_release_buffer(void *handle, void *surface, egl_color_buffer *)
{
    auto *s = static_cast<x11p_surface *>(surface);
    if (s->dri2 != nullptr && s->dri2->buffers_cookie != 0)
        free(x11p_collect(static_cast<x11p_display *>(handle), s->dri2));
}

void x11p_destroy_surface(void *handle, void *surface)
{
    auto *d = static_cast<x11p_display *>(handle);
    auto *s = static_cast<x11p_surface *>(surface);
    if (s == nullptr)
        return;
    // Pending replies are drained first, while the surface still has its cookies and its drawable.
    x11p_release_buffer(handle, surface, nullptr);
    pthread_mutex_lock(&d->mutex);
    winsys_list_remove(&d->surfaces, &s->link);
    pthread_mutex_unlock(&d->mutex);
    // Only window surfaces enter here. A pixmap surface has no dri2 state, and its DRI2 drawable
    // was already destroyed during the format match.
    if (s->dri2 != nullptr) {
        if (s->dri2->cache != nullptr)
            x11p_buffer_cache_destroy(s->dri2->cache);
        // x11p_surface_free destroys any cache it still finds, so the pointer is cleared to keep
        // that from happening twice.
        s->dri2->cache = nullptr;
        x11p_destroy_drawable(d, s->drawable);
    }
    x11p_surface_free(s);
}

// Asks the server for the geometry each time and does not rely on the stored size, which is
// refreshed on the way. Returns -1 for attributes other than width and height, and when the
// request fails. It needs no DRI2 state.
int32_t x11p_query_window_attribute(void *surface, int32_t attribute)
{
    auto *s = static_cast<x11p_surface *>(surface);
    if (attribute != EGL_WIDTH && attribute != EGL_HEIGHT)
        return -1;
    x11p_display *d = s->display;
    xcb_generic_error_t *error = nullptr;
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(d->connection, xcb_get_geometry(d->connection, s->drawable), &error);
    if (geometry == nullptr) {
        x11p_report_error(d, error);
        return -1;
    }
    s->width = geometry->width;
    s->height = geometry->height;
    free(geometry);
    return static_cast<int32_t>(attribute == EGL_WIDTH ? s->width : s->height);
}
