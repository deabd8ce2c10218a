#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_error.h"

// The build sets the address that internal compiler errors ask users to
// write to.
#ifndef VEXA_CCOMP_SUPPORT_ADDRESS
#error "VEXA_CCOMP_SUPPORT_ADDRESS must be set by the build"
#endif

namespace {

const uint64_t cmpbepp_log_start_capacity = 128;

const char *const cmpbepp_code_names[] = {
    "????", "Warning", "", "P0001", "P0002", "P0003", "P0004", "P0005",     // 0
    "P0006", "P0007", "P0008", "P0009", "L0001", "L0002", "L0003", "L0004", // 8
    "L0005", "L0006", "S0001", "S0002", "S0003", "S0004", "S0005", "S0006", // 16
    "S0007", "S0008", "S0009", "S0010", "S0011", "S0012", "S0013", "S0014", // 24
    "S0015", "S0016", "S0017", "S0018", "S0019", "S0020", "S0021", "S0022", // 32
    "S0023", "S0024", "S0025", "S0026", "S0027", "S0028", "S0029", "S0030", // 40
    // S0036 is not used.
    "S0031", "S0032", "S0033", "S0034", "S0035", "S0037", "S0038", "S0039", // 48
    "S0040", "S0041", "S0042", "S0043", "S0044", "S0045", "S0046", "S0047", // 56
    "S0048", "S0049", "S0050", "S0051", "S0052", "S0053", "S0054", "S0055", // 64
    "S0056", "S0057", "S0058", "S0059", "S0060", "L0001", "L0002", "L0003", // 72
    "L0004", "L0005", "L0006", "L0003", "L0004", "L0006", "L0007", "L0008", // 80
    "L0009", "F0001", "F0002", "F0003", "F0004", "S0001", "S0001", "S0001", // 88
    "S0001", "S0001", "S0001", "S0001", "S0001", "S0001", "S0001", "S0001", // 96
    "S0001", "S0001", "S0001", "L0099", "L0099", "M0001", "SPV01", "SPV02", // 104
    "JSN01",                                                                // 112
};

const char cmpbepp_support_notice[] =
    "            Please contact " VEXA_CCOMP_SUPPORT_ADDRESS " with the shader causing\n"
    "            the problem, along with this error message.\n";

// The capacity that holds needed bytes and the terminator: a log left
// all zero (capacity 0) starts from the initial capacity, a larger one
// doubles. 0 when no such capacity can be had.
uint64_t cmpbepp_log_grown_capacity(uint64_t capacity, uint64_t needed)
{
    if (capacity < cmpbepp_log_start_capacity)
        capacity = cmpbepp_log_start_capacity;
    while (needed >= capacity) {
        if (capacity > UINT64_MAX / 2)
            return 0;
        capacity *= 2;
    }
    return capacity;
}

// Formats behind the used text, growing the buffer until the text fits. 0
// when the buffer cannot grow (no pool, or the pool ran out) or the format
// cannot be expanded; the used text is then unchanged.
int cmpbepp_log_appendv(essl_error_log *log, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const uint64_t room = log->text != nullptr ? log->capacity - log->used : 0;
    int n = vsnprintf(room != 0 ? log->text + log->used : nullptr, room, format, copy);
    va_end(copy);
    if (n < 0)
        return 0;
    uint64_t needed = log->used + static_cast<uint64_t>(n);
    if (needed < log->capacity && log->text != nullptr) {
        log->used = needed;
        return 1;
    }
    uint64_t capacity = cmpbepp_log_grown_capacity(log->capacity, needed);
    if (capacity == 0 || log->pool == nullptr)
        return 0;
    char *text = static_cast<char *>(cmpbep_pool_alloc(log->pool, capacity));
    if (text == nullptr)
        return 0;
    if (log->used != 0)
        memcpy(text, log->text, log->used);
    log->text = text;
    log->capacity = capacity;
    va_copy(copy, args);
    vsnprintf(log->text + log->used, log->capacity - log->used, format, copy);
    va_end(copy);
    log->used = needed;
    return 1;
}

int cmpbepp_log_appendf(essl_error_log *log, const char *format, ...) __attribute__((format(printf, 2, 3)));

int cmpbepp_log_appendf(essl_error_log *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ok = cmpbepp_log_appendv(log, format, args);
    va_end(args);
    return ok;
}

// One report line: prefix, for warnings the Warning marker, the message and,
// for internal errors, the support notice. A report that does not fit is cut
// off whole and the log is marked out of memory.
int cmpbepp_log_report(essl_error_log *log, uint32_t code, uint32_t offset, int warning, const char *format,
                       va_list args)
{
    int32_t string_number;
    int32_t line;
    _essl_error_get_position(log, offset, &string_number, &line);
    if (warning)
        log->warnings++;
    else if (code == ESSL_ERROR_CODE_INTERNAL)
        log->internal_errors++;
    else
        log->errors++;
    if (log->out_of_memory)
        return 0;
    uint64_t start = log->used;
    int ok = cmpbepp_log_appendf(log, "%d:%d: %s: ", string_number, line, essl_error_code_name(code));
    if (ok && warning && code != ESSL_ERROR_CODE_WARNING)
        ok = cmpbepp_log_appendf(log, "%s: ", essl_error_code_name(ESSL_ERROR_CODE_WARNING));
    if (ok)
        ok = cmpbepp_log_appendv(log, format, args);
    if (ok && code == ESSL_ERROR_CODE_INTERNAL)
        ok = cmpbepp_log_appendf(log, "%s", cmpbepp_support_notice);
    if (!ok) {
        log->used = start;
        if (log->text != nullptr)
            log->text[start] = '\0';
        log->out_of_memory = 1;
    }
    return ok;
}

} // namespace

