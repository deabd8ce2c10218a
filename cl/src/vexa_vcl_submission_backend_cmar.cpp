// The submission back end on the command runtime: the process-wide object
// and its executors, the per-queue object, the back-end events, the process,
// host-work and completion functions, the error report of events and the
// thread-limit hint.

#include "cl/src/vexa_vcl_submission_backend_cmar.h"

#include <string.h>
#include <time.h>

#include <new>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_platform.h"
#include "cl/src/vexa_vcl_status.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"

namespace {

// Module id of the runtime in debug messages.
constexpr uint32_t vclp_debug_module = 17;

// Requirement flags of a GPU submission's job-chain record: the job's
// cores, a requested job slot, and the timestamps of a profiling queue.
constexpr uint32_t vclp_job_requirements = 0xC00;
// Goes with the record's job_slot field; enqueue sets both or neither.
constexpr uint32_t vclp_job_slot_requested = 0x20000;
constexpr uint32_t vclp_job_profiled = 0x80;

// Status 1 of a CMAR event (running) reads as submitted.
constexpr int32_t vclp_running = 1;

// The 64-byte record the kernel writes for a timestamp job: the CPU time
// when the job completed and the GPU counter.
struct vclp_timestamp_record {
    // vclp_sample_of splits this into seconds and whole microseconds, dropping the last three
    // digits.
    uint64_t time_ns;
    uint64_t counter;
    uint64_t reserved[6];
};
// vclp_gpu_complete hands two of these to cmar_command_read_timestamps, so the layout has to add
// up to the command runtime's size: 8 + 8 + 48 = 64 bytes.
static_assert(sizeof(vclp_timestamp_record) == CMARP_TIMESTAMP_RECORD, "the kernel's record");

// Held across both the read of vclp_slot and the retain, creation or release that goes with it, so
// that lookup and count change are one step.
pthread_mutex_t vclp_slot_mutex = PTHREAD_MUTEX_INITIALIZER;
// Holds no reference of its own. The counts belong to whoever acquired the object, and its
// destructor sets this back to NULL through the slot member.
vcl_sbe_cmar *vclp_slot = nullptr;

// Atomic, so that vclp_sbe_set_queue_create can swap it while another thread creates a queue.
std::atomic<vclp_sbe_queue_create_fn> vclp_queue_create{cmar_queue_create};

// Codes are unsigned here; a negative event status is cast before the lookup, so -1 matches
// 0xFFFFFFFF.
struct vclp_error_name {
    uint32_t code;
    const char *name;
};

// Searched in this order.
constexpr vclp_error_name vclp_error_names[41] = {
    {0xFFFFFFFC, "EVENT_UNKNOWN_COMMAND"},
    {0xFFFFFFFB, "EVENT_MEMORY_NOT_ACQUIRED"},
    {0xFFFFFFFD, "EVENT_DEPENDENCY_ERROR"},
    {0xFFFFFFFE, "EVENT_OUT_OF_GPU_MEMORY"},
    {0xFFFFFFFF, "EVENT_OUT_OF_MEMORY"},
    {0x80000004, "EVENT_TERMINATED"},
    {0x80000040, "EVENT_JOB_CONFIG_FAULT"},
    {0x80000041, "EVENT_JOB_POWER_FAULT"},
    {0x80000042, "EVENT_JOB_READ_FAULT"},
    {0x80000043, "EVENT_JOB_WRITE_FAULT"},
    {0x80000044, "EVENT_JOB_AFFINITY_FAULT"},
    {0x80000048, "EVENT_JOB_BUS_FAULT"},
    {0x80000050, "EVENT_INSTR_INVALID_PC"},
    {0x80000051, "EVENT_INSTR_INVALID_ENC"},
    {0x80000052, "EVENT_INSTR_TYPE_MISMATCH"},
    {0x80000053, "EVENT_INSTR_OPERAND_FAULT"},
    {0x80000054, "EVENT_INSTR_TLS_FAULT"},
    {0x80000055, "EVENT_INSTR_BARRIER_FAULT"},
    {0x80000056, "EVENT_INSTR_ALIGN_FAULT"},
    {0x80000058, "EVENT_DATA_INVALID_FAULT"},
    {0x80000059, "EVENT_TILE_RANGE_FAULT"},
    {0x8000005A, "EVENT_STATE_FAULT"},
    {0x80000060, "EVENT_OUT_OF_MEMORY"},
    {0x8000007F, "EVENT_UNKNOWN"},
    {0x80000080, "EVENT_DELAYED_BUS_FAULT"},
    {0x80000088, "EVENT_SHAREABILITY_FAULT"},
    {0x800000C1, "EVENT_TRANSLATION_FAULT_LEVEL1"},
    {0x800000C2, "EVENT_TRANSLATION_FAULT_LEVEL2"},
    {0x800000C3, "EVENT_TRANSLATION_FAULT_LEVEL3"},
    {0x800000C4, "EVENT_TRANSLATION_FAULT_LEVEL4"},
    {0x800000C8, "EVENT_PERMISSION_FAULT"},
    {0x800000D1, "EVENT_TRANSTAB_BUS_FAULT_LEVEL1"},
    {0x800000D2, "EVENT_TRANSTAB_BUS_FAULT_LEVEL2"},
    {0x800000D3, "EVENT_TRANSTAB_BUS_FAULT_LEVEL3"},
    {0x800000D4, "EVENT_TRANSTAB_BUS_FAULT_LEVEL4"},
    {0x800000D8, "EVENT_ACCESS_FLAG"},
    {0x80004000, "EVENT_MEM_GROWTH_FAILED"},
    {0x80004001, "EVENT_TIMED_OUT"},
    {0x80004002, "EVENT_JOB_CANCELLED"},
    {0x80004803, "EVENT_BAG_INVALID"},
    {0x80004004, "The power policy has prevented the requested device from being powered on"},
};

// These two types need no commands: enqueue accepts them with a count of 0, and their times come
// from vclp_on_complete, not from a worker or the GPU.
bool vclp_is_sync_point(uint32_t type)
{
    return type == VCL_COMMAND_MARKER || type == VCL_COMMAND_BARRIER;
}

// The back-end event reaches submitted: so does its own event.
void vclp_on_submitted(void *first, int32_t status, void *third)
{
    (void)status;
    (void)third;
    auto *event = static_cast<vcl_sbe_event_cmar *>(first);
    (void)cmar_user_event_set_status(event->own_event, 2);
}

// The carrying CMAR command completed. A marker or barrier has no job to
// time: its times follow from its completion. They are written before the
// own event completes, so that whoever waits for it reads them.
void vclp_on_complete(void *first, int32_t status, void *third)
{
    (void)third;
    // The reference taken for the callbacks keeps the event alive in here. It is given back as the
    // last step, since that may destroy the event together with own_event.
    auto *event = static_cast<vcl_sbe_event_cmar *>(first);
    if (vclp_is_sync_point(event->type)) {
        // One clock reading serves all four times: with t = 1000, submit is 1000, start 1001, end
        // and complete 1002, so the stages stay in order although no job ran.
        uint64_t t = vcl_sbe_now_ns();
        event->submit.store(t);
        event->start.store(t + 1);
        event->end.store(t + 2);
        event->complete.store(t + 2);
    }
    (void)cmar_user_event_set_status(event->own_event, status > 0 ? 0 : status);
    vcl_object_release(event);
}

// Mirrors the CMAR command's status into `event` until it completes; the
// callbacks hold the reference the caller took.
// The completion goes first: once it is registered the reference is in
// its hands, and a submission that cannot be mirrored only leaves the own
// event queued until it completes. The caller holds a reference of its own
// meanwhile.
uint32_t vclp_follow(vcl_sbe_event_cmar *event)
{
    // Call this only after the enqueue has stored command_event. Before that the effective event
    // is own_event itself, and the callbacks would mirror the event into itself.
    cmar_event *carrier = event->effective_cmar_event();
    if (cmar_event_add_callback_at_status(carrier, vclp_on_complete, event, nullptr, 0) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    (void)cmar_event_add_callback_at_status(carrier, vclp_on_submitted, event, nullptr, 2);
    return VCL_STATUS_SUCCESS;
}

// The job-chain record of a GPU submission, read by CMAR's GPU executor.
void *vclp_job_record(void *work)
{
    // For a GPU submission enqueue puts the job-chain record in worker; for host work the same
    // field holds the cmar_worker that runs it.
    return static_cast<vcl_command *>(work)->worker;
}

// Goes by the CMAR flags set when the queue was created. A command without a batch counts as not
// profiled.
bool vclp_profiles(const cmar_command *cmd)
{
    return cmd->batch != nullptr && (cmd->batch->queue->flags & CMAR_QUEUE_TIMESTAMPS) != 0;
}

// An interop memory object among the slots that its queue has not
// acquired, or NULL.
vcl_mem_object *vclp_unacquired_interop_object(const vcl_command *command)
{
    // Stops at the first match. Empty slots and other object types are skipped before the cast,
    // which is valid only for a memory object.
    for (uint32_t i = 0; i < command->slot_count; i++) {
        vcl_object *object = command->slots[i].object;
        if (object == nullptr || vcl_object_get_type_tag(object) != VCL_TAG_MEM_OBJECT)
            continue;
        auto *memory = static_cast<vcl_mem_object *>(object);
        // The bit changes on a utility worker while this thread reads it.
        if (memory->interop_source != nullptr &&
            (__atomic_load_n(&memory->flags, __ATOMIC_ACQUIRE) & VCL_MEM_ACQUIRED) == 0)
            return memory;
    }
    return nullptr;
}

// Runs on a utility worker.
void *vclp_host_work(void *argument)
{
    auto *command = static_cast<vcl_command *>(argument);
    auto *work = static_cast<vcl_host_work *>(command->work);
    vcl_sbe_event_cmar *event = command->signal_event;
    bool profiling = command->queue != nullptr && (command->queue->properties.load() & VCL_QUEUE_PROFILING) != 0;
    for (uint32_t i = 0; i < work->slot_count; i++)
        vcl_resource_sync(&work->slots[i], work->slots[i].access);
    // Taken after the first sync, as the end is taken before the second, so the measured time
    // covers the run alone.
    if (profiling && event != nullptr)
        event->start.store(vcl_sbe_now_ns());
    // Work without a run function counts as a success, and its slots are synchronised all the
    // same.
    uint32_t result = work->run != nullptr ? work->run(work) : VCL_STATUS_SUCCESS;
    if (profiling && event != nullptr) {
        uint64_t t = vcl_sbe_now_ns();
        event->end.store(t);
        event->complete.store(t);
        if (cinstr_tl_objects_selected())
            (void)cinstr_tl_attrib_closure_timestamps(command, event->start.load(), t);
    }
    for (uint32_t i = 0; i < work->slot_count; i++)
        vcl_resource_sync(&work->slots[i], work->slots[i].second_access);
    // The release store pairs with the acquire load in vclp_host_complete, so what the run wrote
    // is visible to the thread that reads the marker. Every failure becomes 0xFFFFFFFF, whichever
    // status run returned.
    __atomic_store_n(&work->marker, result == VCL_STATUS_SUCCESS ? 0u : 0xFFFFFFFFu, __ATOMIC_RELEASE);
    return command;
}

// Backend thread: the worker's result is the command's status.
int32_t vclp_host_complete(cmar_executor *executor, void *completion)
{
    (void)executor;
    auto *command = static_cast<vcl_command *>(completion);
    auto *worker = static_cast<cmar_worker *>(command->worker);
    // Reported while the command still holds the worker, as the next steps give it back and clear
    // the field.
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_nret_closure_lpu(command, worker);
    cmar_worker_release(worker);
    command->worker = nullptr;
    auto *work = static_cast<vcl_host_work *>(command->work);
    // The marker's two values read as 0 for complete and -1 for an error, since negative event
    // statuses mean failure.
    return static_cast<int32_t>(__atomic_load_n(&work->marker, __ATOMIC_ACQUIRE));
}

// {seconds, microseconds, GPU counter} of a timestamp record.
struct vclp_sample {
    uint64_t seconds;
    uint64_t microseconds;
    uint64_t counter;
};

vclp_sample vclp_sample_of(const vclp_timestamp_record &record)
{
    // For example, 2,500,000,999 ns become 2 seconds and 500,000 microseconds; the remaining 999
    // ns are dropped.
    return {record.time_ns / 1000000000ull, record.time_ns % 1000000000ull / 1000ull, record.counter};
}

// Has no way to report a failure: when the heap is exhausted the event keeps whatever calibration
// it had, so the caller loads the pointer again and tests it.
void vclp_store_calibration(vcl_sbe_event_cmar *event, cctx_device_context *ctx, const vclp_sample &s1,
                            const vclp_sample &s2)
{
    auto *calibration =
        static_cast<vcl_sbe_calibration *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_sbe_calibration)));
    if (calibration == nullptr)
        return;
    uint64_t t1 = s1.seconds * 1000000ull + s1.microseconds;
    uint64_t t2 = s2.seconds * 1000000ull + s2.microseconds;
    uint64_t elapsed = t2 - t1;
    // Ticks per second between the samples: 26,000 ticks in 1,000 microseconds give 26,000 *
    // 1,000,000 / 1,000 = 26,000,000. Two samples in the same microsecond give 0, for which
    // vcl_sbe_calibration_to_ns answers 0 instead of dividing.
    calibration->frequency = elapsed == 0 ? 0 : (s2.counter - s1.counter) * 1000000ull / elapsed;
    // The first sample is the anchor: cpu_ns and gpu_counter name one moment on the two clocks,
    // and other counters are converted by their distance from it.
    calibration->cpu_ns = s1.seconds * 1000000000ull + s1.microseconds * 1000ull;
    calibration->gpu_counter = s1.counter;
    calibration->timestamp_source = 0;
    // Swapped in only once every field is filled, so a reader never sees a partial record; the one
    // it replaces is freed.
    cmem_heap_free(event->calibration.exchange(calibration));
}

