#ifndef VEXA_CPOM_LOG_H
#define VEXA_CPOM_LOG_H

// The info log of a compile or link. It grows by exact-fit blocks of the
// CPOM host heap; once memory runs out it shows one fixed message and
// ignores appends until it is cleared.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

struct cctx_device_context;

struct cpom_log {
    char *buffer;              // NUL-terminated, or NULL
    const char *fixed_message; // shown in place of the buffer, or NULL
    cctx_device_context *ctx;
    size_t capacity; // terminator included
    size_t length;   // terminator excluded
};

extern const char cpom_log_oom_message[];

void cpom_log_init(cpom_log *log, cctx_device_context *ctx);
// The buffer, else the fixed message, else "".
const char *cpom_log_text(const cpom_log *log);
void cpom_log_get_length(const cpom_log *log, uint32_t *length);
void cpom_log_clear(cpom_log *log);
// 0, or 2 when memory ran out.
uint32_t cpom_log_reserve(cpom_log *log, size_t n);
void cpom_log_append_reserved(cpom_log *log, const char *text, size_t n);
void cpom_log_append_line(cpom_log *log, const char *text, size_t n);
void cpom_log_append_message(cpom_log *log, const char *code, const char *text);
void cpom_log_append_format(cpom_log *log, const char *code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void cpom_log_append_vformat(cpom_log *log, const char *code, const char *format, va_list args);

#endif
