// Entry points of image transfers: reads and writes between an image and
// host memory, copies between images and between images and buffers, and
// image maps. Each
// checks its arguments in its fixed order and enqueues a host command whose
// work reaches the image through its storage backing.

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_map.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Each value goes out as the last argument of vcl_queue_enqueue_host_command, so a queued command
// carries the kind of the entry point that made it. The numbers are written out because they do
// not run on without a gap.
enum : uint32_t {
    VCLP_COMMAND_READ_IMAGE = 6,
    VCLP_COMMAND_WRITE_IMAGE = 7,
    VCLP_COMMAND_COPY_IMAGE = 8,
    VCLP_COMMAND_COPY_IMAGE_TO_BUFFER = 9,
    VCLP_COMMAND_COPY_BUFFER_TO_IMAGE = 10,
    VCLP_COMMAND_MAP_IMAGE = 12,
};

// Folds two failures into one null result, a handle that does not resolve and an object that is
// not an image, so that callers answer both with CL_INVALID_MEM_OBJECT.
vcl_mem_object *vclp_image(cl_mem handle)
{
    vcl_mem_object *object = vcl_mem_object::from_handle(handle);
    return object != nullptr && object->is_image() ? object : nullptr;
}

// Must run before any code indexes `region`, since this is where a null pointer is caught. It
// refuses empty extents but knows nothing of the image; whether the box lies inside it is left to
// vclp_check_image.
bool vclp_region_valid(const size_t *region)
{
    return region != nullptr && region[0] != 0 && region[1] != 0 && region[2] != 0;
}

bool vclp_supports_images(const vcl_command_queue *queue)
{
    return (queue->device->capabilities & VCL_DEVICE_IMAGE_SUPPORT) != 0;
}

// The slot of the pixels a command reaches in an image.
void vclp_image_slot(vcl_command_resource *slot, vcl_mem_object *image, const size_t *origin, const size_t *region,
                     uint8_t before, uint8_t after)
{
    // The origin and region are copied element by element because size_t and uint64_t may be
    // different types, in which case a size_t array could not be passed where a uint64_t array is
    // expected.
    const uint64_t at[3] = {origin[0], origin[1], origin[2]};
    const uint64_t extent[3] = {region[0], region[1], region[2]};
    vcl_resource_set_image_region(slot, image, at, extent, before, after);
}

