// Filling the store: the configuration file first, then every VEXA*
// environment variable on top. The file comes from outside the process, so
// every line is checked against the limits before it is used, and a file
// that is not a configuration at all (a huge one, random bytes) is read
// only up to a bound of bytes and of reported errors.

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

extern char **environ;

namespace {

constexpr const char *CDBGP_READ_FN = "cdbgp_env_read_in_default_environment";
constexpr const char *CDBGP_POPULATE_FN = "cdbgp_populate_from_system_environment";
constexpr size_t CDBGP_PATH_MAX = 511;

// The configuration file name chosen at the last read; the restricted
// opener accepts kind 2 only for it. Written under the store mutex.
char cdbgp_config_path[CDBGP_PATH_MAX + 1];

// One read of one file.
struct cdbgp_reader {
    const char *file_name;
    const char *process_name;
    size_t number; // of the current line, from 1
    uint32_t errors;
    bool stopped; // too many errors: the rest is not read
};

// Admits one more error report; past the bound, says once that the file is
// left and admits none.
bool cdbgp_reader_admit(cdbgp_reader *r)
{
    if (r->stopped)
        return false;
    if (r->errors == CDBGP_CONFIG_ERRORS_MAX) {
        CDBGP_INIT_PRINT(CDBGP_READ_FN, "Too many errors in %s: the rest of the file is not read.", r->file_name);
        r->stopped = true;
        return false;
    }
    r->errors++;
    return true;
}

void cdbgp_parse_error(cdbgp_reader *r, const char *reason)
{
    if (cdbgp_reader_admit(r))
        CDBGP_INIT_PRINT(CDBGP_READ_FN, "Parse error on line %zu of %s: %s.", r->number, r->file_name, reason);
}

// One line of the file, terminated at len (len <= CDBGP_LINE_MAX).
void cdbgp_env_line(cdbgp_reader *r, char *line, size_t len)
{
    if (memchr(line, 0, len) != nullptr) {
        // Names and values are C strings: a NUL would silently cut them.
        cdbgp_parse_error(r, "Nul character in line");
        return;
    }
    char *eq = static_cast<char *>(memchr(line, '=', len));
    if (eq == nullptr) {
        cdbgp_parse_error(r, "Key delimiter not found");
        return;
    }
    char *colon = nullptr;
    for (char *p = eq; p > line;) {
        if (*--p == ':') {
            colon = p;
            break;
        }
    }
    char *key = colon != nullptr ? colon + 1 : line;
    char *value = eq + 1;
    size_t value_len = len - static_cast<size_t>(value - line);
    if (colon != nullptr && static_cast<size_t>(colon - line) > CDBGP_PROCESS_NAME_MAX) {
        cdbgp_parse_error(r, "Process name too long");
        return;
    }
    if (eq == key) {
        cdbgp_parse_error(r, "Empty key");
        return;
    }
    if (static_cast<size_t>(eq - key) > CDBGP_NAME_MAX) {
        cdbgp_parse_error(r, "Key too long");
        return;
    }
    if (value_len > CDBGP_VALUE_MAX) {
        cdbgp_parse_error(r, "Value too long");
        return;
    }
    *eq = 0;
    if (colon != nullptr) {
        *colon = 0;
        if (strncmp(line, r->process_name, CDBGP_PROCESS_NAME_MAX) != 0)
            return;
    } else if ((cdbgp_env_flags_get(key) & CDBGP_VALUE_PROCESS_SPECIFIC) != 0) {
        return;
    }
    if (cdbgp_env_set(key, value) != 0) {
        if (cdbgp_reader_admit(r))
            CDBGP_INIT_PRINT(CDBGP_READ_FN, "Error on line %zu of %s: Could not set environment variable %s=%s.",
                             r->number, r->file_name, key, value);
        return;
    }
    if (colon != nullptr)
        cdbgp_env_flags_set(key, cdbgp_env_flags_get(key) | CDBGP_VALUE_PROCESS_SPECIFIC);
}

// Secure-execution processes (setuid, setgid, capabilities) must not let
// the invoking user steer the driver through the environment.
bool cdbgp_secure_execution(void)
{
    return getauxval(AT_SECURE) != 0;
}

} // namespace

void cdbgp_config_path_set(const char *path)
{
    size_t len = strnlen(path, CDBGP_PATH_MAX + 1);
    // A name too long to remember is refused rather than cut to another
    // file's name.
    if (len > CDBGP_PATH_MAX)
        len = 0;
    memcpy(cdbgp_config_path, path, len);
    cdbgp_config_path[len] = 0;
}

