// Entry points of buffer reads, writes and copies, linear and rectangular:
// each checks its arguments in its fixed order and enqueues a host command.

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Each mask collects the creation flags that forbid one direction of host access. A write-only
// buffer cannot be read by the host, and a no-access buffer is in both masks.
constexpr uint64_t vclp_no_read = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS;
constexpr uint64_t vclp_no_write = CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;

// The pitches of one side of a rectangle, defaults filled in: false when
// they do not fit the region.
bool vclp_rect_pitches(const size_t *region, size_t *row_pitch, size_t *slice_pitch)
{
    // The pitches are updated in place, so a caller must go on with the filled-in values. With a
    // region of 16 bytes by 4 rows and both pitches 0, the row pitch becomes 16 and the slice
    // pitch 64. A row pitch of 12 would be refused, as rows would run into each other.
    if (*row_pitch == 0)
        *row_pitch = region[0];
    else if (*row_pitch < region[0])
        return false;
    uint64_t plane;
    // The plane size is a product of two application values, so it is multiplied with an overflow
    // check before it serves as default or bound.
    if (vcl_size_mul(&plane, region[1], *row_pitch) != VCL_STATUS_SUCCESS)
        return false;
    if (*slice_pitch == 0)
        *slice_pitch = plane;
    else if (*slice_pitch < plane && *slice_pitch % *row_pitch != 0)
        return false;
    return true;
}

bool vclp_region_valid(const size_t *region)
{
    // This must pass before the other rectangle helpers run: vclp_rect_pitches reads the region
    // without a null test, and vclp_rect_fits subtracts 1 from the row and slice counts, which
    // would wrap at zero.
    return region != nullptr && region[0] != 0 && region[1] != 0 && region[2] != 0;
}

// The rectangle's last byte lies within `size`.
bool vclp_rect_fits(const size_t *origin, const size_t *region, uint64_t row_pitch, uint64_t slice_pitch, uint64_t size)
{
    // The end of the rectangle is the start of its first row, plus one row length, plus the
    // distance to the last row and the last slice. Origin {4, 1, 0}, region {8, 3, 1} and row
    // pitch 16 give 4 + 16 + 0 + 8 + 32 + 0 = 60, so 60 bytes are enough. The padding after the
    // last row is not counted.
    uint64_t terms[4];
    if (__builtin_mul_overflow(origin[1], row_pitch, &terms[0]) ||
        __builtin_mul_overflow(origin[2], slice_pitch, &terms[1]) ||
        __builtin_mul_overflow(region[1] - 1, row_pitch, &terms[2]) ||
        __builtin_mul_overflow(region[2] - 1, slice_pitch, &terms[3]))
        return false;
    uint64_t end = origin[0];
    // Every partial sum is checked, since a wrapped end would look small and pass the comparison
    // with `size`.
    if (__builtin_add_overflow(end, terms[0], &end) || __builtin_add_overflow(end, terms[1], &end) ||
        __builtin_add_overflow(end, region[0], &end) || __builtin_add_overflow(end, terms[2], &end) ||
        __builtin_add_overflow(end, terms[3], &end))
        return false;
    return size != 0 && end <= size;
}

// One end of a rectangular transfer. origin[0] counts bytes, origin[1] rows and origin[2] slices;
// for a buffer, origin[0] already includes the object's offset within its storage.
struct vclp_rect_side {
    uint64_t origin[3];
    uint64_t row_pitch, slice_pitch;
};

vcl_copy_desc vclp_rect_desc(const vclp_rect_side &src, const vclp_rect_side &dst, const size_t *region)
{
    // Origins and pitches come from each side separately, while the extent is shared, so the same
    // bytes can be laid out with different padding at the two ends.
    vcl_copy_desc d{};
    d.src_x = src.origin[0];
    d.src_y = src.origin[1];
    d.src_z = src.origin[2];
    d.dst_x = dst.origin[0];
    d.dst_y = dst.origin[1];
    d.dst_z = dst.origin[2];
    d.row_length = region[0];
    d.rows = region[1];
    d.slices = region[2];
    d.src_row_pitch = src.row_pitch;
    d.src_slice_pitch = src.slice_pitch;
    d.dst_row_pitch = dst.row_pitch;
    d.dst_slice_pitch = dst.slice_pitch;
    return d;
}

