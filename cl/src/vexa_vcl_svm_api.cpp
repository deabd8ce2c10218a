// Shared virtual memory: its allocation and release, the commands over it
// (free, copy, fill, map, unmap, migrate) and their host work, the
// allocations a kernel collects and the GPU memory behind a slot.

#include <string.h>

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_svm.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// The three access modes exclude one another; clSVMAlloc masks with this to see that at most one
// is given.
constexpr uint64_t vclp_svm_access = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
// Any flag bit outside this mask makes clSVMAlloc return NULL.
constexpr uint64_t vclp_svm_accepted =
    vclp_svm_access | CL_MEM_SVM_FINE_GRAIN_BUFFER | CL_MEM_SVM_ATOMICS | VCL_MEM_GROUP_BITS;
// Serves both as the alignment used when the caller passes 0 and as the largest one accepted.
constexpr uint64_t vclp_svm_default_alignment = 128;
constexpr size_t vclp_max_pattern = 128;

// The argument structs are copied as raw bytes into the command at enqueue and read back by the
// matching work function, so they hold plain values only. What they point to must still be there
// when the command runs.
struct vclp_free_args {
    cl_command_queue queue;
    void **pointers;
    cl_uint count;
    void(CL_CALLBACK *callback)(cl_command_queue, cl_uint, void **, void *);
    void *user_data;
};

struct vclp_memcpy_args {
    void *dst;
    const void *src;
    uint64_t size;
};

struct vclp_fill_args {
    unsigned char pattern[vclp_max_pattern];
    void *dst;
    uint64_t pattern_size;
    uint64_t size;
};
static_assert(sizeof(vclp_fill_args) <= VCL_HOST_WORK_ARGUMENTS, "the pattern goes with the command");

// Runs when the queue reaches the free command. A callback replaces the release altogether: the
// allocations are then the callback's to free, and nothing is unregistered here.
uint32_t vclp_svm_free_work(vcl_host_work *work)
{
    vclp_free_args args;
    memcpy(&args, work->arguments, sizeof args);
    if (args.callback != nullptr) {
        args.callback(args.queue, args.count, args.pointers, args.user_data);
    } else {
        // Entries that are not the start of a registered allocation free nothing, so a pointer
        // listed twice is released once.
        for (cl_uint i = 0; i < args.count; i++)
            vcl_svm_free(work->context, args.pointers[i]);
    }
    // This is the copy of the array made by clEnqueueSVMFree. It goes as soon as the callback
    // returns, so a callback may read it but not keep it.
    cmem_heap_free(args.pointers);
    return VCL_STATUS_SUCCESS;
}

uint32_t vclp_svm_memcpy_work(vcl_host_work *work)
{
    vclp_memcpy_args args;
    memcpy(&args, work->arguments, sizeof args);
    memmove(args.dst, args.src, args.size);
    return VCL_STATUS_SUCCESS;
}

uint32_t vclp_svm_fill_work(vcl_host_work *work)
{
    // Read in place instead of copied out, so the pattern is not copied once more before the fill.
    const auto *args = reinterpret_cast<const vclp_fill_args *>(work->arguments);
    auto *to = static_cast<unsigned char *>(args->dst);
    // Ends exactly at the end of the range because clEnqueueSVMMemFill accepts only whole
    // multiples of a non-zero pattern size: 12 bytes with a 4-byte pattern are written at 0, 4 and
    // 8.
    for (uint64_t done = 0; done < args->size; done += args->pattern_size)
        memcpy(to + done, args->pattern, args->pattern_size);
    return VCL_STATUS_SUCCESS;
}

