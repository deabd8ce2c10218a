// Entry points of images: the three creation calls with their checks in
// their order, the supported formats and the image information.

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Turns OpenCL image calls into the runtime's own descriptors and passes them to vcl_image_create,
// vcl_context_get_supported_image_formats or vcl_image_get_info. A creation call resolves the
// context, checks the format and fills a zeroed descriptor, which vclp_check_extents and, for
// clCreateImage, vclp_check_parent then adjust. vclp_create finishes for all three: flags, host
// pointer, pitches and devices, stopping at the first error. The order matters because later
// checks read what earlier ones wrote: the pitch check uses the normalised height and
// memory_object, and the device check takes the completed descriptor and flags.
bool vclp_format_valid(const cl_image_format *f)
{
    // The ranges are tested before anything is subtracted, since both fields are unsigned and a
    // smaller value would wrap to a huge index.
    if (f == nullptr || f->image_channel_order < 0x10B0 || f->image_channel_order > 0x10C6 ||
        f->image_channel_data_type < 0x10D0 || f->image_channel_data_type > 0x10DE)
        return false;
    return vcl_image_format_is_valid({f->image_channel_order - 0x10B0u, f->image_channel_data_type - 0x10D0u});
}

// Expects a format that vclp_format_valid accepted, as nothing is checked here. CL_RGBA, 0x10B5,
// gives order 5, which is VCL_ORDER_RGBA, and CL_UNORM_INT8, 0x10D2, gives type 2.
vcl_image_format vclp_format(const cl_image_format *f)
{
    return {f->image_channel_order - 0x10B0u, f->image_channel_data_type - 0x10D0u};
}

// The extents a kind needs are non-zero; the others become 1.
cl_int vclp_check_extents(vcl_image_descriptor *d)
{
    if (d->width == 0)
        return CL_INVALID_IMAGE_SIZE;
    bool uses_height =
        d->kind == VCL_IMAGE_KIND_2D || d->kind == VCL_IMAGE_KIND_3D || d->kind == VCL_IMAGE_KIND_2D_ARRAY;
    bool uses_depth = d->kind == VCL_IMAGE_KIND_3D;
    bool uses_array = d->kind == VCL_IMAGE_KIND_2D_ARRAY || d->kind == VCL_IMAGE_KIND_1D_ARRAY;
    if ((uses_height && d->height == 0) || (uses_depth && d->depth == 0) || (uses_array && d->array_size == 0))
        return CL_INVALID_IMAGE_SIZE;
    // Later steps multiply by these fields and compare them, so an unused one can't stay 0: a 1D
    // image's slice pitch is its row pitch times height. Whatever the caller left there is
    // overwritten, so a 2D image passed with depth 7 goes on with depth 1.
    if (!uses_height)
        d->height = 1;
    if (!uses_depth)
        d->depth = 1;
    if (!uses_array)
        d->array_size = 1;
    return CL_SUCCESS;
}

bool vclp_srgb_pair(uint32_t a, uint32_t b)
{
    // Matches in both directions, so RGBA over sRGBA and sRGBA over RGBA both pass, while RGBA
    // with sBGRA does not.
    auto pair = [](uint32_t x, uint32_t y, uint32_t p, uint32_t q) { return (x == p && y == q) || (x == q && y == p); };
    return pair(a, b, VCL_ORDER_RGB, VCL_ORDER_SRGB) || pair(a, b, VCL_ORDER_RGBA, VCL_ORDER_SRGBA) ||
           pair(a, b, VCL_ORDER_BGRA, VCL_ORDER_SBGRA);
}

