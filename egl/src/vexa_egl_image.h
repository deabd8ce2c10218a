#ifndef VEXA_EGL_IMAGE_H
#define VEXA_EGL_IMAGE_H

// EGL images: COBJ surfaces carried between APIs, made from GL textures and
// renderbuffers, Linux dma-bufs or window-system buffers. An image holds one
// reference on every plane's surface and the facts consumers ask for; its
// handle is the record's address, valid while it is on its display's list.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"
#include "osu/platform_dummy/vexa_export.h"

struct egl_image {
    cobj_template **planes;
    cutils_list_node link;
    int32_t import_type;
    const int32_t *dma_buf_fd;
    uint64_t memory_size;
    int32_t crop[4]; // x, y, width, height; width and height 0: no crop
    int32_t source_width;
    int32_t source_height;
    uint32_t plane_count;
};

// The question eglCreateImageKHR asks the kind-3 hooks of every attribute
// name, and the one it asks the kind-0 hooks for a colour buffer.
struct eglp_image_attribute_question {
    void *data;
    uint32_t target;
    int32_t attribute;
};

struct eglp_image_source_question {
    void *data;
    egl_display *display;
    void *buffer;
    uint32_t target;
    const int32_t *attributes;
    egl_color_buffer **out;
};

int32_t eglp_image_attribute_hook(void *question);

// The window system's check_image_target slot, NULL when the table lacks it.
struct egl_winsys_implementation;
typedef int32_t (*eglp_winsys_check_image_target_fn)(uint32_t target, int32_t attribute);
eglp_winsys_check_image_target_fn eglp_winsys_get_check_image_target(const egl_winsys_implementation *table);

// Display termination, the image mutex held: unlinks and frees every image.
void eglp_display_destroy_images(egl_display *display);

// EGL_SUCCESS with a new colour buffer over the dma-buf the attributes
// describe, or the error.
int32_t eglp_image_import_dma_buf(egl_display *display, void *buffer, const int32_t *attributes,
                                  egl_color_buffer **out);

// Accessors of GLES and OpenCL: the plane's surface with one more
// reference, NULL when the image is not on the display's list.
VEXA_EXPORT cobj_template *eglp_image_retain_color_buffer_for_display(egl_display *display, void *image,
                                                                      uint32_t plane);
VEXA_EXPORT cobj_template *eglp_image_retain_color_buffer(void *image, uint32_t plane);
VEXA_EXPORT uint32_t eglp_image_get_num_color_buffers(const void *image);
// 1 with the rectangle when a crop is set, else 0.
VEXA_EXPORT uint32_t eglp_image_get_crop(const void *image, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                                         int32_t *source_width, int32_t *source_height);
VEXA_EXPORT cctx_device_context *eglp_display_get_device_context(egl_display *display);

VEXA_EXPORT uint32_t vexa_egl_image_get_buffer_ext_type(void *image, void *unused, int32_t *out);
VEXA_EXPORT uint32_t vexa_egl_image_get_buffer_ext_phandle(void *image, void *unused, int32_t *out);
VEXA_EXPORT uint32_t vexa_egl_image_get_buffer_size(void *image, void *unused, uint64_t *out);

typedef void (*egl_blob_set_fn)(const void *key, long key_size, const void *value, long value_size);
typedef long (*egl_blob_get_fn)(const void *key, long key_size, void *value, long value_size);
VEXA_EXPORT int32_t egl_register_gles_blob_cache_callbacks(egl_display *display, egl_blob_set_fn set,
                                                           egl_blob_get_fn get);

#endif
