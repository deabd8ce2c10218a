// The print entry points: every message of this system is a fatal error on
// channel 2, formatted in a buffer from the channel's ring.

#include <sys/prctl.h>

#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg_channel.h"
#include "cdbg/src/vexa_cdbg_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

constexpr size_t CDBGP_DIRECT_BUFFER_SIZE = 1024;

} // namespace

void cdbgp_thread_name_get(char (&name)[16])
{
    memset(name, 0, sizeof name);
    if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0)
        name[0] = 0;
    name[15] = 0;
}

uint32_t cdbgp_vprint(uint32_t channel, const char *label, const char *module, const char *location,
                      const char *function, const char *format, va_list args)
{
    uint32_t status = cdbg_init();
    if (status != 0)
        return status;
    if (channel >= CDBG_CHANNEL_COUNT)
        return 3;
    cdbgp_channel *ch = cdbgp_channel_get(channel);
    cdbgp_ring_slot *slot = cdbgp_ring_take(&ch->ring);
    cdbgp_builder b;
    cdbgp_builder_init(&b, slot->buffer, ch->buffer_size);
    if (label != nullptr)
        cdbgp_builder_header(&b, label, module, location, function);
    cdbgp_builder_vappend(&b, format, args);
    // The finish ends the line with exactly one newline, whether the text
    // brought its own or not.
    size_t len = cdbgp_builder_finish(&b);
    status = cdbgp_channel_write(channel, slot->buffer, len);
    cdbgp_ring_return(&ch->ring, slot);
    return status;
}

uint32_t cdbg_print(uint32_t channel, const char *label, const char *module, const char *location, const char *function,
                    const char *format, ...)
{
    va_list args;
    va_start(args, format);
    uint32_t status = cdbgp_vprint(channel, label, module, location, function, format, args);
    va_end(args);
    return status;
}

uint32_t cdbg_print_plain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    uint32_t status = cdbgp_vprint(CDBG_CHANNEL_ERROR, nullptr, nullptr, nullptr, nullptr, format, args);
    va_end(args);
    return status;
}

void cdbgp_print_direct(const char *label, const char *module, const char *location, const char *function,
                        const char *format, ...)
{
    char line[CDBGP_DIRECT_BUFFER_SIZE];
    cdbgp_builder b;
    cdbgp_builder_init(&b, line, sizeof line);
    cdbgp_builder_header(&b, label, module, location, function);
    va_list args;
    va_start(args, format);
    cdbgp_builder_vappend(&b, format, args);
    va_end(args);
    cdbgp_builder_finish(&b);
    fputs(line, stderr);
    fflush(stderr);
}

void cdbg_abort(void)
{
    abort();
}

void cdbgp_fatal(const char *module, const char *file, int line, const char *function, const char *format, ...)
{
    char location[512];
    cutils_snprintf(location, sizeof location, "In file: %s  line: %d", file, line);
    va_list args;
    va_start(args, format);
    uint32_t status = cdbgp_vprint(CDBG_CHANNEL_ERROR, "ERROR", module, location, function, format, args);
    va_end(args);
    // A fatal error during the library's own start-up (or one that stops it
    // from starting) must still be seen: print it straight to stderr.
    if (status != 0 && !cdbg_is_initialised()) {
        char message[CDBGP_DIRECT_BUFFER_SIZE];
        va_start(args, format);
        cdbgp_builder b;
        cdbgp_builder_init(&b, message, sizeof message);
        cdbgp_builder_vappend(&b, format, args);
        va_end(args);
        cdbgp_print_direct("ERROR", module, location, function, "%s", message);
    }
    cdbg_abort();
}
