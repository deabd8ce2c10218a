#ifndef VEXA_EGL_H
#define VEXA_EGL_H

// EGL colour buffers: the images EGL surfaces render into, window systems
// display, EGL images wrap and GLES samples. A buffer owns up to four
// memory planes, carries the presentation attributes the window systems and
// the frame manager exchange, and exposes the COBJ image surface template
// through which GLES and the GPU back end use it. The egl_color_buffer_*
// functions are exported for companion window-system components.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_export.h"
#include "surfaces/vexa_cobj.h"

struct egl_winsys_implementation;

struct egl_winsys_config_attribute;

// An EGL display: binds one native display of one window system to one
// device context. Displays live for the whole process on the display list.
struct egl_display {
    cutils_list_node link;
    uint32_t state; // 0 uninitialised, 1 initialised, 2 termination deferred
    pthread_mutex_t mutex;
    char *extension_string;
    void *winsys_display;
    const egl_winsys_implementation *winsys;
    cutils_list surfaces;
    cutils_list contexts;
    cutils_list images;
    cutils_list syncs;
    cctx_device_context *device_context;
    eglp_config *configs;
    uint32_t config_count;
    void *native_display;
    uint32_t current_binding_count; // under static mutex 10
    void (*use_released)(egl_display *display);
    uint32_t use_count; // atomic
    sem_t terminated;
    pthread_mutex_t image_mutex;
    pthread_mutex_t surface_mutex;
    pthread_mutex_t context_mutex;
    pthread_mutex_t sync_mutex;
    uint32_t native_attribute_count;
    egl_winsys_config_attribute *native_attributes;
    void *blob_cache_set;
    void *blob_cache_get;
    int32_t *platform_attributes;
    uint8_t terminating;
};

// EGL error codes the colour buffers answer with.
enum {
    EGLP_SUCCESS = 0x3000,
    EGLP_BAD_ALLOC = 0x3003,
    EGLP_BAD_PARAMETER = 0x300C,
};

enum {
    EGLP_IMPORT_OWN = 0,
    EGLP_IMPORT_DMA_BUF = 2,
};

// Memory channels colour buffers account to.
enum {
    EGLP_CHANNEL_COLOR_PLANE = 5,
    EGLP_CHANNEL_CRC = 10,
};

// One plane's memory (or the CRC buffer's): an import, a dedicated kernel
// allocation or a private heap.
struct eglp_plane_memory {
    int32_t import_type;
    int32_t fd;
    uint64_t handle; // kernel memory; 0 for a private heap
    uint64_t pages;
    cmem_gpu_heap heap;
    egl_display *display;
};

struct egl_color_buffer_plane_desc {
    int32_t offset[4];
    int32_t line_stride[4];
    int32_t fd[4];
    int32_t import_type[4]; // 2 dma-buf, 0 plane not given
};

struct egl_color_buffer;
typedef void (*egl_color_buffer_destroy_hook)(egl_color_buffer *buffer);

struct eglp_color_buffer_plane {
    void *cpu;
    int64_t offset;
    uint32_t line_stride;
};

struct eglp_color_buffer_plane_memory {
    cmem_mapping mapping;
    cmem_gpu_mem mem;
    eglp_plane_memory *memory; // NULL: borrows the range of the plane before it
};

struct egl_color_buffer {
    void (*destroy)(egl_color_buffer *buffer);
    int32_t refcount; // atomic
    int64_t width;
    int64_t height;
    uint64_t format;
    uint32_t flags; // bit 0 CRC buffer allowed, bit 1 protected
    int32_t samples;
    uint8_t dedicated;
    cdeps_tracker *tracker;
    uint32_t plane_count;
    uint32_t surface_flags;
    uint32_t is_protected;
    int32_t crop[4];
    egl_display *display;
    int32_t age;
    egl_color_buffer_destroy_hook destroy_hook;
    eglp_color_buffer_plane planes[4];
    cmem_mapping crc_mapping;
    cmem_gpu_mem crc_mem;
    eglp_plane_memory *crc_memory;
    eglp_color_buffer_plane_memory plane_memory[4];
    pthread_mutex_t mutex;
    cutils_ptrdict user_properties;
    uint32_t sync_method;
    int32_t fence;
    uint32_t non_thread_safe;
    void *private_data;
    cobj_template *surface;
    cobj_template *msaa_surface;
    uint32_t rotation;
    uint32_t y_inversion;
};

