#ifndef VEXA_CCOMP_ERROR_H
#define VEXA_CCOMP_ERROR_H

// The diagnostics log of one shader. Every stage reports into it with a
// message code and a source offset; the log turns the offset into a source
// string number and line and keeps the text in the compile's pool. Running out
// of memory never loses the verdict: a flag remembers it, the error count
// includes it and the copied text ends with a fixed out-of-memory line.
// An all-zero log with its pool set is an empty log: its text is taken from
// the pool at the first report. Without a pool it keeps no text: its
// reports fail as out of memory and only count.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"
#include "osu/platform_dummy/vexa_export.h"

// Message codes the compiler itself reports; the other codes belong to the
// stages that report them.
#define ESSL_ERROR_CODE_WARNING 1u
#define ESSL_ERROR_CODE_OUT_OF_MEMORY 89u
#define ESSL_ERROR_CODE_INTERNAL 90u

// From this source offset on, positions count from string_number and line.
struct essl_line_remap {
    essl_line_remap *next;
    uint32_t offset;
    int32_t string_number;
    int32_t line;
};

struct essl_error_log {
    cmpbep_pool *pool;
    // NUL-terminated.
    char *text;
    uint64_t used;
    uint64_t capacity;
    // Reports with code 90.
    uint32_t internal_errors;
    uint32_t errors;
    uint32_t warnings;
    uint32_t out_of_memory;
    essl_line_remap *remaps;
    const char *source;
    uint32_t source_length;
    const uint32_t *string_lengths;
    uint32_t string_count;
};

// The printed name of a message code; "<unknown>" outside the table.
const char *essl_error_code_name(uint32_t code);

// Source text and lengths may be NULL; both are copied into the pool.
VEXA_EXPORT int _essl_error_init(essl_error_log *log, cmpbep_pool *pool, const char *source,
                                 const uint32_t *string_lengths, uint32_t string_count);
// A NULL log accepts the report and answers 1.
int _essl_error_report(essl_error_log *log, uint32_t code, uint32_t offset, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int _essl_error_report_warning(essl_error_log *log, uint32_t code, uint32_t offset, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void _essl_error_set_out_of_memory(essl_error_log *log);
// string_number and line may be NULL: they keep what the offset has now.
int _essl_error_add_line_remap(essl_error_log *log, uint32_t offset, const int32_t *string_number, const int32_t *line);
void _essl_error_get_position(const essl_error_log *log, uint32_t offset, int32_t *string_number, int32_t *line);
uint32_t _essl_error_get_error_count(const essl_error_log *log);
uint32_t _essl_error_get_warning_count(const essl_error_log *log);
// Room for the copied log with its terminator.
uint64_t _essl_error_get_log_size(const essl_error_log *log);
// Bytes of log text copied, not counting the out-of-memory line.
uint64_t _essl_error_copy_log(const essl_error_log *log, char *destination, uint64_t size);

#endif
