#ifndef VEXA_VBS2_STREAM_H
#define VEXA_VBS2_STREAM_H

// Internals of the VBS2 stream shared by reader, writer and dumper.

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
u32 vbs2p_read_uint(vbs2_stream *stream, u32 width, u32 *value);

#endif
