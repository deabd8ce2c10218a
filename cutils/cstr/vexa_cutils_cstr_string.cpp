/*
 * Measures, compares, searches, copies and joins C strings, with a byte limit on all but the
 * character search. Copy and append size their input with the same bounded scan and check it
 * against the destination before memcpy runs; a result that does not fit goes to CDBG_FATAL.
 */
#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

size_t cutils_cstr_strnlen(const char *string, size_t maxlen)
{
    size_t n = 0;
    while (n < maxlen && string[n] != 0)
        n++;
    return n;
}

int32_t cutils_cstr_strncmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // Bytes compare as signed, so those from 0x80 up sort before ASCII: 0xe9 is -23 and comes
        // below 'a', which is 97.
        int8_t ca = static_cast<int8_t>(a[i]);
        int8_t cb = static_cast<int8_t>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

const char *cutils_cstr_strchr(const char *string, int32_t c)
{
    char wanted = static_cast<char>(c & 0xff);
    for (;; string++) {
        // Tested before the terminator check, so searching for 0 returns the terminator's
        // position.
        if (*string == wanted)
            return string;
        if (*string == 0)
            return nullptr;
    }
}

char *cutils_cstr_strncpy(char *dst, size_t dst_size, const char *src, size_t src_len)
{
    if (src_len == 0)
        return dst;
    size_t len = cutils_cstr_strnlen(src, src_len);
    // The terminator is copied only if it lies within src_len: "abc" copies 4 bytes for src_len 8,
    // but 3 unterminated bytes for src_len 3.
    size_t n = len < src_len ? len + 1 : src_len;
    if (n > dst_size) {
        // src need not be terminated within src_len, so the message reads
        // no further than the copy would have.
        CDBG_FATAL("CUTILS", "The destination buffer is not big enough to copy \"%.*s\"",
                   static_cast<int>(len > INT32_MAX ? INT32_MAX : len), src);
    }
    memcpy(dst, src, n);
    return dst;
}

char *cutils_cstr_strncat(char *dst, size_t dst_size, const char *src, size_t src_len)
{
    if (dst_size == 0)
        CDBG_FATAL("CUTILS", "destination buffer size can't be zero.");
    if (dst == nullptr)
        CDBG_FATAL("CUTILS", "destination can't be NULL.");
    size_t existing = cutils_cstr_strnlen(dst, dst_size);
    if (existing == dst_size)
        CDBG_FATAL("CUTILS", "The destination buffer does not have terminating nul-character.");
    size_t appended = cutils_cstr_strnlen(src, src_len);
    // existing is below dst_size here, so the subtraction cannot wrap. The extra 1 is the
    // terminator: with size 8 and 5 characters held, 2 more fit and 3 do not.
    if (dst_size - existing < appended + 1)
        CDBG_FATAL("CUTILS", "The destination buffer is not big enough.");
    memcpy(dst + existing, src, appended);
    dst[existing + appended] = 0;
    return dst;
}
