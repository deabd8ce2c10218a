// Stand-in of the debug library until its print channels and configuration
// store land: prints straight to standard error.

#include <sys/prctl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cdbg/src/vexa_cdbg.h"

namespace {

uint32_t cdbgp_vprint(const char *label, const char *module, const char *location,
                      const char *function, const char *format, va_list args)
{
    char thread[16] = {};
    if (prctl(PR_GET_NAME, thread, 0, 0, 0) != 0)
        thread[0] = 0;
    thread[15] = 0;
    char line[512];
    int n = 0;
    if (label != nullptr)
        n = snprintf(line, sizeof line, "==>[%s] (%s) %s: %s %s\n", label, thread, module, location, function);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        n = 0;
    vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    if (fputs(line, stderr) < 0 || fputs("\n", stderr) < 0 || fflush(stderr) != 0)
        return 3;
    return 0;
}

} // namespace

uint32_t cdbg_print(uint32_t channel, const char *label, const char *module, const char *location,
                    const char *function, const char *format, ...)
{
    (void)channel;
    va_list args;
    va_start(args, format);
    uint32_t status = cdbgp_vprint(label, module, location, function, format, args);
    va_end(args);
    return status;
}

uint32_t cdbg_print_plain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    uint32_t status = cdbgp_vprint(nullptr, nullptr, nullptr, nullptr, format, args);
    va_end(args);
    return status;
}

void cdbg_abort(void)
{
    abort();
}

void cdbgp_fatal(const char *module, const char *file, int line, const char *function, const char *format, ...)
{
    char location[256];
    snprintf(location, sizeof location, "In file: %s  line: %d", file, line);
    va_list args;
    va_start(args, format);
    cdbgp_vprint("ERROR", module, location, function, format, args);
    va_end(args);
    cdbg_abort();
}

bool cdbg_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cdbg_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