const char *cdbgp_config_path_get(void)
{
    const char *path = secure_getenv("VEXA_CONFIG");
    if (path == nullptr || path[0] == 0)
        path = CDBGP_DEFAULT_CONFIG;
    cdbgp_config_path_set(path);
    return cdbgp_config_path;
}

const char *cdbgp_config_path_remembered(void)
{
    return cdbgp_config_path;
}

void cdbg_process_name_get(char *buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = 0;
    char path[64];
    cutils_snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(getpid()));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char cmdline[512];
    ssize_t n = read(fd, cmdline, sizeof cmdline - 1);
    close(fd);
    if (n <= 0)
        return;
    cmdline[n] = 0;
    const char *slash = strrchr(cmdline, '/');
    const char *base = slash != nullptr ? slash + 1 : cmdline;
    size_t len = strnlen(base, size - 1);
    memcpy(buffer, base, len);
    buffer[len] = 0;
}

void cdbgp_env_read_stream(FILE *stream, const char *file_name, const char *process_name)
{
    char line[CDBGP_LINE_MAX + 1];
    size_t len = 0;
    size_t bytes = 0;
    cdbgp_reader r = {file_name, process_name, 1, 0, false};
    for (;;) {
        int c = fgetc(stream);
        if (c == EOF && ferror(stream)) {
            CDBGP_INIT_PRINT(CDBGP_READ_FN, "Unknown read error on line %zu of %s.", r.number, file_name);
            return;
        }
        // A line the bound cuts is not used: it would be some other setting.
        if (c != EOF && bytes == CDBGP_CONFIG_BYTES_MAX) {
            CDBGP_INIT_PRINT(CDBGP_READ_FN, "%s is longer than %zu bytes: the rest of the file is not read.", file_name,
                             static_cast<size_t>(CDBGP_CONFIG_BYTES_MAX));
            return;
        }
        bytes++;
        if (c == EOF || c == '\n') {
            if (len > 0 && line[0] != '#') {
                if (len > CDBGP_LINE_MAX) {
                    cdbgp_parse_error(&r, "Line too long to be processed");
                } else {
                    line[len] = 0;
                    cdbgp_env_line(&r, line, len);
                }
            }
            if (c == EOF || r.stopped)
                return;
            len = 0;
            r.number++;
            continue;
        }
        // Bytes past the limit are counted, so the line is reported as too
        // long, but not stored.
        if (len < CDBGP_LINE_MAX)
            line[len] = static_cast<char>(c);
        len++;
    }
}

void cdbgp_populate_from_system_environment(char **environment)
{
    if (environment == nullptr) {
        CDBGP_INIT_PRINT(CDBGP_POPULATE_FN, "Initialization of a handle to the system environment failed (%d)", 3);
        return;
    }
    for (char **entry = environment; *entry != nullptr; entry++) {
        const char *eq = strchr(*entry, '=');
        if (eq == nullptr)
            continue;
        size_t name_len = static_cast<size_t>(eq - *entry);
        if (name_len == 0 || name_len > CDBGP_NAME_MAX || strnlen(eq + 1, CDBGP_VALUE_MAX + 1) > CDBGP_VALUE_MAX)
            continue;
        if (strncmp(*entry, "VEXA", 4) != 0)
            continue;
        char name[CDBGP_NAME_MAX + 1];
        memcpy(name, *entry, name_len);
        name[name_len] = 0;
        if (cdbgp_env_set(name, eq + 1) != 0) {
            CDBGP_INIT_PRINT(CDBGP_POPULATE_FN, "Failed to set variable %s=%s from environment", name, eq + 1);
            return;
        }
    }
}

void cdbgp_env_read_in_default_environment(void)
{
    const char *path = cdbgp_config_path_get();
    FILE *stream = nullptr;
    if (cdbg_file_open(&stream, CDBG_FILE_KIND_CONFIG, path, CDBG_FILE_MODE_READ) == 0) {
        char process_name[CDBGP_PROCESS_NAME_MAX + 1];
        cdbg_process_name_get(process_name, sizeof process_name);
        cdbgp_env_read_stream(stream, path, process_name);
        fclose(stream);
    }
    if (!cdbgp_secure_execution())
        cdbgp_populate_from_system_environment(environ);
}