// The checks reads and writes share, in their order: the queue, the
// buffer, its host access (and foreign memory where `refuse_foreign`), the
// host pointer, then the object against the queue and the wait list.
cl_int vclp_read_write_target(cl_command_queue command_queue, cl_mem buffer, void *ptr, bool read, bool refuse_foreign,
                              cl_uint num_events, const cl_event *wait_list, vcl_command_queue **queue,
                              vcl_mem_object **object)
{
    // The order of the tests decides which error an application sees when several arguments are
    // bad: a bad queue hides a bad buffer, and a forbidden access hides a null host pointer.
    // `*queue` and `*object` are meant for use only after CL_SUCCESS.
    cl_int error = vcl_transfer_check_queue(command_queue, queue);
    if (error != CL_SUCCESS)
        return error;
    *object = vcl_transfer_buffer(buffer);
    if (*object == nullptr)
        return CL_INVALID_MEM_OBJECT;
    // Only the rectangular calls set `refuse_foreign`; linear reads and writes let foreign memory
    // through this test.
    if ((refuse_foreign && vcl_transfer_is_foreign(*object)) ||
        (vcl_mem_object_flags(*object) & (read ? vclp_no_read : vclp_no_write)) != 0)
        return CL_INVALID_OPERATION;
    if (ptr == nullptr)
        return CL_INVALID_VALUE;
    return vcl_transfer_check_object(*queue, *object, num_events, wait_list);
}

cl_int vclp_read_write(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking, size_t offset, size_t size,
                       void *ptr, cl_uint num_events, const cl_event *wait_list, cl_event *event, bool read)
{
    vcl_command_queue *queue;
    vcl_mem_object *object;
    cl_int error =
        vclp_read_write_target(command_queue, buffer, ptr, read, false, num_events, wait_list, &queue, &object);
    if (error != CL_SUCCESS)
        return error;
    // Testing the offset first keeps the subtraction from wrapping. For a 100-byte buffer, offset
    // 90 allows sizes up to 10; offset 100 is refused even with size 0.
    if (offset >= object->size || size > object->size - offset)
        return CL_INVALID_VALUE;
    // An empty transfer is reported to the context but not cut short: it is enqueued like any
    // other, so the wait list and the event still go through the queue.
    if (size == 0)
        vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_INFO,
                           read ? "Reading an area of 0 bytes (NOOP)" : "Writing an area of 0 bytes (NOOP)");
    // The command addresses the storage record, not the object, so the object's own offset is
    // added. Offset 16 in a sub-buffer that starts at 256 becomes 272.
    uint64_t start = object->u.buffer.offset + offset;
    vcl_command_resource slot;
    // The buffer range is synchronised towards the CPU before the command in both directions. Only
    // a write changes the buffer, so only a write asks for synchronisation towards the GPU
    // afterwards.
    vcl_resource_set_buffer(&slot, object, size, start, VCL_SYNC_TO_CPU, read ? VCL_SYNC_NONE : VCL_SYNC_TO_GPU);
    vcl_transfer_args args{};
    args.host = ptr;
    // Only the buffer side gets a start position. The host side stays at 0 from the zero
    // initialisation, because `ptr` already points at the first byte. The pitches stay 0 too,
    // there being one row in one slice.
    if (read)
        args.desc.src_x = start;
    else
        args.desc.dst_x = start;
    args.desc.row_length = size;
    args.desc.rows = 1;
    args.desc.slices = 1;
    args.direction = read ? 1 : 0;
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, blocking != CL_FALSE, vcl_mem_command_read_write, &args, sizeof args, &slot, num_events, wait_list,
        event, read ? VCL_COMMAND_READ_BUFFER : VCL_COMMAND_WRITE_BUFFER));
}

