#ifndef VEXA_CDBG_RING_H
#define VEXA_CDBG_RING_H

// Ring of message buffers: threads format concurrently, each in a buffer of
// its own, without a global lock. Buffers go back to the free pool in the
// order in which they were handed out.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

enum cdbgp_ring_state : uint32_t {
    CDBGP_RING_RETIRED = 0,
    CDBGP_RING_RECLAIMING = 1,
    CDBGP_RING_RECLAIMED = 2,
    CDBGP_RING_FREE = 3,
    CDBGP_RING_WRITING = 4,
    CDBGP_RING_WRITTEN = 5,
};

struct cdbgp_ring_slot {
    char *buffer;
    std::atomic<uint32_t> state;
};

struct cdbgp_ring {
    uint32_t capacity;
    uint32_t buffer_size;
    char *block;
    cdbgp_ring_slot *slots;
    std::atomic<uint32_t> alloc_index;
    std::atomic<uint32_t> completion_index;
    std::atomic<uint32_t> reclaim_take_index;
    std::atomic<uint32_t> reclaim_index;
    std::atomic<int32_t> free_count;
    std::atomic<int32_t> reclaimable_count;
    pthread_mutex_t completion_mutex;
    pthread_mutex_t reclaim_mutex;
};

// 0, 2 out of memory, 3 a mutex cannot be created.
uint32_t cdbgp_ring_init(cdbgp_ring *ring, uint32_t log2_capacity, uint32_t buffer_size);
void cdbgp_ring_term(cdbgp_ring *ring);
// Spins while every buffer is taken.
cdbgp_ring_slot *cdbgp_ring_take(cdbgp_ring *ring);
void cdbgp_ring_return(cdbgp_ring *ring, cdbgp_ring_slot *slot);

#endif
