// The VBS2 byte stream: set-up of readers and writers, block headers and
// byte runs.

#include "compiler/vbs2/vexa_vbs2_stream.h"

#include <stdint.h>
#include <string.h>

u32 vbs2p_fail(vbs2_stream *stream, u32 status, const char *message)
{
    if (stream->error != nullptr && message != nullptr)
        stream->error(stream, status, message);
    return status;
}

void vbs2_stream_init_reader(vbs2_stream *stream, vbs2_alloc_fn alloc, vbs2_free_fn free, vbs2_error_fn error,
                             const void *data, u32 byte_count)
{
    stream->write = nullptr;
    stream->alloc = alloc;
    stream->free = free;
    stream->error = error;
    // The reader never writes through buffer.
    stream->buffer = (u8 *)const_cast<void *>(data);
    stream->capacity = byte_count;
    stream->size = byte_count;
    stream->position = 0;
}

u32 vbs2_stream_init_writer(vbs2_stream *stream, vbs2_alloc_fn alloc, vbs2_free_fn free, vbs2_error_fn error)
{
    stream->write = vbs2p_copy_write;
    stream->alloc = alloc;
    stream->free = free;
    stream->error = error;
    stream->capacity = 0;
    stream->size = 0;
    stream->position = 0;
    stream->buffer = (u8 *)alloc(stream->user_data, VBS2P_FIRST_CAPACITY);
    if (stream->buffer == nullptr)
        return VBS2_STATUS_MEMORY;
    stream->capacity = VBS2P_FIRST_CAPACITY;
    return VBS2_STATUS_OK;
}

u32 vbs2_stream_init_sink_writer(vbs2_stream *stream, vbs2_write_fn write, vbs2_error_fn error)
{
    stream->write = write;
    stream->alloc = nullptr;
    stream->free = nullptr;
    stream->error = error;
    stream->capacity = 0;
    stream->size = 0;
    stream->position = 0;
    return VBS2_STATUS_OK;
}

void vbs2_stream_term(vbs2_stream *stream)
{
    if (stream->capacity != 0 && stream->free != nullptr)
        stream->free(stream->user_data, stream->buffer);
}

void vbs2p_copy_write(void *user_data, void *destination, const void *source, u32 length)
{
    (void)user_data;
    memcpy(destination, source, length);
}

u32 vbs2_read_block_header(vbs2_stream *stream, u32 *tag, u32 *size)
{
    u32 left = stream->size - stream->position;
    if (left == 0) {
        *tag = 0;
        *size = 0;
        return VBS2_STATUS_OK;
    }
    if (left < 4)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Stream truncated");
    vbs2p_read_uint(stream, 4, tag);
    if (left < 8)
        return VBS2_STATUS_FORMAT;
    vbs2p_read_uint(stream, 4, size);
    return VBS2_STATUS_OK;
}

u32 vbs2_read_bytes(vbs2_stream *stream, size_t allocation_size, u32 byte_count, void **out)
{
    *out = nullptr;
    if (allocation_size == 0 || byte_count == 0)
        return VBS2_STATUS_OK;
    // Checked before allocating, so that a corrupt count cannot make the
    // reader ask for memory that no binary of this length could fill.
    if (stream->size - stream->position < byte_count)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, "Could not read entire binary chunk");
    void *p = stream->alloc(stream->user_data, allocation_size);
    if (p == nullptr)
        return vbs2p_fail(stream, VBS2_STATUS_MEMORY, "Could not allocate memory for binary");
    memcpy(p, stream->buffer + stream->position, byte_count);
    stream->position += byte_count;
    *out = p;
    return VBS2_STATUS_OK;
}

u32 vbs2_read_STRI(vbs2_stream *stream, cmpbe_chunk_STRI *record, u32 payload_size)
{
    static const char not_terminated[] = "Data for binary 'stri' was not null-terminated";
    record->size = 0;
    record->data = nullptr;
    if (payload_size == 0)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, not_terminated);
    void *p = nullptr;
    u32 status = vbs2_read_bytes(stream, payload_size, payload_size, &p);
    if (status != VBS2_STATUS_OK)
        return status;
    u8 *data = (u8 *)p;
    record->data = data;
    if (data[payload_size - 1] != 0)
        return vbs2p_fail(stream, VBS2_STATUS_FORMAT, not_terminated);
    record->size = (u32)strlen((const char *)data);
    return VBS2_STATUS_OK;
}

u32 vbs2p_reserve(vbs2_stream *stream, u32 length)
{
    while ((uint64_t)stream->position + length > stream->capacity) {
        uint64_t old = stream->capacity;
        uint64_t want = old * 4 > old + 4 ? old * 4 : old + 4;
        // Positions are 32-bit: a buffer that cannot grow within them fails
        // like an allocation.
        // A sink has nothing to grow.
        u8 *grown = want <= UINT32_MAX && stream->alloc != nullptr
                        ? (u8 *)stream->alloc(stream->user_data, (size_t)want)
                        : nullptr;
        if (grown == nullptr)
            return vbs2p_fail(stream, VBS2_STATUS_MEMORY, "Could not expand memory buffer");
        if (stream->buffer != nullptr && old != 0)
            memcpy(grown, stream->buffer, (size_t)old);
        if (stream->free != nullptr && stream->buffer != nullptr)
            stream->free(stream->user_data, stream->buffer);
        stream->buffer = grown;
        stream->capacity = (u32)want;
    }
    return VBS2_STATUS_OK;
}

u32 vbs2p_append(vbs2_stream *stream, const void *source, u32 length)
{
    if (stream->alloc != nullptr) {
        u32 status = vbs2p_reserve(stream, length);
        if (status != VBS2_STATUS_OK)
            return status;
    }
    // A sink has no buffer; its destination argument means nothing.
    u8 *destination = (u8 *)((uintptr_t)stream->buffer + stream->position);
    stream->write(stream->user_data, destination, source, length);
    stream->position += length;
    stream->size = stream->position;
    return VBS2_STATUS_OK;
}
