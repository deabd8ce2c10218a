// The enqueue of kernels: the work-size checks against the device kernel,
// the resource slots of a kernel command, and the road from the kernel
// object to a command with a prepared dispatch payload on the queue, shared
// by NDRange and task enqueues and by kernels enqueued from the device.

#include "cl/src/vexa_vcl_enqueue_kernel.h"

#include <string.h>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_device_queue_records.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_printf_buffer.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Decides two things that must agree: whether the command is created for device enqueues, and
// whether a slot is set aside for the default queue.
bool vclp_enqueues_on_device(const vcl_device_kernel *dk)
{
    return (dk->flags & (VCL_KERNEL_DEFAULT_QUEUE | VCL_KERNEL_QUEUE_ARGUMENT)) != 0;
}

uint32_t vclp_leading_zeros(uint64_t v)
{
    // __builtin_clzll is undefined for 0, so that case is answered by hand.
    return v == 0 ? 64 : static_cast<uint32_t>(__builtin_clzll(v));
}

// An image argument against the device's limits and formats.
uint32_t vclp_check_image_arg(vcl_kernel *kernel, vcl_device *device, vcl_mem_object *image)
{
    // A null image argument is allowed and has nothing to check.
    if (image == nullptr)
        return VCL_STATUS_SUCCESS;
    // Any failure of the limits check is reported as a bad image size, while the status of the
    // format check is passed on unchanged.
    uint32_t status = vcl_image_check_device_limits(image, device);
    if (status != VCL_STATUS_SUCCESS)
        return VCL_STATUS_INVALID_IMAGE_SIZE;
    return vcl_device_check_image_format(kernel->context, device, image->u.image.format, image->kind,
                                         vcl_mem_object_flags(image));
}

// The slot of resource argument `arg`.
void vclp_set_arg_slot(vcl_command_resource *slot, const vcl_kernel_arg &arg)
{
    *slot = {};
    // The slot is cleared first, so an argument without an object leaves it blank. The blank slot
    // still counts in the command.
    switch (arg.kind) {
    case VCL_ARG_GLOBAL:
    case VCL_ARG_CONSTANT: {
        auto *object = static_cast<vcl_mem_object *>(arg.object);
        if (object != nullptr) {
            vcl_resource_set_buffer(slot, object, object->size, arg.offset, VCL_SYNC_TO_GPU, VCL_SYNC_TO_CPU);
        } else if (arg.storage != nullptr) {
            // An SVM pointer: its allocation, unless fine-grained memory
            // needs no synchronisation at all.
            auto *record = static_cast<vcl_mem_alloc_record *>(arg.storage);
            if ((record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) == 0) {
                // A plain allocation is described as a single row: its size in bytes, by 1, by 1.
                slot->region[0] = record->size;
                slot->region[1] = 1;
                slot->region[2] = 1;
                slot->storage = record;
                slot->access = VCL_SYNC_TO_GPU;
                slot->second_access = VCL_SYNC_TO_CPU;
                slot->layout = VCL_RESOURCE_CONTIGUOUS;
            }
        }
        break;
    }
    case VCL_ARG_PIPE:
        if (auto *object = static_cast<vcl_mem_object *>(arg.object))
            vcl_resource_set_buffer(slot, object, object->size, 0, VCL_SYNC_TO_GPU, VCL_SYNC_TO_CPU);
        break;
    case VCL_ARG_QUEUE:
        // vclp_enqueue_kernel later finds this queue by its tag and, if it is an on-device queue,
        // registers the command with it.
        slot->object = static_cast<vcl_command_queue *>(arg.queue);
        break;
    case VCL_ARG_SAMPLER:
        slot->object = static_cast<vcl_object *>(arg.sampler);
        break;
    default:
        if (auto *image = static_cast<vcl_mem_object *>(arg.object)) {
            const vcl_image_descriptor &d = image->u.image.descriptor;
            const uint64_t origin[3] = {0, 0, 0};
            // An image of fewer dimensions may have a height or depth of 0, which would make the
            // region empty. A 1D image 1024 wide therefore gets 1024 by 1 by 1.
            const uint64_t region[3] = {d.width, d.height != 0 ? d.height : 1, d.depth != 0 ? d.depth : 1};
            vcl_resource_set_image_region(slot, image, origin, region, VCL_SYNC_TO_GPU, VCL_SYNC_TO_CPU);
        }
        break;
    }
}

