// What every command shares: the timeline identifiers of the command types,
// the synchronisation of a resource slot's region, the command record with
// its slots and host work, its destruction, its external handles and the
// check of an enqueue's wait list.

#include "cl/src/vexa_vcl_command.h"

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device_queue_records.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_printf_buffer.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"

namespace {

// clang-format off
constexpr uint8_t vclp_timeline_ids[VCL_COMMAND_TYPE_COUNT] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, // 0-13
    26,                                                     // marker
    14, 15, 16, 17, 18, 19,                                 // 15-20
    27,                                                     // barrier
    23,                                                     // migrate
    22, 22, 22, 22, 22,                                     // fills and SVM free, copy, fill
    11, 13,                                                 // SVM map, unmap
    20, 21,                                                 // EGL acquire, release
};
// clang-format on

} // namespace

// SVM migrate borrows the table row of the plain migrate command. A type past the end of the table
// gives 0, which is also the identifier of type 0, so the result alone does not tell the two
// apart.
uint32_t vcl_command_timeline_id(uint32_t type)
{
    if (type == VCL_COMMAND_SVM_MIGRATE)
        return vclp_timeline_ids[VCL_COMMAND_MIGRATE];
    return type < VCL_COMMAND_TYPE_COUNT ? vclp_timeline_ids[type] : 0;
}

// Internal numbers are offsets from CL_COMMAND_NDRANGE_KERNEL, 0x11F0, so an addition is enough
// for the ordinary types: VCL_COMMAND_BARRIER, 21, gives 0x1205. The types tested first do not fit
// that sum. EGL acquire is 30 here, and 0x11F0 + 30 is 0x120E, which CL uses for SVM migrate.
uint32_t vcl_command_cl_type(uint32_t type)
{
    if (type == VCL_COMMAND_ACQUIRE_EGL_OBJECTS)
        return CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR;
    if (type == VCL_COMMAND_RELEASE_EGL_OBJECTS)
        return CL_COMMAND_RELEASE_EGL_OBJECTS_KHR;
    if (type == VCL_COMMAND_SVM_MIGRATE)
        return CL_COMMAND_SVM_MIGRATE_MEM;
    return CL_COMMAND_NDRANGE_KERNEL + type;
}

void vcl_resource_sync(const vcl_command_resource *slot, uint8_t direction)
{
    // A slot without backing storage has no range to synchronise. Any direction other than
    // VCL_SYNC_NONE and VCL_SYNC_TO_CPU is taken as towards the GPU.
    if (direction == VCL_SYNC_NONE || slot->storage == nullptr || slot->storage->backing == nullptr)
        return;
    vcl_mem_backing *backing = slot->storage->backing;
    auto sync = [&](uint64_t offset, uint64_t size) {
        if (direction == VCL_SYNC_TO_CPU)
            backing->sync_to_cpu(offset, size);
        else
            backing->sync_to_gpu(offset, size);
    };
    // The first extent is in bytes, the other two are counts, so their product is a byte size only
    // where the layout leaves no gaps.
    const uint64_t row = slot->region[0], rows = slot->region[1], slices = slot->region[2];
    switch (slot->layout) {
    // One range covers everything: a region of 64 bytes, 4 rows and 2 slices is a single sync of
    // 512 bytes.
    case VCL_RESOURCE_CONTIGUOUS:
        sync(slot->offset, row * rows * slices);
        break;
    // Rows touch but slices do not, so each slice is one range: the same region takes two syncs of
    // 256 bytes, slice_pitch apart.
    case VCL_RESOURCE_ROWS_CONTIGUOUS:
        for (uint64_t z = 0; z < slices; z++)
            sync(slot->offset + z * slot->slice_pitch, row * rows);
        break;
    // With gaps between rows each row is synchronised alone, which leaves the bytes between them
    // untouched. The same region with a row pitch of 256 and a slice pitch of 4096 takes eight
    // syncs of 64 bytes, the last at offset + 3 * 256 + 4096.
    default:
        for (uint64_t z = 0; z < slices; z++)
            for (uint64_t y = 0; y < rows; y++)
                sync(slot->offset + y * slot->row_pitch + z * slot->slice_pitch, row);
        break;
    }
}