// Backend thread: the timestamps of a profiled job, then the GPU
// executor's own completion.
int32_t vclp_gpu_complete(cmar_executor *executor, void *completion)
{
    const auto *job_event = static_cast<const base_jd_event *>(completion);
    auto *cmd = reinterpret_cast<cmar_command *>(job_event->udata[1]);
    // This is the last command of the submission, the one enqueue passed to cmar_enqueue_work, so
    // the times below come from that command's payload.
    auto *command = static_cast<vcl_command *>(cmd->work);
    vcl_sbe_event_cmar *event = command->signal_event;
    // The times are stored before cmarp_gl_executor_complete is called at the end, so they are in
    // place by the time completion is reported.
    if (cmar_command_wants_timestamps(cmd) && event != nullptr) {
        vclp_timestamp_record records[2];
        cmar_command_read_timestamps(cmd, &records[0], &records[1]);
        vclp_store_calibration(event, executor->ctx, vclp_sample_of(records[0]), vclp_sample_of(records[1]));
        // NULL when no calibration could be stored; start, end and complete then keep the values
        // they had.
        const vcl_sbe_calibration *calibration = event->calibration.load();
        auto *payload = static_cast<vcl_dispatch_payload *>(command->work);
        if (calibration != nullptr && payload != nullptr) {
            uint64_t start = 0, end = 0;
            payload->counters(&start, &end);
            event->start.store(vcl_sbe_calibration_to_ns(calibration, start));
            event->end.store(vcl_sbe_calibration_to_ns(calibration, end));
            event->complete.store(vcl_sbe_calibration_to_ns(calibration, end));
            if (cinstr_tl_objects_selected())
                (void)cinstr_tl_attrib_closure_timestamps(command, start, end);
        }
    }
    return cmarp_gl_executor_complete(executor, completion);
}

