#include <sched.h>
#include <stdlib.h>

#include "cdbg/src/vexa_cdbg_ring.h"

uint32_t cdbgp_ring_init(cdbgp_ring *ring, uint32_t log2_capacity, uint32_t buffer_size)
{
    uint32_t capacity = 1u << log2_capacity;
    ring->capacity = capacity;
    ring->buffer_size = buffer_size;
    ring->alloc_index = 0;
    ring->completion_index = 0;
    ring->reclaim_take_index = 0;
    ring->reclaim_index = 0;
    ring->free_count = static_cast<int32_t>(capacity);
    ring->reclaimable_count = 0;
    if (pthread_mutex_init(&ring->completion_mutex, nullptr) != 0)
        return 3;
    if (pthread_mutex_init(&ring->reclaim_mutex, nullptr) != 0) {
        pthread_mutex_destroy(&ring->completion_mutex);
        return 3;
    }
    ring->block = static_cast<char *>(malloc(static_cast<size_t>(capacity) * buffer_size));
    ring->slots = static_cast<cdbgp_ring_slot *>(calloc(capacity, sizeof(cdbgp_ring_slot)));
    if (ring->block == nullptr || ring->slots == nullptr) {
        free(ring->block);
        free(ring->slots);
        ring->block = nullptr;
        ring->slots = nullptr;
        pthread_mutex_destroy(&ring->reclaim_mutex);
        pthread_mutex_destroy(&ring->completion_mutex);
        return 2;
    }
    for (uint32_t i = 0; i < capacity; i++) {
        ring->slots[i].buffer = ring->block + static_cast<size_t>(i) * buffer_size;
        ring->slots[i].state.store(CDBGP_RING_FREE);
    }
    return 0;
}

void cdbgp_ring_term(cdbgp_ring *ring)
{
    free(ring->block);
    free(ring->slots);
    ring->block = nullptr;
    ring->slots = nullptr;
    pthread_mutex_destroy(&ring->reclaim_mutex);
    pthread_mutex_destroy(&ring->completion_mutex);
}

namespace {

// Moves the oldest retired buffer back to the free pool; false when none
// has been retired yet.
bool cdbgp_ring_reclaim(cdbgp_ring *ring)
{
    if (ring->reclaimable_count.fetch_sub(1) <= 0) {
        ring->reclaimable_count.fetch_add(1);
        return false;
    }
    uint32_t mask = ring->capacity - 1;
    cdbgp_ring_slot *slot = &ring->slots[ring->reclaim_take_index.fetch_add(1) & mask];
    slot->state.store(CDBGP_RING_RECLAIMING);
    slot->state.store(CDBGP_RING_RECLAIMED);
    pthread_mutex_lock(&ring->reclaim_mutex);
    for (;;) {
        cdbgp_ring_slot *next = &ring->slots[ring->reclaim_index.load() & mask];
        if (next->state.load() != CDBGP_RING_RECLAIMED)
            break;
        next->state.store(CDBGP_RING_FREE);
        ring->reclaim_index.fetch_add(1);
        ring->free_count.fetch_add(1);
    }
    pthread_mutex_unlock(&ring->reclaim_mutex);
    return true;
}

} // namespace

cdbgp_ring_slot *cdbgp_ring_take(cdbgp_ring *ring)
{
    for (;;) {
        if (ring->free_count.fetch_sub(1) > 0) {
            cdbgp_ring_slot *slot = &ring->slots[ring->alloc_index.fetch_add(1) & (ring->capacity - 1)];
            slot->state.store(CDBGP_RING_WRITING);
            return slot;
        }
        ring->free_count.fetch_add(1);
        if (!cdbgp_ring_reclaim(ring))
            sched_yield();
    }
}

void cdbgp_ring_return(cdbgp_ring *ring, cdbgp_ring_slot *slot)
{
    uint32_t mask = ring->capacity - 1;
    slot->state.store(CDBGP_RING_WRITTEN);
    pthread_mutex_lock(&ring->completion_mutex);
    for (;;) {
        cdbgp_ring_slot *next = &ring->slots[ring->completion_index.load() & mask];
        if (next->state.load() != CDBGP_RING_WRITTEN)
            break;
        next->state.store(CDBGP_RING_RETIRED);
        ring->completion_index.fetch_add(1);
        ring->reclaimable_count.fetch_add(1);
    }
    pthread_mutex_unlock(&ring->completion_mutex);
}
