// Device-side enqueue: the enqueue records kernels write into on-device
// queues, turned into child kernels on the host when the parent's GPU work
// completed, and the commands that hold an on-device queue, against which
// the GPU-written pointers of a record are checked before any is followed.

#include "cl/src/vexa_vcl_device_queue_records.h"

#include <string.h>

#include <atomic>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_enqueue_cache.h"
#include "cl/src/vexa_vcl_enqueue_kernel.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Record fields, by byte offset from the record.
enum : uint32_t {
    RECORD_NAME = 4,
    RECORD_ARGUMENTS = 132,
    RECORD_DIMENSIONS = 264,
    RECORD_GLOBAL = 272,
    RECORD_LOCAL = 296,
    RECORD_OFFSET = 320,
    RECORD_TARGET = 344,
    RECORD_PARENT = 352,
    RECORD_LOCAL_COUNT = 360,
    RECORD_LOCAL_SIZES = 368,
};
// The record's room for local-memory sizes ends where its end mark begins.
static_assert(RECORD_LOCAL_SIZES + 8 * VCL_MAX_LOCALS == offsetof(vcl_device_queue_content, magic),
              "local-memory sizes of a record");

std::atomic<vcl_device_queue_hook_fn> vclp_hook{nullptr};

void vclp_call_hook(vcl_command_queue *q, uint32_t point, uint32_t offset)
{
    if (vcl_device_queue_hook_fn hook = vclp_hook.load())
        hook(q, point, offset);
}

// A pass over the queue's records holds the queue's pass mutex from its
// first record to its last: the mutex itself is let go around each child's
// enqueue, and another pass coming meanwhile would take the next records
// and put its children between this one's.
void vclp_begin_pass(vcl_command_queue *q)
{
    if (pthread_mutex_trylock(&q->device_enqueue_pass_mutex) == 0)
        return;
    vclp_call_hook(q, VCL_DEVICE_QUEUE_HOOK_WAIT, 0);
    pthread_mutex_lock(&q->device_enqueue_pass_mutex);
}

template <typename T> T vclp_get(const uint8_t *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

bool vclp_is_on_device_queue_slot(const vcl_command_resource &slot)
{
    return vcl_command_resource_is(&slot, VCL_TAG_COMMAND_QUEUE) &&
           static_cast<vcl_command_queue *>(slot.object)->on_device();
}

// A target queue the record may name: an on-device queue the parent holds
// in a slot, or the context's default on-device queue of a device.
vcl_command_queue *vclp_known_target(const vcl_command *parent, vcl_context *context, uint64_t named)
{
    if (named == 0)
        return nullptr;
    for (uint32_t i = 0; i < parent->slot_count; i++) {
        const vcl_command_resource &slot = parent->slots[i];
        if (vclp_is_on_device_queue_slot(slot) &&
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slot.object)) == named)
            return static_cast<vcl_command_queue *>(slot.object);
    }
    for (vcl_device_context_data *data : context->device_data) {
        vcl_command_queue *q = data != nullptr ? data->default_queue.load() : nullptr;
        if (q != nullptr && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q)) == named)
            return q;
    }
    return nullptr;
}

// The CPU view of a memory object's storage made visible up to `size`.
const uint8_t *vclp_visible(vcl_mem_object *object, vcl_device *device, uint64_t size)
{
    vcl_mem_backing *backing = object != nullptr ? vcl_mem_object_get_storage(object, device) : nullptr;
    if (backing == nullptr || backing->cpu_pointer() == nullptr)
        return nullptr;
    backing->sync_to_cpu(0, size);
    return static_cast<const uint8_t *>(backing->cpu_pointer());
}

// A child whose enqueue failed gives its parent's count back; the parent's
// event then reports the loss.
void vclp_give_back(vcl_command *parent)
{
    parent->child_failed.store(true);
    vcl_command_child_finished(parent);
}