// Both executors: the ready commands, one at a time.
uint32_t vclp_process(cmar_executor *executor, cutils_list *ready)
{
    // Returns 0 once the list is empty. A command that could not be started goes back to the front
    // and the nonzero result says that the list still holds work.
    while (ready->head != nullptr) {
        auto *cmd = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
        auto *command = static_cast<vcl_command *>(cmd->work);
        // Inline work skips all three steps: the acquisition check, the dependency check and the
        // submit time. The acquisition check comes first, so a command that fails both reports the
        // memory object.
        if (cmd->inline_work == 0) {
            vcl_mem_object *unacquired = vclp_unacquired_interop_object(command);
            if (unacquired != nullptr) {
                vcl_context_notify(&unacquired->context->notifier, VCL_NOTIFY_INFO,
                                   "The interop memory object is no longer acquired or has never been acquired");
                // The event ends with the error and the command is never run; the loop goes on, so
                // one bad command does not hold up the others.
                cmar_event_finish_command(cmd->event, VCL_EVENT_MEMORY_NOT_ACQUIRED);
                continue;
            }
            if (cmd->failed != 0) {
                cmar_event_finish_command(cmd->event, VCL_EVENT_DEPENDENCY_FAILED);
                continue;
            }
            // When the command is put back below and tried again, the later attempt overwrites
            // this time.
            if (vclp_profiles(cmd) && command->signal_event != nullptr)
                command->signal_event->submit.store(vcl_sbe_now_ns());
        }
        if (executor->type == CMAR_EXECUTOR_JOB_ATOM) {
            // The executor function takes a list, so the command gets a list of its own and a
            // failure concerns just this one.
            cutils_list single = {nullptr, nullptr};
            cutils_list_push_back(&single, &cmd->node);
            uint32_t result = cmar_gl_executor(executor, &single);
            if (result != 0) {
                // Moving from the tail of `single` to the front of `ready` keeps the commands in
                // their original order.
                while (single.tail != nullptr)
                    cutils_list_push_front(ready, cutils_list_pop_back(&single));
                return result;
            }
            continue;
        }
        cmar_worker *worker = cmar_worker_acquire(executor);
        if (worker == nullptr) {
            // Back at the head, the command is the first to be tried next time and does not fall
            // behind later ones.
            cutils_list_push_front(ready, &cmd->node);
            return 1;
        }
        // Set before the worker starts, since vclp_host_complete takes the worker from this field
        // to release it.
        command->worker = worker;
        if (cinstr_tl_objects_selected())
            (void)cinstr_tl_ret_closure_lpu(command, worker);
        cmar_worker_run(worker, cmd->event, vclp_host_work, command, 0);
    }
    return 0;
}

