// Compile and link logs: "<code> <message>\n" lines in exact-fit blocks.

#include "programs/link/vexa_cpom_log.h"

#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "device/vexa_cctx.h"
#include "programs/vexa_cpom.h"

// Builds a log as one NUL-terminated heap block that is replaced by a larger one as text arrives.
// Each append first sizes a new block for the old text plus the new, then copies the pieces in
// behind it. A refused allocation drops the collected text and switches the log to a static
// message, and growth then fails until the log is cleared. Reserved appends skip the growth step,
// so they depend on an earlier reserve call.
const char cpom_log_oom_message[] = "F0001 Out of memory while setting error log\n";

namespace {

constexpr size_t cpomp_format_buffer = 1536;

// Grows the buffer to exactly `capacity` bytes; false leaves the log on the
// out-of-memory message.
bool cpomp_log_grow(cpom_log *log, size_t capacity)
{
    if (log->fixed_message != nullptr)
        return false;
    // Clearing leaves the old length in place, so length counts only while a buffer exists.
    size_t length = log->buffer != nullptr ? log->length : 0;
    char *block = static_cast<char *>(cmem_heap_alloc(&cpomp_state(log->ctx)->host_heap, capacity));
    if (block == nullptr) {
        // The text gathered so far is given up here, so readers see the fixed message alone.
        cmem_heap_free(log->buffer);
        log->buffer = nullptr;
        log->fixed_message = cpom_log_oom_message;
        return false;
    }
    if (length != 0)
        memcpy(block, log->buffer, length);
    block[length] = 0;
    cmem_heap_free(log->buffer);
    log->buffer = block;
    log->capacity = capacity;
    log->length = length;
    return true;
}

// Sizes that do not fit a block at all fail like a refused block.
size_t cpomp_add(size_t a, size_t b)
{
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

size_t cpomp_base(const cpom_log *log)
{
    return log->buffer != nullptr ? log->length : 0;
}

void cpomp_log_put(cpom_log *log, const char *text, size_t n)
{
    // Strictly less keeps one byte for the terminator: capacity 6 at length 0 takes 5 bytes, not
    // 6. Text that does not fit is dropped whole, never cut.
    if (n < log->capacity - log->length) {
        memcpy(log->buffer + log->length, text, n);
        log->length += n;
        log->buffer[log->length] = 0;
    }
}

void cpomp_log_put_char(cpom_log *log, char c)
{
    if (log->capacity - log->length > 1)
        cpomp_log_put(log, &c, 1);
}

} // namespace

void cpom_log_init(cpom_log *log, cctx_device_context *ctx)
{
    // Overwrites the pointer without freeing it, so a log that already holds a buffer needs
    // cpom_log_clear instead.
    log->buffer = nullptr;
    log->fixed_message = nullptr;
    log->ctx = ctx;
    log->capacity = 0;
    log->length = 0;
}

const char *cpom_log_text(const cpom_log *log)
{
    if (log->buffer != nullptr)
        return log->buffer;
    return log->fixed_message != nullptr ? log->fixed_message : "";
}

void cpom_log_get_length(const cpom_log *log, uint32_t *length)
{
    if (log->buffer == nullptr && log->fixed_message == nullptr) {
        *length = 0;
        return;
    }
    *length = static_cast<uint32_t>(cutils_cstr_strnlen(cpom_log_text(log), UINT32_MAX));
}

void cpom_log_clear(cpom_log *log)
{
    log->fixed_message = nullptr;
    cmem_heap_free(log->buffer);
    log->buffer = nullptr;
}

uint32_t cpom_log_reserve(cpom_log *log, size_t n)
{
    // Room is counted from the current length, not the capacity, so a second reserve replaces the
    // first rather than adding to it.
    return cpomp_log_grow(log, cpomp_add(cpomp_base(log), cpomp_add(n, 1))) ? 0 : 2;
}

void cpom_log_append_reserved(cpom_log *log, const char *text, size_t n)
{
    // After a failed reserve there is no buffer, and the append does nothing.
    if (log->buffer != nullptr)
        cpomp_log_put(log, text, n);
}

void cpom_log_append_line(cpom_log *log, const char *text, size_t n)
{
    if (!cpomp_log_grow(log, cpomp_add(cpomp_base(log), cpomp_add(n, 2))))
        return;
    cpomp_log_put(log, text, n);
    cpomp_log_put_char(log, '\n');
}

void cpom_log_append_message(cpom_log *log, const char *code, const char *text)
{
    size_t a = strlen(code), b = strlen(text);
    // The 3 covers space, newline and terminator: a 5-byte code and 10-byte text need 18 bytes in
    // an empty log.
    if (!cpomp_log_grow(log, cpomp_add(cpomp_base(log), cpomp_add(cpomp_add(a, b), 3))))
        return;
    cpomp_log_put(log, code, a);
    cpomp_log_put_char(log, ' ');
    cpomp_log_put(log, text, b);
    cpomp_log_put_char(log, '\n');
}

void cpom_log_append_vformat(cpom_log *log, const char *code, const char *format, va_list args)
{
    char text[cpomp_format_buffer] = {};
    cutils_vsnprintf(text, sizeof text, format, args);
    cpom_log_append_message(log, code, text);
}

void cpom_log_append_format(cpom_log *log, const char *code, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    cpom_log_append_vformat(log, code, format, args);
    va_end(args);
}