// The memory object of a descriptor, as the parent the image gets.
cl_int vclp_check_parent(cl_mem handle, const vcl_image_format &format, vcl_image_descriptor *d)
{
    // Cleared first, so a success return without a parent leaves null, which the later checks read
    // as "no parent".
    d->memory_object = nullptr;
    if (d->kind == VCL_IMAGE_KIND_1D_BUFFER) {
        vcl_mem_object *buffer = vcl_mem_object::from_handle(handle);
        if (buffer == nullptr || buffer->kind != VCL_MEM_KIND_BUFFER)
            return CL_INVALID_IMAGE_DESCRIPTOR;
        d->memory_object = buffer;
        return CL_SUCCESS;
    }
    if (d->kind != VCL_IMAGE_KIND_2D || handle == nullptr)
        return CL_SUCCESS;
    vcl_mem_object *object = vcl_mem_object::from_handle(handle);
    if (object == nullptr)
        return CL_INVALID_IMAGE_DESCRIPTOR;
    // The pitch rules of this case are left to vclp_check_pitches, which recognises it by a parent
    // that is not an image.
    if (object->kind == VCL_MEM_KIND_BUFFER) {
        d->memory_object = object;
        return CL_SUCCESS;
    }
    if (object->kind != VCL_MEM_KIND_IMAGE2D)
        return CL_INVALID_IMAGE_DESCRIPTOR;
    const vcl_image_format &other = object->u.image.format;
    const vcl_image_descriptor &od = object->u.image.descriptor;
    // Type and extents must equal the parent's, and so must the order unless the two differ only
    // by sRGB. Depth and array size can be compared directly because vclp_check_extents already
    // set the unused ones of this descriptor to 1.
    if (other.type != format.type || (other.order != format.order && !vclp_srgb_pair(other.order, format.order)) ||
        od.width != d->width || od.height != d->height || od.depth != d->depth || od.array_size != d->array_size)
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    // A parent that itself sits on another object is replaced by that object. An image over image
    // B, which is over buffer A, records A, and vclp_check_pitches then applies the buffer
    // alignment to it.
    d->memory_object = od.memory_object != nullptr ? od.memory_object : object;
    return CL_SUCCESS;
}

// The flags with a parent's restrictions: CL_SUCCESS or CL_INVALID_VALUE.
cl_int vclp_check_flags(const vcl_image_format &format, const vcl_image_descriptor *d, uint64_t flags, uint64_t *out)
{
    // Set before the checks, so a YUV order counts as a YUV request even when the caller left the
    // flag out.
    if (format.order >= VCL_ORDER_YUV_FIRST)
        flags |= VCL_MEM_YUV;
    if (((flags & VCL_MEM_YUV) != 0 && (d->kind == VCL_IMAGE_KIND_2D_ARRAY || d->kind == VCL_IMAGE_KIND_1D_ARRAY)) ||
        vcl_mem_flags_check(d, flags, out) != 0)
        return CL_INVALID_VALUE;
    const vcl_mem_object *parent = d->memory_object;
    if (parent == nullptr)
        return CL_SUCCESS;
    uint64_t p = vcl_mem_object_flags(parent);
    // These tests read this call's flags, not the result in *out. A parent that the host may only
    // write refuses a read-only image and the reverse, and a no-access parent refuses both. Group
    // bits may be left out, but when given they must equal the parent's exactly, so a subset is
    // refused too.
    if (((p & CL_MEM_HOST_WRITE_ONLY) != 0 && (flags & CL_MEM_HOST_READ_ONLY) != 0) ||
        ((p & CL_MEM_HOST_READ_ONLY) != 0 && (flags & CL_MEM_HOST_WRITE_ONLY) != 0) ||
        ((p & CL_MEM_HOST_NO_ACCESS) != 0 && (flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY)) != 0) ||
        ((flags & VCL_MEM_GROUP_BITS) != 0 && (flags & VCL_MEM_GROUP_BITS) != (p & VCL_MEM_GROUP_BITS)) ||
        ((flags & VCL_MEM_YUV) != 0 && !parent->is_image()))
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

cl_int vclp_check_host_ptr(uint64_t flags, const void *host_ptr, const vcl_image_descriptor *d)
{
    // The order picks the error when several rules are broken: a pointer without USE or COPY is
    // CL_INVALID_HOST_PTR even if there is a parent, and only a pointer the flags ask for gets as
    // far as the CL_INVALID_VALUE of the parent test.
    bool wants = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
    if (host_ptr != nullptr && !wants)
        return CL_INVALID_HOST_PTR;
    if (host_ptr != nullptr && d->memory_object != nullptr)
        return CL_INVALID_VALUE;
    if (host_ptr == nullptr && wants)
        return CL_INVALID_HOST_PTR;
    return CL_SUCCESS;
}