// The external-resource block of a submission in the CMAR queue's command
// memory: the count, then every handle with bit 0 set. NULL without
// handles, or with *status 2 when the memory cannot be had.
uint64_t *vclp_external_resources(cmar_queue *queue, uint32_t count, vcl_command *const *commands, uint32_t *status)
{
    uint64_t total = 0;
    // A first pass to size the block; the second pass below fills it and must skip the same
    // commands, those without resources.
    for (uint32_t i = 0; i < count; i++)
        total += commands[i]->resources != nullptr ? commands[i]->resources->count : 0;
    // Leaves *status alone, which is how the caller tells "nothing to attach" from the allocation
    // failure below.
    if (total == 0)
        return nullptr;
    // One word more than the handles, for the count: commands with 2 and 3 handles need 6 words,
    // the number 5 followed by the five handles.
    auto *block = static_cast<uint64_t *>(cmar_queue_alloc_command_memory(queue, (total + 1) * sizeof(uint64_t)));
    if (block == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    block[0] = total;
    uint64_t at = 1;
    for (uint32_t i = 0; i < count; i++) {
        const vcl_command_resources *resources = commands[i]->resources;
        for (uint64_t k = 0; resources != nullptr && k < resources->count; k++)
            block[at++] = resources->handles[k] | 1;
    }
    return block;
}

bool vclp_has_slots(uint32_t count, vcl_command *const *commands)
{
    for (uint32_t i = 0; i < count; i++) {
        if (commands[i]->slot_count != 0)
            return true;
    }
    return false;
}

} // namespace

// The process-wide object.

vcl_sbe_cmar::~vcl_sbe_cmar()
{
    // When vcl_sbe_cmar_release drops the last reference this runs with vclp_slot_mutex already
    // held, so it writes the slot directly; locking here would deadlock.
    if (slot != nullptr)
        *slot = nullptr;
}

