// Executors as far as the backend thread needs them, and a GL executor that
// completes its commands without job atoms until the job-atom executor lands.

#include <cstring>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Creates and destroys executors, supplies a GL executor that finishes its commands as soon as
// they are handed over, and turns job events into completion messages. Creation publishes an
// executor on the context's list only once it is fully set up. For job events,
// cmarp_job_event_complete finds the command through the event's user data and queues a message
// holding a copy of the event, while cmarpp_gl_complete translates an event's code into a status.
void *cmarpp_identity(void *work)
{
    return work;
}

// Job events of the GL executor carry its event code; 0 is success, and a
// failure is the code with bit 31 set.
int32_t cmarpp_gl_complete(cmar_executor *executor, void *completion)
{
    (void)executor;
    const auto *event = static_cast<const base_jd_event *>(completion);
    // No completion data counts as success.
    if (event == nullptr || event->event_code == 0)
        return 0;
    // Bit 31 makes the result negative, which the event code treats as a failure: code 0x40
    // becomes 0x80000040, or -2147483584.
    return static_cast<int32_t>(event->event_code | 0x80000000u);
}

} // namespace

cmar_executor *cmar_executor_create(cctx_device_context *ctx, cmar_executor_init_fn init,
                                    cmar_executor_terminate_fn terminate, cmar_executor_process_fn process,
                                    cmar_executor_complete_fn complete, cmar_executor_accessor_fn accessor_a,
                                    cmar_executor_accessor_fn accessor_b, uint32_t type, void *owner)
{
    cmar_context *cm = cmarp_get(ctx);
    auto *executor = static_cast<cmar_executor *>(cmarp_heap_alloc(&cm->heap, sizeof(cmar_executor)));
    if (executor == nullptr)
        return nullptr;
    memset(executor, 0, sizeof *executor);
    executor->ctx = ctx;
    executor->process = process;
    executor->complete = complete;
    executor->terminate = terminate;
    executor->accessor_a = accessor_a != nullptr ? accessor_a : cmarpp_identity;
    executor->accessor_b = accessor_b != nullptr ? accessor_b : cmarpp_identity;
    executor->type = type;
    executor->owner = owner;
    if (cmarp_array_init(&executor->scratch, sizeof(void *), 48) != 0) {
        cmarp_heap_free(executor);
        return nullptr;
    }
    // Runs last before publication, so init sees every field set. On failure terminate is not
    // called, and init has to undo its own work.
    if (init != nullptr && init(ctx, &executor->user_data, executor) != 0) {
        cmarp_array_term(&executor->scratch);
        cmarp_heap_free(executor);
        return nullptr;
    }
    // Only the list update needs the lock, as nobody else can reach the executor before it.
    pthread_mutex_lock(&cm->handler_mutex);
    executor->next = cm->executors;
    cm->executors = executor;
    pthread_mutex_unlock(&cm->handler_mutex);
    return executor;
}

void cmarp_executor_destroy(cmar_executor *executor)
{
    // Called before the scratch array goes, while the executor is still whole.
    if (executor->terminate != nullptr)
        executor->terminate(executor->user_data, executor);
    cmarp_array_term(&executor->scratch);
    cmarp_heap_free(executor);
}

cmar_executor *cmar_gl_executor_create(cctx_device_context *ctx, cmar_executor_process_fn process, void *owner)
{
    // The type follows from the process function: only the GL one in this file gives a job-atom
    // executor, others are plain.
    uint32_t type = process == cmar_gl_executor_process ? CMAR_EXECUTOR_JOB_ATOM : CMAR_EXECUTOR_PLAIN;
    return cmar_executor_create(ctx, nullptr, nullptr, process, cmarpp_gl_complete, nullptr, nullptr, type, owner);
}

uint32_t cmar_gl_executor_process(cmar_executor *executor, cutils_list *ready)
{
    (void)executor;
    // Each command is unlinked before it is finished, so the list no longer refers to it
    // afterwards. The caller's list ends up empty.
    while (ready->head != nullptr) {
        auto *command = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
        cmarp_command_finish(command, 0);
    }
    return 0;
}

bool cmarp_job_event_complete(cctx_device_context *ctx, const base_jd_event *event)
{
    // The second user word holds the command; zero means the event belongs to no command, and
    // false tells the caller that nothing was queued.
    auto *command = reinterpret_cast<cmar_command *>(event->udata[1]);
    if (command == nullptr)
        return false;
    command->event->last_atom = 0;
    uint64_t payload[6] = {event->udata[0], reinterpret_cast<uint64_t>(command->event), 0, 0, 0, 0};
    static_assert(sizeof(base_jd_event) == 3 * sizeof(uint64_t), "the event copy fills words four to six");
    // The caller's event is copied into the message, taking the 24 bytes of payload[3] to
    // payload[5].
    memcpy(&payload[3], event, sizeof *event);
    payload[2] = reinterpret_cast<uint64_t>(&payload[3]);
    // The reserved message is taken even when waking the backend fails; the
    // message stays queued for the next wake-up.
    (void)cmarp_message_send_reserved(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 1);
    return true;
}