cl_int vclp_check_pitches(vcl_context *context, const vcl_image_format &format, vcl_image_descriptor *d,
                          const void *host_ptr)
{
    // Fills in pitches left at 0 and checks those given, so on success both are set in d.
    uint64_t e = vcl_image_format_element_size(format);
    bool from_buffer = d->kind == VCL_IMAGE_KIND_2D && d->memory_object != nullptr && !d->memory_object->is_image();
    // With neither host memory nor a parent there is no existing layout to describe, so a non-zero
    // row pitch is refused, as is a slice pitch for the kinds that have slices.
    bool free_pitch = host_ptr == nullptr && d->memory_object == nullptr;
    // Counted in pixels, and 1 except for a 2D image over a buffer. It is a divisor below, hence
    // the replacement of 0.
    uint64_t a = from_buffer && context->device_count != 0 ? context->devices[0]->image_pitch_alignment : 1;
    if (a == 0)
        a = 1;
    uint64_t minimum;
    if (vcl_size_mul(&minimum, d->width, e) != 0)
        return CL_INVALID_IMAGE_SIZE;
    if (d->row_pitch == 0) {
        uint64_t width = d->width;
        // The unsigned sum may wrap, which shows as a result below the original width. Otherwise
        // the width is rounded up to a multiple of a: with a = 64, 100 becomes 163 / 64 * 64 =
        // 128, and at 4 bytes a pixel the row pitch is 512.
        if (from_buffer && (width += a - 1) < d->width)
            return CL_INVALID_IMAGE_SIZE;
        if (from_buffer)
            width = width / a * a;
        if (vcl_size_mul(&d->row_pitch, width, e) != 0)
            return CL_INVALID_IMAGE_SIZE;
    } else if (free_pitch || d->row_pitch < minimum || d->row_pitch % e != 0) {
        return CL_INVALID_IMAGE_SIZE;
    }
    // The remaining kinds take the last branch, where the slice pitch is computed and replaces
    // what the caller passed.
    if (d->kind == VCL_IMAGE_KIND_3D || d->kind == VCL_IMAGE_KIND_2D_ARRAY || d->kind == VCL_IMAGE_KIND_1D_ARRAY) {
        // The least slice pitch is one row for a 1D array and row pitch times height for the
        // others. With a row pitch of 512 and a height of 10 that is 5120: a given 5632 passes as
        // 11 rows, while 5376 fails because it is 10.5 rows.
        uint64_t slice = d->row_pitch;
        if (d->kind != VCL_IMAGE_KIND_1D_ARRAY && vcl_size_mul(&slice, d->row_pitch, d->height) != 0)
            return CL_INVALID_IMAGE_SIZE;
        if (d->slice_pitch == 0)
            d->slice_pitch = slice;
        else if (free_pitch || d->slice_pitch < slice || d->slice_pitch % d->row_pitch != 0)
            return CL_INVALID_IMAGE_SIZE;
    } else if (vcl_size_mul(&d->slice_pitch, d->row_pitch, d->height) != 0) {
        return CL_INVALID_IMAGE_SIZE;
    }
    // A row pitch computed above passes by construction, so this concerns a given one. With 4-byte
    // pixels and a = 64 the step is 256: 512 passes, while 400 is refused although it holds 100
    // pixels.
    uint64_t step;
    if (from_buffer && (vcl_size_mul(&step, e, a) != 0 || d->row_pitch % step != 0))
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    return CL_SUCCESS;
}