// Device limits, region and format support of one image: CL_SUCCESS or
// the error.
cl_int vclp_check_image(vcl_command_queue *queue, vcl_mem_object *image, const size_t *origin, const size_t *region)
{
    // The device limits are tested first, so an image too large for this device reports
    // CL_INVALID_IMAGE_SIZE even when the region is wrong too. Callers have already refused a null
    // origin and a null or empty region.
    if (vcl_image_check_device_limits(image, queue->device) != VCL_STATUS_SUCCESS)
        return CL_INVALID_IMAGE_SIZE;
    if (vcl_image_check_region(image, origin, region) != VCL_STATUS_SUCCESS)
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

// Asks whether the queue's device supports the image's format for its kind and flags. Just the
// "not supported" status keeps its own error; any other failure of the query is reported as
// CL_OUT_OF_HOST_MEMORY.
cl_int vclp_check_format(vcl_command_queue *queue, vcl_mem_object *image)
{
    uint32_t status = vcl_device_check_image_format(queue->context, queue->device, image->u.image.format, image->kind,
                                                    vcl_mem_object_flags(image));
    if (status == VCL_STATUS_SUCCESS)
        return CL_SUCCESS;
    return status == VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED ? CL_IMAGE_FORMAT_NOT_SUPPORTED : CL_OUT_OF_HOST_MEMORY;
}

// The work of reads and writes: the image's own backing (an image over
// another object's memory has a surface of its own format over it).
uint32_t vclp_image_read_write(vcl_host_work *work)
{
    // The arguments arrive as raw bytes and are copied into a local, which gives a properly typed
    // and aligned vcl_transfer_args. They must be the same struct that vclp_read_write and
    // clEnqueueMapImage pass in.
    vcl_transfer_args args;
    memcpy(&args, work->arguments, sizeof args);
    vcl_mem_object *image = vcl_command_resource_memory(&work->slots[0]);
    // A slot that no longer yields an object ends the command as a success with nothing copied,
    // whereas an image without storage, tested next, is a failure.
    if (image == nullptr)
        return VCL_STATUS_SUCCESS;
    if (vcl_mem_object_peek_storage(image) == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    cctx_device_context *ctx = work->context->device_context;
    // The source pair comes before the destination pair, and in each pair either the object or the
    // host pointer is null. Direction 1 moves pixels from the image to args.host, 0 moves them
    // from args.host to the image.
    return args.direction == 1 ? vcl_mem_copy_region(ctx, image, nullptr, nullptr, args.host, &args.desc)
                               : vcl_mem_copy_region(ctx, nullptr, args.host, image, nullptr, &args.desc);
}

// Shared body of clEnqueueReadImage and clEnqueueWriteImage; `read` picks the direction, the
// refused host-access flags, the sync and the command type. The order of the checks decides which
// error a call with several mistakes gets, so moving one changes what applications see.
cl_int vclp_read_write(cl_command_queue command_queue, cl_mem handle, cl_bool blocking, const size_t *origin,
                       const size_t *region, size_t row_pitch, size_t slice_pitch, void *ptr, cl_uint num_events,
                       const cl_event *wait_list, cl_event *event, bool read)
{
    // This comes before the queue check, so a null origin gives CL_INVALID_VALUE even with a bad
    // queue. The region is checked much later, after the wait list and image support.
    if (origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *image = vclp_image(handle);
    if (image == nullptr)
        return CL_INVALID_MEM_OBJECT;
    if (vcl_transfer_is_foreign(image))
        return CL_INVALID_OPERATION;
    if (ptr == nullptr)
        return CL_INVALID_VALUE;
    if (image->context != queue->context)
        return CL_INVALID_CONTEXT;
    error = vcl_transfer_check_wait_list(queue, num_events, wait_list);
    if (error != CL_SUCCESS)
        return error;
    if (!vclp_supports_images(queue))
        return CL_INVALID_OPERATION;
    if (!vclp_region_valid(region))
        return CL_INVALID_VALUE;
    // The host row must hold at least region[0] pixels. With 4-byte pixels and a region 100 wide
    // the minimum is 400 bytes: a pitch of 0 becomes 400, 399 is refused and 512 is kept as
    // padding between rows.
    uint64_t element = vcl_image_format_element_size(image->u.image.format);
    uint64_t minimum;
    if (vcl_size_mul(&minimum, element, region[0]) != VCL_STATUS_SUCCESS)
        return CL_INVALID_IMAGE_SIZE;
    if (row_pitch == 0)
        row_pitch = minimum;
    else if (row_pitch < minimum)
        return CL_INVALID_IMAGE_SIZE;
    switch (image->kind) {
    case VCL_MEM_KIND_IMAGE3D:
    case VCL_MEM_KIND_IMAGE2D_ARRAY: {
        uint64_t plane;
        // A slice must hold region[1] rows at the pitch settled above, padding included. With a
        // row pitch of 512 and 50 rows the plane is 25600 bytes, which replaces a slice pitch of 0
        // and is the least accepted otherwise. The multiplication is checked because row_pitch
        // comes from the application and can be huge.
        if (vcl_size_mul(&plane, row_pitch, region[1]) != VCL_STATUS_SUCCESS)
            return CL_INVALID_IMAGE_SIZE;
        if (slice_pitch == 0)
            slice_pitch = plane;
        else if (slice_pitch < plane)
            return CL_INVALID_IMAGE_SIZE;
        break;
    }
    // In a 1D array a layer is a single row, so region[1] counts layers and the distance between
    // layers is the row pitch. A slice pitch that differs from it would contradict the row pitch
    // and is refused.
    case VCL_MEM_KIND_IMAGE1D_ARRAY:
        if (slice_pitch == 0)
            slice_pitch = row_pitch;
        else if (slice_pitch != row_pitch)
            return CL_INVALID_IMAGE_SIZE;
        break;
    // The other kinds have no slices, so a slice pitch has no meaning for them. The error is
    // CL_INVALID_VALUE here, unlike the CL_INVALID_IMAGE_SIZE of the layered kinds.
    default:
        if (slice_pitch != 0)
            return CL_INVALID_VALUE;
        break;
    }
    error = vclp_check_image(queue, image, origin, region);
    if (error == CL_SUCCESS)
        error = vclp_check_format(queue, image);
    if (error != CL_SUCCESS)
        return error;
    // A read is refused when the host may just write, a write when the host may just read, and
    // both when the host has no access or the image carries VCL_MEM_YUV. This test comes last, so
    // size, region and format errors are reported ahead of it.
    uint64_t refused = (read ? CL_MEM_HOST_WRITE_ONLY : CL_MEM_HOST_READ_ONLY) | CL_MEM_HOST_NO_ACCESS | VCL_MEM_YUV;
    if ((vcl_mem_object_flags(image) & refused) != 0)
        return CL_INVALID_OPERATION;

    vcl_command_resource slot;
    // Both directions ask for the pixels to be brought to the CPU before the work. A write also
    // hands them to the GPU afterwards; a read changes nothing in the image and asks for no sync
    // after it.
    vclp_image_slot(&slot, image, origin, region, VCL_SYNC_TO_CPU, read ? VCL_SYNC_NONE : VCL_SYNC_TO_GPU);
    vcl_transfer_args args{};
    args.host = ptr;
    vcl_copy_desc &d = args.desc;
    // The image side gets an origin and the host side gets pitches. The host side's coordinates
    // stay 0 from the initialisation, because `ptr` already points at the first pixel to transfer.
    if (read) {
        d.src_x = origin[0];
        d.src_y = origin[1];
        d.src_z = origin[2];
        d.dst_row_pitch = row_pitch;
        d.dst_slice_pitch = slice_pitch;
    } else {
        d.dst_x = origin[0];
        d.dst_y = origin[1];
        d.dst_z = origin[2];
        d.src_row_pitch = row_pitch;
        d.src_slice_pitch = slice_pitch;
    }
    // The row length is a count of pixels, while the pitches above are in bytes.
    d.row_length = region[0];
    d.rows = region[1];
    d.slices = region[2];
    args.direction = read ? 1 : 0;
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, blocking != CL_FALSE, vclp_image_read_write, &args, sizeof args, &slot, num_events, wait_list, event,
        read ? VCLP_COMMAND_READ_IMAGE : VCLP_COMMAND_WRITE_IMAGE));
}

// Two boxes of equal size overlap only if their ranges meet on all three axes, so one separated
// axis settles it. With a region 10 wide, starts 0 and 10 on x merely touch, since 0 + 10 <= 10,
// and give false; starts 0 and 9 share a column and the next axis is examined.
bool vclp_boxes_overlap(const size_t *a, const size_t *b, const size_t *region)
{
    for (int i = 0; i < 3; i++) {
        // [a, a + r) and [b, b + r) meet unless one ends before the other
        // starts; the region was checked against the image, so no sum
        // overflows.
        if (a[i] + region[i] <= b[i] || b[i] + region[i] <= a[i])
            return false;
    }
    return true;
}

// The checks both buffer-image copies share before the region: the queue
// and its image support. CL_SUCCESS or the error.
cl_int vclp_copy_queue(cl_command_queue command_queue, vcl_command_queue **queue)
{
    // clEnqueueCopyImage and clEnqueueMapImage start with this check too. *queue may be read only
    // after CL_SUCCESS, which is why the image support test follows the early return.
    cl_int error = vcl_transfer_check_queue(command_queue, queue);
    if (error != CL_SUCCESS)
        return error;
    return vclp_supports_images(*queue) ? CL_SUCCESS : CL_INVALID_OPERATION;
}

// The region's bytes in the buffer from `offset` fit it: CL_SUCCESS or
// CL_INVALID_VALUE.
cl_int vclp_check_buffer_range(vcl_mem_object *buffer, size_t offset, const size_t *region, uint64_t element)
{
    uint64_t bytes;
    // The offset is tested first so that buffer->size - offset cannot wrap, and the products are
    // built one checked step at a time. For a region of 10 x 10 x 2 with 4-byte pixels the data
    // takes 800 bytes: in a 1000-byte buffer offset 200 fits exactly and 201 is refused. An offset
    // equal to the size is refused as well.
    if (offset >= buffer->size || vcl_size_mul(&bytes, region[0], region[1]) != VCL_STATUS_SUCCESS ||
        vcl_size_mul(&bytes, bytes, region[2]) != VCL_STATUS_SUCCESS ||
        vcl_size_mul(&bytes, bytes, element) != VCL_STATUS_SUCCESS || buffer->size - offset < bytes)
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

// The checks an image-buffer copy makes once its objects and contexts are
// known, in their order: the wait list, the buffer's alignment, the region,
// the image side, the buffer's range and the image format. The image's
// element size comes back in *element.
cl_int vclp_check_image_buffer_copy(vcl_command_queue *queue, vcl_mem_object *image, vcl_mem_object *buffer,
                                    const size_t *origin, size_t offset, const size_t *region,
                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list, uint64_t *element)
{
    cl_int error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS)
        error = vcl_transfer_check_alignment(queue, buffer);
    if (error != CL_SUCCESS)
        return error;
    // The region has to be found non-null and non-empty here, as the image check and the buffer
    // range below read its elements.
    if (!vclp_region_valid(region))
        return CL_INVALID_VALUE;
    error = vclp_check_image(queue, image, origin, region);
    *element = vcl_image_format_element_size(image->u.image.format);
    // The range check needs the element size, so *element is filled just before it. Callers use
    // *element again for the packed pitches, and only after this function has succeeded.
    if (error == CL_SUCCESS)
        error = vclp_check_buffer_range(buffer, offset, region, *element);
    if (error == CL_SUCCESS)
        error = vclp_check_format(queue, image);
    return error;
}

// A tightly packed buffer slot of the region from `offset` (in the root).
void vclp_packed_slot(vcl_command_resource *slot, vcl_mem_object *buffer, uint64_t offset, const size_t *region,
                      uint64_t element, uint8_t before, uint8_t after)
{
    // The x axis is in bytes and the other two count rows and slices. For offset 256, 4-byte
    // pixels and a region of 16 x 8 x 2 the origin is {256, 0, 0}, the extent {64, 8, 2}, the row
    // pitch 64 and the slice pitch 512. The products cannot overflow, because
    // vclp_check_buffer_range has already multiplied out the whole region.
    const uint64_t origin[3] = {offset, 0, 0};
    const uint64_t extent[3] = {element * region[0], region[1], region[2]};
    vcl_resource_set_buffer_rect(slot, buffer, origin, extent, extent[0], extent[0] * region[1], before, after);
}

} // namespace