namespace {

cmem_chunk_pool *vclp_command_pool(cctx_device_context *ctx)
{
    return &vclp_state(ctx)->chunk_pool_256;
}

// Drops the references the slots hold. It must run before vcl_command_free, which does not look at
// the slots and gives back the chunk they lie in.
void vclp_release_slots(vcl_command *command)
{
    for (uint32_t i = 0; i < command->slot_count; i++) {
        vcl_command_resource &slot = command->slots[i];
        // The command leaves the on-device queue's users while the slot's reference still keeps
        // that queue alive.
        if (vcl_command_resource_is(&slot, VCL_TAG_COMMAND_QUEUE) &&
            static_cast<vcl_command_queue *>(slot.object)->on_device())
            vcl_device_queue_remove_user(static_cast<vcl_command_queue *>(slot.object), command);
        vcl_command_resource_release(&slot);
    }
    // With the count at 0 a second call finds no slots to release.
    command->slot_count = 0;
}

// The type behind `work` depends on `device`: a dispatch payload for a GPU command, a
// vcl_host_work for a CPU command. The cast is right only while the two fields agree.
void vclp_release_work(vcl_command *command)
{
    if (command->device != nullptr && command->work != nullptr) {
        static_cast<vcl_dispatch_payload *>(command->work)->release();
    } else if (command->work != nullptr) {
        auto *work = static_cast<vcl_host_work *>(command->work);
        if (work->release != nullptr)
            work->release(work);
        // Clearing the hook keeps it from running twice. The host work itself is not freed here,
        // since its memory belongs to the command's chunk.
        work->release = nullptr;
    }
    command->work = nullptr;
}

} // namespace

// Each failure undoes just what exists by then: first only the chunk, and once the resources
// record is there, everything through vcl_command_free. The caller gets a command with no slots
// filled, no event and no work.
vcl_command *vcl_command_create(vcl_command_queue *queue, vcl_device *device, uint32_t slot_capacity,
                                bool with_enqueue_counter)
{
    cctx_device_context *ctx = queue->device_context;
    cmem_chunk_pool *pool = vclp_command_pool(ctx);
    // The record, its slots and its host work follow the mark in the pool:
    // they go back together when the mark does.
    cmem_chunk_mark *chunk = cmem_chunk_pool_get_chunk(pool);
    if (chunk == nullptr)
        return nullptr;
    void *block = cmem_chunk_pool_alloc(pool, sizeof(vcl_command));
    if (block == nullptr) {
        cmem_chunk_pool_put_chunk(chunk);
        return nullptr;
    }
    // The empty parentheses zero the whole record. vcl_command_free relies on this when creation
    // fails half way, because it tests the event, the counter and the resources for null.
    auto *command = new (block) vcl_command();
    command->state = VCL_COMMAND_ALIVE;
    command->context = queue->context;
    command->queue = queue;
    command->device = device;
    command->chunk = chunk;
    command->slot_capacity = slot_capacity;
    // The resources record comes from the heap, not the chunk, so vcl_command_free has to free it
    // separately.
    command->resources = static_cast<vcl_command_resources *>(
        cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_command_resources)));
    if (command->resources == nullptr) {
        cmem_chunk_pool_put_chunk(chunk);
        return nullptr;
    }
    *command->resources = {ctx, 0, 0, nullptr};
    if (slot_capacity != 0) {
        command->slots = static_cast<vcl_command_resource *>(
            cmem_chunk_pool_alloc(pool, sizeof(vcl_command_resource) * slot_capacity));
        if (command->slots == nullptr) {
            vcl_command_free(command);
            return nullptr;
        }
        // Zeroed slots have a null object, which the retain, release and tag helpers accept as an
        // empty slot.
        memset(command->slots, 0, sizeof(vcl_command_resource) * slot_capacity);
    }
    if (with_enqueue_counter) {
        uint32_t status;
        // The counter is an internal memory object of 4 bytes. Its detailed status is dropped; the
        // caller only sees a null command.
        command->enqueue_counter = vcl_mem_object_create_internal(queue->context, 4, &status);
        if (command->enqueue_counter == nullptr) {
            vcl_command_free(command);
            return nullptr;
        }
    }
    return command;
}