struct egl_color_buffer_group {
    uint32_t count;
    egl_color_buffer **layers;
};

// Construction: a new buffer with one reference, or NULL.
VEXA_EXPORT egl_color_buffer *egl_color_buffer_new(egl_display *display, uint64_t format, uint32_t width,
                                                   uint32_t height, const eglp_config *config, int32_t y_inversion,
                                                   int32_t is_protected, int32_t dedicated,
                                                   egl_color_buffer_destroy_hook hook);
VEXA_EXPORT egl_color_buffer *egl_color_buffer_wrap_external(egl_display *display, int32_t import_type,
                                                             const int32_t *fd, int32_t offset, int32_t line_stride,
                                                             uint32_t width, uint32_t height, const eglp_config *config,
                                                             uint64_t format, int32_t y_inversion, int32_t is_protected,
                                                             int32_t crc_allowed, egl_color_buffer_destroy_hook hook);
VEXA_EXPORT egl_color_buffer *
egl_color_buffer_wrap_external_planar(egl_display *display, const egl_color_buffer_plane_desc *planes, uint32_t width,
                                      uint32_t height, const eglp_config *config, uint64_t format, int32_t y_inversion,
                                      int32_t is_protected, int32_t compressed_variant, int32_t crc_allowed,
                                      egl_color_buffer_destroy_hook hook);

