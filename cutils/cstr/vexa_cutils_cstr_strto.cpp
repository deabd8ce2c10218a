// 32-bit number parsing that ignores the application's locale: settings
// and device names must parse the same under any LC_NUMERIC.

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>

#include <atomic>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint32_t CUTILSP_LOCALE_MUTEX = 11;

// Created once and kept for the life of the process.
std::atomic<locale_t> cutilsp_c_locale{nullptr};

locale_t cutilsp_c_locale_get(void)
{
    locale_t loc = cutilsp_c_locale.load(std::memory_order_acquire);
    if (loc != nullptr)
        return loc;
    pthread_mutex_t *mutex = osup_mutex_static_get(CUTILSP_LOCALE_MUTEX);
    osup_mutex_lock(mutex);
    loc = cutilsp_c_locale.load(std::memory_order_relaxed);
    if (loc == nullptr) {
        loc = newlocale(LC_ALL_MASK, "C", nullptr);
        if (loc != nullptr)
            cutilsp_c_locale.store(loc, std::memory_order_release);
    }
    osup_mutex_unlock(mutex);
    return loc;
}

bool cutilsp_is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char cutilsp_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool cutilsp_starts_with_word(const char *s, const char *word)
{
    for (; *word != 0; s++, word++) {
        if (cutilsp_lower(*s) != *word)
            return false;
    }
    return true;
}

// Common front of both parsers. Returns false when the text cannot be a
// number (or the base is not one strtol knows), leaving the caller to
// report status 1 with value 0.
bool cutilsp_strto_prepare(const char *string, int32_t base, bool *negative, locale_t *loc)
{
    if (base < 0 || base == 1 || base > 36)
        return false;
    const char *s = string;
    while (cutilsp_is_blank(*s))
        s++;
    *negative = *s == '-';
    if (*s == '+' || *s == '-')
        s++;
    // strtol would accept neither, but a stray "inf" or "nan" in a setting
    // must never read as a valid 0.
    if (cutilsp_starts_with_word(s, "inf") || cutilsp_starts_with_word(s, "nan"))
        return false;
    *loc = cutilsp_c_locale_get();
    if (*loc == nullptr) {
        errno = ENODATA;
        return false;
    }
    return true;
}

void cutilsp_end_set(char **end, const char *at)
{
    if (end != nullptr)
        *end = const_cast<char *>(at);
}

} // namespace

uint32_t cutils_cstr_strtou32(uint32_t *value, const char *string, char **end, int32_t base)
{
    bool negative = false;
    locale_t loc = nullptr;
    *value = 0;
    if (!cutilsp_strto_prepare(string, base, &negative, &loc)) {
        cutilsp_end_set(end, string);
        return 1;
    }
    char *stop = nullptr;
    errno = 0;
    unsigned long v = strtoul_l(string, &stop, base, loc);
    int err = errno;
    cutilsp_end_set(end, stop);
    // strtoul negates "-1" into a huge value; no negative number is valid.
    if (negative)
        return 1;
    // Nothing consumed reads as 0 with success; callers that care look at
    // the end pointer.
    if (stop == string)
        return 0;
    if (err == ERANGE || v > 0xfffffffful) {
        *value = 0xffffffffu;
        return 1;
    }
    if (err != 0)
        return 1;
    *value = static_cast<uint32_t>(v);
    return 0;
}

uint32_t cutils_cstr_strtos32(int32_t *value, const char *string, char **end, int32_t base)
{
    bool negative = false;
    locale_t loc = nullptr;
    *value = 0;
    if (!cutilsp_strto_prepare(string, base, &negative, &loc)) {
        cutilsp_end_set(end, string);
        return 1;
    }
    char *stop = nullptr;
    errno = 0;
    long v = strtol_l(string, &stop, base, loc);
    int err = errno;
    cutilsp_end_set(end, stop);
    if (stop == string)
        return 0;
    if (v < INT32_MIN) {
        *value = INT32_MIN;
        return 1;
    }
    if (v > INT32_MAX) {
        *value = INT32_MAX;
        return 1;
    }
    if (err != 0) {
        *value = err == ERANGE ? (v < 0 ? INT32_MIN : INT32_MAX) : 0;
        return 1;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}
