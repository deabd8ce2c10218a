#ifndef VEXA_EGL_WINSYS_GBM_VEXA_GBM_H
#define VEXA_EGL_WINSYS_GBM_VEXA_GBM_H

// The GBM records behind the exported gbm_* interface, and what the GBM
// window-system back end of EGL does with them. Buffers are DRM dumb
// buffers exported as dma-bufs; a surface's buffers move between free,
// front, acquired (by EGL) and locked (by the client) under its mutex.

#include <gbm.h>
#include <pthread.h>
#include <stdint.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_winsys.h"

// DRM_FORMAT_MOD_INVALID: no modifier chosen.
constexpr uint64_t GBMP_MOD_INVALID = (1ull << 56) - 1;
// The legacy format value 1 (GBM_BO_FORMAT_ARGB8888), refused everywhere.
constexpr uint32_t GBMP_FORMAT_LEGACY = 1;

// A fourcc from its four letters.
constexpr uint32_t gbmp_fourcc(const char (&s)[5])
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

enum gbmp_surface_state {
    GBMP_BO_FREE = 0,
    GBMP_BO_FRONT = 1,
    GBMP_BO_ACQUIRED = 2,
    GBMP_BO_LOCKED = 3,
};

struct gbm_device {
    int32_t fd; // the caller's; never closed here
    int32_t refcount;
    uint64_t backend;
};

struct gbmp_plane {
    uint32_t stride;
    uint32_t offset;
    int32_t fd;      // owned; -1 none
    uint32_t handle; // GEM handle, 0 none
};

struct gbm_bo {
    gbm_device *device;
    gbm_surface *surface; // owning surface, NULL for a free-standing buffer
    int32_t refcount;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint64_t modifier;
    int32_t plane_count;
    gbmp_plane planes[4];
    void *user_data;
    void (*destroy_user_data)(gbm_bo *bo, void *data);
    int32_t surface_state; // under the surface mutex
    winsys_list_node link;
    egl_color_buffer *color_buffer; // the cached wrap for EGL
};

struct gbm_surface {
    gbm_device *device;
    int32_t refcount;
    egl_display *display; // the EGL display while an EGL window surface uses it
    const void *egl_config;
    int32_t width;
    int32_t height;
    uint32_t format;
    uint64_t modifier;
    pthread_mutex_t mutex;
    winsys_list buffers; // newest first
};

// ---- Formats ----

int32_t gbmp_format_plane_count(uint32_t format);
uint32_t gbmp_format_bpp(uint32_t format);
// Whether buffers of the format and modifier can be made and imported.
bool gbmp_format_supported(uint32_t format, uint64_t modifier);
// The pixel format of EGL's colour buffers for a fourcc and modifier
// (DRM_FORMAT_MOD_INVALID taken as linear), 0 when there is none.
uint64_t gbmp_pixel_format(uint32_t format, uint64_t modifier);

// ---- Back-end support ----

// A DRM ioctl through the seam: 0 or a negative errno.
int32_t gbmp_ioctl(int32_t fd, unsigned long request, void *arg);
int32_t gbmp_gem_close(int32_t fd, uint32_t handle);

int32_t gbmp_device_init(int32_t fd, uint64_t *backend);
int32_t gbmp_device_term(uint64_t backend);
// 0 or a negative errno.
int32_t gbmp_dumb_bo_create(uint64_t backend, uint32_t fourcc, uint32_t width, uint32_t height, uint32_t *stride,
                            int32_t *fd, uint32_t *offset, const uint64_t *modifier);
// The bytes of a compressed layout of a one-plane format: 0 or a negative
// errno (-EINVAL also for a size beyond 32 bits).
int32_t gbmp_dumb_compressed_size(uint32_t fourcc, uint32_t width, uint32_t height, uint64_t modifier, uint32_t *size);
// A record over the plane descriptors, which stay the caller's on failure.
gbm_bo *gbmp_bo_new(gbm_device *device, const int32_t *fds, uint32_t width, uint32_t height, const uint32_t *strides,
                    const uint32_t *offsets, uint32_t format, uint64_t modifier, int32_t plane_count);

// Drops one reference; true when it was the last (acquire order).
bool gbmp_release_ref(int32_t *refcount);
void gbmp_device_retain(gbm_device *device);
void gbmp_device_release(gbm_device *device);
void gbmp_surface_retain(gbm_surface *surface);
void gbmp_surface_release(gbm_surface *surface);
void gbmp_bo_retain(gbm_bo *bo);
void gbmp_bo_release(gbm_bo *bo);

gbm_bo *gbmp_bo_from_link(winsys_list_node *node);

// ---- The EGL back end's operations on the records ----

// The buffer EGL renders into next, with its cached colour buffer (no
// reference for the caller), or NULL.
egl_color_buffer *gbmp_surface_acquire(gbm_surface *surface, egl_display *display, const void *config);
// The buffer becomes the surface's only front buffer.
void gbmp_bo_set_front(gbm_bo *bo);
void gbmp_surface_drop_color_buffers(gbm_surface *surface);
// A free-standing buffer object's cached image colour buffer given back
// (gbm_bo_destroy), and all of a display's (its termination).
void gbmp_bo_drop_image_cache(gbm_bo *bo);
struct gbmp_display;
void gbmp_display_drop_image_caches(gbmp_display *display);
void gbmp_surface_buffer_destroy_hook(egl_color_buffer *buffer);
void gbmp_image_buffer_destroy_hook(egl_color_buffer *buffer);
// A colour buffer over the buffer object's planes, pointing back at it and
// not thread-safe; NULL on failure.
egl_color_buffer *gbmp_bo_wrap(gbm_bo *bo, egl_display *display, const void *config,
                               egl_color_buffer_destroy_hook hook);

// ---- Slots of the window-system table ----

// The window-system display of a GBM EGL display. EGL images hold no
// colour buffer, so the cache of a free-standing buffer object holds one
// reference on its image colour buffer, given back when the buffer object
// or this display goes; `image_buffers` lists those buffer objects (through
// their list node, which only surfaces use otherwise).
struct gbmp_display {
    gbm_device *device;
    char *busid; // from the DRM seam's get_busid, freed with its free
    egl_display *display;
    pthread_mutex_t mutex;
    winsys_list image_buffers;
};

// The window-system surface of a window surface.
struct gbmp_window {
    gbm_surface *surface;
};

int32_t gbmp_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid);
void *gbmp_display_init(void *native_display, egl_display *display, const int32_t *attributes);
void gbmp_display_term(void *handle);
void gbmp_update_configs(void *handle, int32_t **attribute_lists, uint32_t count);
const char *gbmp_get_extension_string(void *request);
int32_t gbmp_create_window_surface(void *handle, void *native_window, void *surface, const void *config,
                                   uint32_t config_word, void **out, int32_t flag, int32_t compression);
void gbmp_destroy_surface(void *handle, void *window);
int32_t gbmp_acquire_buffer(void *handle, void *window, egl_color_buffer **out);
int32_t gbmp_present_buffer(void *handle, void *window, egl_color_buffer *buffer, int32_t rect_count,
                            const int32_t *rects);
int32_t gbmp_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *client_buffer,
                                      const int32_t *attributes, egl_color_buffer_group **out);
int32_t gbmp_query_window_attribute(void *window, int32_t attribute);
const char *gbmp_get_native_device(void *handle);
int32_t gbmp_auth_magic(void *handle, uint32_t magic);

#endif
