// Reading and dispatching one private event queue of a connection that the
// application shares: libwayland's prepare-read protocol, so that other
// threads may dispatch their own queues meanwhile and none of their events
// is dispatched here.

#include <errno.h>
#include <poll.h>

#include "egl/src/winsys/wayland/vexa_wayland.h"

namespace {

constexpr int kDispatchTimeoutMs = 1000;

void wayland_sync_done(void *data, wl_callback *, uint32_t)
{
    *static_cast<int32_t *>(data) = 1;
}

const wl_callback_listener kSyncListener = {wayland_sync_done};

// Waits for the display's descriptor to become readable: 1 readable, 0
// timed out, -1 failed or hung up. EINTR restarts the wait in full.
int32_t waylandp_poll(wl_display *display, int timeout_ms)
{
    pollfd p = {wl_display_get_fd(display), POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return 0;
    return r < 0 || p.revents != POLLIN ? -1 : 1;
}

} // namespace

int32_t wayland_roundtrip(wayland_winsys_display *d)
{
    int32_t done = 0;
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(d->display));
    if (wrapper == nullptr)
        return 0;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), d->queue);
    wl_callback *callback = wl_display_sync(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (callback == nullptr)
        return 0;
    wl_callback_add_listener(callback, &kSyncListener, &done);

    int32_t ok = 1;
    while (done == 0) {
        if (wl_display_get_error(d->display) != 0) {
            ok = 0;
            break;
        }
        bool prepared = true;
        while (wl_display_prepare_read_queue(d->display, d->queue) != 0) {
            int dispatched = wl_display_dispatch_queue_pending(d->display, d->queue);
            if (dispatched < 0) {
                ok = 0;
                break;
            }
            if (dispatched > 0) {
                if (wl_display_flush(d->display) < 0)
                    ok = 0;
                prepared = false;
                break;
            }
        }
        if (ok == 0)
            break;
        if (!prepared)
            continue; // the flag may be set now
        if (wl_display_flush(d->display) < 0 || waylandp_poll(d->display, -1) != 1) {
            wl_display_cancel_read(d->display);
            ok = 0;
            break;
        }
        if (wl_display_read_events(d->display) < 0 || wl_display_dispatch_queue_pending(d->display, d->queue) < 0 ||
            wl_display_flush(d->display) < 0) {
            ok = 0;
            break;
        }
    }
    wl_callback_destroy(callback);
    return ok;
}

int32_t wayland_dispatch_timeout(wl_display *display, wl_event_queue *queue)
{
    if (wl_display_get_error(display) != 0)
        return -1;
    while (wl_display_prepare_read_queue(display, queue) != 0) {
        int dispatched = wl_display_dispatch_queue_pending(display, queue);
        if (dispatched < 0)
            return -1;
        if (dispatched > 0)
            return wl_display_flush(display) < 0 ? -1 : 1;
    }
    if (wl_display_flush(display) < 0) {
        wl_display_cancel_read(display);
        return -1;
    }
    int32_t readable = waylandp_poll(display, kDispatchTimeoutMs);
    if (readable != 1) {
        wl_display_cancel_read(display);
        return readable;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_queue_pending(display, queue) < 0 ||
        wl_display_flush(display) < 0)
        return -1;
    return 1;
}
