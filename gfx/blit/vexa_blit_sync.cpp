// The base part of a GFX queue and the signalling of sync records.

#include <unistd.h>

#include "base/src/vexa_base.h"
#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "osu/platform_dummy/vexa_osu.h"

uint32_t gfx_queue_base_init(gfx_queue *queue, gfx_device *device, uint8_t page_flag)
{
    queue->device = device;
    if (base_stream_create(device->ctx, &queue->stream, &queue->stream) != 0) {
        // Without a stream the queue works; only fence export refuses.
        queue->stream = -1;
        queue->has_stream = 0;
    } else if (osup_sem_init(&queue->semaphore, 0) != 0) {
        base_stream_destroy(&queue->stream);
        return 2;
    } else {
        queue->has_stream = 1;
    }
    // The stream and semaphore stay for gfx_queue_base_term on failure.
    queue->status_word = static_cast<uint32_t *>(gfx_device_alloc_gpu_word(device));
    if (queue->status_word == nullptr)
        return 1;
    __atomic_store_n(queue->status_word, 0u, __ATOMIC_RELEASE);
    queue->page_wanted = page_flag;
    return 0;
}

void gfx_queue_base_term(gfx_queue *queue)
{
    if (queue->has_stream != 1)
        return;
    base_stream_destroy(&queue->stream);
    osup_sem_term(&queue->semaphore);
    queue->has_stream = 0;
}

uint32_t gfx_sync_signal(gfx_sync *sync)
{
    uint32_t status = 0;
    pthread_mutex_lock(&sync->mutex);
    sync->signalled = 1;
    // The count is read again on every round: a waiter may add itself.
    for (uint32_t i = 0; i < sync->eventfd_count; i++) {
        const uint64_t one = 1;
        if (write(sync->eventfds[i], &one, sizeof one) != static_cast<ssize_t>(sizeof one))
            status = 3;
    }
    pthread_mutex_unlock(&sync->mutex);
    return status;
}

void gfx_sync_set_fd(gfx_sync *sync, int fd)
{
    if (sync->kind == GFX_SYNC_SIGNAL)
        sync->signalled = 0;
    sync->fence_fd = fd;
}
