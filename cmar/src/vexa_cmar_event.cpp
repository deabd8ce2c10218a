// Event lifetime and callback registration.

#include <cstddef>
#include <cstring>

#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

// Reference-counted events with callbacks that fire as the status falls from 3 towards 0 for
// completion, or below 0 for failure. Registration files a callback in the event's list for status
// 0, 1 or 2 under the event's mutex, or calls it at once when that status has already been
// reached. The status code later takes whole lists out and hands them to cmarp_callback_list_run.
// The final release reaches cmarp_event_destroy through the address of the event's `destroy`
// field, from which the event itself is recovered here.
cmar_event *cmarpp_event_from_destroy_field(void *field)
{
    return reinterpret_cast<cmar_event *>(static_cast<char *>(field) - offsetof(cmar_event, destroy));
}

bool cmarpp_record_is_inline(const cmar_event *event, const cmarp_callback_record *record)
{
    return record >= &event->inline_records[0] && record < &event->inline_records[CMARP_EVENT_INLINE_RECORDS];
}

// Inline records live and die with the event, so only pool records are given back.
void cmarpp_record_put(cmar_event *event, cmarp_callback_record *record)
{
    if (!cmarpp_record_is_inline(event, record))
        cmarp_slab_free(&cmarp_get(event->ctx)->callback_record_pool, record);
}

} // namespace

cmar_event *cmarp_event_create(cctx_device_context *ctx, cmar_command *command)
{
    cmar_context *cm = cmarp_get(ctx);
    auto *event = static_cast<cmar_event *>(cmarp_slab_alloc(&cm->event_pool));
    if (event == nullptr)
        return nullptr;
    memset(event, 0, sizeof *event);
    // From here each failure undoes just the steps before it, in reverse, because
    // cmarp_event_destroy expects a fully built event.
    if (osup_sync_object_init(&event->sync) != 0) {
        cmarp_slab_free(&cm->event_pool, event);
        return nullptr;
    }
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
        osup_sync_object_term(&event->sync);
        cmarp_slab_free(&cm->event_pool, event);
        return nullptr;
    }
    event->ctx = ctx;
    event->command = command;
    event->destroy = cmarp_event_destroy;
    // For a command's event this first reference is the command's own, dropped by
    // cmarp_event_update_status on a final status.
    event->refcount = 1;
    event->status = 3;
    event->requested_status = 4;
    // cmar_user_event_set_status refuses events with 0 here, so a command's event cannot be
    // completed by hand.
    event->user = command == nullptr ? 1 : 0;
    if (cinstr_tl_objects_selected()) {
        (void)cinstr_tl_new_event(event);
        (void)cinstr_tl_ret_event_ctx(event, ctx);
    }
    return event;
}

cmar_event *cmar_user_event_create(cctx_device_context *ctx)
{
    return cmarp_event_create(ctx, nullptr);
}

void cmarp_event_destroy(void *destroy_field)
{
    cmar_event *event = cmarpp_event_from_destroy_field(destroy_field);
    if (cinstr_tl_objects_selected())
        (void)cinstr_tl_del_event(event);
    // Callbacks still queued are dropped without being called.
    for (cutils_list &list : event->callbacks) {
        while (list.head != nullptr) {
            auto *record = reinterpret_cast<cmarp_callback_record *>(cutils_list_pop_front(&list));
            cmarpp_record_put(event, record);
        }
    }
    osup_sync_object_term(&event->sync);
    pthread_mutex_destroy(&event->mutex);
    if (event->forward != nullptr)
        cmar_event_release(event->forward);
    cmarp_slab_free(&cmarp_get(event->ctx)->event_pool, event);
}

void cmar_event_retain(cmar_event *event)
{
    __atomic_add_fetch(&event->refcount, 1u, __ATOMIC_SEQ_CST);
}

void cmar_event_release(cmar_event *event)
{
    if (event == nullptr)
        return;
    if (__atomic_sub_fetch(&event->refcount, 1u, __ATOMIC_SEQ_CST) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        event->destroy(&event->destroy);
    }
}

int32_t cmar_event_get_status(cmar_event *event)
{
    pthread_mutex_lock(&event->mutex);
    int32_t status = event->status;
    pthread_mutex_unlock(&event->mutex);
    return status;
}

void cmar_event_set_forward(cmar_event *event, cmar_event *forward)
{
    // The matching release is in cmarp_event_destroy.
    cmar_event_retain(forward);
    event->forward = forward;
}

void cmarp_callback_list_run(cmar_event *event, cutils_list *list, int32_t status)
{
    while (list->head != nullptr) {
        auto *record = reinterpret_cast<cmarp_callback_record *>(cutils_list_pop_front(list));
        // The record is returned only after the call, as its arguments are read from it.
        record->fn(record->first, status, record->third);
        cmarpp_record_put(event, record);
    }
}

uint32_t cmar_event_add_callback_at_status(cmar_event *event, cmar_event_callback_fn fn, void *first, void *third,
                                           int32_t status)
{
    // There is no level below completion to wait for; statuses of 3 and
    // above are reached from the start and are called at once below.
    if (status < 0)
        status = 0;
    // Check and insertion share one critical section; otherwise a status change could take the
    // list in between and the new callback would miss it.
    pthread_mutex_lock(&event->mutex);
    int32_t current = event->status;
    if (current <= status) {
        // Unlocked before the call, so that the callback can use functions that lock this event,
        // such as cmar_event_get_status.
        pthread_mutex_unlock(&event->mutex);
        // A completion callback on an event that already failed learns the
        // failure, as it would have had it been registered in time.
        fn(first, status == 0 && current < 0 ? current : status, third);
        return 0;
    }
    cmarp_callback_record *record;
    // Slots are not reused: inline_used only grows, so the fifth stored callback comes from the
    // pool even if earlier ones have run.
    if (event->inline_used < CMARP_EVENT_INLINE_RECORDS) {
        record = &event->inline_records[event->inline_used++];
    } else {
        record = static_cast<cmarp_callback_record *>(cmarp_slab_alloc(&cmarp_get(event->ctx)->callback_record_pool));
        if (record == nullptr) {
            pthread_mutex_unlock(&event->mutex);
            return 2;
        }
    }
    record->fn = fn;
    record->first = first;
    record->third = third;
    // The index is 0 to 2: status is at least 0 and below current, which starts at 3 and only
    // falls.
    cutils_list_push_back(&event->callbacks[status], &record->node);
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

uint32_t cmar_event_add_callback(cmar_event *event, cmar_event_callback_fn fn, void *user_data, int32_t status)
{
    return cmar_event_add_callback_at_status(event, fn, event, user_data, status);
}