// One record: the child kernel enqueued on its target queue as a child of
// its parent, or the parent's count given back.
void vclp_enqueue_child(vcl_command_queue *q, vcl_context *context, const uint8_t *record, vcl_command *parent,
                        vcl_command_queue *target)
{
    parent->pending_children.fetch_add(1);
    char name[VCL_DEVICE_ENQUEUE_NAME_SIZE + 1];
    memcpy(name, record + RECORD_NAME, VCL_DEVICE_ENQUEUE_NAME_SIZE);
    name[VCL_DEVICE_ENQUEUE_NAME_SIZE] = '\0';
    uint32_t status = VCL_STATUS_SUCCESS;
    vcl_mem_object *arguments = vcl_buffer_create(context, nullptr, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 128,
                                                  const_cast<uint8_t *>(record + RECORD_ARGUMENTS), &status);
    vcl_program *program = parent->kernel != nullptr ? parent->kernel->program : nullptr;
    vcl_kernel *kernel = nullptr;
    if (arguments != nullptr && program != nullptr) {
        kernel = vcl_device_enqueue_cache_find(program, name);
        if (kernel == nullptr) {
            kernel = vcl_kernel_create_by_name(program, name, &status);
            if (kernel != nullptr)
                vcl_device_enqueue_cache_add(program, kernel, name);
        }
    }
    status = kernel != nullptr ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_RESOURCES;
    if (status == VCL_STATUS_SUCCESS) {
        cl_mem handle = arguments->handle();
        status = vcl_kernel_set_arg_unchecked(kernel, 0, sizeof handle, &handle);
    }
    const uint32_t locals = vclp_get<uint32_t>(record + RECORD_LOCAL_COUNT);
    for (uint32_t i = 0; i < locals && status == VCL_STATUS_SUCCESS; i++)
        status = vcl_kernel_set_arg_unchecked(kernel, 1 + i, vclp_get<uint64_t>(record + RECORD_LOCAL_SIZES + 8 * i),
                                              nullptr);
    if (status == VCL_STATUS_SUCCESS) {
        uint64_t global[3], local[3], offset[3];
        memcpy(global, record + RECORD_GLOBAL, sizeof global);
        memcpy(local, record + RECORD_LOCAL, sizeof local);
        memcpy(offset, record + RECORD_OFFSET, sizeof offset);
        const bool has_local = local[0] != 0;
        status = vcl_enqueue_ndrange_child(target, kernel, vclp_get<uint32_t>(record + RECORD_DIMENSIONS), offset,
                                           global, has_local ? local : nullptr, 0, nullptr, nullptr, parent,
                                           VCL_COMMAND_NDRANGE_KERNEL, q);
    }
    if (kernel != nullptr)
        vcl_object_release(kernel);
    if (arguments != nullptr)
        vcl_object_release(arguments);
    if (status != VCL_STATUS_SUCCESS) {
        vclp_give_back(parent);
        return;
    }
    (void)vcl_command_queue_flush(target);
}

// One pass from the read offset, under the pass mutex.
void vclp_pass_records(vcl_command_queue *q, vcl_command *k, vcl_context *context, vcl_mem_object *storage,
                       uint64_t area)
{
    vcl_device *device = q->device;
    pthread_mutex_lock(&q->mutex);
    uint64_t read = q->device_enqueue_read_offset;
    const uint8_t *bytes = nullptr;
    if (read + VCL_DEVICE_QUEUE_RECORD_SIZE <= area)
        bytes = vclp_visible(storage, device, VCL_DEVICE_QUEUE_HEADER_SIZE + read + VCL_DEVICE_QUEUE_RECORD_SIZE);
    if (bytes == nullptr || vclp_get<uint64_t>(bytes + VCL_DEVICE_QUEUE_HEADER_SIZE + read + RECORD_TARGET) == 0) {
        pthread_mutex_unlock(&q->mutex);
        return;
    }
    uint32_t end = 0;
    if (k->enqueue_counter != nullptr) {
        const uint8_t *counter = vclp_visible(k->enqueue_counter, device, 4);
        if (counter != nullptr)
            end = vclp_get<uint32_t>(counter);
    }
    if (q->device_enqueue_end_offset > end)
        end = q->device_enqueue_end_offset;
    q->device_enqueue_end_offset = end;
    if (end == 0) {
        pthread_mutex_unlock(&q->mutex);
        return;
    }
    // Both the end and the records' pointers are the GPU's: nothing past
    // the record area is read, and a record is followed only when its
    // queue and parent are known to be alive.
    const uint64_t limit = end < area ? end : area;
    bytes = vclp_visible(storage, device, VCL_DEVICE_QUEUE_HEADER_SIZE + limit);
    while (bytes != nullptr && read != end && q->device_enqueue_count.load() < VCL_DEVICE_QUEUE_MAX_CHILDREN &&
           limit >= VCL_DEVICE_QUEUE_RECORD_SIZE && read <= limit - VCL_DEVICE_QUEUE_RECORD_SIZE) {
        const uint8_t *record = bytes + VCL_DEVICE_QUEUE_HEADER_SIZE + read;
        read += VCL_DEVICE_QUEUE_RECORD_SIZE;
        const uint64_t parent_address = vclp_get<uint64_t>(record + RECORD_PARENT);
        const uintptr_t parent_key = static_cast<uintptr_t>(parent_address);
        if (!q->device_users_made || !cutils_ptrdict_contains(&q->device_users, parent_key))
            continue;
        auto *parent = reinterpret_cast<vcl_command *>(parent_key);
        vcl_command_queue *target = vclp_known_target(parent, context, vclp_get<uint64_t>(record + RECORD_TARGET));
        const uint32_t dims = vclp_get<uint32_t>(record + RECORD_DIMENSIONS);
        if (target == nullptr || dims < 1 || dims > 3 ||
            vclp_get<uint32_t>(record + RECORD_LOCAL_COUNT) > VCL_MAX_LOCALS)
            continue;
        q->device_enqueue_read_offset = static_cast<uint32_t>(read);
        // The enqueue takes the target queue's mutex.
        pthread_mutex_unlock(&q->mutex);
        uint8_t copy[VCL_DEVICE_QUEUE_RECORD_SIZE];
        memcpy(copy, record, sizeof copy);
        vclp_call_hook(q, VCL_DEVICE_QUEUE_HOOK_CHILD, static_cast<uint32_t>(read - VCL_DEVICE_QUEUE_RECORD_SIZE));
        vclp_enqueue_child(q, context, copy, parent, target);
        pthread_mutex_lock(&q->mutex);
        read = q->device_enqueue_read_offset;
    }
    q->device_enqueue_read_offset = static_cast<uint32_t>(read);
    pthread_mutex_unlock(&q->mutex);
}

} // namespace

