// Fill commands: the entry points' checks in their order, the choice of
// the built-in fill kernel, its two arguments (the memory object and the
// pattern or colour) and the NDRange that writes one element per
// work-item. Alpha and sRGB images are filled through an alias of the
// order the kernels can write, with the colour converted to match.

#include "cl/src/vexa_vcl_fill.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_enqueue_kernel.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_kernel_cache.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Channel types less 0x10D0.
enum : uint32_t {
    // CL_UNORM_INT8 is 0x10D2, hence 2. Types without a constant here, such as the 16-bit
    // normalised and the floating-point ones, fall into the float4 class.
    VCLP_UNORM_INT8 = 2,
    VCLP_SIGNED_INT8 = 7,
    VCLP_SIGNED_INT16 = 8,
    VCLP_SIGNED_INT32 = 9,
    VCLP_UNSIGNED_INT8 = 10,
    VCLP_UNSIGNED_INT16 = 11,
    VCLP_UNSIGNED_INT32 = 12,
};

// Linear to sRGB for one component, with the result in 0 to 1. An input of 0.001 takes the linear
// part and gives 0.01292; 0.5 takes the power part and gives about 0.735.
float vclp_srgb_encode(float x)
{
    // A NaN fails both comparisons of the clamp below and would pass through it, so it is turned
    // into 0 first.
    if (isnan(x))
        return 0.0f;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    if (x < 0.0031308f)
        return 12.92f * x;
    return static_cast<float>(1.055 * static_cast<double>(powf(x, 0.41666666f)) - 0.055);
}

// The kernel of one image kind and colour class: the name's middle part
// and its work dimensions, by memory-object kind.
struct vclp_image_kernel {
    const char *kind;
    uint32_t dimensions;
};

// Returns false for kinds that are not images and leaves `out` unset, so the caller must test the
// result before using it.
bool vclp_image_kernel_of(uint32_t kind, vclp_image_kernel *out)
{
    switch (kind) {
    case VCL_MEM_KIND_IMAGE2D:
        *out = {"2d", 2};
        return true;
    case VCL_MEM_KIND_IMAGE3D:
        *out = {"3d", 3};
        return true;
    // The layer index of an array image counts as a further dimension, so a 2D array runs
    // three-dimensional and a 1D array two-dimensional.
    case VCL_MEM_KIND_IMAGE2D_ARRAY:
        *out = {"2d_array", 3};
        return true;
    case VCL_MEM_KIND_IMAGE1D:
        *out = {"1d", 1};
        return true;
    case VCL_MEM_KIND_IMAGE1D_ARRAY:
        *out = {"1d_array", 2};
        return true;
    case VCL_MEM_KIND_IMAGE1D_BUFFER:
        *out = {"1d_buffer", 1};
        return true;
    default:
        return false;
    }
}

// Colour classes: 0 int4, 1 uint4, 2 float4.
uint32_t vclp_color_class(uint32_t type)
{
    switch (type) {
    case VCLP_SIGNED_INT8:
    case VCLP_SIGNED_INT16:
    case VCLP_SIGNED_INT32:
        return 0;
    case VCLP_UNSIGNED_INT8:
    case VCLP_UNSIGNED_INT16:
    case VCLP_UNSIGNED_INT32:
        return 1;
    // Normalised and floating-point formats both take their fill colour as four floats.
    default:
        return 2;
    }
}

// Indexed by the result of vclp_color_class, so the order must follow its numbering.
const char *const vclp_color_class_names[3] = {"int4", "uint4", "float4"};

// What names each fill kernel in the internal-kernel cache: the pattern
// size of a buffer fill, or the image kind and colour class of an image
// fill above every pattern size.
uint64_t vclp_buffer_kernel_value(uint64_t pattern_size)
{
    return pattern_size;
}

uint64_t vclp_image_kernel_value(uint32_t kind, uint32_t color_class)
{
    // The shift leaves the two low bits for the colour class: kind 3 with class 2 would give 0x100
    // | 0xC | 2 = 0x10E. Bit 8 keeps image keys above the largest pattern size, 128. Kinds must
    // stay below 64 to keep clear of that bit.
    return 0x100u | static_cast<uint64_t>(kind) << 2 | color_class;
}

// The order an 8-bit normalised image is filled through, or -1 when it is
// filled as it is.
int32_t vclp_fill_target_order(const vcl_image_format &format)
{
    if (format.type != VCLP_UNORM_INT8)
        return -1;
    switch (format.order) {
    // The fill colour's alpha goes into the red channel of the alias, which is why
    // vcl_enqueue_fill_image swaps the two components for this order.
    case VCL_ORDER_A:
        return VCL_ORDER_R;
    case VCL_ORDER_SRGB:
        return VCL_ORDER_RGB;
    case VCL_ORDER_SRGBX:
        return VCL_ORDER_RGBX;
    case VCL_ORDER_SRGBA:
        return VCL_ORDER_RGBA;
    case VCL_ORDER_SBGRA:
        return VCL_ORDER_BGRA;
    default:
        return -1;
    }
}

