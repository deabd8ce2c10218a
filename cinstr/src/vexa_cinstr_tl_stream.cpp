// Buffered timeline stream: messages are packed into preallocated packets
// that go to the queue manager when full, flushed, or idle for two autoflush
// periods.

#include <stdlib.h>
#include <string.h>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

// The position in this table is the stream index, so an entry inserted in the middle would change
// the word of the streams after it.
constexpr uint32_t cinstrp_header_words[] = {
    0x00000000u, 0x00010000u, 0x00020000u, 0x0C000000u, 0x0C100000u, 0x08000000u, 0xFC000000u, 0x04000000u, 0x04010000u,
};

// Runs on the queue manager's thread once the packet was sent or dropped.
void cinstrp_tl_stream_buffer_release(void *user_data, void *argument)
{
    cinstr_tl_pool *pool = static_cast<cinstr_tl_pool *>(user_data);
    osup_mutex_lock(&pool->mutex);
    pool->free_stack[pool->free_top++] = static_cast<cinstr_qmanager_entry *>(argument);
    osup_mutex_unlock(&pool->mutex);
    // Posted after the push, so a thread that gets past osup_sem_wait finds an entry on
    // free_stack; posting first could let it pop from an empty stack.
    osup_sem_post(&pool->free_count);
}

// Builds a pool whose buffers all start out free. On failure it returns null, after the labels at
// the end have undone the finished steps in reverse order.
cinstr_tl_pool *cinstrp_tl_pool_create(uint64_t capacity, uint64_t count)
{
    cinstr_tl_pool *pool = static_cast<cinstr_tl_pool *>(calloc(1, sizeof(cinstr_tl_pool)));
    if (pool == nullptr)
        return nullptr;
    // One block: the buffers, their descriptors, the stack of free ones.
    uint64_t buffers_size = capacity * count;
    uint64_t entries_size = count * sizeof(cinstr_qmanager_entry);
    uint8_t *block = static_cast<uint8_t *>(malloc(buffers_size + entries_size + count * sizeof(void *)));
    if (block == nullptr)
        goto fail_pool;
    pool->buffers = block;
    pool->entries = reinterpret_cast<cinstr_qmanager_entry *>(block + buffers_size);
    pool->free_stack = reinterpret_cast<cinstr_qmanager_entry **>(block + buffers_size + entries_size);
    if (pthread_mutex_init(&pool->mutex, nullptr) != 0)
        goto fail_block;
    if (osup_sem_init(&pool->free_count, static_cast<uint32_t>(count)) != 0)
        goto fail_mutex;
    for (uint64_t i = 0; i < count; i++) {
        cinstr_qmanager_entry *entry = &pool->entries[i];
        entry->data = pool->buffers + i * capacity;
        entry->size = 0;
        entry->callback = cinstrp_tl_stream_buffer_release;
        entry->user_data = pool;
        entry->argument = entry;
        // Filled backwards so that pops start with entry 0: for a count of 3 the stack holds
        // entries 2, 1, 0, with entry 0 on top.
        pool->free_stack[count - 1 - i] = entry;
    }
    pool->free_top = count;
    return pool;

fail_mutex:
    osup_d_mutex_term(&pool->mutex);
fail_block:
    free(block);
fail_pool:
    free(pool);
    return nullptr;
}

// Takes all count permits, so it blocks until no buffer is in use. The stream must send its
// current buffer first: one that is still held would not come back and the wait would not end.
void cinstrp_tl_pool_destroy(cinstr_tl_pool *pool, uint64_t count)
{
    // Every buffer comes back from the queue manager before the memory goes.
    for (uint64_t i = 0; i < count; i++) {
        while (osup_sem_wait(&pool->free_count) != 0) {
        }
    }
    osup_sem_term(&pool->free_count);
    osup_d_mutex_term(&pool->mutex);
    free(pool->buffers);
    free(pool);
}

