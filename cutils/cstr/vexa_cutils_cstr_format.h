#ifndef VEXA_CUTILS_CSTR_FORMAT_H
#define VEXA_CUTILS_CSTR_FORMAT_H

// Internals of the formatter shared by its integer and floating-point
// halves.

#include <stddef.h>
#include <stdint.h>

struct cutilsp_sink {
    char *next;
    size_t remaining;
    // Every character counts, stored or not; 64 bits so that huge widths
    // cannot wrap the count into the error range.
    int64_t count;
};

#define CUTILSP_FLAG_LEFT 0x01u
#define CUTILSP_FLAG_ZERO 0x02u
#define CUTILSP_FLAG_PLUS 0x04u
#define CUTILSP_FLAG_SPACE 0x08u
#define CUTILSP_FLAG_ALT 0x10u

struct cutilsp_field {
    uint32_t flags;
    int32_t width;
    // Negative when no precision was given.
    int32_t precision;
};

static inline void cutilsp_sink_put(cutilsp_sink *sink, char c)
{
    // The last byte is kept for the terminator.
    if (sink->remaining > 1) {
        *sink->next++ = c;
        sink->remaining--;
    }
    sink->count++;
}

static inline void cutilsp_sink_repeat(cutilsp_sink *sink, char c, int64_t n)
{
    if (n <= 0)
        return;
    // Padding can be two billion characters wide; what does not fit is
    // only counted.
    uint64_t room = sink->remaining > 1 ? sink->remaining - 1 : 0;
    uint64_t stored = static_cast<uint64_t>(n) < room ? static_cast<uint64_t>(n) : room;
    for (uint64_t i = 0; i < stored; i++)
        sink->next[i] = c;
    sink->next += stored;
    sink->remaining -= stored;
    sink->count += n;
}

static inline void cutilsp_sink_write(cutilsp_sink *sink, const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        cutilsp_sink_put(sink, s[i]);
}

void cutilsp_format_double(cutilsp_sink *sink, const cutilsp_field *field, double value);

#endif
