// The process's timeline stream and the descriptor packet that tells the
// tool how to read it.

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cinstr/src/vexa_cinstr_internal.h"
#include "cinstr/src/vexa_cinstr_tl_tables.h"

namespace {

cinstr_tl_stream *cinstrp_tl_global;
// Writers hold it shared from reservation to commit, so that the stream
// cannot be destroyed under a writer that has just found it.
pthread_rwlock_t cinstrp_tl_global_lock = PTHREAD_RWLOCK_INITIALIZER;

constexpr uint32_t cinstrp_descriptor_string_max = 16380;
constexpr uint64_t cinstrp_global_buffer_size = 16384;
constexpr uint64_t cinstrp_global_buffer_count = 16;

uint64_t cinstrp_string_size(const char *s)
{
    return 4u + cinstrp_tl_string_length(s, cinstrp_descriptor_string_max) + 1u;
}

struct cinstrp_writer {
    uint8_t *at;
    uint8_t *end;
};

void cinstrp_write(cinstrp_writer *w, const void *bytes, uint64_t length)
{
    if (static_cast<uint64_t>(w->end - w->at) < length)
        return;
    memcpy(w->at, bytes, length);
    w->at += length;
}

void cinstrp_write_u32(cinstrp_writer *w, uint32_t value)
{
    cinstrp_write(w, &value, sizeof value);
}

void cinstrp_write_string(cinstrp_writer *w, const char *s)
{
    uint32_t n = cinstrp_tl_string_length(s, cinstrp_descriptor_string_max);
    cinstrp_write_u32(w, n + 1);
    cinstrp_write(w, s, n);
    uint8_t zero = 0;
    cinstrp_write(w, &zero, 1);
}

void cinstrp_descriptor_free(void *user_data, void *argument)
{
    (void)argument;
    free(user_data);
}

} // namespace

uint64_t cinstrp_tl_descriptor_size(void)
{
    uint64_t size = CINSTR_TL_PACKET_HEADER_SIZE + 6;
    for (const cinstrp_tl_kind &k : cinstrp_tl_kinds)
        size += 4 + cinstrp_string_size(k.name) + cinstrp_string_size(k.description) + cinstrp_string_size(k.format) +
                cinstrp_string_size(k.arguments);
    size += 8;
    for (const cinstrp_tl_value &v : cinstrp_tl_values)
        size += 8 + cinstrp_string_size(v.argument) + cinstrp_string_size(v.name);
    return size;
}

void cinstrp_tl_descriptor_fill(uint8_t *packet, uint64_t size)
{
    cinstrp_writer w = {packet, packet + size};
    cinstrp_write_u32(&w, cinstr_tl_header_word(CINSTR_TL_STREAM_DESCRIPTOR));
    cinstrp_write_u32(&w, static_cast<uint32_t>(size - CINSTR_TL_PACKET_HEADER_SIZE));
    const uint8_t version[2] = {3, 8}; // version, address size
    cinstrp_write(&w, version, sizeof version);
    cinstrp_write_u32(&w, CINSTR_TL_MESSAGE_KIND_COUNT);
    for (const cinstrp_tl_kind &k : cinstrp_tl_kinds) {
        cinstrp_write_u32(&w, k.id);
        cinstrp_write_string(&w, k.name);
        cinstrp_write_string(&w, k.description);
        cinstrp_write_string(&w, k.format);
        cinstrp_write_string(&w, k.arguments);
    }
    cinstrp_write_u32(&w, 42);
    cinstrp_write_u32(&w, static_cast<uint32_t>(getpid()));
    for (const cinstrp_tl_value &v : cinstrp_tl_values) {
        cinstrp_write_u32(&w, 41);
        cinstrp_write_string(&w, v.argument);
        cinstrp_write_u32(&w, v.value);
        cinstrp_write_string(&w, v.name);
    }
}

uint32_t cinstr_tl_stream_create_global(cinstr_qmanager *mgr, cinstr_timer *timer)
{
    cinstr_tl_stream_params params = {CINSTR_TL_STREAM_MESSAGES,  CINSTR_TL_STREAM_AUTOFLUSH, mgr, timer,
                                      cinstrp_global_buffer_size, cinstrp_global_buffer_count};
    cinstr_tl_stream *stream = nullptr;
    if (cinstr_tl_stream_create(&stream, &params) != 0)
        return 3;
    uint64_t size = cinstrp_tl_descriptor_size();
    uint8_t *packet = static_cast<uint8_t *>(malloc(size));
    if (packet == nullptr) {
        cinstr_tl_stream_destroy(stream);
        return 3;
    }
    cinstrp_tl_descriptor_fill(packet, size);
    cinstr_qmanager_entry entry = {packet, size, cinstrp_descriptor_free, packet, nullptr};
    cinstr_qmanager_enqueue(mgr, &entry);

    pthread_rwlock_wrlock(&cinstrp_tl_global_lock);
    cinstrp_tl_global = stream;
    pthread_rwlock_unlock(&cinstrp_tl_global_lock);
    return 0;
}

void cinstr_tl_stream_destroy_global(void)
{
    pthread_rwlock_wrlock(&cinstrp_tl_global_lock);
    cinstr_tl_stream *stream = cinstrp_tl_global;
    cinstrp_tl_global = nullptr;
    pthread_rwlock_unlock(&cinstrp_tl_global_lock);
    cinstr_tl_stream_destroy(stream);
}

cinstr_tl_stream *cinstrp_tl_global_get(void)
{
    pthread_rwlock_rdlock(&cinstrp_tl_global_lock);
    cinstr_tl_stream *stream = cinstrp_tl_global;
    pthread_rwlock_unlock(&cinstrp_tl_global_lock);
    return stream;
}

uint32_t cinstrp_tl_reserve(cinstrp_tl_cursor *cursor, uint64_t length)
{
    cursor->stream = nullptr;
    cursor->at = nullptr;
    pthread_rwlock_rdlock(&cinstrp_tl_global_lock);
    cinstr_tl_stream *stream = cinstrp_tl_global;
    void *at = stream != nullptr ? cinstr_tl_stream_reserve(stream, length) : nullptr;
    if (at == nullptr) {
        pthread_rwlock_unlock(&cinstrp_tl_global_lock);
        return 3;
    }
    cursor->stream = stream;
    cursor->at = static_cast<uint8_t *>(at);
    return 0;
}

void cinstrp_tl_put(cinstrp_tl_cursor *cursor, const void *bytes, uint64_t length)
{
    memcpy(cursor->at, bytes, length);
    cursor->at += length;
}

void cinstrp_tl_put_string(cinstrp_tl_cursor *cursor, const char *string, uint32_t length)
{
    cinstrp_tl_put(cursor, &length, sizeof length);
    cinstrp_tl_put(cursor, string, length - 1);
    *cursor->at++ = 0;
}

void cinstrp_tl_commit(cinstrp_tl_cursor *cursor)
{
    cinstr_tl_stream_commit(cursor->stream, -1);
    pthread_rwlock_unlock(&cinstrp_tl_global_lock);
    cursor->stream = nullptr;
}