// Hands the current buffer to the queue manager; under the stream lock.
void cinstrp_tl_stream_send_current(cinstr_tl_stream *stream)
{
    cinstr_qmanager_entry *entry = stream->current;
    if (entry == nullptr)
        return;
    // Cleared before the enqueue, because from then on the entry belongs to the queue manager,
    // which may release it to the pool at any moment.
    stream->current = nullptr;
    if ((stream->flags & CINSTR_TL_STREAM_NO_HEADER) == 0) {
        // The header goes in last, into the space that reserve skipped, because the payload length
        // is final only now. That length leaves out the header itself.
        uint32_t header[2] = {cinstr_tl_header_word(stream->stream_index),
                              static_cast<uint32_t>(entry->size - CINSTR_TL_PACKET_HEADER_SIZE)};
        memcpy(entry->data, header, sizeof header);
    }
    cinstr_qmanager_enqueue(stream->qmanager, entry);
}

// The caller holds the stream lock. An idle_ticks of -1 marks the timer as stopped, which tells
// the next commit to start it again.
void cinstrp_tl_stream_flush_locked(cinstr_tl_stream *stream)
{
    __atomic_store_n(&stream->idle_ticks, -1, __ATOMIC_SEQ_CST);
    if ((stream->flags & CINSTR_TL_STREAM_AUTOFLUSH) != 0)
        cinstr_timer_stop(stream->timer, stream->timer_slot);
    cinstrp_tl_stream_send_current(stream);
}

// Counts ticks since the last commit without taking the lock. A commit stores 0, the next tick
// makes 1 and the one after makes 2, which flushes. Testing for exactly 2 keeps later ticks from
// flushing again.
void cinstrp_tl_stream_timer_callback(void *user_data)
{
    cinstr_tl_stream *stream = static_cast<cinstr_tl_stream *>(user_data);
    if (__atomic_add_fetch(&stream->idle_ticks, 1, __ATOMIC_SEQ_CST) == 2) {
        osup_mutex_lock(&stream->lock);
        cinstrp_tl_stream_flush_locked(stream);
        osup_mutex_unlock(&stream->lock);
    }
}

} // namespace

// Indexes 0 to 8 select a table entry. Larger ones give 0, which is also the word of stream 0, so
// the result can't serve as an error check.
uint32_t cinstr_tl_header_word(uint32_t stream_index)
{
    return stream_index < sizeof cinstrp_header_words / sizeof cinstrp_header_words[0]
               ? cinstrp_header_words[stream_index]
               : 0;
}

uint32_t cinstr_tl_stream_create(cinstr_tl_stream **out, const cinstr_tl_stream_params *params)
{
    *out = nullptr;
    cinstr_tl_stream *stream = static_cast<cinstr_tl_stream *>(calloc(1, sizeof(cinstr_tl_stream)));
    if (stream == nullptr)
        return 3;
    stream->stream_index = params->stream_index;
    stream->flags = params->flags;
    stream->qmanager = params->qmanager;
    stream->timer = params->timer;
    stream->buffer_size = params->buffer_size;
    stream->buffer_count = params->buffer_count;
    stream->header_size = (params->flags & CINSTR_TL_STREAM_NO_HEADER) != 0 ? 0 : CINSTR_TL_PACKET_HEADER_SIZE;
    // Header room comes on top of buffer_size, so a message of exactly buffer_size bytes still
    // fits in an empty packet.
    stream->capacity = stream->buffer_size + stream->header_size;
    stream->idle_ticks = -1;
    stream->lossless = cinstr_settings_get()->lossless;
    if (pthread_mutex_init(&stream->lock, nullptr) != 0)
        goto fail_memory;
    // With a zero size or count there is no pool, and every reserve returns null.
    if (params->buffer_size != 0 && params->buffer_count != 0) {
        stream->pool = cinstrp_tl_pool_create(stream->capacity, stream->buffer_count);
        if (stream->pool == nullptr)
            goto fail_mutex;
    }
    if ((stream->flags & CINSTR_TL_STREAM_AUTOFLUSH) != 0) {
        if (stream->timer == nullptr ||
            cinstr_timer_register(stream->timer, &stream->timer_slot, cinstr_settings_get()->autoflush_ms, 1,
                                  cinstrp_tl_stream_timer_callback, stream) != 0)
            goto fail_pool;
    }
    *out = stream;
    return 0;

fail_pool:
    if (stream->pool != nullptr)
        cinstrp_tl_pool_destroy(stream->pool, stream->buffer_count);
fail_mutex:
    osup_d_mutex_term(&stream->lock);
fail_memory:
    free(stream);
    return 3;
}

