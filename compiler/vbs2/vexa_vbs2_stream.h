#ifndef VEXA_VBS2_STREAM_H
#define VEXA_VBS2_STREAM_H

// Internals of the VBS2 stream shared by reader, writer and dumper.

#include <stdarg.h>

#include "compiler/vbs2/vexa_vbs2.h"

enum : u32 {
    VBS2P_FIRST_CAPACITY = 256,
    // Blocks nest through types without a bound in the format; the reader
    // refuses deeper trees so that walking one cannot exhaust the stack.
    VBS2P_MAX_DEPTH = 256,
};

// Reports a failure to the stream's error callback, when there is one and a
// message is given, and returns the status.
u32 vbs2p_fail(vbs2_stream *stream, u32 status, const char *message);
// Reads a little-endian integer of 1, 2 or 4 bytes; 3 without a message when
// the bytes run past the stream's size.
inline u32 vbs2p_read_uint(vbs2_stream *stream, u32 width, u32 *value)
{
    if (stream->size - stream->position < width)
        return VBS2_STATUS_FORMAT;
    const u8 *p = stream->buffer + stream->position;
    u32 v = 0;
    for (u32 i = 0; i < width; i++)
        v |= (u32)p[i] << (8 * i);
    stream->position += width;
    *value = v;
    return VBS2_STATUS_OK;
}

// Grows a memory writer's buffer, by four times at a time, until length
// more bytes fit at position.
u32 vbs2p_reserve(vbs2_stream *stream, u32 length);
// Appends a run of bytes through write: into the buffer, grown first, or to
// the sink.
u32 vbs2p_append(vbs2_stream *stream, const void *source, u32 length);
// Writes one block of catalogue kind id: tag, size, payload.
u32 vbs2p_write_block(vbs2_stream *stream, u32 id, const void *record);
// The payload size of the block that record becomes.
u32 vbs2p_size_payload(u32 id, const void *record);
// printf-style formatting of the module's texts.
int vbs2p_vformat(char *buffer, size_t size, const char *format, va_list args);
int vbs2p_format(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

#endif