cl_int vclp_read_write_rect(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking,
                            const size_t *buffer_origin, const size_t *host_origin, const size_t *region,
                            size_t buffer_row_pitch, size_t buffer_slice_pitch, size_t host_row_pitch,
                            size_t host_slice_pitch, void *ptr, cl_uint num_events, const cl_event *wait_list,
                            cl_event *event, bool read)
{
    // The origins are tested before the queue, so a null origin gives CL_INVALID_VALUE even when
    // the queue is bad as well.
    if (buffer_origin == nullptr || host_origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    vcl_mem_object *object;
    cl_int error =
        vclp_read_write_target(command_queue, buffer, ptr, read, true, num_events, wait_list, &queue, &object);
    if (error != CL_SUCCESS)
        return error;
    // The order within this condition matters: the region is proved non-null and non-zero before
    // the pitches are derived from it. After it, all four pitch parameters hold their final
    // values, with zeros replaced.
    if (!vclp_region_valid(region) || !vclp_rect_pitches(region, &buffer_row_pitch, &buffer_slice_pitch) ||
        !vclp_rect_pitches(region, &host_row_pitch, &host_slice_pitch))
        return CL_INVALID_VALUE;
    // Only the buffer side can be bounded, as the call carries no size for the host memory. The
    // origin is still relative to the object here, to match `object->size`; the offset is added
    // only afterwards.
    if (!vclp_rect_fits(buffer_origin, region, buffer_row_pitch, buffer_slice_pitch, object->size))
        return CL_INVALID_VALUE;
    // Adding the object's offset to the byte coordinate alone moves the whole rectangle, because
    // the position is a plain sum of x, rows times row pitch and slices times slice pitch. The x
    // value may therefore exceed the row pitch.
    vclp_rect_side on_buffer{{buffer_origin[0] + object->u.buffer.offset, buffer_origin[1], buffer_origin[2]},
                             buffer_row_pitch,
                             buffer_slice_pitch};
    vclp_rect_side on_host{{host_origin[0], host_origin[1], host_origin[2]}, host_row_pitch, host_slice_pitch};
    const uint64_t extent[3] = {region[0], region[1], region[2]};
    vcl_command_resource slot;
    vcl_resource_set_buffer_rect(&slot, object, on_buffer.origin, extent, buffer_row_pitch, buffer_slice_pitch,
                                 VCL_SYNC_TO_CPU, read ? VCL_SYNC_NONE : VCL_SYNC_TO_GPU);
    vcl_transfer_args args{};
    args.host = ptr;
    // The descriptor runs from source to destination, so a read puts the buffer first and a write
    // puts the host first. `direction` has to agree with that choice.
    args.desc = read ? vclp_rect_desc(on_buffer, on_host, region) : vclp_rect_desc(on_host, on_buffer, region);
    args.direction = read ? 1 : 0;
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, blocking != CL_FALSE, vcl_mem_command_read_write, &args, sizeof args, &slot, num_events, wait_list,
        event, read ? VCL_COMMAND_READ_BUFFER_RECT : VCL_COMMAND_WRITE_BUFFER_RECT));
}