// The kernel's per-device data for the queue's device and its fixed
// work-group size: 0, 34 or 44.
uint32_t vclp_check_device_kernel(vcl_kernel *kernel, vcl_command_queue *queue)
{
    // A null entry means the program has no kernel for this device.
    vcl_device_kernel *dk = kernel->device_kernels[queue->device->device_index];
    if (dk == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    // The fills pass no local size to the NDRange, so a kernel that demands a fixed one cannot be
    // run by them.
    return (dk->flags & VCL_KERNEL_REQUIRED_SIZE) != 0 ? VCL_STATUS_INVALID_WORK_GROUP_SIZE : VCL_STATUS_SUCCESS;
}

// Arguments 0 (the memory object) and 1 (the value) of a fill kernel.
uint32_t vclp_set_fill_args(vcl_kernel *kernel, vcl_mem_object *object, const void *value, uint64_t value_size)
{
    const cl_mem handle = object->handle();
    uint32_t status = vcl_kernel_set_arg_unchecked(kernel, 0, sizeof handle, &handle);
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_kernel_set_arg_unchecked(kernel, 1, value_size, value);
    return status;
}

// Body of the host command that stands for an empty buffer fill.
uint32_t vclp_no_work(vcl_host_work *)
{
    return VCL_STATUS_SUCCESS;
}

} // namespace

void vcl_fill_color_to_srgb(const float in[4], float out[4])
{
    for (int i = 0; i < 3; i++)
        out[i] = vclp_srgb_encode(in[i]);
    // Alpha is not gamma-encoded in sRGB formats and is copied unchanged.
    out[3] = in[3];
}

void vcl_fill_color_swap_alpha(const float in[4], float out[4])
{
    // Built in a temporary so that `in` and `out` may be the same array. {0, 0, 0, 0.5} becomes
    // {0.5, 0, 0, 0}.
    const float swapped[4] = {in[3], in[1], in[2], in[0]};
    memcpy(out, swapped, sizeof swapped);
}

// Expects the checks of clEnqueueFillBuffer to have been made: pattern_size is a divisor here and
// must not be 0, and offset and size must be multiples of it, or the divisions would drop the
// remainder.
uint32_t vcl_enqueue_fill_buffer(vcl_command_queue *queue, vcl_mem_object *buffer, const void *pattern,
                                 uint64_t pattern_size, uint64_t offset, uint64_t size, uint32_t wait_count,
                                 const cl_event *wait_list, cl_event *event)
{
    // Cleared first, so the early return below leaves the caller a null event and not a stale
    // handle.
    if (event != nullptr)
        *event = nullptr;
    char name[32];
    snprintf(name, sizeof name, "fill_buffer_%u", static_cast<unsigned>(pattern_size));
    uint32_t status = VCL_STATUS_SUCCESS;
    const uint64_t key = vclp_buffer_kernel_value(pattern_size);
    // From here on the function holds the kernel and sets arguments on it, so each later failure
    // only records a status and falls through to the put at the end, which needs the same key.
    vcl_kernel *kernel = vcl_mem_internal_kernel_get(queue->context, name, key, &status);
    if (kernel == nullptr)
        return status;
    status = vclp_set_fill_args(kernel, buffer, pattern, pattern_size);
    // Bytes become work-items, one per pattern: 256 bytes at offset 64 with a 16-byte pattern give
    // 16 items starting at item 4.
    const uint64_t n = size / pattern_size;
    const uint64_t o = offset / pattern_size;
    if (status == VCL_STATUS_SUCCESS) {
        // Tested ahead of the ranges so that a missing device kernel is reported before a range
        // error, while the fixed work-group size is checked only after them.
        vcl_device_kernel *dk = kernel->device_kernels[queue->device->device_index];
        if (dk == nullptr)
            status = VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    }
    if (status == VCL_STATUS_SUCCESS) {
        // Offset plus count must fit the device's address width. The test subtracts because the
        // sum could wrap: on a 32-bit device with n = 0xFFFFFFF0, limit - n is 0xF, so offset 0xF
        // passes and 0x10 fails. The count is tested first, which keeps the subtraction from
        // wrapping.
        const bool narrow = queue->device->address_bits == 32;
        const uint64_t limit = narrow ? 0xFFFFFFFFull : ~0ull;
        if (narrow && n > 0xFFFFFFFFull)
            status = VCL_STATUS_INVALID_GLOBAL_WORK_SIZE;
        else if (limit - n < o)
            status = VCL_STATUS_INVALID_GLOBAL_OFFSET;
    }
    if (status == VCL_STATUS_SUCCESS)
        status = vclp_check_device_kernel(kernel, queue);
    if (status == VCL_STATUS_SUCCESS) {
        // An empty fill has no work-items, but its event still names it.
        if (n == 0) {
            status = vcl_queue_enqueue_host_command(queue, false, vclp_no_work, nullptr, 0, 0, nullptr, wait_count,
                                                    wait_list, event, VCL_COMMAND_FILL_BUFFER);
        } else {
            // The NDRange path sends the warning of very large ranges.
            const uint64_t offsets[3] = {o, 0, 0};
            const uint64_t globals[3] = {n, 1, 1};
            status = vcl_enqueue_ndrange(queue, kernel, 1, offsets, globals, nullptr, wait_count, wait_list, event,
                                         nullptr, VCL_COMMAND_FILL_BUFFER);
        }
    }
    // The enqueue took what it needs of the arguments: the kernel can serve
    // the next fill.
    vcl_mem_internal_kernel_put(kernel, key);
    return status;
}