VEXA_EXPORT cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_read,
                                                  const size_t *origin, const size_t *region, size_t row_pitch,
                                                  size_t slice_pitch, void *ptr, cl_uint num_events_in_wait_list,
                                                  const cl_event *event_wait_list, cl_event *event)
{
    // The final `true` selects the read direction, in which `ptr` is the destination.
    return vclp_read_write(command_queue, image, blocking_read, origin, region, row_pitch, slice_pitch, ptr,
                           num_events_in_wait_list, event_wait_list, event, true);
}
VCL_LOCAL_ALIAS(clEnqueueReadImage);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_write,
                                                   const size_t *origin, const size_t *region, size_t input_row_pitch,
                                                   size_t input_slice_pitch, const void *ptr,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    // The cast only lets both directions share one pointer type. With `false` the pointer ends up
    // as the source argument of vcl_mem_copy_region.
    return vclp_read_write(command_queue, image, blocking_write, origin, region, input_row_pitch, input_slice_pitch,
                           const_cast<void *>(ptr), num_events_in_wait_list, event_wait_list, event, false);
}
VCL_LOCAL_ALIAS(clEnqueueWriteImage);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image,
                                                  const size_t *src_origin, const size_t *dst_origin,
                                                  const size_t *region, cl_uint num_events_in_wait_list,
                                                  const cl_event *event_wait_list, cl_event *event)
{
    // Null origins are refused before the queue is looked at, because every later use indexes them
    // without a test.
    if (src_origin == nullptr || dst_origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    cl_int error = vclp_copy_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *src = vclp_image(src_image);
    vcl_mem_object *dst = vclp_image(dst_image);
    if (src == nullptr || dst == nullptr)
        return CL_INVALID_MEM_OBJECT;
    // OR-ing the two sets of flags lets one test refuse the copy if either image carries
    // VCL_MEM_YUV.
    if (vcl_transfer_is_foreign(src) || vcl_transfer_is_foreign(dst) ||
        ((vcl_mem_object_flags(src) | vcl_mem_object_flags(dst)) & VCL_MEM_YUV) != 0)
        return CL_INVALID_OPERATION;
    if (src->context != queue->context || dst->context != queue->context)
        return CL_INVALID_CONTEXT;
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error != CL_SUCCESS)
        return error;
    // The copy has one region in pixels for both sides and no conversion step in its description,
    // so the two formats must compare equal.
    if (!(src->u.image.format == dst->u.image.format))
        return CL_IMAGE_FORMAT_MISMATCH;
    if (!vclp_region_valid(region))
        return CL_INVALID_VALUE;
    // The same region is checked at its own origin in each image. The source goes first, so its
    // error wins if both are out of range.
    error = vclp_check_image(queue, src, src_origin, region);
    if (error == CL_SUCCESS)
        error = vclp_check_image(queue, dst, dst_origin, region);
    if (error != CL_SUCCESS)
        return error;
    // This has to stay after both region checks, since the additions in vclp_boxes_overlap rely on
    // the boxes lying inside the image. Copies within one image are allowed as long as the boxes
    // are apart.
    if (src == dst && vclp_boxes_overlap(src_origin, dst_origin, region))
        return CL_MEM_COPY_OVERLAP;
    error = vclp_check_format(queue, src);
    if (error == CL_SUCCESS)
        error = vclp_check_format(queue, dst);
    if (error != CL_SUCCESS)
        return error;
    // The source needs no sync after the copy, as it is unchanged. The destination is synced to
    // the CPU before the write as well as to the GPU after it.
    vcl_command_resource from, to;
    vclp_image_slot(&from, src, src_origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vclp_image_slot(&to, dst, dst_origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU);
    // No pitches are set, and they stay 0: both sides are images, addressed by pixel coordinates.
    // The copies with a buffer on one side must fill in that side's pitches.
    vcl_copy_desc d{};
    d.src_x = src_origin[0];
    d.src_y = src_origin[1];
    d.src_z = src_origin[2];
    d.dst_x = dst_origin[0];
    d.dst_y = dst_origin[1];
    d.dst_z = dst_origin[2];
    d.row_length = region[0];
    d.rows = region[1];
    d.slices = region[2];
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(queue, &d, &from, &to, num_events_in_wait_list,
                                                                 event_wait_list, event, VCLP_COMMAND_COPY_IMAGE));
}
VCL_LOCAL_ALIAS(clEnqueueCopyImage);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image,
                                                          cl_mem dst_buffer, const size_t *src_origin,
                                                          const size_t *region, size_t dst_offset,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event *event_wait_list, cl_event *event)
{
    if (src_origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    cl_int error = vclp_copy_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *image = vclp_image(src_image);
    // Both handles are resolved before either is tested, so a bad image and a bad buffer give the
    // same error.
    vcl_mem_object *buffer = vcl_transfer_buffer(dst_buffer);
    if (image == nullptr || buffer == nullptr)
        return CL_INVALID_MEM_OBJECT;
    if (vcl_transfer_is_foreign(image) || vcl_transfer_is_foreign(buffer) ||
        (vcl_mem_object_flags(image) & VCL_MEM_YUV) != 0)
        return CL_INVALID_OPERATION;
    if (image->context != queue->context || buffer->context != queue->context)
        return CL_INVALID_CONTEXT;
    uint64_t element = 0;
    error = vclp_check_image_buffer_copy(queue, image, buffer, src_origin, dst_offset, region, num_events_in_wait_list,
                                         event_wait_list, &element);
    if (error != CL_SUCCESS)
        return error;
    // dst_offset counts from the start of this buffer object, while the slot and the copy address
    // the root memory, so the object's own offset is added. A buffer at 4096 in its root with
    // dst_offset 256 starts at 4352. The range check before this used dst_offset alone, against
    // the object's own size.
    uint64_t start = buffer->u.buffer.offset + dst_offset;
    vcl_command_resource from, to;
    vclp_image_slot(&from, image, src_origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vclp_packed_slot(&to, buffer, start, region, element, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU);
    vcl_copy_desc d{};
    d.src_x = src_origin[0];
    d.src_y = src_origin[1];
    d.src_z = src_origin[2];
    // On the buffer side x is a byte offset, whereas src_x on the image side is a pixel. The y and
    // z of the buffer side stay 0 since the start already includes everything.
    d.dst_x = start;
    d.row_length = region[0];
    d.rows = region[1];
    d.slices = region[2];
    // The pixels are written with no padding, and these pitches must agree with the ones
    // vclp_packed_slot derives; otherwise the synced bytes and the copied bytes would differ.
    d.dst_row_pitch = element * region[0];
    d.dst_slice_pitch = d.dst_row_pitch * region[1];
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, &d, &from, &to, num_events_in_wait_list, event_wait_list, event, VCLP_COMMAND_COPY_IMAGE_TO_BUFFER));
}
VCL_LOCAL_ALIAS(clEnqueueCopyImageToBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer,
                                                          cl_mem dst_image, size_t src_offset, const size_t *dst_origin,
                                                          const size_t *region, cl_uint num_events_in_wait_list,
                                                          const cl_event *event_wait_list, cl_event *event)
{
    if (dst_origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    cl_int error = vclp_copy_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    vcl_mem_object *buffer = vcl_transfer_buffer(src_buffer);
    // The handle is resolved without vclp_image, because the VCL_MEM_YUV test comes before the
    // image test here. An object with that flag gives CL_INVALID_OPERATION whether or not it is an
    // image.
    vcl_mem_object *image = vcl_mem_object::from_handle(dst_image);
    if (buffer == nullptr || image == nullptr)
        return CL_INVALID_MEM_OBJECT;
    if ((vcl_mem_object_flags(image) & VCL_MEM_YUV) != 0)
        return CL_INVALID_OPERATION;
    if (!image->is_image())
        return CL_INVALID_MEM_OBJECT;
    if (vcl_transfer_is_foreign(buffer) || vcl_transfer_is_foreign(image))
        return CL_INVALID_OPERATION;
    if (image->context != queue->context || buffer->context != queue->context)
        return CL_INVALID_CONTEXT;
    uint64_t element = 0;
    error = vclp_check_image_buffer_copy(queue, image, buffer, dst_origin, src_offset, region, num_events_in_wait_list,
                                         event_wait_list, &element);
    if (error != CL_SUCCESS)
        return error;
    // As in the opposite copy, the offset is moved into the root memory; here it becomes the
    // source's x, in bytes.
    uint64_t start = buffer->u.buffer.offset + src_offset;
    vcl_command_resource from, to;
    // The roles of the slots are swapped against clEnqueueCopyImageToBuffer: the buffer is only
    // read and gets no sync afterwards, and the image is handed to the GPU.
    vclp_packed_slot(&from, buffer, start, region, element, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vclp_image_slot(&to, image, dst_origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU);
    vcl_copy_desc d{};
    d.src_x = start;
    d.src_row_pitch = element * region[0];
    d.src_slice_pitch = d.src_row_pitch * region[1];
    d.dst_x = dst_origin[0];
    d.dst_y = dst_origin[1];
    d.dst_z = dst_origin[2];
    d.row_length = region[0];
    d.rows = region[1];
    d.slices = region[2];
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, &d, &from, &to, num_events_in_wait_list, event_wait_list, event, VCLP_COMMAND_COPY_BUFFER_TO_IMAGE));
}
VCL_LOCAL_ALIAS(clEnqueueCopyBufferToImage);