uint32_t vcl_device_queue_add_user(vcl_command_queue *queue, vcl_command *command)
{
    pthread_mutex_lock(&queue->mutex);
    uint32_t status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (queue->device_users_made) {
        void *count = nullptr;
        const uintptr_t key = reinterpret_cast<uintptr_t>(command);
        uintptr_t n =
            cutils_ptrdict_get(&queue->device_users, key, &count) == 0 ? reinterpret_cast<uintptr_t>(count) : 0;
        status = cutils_ptrdict_insert(&queue->device_users, key, reinterpret_cast<void *>(n + 1)) == 0
                     ? VCL_STATUS_SUCCESS
                     : VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    pthread_mutex_unlock(&queue->mutex);
    return status;
}

void vcl_device_queue_remove_user(vcl_command_queue *queue, vcl_command *command)
{
    pthread_mutex_lock(&queue->mutex);
    void *count = nullptr;
    const uintptr_t key = reinterpret_cast<uintptr_t>(command);
    if (queue->device_users_made && cutils_ptrdict_get(&queue->device_users, key, &count) == 0) {
        const uintptr_t n = reinterpret_cast<uintptr_t>(count);
        if (n > 1)
            (void)cutils_ptrdict_insert(&queue->device_users, key, reinterpret_cast<void *>(n - 1));
        else
            (void)cutils_ptrdict_remove(&queue->device_users, key, nullptr);
    }
    pthread_mutex_unlock(&queue->mutex);
}

void vcl_device_queue_process_records(vcl_command_queue *q, vcl_command *k, vcl_context *context)
{
    if (k->enqueue_counter == nullptr && (q->device_enqueue_count.load() != 0 || k->parent == nullptr))
        return;
    vcl_mem_object *storage = q->device_queue_storage;
    if (storage == nullptr || storage->size < VCL_DEVICE_QUEUE_HEADER_SIZE)
        return;
    const uint64_t area = storage->size - VCL_DEVICE_QUEUE_HEADER_SIZE;
    if (!q->device_enqueue_pass_mutex_made)
        return;
    vclp_begin_pass(q);
    vclp_pass_records(q, k, context, storage, area);
    pthread_mutex_unlock(&q->device_enqueue_pass_mutex);
}

void vcl_device_queue_set_hook(vcl_device_queue_hook_fn hook)
{
    vclp_hook.store(hook);
}

bool vcl_device_queue_references(vcl_command_queue *q, vcl_command *command)
{
    vcl_mem_object *storage = q->device_queue_storage;
    if (storage == nullptr || storage->size < VCL_DEVICE_QUEUE_HEADER_SIZE)
        return command->pending_children.load() == 0;
    const uint64_t area = storage->size - VCL_DEVICE_QUEUE_HEADER_SIZE;
    pthread_mutex_lock(&q->mutex);
    const uint64_t end = q->device_enqueue_end_offset < area ? q->device_enqueue_end_offset : area;
    bool named = false;
    const uint8_t *bytes = end != 0 ? vclp_visible(storage, q->device, VCL_DEVICE_QUEUE_HEADER_SIZE + end) : nullptr;
    for (uint64_t at = q->device_enqueue_read_offset;
         bytes != nullptr && end >= VCL_DEVICE_QUEUE_RECORD_SIZE && at <= end - VCL_DEVICE_QUEUE_RECORD_SIZE && !named;
         at += VCL_DEVICE_QUEUE_RECORD_SIZE)
        named = vclp_get<uint64_t>(bytes + VCL_DEVICE_QUEUE_HEADER_SIZE + at + RECORD_PARENT) ==
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command));
    pthread_mutex_unlock(&q->mutex);
    return !named && command->pending_children.load() == 0;
}