cl_int vclp_check_devices(vcl_context *context, const vcl_image_format &format, const vcl_image_descriptor *d,
                          uint64_t flags)
{
    if (context->device_count == 0)
        return CL_INVALID_OPERATION;
    // Devices without image support are passed over, but each one with it must list the format and
    // allow the extents, so one refusal ends the call. If none supports images, the answer is the
    // same as for a context with no devices.
    bool any = false;
    for (uint64_t i = 0; i < context->device_count; i++) {
        vcl_device *device = context->devices[i];
        if ((device->capabilities & VCL_DEVICE_IMAGE_SUPPORT) == 0)
            continue;
        any = true;
        uint32_t status = vcl_device_check_image_format(context, device, format, d->kind, flags);
        if (status == VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED)
            return CL_IMAGE_FORMAT_NOT_SUPPORTED;
        if (status != VCL_STATUS_SUCCESS)
            return CL_OUT_OF_HOST_MEMORY;
        if (vcl_image_descriptor_fits_device(d, device) != VCL_STATUS_SUCCESS)
            return CL_INVALID_IMAGE_SIZE;
    }
    return any ? CL_SUCCESS : CL_INVALID_OPERATION;
}

// Steps from the flags on, which all three creation calls share.
cl_mem vclp_create(vcl_context *context, cl_mem_flags flags, const vcl_image_format &format, vcl_image_descriptor *d,
                   void *host_ptr, cl_int *errcode_ret)
{
    // Receives the flag word the device check and the creation use, while flags stays as the
    // caller gave it for the host pointer test.
    uint64_t checked = 0;
    cl_int error = vclp_check_flags(format, d, flags, &checked);
    // The host-pointer bits an image inherits from its parent say how the
    // parent was made, not what this call passes.
    if (error == CL_SUCCESS)
        error = vclp_check_host_ptr(flags, host_ptr, d);
    // Has to precede the device check and the creation, because it writes the pitches into d.
    if (error == CL_SUCCESS)
        error = vclp_check_pitches(context, format, d, host_ptr);
    if (error == CL_SUCCESS)
        error = vclp_check_devices(context, format, d, checked);
    if (error != CL_SUCCESS) {
        *errcode_ret = error;
        return nullptr;
    }
    uint32_t status;
    vcl_mem_object *image = vcl_image_create(context, nullptr, checked, format, d, host_ptr, &status);
    *errcode_ret = vcl_status_to_cl_error(status);
    return image != nullptr ? image->handle() : nullptr;
}

} // namespace