namespace {

// Stores the error if the application asked for it and passes the pointer through, so that each
// exit of clEnqueueMapImage is a single return.
void *vclp_map_result(void *pointer, cl_int error, cl_int *errcode_ret)
{
    if (errcode_ret != nullptr)
        *errcode_ret = error;
    return pointer;
}

} // namespace

VEXA_EXPORT void *CL_API_CALL clEnqueueMapImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_map,
                                                cl_map_flags map_flags, const size_t *origin, const size_t *region,
                                                size_t *image_row_pitch, size_t *image_slice_pitch,
                                                cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                cl_event *event, cl_int *errcode_ret)
{
    // The event is cleared before any check, so a map that fails in the checks leaves a null event
    // and not an old value.
    if (event != nullptr)
        *event = nullptr;
    if (origin == nullptr)
        return vclp_map_result(nullptr, CL_INVALID_VALUE, errcode_ret);
    vcl_command_queue *queue;
    cl_int error = vclp_copy_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);
    vcl_mem_object *object = vclp_image(image);
    if (object == nullptr)
        return vclp_map_result(nullptr, CL_INVALID_MEM_OBJECT, errcode_ret);
    if (vcl_transfer_is_foreign(object))
        return vclp_map_result(nullptr, CL_INVALID_OPERATION, errcode_ret);
    // The check also writes back into map_flags, and the mapping below uses the flags it leaves
    // there, not necessarily the ones passed in.
    error = vcl_map_flags_check(map_flags, vcl_mem_object_flags(object), &map_flags);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);
    bool has_slices = object->kind == VCL_MEM_KIND_IMAGE3D || object->kind == VCL_MEM_KIND_IMAGE2D_ARRAY ||
                      object->kind == VCL_MEM_KIND_IMAGE1D_ARRAY;
    // The row pitch must always be returned. The slice pitch may be omitted only for kinds without
    // slices or layers, where there is nothing but 0 to report.
    if (image_row_pitch == nullptr || (has_slices && image_slice_pitch == nullptr))
        return vclp_map_result(nullptr, CL_INVALID_VALUE, errcode_ret);
    if (object->context != queue->context)
        return vclp_map_result(nullptr, CL_INVALID_CONTEXT, errcode_ret);
    // From here the first error sticks and skips the later checks. The region must be validated
    // before vclp_check_image and the size computation read it. The format is checked ahead of the
    // image limits, the reverse of the order in reads, writes and copies.
    error = vcl_transfer_check_wait_list(queue, num_events_in_wait_list, event_wait_list);
    if (error == CL_SUCCESS && !vclp_region_valid(region))
        error = CL_INVALID_VALUE;
    if (error == CL_SUCCESS)
        error = vclp_check_format(queue, object);
    if (error == CL_SUCCESS)
        error = vclp_check_image(queue, object, origin, region);
    if (error != CL_SUCCESS)
        return vclp_map_result(nullptr, error, errcode_ret);

    // The pitches of the memory the pointer goes into: the application's
    // for a CL_MEM_USE_HOST_PTR image (also through an alias of one), else
    // the image storage's.
    vcl_mem_object *owner = vcl_mem_object_storage_owner(object);
    vcl_mem_backing *storage =
        owner->host_backing != nullptr ? owner->host_backing : vcl_mem_object_peek_storage(object);
    if (storage == nullptr)
        return vclp_map_result(nullptr, CL_MEM_OBJECT_ALLOCATION_FAILURE, errcode_ret);
    uint64_t row = 0, slice = 0;
    storage->pitches(&row, &slice);
    // A layer of a 1D array is one row, so the distance between layers that the application gets
    // is the row pitch, the same rule vclp_read_write applies to host memory.
    if (object->kind == VCL_MEM_KIND_IMAGE1D_ARRAY)
        slice = row;
    uint64_t element = vcl_image_format_element_size(object->u.image.format);
    // Byte offset of the first mapped pixel. With 4-byte pixels, a row pitch of 256, a slice pitch
    // of 8192 and origin (3, 2, 1) it is 12 + 512 + 8192 = 8716.
    uint64_t start = element * origin[0] + origin[1] * row + origin[2] * slice;
    uint64_t size = element * region[0] + row * region[1] + slice * region[2];
    vcl_map_request request{{origin[0], origin[1], origin[2]}, {region[0], region[1], region[2]}};
    uint32_t status;
    // The mapping is made now, not when the command runs, because the pointer has to be returned
    // even from a non-blocking call. Its contents are ready only once the command has completed.
    void *pointer = vcl_mem_object_map(object, map_flags, &request, start, size, row, slice, &status);
    if (pointer == nullptr)
        return vclp_map_result(nullptr, vcl_status_to_cl_error(status), errcode_ret);
    *image_row_pitch = row;
    if (image_slice_pitch != nullptr)
        *image_slice_pitch = has_slices ? slice : 0;

    vcl_command_resource slot;
    // No sync to the GPU is requested after this command, whatever the map flags are.
    vclp_image_slot(&slot, object, origin, region, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vcl_transfer_args args{};
    // With no function to run the command moves no pixels, but it is still enqueued for its sync,
    // wait list and event. That is the case when the pointer needs no copy from the image.
    vcl_host_work_fn run = nullptr;
    if (vcl_map_copies_host_memory(object)) {
        // The application's memory gets the mapped pixels from the image.
        run = vclp_image_read_write;
        // The pointer already stands at the region's first pixel, so the destination coordinates
        // stay 0 and just the source gets the origin. Direction 1 below makes the shared work
        // function copy from image to host.
        args.host = pointer;
        args.desc.src_x = origin[0];
        args.desc.src_y = origin[1];
        args.desc.src_z = origin[2];
        args.desc.row_length = region[0];
        args.desc.rows = region[1];
        args.desc.slices = region[2];
        args.desc.dst_row_pitch = row;
        args.desc.dst_slice_pitch = slice;
        args.direction = 1;
    }
    status = vcl_queue_enqueue_host_command(queue, blocking_map != CL_FALSE, run, &args, sizeof args, &slot,
                                            num_events_in_wait_list, event_wait_list, event, VCLP_COMMAND_MAP_IMAGE);
    // The mapping was recorded before the enqueue, so it has to be undone here or the object would
    // stay mapped with no pointer in the application's hands. The values unmap returns describe
    // work for a normal unmap and are dropped.
    if (status != VCL_STATUS_SUCCESS) {
        bool write;
        uint64_t mapped_offset, mapped_size;
        vcl_copy_desc desc;
        (void)vcl_mem_object_unmap(object, pointer, &write, &mapped_offset, &mapped_size, &desc);
        return vclp_map_result(nullptr, vcl_status_to_cl_error(status), errcode_ret);
    }
    return vclp_map_result(pointer, CL_SUCCESS, errcode_ret);
}
VCL_LOCAL_ALIAS(clEnqueueMapImage);
