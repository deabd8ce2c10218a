/*
 * Compares strings that carry an explicit length and converts them to and from C strings.
 * Duplicates live in the caller's pool, while cmpbep_string_from_cstr only borrows the caller's
 * bytes, which must outlive the result.
 */
#include <string.h>

#include "compiler/interface/vexa_ccomp.h"

namespace {

const char cmpbepp_null_text[] = "<null>";

} // namespace

int cmpbep_string_equal(const char *a, int32_t a_len, const char *b, int32_t b_len)
{
    if (a_len != b_len)
        return 0;
    // Also settles two null pointers of equal length before memcmp could see them.
    if (a == b)
        return 1;
    // A negative length has no bytes to compare.
    if (a_len < 0)
        return 0;
    return memcmp(a, b, static_cast<size_t>(a_len)) == 0;
}

int cmpbep_string_prefix_cmp(const char *str, int32_t len, const char *prefix, int32_t prefix_len)
{
    // A string too short for the prefix gives -1 too, so only 0 against nonzero is meaningful, not
    // the sign as an ordering.
    if (len < 0 || prefix_len < 0 || len < prefix_len)
        return -1;
    return memcmp(str, prefix, static_cast<size_t>(prefix_len));
}

const char *cmpbep_string_to_cstr(cmpbep_pool *pool, const char *str, int32_t len)
{
    if (str == nullptr)
        return cmpbepp_null_text;
    // A negative length counts as 0 and yields an empty string.
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, n + 1));
    if (copy == nullptr)
        return nullptr;
    // Stops at an embedded NUL; the pool memory is zero already.
    strncpy(copy, str, n);
    copy[n] = '\0';
    return copy;
}

cmpbep_string cmpbep_string_dup_cstr(cmpbep_pool *pool, const char *cstr)
{
    size_t n = strlen(cstr);
    if (n > INT32_MAX)
        return {nullptr, 0};
    // No room for a terminator: "abc" takes 3 bytes, so readers must go by the length.
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, n));
    if (copy == nullptr)
        return {nullptr, 0};
    memcpy(copy, cstr, n);
    return {copy, static_cast<int32_t>(n)};
}

cmpbep_string cmpbep_string_from_cstr(const char *cstr)
{
    if (cstr == nullptr)
        return {nullptr, 0};
    size_t n = strlen(cstr);
    return {cstr, static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n)};
}

uint32_t cmpbep_popcount(uint32_t value)
{
    return static_cast<uint32_t>(__builtin_popcount(value));
}