// Call this after the slots are filled, because only the first slot_count of them are copied and
// later changes to the command's slots do not reach the work. The copies take no references of
// their own: those stay with the command's slots, which therefore have to outlive the run.
vcl_host_work *vcl_host_work_create(vcl_command *command, vcl_host_work_fn run)
{
    uint32_t room = command->slot_capacity != 0 ? command->slot_capacity : 1;
    // The struct already contains one slot, so only the others are added: a capacity of 3 adds
    // two. A capacity of 0 is raised to 1 first, which keeps the unsigned subtraction from
    // wrapping.
    uint64_t size = sizeof(vcl_host_work) + (room - 1) * sizeof(vcl_command_resource);
    auto *work =
        static_cast<vcl_host_work *>(cmem_chunk_pool_alloc(vclp_command_pool(command->queue->device_context), size));
    if (work == nullptr)
        return nullptr;
    // Clearing the block leaves the release hook null, so a command torn down before its arguments
    // are set up has no hook to run.
    memset(work, 0, size);
    work->command = command;
    work->marker = VCL_HOST_WORK_MARKER;
    work->context = command->context;
    work->run = run;
    work->slot_count = command->slot_count;
    for (uint32_t i = 0; i < command->slot_count; i++)
        work->slots[i] = command->slots[i];
    command->work = work;
    return work;
}

void vcl_command_resource_retain(vcl_command_resource *slot)
{
    if (slot->object != nullptr)
        vcl_object_retain(slot->object);
}

bool vcl_command_resource_is(const vcl_command_resource *slot, uint32_t tag)
{
    return slot->object != nullptr && vcl_object_get_type_tag(slot->object) == tag;
}

// The type tag decides the cast, so a caller can look at the memory behind a slot without knowing
// whether it holds a memory object or a queue.
vcl_mem_object *vcl_command_resource_memory(const vcl_command_resource *slot)
{
    if (vcl_command_resource_is(slot, VCL_TAG_MEM_OBJECT))
        return static_cast<vcl_mem_object *>(slot->object);
    if (vcl_command_resource_is(slot, VCL_TAG_COMMAND_QUEUE))
        return static_cast<vcl_command_queue *>(slot->object)->device_queue_storage;
    return nullptr;
}

void vcl_command_resource_release(vcl_command_resource *slot)
{
    if (slot->object != nullptr)
        vcl_object_release(slot->object);
    // A cleared object makes the slot empty, and releasing it again does nothing.
    slot->object = nullptr;
}

// Work and slots must already be released, or never have been filled, since neither is handled
// here. The event's reference is dropped last.
void vcl_command_free(vcl_command *command)
{
    // Both pointers are copied out first because the record holding them is destroyed before they
    // are used.
    vcl_event *event = command->event;
    cmem_chunk_mark *chunk = command->chunk;
    command->state = VCL_COMMAND_FREED;
    if (command->enqueue_counter != nullptr)
        vcl_object_release(command->enqueue_counter);
    if (command->resources != nullptr) {
        vcl_array_free(command->resources->handles);
        cmem_heap_free(command->resources);
    }
    command->~vcl_command();
    // The record lives in the chunk: nothing of it is read after this.
    cmem_chunk_pool_put_chunk(chunk);
    if (event != nullptr)
        vcl_object_release(event);
}