uint32_t vcl_sbe_cmar::init_executors(cctx_device_context *ctx)
{
    // The executors live in the state of ctx, not in this object, so this runs on every acquire,
    // even when the process-wide object already exists.
    vcl_device_state *cl = vclp_state(ctx);
    cl->host_executor = cmar_executor_create(ctx, nullptr, nullptr, vclp_process, vclp_host_complete, nullptr, nullptr,
                                             CMAR_EXECUTOR_HOST, nullptr);
    if (cl->host_executor == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_platform *platform = vcl_platform_get();
    vcl_device *device = platform != nullptr ? platform->device.load(std::memory_order_acquire) : nullptr;
    // The platform's device has to be in place before this stage, because the GPU executor is made
    // for it and filed under its index.
    if (device == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Shares vclp_process with the host executor, which tells the two apart by type. Its own parts
    // are the state functions, the completion function and vclp_job_record.
    cmar_executor *gpu =
        cmar_executor_create(ctx, cmarp_gl_executor_state_init, cmarp_gl_executor_state_term, vclp_process,
                             vclp_gpu_complete, vclp_job_record, nullptr, CMAR_EXECUTOR_JOB_ATOM, device);
    if (gpu == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // vcl_sbe_command_queue_cmar::create looks the executor up under the same index.
    cl->gpu_executors[device->device_index] = gpu;
    return VCL_STATUS_SUCCESS;
}

vcl_sbe_command_queue_cmar *vcl_sbe_cmar::create_queue(vcl_command_queue *queue)
{
    return vcl_sbe_command_queue_cmar::create(queue);
}

// The reference returned is the caller's. The event begins with own_event alone; a later enqueue
// that signals it fills in command_event, and from then on effective_cmar_event returns that one.
vcl_sbe_event_cmar *vcl_sbe_cmar::create_event(vcl_context *context, uint32_t type)
{
    vcl_sbe_event_cmar *event = vcl_heap_new<vcl_sbe_event_cmar>(context->device_context);
    if (event == nullptr)
        return nullptr;
    event->type = type;
    event->own_event = cmar_user_event_create(context->device_context);
    if (event->own_event == nullptr) {
        vcl_object_release(event);
        return nullptr;
    }
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_ret_event_ctx(event->own_event, context);
    return event;
}

uint32_t vcl_sbe_cmar_acquire(cctx_device_context *ctx)
{
    pthread_mutex_lock(&vclp_slot_mutex);
    vcl_sbe_cmar *sbe = vclp_slot;
    if (sbe != nullptr) {
        vcl_object_retain(sbe);
    } else {
        // Without exceptions, so that running out of memory leaves as a status after the mutex is
        // unlocked.
        sbe = new (std::nothrow) vcl_sbe_cmar();
        if (sbe != nullptr) {
            // Lets the destructor clear vclp_slot, so that a later acquire builds a new object
            // instead of retaining a destroyed one.
            sbe->slot = &vclp_slot;
            vclp_slot = sbe;
        }
    }
    pthread_mutex_unlock(&vclp_slot_mutex);
    if (sbe == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Called with the mutex free, because the failure path goes through vcl_sbe_cmar_release,
    // which locks it again.
    uint32_t status = sbe->init_executors(ctx);
    // The module's set-up is undone without this stage: its reference goes
    // now.
    if (status != VCL_STATUS_SUCCESS)
        vcl_sbe_cmar_release();
    return status;
}

void vcl_sbe_cmar_release(void)
{
    // The reference is dropped with the mutex held, so the destructor's clearing of vclp_slot
    // cannot fall between another thread's read of the slot and its retain.
    pthread_mutex_lock(&vclp_slot_mutex);
    vcl_sbe_cmar *sbe = vclp_slot;
    if (sbe != nullptr)
        vcl_object_release(sbe);
    pthread_mutex_unlock(&vclp_slot_mutex);
}

// The object comes back retained, so the caller owes one release for it; NULL means that none
// exists at present.
vcl_sbe_cmar *vcl_sbe_cmar_get(void)
{
    pthread_mutex_lock(&vclp_slot_mutex);
    vcl_sbe_cmar *sbe = vclp_slot;
    if (sbe != nullptr)
        vcl_object_retain(sbe);
    pthread_mutex_unlock(&vclp_slot_mutex);
    return sbe;
}

// Per queue.

vcl_sbe_command_queue_cmar *vcl_sbe_command_queue_cmar::create(vcl_command_queue *owner)
{
    cctx_device_context *ctx = owner->device_context;
    auto *object = vcl_heap_new<vcl_sbe_command_queue_cmar>(ctx);
    if (object == nullptr)
        return nullptr;
    uint64_t properties = owner->properties.load();
    // Host queues run in order on CMAR whatever their own order.
    uint32_t flags = 0;
    if ((properties & (VCL_QUEUE_ON_DEVICE | VCL_QUEUE_ON_DEVICE_DEFAULT)) != 0)
        flags |= CMAR_QUEUE_OUT_OF_ORDER;
    if ((properties & VCL_QUEUE_PROFILING) != 0)
        flags |= CMAR_QUEUE_TIMESTAMPS;
    // The owner given here is read back as queue->owner by enqueue and enqueue_barrier_and_flush,
    // so it must still be valid whenever they run.
    object->queue = vclp_queue_create.load()(ctx, flags, owner);
    if (object->queue == nullptr) {
        cdbg_print(CDBG_CHANNEL_ERROR, "ERROR", cdbg_module_get_name(vclp_debug_module),
                   "In file: ../cl/src/vexa_vcl_submission_backend_cmar  line: 737",
                   "static vcl_sbe_command_queue_cmar* vcl_sbe_command_queue_cmar::create(vcl_command_queue*, "
                   "cmar_device*, cmar_device*)",
                   "CMAR queue could not be created");
        vcl_object_release(object);
        return nullptr;
    }
    static const uint8_t cmar_priority[3] = {2, 0, 1}; // low, medium, high
    // Low (0) becomes 2, medium (1) becomes 0 and high (2) becomes 1; a value of 3 or more is
    // taken as medium.
    cmar_queue_set_priority(object->queue, cmar_priority[owner->priority < 3 ? owner->priority : 1]);
    vcl_device_state *cl = vclp_state(ctx);
    object->device_context = ctx;
    // Both pointers are copied once, so init_executors must have filled the state of ctx before a
    // queue is created on it.
    object->gpu_executor = cl->gpu_executors[owner->device->device_index];
    object->host_executor = cl->host_executor;
    if (cinstr_tl_objects_selected()) {
        char name[32] = {};
        if (owner->device->copy_device_name(name, sizeof name) == VCL_STATUS_SUCCESS)
            (void)cinstr_tl_attrib_queue_device_name(object->queue, name);
        (void)cinstr_tl_ret_queue_ctx(object->queue, owner->context);
    }
    return object;
}

vcl_sbe_command_queue_cmar::~vcl_sbe_command_queue_cmar()
{
    // NULL when create could not make the CMAR queue and released the half-built object.
    if (queue != nullptr)
        cmar_queue_release(queue);
}

uint32_t vcl_sbe_command_queue_cmar::flush()
{
    return cmar_queue_flush(queue) == 0 ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

cmar_queue *vcl_sbe_command_queue_cmar::get_cmar_queue()
{
    return queue;
}

bool vcl_sbe_command_queue_cmar::is_profiling()
{
    // Reflects the owner's properties as they stood when this queue was created, not their present
    // value.
    return (queue->flags & CMAR_QUEUE_TIMESTAMPS) != 0;
}

uint32_t vcl_sbe_command_queue_cmar::enqueue_barrier_and_flush(vcl_sbe_event_cmar **out)
{
    *out = nullptr;
    auto *owner = static_cast<vcl_command_queue *>(queue->owner);
    vcl_sbe_event_cmar *event = owner->sbe->create_event(owner->context, VCL_COMMAND_BARRIER);
    if (event == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    vcl_object_retain(event); // the status callbacks'
    uint32_t status = cmar_enqueue_barrier(queue, 0, nullptr, nullptr, &event->command_event) == 0
                          ? VCL_STATUS_SUCCESS
                          : VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (status == VCL_STATUS_SUCCESS)
        status = vclp_follow(event);
    else
        vcl_object_release(event);
    // Without the flush the barrier could stay queued, and a caller waiting on the returned event
    // might never wake.
    if (status == VCL_STATUS_SUCCESS)
        status = flush();
    if (status != VCL_STATUS_SUCCESS) {
        vcl_object_release(event);
        return status;
    }
    *out = event;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_sbe_command_queue_cmar::enqueue(uint32_t type, uint32_t count, vcl_command *const *commands,
                                             uint32_t wait_count, vcl_sbe_event_cmar *const *wait_events,
                                             vcl_sbe_event_cmar *signal)
{
    // The work path reads commands[count - 1] and so needs at least one command. Markers and
    // barriers never look at the array.
    if (count == 0 && !vclp_is_sync_point(type))
        return VCL_STATUS_INVALID_VALUE;
    // This reference is for the status callbacks. vclp_on_complete gives it back, or the failure
    // path at the end does when nothing was registered.
    if (signal != nullptr)
        vcl_object_retain(signal);
    // The runtime writes the carrying event straight into the signal, where vclp_follow then finds
    // it as the effective event.
    cmar_event **out = signal != nullptr ? &signal->command_event : nullptr;
    uint32_t status = VCL_STATUS_SUCCESS;
    if (vclp_is_sync_point(type)) {
        cmar_event **events = nullptr;
        if (wait_count != 0) {
            events = static_cast<cmar_event **>(
                cmem_heap_alloc(&vclp_state(device_context)->memory.heap, wait_count * sizeof *events));
            if (events == nullptr)
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            // Waits go to own_event, which completes only after the marker and barrier times are
            // written and is there even when the event has no command yet.
            for (uint32_t i = 0; events != nullptr && i < wait_count; i++)
                events[i] = wait_events[i]->own_event;
        }
        if (status == VCL_STATUS_SUCCESS) {
            uint32_t r = type == VCL_COMMAND_MARKER ? cmar_enqueue_marker(queue, wait_count, events, nullptr, out)
                                                    : cmar_enqueue_barrier(queue, wait_count, events, nullptr, out);
            status = r == 0 ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        // Reached on success and on failure; `events` is NULL when there was nothing to wait for
        // or its allocation failed.
        cmem_heap_free(events);
    } else {
        cmar_dependency_list *deps = nullptr;
        if (wait_count != 0) {
            deps = cmar_dependency_list_get(device_context);
            if (deps == nullptr)
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            // The first failed add ends the loop; the list is then released below without having
            // been used.
            for (uint32_t i = 0; deps != nullptr && status == VCL_STATUS_SUCCESS && i < wait_count; i++) {
                if (cmar_dependency_list_add(deps, wait_events[i]->own_event, CMAR_DEP_TYPE_DATA) != 0)
                    status = VCL_STATUS_OUT_OF_HOST_MEMORY;
            }
        }
        if (status == VCL_STATUS_SUCCESS) {
            cmar_metadata_list *metadata = nullptr;
            if (vclp_has_slots(count, commands)) {
                metadata = cmar_metadata_list_create(device_context);
                // A NULL block is no error by itself, since vclp_external_resources changes status
                // only when memory runs out.
                uint64_t *block =
                    metadata != nullptr ? vclp_external_resources(queue, count, commands, &status) : nullptr;
                if (metadata == nullptr)
                    status = VCL_STATUS_OUT_OF_HOST_MEMORY;
                else if (block != nullptr)
                    (void)cmar_metadata_list_set(metadata, CMAR_SLOT_EXTERNAL_RESOURCES, block);
            }
            // The batch goes to CMAR as a single command represented by its last member: that
            // one's device picks the executor, and for GPU work its worker field carries the
            // job-chain record.
            vcl_command *last = commands[count - 1];
            cmar_executor *executor = last->device != nullptr ? gpu_executor : host_executor;
            if (status == VCL_STATUS_SUCCESS && last->device != nullptr) {
                auto *record = static_cast<cmar_gl_work_record *>(
                    cmem_chunk_pool_alloc(&vclp_state(device_context)->chunk_pool_256, sizeof(cmar_gl_work_record)));
                if (record == nullptr) {
                    status = VCL_STATUS_OUT_OF_HOST_MEMORY;
                } else {
                    // Fields not set below, such as job_slot when the queue names no slot, must
                    // read as 0.
                    memset(record, 0, sizeof *record);
                    auto *owner = static_cast<vcl_command_queue *>(queue->owner);
                    bool profiling = is_profiling();
                    record->core_requirements = vclp_job_requirements;
                    record->device_number = static_cast<uint8_t>(last->device->compute_unit_group());
                    if (owner->job_slot != VCL_QUEUE_NO_JOB_SLOT) {
                        record->job_slot = static_cast<uint8_t>(owner->job_slot);
                        record->core_requirements |= vclp_job_slot_requested;
                    }
                    if (profiling)
                        record->core_requirements |= vclp_job_profiled;
                    // Every payload is bracketed before any first_job is read, so the links and
                    // the record's job_chain are built from the payloads as they stand afterwards.
                    for (uint32_t i = 0; i < count; i++) {
                        if (profiling)
                            static_cast<vcl_dispatch_payload *>(commands[i]->work)->bracket();
                    }
                    // Ties the payloads into one chain that starts at commands[0]: three commands
                    // need two links, 0 to 1 and 1 to 2. A single command skips the loop.
                    for (uint32_t i = 0; i + 1 < count; i++)
                        static_cast<vcl_dispatch_payload *>(commands[i]->work)
                            ->link_next(static_cast<vcl_dispatch_payload *>(commands[i + 1]->work)->first_job());
                    record->job_chain = static_cast<vcl_dispatch_payload *>(commands[0]->work)->first_job();
                    last->worker = record;
                    // Comes after the bracketing and linking, as both work on the payloads' jobs.
                    // The first failure stops the loop and keeps the submission from being
                    // enqueued.
                    for (uint32_t i = 0; i < count && status == VCL_STATUS_SUCCESS; i++)
                        status = static_cast<vcl_dispatch_payload *>(commands[i]->work)->flush();
                }
            }
            if (status == VCL_STATUS_SUCCESS)
                status = cmar_enqueue_work(queue, executor, last, deps, nullptr, metadata, out) == 0
                             ? VCL_STATUS_SUCCESS
                             : VCL_STATUS_OUT_OF_HOST_MEMORY;
            if (metadata != nullptr)
                cmar_metadata_list_free(metadata);
        }
        if (deps != nullptr)
            cmar_dependency_list_release(deps);
    }
    if (signal == nullptr)
        return status;
    if (status == VCL_STATUS_SUCCESS)
        status = vclp_follow(signal);
    // Gives back the callbacks' reference, which no callback holds in this case. The caller's own
    // reference to the signal is untouched.
    if (status != VCL_STATUS_SUCCESS)
        vcl_object_release(signal);
    return status;
}

// Per event.

vcl_sbe_event_cmar::~vcl_sbe_event_cmar()
{
    cmar_event_release(own_event);
    cmar_event_release(command_event);
    // The event alone owns its calibration; vclp_store_calibration already freed any earlier one
    // when it swapped this in.
    cmem_heap_free(calibration.load());
}

int32_t vcl_sbe_event_cmar::wait()
{
    // Waiting on own_event instead of the carrying event matters: vclp_on_complete completes it
    // after storing the marker and barrier times, so they can be read once this returns.
    return cmar_wait_for_events(1, &own_event);
}

uint32_t vcl_sbe_event_cmar::add_callback(vcl_sbe_callback_fn fn, void *first, void *third, int32_t status)
{
    // Registered on own_event too, so the callback follows the mirrored status and, for a marker
    // or barrier, runs after its times are stored.
    return cmar_event_add_callback_at_status(own_event, fn, first, third, status) == 0 ? VCL_STATUS_SUCCESS
                                                                                       : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

void vcl_sbe_event_cmar::set_status(int32_t status)
{
    // With a carrying event the status is set there and reaches own_event through the callbacks
    // that vclp_follow registered.
    cmar_event_set_status(effective_cmar_event(), status);
}

uint32_t vcl_sbe_event_cmar::set_user_status(int32_t status)
{
    // An event that was never passed to an enqueue has no command_event, so this sets own_event
    // directly. Any refusal by the runtime is reported as status 3.
    return cmar_user_event_set_status(effective_cmar_event(), status) == 0 ? VCL_STATUS_SUCCESS
                                                                           : VCL_STATUS_UNREPRESENTABLE;
}

int32_t vcl_sbe_event_cmar::execution_status(vcl_context *context)
{
    pthread_mutex_lock(&own_event->mutex);
    // A requested status of 0 or below is final and wins even when status has not caught up:
    // requested 0 with status 2 reads as complete. Both fields are read under the event's mutex so
    // that they belong together.
    int32_t status = own_event->requested_status <= 0 ? own_event->requested_status : own_event->status;
    pthread_mutex_unlock(&own_event->mutex);
    if (status >= 0)
        return status == vclp_running ? CL_SUBMITTED : status;
    // Kept for the message below, since two of the internal codes are replaced by CL errors in the
    // returned status.
    int32_t code = status;
    if (static_cast<uint32_t>(code) == VCL_EVENT_POWER_POLICY)
        status = CL_DEVICE_NOT_AVAILABLE;
    else if (code == VCL_EVENT_MEMORY_NOT_ACQUIRED)
        status = CL_EGL_RESOURCE_NOT_ACQUIRED_KHR;
    // Each query that finds a failed event sends the message again; a NULL context reads the
    // status without it.
    if (context != nullptr && context->notifier.callback != nullptr) {
        const char *name = vcl_sbe_error_name(static_cast<uint32_t>(code));
        vcl_context_notify_formatted(&context->notifier, VCL_NOTIFY_ERROR, "",
                                     "Event terminated with internal error code %d ('%s')", code,
                                     name != nullptr ? name : "Unspecified internal error");
    }
    return status;
}

const void *vcl_sbe_event_cmar::timeline_id()
{
    // The identity changes when an enqueue fills in command_event, so an id read before that does
    // not match one read later.
    return effective_cmar_event();
}

uint32_t vcl_sbe_event_cmar::timeline_command_id()
{
    return vcl_command_timeline_id(type);
}

cmar_event *vcl_sbe_event_cmar::effective_cmar_event()
{
    return command_event != nullptr ? command_event : own_event;
}

const char *vcl_sbe_error_name(uint32_t code)
{
    // A code that is not listed gives NULL, for which execution_status prints a general text.
    for (const vclp_error_name &entry : vclp_error_names) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

uint64_t vcl_sbe_calibration_to_ns(const vcl_sbe_calibration *c, uint64_t counter)
{
    if (c->frequency == 0)
        return 0;
    // The difference is unsigned, so the counter must not be earlier than the calibration's own.
    uint64_t ticks = counter - c->gpu_counter;
    // Whole seconds and the remainder are converted separately to keep the products within 64
    // bits. At 26,000,000 ticks per second, 39,000,000 ticks are 1 second plus 13,000,000 left
    // over, which adds 500,000,000 ns.
    return c->cpu_ns + ticks / c->frequency * 1000000000ull + ticks % c->frequency * 1000000000ull / c->frequency;
}

uint64_t vcl_sbe_now_ns(void)
{
    struct timespec ts;
    // This clock is not slewed by time adjustment; its readings compare only with others of the
    // same clock.
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void vcl_sbe_apply_thread_limit_hint(vcl_context *context, uint32_t requested, uint32_t work_group_size,
                                     uint32_t max_threads, unsigned char *const *jobs, uint32_t job_count)
{
    uint32_t actual = max_threads;
    // A request below the work-group size or above the maximum leaves the jobs untouched, and the
    // warning then gives max_threads as the actual limit.
    if (work_group_size <= requested && requested <= max_threads) {
        int64_t d = max_threads;
        for (uint32_t j = 0; j < job_count; j++) {
            uint32_t word;
            uint16_t half;
            // Copied out and back with memcpy because the job is a plain byte array, which
            // promises neither alignment nor type.
            memcpy(&word, jobs[j] + 40, sizeof word);
            memcpy(&half, jobs[j] + 38, sizeof half);
            // i is the 6-bit field at the top of the word and h the 4-bit field at the top of the
            // halfword. Each halving lowers i by one, and the loop ends once i is down to h.
            int64_t i = word >> 26;
            int64_t h = half >> 12 & 0xF;
            // Halves only while the half still holds a work-group and lies closer to the request
            // than d does. From 256 with 100 requested, 128 is closer and is taken; 64 is 36 away
            // against 28, so d stays at 128. A tie keeps the larger value.
            while (h < i && d / 2 >= work_group_size &&
                   static_cast<int64_t>(requested) - d / 2 < d - static_cast<int64_t>(requested)) {
                d /= 2;
                i--;
            }
            // Replaces the top six bits alone; the lower 26 go back as they were read.
            word = (word & 0x03FFFFFFu) | static_cast<uint32_t>(i) << 26;
            memcpy(jobs[j] + 40, &word, sizeof word);
        }
        actual = static_cast<uint32_t>(d);
    }
    // Nothing is sent when the request was met exactly; a rounded request and one outside the
    // range both lead to the warning.
    if (actual == requested)
        return;
    vcl_context_notify_formatted(&context->notifier, VCL_NOTIFY_WARNING, "qor-thread-limit-hint",
                                 "cl_qor_thread_limit_hint requested: %u, actual: %u, min value: %u, max value: %u, "
                                 "any value chosen between the min and max values may be rounded to the nearest "
                                 "available limit",
                                 requested, actual, work_group_size, max_threads);
}

void vclp_sbe_set_queue_create(vclp_sbe_queue_create_fn fn)
{
    // NULL brings back cmar_queue_create. Queues that already exist are not affected.
    vclp_queue_create.store(fn != nullptr ? fn : cmar_queue_create);
}
