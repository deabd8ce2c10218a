/*
 * Checks the cutils_cstr functions for bounded length, comparison, search, copy and append, and
 * for parsing 32-bit integers. The string tests concentrate on the limits, such as missing
 * terminators, exact fits and zero sizes. Broken preconditions are covered by death tests that
 * match the message printed, while bad numbers are reported through a status and run from tables.
 */
#include <gtest/gtest.h>

#include <limits.h>

#include <cstring>
#include <string>

#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

TEST(CutilsCstr, Strnlen)
{
    EXPECT_EQ(cutils_cstr_strnlen("abc", 2), 2u);
    EXPECT_EQ(cutils_cstr_strnlen("abc", 3), 3u);
    EXPECT_EQ(cutils_cstr_strnlen("abc", 10), 3u);
    EXPECT_EQ(cutils_cstr_strnlen("abc", 0), 0u);
    EXPECT_EQ(cutils_cstr_strnlen("", 5), 0u);
    // Reads no further than maxlen.
    char raw[2] = {'x', 'y'};
    // raw has no terminator, so only maxlen can stop the scan.
    EXPECT_EQ(cutils_cstr_strnlen(raw, 2), 2u);
}

TEST(CutilsCstr, Strncmp)
{
    struct Case {
        const char *a, *b;
        size_t n;
        int32_t expected;
    };
    // The results are compared exactly, so any negative number in place of -1 would fail.
    const Case cases[] = {
        {"abc", "abc", 10, 0},
        {"abc", "abd", 10, -1},
        {"abd", "abc", 10, 1},
        {"abc", "abd", 2, 0},
        {"ab", "abc", 10, -1},
        {"abc", "ab", 10, 1},
        {"", "", 4, 0},
        {"x", "y", 0, 0},
        // Signed 8-bit comparison: 0x80 sorts below 'a'.
        {"\x80", "a", 1, -1},
        {"a", "\xff", 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cutils_cstr_strncmp(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b;
}

TEST(CutilsCstr, Strchr)
{
    const char *s = "abcb";
    EXPECT_EQ(cutils_cstr_strchr(s, 'b'), s + 1);
    // The terminator counts as part of the string, so searching for 0 gives the position after the
    // last character.
    EXPECT_EQ(cutils_cstr_strchr(s, 0), s + 4);
    EXPECT_EQ(cutils_cstr_strchr(s, 'z'), nullptr);
    // Only the low 8 bits of c count.
    EXPECT_EQ(cutils_cstr_strchr(s, 0x100 + 'c'), s + 2);
}

TEST(CutilsCstr, StrncpyCopiesTheTerminatorOnlyWithinSrcLen)
{
    char dst[8];
    // The Z filler makes bytes that the call did not write visible.
    memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(cutils_cstr_strncpy(dst, sizeof dst, "abc", 10), dst);
    // The length is passed because the expected text contains a zero byte. The Z at index 4 shows
    // that the rest of the buffer is not zero-filled, unlike with the standard strncpy.
    EXPECT_EQ(std::string(dst, 5), std::string("abc\0Z", 5));

    memset(dst, 'Z', sizeof dst);
    // Three of six characters are copied and no terminator is added, so Z remains at index 3.
    cutils_cstr_strncpy(dst, sizeof dst, "abcdef", 3);
    EXPECT_EQ(std::string(dst, 4), "abcZ");

    memset(dst, 'Z', sizeof dst);
    // An exact fit: three characters and the terminator in 4 bytes.
    cutils_cstr_strncpy(dst, 4, "abc", 4);
    EXPECT_EQ(std::string(dst, 5), std::string("abc\0Z", 5));

    memset(dst, 'Z', sizeof dst);
    cutils_cstr_strncpy(dst, 0, "abc", 0);
    EXPECT_EQ(dst[0], 'Z');
}

TEST(CutilsCstr, Strncat)
{
    char dst[8] = "ab";
    EXPECT_EQ(cutils_cstr_strncat(dst, sizeof dst, "cdef", 2), dst);
    EXPECT_STREQ(dst, "abcd");
    // The text grows from 4 to 7 characters, which with the terminator fills all 8 bytes; the
    // empty append below must still succeed.
    cutils_cstr_strncat(dst, sizeof dst, "xyz", 100);
    EXPECT_STREQ(dst, "abcdxyz");
    cutils_cstr_strncat(dst, sizeof dst, "", 5);
    EXPECT_STREQ(dst, "abcdxyz");
}

using CutilsCstrDeathTest = ::testing::Test;

TEST(CutilsCstrDeathTest, ContractViolationsEndTheProcess)
{
    // EXPECT_DEATH runs its statement in a child process, so dst still holds "ab" for each check.
    char dst[4] = "ab";
    EXPECT_DEATH(cutils_cstr_strncpy(dst, 3, "abc", 10),
                 "==>\\[ERROR\\] .* CUTILS: In file: \\.\\./cutils/cstr/vexa_cutils_cstr_string\\.cpp  line: [0-9]+ "
                 "cutils_cstr_strncpy\n"
                 "The destination buffer is not big enough to copy \"abc\"");
    EXPECT_DEATH(cutils_cstr_strncat(dst, 0, "x", 1), "destination buffer size can't be zero\\.");
    EXPECT_DEATH(cutils_cstr_strncat(nullptr, 4, "x", 1), "destination can't be NULL\\.");
    char full[3] = {'a', 'b', 'c'};
    EXPECT_DEATH(cutils_cstr_strncat(full, 3, "x", 1),
                 "The destination buffer does not have terminating nul-character\\.");
    // Two characters present, two added and the terminator make 5 bytes, one more than the 4
    // allowed.
    EXPECT_DEATH(cutils_cstr_strncat(dst, 4, "xy", 2), "The destination buffer is not big enough\\.");
}

TEST(CutilsCstrDeathTest, StrncpyMessageStaysWithinSrcLen)
{
    char dst[2];
    // Without a terminator, the message may quote only the three characters that srcLen covers and
    // must not reach 'z'.
    char raw[4] = {'w', 'x', 'y', 'z'};
    EXPECT_DEATH(cutils_cstr_strncpy(dst, 2, raw, 3), "copy \"wxy\"");
}

struct U32Case {
    const char *text;
    int32_t base;
    uint32_t status;
    uint32_t value;
    ptrdiff_t end; // offset of the parse end
};

TEST(CutilsCstrParse, Unsigned)
{
    // Overflow gives status 1 and the largest value, yet the parse end still lies after all
    // digits. Text without digits, such as "abc", gives status 0, so only an end offset of 0
    // reveals it. For "0x" just the 0 is consumed, so the end is 1.
    const U32Case cases[] = {
        {"42", 10, 0, 42, 2},
        {"  \t42x", 10, 0, 42, 5},
        {"+7", 10, 0, 7, 2},
        {"4294967295", 10, 0, 4294967295u, 10},
        {"4294967296", 10, 1, 4294967295u, 10},
        {"99999999999999999999999", 10, 1, 4294967295u, 23},
        {"-1", 10, 1, 0, 2},
        {" -0", 10, 1, 0, 3},
        {"0x1F", 16, 0, 31, 4},
        {"0X1f", 16, 0, 31, 4},
        {"1F", 16, 0, 31, 2},
        {"0x10", 0, 0, 16, 4},
        {"010", 0, 0, 8, 3},
        {"0x", 16, 0, 0, 1},
        {"", 10, 0, 0, 0},
        {"abc", 10, 0, 0, 0},
        {"inf", 10, 1, 0, 0},
        {"  -NaN", 10, 1, 0, 0},
        {"INFINITY", 0, 1, 0, 0},
        {"12", 1, 1, 0, 0},
        {"12", 37, 1, 0, 0},
    };
    for (const U32Case &c : cases) {
        // No row expects 12345, so an output left unwritten is noticed.
        uint32_t v = 12345;
        char *end = nullptr;
        EXPECT_EQ(cutils_cstr_strtou32(&v, c.text, &end, c.base), c.status) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    uint32_t v = 0;
    // The end pointer is optional.
    EXPECT_EQ(cutils_cstr_strtou32(&v, "9", nullptr, 10), 0u);
    EXPECT_EQ(v, 9u);
}

struct S32Case {
    const char *text;
    int32_t base;
    uint32_t status;
    int32_t value;
};

TEST(CutilsCstrParse, Signed)
{
    // Out-of-range values stop at the limit on their own side: -3000000000 becomes INT_MIN. Base 0
    // takes the base from the prefix, so "077" is octal, 7 * 8 + 7 = 63.
    const S32Case cases[] = {
        {"3000000000", 10, 1, INT_MAX},
        {"-3000000000", 10, 1, INT_MIN},
        {"-99999999999999999999999", 10, 1, INT_MIN},
        {"99999999999999999999999", 10, 1, INT_MAX},
        {"  -12", 10, 0, -12},
        {"2147483647", 10, 0, INT_MAX},
        {"-2147483648", 10, 0, INT_MIN},
        {"-0x10", 0, 0, -16},
        {"0x1F", 16, 0, 31},
        {"077", 0, 0, 63},
        {"nan", 10, 1, 0},
        {"-inf", 0, 1, 0},
        {"x", 10, 0, 0},
    };
    for (const S32Case &c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(cutils_cstr_strtos32(&v, c.text, nullptr, c.base), c.status) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

} // namespace