// `color` must point to 16 readable bytes, four 4-byte components, whatever the channel type is.
// Origin and region are taken as already checked against the image; only the address width is
// checked here.
uint32_t vcl_enqueue_fill_image(vcl_command_queue *queue, vcl_mem_object *image, const void *color,
                                const uint64_t origin[3], const uint64_t region[3], uint32_t wait_count,
                                const cl_event *wait_list, cl_event *event)
{
    if (event != nullptr)
        *event = nullptr;
    vclp_image_kernel shape;
    // Returns before a kernel is taken, so there is nothing to give back.
    if (!vclp_image_kernel_of(image->kind, &shape))
        return VCL_STATUS_INVALID_MEM_OBJECT;
    const vcl_image_format format = image->u.image.format;
    char name[48];
    const uint32_t color_class = vclp_color_class(format.type);
    // A 2D array of a normalised format gives "fill_image2d_array_float4".
    snprintf(name, sizeof name, "fill_image%s_%s", shape.kind, vclp_color_class_names[color_class]);
    uint32_t status = VCL_STATUS_SUCCESS;
    const uint64_t key = vclp_image_kernel_value(image->kind, color_class);
    vcl_kernel *kernel = vcl_mem_internal_kernel_get(queue->context, name, key, &status);
    if (kernel == nullptr)
        return status;
    // A private copy, so the colour can be converted below without writing to the caller's memory,
    // and without needing its pointer to be aligned.
    uint8_t value[16];
    memcpy(value, color, sizeof value);
    vcl_mem_object *alias = nullptr;
    const int32_t target = vclp_fill_target_order(format);
    // A target exists only for 8-bit normalised formats, whose class is float4, so reading the 16
    // bytes as four floats is valid here.
    if (target >= 0) {
        float in[4], out[4];
        memcpy(in, value, sizeof in);
        if (format.order == VCL_ORDER_A)
            vcl_fill_color_swap_alpha(in, out);
        else
            vcl_fill_color_to_srgb(in, out);
        memcpy(value, out, sizeof value);
        alias = vcl_image_create_alias(image, static_cast<uint32_t>(target), &status);
        // Goes on to the common end with a failure status instead of returning, because the kernel
        // taken above still has to be put back. The status set by the alias call is replaced.
        if (alias == nullptr)
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    // The kernel writes through the alias when there is one, and the converted colour matches the
    // alias's order, so the two must be used together.
    if (status == VCL_STATUS_SUCCESS)
        status = vclp_set_fill_args(kernel, alias != nullptr ? alias : image, value, sizeof value);
    if (status == VCL_STATUS_SUCCESS && kernel->device_kernels[queue->device->device_index] == nullptr)
        status = VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    // Looks only at the dimensions the kernel runs over and stops at the first failure. On a
    // 32-bit device the region is tested first, so that the subtraction from 0xFFFFFFFF cannot
    // wrap.
    for (uint32_t d = 0; d < shape.dimensions && status == VCL_STATUS_SUCCESS; d++) {
        uint64_t end;
        if (queue->device->address_bits == 32) {
            if (region[d] > 0xFFFFFFFFull)
                status = VCL_STATUS_INVALID_GLOBAL_WORK_SIZE;
            else if (origin[d] > 0xFFFFFFFFull - region[d])
                status = VCL_STATUS_INVALID_GLOBAL_OFFSET;
        } else if (__builtin_add_overflow(origin[d], region[d], &end)) {
            status = VCL_STATUS_INVALID_GLOBAL_OFFSET;
        }
    }
    if (status == VCL_STATUS_SUCCESS)
        status = vclp_check_device_kernel(kernel, queue);
    if (status == VCL_STATUS_SUCCESS) {
        // The NDRange path sends the warning of very large ranges.
        uint64_t offsets[3] = {0, 0, 0}, globals[3] = {1, 1, 1};
        // Dimensions beyond the kernel's keep offset 0 and size 1, whatever the caller gave for
        // them.
        for (uint32_t d = 0; d < shape.dimensions; d++) {
            offsets[d] = origin[d];
            globals[d] = region[d];
        }
        status = vcl_enqueue_ndrange(queue, kernel, shape.dimensions, offsets, globals, nullptr, wait_count, wait_list,
                                     event, nullptr, VCL_COMMAND_FILL_IMAGE);
    }
    // The command holds the alias through its kernel's slots while it runs.
    if (alias != nullptr)
        vcl_object_release(alias);
    // Reached on every path after the kernel was obtained, including those where setting arguments
    // or enqueueing failed.
    vcl_mem_internal_kernel_put(kernel, key);
    return status;
}

// The order of the checks decides which error is returned when several apply: queue, buffer,
// context, alignment, pattern, range, then wait list.
VEXA_EXPORT cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer, const void *pattern,
                                                   size_t pattern_size, size_t offset, size_t size,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *object = vcl_transfer_buffer(buffer);
    if (object == nullptr)
        return CL_INVALID_MEM_OBJECT;
    if (vcl_transfer_is_foreign(object))
        return CL_INVALID_OPERATION;
    if (object->context != queue->context)
        return CL_INVALID_CONTEXT;
    error = vcl_transfer_check_alignment(queue, object);
    if (error != CL_SUCCESS)
        return error;
    // A power of two has a single bit set, so 16 & 15 is 0 and passes while 24 & 23 is 16 and
    // fails. Zero would pass that test, so it is excluded by itself; it would otherwise become a
    // divisor.
    const bool known_size = pattern_size != 0 && pattern_size <= 128 && (pattern_size & (pattern_size - 1)) == 0;
    if (pattern == nullptr || !known_size)
        return CL_INVALID_VALUE;
    // The offset is compared first, so object->size - offset cannot wrap. In a 1024-byte buffer at
    // offset 1000, 24 bytes remain and a size of 32 fails. A size of 0 passes and is enqueued as
    // an empty fill.
    if (offset >= object->size || size > object->size - offset ||
        (pattern_size > 1 && (offset % pattern_size != 0 || size % pattern_size != 0)))
        return CL_INVALID_VALUE;
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    return vcl_status_to_cl_error(vcl_enqueue_fill_buffer(queue, object, pattern, pattern_size, offset, size,
                                                          num_events_in_wait_list, event_wait_list, event));
}
VCL_LOCAL_ALIAS(clEnqueueFillBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void *fill_color,
                                                  const size_t *origin, const size_t *region,
                                                  cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                  cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *object = vcl_mem_object::from_handle(image);
    if (object == nullptr || !object->is_image())
        return CL_INVALID_MEM_OBJECT;
    if ((vcl_mem_object_flags(object) & VCL_MEM_YUV) != 0 || vcl_transfer_is_foreign(object))
        return CL_INVALID_OPERATION;
    if (object->context != queue->context)
        return CL_INVALID_CONTEXT;
    // The format is checked against the queue's device, since an image belongs to a context that
    // may hold devices with different support.
    uint32_t status = vcl_device_check_image_format(queue->context, queue->device, object->u.image.format, object->kind,
                                                    vcl_mem_object_flags(object));
    if (status != VCL_STATUS_SUCCESS)
        return status == VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED ? CL_IMAGE_FORMAT_NOT_SUPPORTED : CL_OUT_OF_HOST_MEMORY;
    // All three extents must be nonzero, even for a 1D image, whose unused extents are 1. The
    // pointer tests come first and guard the reads of `region`.
    if (fill_color == nullptr || origin == nullptr || region == nullptr || region[0] == 0 || region[1] == 0 ||
        region[2] == 0)
        return CL_INVALID_VALUE;
    if (vcl_image_check_device_limits(object, queue->device) != VCL_STATUS_SUCCESS)
        return CL_INVALID_IMAGE_SIZE;
    if (vcl_image_check_region(object, origin, region) != VCL_STATUS_SUCCESS)
        return CL_INVALID_VALUE;
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    // size_t may be narrower than 64 bits, so the values are copied one by one instead of passing
    // the caller's arrays through.
    const uint64_t at[3] = {origin[0], origin[1], origin[2]};
    const uint64_t extent[3] = {region[0], region[1], region[2]};
    return vcl_status_to_cl_error(
        vcl_enqueue_fill_image(queue, object, fill_color, at, extent, num_events_in_wait_list, event_wait_list, event));
}
VCL_LOCAL_ALIAS(clEnqueueFillImage);