// The slot of `size` bytes at `pointer` when an allocation holds it: false
// when none does; *status 18 when the range runs past the allocation.
bool vclp_svm_slot(vcl_context *context, const void *pointer, uint64_t size, uint8_t before, uint8_t after,
                   vcl_command_resource *slot, vcl_mem_alloc_record **record, uint32_t *status)
{
    // Three outcomes have to be told apart. Outside every allocation gives false with a success
    // status, which a copy accepts as ordinary host memory; inside but too long gives true with an
    // error status; otherwise the slot is usable. Callers therefore look at both results.
    uint64_t offset = 0;
    vcl_mem_alloc_record *found = nullptr;
    *status = VCL_STATUS_SUCCESS;
    if (!vcl_svm_find_allocation(&context->svm, pointer, &found, &offset))
        return false;
    // Compares by subtraction so that offset plus size cannot wrap around. In an allocation of 100
    // bytes, offset 60 leaves 40: a size of 40 passes and 41 fails. The first test keeps the
    // subtraction itself from going below zero. A size of 0 passes at any offset inside.
    if (found->size < offset || found->size - offset < size)
        *status = VCL_STATUS_INVALID_VALUE;
    *slot = {};
    // The range is described as one row of `size` bytes in a single slice.
    slot->region[0] = size;
    slot->region[1] = 1;
    slot->region[2] = 1;
    slot->offset = offset;
    // With the record set and the memory object left null, vcl_resource_is_svm recognizes the slot
    // as an SVM one.
    slot->storage = found;
    // `before` is the synchronization asked for ahead of the command's work and `after` the one
    // that follows it.
    slot->access = before;
    slot->second_access = after;
    slot->layout = VCL_RESOURCE_CONTIGUOUS;
    if (record != nullptr)
        *record = found;
    return true;
}

cl_int vclp_result(uint32_t status)
{
    return vcl_status_to_cl_error(status);
}

} // namespace

bool vcl_check_svm_map_flags(uint64_t flags)
{
    // True means invalid. Read, write or both pass, as does no flag at all, but write-invalidate
    // must stand alone: 3 (read and write) is accepted, 5 (read with invalidate) is refused, and
    // anything above 7 has an unknown bit.
    return flags > 7 || ((flags & CL_MAP_WRITE_INVALIDATE_REGION) != 0 && flags != CL_MAP_WRITE_INVALIDATE_REGION);
}

bool vcl_check_migration_flags(uint64_t flags)
{
    // Only the two lowest bits are defined, so 0 to 3 are valid and true again means invalid.
    return flags > 3;
}

