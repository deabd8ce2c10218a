// Waiting for events. A wait also waits for the context's deferred
// callbacks, so that it returns only after the callbacks handed to the
// backend thread so far have run.

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

int32_t cmar_event_wait(cmar_event *event)
{
    osup_sync_object_wait(&event->sync);
    osup_sync_object_wait(&cmarp_get(event->ctx)->drained);
    return cmar_event_get_status(event);
}

uint32_t cmar_event_timed_wait(cmar_event *event, int32_t *status, uint64_t timeout_ns)
{
    if (osup_sync_object_timedwait(&event->sync, timeout_ns) != 0)
        return 3;
    if (osup_sync_object_timedwait(&cmarp_get(event->ctx)->drained, timeout_ns) != 0)
        return 3;
    if (status != nullptr)
        *status = cmar_event_get_status(event);
    return 0;
}

int32_t cmar_wait_for_events(uint32_t count, cmar_event *const *events)
{
    int32_t result = 0;
    for (uint32_t i = count; i-- > 0;) {
        int32_t status = cmar_event_wait(events[i]);
        if (status < result)
            result = status;
    }
    return result;
}
