// Message builder: every message is formatted with the driver's own
// formatter into a fixed buffer; what does not fit is marked, never lost
// silently.

#include <string.h>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

void cdbgp_builder_init(cdbgp_builder *b, char *buffer, size_t size)
{
    b->buffer = buffer;
    b->size = size;
    b->pos = buffer;
    b->remaining = size;
    b->total = 0;
    if (size > 0)
        buffer[0] = 0;
}

void cdbgp_builder_vappend(cdbgp_builder *b, const char *format, va_list args)
{
    if (b->total < 0)
        return;
    int32_t n = cutils_vsnprintf(b->pos, b->remaining, format, args);
    if (n < 0) {
        b->total = -1;
        return;
    }
    b->total += n;
    size_t stored = 0;
    if (b->remaining > 0)
        stored = static_cast<size_t>(n) < b->remaining - 1 ? static_cast<size_t>(n) : b->remaining - 1;
    b->pos += stored;
    b->remaining -= stored;
}

void cdbgp_builder_append(cdbgp_builder *b, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    cdbgp_builder_vappend(b, format, args);
    va_end(args);
}

void cdbgp_builder_header(cdbgp_builder *b, const char *label, const char *module, const char *location,
                          const char *function)
{
    char thread[16];
    cdbgp_thread_name_get(thread);
    cdbgp_builder_append(b, "==>[%s] (%s) %s: %s %s\n", label, thread, module, location, function);
}

size_t cdbgp_builder_finish(cdbgp_builder *b)
{
    if (b->size == 0)
        return 0;
    const char *marker = nullptr;
    // A text that fills the buffer to its terminator but does not end with
    // a newline has no room for one: giving it its last character would
    // drop that character silently, so it counts as truncated.
    size_t stored = static_cast<size_t>(b->pos - b->buffer);
    bool no_room_for_newline = b->total >= 0 && stored > 0 && stored + 1 == b->size && b->buffer[stored - 1] != '\n';
    if (b->total < 0)
        marker = CDBGP_MARKER_FORMAT_ERROR;
    else if (static_cast<uint64_t>(b->total) >= b->size || no_room_for_newline)
        marker = CDBGP_MARKER_TRUNCATED;
    if (marker != nullptr) {
        size_t mlen = strlen(marker);
        if (b->remaining >= mlen + 1) {
            memcpy(b->pos, marker, mlen + 1);
            b->pos += mlen;
        } else if (b->size >= mlen + 1) {
            // Overwrite the tail of the text: the marker matters more.
            memcpy(b->buffer + b->size - 1 - mlen, marker, mlen + 1);
            b->pos = b->buffer + b->size - 1;
        } else {
            memcpy(b->buffer, marker, b->size - 1);
            b->buffer[b->size - 1] = 0;
            b->pos = b->buffer + b->size - 1;
        }
        b->remaining = b->size - static_cast<size_t>(b->pos - b->buffer);
    }
    size_t len = static_cast<size_t>(b->pos - b->buffer);
    if (len == 0 || b->buffer[len - 1] != '\n') {
        if (len + 1 < b->size) {
            b->buffer[len++] = '\n';
            b->buffer[len] = 0;
        } else if (len > 0) {
            b->buffer[len - 1] = '\n';
        }
    }
    b->pos = b->buffer + len;
    b->remaining = b->size - len;
    b->total = static_cast<int64_t>(len);
    return len;
}