// The checks two copies share: the queue, the objects, contexts, wait
// list, foreign memory and alignment.
cl_int vclp_copy_objects(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, cl_uint num_events,
                         const cl_event *wait_list, vcl_command_queue **out_queue, vcl_mem_object **src,
                         vcl_mem_object **dst)
{
    cl_int error = vcl_transfer_check_queue(command_queue, out_queue);
    if (error != CL_SUCCESS)
        return error;
    // Both handles are resolved before either is tested, so a bad source and a bad destination
    // give the same error.
    vcl_command_queue *queue = *out_queue;
    *src = vcl_transfer_buffer(src_buffer);
    *dst = vcl_transfer_buffer(dst_buffer);
    if (*src == nullptr || *dst == nullptr)
        return CL_INVALID_MEM_OBJECT;
    // Both objects must belong to the queue's context. This comes before the wait list test, so a
    // foreign context is reported ahead of a bad event.
    if ((*src)->context != queue->context || (*dst)->context != queue->context)
        return CL_INVALID_CONTEXT;
    error = vcl_transfer_check_wait_list(queue, num_events, wait_list);
    if (error != CL_SUCCESS)
        return error;
    if (vcl_transfer_is_foreign(*src) || vcl_transfer_is_foreign(*dst))
        return CL_INVALID_OPERATION;
    // The source's alignment error wins over the destination's.
    error = vcl_transfer_check_alignment(queue, *src);
    return error != CL_SUCCESS ? error : vcl_transfer_check_alignment(queue, *dst);
}

} // namespace

// Tells whether two equal-sized blocks in the same storage share bytes, with one pair of pitches
// for both. The region's parts must be at least 1 and the pitches non-zero, since they serve as
// divisors. It tries three ways to prove the blocks apart and reports an overlap when none
// succeeds.
bool vcl_check_copy_overlap(const uint64_t src_origin[3], const uint64_t dst_origin[3], const uint64_t region[3],
                            uint64_t row_pitch, uint64_t slice_pitch)
{
    // The span of one plane runs from its first byte to the end of its last row, without trailing
    // padding. Two rows of 8 bytes at row pitch 32 span 32 + 8 = 40 bytes, not 64.
    const uint64_t slice_size = (region[1] - 1) * row_pitch + region[0];
    const uint64_t block_size = (region[2] - 1) * slice_pitch + slice_size;
    const uint64_t src_start = src_origin[2] * slice_pitch + src_origin[1] * row_pitch + src_origin[0];
    const uint64_t src_end = src_start + block_size;
    const uint64_t dst_start = dst_origin[2] * slice_pitch + dst_origin[1] * row_pitch + dst_origin[0];
    const uint64_t dst_end = dst_start + block_size;
    // The ends are exclusive, so blocks that merely touch do not overlap. This test settles blocks
    // that lie wholly one after the other; interleaved ones go on to the tests below.
    if (dst_end <= src_start || src_end <= dst_start)
        return false;
    // One side's rows fit in the gap between the other's rows.
    const uint64_t src_dx = src_origin[0] % row_pitch;
    // The remainder drops whole rows, including those that a buffer offset added to the byte
    // coordinate, and leaves the column where the rows start.
    const uint64_t dst_dx = dst_origin[0] % row_pitch;
    // With row pitch 32 and 8-byte rows at columns 0 and 8, the second starts at 8 >= 0 + 8 and
    // ends at 16 <= 0 + 32, so the rows alternate without meeting. The upper bound matters as
    // well: it keeps a row from running into the other block's next row.
    if ((dst_dx >= src_dx + region[0] && dst_dx + region[0] <= src_dx + row_pitch) ||
        (src_dx >= dst_dx + region[0] && src_dx + region[0] <= dst_dx + row_pitch))
        return false;
    // One side's planes fit in the gap between the other's planes.
    const uint64_t src_dy = (src_origin[1] * row_pitch + src_origin[0]) % slice_pitch;
    const uint64_t dst_dy = (dst_origin[1] * row_pitch + dst_origin[0]) % slice_pitch;
    // The same reasoning one level up, with planes in place of rows. For region {16, 2, 2}, row
    // pitch 16 and slice pitch 64, a plane spans 32 bytes. Blocks starting at rows 0 and 2 have
    // plane starts 0 and 32; 32 >= 0 + 32 and 32 + 32 <= 0 + 64, so they interleave without
    // overlap.
    if ((dst_dy >= src_dy + slice_size && dst_dy + slice_size <= src_dy + slice_pitch) ||
        (src_dy >= dst_dy + slice_size && src_dy + slice_size <= dst_dy + slice_pitch))
        return false;
    return true;
}