// Errors come in a fixed order: context, format, image type, extents, mip levels and samples,
// parent, then the steps of vclp_create. A bad format together with a zero width therefore reports
// the format.
VEXA_EXPORT cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags,
                                             const cl_image_format *image_format, const cl_image_desc *image_desc,
                                             void *host_ptr, cl_int *errcode_ret)
{
    // The caller may pass no error pointer; the local lets the code below write through it without
    // testing.
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    if (!vclp_format_valid(image_format)) {
        *errcode_ret = CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
        return nullptr;
    }
    if (image_desc == nullptr || image_desc->image_type < 0x10F0 || image_desc->image_type > 0x10F7) {
        *errcode_ret = CL_INVALID_IMAGE_DESCRIPTOR;
        return nullptr;
    }
    vcl_image_descriptor d{};
    d.kind = image_desc->image_type - 0x10F0u;
    d.width = image_desc->image_width;
    d.height = image_desc->image_height;
    d.depth = image_desc->image_depth;
    d.array_size = image_desc->image_array_size;
    d.row_pitch = image_desc->image_row_pitch;
    d.slice_pitch = image_desc->image_slice_pitch;
    cl_int error = vclp_check_extents(&d);
    if (error == CL_SUCCESS && (image_desc->num_mip_levels != 0 || image_desc->num_samples != 0))
        error = CL_INVALID_IMAGE_DESCRIPTOR;
    vcl_image_format format = vclp_format(image_format);
    if (error == CL_SUCCESS)
        error = vclp_check_parent(image_desc->mem_object, format, &d);
    if (error != CL_SUCCESS) {
        *errcode_ret = error;
        return nullptr;
    }
    return vclp_create(c, flags, format, &d, host_ptr, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateImage);

// Takes no parent, and the zeroed descriptor leaves memory_object null, so a non-zero row pitch is
// accepted only along with a host pointer.
VEXA_EXPORT cl_mem CL_API_CALL clCreateImage2D(cl_context context, cl_mem_flags flags,
                                               const cl_image_format *image_format, size_t image_width,
                                               size_t image_height, size_t image_row_pitch, void *host_ptr,
                                               cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    if (!vclp_format_valid(image_format)) {
        *errcode_ret = CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
        return nullptr;
    }
    vcl_image_descriptor d{};
    d.kind = VCL_IMAGE_KIND_2D;
    d.width = image_width;
    d.height = image_height;
    d.row_pitch = image_row_pitch;
    cl_int error = vclp_check_extents(&d);
    if (error != CL_SUCCESS) {
        *errcode_ret = error;
        return nullptr;
    }
    return vclp_create(c, flags, vclp_format(image_format), &d, host_ptr, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateImage2D);

// The 3D kind uses its depth, so a depth of 0 is refused here instead of becoming 1 as it does for
// a 2D image.
VEXA_EXPORT cl_mem CL_API_CALL clCreateImage3D(cl_context context, cl_mem_flags flags,
                                               const cl_image_format *image_format, size_t image_width,
                                               size_t image_height, size_t image_depth, size_t image_row_pitch,
                                               size_t image_slice_pitch, void *host_ptr, cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    if (!vclp_format_valid(image_format)) {
        *errcode_ret = CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
        return nullptr;
    }
    vcl_image_descriptor d{};
    d.kind = VCL_IMAGE_KIND_3D;
    d.width = image_width;
    d.height = image_height;
    d.depth = image_depth;
    d.row_pitch = image_row_pitch;
    d.slice_pitch = image_slice_pitch;
    cl_int error = vclp_check_extents(&d);
    if (error != CL_SUCCESS) {
        *errcode_ret = error;
        return nullptr;
    }
    return vclp_create(c, flags, vclp_format(image_format), &d, host_ptr, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateImage3D);

VEXA_EXPORT cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context, cl_mem_flags flags,
                                                          cl_mem_object_type image_type, cl_uint num_entries,
                                                          cl_image_format *image_formats, cl_uint *num_image_formats)
{
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr)
        return CL_INVALID_CONTEXT;
    uint64_t checked;
    // A null image_formats is fine with any num_entries, since such a call only asks for the
    // count.
    if (vcl_mem_flags_check(nullptr, flags, &checked) != 0 || image_type < 0x10F0 || image_type > 0x10F7 ||
        (image_formats != nullptr && num_entries == 0))
        return CL_INVALID_VALUE;
    // Flags without access bits count as read-write, as the check made them.
    vcl_image_format table[VCL_IMAGE_FORMAT_ROW_COUNT];
    uint32_t count = 0;
    uint32_t status = vcl_context_get_supported_image_formats(c, checked, image_type - 0x10F0u,
                                                              VCL_IMAGE_FORMAT_ROW_COUNT, table, &count);
    if (status != VCL_STATUS_SUCCESS)
        return vcl_status_to_cl_error(status);
    // Writes the smaller of the two counts but reports the full one, so a caller can ask for the
    // size first. With 30 formats and room for 10, 10 are written and *num_image_formats is 30.
    for (uint32_t i = 0; image_formats != nullptr && i < count && i < num_entries; i++)
        image_formats[i] = {table[i].order + 0x10B0u, table[i].type + 0x10D0u};
    if (num_image_formats != nullptr)
        *num_image_formats = count;
    return CL_SUCCESS;
}
VCL_LOCAL_ALIAS(clGetSupportedImageFormats);

VEXA_EXPORT cl_int CL_API_CALL clGetImageInfo(cl_mem image, cl_image_info param_name, size_t param_value_size,
                                              void *param_value, size_t *param_value_size_ret)
{
    vcl_mem_object *object = vcl_mem_object::from_handle(image);
    // Buffers share the cl_mem handle type, so a valid handle alone does not make an image.
    if (object == nullptr || !object->is_image())
        return CL_INVALID_MEM_OBJECT;
    // Bounds the index to 0-10 before the subtraction; CL_IMAGE_WIDTH, 0x1114, becomes 4.
    if (param_name < 0x1110 || param_name > 0x111A)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(
        vcl_image_get_info(object, param_name - 0x1110u, param_value_size, param_value, param_value_size_ret));
}
VCL_LOCAL_ALIAS(clGetImageInfo);
