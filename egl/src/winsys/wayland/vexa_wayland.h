#ifndef VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_H
#define VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_H

// The Wayland client back end: an EGL display on a wl_display gets the
// compositor's DRM device through the vexa_buffer_sharing protocol, and its
// window surfaces share dumb buffers with the compositor as wl_buffers.
// Compiled into the Wayland deliverable only.

#include <stddef.h>
#include <stdint.h>

#include <wayland-client.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/wayland/vexa_buffer_sharing_client.h"

// The window-system display of an EGL display. The registry and the
// private queue exist during set-up only.
struct wayland_winsys_display {
    wl_display *display;
    uint8_t own_connection; // display_init connected, and disconnects
    vexa_buffer_sharing *sharing;
    wl_registry *registry;
    wl_event_queue *queue;
    struct egl_display *egl_display;
    int32_t drm_fd; // -1 while no device is open
    uint64_t gbm_device;
    // The connection's socket as set-up found it: once the application has
    // disconnected, its descriptor is closed or reaches another file.
    int32_t display_fd;
    uint64_t display_dev, display_ino;
};

// A window colour format: its fourcc and the sizes a config or window must
// have, exactly, to take it.
struct wayland_color_format {
    uint32_t fourcc;
    int32_t alpha, red, green, blue;
};

constexpr uint32_t WAYLAND_COLOR_FORMAT_COUNT = 5;
extern const wayland_color_format wayland_color_formats[WAYLAND_COLOR_FORMAT_COUNT];

// The first row with these sizes, or NULL.
const wayland_color_format *wayland_color_format_find(int32_t alpha, int32_t red, int32_t green, int32_t blue);

// ---- The connection ----

// Whether the n bytes at the address can be read: locked and resident,
// without touching them.
bool wayland_probe_wl_display(const void *address, size_t n);
// Whether the pointer leads to a wl_display: its interface record's name
// reads "wl_display". Never faults.
bool wayland_is_wl_display(const void *pointer);
// Whether the display's connection is still the application's: its socket
// is the one set-up found, and the display passes the test above. The
// socket is looked at first, so a freed display is not read.
bool wayland_connection_live(const wayland_winsys_display *display);

void wayland_registry_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
void wayland_alloc_device(void *data, vexa_buffer_sharing *sharing, const char *name);
// EGL_SUCCESS, or EGL_BAD_ACCESS when no device could be opened and
// authenticated.
int32_t wayland_authenticate(wayland_winsys_display *display);
// A wl_display.sync round trip on the record's private queue: 1 done, 0
// failed.
int32_t wayland_roundtrip(wayland_winsys_display *display);
// One read and dispatch of a queue's events, waiting at most 1000 ms
// without events: 1 dispatched, 0 timed out, -1 failed (also for a
// protocol error on the connection).
int32_t wayland_dispatch_timeout(wl_display *display, wl_event_queue *queue);
void wayland_close_device(wayland_winsys_display *display);

// ---- Slots of the window-system table ----

int32_t wayland_probe_native_display(void *native_display, const int32_t *attributes, int32_t *is_mine);
void *wayland_display_init(void *native_display, egl_display *display, const int32_t *attributes);
void wayland_display_term(void *handle);
void wayland_update_configs(void *handle, int32_t **attribute_lists, uint32_t count);
const char *wayland_get_extension_string(void *request);

#endif