// On success this returns with the stream lock held; the caller writes its bytes and then calls
// cinstr_tl_stream_commit, which unlocks. On null the lock is already released and commit must not
// be called.
void *cinstr_tl_stream_reserve(cinstr_tl_stream *stream, uint64_t length)
{
    osup_mutex_lock(&stream->lock);
    cinstr_qmanager_entry *entry = stream->current;
    if (entry != nullptr && entry->size + length <= stream->capacity) {
        stream->reservation_offset = entry->size;
        entry->size += length;
        return static_cast<uint8_t *>(entry->data) + stream->reservation_offset;
    }
    // A message larger than a whole buffer is dropped, never written past it.
    if (stream->pool == nullptr || length > stream->buffer_size) {
        osup_mutex_unlock(&stream->lock);
        return nullptr;
    }
    cinstrp_tl_stream_send_current(stream);
    // A lossless stream waits here for a connection; otherwise the wait time is 0 and the message
    // is dropped when there is none.
    if (!cinstr_qmanager_wait_connected(stream->qmanager, stream->lossless ? CINSTR_WAIT_FOREVER : 0)) {
        osup_mutex_unlock(&stream->lock);
        return nullptr;
    }
    cinstr_tl_pool *pool = stream->pool;
    // Waiting with the stream lock held blocks other writers but not the release callback, which
    // takes just the pool mutex and can therefore return a buffer.
    while (osup_sem_wait(&pool->free_count) != 0) {
    }
    osup_mutex_lock(&pool->mutex);
    entry = pool->free_stack[--pool->free_top];
    osup_mutex_unlock(&pool->mutex);
    entry->size = stream->header_size;
    stream->current = entry;
    stream->reservation_offset = entry->size;
    entry->size += length;
    stream->last_reservation = length;
    return static_cast<uint8_t *>(entry->data) + stream->reservation_offset;
}

// Trims the reservation to what was written: with an offset of 100 and 40 bytes reserved, a length
// of 25 moves the size from 140 to 125. A negative length, or one not below the reservation, keeps
// all of it.
void cinstr_tl_stream_commit(cinstr_tl_stream *stream, int64_t actual_length)
{
    cinstr_qmanager_entry *entry = stream->current;
    if (actual_length >= 0 && entry != nullptr) {
        uint64_t reserved = entry->size - stream->reservation_offset;
        if (static_cast<uint64_t>(actual_length) < reserved)
            entry->size = stream->reservation_offset + static_cast<uint64_t>(actual_length);
    }
    // A running timer isn't started again; the store of 0 below just restarts the idle count.
    if ((stream->flags & CINSTR_TL_STREAM_AUTOFLUSH) != 0 &&
        __atomic_load_n(&stream->idle_ticks, __ATOMIC_SEQ_CST) == -1)
        cinstr_timer_start(stream->timer, stream->timer_slot);
    __atomic_store_n(&stream->idle_ticks, 0, __ATOMIC_SEQ_CST);
    osup_mutex_unlock(&stream->lock);
}

void cinstr_tl_stream_flush(cinstr_tl_stream *stream)
{
    osup_mutex_lock(&stream->lock);
    cinstrp_tl_stream_flush_locked(stream);
    osup_mutex_unlock(&stream->lock);
}

void cinstr_tl_stream_destroy(cinstr_tl_stream *stream)
{
    if (stream == nullptr)
        return;
    if ((stream->flags & CINSTR_TL_STREAM_AUTOFLUSH) != 0)
        cinstr_timer_unregister(stream->timer, stream->timer_slot);
    // Flush without touching the slot that is no longer ours.
    osup_mutex_lock(&stream->lock);
    __atomic_store_n(&stream->idle_ticks, -1, __ATOMIC_SEQ_CST);
    cinstrp_tl_stream_send_current(stream);
    osup_mutex_unlock(&stream->lock);
    if (stream->pool != nullptr)
        cinstrp_tl_pool_destroy(stream->pool, stream->buffer_count);
    osup_d_mutex_term(&stream->lock);
    free(stream);
}
