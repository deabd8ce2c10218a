#ifndef VEXA_VCL_IMAGE_H
#define VEXA_VCL_IMAGE_H

// Image memory objects: format validity and element sizes, the surface
// format words of CL formats, the storage of images on a COBJ image surface
// with its region operations, creation, aliases, the device format checks
// and the image information.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_image_descriptor.h"
#include "cl/src/vexa_vcl_image_format_table.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "surfaces/vexa_cobj.h"

class vcl_context;
class vcl_device;
class vcl_mem_object;

// Channel order indexes the image code names.
enum : uint32_t {
    VCL_ORDER_R = 0,
    VCL_ORDER_A = 1,
    VCL_ORDER_RGB = 4,
    VCL_ORDER_RGBA = 5,
    VCL_ORDER_BGRA = 6,
    VCL_ORDER_RGBX = 0x10BC - 0x10B0,
    VCL_ORDER_SRGB = 0x10BF - 0x10B0,
    VCL_ORDER_SRGBX = 0x10C0 - 0x10B0,
    VCL_ORDER_SRGBA = 0x10C1 - 0x10B0,
    VCL_ORDER_SBGRA = 0x10C2 - 0x10B0,
    VCL_ORDER_YUV_FIRST = 20,
};

// Classes of surface format words.
enum : uint32_t {
    VCL_FORMAT_CLASS_NORMAL = 0,
    VCL_FORMAT_CLASS_EGL = 1,
    VCL_FORMAT_CLASS_YUV = 2,
};

// Bytes of one pixel; whether the order and type may go together at all.
uint64_t vcl_image_format_element_size(const vcl_image_format &format);
bool vcl_image_format_is_valid(const vcl_image_format &format);

// The surface format word of a CL format (0 when the table has no row for
// it), and the CL format of a word: 0, or 13 when no row matches.
cobj_format vcl_image_format_to_cobj(const vcl_image_format &format, uint32_t format_class);
uint32_t vcl_image_format_from_cobj(cobj_format word, vcl_image_format *out);

// The access class of the table that memory flags ask for.
uint32_t vcl_image_access_of_flags(uint64_t flags);

// 0 when the device lists `format` for the access of `flags` and `kind`;
// 13 when not, 2 when its list cannot be made.
uint32_t vcl_device_check_image_format(vcl_context *context, vcl_device *device, const vcl_image_format &format,
                                       uint32_t kind, uint64_t flags);
// The same search in a list the caller holds.
uint32_t vcl_device_format_in_list(vcl_device *device, const vcl_image_format &format, uint32_t kind, uint64_t flags,
                                   const vcl_image_format *list, uint32_t count);
// The union of the devices' lists, first device first: up to `entries`
// formats into `out` (may be NULL), the union's size into *count. 0 or 2.
uint32_t vcl_context_get_supported_image_formats(vcl_context *context, uint64_t flags, uint32_t kind, uint32_t entries,
                                                 vcl_image_format *out, uint32_t *count);

// The image's sizes against the device's maxima: 0 or 29.
uint32_t vcl_image_check_device_limits(vcl_mem_object *image, vcl_device *device);
// The same for a descriptor not yet in an object.
uint32_t vcl_image_descriptor_fits_device(const vcl_image_descriptor *descriptor, vcl_device *device);
// The box [origin, origin + region) against the image's extents: 0 or 18.
uint32_t vcl_image_check_region(vcl_mem_object *image, const size_t origin[3], const size_t region[3]);

// An image's storage: a COBJ image surface, the composite view over it and
// the CPU mapping of its memory. Region coordinates on the image side are
// pixels; on the memory side, bytes of x and the descriptor's pitches.
class vcl_image_backing : public vcl_mem_backing {
  public:
    // The first pixel: the surface memory may hold the plane at an offset.
    // Mapped under the mapping mutex when no mapping is there yet.
    void *cpu_pointer() override;
    uint64_t gpu_address() override;
    uint64_t content_size() override;
    void sync_to_gpu(uint64_t offset, uint64_t size) override;
    void sync_to_cpu(uint64_t offset, uint64_t size) override;
    uint32_t copy_image_region(vcl_mem_backing *other, const vcl_copy_desc *desc) override;
    void destroy() override;
    uint32_t read_image_region(void *pointer, const vcl_copy_desc *desc) override;
    uint32_t write_image_region(const void *pointer, const vcl_copy_desc *desc) override;
    void pitches(uint64_t *row, uint64_t *slice) override;
    // vcl_image_backing_init without a parent, for the backing's own format
    // (channel order and type); 3 when the backing already has a surface.
    uint32_t init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor) override;

    cctx_device_context *ctx = nullptr;
    cobj_image_surface_template *surface = nullptr;
    cobj_instance *instance = nullptr; // the surface's, retained
    cobj_image_view_template *view = nullptr;
    cobj_composite_instance *composite = nullptr; // retained
    cobj_format word = 0;
    cobj_format hardware_bits = 0;
    uint32_t channel_type = 0;
    uint32_t channel_order = 0;
    uint64_t row_pitch = 0;
    uint64_t slice_pitch = 0;
    uint64_t element_size = 0;
    uint32_t layers = 1; // 1D arrays keep layers in rows, 2D arrays in slices
    uint64_t plane_offset = 0;
    cmem_mapping mapping{};
    std::atomic<bool> mapped{false};
    pthread_mutex_t mapping_mutex;
    bool mutex_made = false;
    vcl_mem_backing *parent_backing = nullptr; // the memory wrapped, retained
};

// The surface, views, mapping and layout of an allocated backing with no
// surface yet, over new memory or over `parent_range` (kept alive through
// `parent_backing`): 0, or 2 with everything it made given back.
uint32_t vcl_image_backing_init(vcl_image_backing *backing, uint64_t allocation_bits, const vcl_image_format &format,
                                const vcl_image_descriptor *descriptor, const cobj_memory_range *parent_range,
                                vcl_mem_backing *parent_backing, cobj_memory_range *range_out);

// A backing over new surface memory: 0, or 2.
// *range_out receives the surface memory.
uint32_t vcl_image_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                  const vcl_image_format &format, const vcl_image_descriptor *descriptor,
                                  cobj_memory_range *range_out);
// The same over a parent's memory (a buffer's, or another image's
// surface), which `parent_backing` keeps alive as long as the surface.
uint32_t vcl_image_backing_create_over(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                       const vcl_image_format &format, const vcl_image_descriptor *descriptor,
                                       const cobj_memory_range *parent_range, vcl_mem_backing *parent_backing,
                                       cobj_memory_range *range_out);

// An image of the validated flags (host pointer only with USE or COPY),
// or NULL with the status.
vcl_mem_object *vcl_image_create(vcl_context *context, const uint64_t *properties, uint64_t flags,
                                 const vcl_image_format &format, const vcl_image_descriptor *descriptor, void *host_ptr,
                                 uint32_t *status);
// An image over the storage of `image` with channel order `order`.
vcl_mem_object *vcl_image_create_alias(vcl_mem_object *image, uint32_t order, uint32_t *status);

// The slot of a command over the pixels [origin, origin + region) of an
// image, at its storage's pitches; a YUV image's slot covers its whole
// storage.
struct vcl_command_resource;
void vcl_resource_set_image_region(vcl_command_resource *slot, vcl_mem_object *image, const uint64_t origin[3],
                                   const uint64_t region[3], uint8_t before, uint8_t after);

// Parameter index = CL name - 0x1110 (0-10): 0 or 18.
uint32_t vcl_image_get_info(vcl_mem_object *image, uint32_t index, size_t size, void *value, size_t *size_ret);

#endif
