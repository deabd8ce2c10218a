// The base part of a GFX queue and the signalling of sync records.

#include <unistd.h>

#include "base/src/vexa_base.h"
#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "memory/vexa_cmem_gpu.h"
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
    if (cmem_gpu_heap_alloc(&device->second_heap, &queue->status_word_mem, 4, 2) != 0)
        return 1;
    // Same-address memory: the GPU address is the CPU pointer.
    queue->status_word = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(queue->status_word_mem.address));
    __atomic_store_n(queue->status_word, 0u, __ATOMIC_RELEASE);
    queue->page_wanted = page_flag;
    return 0;
}

void gfx_queue_base_term(gfx_queue *queue)
{
    // Called last by gfx_queue_term, once no command can write the word;
    // the queue's own term leaves its release to this part.
    cmem_gpu_mem_free(&queue->status_word_mem);
    queue->status_word = nullptr;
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
    // Under the record's lock: the completion thread may be setting the
    // same signalled byte.
    pthread_mutex_lock(&sync->mutex);
    if (sync->kind == GFX_SYNC_SIGNAL)
        sync->signalled = 0;
    sync->fence_fd = fd;
    pthread_mutex_unlock(&sync->mutex);
}
