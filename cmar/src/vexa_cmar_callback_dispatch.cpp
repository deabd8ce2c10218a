// Deferred callbacks: the lists handed to the backend thread by status
// changes that must not run callbacks where they happen.

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

void cmarp_dispatch_deferred_callbacks(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->deferred_callbacks_mutex);
    cutils_list taken = cm->deferred_callbacks;
    cm->deferred_callbacks = cutils_list{nullptr, nullptr};
    pthread_mutex_unlock(&cm->deferred_callbacks_mutex);
    if (taken.head == nullptr)
        return;
    for (;;) {
        while (taken.head != nullptr) {
            auto *record = reinterpret_cast<cmarp_dispatch_record *>(cutils_list_pop_front(&taken));
            cmar_event *event = record->owner;
            int32_t status = record->status;
            cmarp_callback_list_run(event, &record->callbacks, status);
            if (status <= 0)
                osup_sync_object_set_and_broadcast(&event->sync);
            pthread_mutex_lock(&event->mutex);
            record->owner = nullptr;
            pthread_mutex_unlock(&event->mutex);
            cmar_event_release(event);
        }
        pthread_mutex_lock(&cm->deferred_callbacks_mutex);
        taken = cm->deferred_callbacks;
        cm->deferred_callbacks = cutils_list{nullptr, nullptr};
        if (taken.head == nullptr) {
            // Under the mutex, so that no record queued meanwhile is missed
            // by a waiter.
            osup_sync_object_set_and_broadcast(&cm->drained);
            pthread_mutex_unlock(&cm->deferred_callbacks_mutex);
            return;
        }
        pthread_mutex_unlock(&cm->deferred_callbacks_mutex);
    }
}