// The command's slots, in their order: 0 or the status.
uint32_t vclp_fill_slots(vcl_command *command, vcl_kernel *kernel, vcl_device *device, vcl_device_kernel *dk,
                         vcl_device_context_data *data)
{
    // Hands out the next slot without a bounds check. It relies on the count made in
    // vclp_enqueue_kernel, so a new kind of slot here needs its own term in that sum.
    auto next = [&]() -> vcl_command_resource * {
        vcl_command_resource *slot = &command->slots[command->slot_count++];
        *slot = {};
        return slot;
    };
    next()->object = kernel;
    if ((dk->flags & VCL_KERNEL_USES_PRINTF) != 0) {
        vcl_mem_object *printf_buffer = vcl_context_get_printf_buffer(kernel->context, data);
        if (printf_buffer == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        vcl_resource_set_buffer(next(), printf_buffer, printf_buffer->size, 0, VCL_SYNC_TO_GPU, VCL_SYNC_TO_CPU);
    }
    // The slot is filled only if there is a default queue. A kernel with just a queue argument may
    // find none, and then the command uses one slot fewer than were set aside.
    if (vclp_enqueues_on_device(dk)) {
        if (vcl_command_queue *queue = data->default_queue.load())
            next()->object = queue;
    }
    // The device states its alignment in bits: 1024 bits are 128 bytes, so a sub-buffer at offset
    // 256 passes and one at 192 is refused.
    const uint64_t alignment = device->mem_base_addr_align / 8;
    for (uint32_t i = 0; i < kernel->arg_count; i++) {
        const vcl_kernel_arg &arg = kernel->args[i];
        // Every argument must be set, not only those that take a slot.
        if (arg.is_set == 0)
            return VCL_STATUS_INVALID_KERNEL_ARGS;
        auto *object = static_cast<vcl_mem_object *>(arg.object);
        // The order of the tests matters: pipes are excluded before the buffer's offset is read,
        // and an alignment of 0 is excluded before it is used as a divisor.
        if ((arg.kind == VCL_ARG_GLOBAL || arg.kind == VCL_ARG_CONSTANT) && object != nullptr &&
            object->kind != VCL_MEM_KIND_PIPE && object->has_foreign_root() && alignment != 0 &&
            object->u.buffer.offset % alignment != 0)
            return VCL_STATUS_MISALIGNED_SUB_BUFFER_OFFSET;
        // The range test relies on the image kinds lying together in the enumeration, from 1D to
        // 3D.
        if (arg.kind >= int32_t(VCL_ARG_IMAGE_1D) && arg.kind <= int32_t(VCL_ARG_IMAGE_3D)) {
            uint32_t status = vclp_check_image_arg(kernel, device, object);
            if (status != VCL_STATUS_SUCCESS)
                return status;
        }
    }
    // Starts only after the loop above has accepted every argument. Slots follow the order of the
    // resource list, not that of the arguments.
    for (int32_t i = 0; i < kernel->resource_arg_count; i++) {
        const uint32_t index = kernel->resource_args[i];
        if (index < kernel->arg_count)
            vclp_set_arg_slot(next(), kernel->args[index]);
    }
    // SVM allocations kept in the kernel's own list, apart from its arguments. Each takes one slot
    // in the same form as an SVM pointer argument.
    for (uint64_t i = 0; i < kernel->svm_allocations.count; i++) {
        vcl_mem_alloc_record *record = kernel->svm_allocations.entries[i];
        vcl_command_resource *slot = next();
        slot->region[0] = record->size;
        slot->region[1] = 1;
        slot->region[2] = 1;
        slot->storage = record;
        slot->access = VCL_SYNC_TO_GPU;
        slot->second_access = VCL_SYNC_TO_CPU;
        slot->layout = VCL_RESOURCE_CONTIGUOUS;
    }
    return VCL_STATUS_SUCCESS;
}

// The shared road of NDRange and task enqueues after the size checks.
uint32_t vclp_enqueue_kernel(vcl_command_queue *queue, vcl_kernel *kernel, vcl_device_kernel *dk,
                             const vcl_dispatch_record *record, uint32_t wait_count, const cl_event *wait_list,
                             cl_event *event, vcl_command *parent, uint32_t type, vcl_command_queue *counted_on)
{
    vcl_device *device = queue->device;
    vcl_context *context = queue->context;
    vcl_device_context_data *data = context->device_data[device->device_index];
    if (data == nullptr)
        return VCL_STATUS_INVALID_DEVICE;
    // Whatever limit is exceeded, the caller sees only that resources ran out.
    if (vcl_kernel_check_resource_limits(kernel, dk, device) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_RESOURCES;
    const bool on_device = vclp_enqueues_on_device(dk);
    // Must cover every slot that vclp_fill_slots can take: one for the kernel, then the resource
    // arguments, printf buffer, default queue and SVM allocations. With 3 resource arguments,
    // printf, a queue and 2 allocations that is 3 + 1 + 1 + 1 + 2 = 8. The sum is 64 bits wide, so
    // the limit below is tested before it is narrowed.
    uint64_t slots = uint64_t(kernel->resource_arg_count > 0 ? kernel->resource_arg_count : 0) + 1 +
                     ((dk->flags & VCL_KERNEL_USES_PRINTF) != 0 ? 1 : 0) + (on_device ? 1 : 0) +
                     kernel->svm_allocations.count;
    // A kernel that enqueues to the default queue cannot run without one, so this ends before any
    // command is made.
    if ((dk->flags & VCL_KERNEL_DEFAULT_QUEUE) != 0 && data->default_queue.load() == nullptr)
        return VCL_STATUS_INVALID_DEVICE_QUEUE;
    if (slots > 0xFFFFFFFFull)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_command *command = vcl_command_create(queue, device, static_cast<uint32_t>(slots), on_device);
    if (command == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    uint32_t status = vclp_fill_slots(command, kernel, device, dk, data);
    if (status != VCL_STATUS_SUCCESS) {
        // The slots already name objects, but no reference has been taken. Leaving the count as it
        // was would let the command's destruction release references it does not own.
        command->slot_count = 0; // nothing retained yet
        vcl_command_destroy(command);
        return status;
    }
    // From here on the slots own their references, and a later failure can leave them to
    // vcl_command_destroy.
    for (uint32_t i = 0; i < command->slot_count; i++)
        vcl_command_resource_retain(&command->slots[i]);
    // The on-device queues it holds know it as a parent their records may
    // name; its slots' release forgets it.
    for (uint32_t i = 0; i < command->slot_count && status == VCL_STATUS_SUCCESS; i++) {
        vcl_command_resource &slot = command->slots[i];
        if (vcl_command_resource_is(&slot, VCL_TAG_COMMAND_QUEUE) &&
            static_cast<vcl_command_queue *>(slot.object)->on_device())
            status = vcl_device_queue_add_user(static_cast<vcl_command_queue *>(slot.object), command);
    }
    // Each step from here on runs only if those before it succeeded, so the first failure is the
    // status returned and one cleanup at the end serves them all.
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_kernel_bind_resources(kernel, device, command);
    // A kernel that uses protected memory may not run on a queue with profiling turned on.
    if (status == VCL_STATUS_SUCCESS && vcl_kernel_uses_protected_memory(kernel) != 0 &&
        (queue->properties.load() & VCL_QUEUE_PROFILING) != 0)
        status = VCL_STATUS_INVALID_OPERATION;
    vcl_dispatch_payload *payload = nullptr;
    if (status == VCL_STATUS_SUCCESS)
        status = device->prepare_dispatch(data, &payload, dk, record);
    if (status == VCL_STATUS_SUCCESS) {
        // Attached only once the dispatch is prepared; after a failed preparation the command goes
        // without a payload.
        command->work = payload;
        command->parent = parent;
        command->kernel = kernel;
        command->pending_children.store(1);
        status = vcl_command_collect_external_handles(command, parent);
    }
    // A child counts on the queue whose records made it from before it can
    // finish.
    if (status == VCL_STATUS_SUCCESS && counted_on != nullptr) {
        // Set together with the increment, so that the cleanup below can tell from the field alone
        // whether there is a count to take back.
        command->counted_on = counted_on;
        counted_on->device_enqueue_count.fetch_add(1);
    }
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_command_queue_enqueue(queue, device, type, command, wait_count, wait_list, event);
    // On success the command is left to the queue and not touched again here. On failure the count
    // must be undone first, because the command that names the queue is destroyed right after.
    if (status != VCL_STATUS_SUCCESS) {
        if (command->counted_on != nullptr)
            command->counted_on->device_enqueue_count.fetch_sub(1);
        vcl_command_destroy(command);
    }
    return status;
}

} // namespace

uint32_t vcl_device_kernel_check_local_size(const vcl_device_kernel *dk, vcl_device *device, uint32_t work_dim,
                                            const uint64_t *global, const uint64_t *local)
{
    // More than three dimensions are cut to three, which keeps the reads of the arrays within
    // bounds when a caller has not checked work_dim.
    const uint32_t dims = work_dim < 3 ? work_dim : 3;
    uint64_t w = 1;
    bool overflow = false;
    // Once a product has overflowed, the || skips the remaining multiplications. The result is
    // kept and judged at the end of the function.
    for (uint32_t d = 0; d < dims; d++)
        overflow = overflow || vcl_size_mul(&w, w, local[d]) != VCL_STATUS_SUCCESS;
    if ((dk->flags & VCL_KERNEL_REQUIRED_SIZE) != 0) {
        // Dimensions not given count as 1 and must match too.
        for (uint32_t d = 0; d < 3; d++) {
            // For a required size of 8 by 8 by 1, a 2D size of 8 by 8 passes, because the missing
            // third dimension counts as 1. A 1D size of 8 fails on the second dimension.
            const uint64_t given = d < dims ? local[d] : 1;
            if (given != dk->required_size[d])
                return VCL_STATUS_INVALID_WORK_GROUP_SIZE;
        }
    }
    if ((dk->flags & VCL_KERNEL_UNIFORM_WORK_GROUPS) != 0) {
        // The zero test must come first, as the remainder would otherwise divide by 0. A global
        // size of 96 with groups of 8 passes, and 100 leaves 4 over and is refused.
        for (uint32_t d = 0; d < dims; d++)
            if (local[d] == 0 || global[d] % local[d] != 0)
                return VCL_STATUS_INVALID_WORK_GROUP_SIZE;
    }
    if (overflow || (w > dk->max_work_group_size && w > device->max_work_group_size()))
        return VCL_STATUS_INVALID_WORK_GROUP_SIZE;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_enqueue_ndrange(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t work_dim, const uint64_t *offsets,
                             const uint64_t *globals, const uint64_t *locals, uint32_t wait_count,
                             const cl_event *wait_list, cl_event *event, vcl_command *parent, uint32_t type)
{
    // An ordinary enqueue is a child enqueue that no queue counts.
    return vcl_enqueue_ndrange_child(queue, kernel, work_dim, offsets, globals, locals, wait_count, wait_list, event,
                                     parent, type, nullptr);
}

uint32_t vcl_enqueue_ndrange_child(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t work_dim,
                                   const uint64_t *offsets, const uint64_t *globals, const uint64_t *locals,
                                   uint32_t wait_count, const cl_event *wait_list, cl_event *event, vcl_command *parent,
                                   uint32_t type, vcl_command_queue *counted_on)
{
    // Cleared before any check, so every early return leaves the caller a null event.
    if (event != nullptr)
        *event = nullptr;
    vcl_device *device = queue->device;
    // Null when the kernel has no executable for this queue's device.
    vcl_device_kernel *dk = kernel->device_kernels[device->device_index];
    if (dk == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    if (work_dim < 1 || work_dim > 3)
        return VCL_STATUS_INVALID_WORK_DIMENSION;
    // Checks each dimension's offset plus size against the device's address width. On a 32-bit
    // device an offset of 0xFFFFFFF0 with a size of 0x20 ends at 0x100000010 and is refused as a
    // bad offset. On others only a sum that wraps past 64 bits is refused.
    for (uint32_t d = 0; d < work_dim; d++) {
        const uint64_t offset = offsets != nullptr ? offsets[d] : 0;
        uint64_t end = 0;
        // The sum is taken without wrapping: an offset near 2^64 does not
        // come back below the 32-bit limit.
        const bool wraps = __builtin_add_overflow(offset, globals[d], &end);
        if (device->address_bits == 32) {
            if (globals[d] > 0xFFFFFFFFull)
                return VCL_STATUS_INVALID_GLOBAL_WORK_SIZE;
            // Without offsets the end equals the global size, which the test above has already
            // limited.
            if (offsets != nullptr && (wraps || end > 0xFFFFFFFFull))
                return VCL_STATUS_INVALID_GLOBAL_OFFSET;
        } else if (wraps) {
            return VCL_STATUS_INVALID_GLOBAL_OFFSET;
        }
    }
    if (locals != nullptr) {
        uint32_t status = vcl_device_kernel_check_local_size(dk, device, work_dim, globals, locals);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        uint64_t w = 1;
        for (uint32_t d = 0; d < work_dim; d++)
            if (vcl_size_mul(&w, w, locals[d]) != VCL_STATUS_SUCCESS)
                return VCL_STATUS_INVALID_WORK_GROUP_SIZE;
    } else if ((dk->flags & VCL_KERNEL_REQUIRED_SIZE) != 0) {
        // A kernel that demands a certain work-group size cannot have it chosen for it: the caller
        // must pass that size.
        return VCL_STATUS_INVALID_WORK_GROUP_SIZE;
    }
    // The estimate serves only the message, so it is skipped when nobody listens. It never refuses
    // the enqueue.
    if (queue->context->notifier.callback != nullptr) {
        uint32_t zeros = 0;
        for (uint32_t d = 0; d < work_dim; d++)
            zeros += vclp_leading_zeros(globals[d]);
        // Estimates the total from the bits the sizes use, without multiplying them, and warns
        // above 37 bits. Two sizes of 2^20 use 21 bits each: their zeros are 43 + 43 = 86, below
        // 128 - 37 = 91, so it warns. Two sizes of 1024 give 53 + 53 = 106, and it stays quiet.
        if (zeros < work_dim * 64 - 37)
            vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_WARNING,
                               "A very large global_work_size was requested, this will a very long time to execute or "
                               "result in an error due to lack of resources");
    }
    vcl_dispatch_record record = {};
    record.dimensions = work_dim;
    // Fills all three dimensions whatever was given. A 2D size of 640 by 480 without local sizes
    // becomes a global size of 640, 480, 1 and a local size of 0, 0, 1, where 0 stands for a size
    // the caller left open.
    for (uint32_t d = 0; d < 3; d++) {
        const bool used = d < work_dim;
        record.global_size[d] = used ? globals[d] : 1;
        record.local_size[d] = used ? (locals != nullptr ? locals[d] : 0) : 1;
        record.global_offset[d] = used && offsets != nullptr ? offsets[d] : 0;
    }
    if (locals == nullptr)
        record.local_size[0] = 0;
    record.scheduling_modifier = kernel->scheduling_modifier;
    return vclp_enqueue_kernel(queue, kernel, dk, &record, wait_count, wait_list, event, parent, type, counted_on);
}

// A task is a dispatch of one work-item in one group, so it skips the offset and global size
// checks and joins the NDRange path at vclp_enqueue_kernel.
uint32_t vcl_enqueue_task(vcl_command_queue *queue, vcl_kernel *kernel, uint32_t wait_count, const cl_event *wait_list,
                          cl_event *event)
{
    if (event != nullptr)
        *event = nullptr;
    vcl_device *device = queue->device;
    vcl_device_kernel *dk = kernel->device_kernels[device->device_index];
    if (dk == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    const uint64_t one[3] = {1, 1, 1};
    // Passes one dimension, and the missing ones count as 1. A kernel that requires any group size
    // other than 1 by 1 by 1 is therefore refused as a task.
    uint32_t status = vcl_device_kernel_check_local_size(dk, device, 1, one, one);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    vcl_dispatch_record record = {};
    record.dimensions = 1;
    for (uint32_t d = 0; d < 3; d++) {
        record.global_size[d] = 1;
        // The local size is given as 1 and not left open, so the dispatch matches the size checked
        // above.
        record.local_size[d] = 1;
    }
    record.scheduling_modifier = kernel->scheduling_modifier;
    // A task has no parent command and no queue that counts it as a child.
    return vclp_enqueue_kernel(queue, kernel, dk, &record, wait_count, wait_list, event, nullptr, VCL_COMMAND_TASK,
                               nullptr);
}
