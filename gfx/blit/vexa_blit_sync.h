#ifndef VEXA_BLIT_SYNC_H
#define VEXA_BLIT_SYNC_H

// What the queue's fence export and the flush's sync records need of the
// blit engine: the base part of a queue (the kernel stream fences are made
// on, the semaphore the exporting thread waits on, the progress word) and
// the signalling of sync records.

#include <pthread.h>
#include <stdint.h>

struct gfx_device;
struct gfx_queue;

// Completion reported by signalling eventfds.
#define GFX_SYNC_SIGNAL 0u
// A native fence descriptor is exported.
#define GFX_SYNC_NATIVE_FENCE 1u

struct gfx_sync {
    uint8_t kind; // GFX_SYNC_*
    uint8_t signalled;
    int *eventfds;
    uint32_t eventfd_count;
    int fence_fd; // -1: none
    // Guards the signalled byte and the eventfd array.
    pthread_mutex_t mutex;
};

// 0; 2 when the semaphore cannot be made; 1 when the progress word cannot
// be had. A refused stream is no error: the queue exports no fences then.
uint32_t gfx_queue_base_init(gfx_queue *queue, gfx_device *device, uint8_t page_flag);
// Releases the progress word; destroys the stream and semaphore when they
// exist.
void gfx_queue_base_term(gfx_queue *queue);
// Sets signalled and writes 1 to every eventfd: 0, or 3 when a write did
// not take all 8 bytes (the others are still written).
uint32_t gfx_sync_signal(gfx_sync *sync);
// Stores an exported fence descriptor; a record of kind GFX_SYNC_SIGNAL is
// no longer signalled then. Takes the record's mutex.
void gfx_sync_set_fd(gfx_sync *sync, int fd);

#endif
