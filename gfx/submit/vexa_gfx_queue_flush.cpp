// Flushing the GFX queue, with a CPU-side request signalled once all work
// so far has completed or with a native fence exported at that point.

#include <string.h>
#include <unistd.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Routes a flush by the kind of its request: a signal request is completed by a marker's callback,
// a native-fence request receives a file descriptor, and without either the queue's work is just
// pushed out. The fence path has a fixed order: gather the streams' pending events into one, make
// it the dependency of a trigger command, enqueue and flush that command, then block on the
// queue's semaphore. Enqueues go through gfxp_queue_cmar, which marks the queue busy; plain
// flushes use queue->cmar directly and leave that mark alone.
constexpr uint64_t gfxp_trigger_block = 72;
constexpr uint64_t gfxp_fence_create = 1;

void gfxp_request_signal(void *event, int32_t status, void *request)
{
    (void)event;
    // Negative values pass as well as 0, so work that ends in a negative status still releases
    // whoever waits on the request.
    if (status <= 0)
        (void)gfx_sync_signal(static_cast<gfx_sync *>(request));
}

void gfxp_gather_init(gfx_gather_record *record, gfx_device *device, uint8_t mode)
{
    *record = {device, nullptr, -1, 0, mode};
}

// Resets what it releases, so a second call finds nothing to do; after gfxp_gather_take_event
// there is no event left here to drop.
void gfxp_gather_term(gfx_gather_record *record)
{
    cmar_event_release(record->event);
    record->event = nullptr;
    if (record->has_fd != 0 && record->fence_fd >= 0)
        close(record->fence_fd);
    record->has_fd = 0;
    record->fence_fd = -1;
}

cmar_event *gfxp_gather_take_event(gfx_gather_record *record)
{
    cmar_event *event = record->event;
    record->event = nullptr;
    return event;
}

uint32_t gfxp_flush_signal(gfx_queue *queue, gfx_fence_request *request)
{
    // An idle queue needs no marker: everything it ever took has completed.
    cmar_event *event = nullptr;
    uint32_t status = queue->busy != 0 ? cmar_enqueue_marker(gfxp_queue_cmar(queue), 0, nullptr, nullptr, &event) : 0;
    if (status == 0 && event != nullptr) {
        // The callback gets the bare pointer: the request has to outlive the marker, not just this
        // call.
        status = cmar_event_add_callback(event, gfxp_request_signal, request, 0);
    } else if (status == 0) {
        // Nothing to wait for: the request is complete already.
        if (request->fence_fd != -1)
            close(request->fence_fd);
        request->fence_fd = -1;
        request->signalled = 1;
    }
    cmar_event_release(event);
    return status != 0 ? status : cmar_queue_flush(queue->cmar);
}

uint32_t gfxp_flush_export(gfx_queue *queue, gfx_fence_request *request)
{
    gfx_gather_record record;
    gfxp_gather_init(&record, queue->device, 0);
    uint32_t status = gfx_queue_gather_streams(queue, GFX_QUEUE_ALL_STREAMS, &record);
    if (status != 0) {
        gfxp_gather_term(&record);
        return status;
    }
    cmar_dependency_list *deps = cmar_dependency_list_get(queue->device->ctx);
    if (deps == nullptr) {
        gfxp_gather_term(&record);
        return 2;
    }
    cmar_event *event = gfxp_gather_take_event(&record);
    if (event != nullptr) {
        // The local reference is dropped right after the add, whether it worked or not; a failed
        // add skips both fence branches below and returns its own status.
        status = cmar_dependency_list_add(deps, event, CMAR_DEP_TYPE_ORDER);
        cmar_event_release(event);
    } else {
        // No stream has pending work, so the trigger command goes out without a dependency list.
        cmar_dependency_list_release(deps);
        deps = nullptr;
    }
    base_fence fence;
    if (status == 0 && queue->has_stream != 0 && base_fence_init(queue->stream, &fence) == 0) {
        status = gfx_queue_trigger_fence(queue, &fence, deps);
        if (status == 0) {
            int fd = base_fence_dup_fd(&fence);
            if (fd != -1)
                gfx_sync_set_fd(request, fd);
        }
        base_fence_term(&fence);
    } else if (status == 0) {
        // Covers both a queue without a stream and a fence that could not be initialised on it;
        // the request has not been touched then.
        status = 3;
    }
    cmar_dependency_list_release(deps);
    gfxp_gather_term(&record);
    return status != 0 ? status : cmar_queue_flush(queue->cmar);
}

} // namespace

uint32_t gfx_queue_flush(gfx_queue *queue, gfx_fence_request *request)
{
    if (request != nullptr && request->kind == GFX_SYNC_SIGNAL)
        return gfxp_flush_signal(queue, request);
    if (request != nullptr && request->kind == GFX_SYNC_NATIVE_FENCE)
        return gfxp_flush_export(queue, request);
    return cmar_queue_flush(queue->cmar);
}

// The command memory stores only the address of `fence`, so the fence must stay in place until the
// back end has handled the command. The caller still owns `deps` afterwards.
uint32_t gfx_queue_trigger_fence(gfx_queue *queue, base_fence *fence, cmar_dependency_list *deps)
{
    cmar_metadata_list *metadata = cmar_metadata_list_create(queue->device->ctx);
    if (metadata == nullptr)
        return 2;
    auto *block = static_cast<uint64_t *>(cmar_queue_alloc_command_memory(queue->cmar, gfxp_trigger_block));
    if (block == nullptr) {
        cmar_metadata_list_free(metadata);
        return 2;
    }
    memset(block, 0, gfxp_trigger_block);
    block[0] = reinterpret_cast<uint64_t>(fence);
    block[1] = gfxp_fence_create;
    // The semaphore has a slot of its own: slot 1 belongs to whoever else
    // installs a handler there (EGL's native fences).
    uint32_t status = cmar_metadata_list_set(metadata, CMAR_SLOT_JOB_CHAIN, block);
    if (status == 0)
        status = cmar_metadata_list_set(metadata, CMAR_SLOT_BACKEND_SEMAPHORE, &queue->semaphore);
    if (status == 0)
        status = cmar_enqueue_work(gfxp_queue_cmar(queue), queue->executor, nullptr, deps, nullptr, metadata, nullptr);
    cmar_metadata_list_free(metadata);
    if (status != 0)
        return status;
    // Has to come before the wait: the semaphore is posted once the command went to the kernel,
    // and a command still held in the queue may never get there.
    status = cmar_queue_flush(queue->cmar);
    if (status != 0)
        return status;
    (void)osup_sem_wait(&queue->semaphore);
    return 0;
}
