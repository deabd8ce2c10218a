// The status core of events and the operations that change a status.

#include <errno.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Moves the lists of statuses 2 down to `lowest` out of the event, whose
// mutex the caller holds.
void cmarpp_take_lists(cmar_event *event, cutils_list *lists, uint32_t lowest)
{
    for (uint32_t i = CMARP_EVENT_LEVELS; i-- > lowest;) {
        lists[i] = event->callbacks[i];
        event->callbacks[i] = cutils_list{nullptr, nullptr};
    }
}

int32_t cmarpp_level_status(uint32_t level, uint32_t lowest, int32_t status)
{
    // Only the lowest level reached learns the actual status, so that
    // completion callbacks see an error code.
    return level == lowest ? status : static_cast<int32_t>(level);
}

} // namespace

void cmarp_event_defer_lists(cmar_event *event, cutils_list *lists, uint32_t lowest, int32_t status)
{
    uint32_t wanted = 0;
    for (uint32_t i = CMARP_EVENT_LEVELS; i-- > lowest;)
        wanted += lists[i].head != nullptr ? 1u : 0u;
    if (wanted == 0)
        return;

    cmarp_dispatch_record *claimed[CMARP_EVENT_LEVELS];
    uint32_t got = 0;
    pthread_mutex_lock(&event->mutex);
    for (cmarp_dispatch_record &record : event->dispatch) {
        if (got < wanted && record.owner == nullptr) {
            record.owner = event;
            claimed[got++] = &record;
        }
    }
    pthread_mutex_unlock(&event->mutex);
    // Each level is handed out once per event, so three records never run out.
    if (got < wanted)
        CDBG_FATAL("CMAR", "No free dispatch record on event %p", static_cast<void *>(event));

    cmar_context *cm = cmarp_get(event->ctx);
    pthread_mutex_lock(&cm->deferred_callbacks_mutex);
    uint32_t k = 0;
    for (uint32_t i = CMARP_EVENT_LEVELS; i-- > lowest;) {
        if (lists[i].head == nullptr)
            continue;
        cmar_event_retain(event);
        cmarp_dispatch_record *record = claimed[k++];
        record->callbacks = lists[i];
        record->status = cmarpp_level_status(i, lowest, status);
        if (cm->deferred_callbacks.head == nullptr)
            osup_sync_object_clear(&cm->drained);
        cutils_list_push_back(&cm->deferred_callbacks, &record->node);
    }
    pthread_mutex_unlock(&cm->deferred_callbacks_mutex);
}

void cmarp_event_update_status(cmar_event *event, int32_t status, uint8_t defer, uint8_t wake)
{
    uint32_t lowest = status > 0 ? static_cast<uint32_t>(status) : 0u;
    pthread_mutex_lock(&event->mutex);
    // A final status stays final and a status never climbs back: either
    // would hand out callbacks twice or undo a completion waiters have seen.
    if (event->status <= 0 || status >= event->status) {
        pthread_mutex_unlock(&event->mutex);
        return;
    }
    event->status = status;
    cmar_command *finished = nullptr;
    if (status <= 0) {
        if (event->command != nullptr) {
            finished = event->command;
            cmarp_command_release_dependencies(finished);
            event->command = nullptr;
        }
        while (event->waiting.head != nullptr) {
            auto *entry = reinterpret_cast<cmarp_command_dependency *>(cutils_list_pop_front(&event->waiting));
            entry->waiting = 0;
            if (status < 0 && (entry->type & CMAR_DEP_TYPE_MASK) == CMAR_DEP_TYPE_DATA)
                entry->command->failed = 1;
            cmarp_command_dependency_done(entry->command, wake);
        }
    }
    if (lowest >= CMARP_EVENT_LEVELS) {
        pthread_mutex_unlock(&event->mutex);
    } else {
        cutils_list lists[CMARP_EVENT_LEVELS];
        cmarpp_take_lists(event, lists, lowest);
        pthread_mutex_unlock(&event->mutex);
        if (defer == 0) {
            for (uint32_t i = CMARP_EVENT_LEVELS; i-- > lowest;)
                cmarp_callback_list_run(event, &lists[i], cmarpp_level_status(i, lowest, status));
        } else {
            cmarp_event_defer_lists(event, lists, lowest, status);
        }
    }
    if (status <= 0)
        osup_sync_object_set_and_broadcast(&event->sync);
    // The command's own reference goes last, outside the mutex it guards.
    if (finished != nullptr)
        cmar_event_release(event);
}

void cmar_event_set_status(cmar_event *event, int32_t status)
{
    cmar_context *cm = cmarp_get(event->ctx);
    if (__atomic_load_n(&cm->realtime, __ATOMIC_ACQUIRE) == 0) {
        cmarp_event_update_status(event, status, 0, 1);
        return;
    }
    cctx_device_context *ctx = event->ctx;
    cmarp_event_update_status(event, status, 0, 0);
    if (!cmarp_on_backend_thread(cm))
        cmarp_process_deferred_messages(ctx);
}

uint32_t cmar_user_event_set_status(cmar_event *event, int32_t status)
{
    pthread_mutex_lock(&event->mutex);
    // The event of a command completes with its command: completing it here
    // would finish the command a second time when its work ends.
    if (event->user == 0 || event->requested_status <= 0 || event->status <= 0 || event->status < status) {
        pthread_mutex_unlock(&event->mutex);
        return 3;
    }
    if (status > 0) {
        event->status = status;
        pthread_mutex_unlock(&event->mutex);
        return 0;
    }
    cmar_context *cm = cmarp_get(event->ctx);
    uint8_t wait = cmarp_on_backend_thread(cm) ? 0 : 1;
    cmar_event_retain(event);
    uint64_t payload[6] = {wait, reinterpret_cast<uint64_t>(event), 0, 0, 0, 0};
    uint32_t sent = cmarp_message_send(event->ctx, CMAR_MESSAGE_USER_EVENT, payload, 0);
    if (sent != 0) {
        // The caller's own reference keeps the event alive here.
        __atomic_sub_fetch(&event->refcount, 1u, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&event->mutex);
        return sent;
    }
    event->requested_status = status;
    pthread_mutex_unlock(&event->mutex);
    if (wait != 0) {
        while (sem_wait(&cm->completion_throttle) != 0 && errno == EINTR) {
        }
    }
    return 0;
}

void cmarp_user_event_complete(cctx_device_context *ctx, cmar_event *event, uint8_t wait)
{
    pthread_mutex_lock(&event->mutex);
    int32_t status = event->requested_status;
    pthread_mutex_unlock(&event->mutex);
    cmarp_event_update_status(event, status, 1, 0);
    cmar_event_release(event);
    if (wait != 0)
        sem_post(&cmarp_get(ctx)->completion_throttle);
}

void cmar_command_set_running(cmar_command *command)
{
    cmar_event *event = command->event;
    cutils_list lists[CMARP_EVENT_LEVELS] = {};
    pthread_mutex_lock(&event->mutex);
    if (event->status <= 1) {
        pthread_mutex_unlock(&event->mutex);
        return;
    }
    event->status = 1;
    cmarpp_take_lists(event, lists, 1);
    pthread_mutex_unlock(&event->mutex);
    cmarp_event_defer_lists(event, lists, 1, 1);
}