namespace {

// The on-device queues of the command's slots.
template <typename Fn> void vclp_each_device_queue(vcl_command *command, Fn fn)
{
    // A queue held by two slots is visited twice, so the function passed in has to tolerate
    // repeats.
    for (uint32_t i = 0; i < command->slot_count; i++) {
        vcl_command_resource &slot = command->slots[i];
        if (vcl_command_resource_is(&slot, VCL_TAG_COMMAND_QUEUE) &&
            static_cast<vcl_command_queue *>(slot.object)->on_device())
            fn(static_cast<vcl_command_queue *>(slot.object));
    }
}

// Counts the command down once; it finishes when the count reaches 0 and
// no on-device queue of its slots holds an unprocessed record naming it,
// and then counts its parent down in turn.
void vclp_count_down(vcl_command *command)
{
    // A loop climbs the chain of parents: finishing the last child may finish its parent, and so
    // on upwards, without recursion.
    for (vcl_command *c = command; c != nullptr;) {
        int32_t pending = c->pending_children.load();
        // fetch_sub returns the value before the subtraction, so only the caller that finds 1 goes
        // on to finish the command. With 3 pending, the first two calls return here and the third
        // continues. A count already at 0 is left alone.
        if (pending == 0 || c->pending_children.fetch_sub(1) != 1)
            return;
        bool referenced = false;
        vclp_each_device_queue(
            c, [&](vcl_command_queue *q) { referenced = referenced || !vcl_device_queue_references(q, c); });
        if (referenced)
            return;
        vcl_event *event = c->event;
        // A command without an event counts as complete. A negative status is an error, as
        // everywhere in CL.
        const int32_t own = event != nullptr ? event->sbe_event->execution_status(nullptr) : CL_COMPLETE;
        const bool failed = c->child_failed.load() || own < 0;
        // The alternate event waits until the children are done too. A failed child overrides the
        // command's own status, even a successful one.
        if (event != nullptr && event->alternate_sbe_event != nullptr)
            event->alternate_sbe_event->set_status(c->child_failed.load() ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST
                                                                          : own);
        // Read the parent now: the record is gone once vcl_command_free has run below.
        vcl_command *parent = c->parent;
        // A child that failed, or whose own children did, fails its parent
        // as a command the parent waited for.
        if (parent != nullptr && failed)
            parent->child_failed.store(true);
        if (parent != nullptr && parent->event != nullptr && event != nullptr) {
            vcl_sbe_event_cmar *mine = event->sbe_event;
            vcl_sbe_event_cmar *theirs = parent->event->sbe_event;
            uint64_t complete = mine->complete.load();
            uint64_t seen = theirs->complete.load();
            // Raises the parent's completion time to the child's if that is later: 700 becomes 900
            // for a child that ended at 900, while 1000 stays. A failed exchange reloads `seen`,
            // so a sibling's later time is not overwritten by an earlier one.
            while (complete > seen && !theirs->complete.compare_exchange_weak(seen, complete)) {
            }
        }
        // The work goes first, then the slots, then the record, because the first two are reached
        // through the record.
        vclp_release_work(c);
        vclp_release_slots(c);
        vcl_command_free(c);
        c = parent;
    }
}

} // namespace

void vcl_command_child_finished(vcl_command *command)
{
    vclp_count_down(command);
}

void vcl_command_destroy(vcl_command *command)
{
    // CPU work, and a GPU command that was given no event to signal, is torn down at once, without
    // the count of children.
    if (command->device == nullptr || command->signal_event == nullptr) {
        vclp_release_work(command);
        vclp_release_slots(command);
        vcl_command_free(command);
        return;
    }
    vcl_printf_buffer_drain(command->context, command->device);
    if (command->work != nullptr) {
        // A finished child is no longer in flight on the queue that
        // counted it, whether or not its kernel holds that queue too.
        vcl_command_queue *counted = command->counted_on;
        bool counted_in_slots = false;
        // The count drops before any records are processed below, so that processing already sees
        // the room this child leaves.
        if (counted != nullptr)
            counted->device_enqueue_count.fetch_sub(1);
        // Remembers whether the counting queue is among the slots, so that its records are not
        // processed a second time afterwards.
        vclp_each_device_queue(command, [&](vcl_command_queue *q) {
            counted_in_slots = counted_in_slots || q == counted;
            vcl_device_queue_process_records(q, command, command->context);
        });
        // Records its queue left behind for the limit of children go now.
        if (counted != nullptr && !counted_in_slots)
            vcl_device_queue_process_records(counted, command, command->context);
    }
    // Child kernels enqueued from the device keep a kernel command alive;
    // each finished one counts down with the command's own completion.
    vclp_count_down(command);
}

