#ifndef VEXA_VCL_EGL_IMAGE_H
#define VEXA_VCL_EGL_IMAGE_H

// OpenCL images over EGL images: the checks and description of an EGL
// image, the storage that wraps its colour buffer, creation, and the
// acquire and release commands that bracket its use by OpenCL. The
// acquired state is VCL_MEM_ACQUIRED in the object's flags, which the
// submission back end reads before a command touches the object.

#include <pthread.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_image_descriptor.h"
#include "cl/src/vexa_vcl_image_format_table.h"
#include "device/vexa_cctx.h"
#include "surfaces/vexa_cobj.h"

class vcl_context;
class vcl_command_queue;
class vcl_mem_object;

// What the runtime asks of EGL: the device context of an initialised EGL
// display (NULL otherwise), and the colour buffer of a plane of one of the
// display's images with one more reference (NULL when there is none). The
// EGL side fills the table where it is linked; without it no display is
// known.
struct vcl_egl_image_ops {
    cctx_device_context *(*get_device_context)(void *display);
    cobj_template *(*retain_color_buffer)(void *display, void *image, uint32_t plane);
};
// Installs `ops` and returns the table it replaces.
const vcl_egl_image_ops *vcl_egl_image_set_ops(const vcl_egl_image_ops *ops);

// The storage of an EGL-image object: the image storage over the colour
// buffer's instance (whose composite view kernels bind), with the colour
// buffer, its memory flags and the mutex under which the acquired bit
// changes. The object's image backing and its record's backing.
class vcl_egl_image_storage final : public vcl_image_backing {
  public:
    // The colour buffer, the mutex, then the image storage's parts.
    void destroy() override;
    // The storage is the colour buffer's: never made again.
    uint32_t init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor) override;

    cobj_template *color_buffer = nullptr; // retained
    uint64_t memory_flags = 0;
    pthread_mutex_t mutex;
    bool acquire_mutex_made = false;
};

// The EGL image's description as an OpenCL 2D image.
struct vcl_egl_image_description {
    vcl_image_descriptor descriptor;
    vcl_image_format format;
    uint64_t size;
};

// 0; 18 for a display without a device context or a colour buffer that
// cannot be written when `flags` allow writing; 22 for a display of
// another device context than the context's; 56 for an image without a
// colour buffer.
uint32_t vcl_egl_image_check(void *display, void *image, uint64_t flags, vcl_context *context);
// 0; 18 without a device context; 56 without a colour buffer, for a
// zero or 3D size or for rows stored bottom-up; the format conversion's
// status.
uint32_t vcl_egl_image_describe(void *display, void *image, vcl_egl_image_description *out);
// The storage of `object` (made from `display`'s `image`) attached as its
// image backing: 0, or 2 with nothing left behind.
uint32_t vcl_egl_image_storage_create(cctx_device_context *ctx, vcl_mem_object *object);
// A 2D image over the EGL image with the validated `flags`, or NULL with
// the status.
vcl_mem_object *vcl_context_create_from_egl_image(vcl_context *context, uint64_t flags, void *display, void *image,
                                                  uint32_t *status);

// The two host commands over `count` objects checked by the entry point:
// 0 or the status.
uint32_t vcl_enqueue_egl_acquire(vcl_command_queue *queue, uint32_t count, vcl_mem_object *const *objects,
                                 uint32_t wait_count, const cl_event *wait_list, cl_event *event);
uint32_t vcl_enqueue_egl_release(vcl_command_queue *queue, uint32_t count, vcl_mem_object *const *objects,
                                 uint32_t wait_count, const cl_event *wait_list, cl_event *event);

#endif