VEXA_EXPORT cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read,
                                                   size_t offset, size_t size, void *ptr,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    return vclp_read_write(command_queue, buffer, blocking_read, offset, size, ptr, num_events_in_wait_list,
                           event_wait_list, event, true);
}
VCL_LOCAL_ALIAS(clEnqueueReadBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                    cl_bool blocking_write, size_t offset, size_t size, const void *ptr,
                                                    cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                    cl_event *event)
{
    // The const is dropped only because reads and writes share one helper; the false at the end
    // selects the write direction, in which the host memory is the source.
    return vclp_read_write(command_queue, buffer, blocking_write, offset, size, const_cast<void *>(ptr),
                           num_events_in_wait_list, event_wait_list, event, false);
}
VCL_LOCAL_ALIAS(clEnqueueWriteBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                       cl_bool blocking_read, const size_t *buffer_origin,
                                                       const size_t *host_origin, const size_t *region,
                                                       size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                       size_t host_row_pitch, size_t host_slice_pitch, void *ptr,
                                                       cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                       cl_event *event)
{
    return vclp_read_write_rect(command_queue, buffer, blocking_read, buffer_origin, host_origin, region,
                                buffer_row_pitch, buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr,
                                num_events_in_wait_list, event_wait_list, event, true);
}
VCL_LOCAL_ALIAS(clEnqueueReadBufferRect);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                        cl_bool blocking_write, const size_t *buffer_origin,
                                                        const size_t *host_origin, const size_t *region,
                                                        size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                        size_t host_row_pitch, size_t host_slice_pitch, const void *ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event *event_wait_list, cl_event *event)
{
    return vclp_read_write_rect(command_queue, buffer, blocking_write, buffer_origin, host_origin, region,
                                buffer_row_pitch, buffer_slice_pitch, host_row_pitch, host_slice_pitch,
                                const_cast<void *>(ptr), num_events_in_wait_list, event_wait_list, event, false);
}
VCL_LOCAL_ALIAS(clEnqueueWriteBufferRect);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer,
                                                   size_t src_offset, size_t dst_offset, size_t size,
                                                   cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                   cl_event *event)
{
    vcl_command_queue *queue;
    vcl_mem_object *src, *dst;
    cl_int error = vclp_copy_objects(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list,
                                     &queue, &src, &dst);
    if (error != CL_SUCCESS)
        return error;
    // Each offset is tested before it is subtracted from its object's size, so neither subtraction
    // can wrap.
    if (src_offset >= src->size || size > src->size - src_offset || dst_offset >= dst->size ||
        size > dst->size - dst_offset)
        return CL_INVALID_VALUE;
    // A zero size is refused here, whereas reads and writes of zero bytes are enqueued. The bounds
    // are tested first, so an empty copy with an offset out of range returns without the
    // notification.
    if (size == 0) {
        vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_INFO, "Copying an area of 0 bytes (NOOP).");
        return CL_INVALID_VALUE;
    }
    const uint64_t from = src->u.buffer.offset + src_offset;
    const uint64_t to = dst->u.buffer.offset + dst_offset;
    // Storage owners are compared rather than handles, since two different sub-buffers can share
    // one parent's memory. The positions therefore include the object offsets. With size 64,
    // copying from 0 to 64 is allowed, while copying from 0 to 63 shares a byte and is refused.
    if (vcl_mem_object_storage_owner(src) == vcl_mem_object_storage_owner(dst) && from < to + size && to < from + size)
        return CL_MEM_COPY_OVERLAP;
    vcl_command_resource slots[2];
    // The source is only read, so nothing needs to be synchronised back for it; the destination
    // below does need it.
    vcl_resource_set_buffer(&slots[0], src, size, from, VCL_SYNC_TO_CPU, VCL_SYNC_NONE);
    vcl_resource_set_buffer(&slots[1], dst, size, to, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU);
    // A linear copy is described as one row in one slice, which lets the pitches stay zero.
    vcl_copy_desc desc{};
    desc.src_x = from;
    desc.dst_x = to;
    desc.row_length = size;
    desc.rows = 1;
    desc.slices = 1;
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(
        queue, &desc, &slots[0], &slots[1], num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_COPY_BUFFER));
}
VCL_LOCAL_ALIAS(clEnqueueCopyBuffer);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueCopyBufferRect(
    cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t *src_origin,
    const size_t *dst_origin, const size_t *region, size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
    size_t dst_slice_pitch, cl_uint num_events_in_wait_list, const cl_event *event_wait_list, cl_event *event)
{
    if (src_origin == nullptr || dst_origin == nullptr)
        return CL_INVALID_VALUE;
    vcl_command_queue *queue;
    vcl_mem_object *src, *dst;
    cl_int error = vclp_copy_objects(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list,
                                     &queue, &src, &dst);
    if (error != CL_SUCCESS)
        return error;
    if (!vclp_region_valid(region) || !vclp_rect_pitches(region, &src_row_pitch, &src_slice_pitch) ||
        !vclp_rect_pitches(region, &dst_row_pitch, &dst_slice_pitch))
        return CL_INVALID_VALUE;
    // Within a single buffer both sides must use the same layout. The comparison follows the
    // filling-in of defaults, so a pitch given as 0 matches one that spells out the same value.
    if (src == dst && (src_slice_pitch != dst_slice_pitch || src_row_pitch != dst_row_pitch))
        return CL_INVALID_VALUE;
    // Each rectangle is tested against its own object's size with object-relative origins; the
    // storage offsets come in only below.
    if (!vclp_rect_fits(src_origin, region, src_row_pitch, src_slice_pitch, src->size) ||
        !vclp_rect_fits(dst_origin, region, dst_row_pitch, dst_slice_pitch, dst->size))
        return CL_INVALID_VALUE;
    vclp_rect_side from{
        {src_origin[0] + src->u.buffer.offset, src_origin[1], src_origin[2]}, src_row_pitch, src_slice_pitch};
    vclp_rect_side to{
        {dst_origin[0] + dst->u.buffer.offset, dst_origin[1], dst_origin[2]}, dst_row_pitch, dst_slice_pitch};
    const uint64_t extent[3] = {region[0], region[1], region[2]};
    // This needs the shifted origins of `from` and `to`: two sub-buffers may have equal origins of
    // their own and still lie in different parts of the shared storage.
    if (vcl_mem_object_storage_owner(src) == vcl_mem_object_storage_owner(dst) &&
        vcl_check_copy_overlap(from.origin, to.origin, extent, src_row_pitch, src_slice_pitch))
        return CL_MEM_COPY_OVERLAP;
    vcl_command_resource slots[2];
    vcl_resource_set_buffer_rect(&slots[0], src, from.origin, extent, src_row_pitch, src_slice_pitch, VCL_SYNC_TO_CPU,
                                 VCL_SYNC_TO_GPU);
    vcl_resource_set_buffer_rect(&slots[1], dst, to.origin, extent, dst_row_pitch, dst_slice_pitch, VCL_SYNC_TO_CPU,
                                 VCL_SYNC_TO_GPU);
    vcl_copy_desc desc = vclp_rect_desc(from, to, region);
    return vcl_status_to_cl_error(vcl_queue_enqueue_host_command(queue, &desc, &slots[0], &slots[1],
                                                                 num_events_in_wait_list, event_wait_list, event,
                                                                 VCL_COMMAND_COPY_BUFFER_RECT));
}
VCL_LOCAL_ALIAS(clEnqueueCopyBufferRect);
