#ifndef VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_H
#define VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_H

// The Wayland client back end: an EGL display on a wl_display gets the
// compositor's DRM device through the vexa_buffer_sharing protocol, and its
// window surfaces share dumb buffers with the compositor as wl_buffers.
// Compiled into the Wayland deliverable only.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <wayland-client.h>
#include <wayland-egl.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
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

// ---- Native windows ----

// The record behind the application's wl_egl_window pointer. The mutex
// guards the sizes and the offset; width and height are also read without
// it (atomically) for surface queries.
struct wl_egl_window {
    pthread_mutex_t mutex;
    void (*destroy)(void *destroy_field); // called with &destroy at the last release
    int32_t refcount;                     // atomic
    wl_surface *surface;                  // the application's
    int32_t width, height;
    int32_t attached_width, attached_height;
    int32_t dx, dy; // attach offset not yet applied
};

void wl_egl_window_default_destroy(void *destroy_field);

// ---- Window surfaces ----

enum wayland_buffer_state {
    WAYLAND_BUFFER_FREE = 0,
    WAYLAND_BUFFER_ACQUIRED = 1,
    WAYLAND_BUFFER_ATTACHED = 2,
    WAYLAND_BUFFER_ORPHANED = 3, // the connection is gone: nothing may be sent for it
};

struct wayland_winsys_surface;

// One colour buffer of a surface: a dumb buffer shared as a wl_buffer. It
// goes with the colour buffer's last reference.
struct wayland_buffer {
    wayland_winsys_surface *owner;
    int32_t width, height;
    wl_buffer *buffer;
    egl_color_buffer *color_buffer;
    winsys_list_node link;
    int32_t state; // wayland_buffer_state, under the owner's lock
};

// The window-system surface of a window surface. The buffers' releases
// come to release_queue, dispatched by the acquiring thread; frame
// callbacks to frame_queue, dispatched by the presenting thread.
struct wayland_winsys_surface {
    wl_egl_window *window; // one reference held
    wl_event_queue *release_queue;
    wl_event_queue *frame_queue;
    wl_callback *frame_callback; // of the last presentation, until done
    const eglp_config *config;
    uint32_t fourcc;
    uint64_t modifier;    // always linear
    uint32_t conversion;  // always RGB
    winsys_list buffers;  // least recently acquired first
    pthread_mutex_t lock; // the list, every buffer's state, the attach offset
    int32_t attach_dx, attach_dy;
    int32_t swap_interval; // atomic
};

constexpr uint32_t WAYLAND_MAX_BUFFERS = 3;

// Whether windows may have colour buffers of the surface format.
bool wayland_window_format_check(uint64_t format);
bool wayland_format_valid(uint64_t format);

void wayland_frame_done(void *data, wl_callback *callback, uint32_t time);
void wayland_buffer_release(void *data, wl_buffer *buffer);
void wayland_buffer_destroyed(egl_color_buffer *color_buffer);
wayland_buffer *wayland_buffer_from_link(winsys_list_node *node);

// ---- Slots of the window-system table ----

int32_t wayland_probe_native_display(void *native_display, const int32_t *attributes, int32_t *is_mine);
void *wayland_display_init(void *native_display, egl_display *display, const int32_t *attributes);
void wayland_display_term(void *handle);
void wayland_update_configs(void *handle, int32_t **attribute_lists, uint32_t count);
const char *wayland_get_extension_string(void *request);
int32_t wayland_create_window_surface(void *handle, void *native_window, void *surface, const void *config,
                                      uint32_t config_word, void **out, int32_t flag, int32_t terminator);
void wayland_destroy_surface(void *handle, void *surface);
int32_t wayland_acquire_buffer(void *handle, void *surface, egl_color_buffer **out);
int32_t wayland_present_buffer(void *handle, void *surface, egl_color_buffer *buffer, int32_t rect_count,
                               const int32_t *rects);
void wayland_release_buffer(void *handle, void *surface, egl_color_buffer *buffer);
void wayland_set_swap_interval(void *handle, void *surface, int32_t interval);
int32_t wayland_query_window_attribute(void *surface, int32_t attribute);

#endif
