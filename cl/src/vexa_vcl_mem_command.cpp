// The CPU side of memory commands: the slots of their memory objects, the
// enqueue of a host command with its work record, and the work routines of
// transfers and copies, which run on a utility worker.

#include "cl/src/vexa_vcl_mem_command.h"

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_status.h"

vcl_mem_object *vcl_mem_object_storage_owner(vcl_mem_object *object)
{
    // Sub-objects draw on the storage of their root, so the walk goes on until an object has no
    // foreign root; one that has none at the start is returned unchanged.
    while (object->has_foreign_root())
        object = object->root;
    return object;
}

// Sorts a region by where gaps can occur. Region {256, 4, 2} with row pitch 256 is contiguous at
// slice pitch 1024, has contiguous rows at 2048, and is strided at row pitch 512. Only the width
// is compared, so a single row of 100 with pitch 256 also counts as strided.
uint8_t vcl_resource_layout(const uint64_t region[3], uint64_t row_pitch, uint64_t slice_pitch)
{
    if (region[0] == row_pitch && slice_pitch == row_pitch * region[1])
        return VCL_RESOURCE_CONTIGUOUS;
    if (region[0] == row_pitch)
        return VCL_RESOURCE_ROWS_CONTIGUOUS;
    return VCL_RESOURCE_STRIDED;
}

// The slot holds a plain pointer to the object; references are taken on the command's own copy at
// enqueue. The record may not exist yet, and vclp_slot_storage fills it in then.
void vcl_resource_set_buffer(vcl_command_resource *slot, vcl_mem_object *object, uint64_t size, uint64_t offset,
                             uint8_t before, uint8_t after)
{
    *slot = {};
    slot->region[0] = size;
    slot->region[1] = 1;
    slot->region[2] = 1;
    slot->offset = offset;
    slot->object = object;
    slot->storage = vcl_mem_object_storage_owner(object)->record;
    slot->access = before;
    slot->second_access = after;
    slot->layout = VCL_RESOURCE_CONTIGUOUS;
}

void vcl_resource_set_buffer_rect(vcl_command_resource *slot, vcl_mem_object *object, const uint64_t origin[3],
                                  const uint64_t region[3], uint64_t row_pitch, uint64_t slice_pitch, uint8_t before,
                                  uint8_t after)
{
    *slot = {};
    memcpy(slot->region, region, sizeof slot->region);
    slot->row_pitch = row_pitch;
    slot->slice_pitch = slice_pitch;
    // Origin {16, 2, 1} with row pitch 256 and slice pitch 4096 gives 16 + 512 + 4096 = 4624
    // bytes.
    slot->offset = origin[0] + origin[1] * row_pitch + origin[2] * slice_pitch;
    slot->object = object;
    slot->storage = vcl_mem_object_storage_owner(object)->record;
    slot->access = before;
    slot->second_access = after;
    slot->layout = vcl_resource_layout(region, row_pitch, slice_pitch);
}

namespace {

// Storage made for a slot's object where the object's memory is ours; the
// record is taken once it exists. False when it cannot be made.
bool vclp_slot_storage(vcl_command_resource *slot)
{
    vcl_mem_object *memory = vcl_command_resource_memory(slot);
    if (memory == nullptr)
        return true;
    vcl_mem_object *owner = vcl_mem_object_storage_owner(memory);
    // Imported or interop memory gets no storage made here; the slot keeps the record it was built
    // with.
    if (owner->external_handle_count != 0 || memory->interop_source != nullptr)
        return true;
    if (vcl_mem_object_get_storage(memory, nullptr) == nullptr)
        return false;
    // Read again because the record taken when the slot was built can predate the storage.
    slot->storage = owner->record;
    return true;
}

// A release hook's run over the arguments when no record could be made
// for them.
void vclp_release_unmade(vcl_host_work_release_fn release, vcl_context *context, const void *args, size_t args_size)
{
    if (release == nullptr)
        return;
    // The hook gets a temporary record with only the context and the arguments set, so it must not
    // rely on a command or slots.
    vcl_host_work work{};
    work.context = context;
    memcpy(work.arguments, args, args_size < sizeof work.arguments ? args_size : sizeof work.arguments);
    release(&work);
}

} // namespace

uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run,
                                        vcl_host_work_release_fn release, const void *args, size_t args_size,
                                        uint32_t count, const vcl_command_resource *slots, uint32_t wait_count,
                                        const cl_event *wait_list, cl_event *event, uint32_t type)
{
    // Cleared first and set only at the end, so after any failure the caller sees a null event.
    if (event != nullptr)
        *event = nullptr;
    vcl_command *command = vcl_command_create(queue, nullptr, count, false);
    if (command == nullptr) {
        vclp_release_unmade(release, queue->context, args, args_size);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    for (uint32_t i = 0; i < count; i++) {
        // The command works on its own retained copies, so the caller's array need not outlive the
        // call. slot_count is raised only after the retain, so it never covers an unretained slot.
        command->slots[i] = slots[i];
        vcl_command_resource_retain(&command->slots[i]);
        command->slot_count = i + 1;
    }
    // Without storage the command still goes: a work routine that needs the
    // CPU pointer reports the failure through the event.
    bool stored = true;
    for (uint32_t i = 0; i < count && stored; i++)
        stored = vclp_slot_storage(&command->slots[i]);
    // Drops the records of all slots, even those whose storage was made, so vclp_slot_cpu gives
    // null for each and a copy stops before it touches either side.
    if (!stored) {
        for (uint32_t i = 0; i < count; i++)
            command->slots[i].storage = nullptr;
    }
    vcl_host_work *work = vcl_host_work_create(command, run);
    if (work == nullptr || args_size > sizeof work->arguments) {
        // The hook is not yet attached here, so destroying the command does not run it and the
        // direct call is its single run. Setting work->release earlier would release the arguments
        // twice.
        vcl_command_destroy(command);
        vclp_release_unmade(release, queue->context, args, args_size);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (args_size != 0)
        memcpy(work->arguments, args, args_size);
    // From here the command's destruction runs the hook.
    work->release = release;
    cl_event made = nullptr;
    uint32_t status = vcl_command_queue_enqueue(queue, nullptr, type, command, wait_count, wait_list, &made);
    if (status != VCL_STATUS_SUCCESS) {
        // A command the queue refused is still ours to destroy. The hook now hangs on it, so
        // vclp_release_unmade must not be called as well.
        vcl_command_destroy(command);
        return status;
    }
    if (blocking) {
        status = vcl_event_wait(made);
        if (status != VCL_STATUS_SUCCESS) {
            vcl_object_release(vcl_event::from_handle(made));
            return status;
        }
    }
    if (event != nullptr)
        *event = made;
    else
        vcl_object_release(vcl_event::from_handle(made));
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run, const void *args,
                                        size_t args_size, uint32_t count, const vcl_command_resource *slots,
                                        uint32_t wait_count, const cl_event *wait_list, cl_event *event, uint32_t type)
{
    // With no release hook, the arguments must hold no references that need giving up.
    return vcl_queue_enqueue_host_command(queue, blocking, run, nullptr, args, args_size, count, slots, wait_count,
                                          wait_list, event, type);
}

uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, bool blocking, vcl_host_work_fn run, const void *args,
                                        size_t args_size, const vcl_command_resource *slot, uint32_t wait_count,
                                        const cl_event *wait_list, cl_event *event, uint32_t type)
{
    return vcl_queue_enqueue_host_command(queue, blocking, run, nullptr, args, args_size, 1, slot, wait_count,
                                          wait_list, event, type);
}

uint32_t vcl_queue_enqueue_host_command(vcl_command_queue *queue, const vcl_copy_desc *desc,
                                        const vcl_command_resource *src, const vcl_command_resource *dst,
                                        uint32_t wait_count, const cl_event *wait_list, cl_event *event, uint32_t type)
{
    // The order is fixed: vcl_mem_command_copy reads slot 0 as source and slot 1 as destination.
    // Slots and descriptor are copied into the command, so neither has to outlive this call.
    const vcl_command_resource slots[2] = {*src, *dst};
    return vcl_queue_enqueue_host_command(queue, false, vcl_mem_command_copy, desc, sizeof *desc, 2, slots, wait_count,
                                          wait_list, event, type);
}

namespace {

// Only the extents the object's kind uses are tested: with row_length 64 and rows 0, a 2D image
// region is empty but a buffer region is not.
bool vclp_region_empty(const vcl_mem_object *object, const vcl_copy_desc *d)
{
    switch (object->kind) {
    case VCL_MEM_KIND_IMAGE2D:
    case VCL_MEM_KIND_IMAGE1D_ARRAY:
        return d->rows == 0 || d->row_length == 0;
    case VCL_MEM_KIND_IMAGE3D:
    case VCL_MEM_KIND_IMAGE2D_ARRAY:
        return d->slices == 0 || d->rows == 0 || d->row_length == 0;
    default:
        return d->row_length == 0;
    }
}

void *vclp_slot_cpu(const vcl_command_resource *slot)
{
    // Null stands for storage that was not made, storage without a backing, and a backing without
    // a CPU address, such as a GPU range with no_cpu_map.
    if (slot->storage == nullptr || slot->storage->backing == nullptr)
        return nullptr;
    return slot->storage->backing->cpu_pointer();
}

} // namespace

uint32_t vcl_mem_command_read_write(vcl_host_work *work)
{
    vcl_transfer_args args;
    memcpy(&args, work->arguments, sizeof args);
    vcl_mem_object *object = vcl_command_resource_memory(&work->slots[0]);
    // An empty region succeeds before any look at the storage, so it cannot fail for want of
    // memory.
    if (object == nullptr || vclp_region_empty(object, &args.desc))
        return VCL_STATUS_SUCCESS;
    void *cpu = vclp_slot_cpu(&work->slots[0]);
    if (!object->is_image()) {
        if (cpu == nullptr)
            return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        if (args.direction == 1)
            vcl_copy_3d(args.host, cpu, &args.desc);
        else
            vcl_copy_3d(cpu, args.host, &args.desc);
        return VCL_STATUS_SUCCESS;
    }
    // An image goes through its backing's region operations and needs no CPU pointer here, so only
    // a missing backing counts as an allocation failure.
    vcl_mem_backing *backing = work->slots[0].storage != nullptr ? work->slots[0].storage->backing : nullptr;
    if (backing == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    return args.direction == 1 ? backing->read_image_region(args.host, &args.desc)
                               : backing->write_image_region(args.host, &args.desc);
}

uint32_t vcl_mem_command_copy(vcl_host_work *work)
{
    vcl_copy_desc desc;
    memcpy(&desc, work->arguments, sizeof desc);
    vcl_mem_object *src = vcl_command_resource_memory(&work->slots[0]);
    vcl_mem_object *dst = vcl_command_resource_memory(&work->slots[1]);
    // Both kinds are asked, since they can use different extents: in a copy from a buffer to a 2D
    // image with rows 0, only the destination sees the region as empty.
    if (src == nullptr || dst == nullptr || vclp_region_empty(src, &desc) || vclp_region_empty(dst, &desc))
        return VCL_STATUS_SUCCESS;
    void *from = vclp_slot_cpu(&work->slots[0]);
    void *to = vclp_slot_cpu(&work->slots[1]);
    if (from == nullptr || to == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    return vcl_mem_copy_region(work->context->device_context, src, from, dst, to, &desc);
}

cl_int vcl_transfer_check_queue(cl_command_queue handle, vcl_command_queue **out)
{
    *out = vcl_command_queue::from_handle(handle);
    // A null queue ends the test before on_device is called. *out is set even when the answer is
    // an error, so use it only after CL_SUCCESS.
    return *out == nullptr || (*out)->on_device() ? CL_INVALID_COMMAND_QUEUE : CL_SUCCESS;
}

vcl_mem_object *vcl_transfer_buffer(cl_mem handle)
{
    vcl_mem_object *object = vcl_mem_object::from_handle(handle);
    return object != nullptr && object->kind == VCL_MEM_KIND_BUFFER ? object : nullptr;
}

bool vcl_transfer_is_foreign(vcl_mem_object *object)
{
    // Handles are counted on the storage owner, but interop_source is read from the object itself.
    // vclp_slot_storage makes no storage under the same two conditions.
    return vcl_mem_object_storage_owner(object)->external_handle_count != 0 || object->interop_source != nullptr;
}

cl_int vcl_transfer_check_wait_list(vcl_command_queue *queue, cl_uint count, const cl_event *list)
{
    vcl_command_queue *same;
    return vcl_wait_list_check(queue->handle(), count, list, &same);
}

cl_int vcl_transfer_check_alignment(vcl_command_queue *queue, vcl_mem_object *object)
{
    if (object->kind != VCL_MEM_KIND_BUFFER || object->u.buffer.parent == nullptr)
        return CL_SUCCESS;
    // Only sub-buffers reach this point, and only this queue's device matters. The alignment is
    // turned from bits to bytes: 1024 bits give 128, so offset 256 passes and 192 does not.
    uint64_t alignment = queue->device->mem_base_addr_align / 8;
    return alignment != 0 && object->u.buffer.offset % alignment != 0 ? CL_MISALIGNED_SUB_BUFFER_OFFSET : CL_SUCCESS;
}

cl_int vcl_transfer_check_object(vcl_command_queue *queue, vcl_mem_object *object, cl_uint count, const cl_event *list)
{
    // The first failing test names the error: foreign memory from another context gives
    // CL_INVALID_OPERATION, not CL_INVALID_CONTEXT.
    if (vcl_transfer_is_foreign(object))
        return CL_INVALID_OPERATION;
    if (object->context != queue->context)
        return CL_INVALID_CONTEXT;
    cl_int error = vcl_transfer_check_wait_list(queue, count, list);
    return error != CL_SUCCESS ? error : vcl_transfer_check_alignment(queue, object);
}