VEXA_EXPORT void egl_color_buffer_retain(egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_release(egl_color_buffer *buffer);

// Plain field access.
VEXA_EXPORT int64_t egl_color_buffer_get_width(const egl_color_buffer *buffer);
VEXA_EXPORT int64_t egl_color_buffer_get_height(const egl_color_buffer *buffer);
VEXA_EXPORT uint64_t egl_color_buffer_get_format(const egl_color_buffer *buffer);
VEXA_EXPORT uint32_t egl_color_buffer_get_num_planes(const egl_color_buffer *buffer);
VEXA_EXPORT uint32_t egl_color_buffer_get_line_stride(const egl_color_buffer *buffer, uint32_t plane);
VEXA_EXPORT void *egl_color_buffer_get_mapped_address(const egl_color_buffer *buffer, uint32_t plane);
VEXA_EXPORT int32_t egl_color_buffer_get_age(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_age(egl_color_buffer *buffer, int32_t age);
VEXA_EXPORT void egl_color_buffer_increment_age(egl_color_buffer *buffer);
VEXA_EXPORT uint32_t egl_color_buffer_get_rotation(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_rotation(egl_color_buffer *buffer, uint32_t rotation);
VEXA_EXPORT void egl_color_buffer_set_transform(egl_color_buffer *buffer, uint32_t rotation, uint32_t y_inversion);
VEXA_EXPORT uint32_t egl_color_buffer_get_y_inversion(const egl_color_buffer *buffer);
VEXA_EXPORT uint32_t egl_color_buffer_is_protected(const egl_color_buffer *buffer);
VEXA_EXPORT int32_t egl_color_buffer_get_fence(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_fence(egl_color_buffer *buffer, int32_t fence);
VEXA_EXPORT uint32_t egl_color_buffer_get_early_display(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_early_display(egl_color_buffer *buffer, uint32_t sync_method);
VEXA_EXPORT uint32_t egl_color_buffer_get_non_thread_safe(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_non_thread_safe(egl_color_buffer *buffer, uint32_t value);
VEXA_EXPORT void *egl_color_buffer_get_private_data(const egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_set_private_data(egl_color_buffer *buffer, void *data);
VEXA_EXPORT void egl_color_buffer_get_crop_rectangle(const egl_color_buffer *buffer, int32_t out[4]);
VEXA_EXPORT void egl_color_buffer_set_crop_rectangle(egl_color_buffer *buffer, const int32_t rect[4]);

VEXA_EXPORT void egl_color_buffer_get_plane_dims(const egl_color_buffer *buffer, uint32_t plane, uint32_t *width,
                                                 uint32_t *height);
VEXA_EXPORT void egl_color_buffer_get_yuva_comp_sizes(uint64_t format, int32_t out[4]);
VEXA_EXPORT uint32_t egl_color_buffer_rgb_format_get_bpp(uint64_t format);
VEXA_EXPORT uint32_t egl_color_buffer_validate_format(uint64_t format);
VEXA_EXPORT uint32_t egl_color_buffer_validate_render_target(uint64_t format);

// EGL_SUCCESS, or EGL_BAD_ALLOC with the mappings this call made undone.
VEXA_EXPORT int32_t egl_color_buffer_map(egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_unmap(egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_flush_mapping_to_cpu(egl_color_buffer *buffer);
VEXA_EXPORT void egl_color_buffer_flush_mapping_to_gpu(egl_color_buffer *buffer);

VEXA_EXPORT uint32_t egl_color_buffer_user_property_set(egl_color_buffer *buffer, uint32_t key, void *value);
VEXA_EXPORT void egl_color_buffer_user_property_get(egl_color_buffer *buffer, uint32_t key, void **value);

VEXA_EXPORT egl_color_buffer_group *egl_color_buffer_group_create(egl_display *display, uint32_t count);
VEXA_EXPORT void egl_color_buffer_group_set_layer(egl_color_buffer_group *group, uint32_t index,
                                                  egl_color_buffer *buffer);
VEXA_EXPORT egl_color_buffer *egl_color_buffer_group_get_layer(const egl_color_buffer_group *group, uint32_t index);
VEXA_EXPORT uint32_t egl_color_buffer_group_get_num_layers(const egl_color_buffer_group *group);
VEXA_EXPORT void egl_color_buffer_group_free(egl_color_buffer_group *group);

// Internal operations of EGL and of the GLES side of EGL surfaces.
cobj_template *eglp_color_buffer_get_surface(egl_color_buffer *buffer);
cdeps_tracker *eglp_color_buffer_get_tracker(egl_color_buffer *buffer);
cobj_template *eglp_color_buffer_get_msaa_surface(egl_color_buffer *buffer);
void eglp_color_buffer_set_msaa_surface(egl_color_buffer *buffer, cobj_template *surface);
// 0, or 2 with the previous format and template kept.
uint32_t eglp_color_buffer_set_srgb(egl_color_buffer *buffer, uint32_t srgb);
const int32_t *eglp_color_buffer_get_dma_buf_fd(const egl_color_buffer *buffer);
int32_t eglp_color_buffer_get_import_type(const egl_color_buffer *buffer);
uint64_t eglp_color_buffer_get_memory_size(const egl_color_buffer *buffer);

// Native client buffers as GL buffer objects. EGL error codes.
int32_t eglp_native_buffer_get_size(void *client_buffer, uint64_t *size);
int32_t eglp_native_buffer_import(void *client_buffer, uint64_t size, uint32_t import_flags,
                                  cobj_buffer_template **out);
// The same for GLES's glBufferStorageExternalEXT, which names them weakly.
extern "C" int32_t egl_client_buffer_get_size(void *client_buffer, uint64_t *size);
extern "C" int32_t egl_client_buffer_import(void *client_buffer, uint64_t size, uint64_t memory_flags,
                                            cobj_buffer_template **out);

// The display of the calling thread's current context; NULL without one.
egl_display *eglp_current_display(void);

// The display's device heap, where its colour buffers and groups live.
cmem_heap *eglp_device_heap(egl_display *display);

#endif
