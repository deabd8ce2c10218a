// Literal conversion over the C library. Rounding of long decimal texts is
// the library's, not an exact one.

#include <errno.h>
#include <stdlib.h>

#include "compiler/essl/vexa_essl_extension.h"
#include "compiler/essl/vexa_essl_literal.h"

namespace {

// A NUL-terminated copy without the suffix; NULL when memory ran out.
const char *essl_pliteral_text(cmpbep_pool *pool, essl_error_log *log, const char *text, int32_t length, char suffix)
{
    if (length > 0 && (text[length - 1] == suffix || text[length - 1] == suffix - 'a' + 'A'))
        length--;
    const char *copy = cmpbep_string_to_cstr(pool, text, length);
    if (copy == nullptr)
        _essl_error_set_out_of_memory(log);
    return copy;
}

} // namespace

int essl_parse_integer_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t version,
                               uint32_t position, const char *text, int32_t length, uint32_t *value)
{
    const char *copy = essl_pliteral_text(pool, log, text, length, 'u');
    if (copy == nullptr)
        return 0;
    errno = 0;
    char *end = nullptr;
    // Base 0 reads the 0x and leading-zero octal forms.
    const unsigned long long parsed = strtoull(copy, &end, 0);
    if (*end != '\0')
        return _essl_error_report(log, code, position, "Error while parsing integer literal '%s'\n", copy), 0;
    if (errno == ERANGE || parsed > UINT32_MAX) {
        // ESSL 1.00 keeps the low bits silently.
        if (version == ESSL_VERSION_100 && errno != ERANGE) {
            *value = static_cast<uint32_t>(parsed);
            return 1;
        }
        return _essl_error_report(log, code, position, "Integer literal '%s' is too long\n", copy), 0;
    }
    *value = static_cast<uint32_t>(parsed);
    return 1;
}

int essl_parse_float_literal(cmpbep_pool *pool, essl_error_log *log, uint32_t code, uint32_t position, const char *text,
                             int32_t length, float *value)
{
    const char *copy = essl_pliteral_text(pool, log, text, length, 'f');
    if (copy == nullptr)
        return 0;
    char *end = nullptr;
    *value = strtof(copy, &end);
    if (*end != '\0')
        return _essl_error_report(log, code, position, "Error while parsing float literal '%s'\n", copy), 0;
    return 1;
}