void vcl_command_destroy_callback(void *command, int32_t status, void *unused)
{
    (void)status;
    (void)unused;
    vcl_command_destroy(static_cast<vcl_command *>(command));
}

uint32_t vcl_command_resources_append(vcl_command_resources *resources, uint64_t handle)
{
    // Growing may move the array, so both the pointer and the capacity are stored again. They are
    // changed only on success, and vcl_command_free later frees the array.
    void *grown = vcl_array_reserve(resources->device_context, resources->handles, resources->count, sizeof handle);
    if (grown == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    resources->handles = static_cast<uint64_t *>(grown);
    resources->capacity = vcl_array_capacity(grown);
    resources->handles[resources->count++] = handle;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_command_collect_external_handles(vcl_command *command, vcl_command *parent)
{
    // The parent's handles come first. They are copied, so the child's list does not depend on how
    // long the parent lives.
    if (parent != nullptr && parent->resources != nullptr) {
        for (uint64_t i = 0; i < parent->resources->count; i++) {
            if (vcl_command_resources_append(command->resources, parent->resources->handles[i]) != VCL_STATUS_SUCCESS)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    bool protected_memory = false;
    for (uint32_t i = 0; i < command->slot_count; i++) {
        if (!vcl_command_resource_is(&command->slots[i], VCL_TAG_MEM_OBJECT))
            continue;
        auto *memory = static_cast<vcl_mem_object *>(command->slots[i].object);
        // Protection is noted before the interop test below, so a protected object counts even
        // when its handles are left out.
        protected_memory = protected_memory || (vcl_mem_object_flags(memory) & VCL_MEM_PROTECTED) != 0;
        vcl_mem_object *owner = memory;
        // The handles are taken from the object at the end of the chain of foreign roots, not from
        // the slot's own object. Two slots that end at the same owner add its handles twice.
        while (owner->has_foreign_root())
            owner = owner->root;
        if (memory->interop_source != nullptr)
            continue;
        for (uint64_t k = 0; k < owner->external_handle_count; k++) {
            if (vcl_command_resources_append(command->resources, owner->external_handles[k]) != VCL_STATUS_SUCCESS)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    // Only a GPU command with a payload adds its own storage, and only when one of its memory
    // objects is protected. This needs `work` to be set before the call.
    if (protected_memory && command->device != nullptr && command->work != nullptr)
        return static_cast<vcl_dispatch_payload *>(command->work)->add_storage_resources(command->resources);
    return VCL_STATUS_SUCCESS;
}

cl_int vcl_wait_list_check(cl_command_queue handle, cl_uint count, const cl_event *list, vcl_command_queue **out)
{
    vcl_command_queue *queue = vcl_command_queue::from_handle(handle);
    *out = queue;
    // `out` is already written here, so after an error it may hold null or an on-device queue. Use
    // it only when the result is CL_SUCCESS.
    if (queue == nullptr || queue->on_device())
        return CL_INVALID_COMMAND_QUEUE;
    // List and count must agree: a null list with a count of 2 fails, and so does a non-null list
    // with a count of 0.
    if ((list == nullptr) != (count == 0))
        return CL_INVALID_EVENT_WAIT_LIST;
    for (cl_uint i = 0; i < count; i++) {
        if (vcl_event::from_handle(list[i]) == nullptr)
            return CL_INVALID_EVENT_WAIT_LIST;
    }
    // A second pass keeps the order of errors fixed: an invalid event anywhere in the list is
    // reported before an event of another context, even if the latter comes first.
    for (cl_uint i = 0; i < count; i++) {
        if (vcl_event::from_handle(list[i])->context != queue->context)
            return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}
