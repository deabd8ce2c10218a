// Stand-in of the debug library until its print channels and configuration
// store land: prints straight to standard error and reads settings from the
// process environment.

#include <sys/prctl.h>

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

int32_t cdbg_env_get(const char *name, char *buffer, uint32_t size)
{
    const char *v = getenv(name);
    if (v == nullptr)
        return -1;
    size_t len = strlen(v);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(buffer, v, n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(len);
}

uint32_t cdbg_env_set(const char *name, const char *value)
{
    if (name == nullptr || name[0] == 0 || strchr(name, '=') != nullptr)
        return 3;
    if (value == nullptr)
        return unsetenv(name) == 0 ? 0 : 3;
    if (strlen(value) >= 1024)
        return 3;
    return setenv(name, value, 1) == 0 ? 0 : 2;
}

uint32_t cdbg_env_get_bool(const char *name, uint8_t *value)
{
    const char *v = getenv(name);
    if (v == nullptr)
        return 0;
    if (strcmp(v, "0") != 0 && strcmp(v, "1") != 0)
        return 1;
    *value = v[0] == '1';
    return 2;
}

uint32_t cdbg_env_get_u64(const char *name, uint64_t *value)
{
    const char *v = getenv(name);
    if (v == nullptr)
        return 0;
    if (v[0] == '-')
        return 1;
    errno = 0;
    char *end = nullptr;
    unsigned long long x = strtoull(v, &end, 0);
    if (errno != 0 || end == v)
        return 1;
    *value = x;
    return 2;
}

uint32_t cdbg_env_get_u32(const char *name, uint32_t *value)
{
    uint64_t x = 0;
    uint32_t status = cdbg_env_get_u64(name, &x);
    if (status != 2)
        return status;
    if (x > 0xffffffffull)
        return 1;
    *value = static_cast<uint32_t>(x);
    return 2;
}
