// Batches: consecutive GPU commands of one type on a batching queue go
// into the back end as one CMAR command with one completion, which then
// gives every command its own status and timestamps.

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"

// The status a batch that could not be submitted gives its commands: the
// back end's out-of-memory code.
#define VCL_BATCH_NOT_SUBMITTED (-1)

// A batch is opened by vcl_command_batch_add and kept in the queue's pending_batch. It ends in
// vclp_free, after completion, a failed submission or a discard. All its commands share one type
// and one kind of memory protection, both fixed by the first command.
struct vcl_command_batch {
    cctx_device_context *device_context;
    uint32_t command_count;
    uint32_t command_capacity;
    // The batch destroys these commands when it completes or is discarded; vclp_free releases only
    // the array.
    vcl_command **commands; // growable array
    uint32_t dependency_count;
    uint32_t dependency_capacity;
    vcl_sbe_event_cmar **dependencies; // growable array, each retained
    vcl_sbe_event_cmar *event;         // from the second command on
    vcl_command_queue *queue;
    uint32_t type;
    bool protected_memory; // of the first command
};

namespace {

// Looks through on-device queues to their storage as well, so a protected device queue marks the
// command too.
bool vclp_uses_protected_memory(const vcl_command *command)
{
    for (uint32_t i = 0; i < command->slot_count; i++) {
        vcl_mem_object *memory = vcl_command_resource_memory(&command->slots[i]);
        if (memory != nullptr && (vcl_mem_object_flags(memory) & VCL_MEM_PROTECTED) != 0)
            return true;
    }
    return false;
}

// Tests whether the command can share one submission with those already in the batch. A refusal is
// not an error: vcl_command_batch_add then submits the open batch and starts another.
bool vclp_can_join(const vcl_command_batch *batch, const vcl_event *event)
{
    const vcl_event_submission &s = event->submission;
    // A first command that has an alternate event stays alone in its batch.
    if (s.type != batch->type || vclp_uses_protected_memory(s.command) != batch->protected_memory ||
        batch->commands[0]->event->alternate_sbe_event != nullptr)
        return false;
    // The batch has one list of dependencies for all its commands, so waiting on another queue
    // would also hold back the commands already in it. User events have to be complete by now. The
    // first command of a batch does not pass through this test and may wait on anything.
    for (uint32_t i = 0; i < s.wait_count; i++) {
        vcl_event *wait = vcl_event::from_handle(s.wait_list[i]);
        bool completed_user = wait->type == VCL_COMMAND_USER && vcl_event_status(wait) == CL_COMPLETE;
        if (wait->queue != batch->queue && !completed_user)
            return false;
    }
    return true;
}

// Finds waits on commands of the same batch. They must not become dependencies: those events get
// their status only when the batch completes, so the batch would wait for itself.
bool vclp_in_batch(const vcl_command_batch *batch, const vcl_sbe_event_cmar *effective)
{
    for (uint32_t i = 0; i < batch->command_count; i++) {
        if (batch->commands[i]->event->effective_sbe_event() == effective)
            return true;
    }
    return false;
}

// Appends the command with its dependencies from outside the batch; on
// failure the batch is as it was.
uint32_t vclp_join(vcl_command_batch *batch, vcl_event *event)
{
    cctx_device_context *ctx = batch->device_context;
    // Room for the command is reserved before anything else, so the final append cannot fail. If a
    // later step fails, the larger array stays but the count is unchanged.
    void *grown = vcl_array_reserve(ctx, batch->commands, batch->command_count, sizeof(vcl_command *));
    if (grown == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    batch->commands = static_cast<vcl_command **>(grown);
    batch->command_capacity = static_cast<uint32_t>(vcl_array_capacity(grown));
    const vcl_event_submission &s = event->submission;
    const uint32_t dependencies_before = batch->dependency_count;
    uint32_t status = VCL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < s.wait_count && status == VCL_STATUS_SUCCESS; i++) {
        vcl_sbe_event_cmar *wait = vcl_event::from_handle(s.wait_list[i])->effective_sbe_event();
        if (vclp_in_batch(batch, wait))
            continue;
        grown = vcl_array_reserve(ctx, batch->dependencies, batch->dependency_count, sizeof wait);
        if (grown == nullptr) {
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            break;
        }
        batch->dependencies = static_cast<vcl_sbe_event_cmar **>(grown);
        batch->dependency_capacity = static_cast<uint32_t>(vcl_array_capacity(grown));
        // Each entry holds its own reference. An event that two commands wait for is listed and
        // retained twice, and released twice.
        vcl_object_retain(wait);
        batch->dependencies[batch->dependency_count++] = wait;
    }
    // A lone command signals its own event, so the shared one is created only when a second
    // command arrives, while the count is still 1.
    if (status == VCL_STATUS_SUCCESS && batch->command_count == 1 && batch->event == nullptr) {
        batch->event = batch->queue->sbe->create_event(batch->queue->context, batch->type);
        if (batch->event == nullptr)
            status = VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (status != VCL_STATUS_SUCCESS) {
        // Takes back just this command's entries: with 2 dependencies before and 4 now, entries 3
        // and 2 are released and the first two remain.
        while (batch->dependency_count > dependencies_before)
            vcl_object_release(batch->dependencies[--batch->dependency_count]);
        return status;
    }
    batch->commands[batch->command_count++] = s.command;
    return VCL_STATUS_SUCCESS;
}

// Releases what the batch itself holds, not its commands. They are either destroyed beforehand or,
// when a new batch could not take its first command, still the caller's.
void vclp_free(vcl_command_batch *batch)
{
    for (uint32_t i = 0; i < batch->dependency_count; i++)
        vcl_object_release(batch->dependencies[i]);
    if (batch->event != nullptr)
        vcl_object_release(batch->event);
    vcl_array_free(batch->dependencies);
    vcl_array_free(batch->commands);
    cmem_heap_free(batch);
}

// The completion of every command of the batch, given the batch's final
// status.
void vclp_complete(vcl_command_batch *batch, int32_t status)
{
    // A lone command was signalled through its own event, so there is no status or time to hand
    // out and it is only destroyed.
    if (batch->command_count >= 2) {
        vcl_sbe_event_cmar *shared = batch->event;
        const vcl_sbe_calibration *calibration = shared->calibration.load();
        bool profiling = (batch->queue->properties.load() & VCL_QUEUE_PROFILING) != 0;
        // The first command whose chain shows a job the GPU did not
        // complete takes the batch's error; those after it never ran. When
        // no chain shows one, no command can be cleared of it.
        uint32_t faulted = batch->command_count;
        // The search runs only for a failed batch and stops at the first incomplete command. A
        // value equal to command_count means none was found.
        for (uint32_t i = 0; status < 0 && i < batch->command_count && faulted == batch->command_count; i++) {
            if (!static_cast<vcl_dispatch_payload *>(batch->commands[i]->work)->is_complete())
                faulted = i;
        }
        for (uint32_t i = 0; i < batch->command_count; i++) {
            vcl_command *command = batch->commands[i];
            vcl_sbe_event_cmar *own = command->event->sbe_event;
            // The queue and submit times are those of the batch, but start and end come from each
            // command's own payload. Without a calibration the counters cannot be converted, so
            // only the first two are set.
            if (profiling) {
                own->queued.store(shared->queued.load());
                own->submit.store(shared->submit.load());
                if (calibration != nullptr) {
                    uint64_t start = 0, end = 0;
                    static_cast<vcl_dispatch_payload *>(command->work)->counters(&start, &end);
                    own->start.store(vcl_sbe_calibration_to_ns(calibration, start));
                    own->end.store(vcl_sbe_calibration_to_ns(calibration, end));
                    own->complete.store(vcl_sbe_calibration_to_ns(calibration, end));
                    if (cinstr_tl_objects_selected())
                        (void)cinstr_tl_attrib_closure_timestamps(command, start, end);
                }
            }
            // With four commands, status -1 and the second one incomplete, the results are 0, -1
            // and twice VCL_EVENT_DEPENDENCY_FAILED. If none is found incomplete, all four get -1.
            int32_t mine = 0;
            if (status < 0 && faulted == batch->command_count)
                mine = status;
            else if (status < 0 && i == faulted)
                mine = status;
            else if (status < 0 && i > faulted)
                mine = VCL_EVENT_DEPENDENCY_FAILED;
            (void)own->set_user_status(mine);
        }
    }
    // Destruction waits until every status is set, because vcl_command_destroy reads the event's
    // status for parents and alternate events and may free the payload the counters came from.
    for (uint32_t i = 0; i < batch->command_count; i++)
        vcl_command_destroy(batch->commands[i]);
    vclp_free(batch);
}

void vclp_on_complete(void *first, int32_t status, void *third)
{
    (void)third;
    // Only negative values are errors to vclp_complete, so a positive execution status is passed
    // on as 0.
    vclp_complete(static_cast<vcl_command_batch *>(first), status > 0 ? 0 : status);
}

} // namespace

uint32_t vcl_command_batch_add(vcl_command_queue *queue, vcl_event *event)
{
    vcl_command_batch *batch = queue->pending_batch;
    if (batch != nullptr && !vclp_can_join(batch, event)) {
        // The open batch goes first, which keeps the queue's order. If that fails, the new command
        // has not been added anywhere and stays with the caller.
        uint32_t status = vcl_command_queue_submit_pending(queue);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        batch = nullptr;
    }
    bool opened = batch == nullptr;
    if (opened) {
        cctx_device_context *ctx = queue->device_context;
        batch = static_cast<vcl_command_batch *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof *batch));
        if (batch == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        *batch = {};
        batch->device_context = ctx;
        batch->queue = queue;
        batch->type = event->submission.type;
        batch->protected_memory = vclp_uses_protected_memory(event->submission.command);
    }
    uint32_t status = vclp_join(batch, event);
    if (status != VCL_STATUS_SUCCESS) {
        // Only a batch opened by this call is freed. An older one still holds earlier commands,
        // and vclp_join has left it as it was.
        if (opened)
            vclp_free(batch);
        return status;
    }
    // The batch is stored only after a command has joined, so a pending batch is never empty.
    // vcl_command_batch_submit depends on that when it takes the last command.
    queue->pending_batch = batch;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_command_batch_submit(vcl_command_batch *batch)
{
    vcl_command_queue *queue = batch->queue;
    const uint32_t count = batch->command_count;
    vcl_command *last = batch->commands[count - 1];
    // Two or more commands signal the shared event, from which vclp_complete fills in their own. A
    // lone command signals the event its submission named.
    vcl_sbe_event_cmar *signal = count >= 2 ? batch->event : last->event->submission.signal_event;
    // A command with a signal event is treated by vcl_command_destroy as submitted: it then
    // processes device queues and counts down instead of being freed at once.
    for (uint32_t i = 0; i < count; i++)
        batch->commands[i]->signal_event = signal;
    if ((queue->properties.load() & VCL_QUEUE_PROFILING) != 0)
        signal->queued.store(vcl_sbe_now_ns());
    uint32_t status = queue->sbe_queue->enqueue(batch->type, count, batch->commands, batch->dependency_count,
                                                batch->dependencies, signal);
    // The batch's references end here whether the enqueue worked or not. The count is set to 0 so
    // that vclp_free does not release them again.
    for (uint32_t i = 0; i < batch->dependency_count; i++)
        vcl_object_release(batch->dependencies[i]);
    batch->dependency_count = 0;
    if (status != VCL_STATUS_SUCCESS) {
        // Their events report the failure; a lone command's own event has
        // no CMAR command to take it from.
        if (count == 1)
            (void)signal->set_user_status(VCL_BATCH_NOT_SUBMITTED);
        // This destroys the commands and frees the batch, so only the local status may be used
        // afterwards.
        vclp_complete(batch, VCL_BATCH_NOT_SUBMITTED);
        return status;
    }
    (void)vclp_command_queue_follow_alternate(queue, last->event);
    for (uint32_t i = 0; i < count; i++)
        vclp_command_queue_timeline(batch->commands[i]->event);
    // The batch may be gone once this is registered.
    if (signal->add_callback(vclp_on_complete, batch, nullptr, 0) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    return VCL_STATUS_SUCCESS;
}

void vcl_command_batch_discard(vcl_command_batch *batch)
{
    // Every event gets its failure before the first command is destroyed, since destroying a
    // command can drop its reference to its event.
    for (uint32_t i = 0; i < batch->command_count; i++)
        (void)batch->commands[i]->event->sbe_event->set_user_status(VCL_BATCH_NOT_SUBMITTED);
    for (uint32_t i = 0; i < batch->command_count; i++)
        vcl_command_destroy(batch->commands[i]);
    vclp_free(batch);
}
