#ifndef PROGRAM_BINARY_FUZZ_ONE_H
#define PROGRAM_BINARY_FUZZ_ONE_H

// One fuzzing input for glProgramBinary and the queries of the program it
// links: the bytes are loaded as a program binary into a new program of the
// context, and when it links every uniform and resource is queried into
// buffers with guard words behind them. False when a query broke its
// contract (wrote past what its GL type holds, or a name past its buffer).

#include <stddef.h>
#include <stdint.h>

struct gles_context;

namespace program_binary_fuzz {

// `linked`, when given, tells whether the input linked.
bool load_and_query(gles_context *ctx, const uint8_t *data, size_t size, bool *linked = nullptr);

} // namespace program_binary_fuzz

#endif