cl_int vcl_check_svm_wait_list(cl_uint count, const cl_event *list, vcl_context *context)
{
    // Count and list must be given together or both left out.
    if ((count == 0) != (list == nullptr))
        return CL_INVALID_EVENT_WAIT_LIST;
    // All handles are checked before any context is compared, so a bad handle anywhere in the list
    // is reported ahead of a foreign event. It also lets the second loop use each event without a
    // null test.
    for (cl_uint i = 0; i < count; i++) {
        if (vcl_event::from_handle(list[i]) == nullptr)
            return CL_INVALID_EVENT_WAIT_LIST;
    }
    for (cl_uint i = 0; i < count; i++) {
        if (vcl_event::from_handle(list[i])->context != context)
            return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}

bool vcl_resource_is_svm(const vcl_command_resource *slot)
{
    // Slots of memory objects name their object, so the record alone is not enough to tell the two
    // kinds apart.
    return slot->object == nullptr && slot->storage != nullptr;
}

vcl_mem_backing *vcl_resource_get_allocation(const vcl_command_resource *slot)
{
    // The record is tested first, since an SVM slot has no memory object to ask.
    if (vcl_resource_is_svm(slot))
        return slot->storage->backing;
    vcl_mem_object *memory = vcl_command_resource_memory(slot);
    return memory != nullptr ? vcl_mem_object_peek_storage(memory) : nullptr;
}

uint32_t vcl_svm_collect_allocations(vcl_svm_allocation_list *list, vcl_svm_registry *registry, void *const *pointers,
                                     uint64_t bytes)
{
    // A trailing part shorter than a pointer is ignored: with 8-byte pointers, 20 bytes give two
    // entries.
    for (uint64_t i = 0; i < bytes / sizeof(void *); i++) {
        vcl_mem_alloc_record *record;
        uint64_t offset;
        // The null test comes first and spares the lookup its lock. A pointer into the middle of
        // an allocation counts for the whole of it, as the offset is not used.
        if (pointers[i] == nullptr || !vcl_svm_find_allocation(registry, pointers[i], &record, &offset))
            continue;
        if ((record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0)
            continue;
        bool known = false;
        // Searches from the newest entry back, so a run of pointers into the same allocation is
        // recognized at the first comparison.
        for (uint64_t k = list->count; k > 0 && !known; k--)
            known = list->entries[k - 1] == record;
        if (known)
            continue;
        if (list->count == list->capacity) {
            // The capacity goes 0, 8, 16, 32, so the ninth distinct allocation causes the second
            // growth.
            uint64_t capacity = list->capacity != 0 ? list->capacity * 2 : 8;
            auto *grown = static_cast<vcl_mem_alloc_record **>(
                cmem_heap_alloc(&vclp_state(list->ctx)->memory.heap, capacity * sizeof(vcl_mem_alloc_record *)));
            // The old array is still in place here, so on failure the list keeps what it has
            // collected and vcl_svm_allocation_list_free releases it as usual.
            if (grown == nullptr)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            // An empty list has no array yet, and memcpy must not be given a null source.
            if (list->count != 0)
                memcpy(grown, list->entries, list->count * sizeof(vcl_mem_alloc_record *));
            cmem_heap_free(list->entries);
            list->entries = grown;
            list->capacity = capacity;
        }
        list->entries[list->count++] = record;
    }
    return VCL_STATUS_SUCCESS;
}

void vcl_svm_allocation_list_free(vcl_svm_allocation_list *list)
{
    cmem_heap_free(list->entries);
    // Leaves an empty list that can be freed again or filled anew, as the device context is kept.
    list->entries = nullptr;
    list->count = list->capacity = 0;
}

VEXA_EXPORT void *CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    vcl_context *c = vcl_context::from_handle(context);
    // clSVMAlloc has no error code to return, so every refusal below is a plain NULL.
    if (c == nullptr || size == 0)
        return nullptr;
    uint64_t align = alignment != 0 ? alignment : vclp_svm_default_alignment;
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 96 &
    // 95 is 64 and is refused.
    if ((align & (align - 1)) != 0 || align > vclp_svm_default_alignment)
        return nullptr;
    uint64_t access = flags & vclp_svm_access;
    // The same bit test, here allowing zero or one access mode: read-write (1) with write-only (2)
    // makes 3, and 3 & 2 is not 0.
    if ((access & (access - 1)) != 0 || (flags & ~vclp_svm_accepted) != 0)
        return nullptr;
    // Atomics are an addition to fine-grained sharing and mean nothing without it.
    if ((flags & CL_MEM_SVM_ATOMICS) != 0 && (flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) == 0)
        return nullptr;
    // No access mode means read-write, so the storage is created with one explicit mode.
    if (access == 0)
        flags |= CL_MEM_READ_WRITE;
    return vcl_context_alloc_storage(c, flags, size, align, nullptr, nullptr);
}
VCL_LOCAL_ALIAS(clSVMAlloc);

VEXA_EXPORT void CL_API_CALL clSVMFree(cl_context context, void *svm_pointer)
{
    vcl_context *c = vcl_context::from_handle(context);
    // NULL is a permitted argument and does nothing.
    if (c != nullptr && svm_pointer != nullptr)
        vcl_svm_free(c, svm_pointer);
}
VCL_LOCAL_ALIAS(clSVMFree);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMFree(cl_command_queue command_queue, cl_uint num_svm_pointers,
                                                void *svm_pointers[],
                                                void(CL_CALLBACK *pfn_free_func)(cl_command_queue queue,
                                                                                 cl_uint num_svm_pointers,
                                                                                 void *svm_pointers[], void *user_data),
                                                void *user_data, cl_uint num_events_in_wait_list,
                                                const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    // An empty list is accepted when both the count and the array are absent.
    if ((num_svm_pointers == 0) != (svm_pointers == nullptr))
        return CL_INVALID_VALUE;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    // The queue handle travels along only because the callback expects it as its first argument.
    vclp_free_args args{command_queue, nullptr, num_svm_pointers, pfn_free_func, user_data};
    // The application may reuse its array once the call returns.
    args.pointers = static_cast<void **>(
        cmem_heap_alloc(&vclp_state(queue->device_context)->memory.heap, (num_svm_pointers + 1) * sizeof(void *)));
    if (args.pointers == nullptr)
        return CL_OUT_OF_HOST_MEMORY;
    // With a count of 0 the source array is NULL, which memcpy must not receive.
    if (num_svm_pointers != 0)
        memcpy(args.pointers, svm_pointers, num_svm_pointers * sizeof(void *));
    uint32_t status =
        vcl_queue_enqueue_host_command(queue, false, vclp_svm_free_work, &args, sizeof args, 0, nullptr,
                                       num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_SVM_FREE);
    // On success the copied array belongs to the command and vclp_svm_free_work frees it. On
    // failure that work does not run, so it is freed here.
    if (status != VCL_STATUS_SUCCESS)
        cmem_heap_free(args.pointers);
    return vclp_result(status);
}
VCL_LOCAL_ALIAS(clEnqueueSVMFree);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMMemcpy(cl_command_queue command_queue, cl_bool blocking_copy, void *dst_ptr,
                                                  const void *src_ptr, size_t size, cl_uint num_events_in_wait_list,
                                                  const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (dst_ptr == nullptr || src_ptr == nullptr)
        return CL_INVALID_VALUE;
    const auto from = reinterpret_cast<uintptr_t>(src_ptr), to = reinterpret_cast<uintptr_t>(dst_ptr);
    // Two ranges overlap when each starts before the other ends. With the source at 0, the
    // destination at 8 and a size of 8, they only touch and the copy is allowed; a size of 9 is an
    // overlap.
    if (from < to + size && to < from + size && size != 0)
        return CL_MEM_COPY_OVERLAP;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    // Either side may be plain host memory, which needs no slot, so zero to two slots are used.
    // They are packed from the front: when only the destination is SVM it takes slots[0].
    vcl_command_resource slots[2];
    uint32_t count = 0, status;
    if (vclp_svm_slot(queue->context, src_ptr, size, VCL_SYNC_TO_CPU, VCL_SYNC_NONE, &slots[count], nullptr, &status))
        count++;
    // Checked even when no slot was made; the status is then success, so only a range that leaves
    // its allocation stops the copy.
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    // Unlike the source, the destination also has a synchronization after the work, because the
    // host writes it.
    if (vclp_svm_slot(queue->context, dst_ptr, size, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU, &slots[count], nullptr, &status))
        count++;
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    vclp_memcpy_args args{dst_ptr, src_ptr, size};
    return vclp_result(vcl_queue_enqueue_host_command(queue, blocking_copy != CL_FALSE, vclp_svm_memcpy_work, &args,
                                                      sizeof args, count, slots, num_events_in_wait_list,
                                                      event_wait_list, event, VCL_COMMAND_SVM_MEMCPY));
}
VCL_LOCAL_ALIAS(clEnqueueSVMMemcpy);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMMemFill(cl_command_queue command_queue, void *svm_ptr, const void *pattern,
                                                   size_t pattern_size, size_t size, cl_uint num_events_in_wait_list,
                                                   const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    // The zero test precedes the remainders, so neither can divide by zero. A fill size of 0
    // passes and writes nothing.
    if (svm_ptr == nullptr || pattern == nullptr || pattern_size == 0 || pattern_size > vclp_max_pattern ||
        (pattern_size & (pattern_size - 1)) != 0 || reinterpret_cast<uintptr_t>(svm_ptr) % pattern_size != 0 ||
        size % pattern_size != 0)
        return CL_INVALID_VALUE;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    vcl_command_resource slot;
    uint32_t status;
    // A copy may touch memory outside SVM, but a fill target must lie in an allocation, so a
    // failed lookup is an error here.
    if (!vclp_svm_slot(queue->context, svm_ptr, size, VCL_SYNC_TO_CPU, VCL_SYNC_TO_GPU, &slot, nullptr, &status))
        return CL_INVALID_VALUE;
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    vclp_fill_args args{};
    // The pattern is taken now, so the application may change or free its own as soon as the call
    // returns.
    memcpy(args.pattern, pattern, pattern_size);
    args.dst = svm_ptr;
    args.pattern_size = pattern_size;
    args.size = size;
    return vclp_result(vcl_queue_enqueue_host_command(queue, false, vclp_svm_fill_work, &args, sizeof args, 1, &slot,
                                                      num_events_in_wait_list, event_wait_list, event,
                                                      VCL_COMMAND_SVM_FILL));
}
VCL_LOCAL_ALIAS(clEnqueueSVMMemFill);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMMap(cl_command_queue command_queue, cl_bool blocking_map, cl_map_flags flags,
                                               void *svm_ptr, size_t size, cl_uint num_events_in_wait_list,
                                               const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (svm_ptr == nullptr || size == 0 || vcl_check_svm_map_flags(flags))
        return CL_INVALID_VALUE;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    vcl_command_resource slot;
    vcl_mem_alloc_record *record = nullptr;
    uint32_t status;
    if (!vclp_svm_slot(queue->context, svm_ptr, size, VCL_SYNC_TO_CPU, VCL_SYNC_NONE, &slot, &record, &status))
        return CL_INVALID_VALUE;
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    // The mapping is recorded at enqueue, not when the command runs, so that an unmap enqueued
    // right behind a non-blocking map can find it.
    status = vcl_mem_alloc_record_add_map(record, svm_ptr, size);
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    const bool fine = (record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0;
    // The command carries no host work: the slot's synchronization is all a map does. Fine-grained
    // memory needs none, so its command has no slots and serves only for ordering, blocking and
    // the event.
    status = vcl_queue_enqueue_host_command(queue, blocking_map != CL_FALSE, nullptr, nullptr, 0, fine ? 0 : 1, &slot,
                                            num_events_in_wait_list, event_wait_list, event, VCL_COMMAND_SVM_MAP);
    if (status != VCL_STATUS_SUCCESS) {
        // No mapping stays behind a map that did not go.
        uint64_t mapped;
        (void)vcl_mem_alloc_record_take_map(record, svm_ptr, &mapped);
    }
    return vclp_result(status);
}
VCL_LOCAL_ALIAS(clEnqueueSVMMap);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue command_queue, void *svm_ptr,
                                                 cl_uint num_events_in_wait_list, const cl_event *event_wait_list,
                                                 cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (svm_ptr == nullptr)
        return CL_INVALID_VALUE;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    vcl_command_resource slot;
    vcl_mem_alloc_record *record = nullptr;
    uint32_t status;
    // An unmap is given no size, so the slot starts with 0, which cannot run past the allocation.
    // The synchronization goes the opposite way from the one of the map.
    if (!vclp_svm_slot(queue->context, svm_ptr, 0, VCL_SYNC_TO_GPU, VCL_SYNC_NONE, &slot, &record, &status))
        return CL_INVALID_VALUE;
    uint64_t mapped = 0;
    status = vcl_mem_alloc_record_take_map(record, svm_ptr, &mapped);
    if (status != VCL_STATUS_SUCCESS)
        return vclp_result(status);
    // Now the slot gets the size that was recorded by clEnqueueSVMMap, so what was mapped is what
    // goes back to the GPU.
    slot.region[0] = mapped;
    const bool fine = (record->flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0;
    return vclp_result(vcl_queue_enqueue_host_command(queue, false, nullptr, nullptr, 0, fine ? 0 : 1, &slot,
                                                      num_events_in_wait_list, event_wait_list, event,
                                                      VCL_COMMAND_SVM_UNMAP));
}
VCL_LOCAL_ALIAS(clEnqueueSVMUnmap);

VEXA_EXPORT cl_int CL_API_CALL clEnqueueSVMMigrateMem(cl_command_queue command_queue, cl_uint num_svm_pointers,
                                                      const void **svm_pointers, const size_t *sizes,
                                                      cl_mem_migration_flags flags, cl_uint num_events_in_wait_list,
                                                      const cl_event *event_wait_list, cl_event *event)
{
    vcl_command_queue *queue;
    cl_int error = vcl_transfer_check_queue(command_queue, &queue);
    if (error != CL_SUCCESS)
        return error;
    if (num_svm_pointers == 0 || svm_pointers == nullptr || vcl_check_migration_flags(flags))
        return CL_INVALID_VALUE;
    error = vcl_check_svm_wait_list(num_events_in_wait_list, event_wait_list, queue->context);
    if (error != CL_SUCCESS)
        return error;
    bool valid = true;
    for (cl_uint i = 0; i < num_svm_pointers; i++) {
        vcl_command_resource slot;
        uint32_t status;
        // Without a sizes array each size counts as 0, and then only the pointer has to lie in an
        // allocation.
        uint64_t size = sizes != nullptr ? sizes[i] : 0;
        // The old value comes last in the chain, so one bad entry keeps the result false to the
        // end. The status is read only after the lookup has set it.
        valid = svm_pointers[i] != nullptr &&
                vclp_svm_slot(queue->context, svm_pointers[i], size, VCL_SYNC_NONE, VCL_SYNC_NONE, &slot, nullptr,
                              &status) &&
                status == VCL_STATUS_SUCCESS && valid;
    }
    if (!valid)
        return CL_INVALID_VALUE;
    // The slots built above served the checks alone. The command has neither work nor slots, but
    // still honours the wait list and provides the event.
    uint32_t status =
        vcl_queue_enqueue_host_command(queue, false, nullptr, nullptr, 0, 0, nullptr, num_events_in_wait_list,
                                       event_wait_list, event, VCL_COMMAND_SVM_MIGRATE);
    vcl_context_notify(&queue->context->notifier, VCL_NOTIFY_WARNING,
                       "Calls to clEnqueueSVMMigrateMem don't do anything on this platform.");
    return vclp_result(status);
}
VCL_LOCAL_ALIAS(clEnqueueSVMMigrateMem);