const char *essl_error_code_name(uint32_t code)
{
    if (code >= sizeof(cmpbepp_code_names) / sizeof(cmpbepp_code_names[0]))
        return "<unknown>";
    return cmpbepp_code_names[code];
}

int _essl_error_init(essl_error_log *log, cmpbep_pool *pool, const char *source, const uint32_t *string_lengths,
                     uint32_t string_count)
{
    memset(log, 0, sizeof(*log));
    log->pool = pool;
    log->capacity = cmpbepp_log_start_capacity;
    log->text = static_cast<char *>(cmpbep_pool_alloc(pool, cmpbepp_log_start_capacity));
    if (log->text == nullptr) {
        // No buffer: reports are dropped and the copy says why.
        log->capacity = 0;
        log->out_of_memory = 1;
        return 0;
    }
    if (string_lengths == nullptr)
        return 1;
    uint64_t total = 0;
    for (uint32_t i = 0; i < string_count; i++)
        total += string_lengths[i];
    // Offsets are 32-bit: a longer source has positions no report can name.
    if (total > UINT32_MAX)
        return 0;
    uint32_t *lengths = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, sizeof(uint32_t) * string_count));
    if (lengths == nullptr && string_count > 0)
        return 0;
    if (string_count > 0)
        memcpy(lengths, string_lengths, sizeof(uint32_t) * string_count);
    if (source != nullptr && total > 0) {
        char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, total));
        if (copy == nullptr)
            return 0;
        memcpy(copy, source, total);
        log->source = copy;
    }
    log->source_length = static_cast<uint32_t>(total);
    log->string_lengths = lengths;
    log->string_count = string_count;
    return 1;
}

int _essl_error_report(essl_error_log *log, uint32_t code, uint32_t offset, const char *format, ...)
{
    if (log == nullptr)
        return 1;
    va_list args;
    va_start(args, format);
    int ok = cmpbepp_log_report(log, code, offset, 0, format, args);
    va_end(args);
    return ok;
}

int _essl_error_report_warning(essl_error_log *log, uint32_t code, uint32_t offset, const char *format, ...)
{
    if (log == nullptr)
        return 1;
    va_list args;
    va_start(args, format);
    int ok = cmpbepp_log_report(log, code, offset, 1, format, args);
    va_end(args);
    return ok;
}

void _essl_error_set_out_of_memory(essl_error_log *log)
{
    log->out_of_memory = 1;
}

int _essl_error_add_line_remap(essl_error_log *log, uint32_t offset, const int32_t *string_number, const int32_t *line)
{
    int32_t current_string;
    int32_t current_line;
    _essl_error_get_position(log, offset, &current_string, &current_line);
    // An all-zero log has no pool to take the record from.
    if (log->pool == nullptr)
        return 0;
    essl_line_remap *remap =
        reinterpret_cast<essl_line_remap *>(cmpbep_list_new_node(log->pool, sizeof(essl_line_remap)));
    if (remap == nullptr)
        return 0;
    remap->offset = offset;
    remap->string_number = string_number != nullptr ? *string_number : current_string;
    remap->line = line != nullptr ? *line : current_line;
    cmpbep_list_push_back(reinterpret_cast<cmpbep_list_node **>(&log->remaps),
                          reinterpret_cast<cmpbep_list_node *>(remap));
    return 1;
}

void _essl_error_get_position(const essl_error_log *log, uint32_t offset, int32_t *string_number, int32_t *line)
{
    int32_t current_string = 0;
    int32_t current_line = 1;
    const essl_line_remap *remap = log->remaps;
    uint32_t i = 0;
    uint32_t string_end = 0;
    uint32_t next_string = 0;
    for (;;) {
        if (i >= string_end) {
            // Empty strings are passed over; a line pair may already have
            // carried the walk into the next string.
            while (next_string < log->string_count && string_end <= i)
                string_end += log->string_lengths[next_string++];
            if (i < string_end) {
                current_string = static_cast<int32_t>(next_string - 1);
                current_line = 1;
            }
        }
        // Remaps take effect once, in the order they were added, as soon as
        // the walk reaches their offset.
        while (remap != nullptr && remap->offset <= i) {
            current_string = remap->string_number;
            current_line = remap->line;
            remap = remap->next;
        }
        if (i >= string_end)
            break;
        if (i >= offset)
            break;
        char c = log->source != nullptr ? log->source[i] : '\0';
        i++;
        if (c == '\r' || c == '\n') {
            current_line++;
            char pair = c == '\r' ? '\n' : '\r';
            if (log->source != nullptr && i < log->source_length && i < offset && log->source[i] == pair)
                i++;
        }
    }
    *string_number = current_string < 0 ? 0 : current_string;
    *line = current_line;
}

uint32_t _essl_error_get_error_count(const essl_error_log *log)
{
    return log->internal_errors + log->errors + (log->out_of_memory ? 1u : 0u);
}

uint32_t _essl_error_get_warning_count(const essl_error_log *log)
{
    return log->warnings;
}

uint64_t _essl_error_get_log_size(const essl_error_log *log)
{
    // The out-of-memory line with its terminator is 28 bytes.
    return log->used + (log->out_of_memory ? 28u : 1u);
}

uint64_t _essl_error_copy_log(const essl_error_log *log, char *destination, uint64_t size)
{
    // No room even for the terminator.
    if (size == 0)
        return 0;
    uint64_t n = log->used < size - 1 ? log->used : size - 1;
    if (n != 0)
        memcpy(destination, log->text, n);
    destination[n] = '\0';
    if (log->out_of_memory)
        snprintf(destination + n, size - n, "0:1: %s: Out of memory.\n",
                 essl_error_code_name(ESSL_ERROR_CODE_OUT_OF_MEMORY));
    return n;
}
