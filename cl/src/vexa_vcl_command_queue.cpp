// Command queues: the property rules, creation, destruction, information,
// flush, drain and finish.

#include "cl/src/vexa_vcl_command_queue.h"

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"

namespace {

// API identifiers of the timeline's thread messages.
constexpr uint32_t vclp_api_flush = 30;
constexpr uint32_t vclp_api_finish = 31;

// The value rules of property bits.
cl_int vclp_check_bits(uint64_t bits)
{
    // The two masks tie bits together: an on-device queue must also be out of order, and a default
    // queue must also be on-device. So 0x4 fails (0x4 & 5 is 4) and 0x9 fails (0x9 & 0xC is 8),
    // while 0x5 and 0xD pass.
    if ((bits & ~VCL_QUEUE_PROPERTY_BITS) != 0 || (bits & 5) == VCL_QUEUE_ON_DEVICE ||
        (bits & 0xC) == VCL_QUEUE_ON_DEVICE_DEFAULT)
        return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

cl_int vclp_check_host_support(const vcl_device *device, uint64_t bits)
{
    // Only the out-of-order and profiling bits are held against the device's host capabilities;
    // the two on-device bits pass through unexamined. With capabilities 0x2, asking for 0x3 leaves
    // 0x1 unsupported and fails.
    uint64_t asked = bits & (VCL_QUEUE_OUT_OF_ORDER | VCL_QUEUE_PROFILING);
    return (asked & ~device->queue_properties_host) != 0 ? CL_INVALID_QUEUE_PROPERTIES : CL_SUCCESS;
}

void vclp_defaults(vcl_queue_properties *record)
{
    *record = {};
    record->priority = VCL_QUEUE_PRIORITY_MEDIUM;
    record->kernel_batching = 1;
    record->job_slot = VCL_QUEUE_NO_JOB_SLOT;
}

uint32_t vclp_flush(vcl_command_queue *queue, bool timeline)
{
    pthread_mutex_lock(&queue->mutex);
    // Moved under the mutex and before the submission, even if that then fails. Events the tracker
    // still holds back have nothing to send now; vcl_command_queue_submit_released relies on this
    // mark to flush again once they are submitted.
    queue->flushed_sequence.store(queue->last_held_back_sequence.load());
    uint32_t status = vcl_command_queue_submit_pending(queue);
    // Sampled once, so that the opening and the closing message are either both emitted or both
    // left out.
    timeline = timeline && cinstr_tl_objects_selected();
    cmar_queue *cmar = queue->sbe_queue->get_cmar_queue();
    if (timeline)
        (void)cinstr_tl_emit_msg36_37(true, true, vclp_api_flush, cmar);
    // A failed batch submission skips the back-end flush and its status is what the caller gets;
    // the closing message and the unlock still follow.
    if (status == VCL_STATUS_SUCCESS)
        status = queue->sbe_queue->flush();
    if (timeline)
        (void)cinstr_tl_emit_msg38(cmar);
    pthread_mutex_unlock(&queue->mutex);
    return status;
}

vcl_device_context_data *vclp_device_data(vcl_command_queue *queue)
{
    return queue->context != nullptr ? queue->context->device_data[queue->device->device_index] : nullptr;
}

} // namespace

uint32_t vcl_command_queue_submit_pending(vcl_command_queue *queue)
{
    vcl_command_batch *batch = queue->pending_batch;
    // Detached before the call: whatever the submission returns, the queue no longer refers to the
    // batch, so neither a later flush nor the destructor handles it a second time.
    queue->pending_batch = nullptr;
    return batch != nullptr ? vcl_command_batch_submit(batch) : VCL_STATUS_SUCCESS;
}

cl_int vcl_queue_properties_from_bits(vcl_device *device, cl_command_queue_properties bits,
                                      vcl_queue_properties *record)
{
    cl_int error = vclp_check_bits(bits);
    if (error == CL_SUCCESS)
        error = vclp_check_host_support(device, bits);
    // On an error the caller's record has not been touched.
    if (error != CL_SUCCESS)
        return error;
    vclp_defaults(record);
    record->flags = bits;
    if ((bits & VCL_QUEUE_ON_DEVICE) != 0)
        record->size = device->queue_on_device_preferred_size;
    // The mask is stored as if it had come as a list of one pair, even when it is 0. The words
    // behind it are zero from the defaults and end the list.
    record->property_list[0] = CL_QUEUE_PROPERTIES;
    record->property_list[1] = bits;
    return CL_SUCCESS;
}

// Unlike the bit-mask form, this one fills the record while it reads, so after an error the record
// may be partly written.
cl_int vcl_queue_properties_from_list(vcl_device *device, const cl_queue_properties *list, vcl_queue_properties *record)
{
    vclp_defaults(record);
    // No list means the defaults: an in-order host queue without profiling, which needs no
    // capability check.
    if (list == nullptr)
        return CL_SUCCESS;
    // Only the flags and the size may not be repeated. For the other names the last pair wins.
    bool flags_given = false, size_given = false;
    // Pairs after the fourth are not looked at.
    for (uint32_t i = 0; i < VCL_QUEUE_PROPERTY_PAIRS && list[2 * i] != 0; i++) {
        cl_queue_properties name = list[2 * i];
        cl_queue_properties value = list[2 * i + 1];
        // Copied before the pair is judged. The highest index written is 7 (i = 3), so the ninth
        // word of the record stays zero and ends the list even with four pairs.
        record->property_list[2 * i] = name;
        record->property_list[2 * i + 1] = value;
        switch (name) {
        case CL_QUEUE_PROPERTIES: {
            if (flags_given)
                return CL_INVALID_PROPERTY;
            cl_int error = vclp_check_bits(value);
            if (error != CL_SUCCESS)
                return error;
            flags_given = true;
            record->flags = value;
            break;
        }
        case CL_QUEUE_SIZE:
            if (size_given)
                return CL_INVALID_PROPERTY;
            size_given = true;
            record->size = static_cast<uint32_t>(value);
            break;
        case CL_QUEUE_PRIORITY_KHR:
            // An unknown priority value is not an error: it becomes medium.
            record->priority = value == CL_QUEUE_PRIORITY_HIGH_KHR  ? VCL_QUEUE_PRIORITY_HIGH
                               : value == CL_QUEUE_PRIORITY_LOW_KHR ? VCL_QUEUE_PRIORITY_LOW
                                                                    : VCL_QUEUE_PRIORITY_MEDIUM;
            break;
        case CL_QUEUE_JOB_SLOT_QOR:
            if (value != 1 && value != 2)
                return CL_INVALID_VALUE;
            record->job_slot = static_cast<uint32_t>(value);
            break;
        case CL_QUEUE_KERNEL_BATCHING_QOR:
            record->kernel_batching = value != 0 ? 1 : 0;
            break;
        default:
            return CL_INVALID_QUEUE_PROPERTIES;
        }
    }
    // Checked after the loop because the flags may stand in any pair; without such a pair they are
    // 0 and pass.
    cl_int error = vclp_check_host_support(device, record->flags);
    if (error != CL_SUCCESS)
        return error;
    bool on_device = (record->flags & VCL_QUEUE_ON_DEVICE) != 0;
    // The size may come before or after the flags in the list, so the two are only compared here.
    // A size given for a host queue is an error whatever its value.
    if (size_given && !on_device)
        return CL_INVALID_VALUE;
    if (on_device) {
        if (!size_given)
            record->size = device->queue_on_device_preferred_size;
        else if (record->size > device->queue_on_device_max_size)
            return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

vcl_command_queue *vcl_command_queue_create(vcl_context *context, vcl_device *device,
                                            const vcl_queue_properties *record, uint32_t *status)
{
    *status = VCL_STATUS_SUCCESS;
    vcl_command_queue *queue = vcl_heap_new<vcl_command_queue>(context->device_context);
    if (queue == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    // Retained before the first step that can fail, since on_last_release gives this reference
    // back on every path.
    vcl_object_retain(context);
    queue->context = context;
    queue->device = device;
    queue->device_context = context->device_context;
    // The fields are filled before the back end is handed the queue below, and on_device() reads
    // the properties from here on.
    queue->properties.store(record->flags);
    queue->priority = record->priority;
    queue->kernel_batching = record->kernel_batching;
    queue->job_slot = record->job_slot;
    for (uint32_t i = 0; i < VCL_QUEUE_PROPERTY_WORDS; i++)
        queue->property_list[i] = record->property_list[i];

    if (pthread_mutex_init(&queue->mutex, nullptr) != 0)
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Each resource leaves a flag or a non-null pointer, which is how the destructor knows what a
    // half-built queue really owns.
    queue->mutex_made = *status == VCL_STATUS_SUCCESS;
    if (*status == VCL_STATUS_SUCCESS) {
        queue->sbe = vcl_sbe_cmar_get();
        vcl_object_retain(device);
        // Kept apart from the plain device pointer: a queue whose mutex could not be made has
        // device set but no reference on it to release.
        queue->device_ref = device;
        queue->sbe_queue = queue->sbe != nullptr ? queue->sbe->create_queue(queue) : nullptr;
        if (queue->sbe_queue == nullptr)
            *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (*status == VCL_STATUS_SUCCESS && queue->on_device()) {
        // Recursive: a child that cannot be enqueued is destroyed on the
        // passing thread, and its destruction passes over the same queue.
        pthread_mutexattr_t recursive;
        bool made = false;
        if (pthread_mutexattr_init(&recursive) == 0) {
            made = pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                   pthread_mutex_init(&queue->device_enqueue_pass_mutex, &recursive) == 0;
            pthread_mutexattr_destroy(&recursive);
        }
        queue->device_enqueue_pass_mutex_made = made;
        if (!made)
            *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (*status == VCL_STATUS_SUCCESS && queue->on_device()) {
        *status = device->create_device_queue_storage(context, record->size, queue);
        // Set up even if the storage could not be created; the flag below has the destructor take
        // it down either way.
        cutils_ptrdict_init(&queue->device_users, context->device_context, vcl_heap_dict_alloc, vcl_heap_dict_free);
        queue->device_users_made = true;
    }
    if (*status != VCL_STATUS_SUCCESS) {
        // The single way out after a failure: the release runs the destructor, which undoes just
        // the steps that were completed.
        vcl_object_release(queue);
        return nullptr;
    }
    if ((record->flags & VCL_QUEUE_ON_DEVICE_DEFAULT) == 0)
        return queue;
    // One default on-device queue per device of the context: a second one
    // is the first.
    vcl_device_context_data *data = vclp_device_data(queue);
    vcl_command_queue *existing = data->default_queue.load();
    // The load above can miss a default queue that another thread is installing, so the result of
    // the swap decides: NULL means this queue took the place, otherwise the other queue is used.
    if (existing == nullptr)
        existing = vcl_device_context_data_swap_default_queue(data, queue, nullptr);
    if (existing == nullptr)
        return queue;
    vcl_object_retain(existing);
    // The new queue was built in full before it turned out to be surplus, and goes away here; the
    // caller gets its reference on the existing one instead.
    vcl_object_release(queue);
    return existing;
}

vcl_command_queue::~vcl_command_queue()
{
    if (sbe_queue != nullptr)
        vcl_object_release(sbe_queue);
    sbe_queue = nullptr;
    if (pending_batch != nullptr)
        vcl_command_batch_discard(pending_batch);
    pending_batch = nullptr;
    if (mutex_made)
        pthread_mutex_destroy(&mutex);
    if (device_enqueue_pass_mutex_made)
        pthread_mutex_destroy(&device_enqueue_pass_mutex);
    if (device_users_made)
        cutils_ptrdict_term(&device_users);
    vcl_device_context_data *data = vclp_device_data(this);
    if (data != nullptr)
        (void)vcl_device_context_data_swap_default_queue(data, nullptr, this);
    // This uses the plain device pointer, so the reference in device_ref is dropped only further
    // down.
    if (device_queue_storage != nullptr)
        device->release_device_queue_storage(this);
    while (held_back_head != nullptr) {
        held_back_marker *node = held_back_head;
        // The next pointer is read before the node is freed, and the node's own reference on its
        // event goes with it.
        held_back_head = node->next;
        vcl_object_release(node->event);
        cmem_heap_free(node);
    }
    held_back_tail = nullptr;
    if (device_ref != nullptr)
        vcl_object_release(device_ref);
    if (sbe != nullptr)
        vcl_object_release(sbe);
    poison();
}

void vcl_command_queue::on_last_release()
{
    // Copied to a local because the member is gone once the block is freed.
    vcl_context *owner = context;
    this->~vcl_command_queue();
    cmem_heap_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

uint32_t vcl_command_queue_flush(vcl_command_queue *queue)
{
    return vclp_flush(queue, true);
}

void vcl_command_queue_flush_batch_only(vcl_command_queue *queue)
{
    (void)vclp_flush(queue, false);
}

uint32_t vcl_command_queue_drain_once(vcl_command_queue *queue)
{
    // Stays NULL if the pending batch could not be submitted, and then there is nothing to wait
    // for.
    vcl_sbe_event_cmar *barrier = nullptr;
    pthread_mutex_lock(&queue->mutex);
    uint32_t status = vcl_command_queue_submit_pending(queue);
    if (status == VCL_STATUS_SUCCESS)
        status = queue->sbe_queue->enqueue_barrier_and_flush(&barrier);
    pthread_mutex_unlock(&queue->mutex);
    // The wait comes after the unlock, so other threads and completion callbacks can enqueue on
    // this queue meanwhile. Its result is dropped: the returned status tells of the submission,
    // not of the commands' outcome.
    if (barrier != nullptr) {
        (void)barrier->wait();
        vcl_object_release(barrier);
    }
    return status;
}

uint32_t vcl_command_queue_finish(vcl_command_queue *queue)
{
    pthread_mutex_lock(&queue->mutex);
    uint32_t status = vcl_command_queue_submit_pending(queue);
    cmar_queue *cmar = queue->sbe_queue->get_cmar_queue();
    pthread_mutex_unlock(&queue->mutex);
    bool timeline = cinstr_tl_objects_selected();
    if (timeline)
        (void)cinstr_tl_emit_msg36_37(true, true, vclp_api_finish, cmar);
    // Commands submitted meanwhile (other threads, completion callbacks,
    // device-side enqueue) are drained by the next round.
    while (status == VCL_STATUS_SUCCESS) {
        // If the count is 7 before the drain and 8 after it, a command slipped in and another
        // round runs; 8 before and 8 after ends the loop. vclp_submit counts only events with a
        // device, so CPU commands alone cause no further round.
        uint32_t before = queue->gpu_command_count.load();
        status = vcl_command_queue_drain_once(queue);
        if (queue->gpu_command_count.load() == before)
            break;
    }
    if (timeline)
        (void)cinstr_tl_emit_msg38(cmar);
    return status;
}

uint32_t vcl_command_queue_get_info(vcl_command_queue *queue, uint32_t index, size_t size, void *value,
                                    size_t *size_ret)
{
    union {
        cl_context context;
        cl_device_id device;
        cl_uint u32;
        cl_command_queue_properties bits;
        cl_command_queue queue;
    } reply;
    // The size of a handle, right for the context, device and default queue replies; the other
    // cases set their own.
    size_t data_size = sizeof(void *);
    switch (index) {
    case 0:
        reply.context = queue->context->handle();
        break;
    case 1:
        reply.device = queue->device->handle();
        break;
    case 2:
        reply.u32 = static_cast<cl_uint>(queue->refcount.load());
        data_size = sizeof reply.u32;
        break;
    case 3:
        reply.bits = queue->properties.load() & VCL_QUEUE_PROPERTY_BITS;
        data_size = sizeof reply.bits;
        break;
    case 4:
        // Only on-device queues have storage, so asking a host queue for its size is an error.
        if (queue->device_queue_storage == nullptr)
            return VCL_STATUS_INVALID_VALUE;
        reply.u32 = static_cast<cl_uint>(queue->device_queue_storage->size);
        data_size = sizeof reply.u32;
        break;
    // Takes index 5, and any larger one as well: the default on-device queue of this queue's
    // device, or a NULL handle if there is none.
    default: {
        vcl_command_queue *found = vclp_device_data(queue)->default_queue.load();
        reply.queue = found != nullptr ? found->handle() : nullptr;
        break;
    }
    }
    // All members of the union start at the same address, so one copy serves every case, with
    // data_size telling how many bytes count.
    return vcl_info_copy(&reply, data_size, size, value, size_ret);
}
