#ifndef VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_SERVER_H
#define VEXA_EGL_WINSYS_WAYLAND_VEXA_WAYLAND_SERVER_H

// The compositor side of the buffer-sharing protocol, behind
// EGL_WL_bind_wayland_display: a compositor binds its wl_display to EGL
// displays, which puts the vexa_buffer_sharing global on it; clients'
// dma-bufs become wl_buffers that EGL imports as images. It reaches EGL
// through four hooks. Compiled into the Wayland deliverable only, beside
// the client back end; it uses libwayland-server alone, and the client
// back end's header brings in libwayland-client.

#include <pthread.h>
#include <stdint.h>

#include <wayland-server-core.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"
#include "memory/vexa_cmem.h"

// One per compositor wl_display bound to at least one EGL display.
struct wayland_display_binding {
    wl_display *display;
    wl_global *global;
    cmem_array displays; // egl_display pointers, in the device context's heap
    cctx_device_context *context;
    cutils_list_node link;
};

// The user data of a wl_buffer made by create_buffer; it owns fd.
struct wayland_buffer_info {
    int32_t fd;
    int32_t width;
    int32_t height;
    uint32_t stride; // WAYLAND_STRIDE_UNCHECKED for block-compressed layouts
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t conversion; // always RGB
};

constexpr uint32_t WAYLAND_SHARING_VERSION = 4;
constexpr uint32_t WAYLAND_SHARING_ERROR = 2;
constexpr uint32_t WAYLAND_STRIDE_UNCHECKED = 2147483647;
constexpr uint64_t WAYLAND_BINDING_CAPACITY = 64;
constexpr uint64_t WAYLAND_BINDING_GROWTH = 1024;

// Guards wayland_bindings and every binding's displays; held only while
// searching, never while objects of EGL or libwayland are made.
extern pthread_mutex_t wayland_bindings_lock;
extern cutils_list wayland_bindings;

// ---- Hooks ----

// Registers the four hooks, newest in front of the built-in ones: EGL
// error code; on failure nothing of it is left.
int32_t wayland_hooks_register(void);
// The kind-2 hook's cleanup, at the hook list's teardown: frees every
// binding record (their globals and context references are left).
void wayland_bindings_free(void *lock);
int32_t wayland_image_hook(void *question);
int32_t wayland_image_attrib_hook(void *question);
int32_t wayland_extension_hook(void *request);
int32_t wayland_entry_points_hook(void *request);

// ---- Bindings ----

// With the lock held: the first binding of the wl_display, or NULL.
wayland_display_binding *wayland_binding_find(wl_display *display);
// With the lock held: whether the binding lists the EGL display.
bool wayland_binding_lists(const wayland_display_binding *binding, const egl_display *display);
// The EGL display that serves a client of the wl_display: the first one
// bound to it, or NULL once none is.
egl_display *wayland_binding_first_display(wl_display *display);

// ---- Protocol handlers ----

void wayland_bind_sharing(wl_client *client, void *data, uint32_t version, uint32_t id);
void wayland_create_buffer(wl_client *client, wl_resource *resource, uint32_t id, int32_t width, int32_t height,
                           uint32_t stride, uint32_t format, uint32_t modifier_hi, uint32_t modifier_lo, int32_t fd);
void wayland_auth(wl_client *client, wl_resource *resource, uint32_t magic);
void wayland_buffer_destroy_request(wl_client *client, wl_resource *resource);
void wayland_buffer_resource_destroyed(wl_resource *resource);

// The info of a wl_buffer that create_buffer made, NULL for any other
// resource (or one without info).
wayland_buffer_info *wayland_buffer_info_of(wl_resource *buffer);
// "DRM_FORMAT_" and the fourcc's name for the codes with one, else
// "UNKNOWN-FOURCC".
const char *wayland_fourcc_name(uint32_t fourcc);

#endif
