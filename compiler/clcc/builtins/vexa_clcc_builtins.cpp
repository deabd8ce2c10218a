// The built-in table's declarer slot and the mangled-name split; the
// records, callbacks and lookups are generated from
// tools/clcc_builtins.txt.

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"

// Every writer stores the compiler's one declarer, before any callback
// can run.
clcc::builtin_declarer_fn clccp_builtin_declarer = nullptr;

namespace clcc {

static_assert(sizeof(builtin_decl) == 3 * sizeof(void *), "a record is three words before its parameters");
static_assert(offsetof(builtin_record<2>, params) == sizeof(builtin_decl), "the parameters follow the flags");

void set_builtin_declarer(builtin_declarer_fn declarer)
{
    clccp_builtin_declarer = declarer;
}

mangled_name_parts split_mangled_name(const char *text, size_t length)
{
    if (length >= 3 && text[0] == '_' && text[1] == 'Z' && text[2] >= '0' && text[2] <= '9') {
        size_t at = 2;
        size_t n = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9') {
            n = n * 10 + static_cast<size_t>(text[at] - '0');
            at++;
        }
        // A length past the text takes what is left.
        size_t base = n < length - at ? n : length - at;
        return {text + at, base, text + at + base, length - at - base};
    }
    return {text, length, text + length, 0};
}

} // namespace clcc
