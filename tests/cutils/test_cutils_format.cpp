/*
 * Checks the text, the returned count and the truncation of cutils_vsnprintf and cutils_snprintf.
 * The count is the length of the whole output even when the buffer is too small, and a negative
 * count means an error. The first tests compare fixed cases with written-out results, through fmt
 * with its own large buffer or vfmt_into with a buffer and size chosen by the test. The later ones
 * use the CutilsFormatDifferential fixture, where field builds a random conversion and compare
 * runs it through both the formatter and the C library's snprintf. Where the formatter's
 * floating-point digits may differ from the library's, separate tests measure the distance
 * instead.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// Calls the formatter without the compiler's printf checking, so refused
// conversions can be fed to it.
int32_t vfmt_into(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t n = cutils_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// count can exceed the length of text, because fmt stores at most 1023 characters while the
// formatter counts all of them.
struct Formatted {
    int32_t count;
    std::string text;
};

Formatted fmt(const char *format, ...)
{
    char buffer[1024];
    // Leaves no zero byte in the buffer by chance, so the text ends only where the formatter
    // itself wrote a terminator.
    memset(buffer, 'Z', sizeof buffer);
    va_list args;
    va_start(args, format);
    int32_t n = cutils_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return {n, buffer};
}

struct IntCase {
    const char *format;
    long long value;
    const char *expected;
};

TEST(CutilsFormat, IntegerFields)
{
    // Precision sets the minimum number of digits and width pads the result: 7 under %5.3d becomes
    // 007 and then two spaces are put in front. An explicit precision switches the zero flag off,
    // as in %08.3x. Zero with precision 0 prints no digits, except that # with o still gives one
    // 0.
    const IntCase cases[] = {
        {"%5.3d", 7, "  007"},
        {"%-5d|", 7, "7    |"},
        {"%05d", -7, "-0007"},
        {"%+d", 0, "+0"},
        {"% d", 7, " 7"},
        {"%+ d", 7, "+7"},
        {"%.0d", 0, ""},
        {"%+.0d", 0, "+"},
        {"%5.0d|", 0, "     |"},
        {"%#x", 0, "0"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.0o", 0, "0"},
        {"%#.5o", 8, "00010"},
        {"%#X", 255, "0XFF"},
        {"%#08x", 255, "0x0000ff"},
        {"%08.3x", 255, "     0ff"},
        {"%-08d|", 42, "42      |"},
        {"%d", -2147483647 - 1, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%hhd", 0x1ff, "-1"},
        {"%hhu", 0x1ff, "255"},
        {"%hd", 0x18000, "-32768"},
        {"%hx", 0x12345, "2345"},
        {"%i", 123, "123"},
    };
    for (const IntCase &c : cases) {
        // The formatter fetches an int for these conversions, so the long long from the table has
        // to be narrowed first. The h and hh cases then cut it again: 0x1ff keeps its low byte
        // 0xff, which is -1 signed and 255 unsigned.
        Formatted f = fmt(c.format, static_cast<int>(c.value));
        EXPECT_EQ(f.text, c.expected) << c.format;
        EXPECT_EQ(f.count, static_cast<int32_t>(strlen(c.expected))) << c.format;
    }
}

// Each argument is cast to the type its length modifier reads, since a variadic call converts
// nothing to fit the format. The %ld and %zu results expect long and size_t to be 64 bits wide.
TEST(CutilsFormat, WideIntegers)
{
    EXPECT_EQ(fmt("%lld", static_cast<long long>(INT64_MIN)).text, "-9223372036854775808");
    EXPECT_EQ(fmt("%ld", static_cast<long>(INT64_MAX)).text, "9223372036854775807");
    EXPECT_EQ(fmt("%llx", static_cast<unsigned long long>(UINT64_MAX)).text, "ffffffffffffffff");
    // 64 bits in groups of three leave one bit over at the top: a 1 followed by 21 sevens.
    EXPECT_EQ(fmt("%llo", static_cast<unsigned long long>(UINT64_MAX)).text, "1777777777777777777777");
    EXPECT_EQ(fmt("%zu", static_cast<size_t>(SIZE_MAX)).text, "18446744073709551615");
    EXPECT_EQ(fmt("%td", static_cast<ptrdiff_t>(-5)).text, "-5");
}

TEST(CutilsFormat, StarWidthAndPrecision)
{
    EXPECT_EQ(fmt("%*d|", 4, 1).text, "   1|");
    // A negative star width means left alignment with its absolute value, so -4 pads to four
    // columns on the right.
    EXPECT_EQ(fmt("%*d|", -4, 1).text, "1   |");
    EXPECT_EQ(fmt("%.*d", 3, 1).text, "001");
    // A negative precision counts as none: the zero flag stays in force.
    EXPECT_EQ(fmt("%05.*d", -1, 1).text, "00001");
    // A negative precision written in the format itself is dropped like the star one, so the zero
    // flag still pads to five digits.
    EXPECT_EQ(fmt("%05.-2d", 1).text, "00001");
    // A lone point means precision 0, and zero then has no digits, which leaves just the bar.
    EXPECT_EQ(fmt("%.d|", 0).text, "|");
    EXPECT_EQ(fmt("%.*s", 2, "abc").text, "ab");
}

TEST(CutilsFormat, PointersCharactersStrings)
{
    // Pointers print 0x and 16 digits unless a precision gives another minimum. That makes 18
    // characters, so width 20 adds two spaces, and it adds spaces even with the zero flag.
    EXPECT_EQ(fmt("%p", static_cast<void *>(nullptr)).text, "0x0000000000000000");
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0xabcdef)).text, "0x0000000000abcdef");
    EXPECT_EQ(fmt("%.4p", reinterpret_cast<void *>(0x1)).text, "0x0001");
    EXPECT_EQ(fmt("%020p", reinterpret_cast<void *>(0x1)).text, "  0x0000000000000001");
    EXPECT_EQ(fmt("%-20p|", reinterpret_cast<void *>(0x1)).text, "0x0000000000000001  |");
    // The argument arrives as an int and only its low byte is printed: 0x141 becomes 0x41, the
    // letter A.
    EXPECT_EQ(fmt("%c", 0x141).text, "A");
    EXPECT_EQ(fmt("%03c|", 'x').text, "  x|");
    EXPECT_EQ(fmt("%-3c|", 'x').text, "x  |");
    EXPECT_EQ(fmt("%5s|", "ab").text, "   ab|");
    EXPECT_EQ(fmt("%-5s|", "ab").text, "ab   |");
    EXPECT_EQ(fmt("%05s|", "ab").text, "   ab|");
    EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)).text, "(null)");
    EXPECT_EQ(fmt("%.3s", static_cast<const char *>(nullptr)).text, "(nu");
    EXPECT_EQ(fmt("100%%").text, "100%");
    EXPECT_EQ(fmt("").text, "");
}

TEST(CutilsFormat, PrecisionBoundsTheStringRead)
{
    // Not terminated: only the precision's characters may be read.
    char raw[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fmt("%.3s|", raw).text, "abc|");
}

TEST(CutilsFormat, CountStores)
{
    int n32 = -1;
    long n64 = -1;
    long long nll = -1;
    size_t nz = 0;
    ptrdiff_t nt = -1;
    // Each n conversion prints nothing and stores the number of characters produced so far, in the
    // size its modifier names. After ab it is 2, after cd 4, and after e 5 for the last three,
    // which sit at the same position.
    Formatted f = fmt("ab%ncd%lne%lln%zn%tnf", &n32, &n64, &nll, &nz, &nt);
    EXPECT_EQ(f.text, "abcdef");
    EXPECT_EQ(n32, 2);
    EXPECT_EQ(n64, 4);
    EXPECT_EQ(nll, 5);
    EXPECT_EQ(nz, 5u);
    EXPECT_EQ(nt, 5);
}

TEST(CutilsFormat, RefusedConversions)
{
    int sink = 0;
    // Mixes unsupported letters, modifiers that don't go with their conversion, and conversions
    // that break off. The added tail belongs to the parse: a bare % becomes "% tail", read as a
    // space flag, the modifier t and the refused letter a.
    const char *refused[] = {"%e",  "%g",  "%E",  "%a",  "%5%", "%zd", "%zi", "%tu", "%tx", "%hn", "%hhn", "%jd", "%Lf",
                             "%qd", "%lc", "%ls", "%lp", "%hs", "%",   "%-",  "%10", "%.5", "%ll", "%w",   "%D"};
    for (const char *f : refused) {
        char buffer[32];
        std::string format = std::string("ok ") + f + " tail";
        // A pointer is passed first so that an n conversion, were it accepted, would write into
        // sink and not through an arbitrary number.
        EXPECT_LT(vfmt_into(buffer, sizeof buffer, format.c_str(), &sink, 0, 0), 0) << f;
        // The text before the error stays, terminated.
        EXPECT_STREQ(buffer, "ok ") << f;
    }
}

TEST(CutilsFormat, OversizedWidthOrPrecisionIsAnError)
{
    char buffer[16];
    // One more than the largest signed 32-bit value, so the width cannot be held in an int.
    EXPECT_LT(vfmt_into(buffer, sizeof buffer, "%2147483648d", 1), 0);
    EXPECT_LT(vfmt_into(buffer, sizeof buffer, "%.99999999999d", 1), 0);
    // The largest accepted width is counted without being stored.
    EXPECT_EQ(vfmt_into(buffer, sizeof buffer, "%2147483639d", 1), 2147483639);
    // Fifteen characters and the terminator fill the buffer, although more than two thousand
    // million were counted.
    EXPECT_EQ(strlen(buffer), sizeof buffer - 1);
    // Lengths that do not fit the signed count are errors, not wrapped.
    EXPECT_LT(vfmt_into(buffer, sizeof buffer, "%*d%*d", 2147483647, 1, 2147483647, 1), 0);
    // The most negative int has no positive counterpart. As a width it is expected to give the
    // largest count, 2147483647, and not an error.
    EXPECT_EQ(vfmt_into(buffer, sizeof buffer, "%*d", -2147483647 - 1, 1), 2147483647);
}

TEST(CutilsFormat, TruncationAndTermination)
{
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    // Size 4 leaves room for three characters and the terminator, while the result still reports
    // all five. buffer[4] keeps its fill, which shows that nothing is written past the given size.
    EXPECT_EQ(cutils_snprintf(buffer, 4, "%s", "hello"), 5);
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(buffer[4], 'Z');

    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(cutils_snprintf(buffer, 1, "%d", 12345), 5);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'Z');

    // A null buffer with size 0 measures the output without storing it: 42-xy has 5 characters.
    // Errors are still reported in this mode, as the next check shows.
    EXPECT_EQ(cutils_snprintf(nullptr, 0, "%d-%s", 42, "xy"), 5);
    EXPECT_EQ(vfmt_into(nullptr, 0, "%e", 1.0), -1);
}

struct FloatCase {
    const char *format;
    double value;
    const char *expected;
};

TEST(CutilsFormat, DecimalFloatingPoint)
{
    // The tie cases use values that a double holds exactly, so they round half to even: 2.5 gives
    // 2, 3.5 gives 4, 0.125 gives 0.12 and 0.375 gives 0.38. Negative zero keeps its sign, and
    // infinities are padded with spaces even when the zero flag is set.
    const FloatCase cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.0f", 2.5, "2"},
        {"%.0f", 3.5, "4"},
        {"%.0f", 0.5, "0"},
        {"%.0f", 1.5, "2"},
        {"%#.0f", 2.0, "2."},
        {"%f", -0.0, "-0.000000"},
        {"%5.1f", -1.25, " -1.2"},
        {"%.2f", 0.125, "0.12"},
        {"%.2f", 0.375, "0.38"},
        {"%f", 0.0, "0.000000"},
        {"%+f", 1.0, "+1.000000"},
        {"% .1f", 1.0, " 1.0"},
        {"%08.2f", -3.5, "-0003.50"},
        {"%-8.2f|", 3.5, "3.50    |"},
        {"%f", 0.1, "0.100000"},
        {"%.3f", 123.456, "123.456"},
        {"%.10f", 1.0 / 1024, "0.0009765625"},
        {"%.12f", 1.0 / 1024, "0.000976562500"},
        {"%f", 1048576.0, "1048576.000000"},
        {"%.0f", 9007199254740992.0, "9007199254740992"},
        {"%.1f", 1e-30, "0.0"},
        {"%f", 4.9406564584124654e-324, "0.000000"},
        {"%f", INFINITY, "inf"},
        {"%f", -INFINITY, "-inf"},
        {"%+f", INFINITY, "+inf"},
        {"%f", NAN, "nan"},
        {"%06f", INFINITY, "   inf"},
        {"%-6f|", -INFINITY, "-inf  |"},
        {"%Lf", 1.0, nullptr},
    };
    for (const FloatCase &c : cases) {
        // An entry without an expected text is passed over.
        if (c.expected == nullptr)
            continue;
        Formatted f = fmt(c.format, c.value);
        EXPECT_EQ(f.text, c.expected) << c.format << " of " << c.value;
        EXPECT_EQ(f.count, static_cast<int32_t>(strlen(c.expected))) << c.format;
    }
    // Length modifiers are accepted and ignored.
    EXPECT_EQ(fmt("%lf", 2.0).text, "2.000000");
    EXPECT_EQ(fmt("%hhf", 2.0).text, "2.000000");
}

TEST(CutilsFormat, HugeDoublesAndPrecisions)
{
    // Every character is counted even far beyond the buffer.
    Formatted big = fmt("%f", 1e300);
    // 1e300 has 301 digits before the point; the point and six decimals add 7.
    EXPECT_EQ(big.count, 301 + 7);
    EXPECT_EQ(big.text.substr(0, 3), "100");
    char buffer[8];
    // One digit, the point and 100,000 decimals are counted, while the buffer keeps seven
    // characters and the terminator.
    EXPECT_EQ(vfmt_into(buffer, sizeof buffer, "%.100000f", 1.0), 100002);
    EXPECT_STREQ(buffer, "1.00000");
}

// Random conversions that the C library and the formatter both define
// must produce the same text, the same count and the same truncation.
class CutilsFormatDifferential : public ::testing::Test {
  protected:
    // The seed is fixed and every test has its own fixture object, so each test draws the same
    // sequence in every run and a failure can be repeated.
    std::mt19937_64 rng{0x5eed1234u};

    // Gives a number from 0 to n - 1; n must not be 0.
    uint64_t pick(uint64_t n) { return rng() % n; }

    // Whether the last field() used "*" for the width or the precision.
    bool width_star = false;
    bool precision_star = false;

    // Builds the start of a conversion: the percent sign, flags, width and precision. The caller
    // adds length and letter, and passes one int for each star. Width is absent, a number up to 24
    // or a star. Since every call resets width_star and precision_star, callers that need them
    // later copy them before the next call.
    std::string field(const char *flags_allowed, bool allow_precision)
    {
        width_star = false;
        precision_star = false;
        std::string s = "%";
        for (const char *f = flags_allowed; *f != 0; f++)
            if (pick(3) == 0)
                s += *f;
        switch (pick(3)) {
        case 0:
            break;
        case 1:
            s += std::to_string(pick(25));
            break;
        default:
            s += "*";
            width_star = true;
        }
        if (allow_precision) {
            switch (pick(4)) {
            case 0:
                break;
            case 1:
                s += ".";
                break;
            case 2:
                s += "." + std::to_string(pick(25));
                break;
            default:
                s += ".*";
                precision_star = true;
            }
        }
        return s;
    }

    // Formats with both and compares, in a buffer of random size.
    template <typename... Args> void compare(const std::string &format, Args... args)
    {
        char ours[512];
        char theirs[512];
        // One run in four uses a size from 0 to 11, which covers truncation, a buffer with room
        // only for the terminator, and one with no room at all.
        size_t size = pick(4) == 0 ? pick(12) : sizeof ours;
        memset(ours, 'Z', sizeof ours);
        memset(theirs, 'Z', sizeof theirs);
        int32_t a = vfmt_into(ours, size, format.c_str(), args...);
        int b = snprintf(theirs, size, format.c_str(), args...);
        ASSERT_EQ(a, b) << format;
        // Compares the whole arrays and not just the strings. The common fill then also reveals
        // bytes written after the terminator or past size, and the check still works for size 0,
        // where there is no terminator.
        ASSERT_EQ(0, memcmp(ours, theirs, sizeof ours)) << format << " -> '" << theirs << "' vs '" << ours << "'";
    }

    // From -30 to 30, so star widths also select left alignment and star precisions are also given
    // as negative, which counts as none.
    int star() { return static_cast<int>(pick(61)) - 30; }
};

TEST_F(CutilsFormatDifferential, Integers)
{
    const char *signed_lengths[] = {"", "hh", "h", "l", "ll", "t"};
    const char *unsigned_lengths[] = {"", "hh", "h", "l", "ll", "z"};
    const char *conversions = "diuoxX";
    for (int i = 0; i < 20000; i++) {
        char conv = conversions[pick(6)];
        bool is_signed = conv == 'd' || conv == 'i';
        // The # flag is offered only to o, x and X, because C leaves its effect on d, i and u
        // undefined.
        std::string format = field(is_signed || conv == 'u' ? "-0+ " : "-0+ #", true);
        std::string len = is_signed ? signed_lengths[pick(6)] : unsigned_lengths[pick(6)];
        format += len + conv;
        // Shifting by 0 to 63 bits spreads the values over all magnitudes; unshifted draws would
        // nearly all be huge. Zero is added separately because it has its own rules with precision
        // 0 and with #.
        uint64_t bits = rng() >> pick(64);
        if (pick(8) == 0)
            bits = 0;
        int w = star();
        int p = star();
        bool ws = width_star, ps = precision_star;
        std::string full = "[" + format + "]";
        // A star takes its int ahead of the value, the width before the precision. The number of
        // arguments is fixed when compiling, so each combination needs its own call.
        auto run = [&](auto value) {
            if (ws && ps)
                compare(full, w, p, value);
            else if (ws)
                compare(full, w, value);
            else if (ps)
                compare(full, p, value);
            else
                compare(full, value);
        };
        // The argument type has to match the modifier: 64 bits for l, ll, t and z. For h, hh or
        // none an int is passed, and the formatter does the narrowing.
        if (len == "l" || len == "ll" || len == "t" || len == "z")
            is_signed ? run(static_cast<long long>(bits)) : run(static_cast<unsigned long long>(bits));
        else
            is_signed ? run(static_cast<int>(bits)) : run(static_cast<unsigned int>(bits));
        // A failed assertion inside compare returns only from compare, so the loop has to stop
        // itself or it would go on after the first mismatch.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(CutilsFormatDifferential, StringsAndCharacters)
{
    for (int i = 0; i < 5000; i++) {
        std::string text;
        for (uint64_t n = pick(20); n > 0; n--)
            text += static_cast<char>(' ' + pick(95));
        std::string format = "<" + field("-", true) + "s|";
        // Saved now because the second field call, for the character, overwrites both members.
        bool ws1 = width_star, ps1 = precision_star;
        format += field("-", false) + "c>";
        bool ws2 = width_star;
        int w1 = star(), p1 = star(), w2 = star();
        char c = static_cast<char>('!' + pick(90));
        const char *t = text.c_str();
        // The arguments follow the format from left to right: width, precision, text, second
        // width, character. The eight branches cover each combination of the three stars.
        if (ws1 && ps1 && ws2)
            compare(format, w1, p1, t, w2, c);
        else if (ws1 && ps1)
            compare(format, w1, p1, t, c);
        else if (ws1 && ws2)
            compare(format, w1, t, w2, c);
        else if (ps1 && ws2)
            compare(format, p1, t, w2, c);
        else if (ws1)
            compare(format, w1, t, c);
        else if (ps1)
            compare(format, p1, t, c);
        else if (ws2)
            compare(format, t, w2, c);
        else
            compare(format, t, c);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(CutilsFormatDifferential, ExactDoubles)
{
    // Values with short binary expansions have exact decimal expansions that
    // both must reproduce, rounded half to even when the precision cuts them.
    for (int i = 0; i < 20000; i++) {
        double value;
        switch (pick(3)) {
        case 0:
            // An integer below 65536 divided by up to 2^16 has at most 16 binary places, and so at
            // most 16 decimal ones. Smaller precisions cut it and test the rounding.
            value = ldexp(static_cast<double>(pick(1u << 16)), -static_cast<int>(pick(17)));
            break;
        case 1:
            // Dropping at least 11 bits leaves 53 or fewer, which a double holds without rounding.
            value = static_cast<double>(rng() >> (11 + pick(53)));
            break;
        default:
            value = ldexp(static_cast<double>(pick(1u << 20)), static_cast<int>(pick(40)));
        }
        if (pick(2) == 0)
            value = -value;
        std::string format = "{" + field("-0+ #", false);
        int p = static_cast<int>(pick(20));
        bool ws = width_star;
        format += "." + std::to_string(p) + "f}";
        if (ws)
            compare(format, star(), value);
        else
            compare(format, value);
        if (HasFatalFailure())
            return;
    }
}

// Reads all digits as one integer and skips sign and point, so 12.5 gives 125. Two texts with the
// same number of decimals thus compare in units of their last digit.
__int128 digits_of(const char *text)
{
    __int128 v = 0;
    for (; *text != 0; text++)
        if (*text >= '0' && *text <= '9')
            v = v * 10 + (*text - '0');
    return v;
}

TEST_F(CutilsFormatDifferential, OrdinaryDoublesStayWithinTheLastDigit)
{
    // Arbitrary doubles of everyday magnitude. The formatter carries a
    // 64-bit decimal significand, so it rounds from about 19 significant
    // digits, not from the exact expansion: the text must have the C
    // library's shape and differ by at most one unit of its last digit.
    for (int i = 0; i < 20000; i++) {
        // A random integer of up to 53 bits is scaled down by up to 2^69, giving values from about
        // 9 * 10^15 down to tiny fractions.
        double value = ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(pick(70)));
        int p = static_cast<int>(pick(7));
        std::string format = "%." + std::to_string(p) + "f";
        char ours[128];
        char theirs[128];
        int32_t a = vfmt_into(ours, sizeof ours, format.c_str(), value);
        int b = snprintf(theirs, sizeof theirs, format.c_str(), value);
        ASSERT_GT(a, 0);
        // A carry into a new integer digit may lengthen one of them.
        ASSERT_LE(abs(a - b), 1) << format << " " << theirs << " vs " << ours;
        // Both in units of the last digit.
        __int128 x = digits_of(ours);
        __int128 y = digits_of(theirs);
        __int128 diff = x > y ? x - y : y - x;
        // A relative allowance next to the fixed one unit. At 10^21 units it permits 400,000,
        // while below 2.5 * 10^15 units it is less than 1 and the one-unit rule decides.
        long double limit = static_cast<long double>(y) * 4e-16L;
        ASSERT_TRUE(diff <= 1 || static_cast<long double>(diff) <= limit) << format << " " << theirs << " vs " << ours;
    }
}

// Writes the decimal digits from the lowest upwards, putting each in front. The loop body runs
// once before the test, so 0 gives "0" and not an empty string.
std::string exact_integer(unsigned __int128 v)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

TEST_F(CutilsFormatDifferential, DoublesAboveTwoToTheSixtyFourKeepTheirDigits)
{
    // 2^70 is 1180591620717411303424: the significand keeps twenty digits.
    EXPECT_EQ(fmt("%.0f", 0x1p70).text, "1180591620717411303400");
    // Integers from 2^64 to 2^127, exact in 128 bits. The digits the
    // formatter keeps (the rest print as zeros) must be those of the exact
    // value to within 100 units of their last place, whichever way the
    // dropped remainders leaned.
    for (int i = 0; i < 20000; i++) {
        // Setting bit 52 gives every value a full 53-bit significand. Scaled by 2^12 to 2^74, it
        // lies from 2^64 to just under 2^127.
        double value = ldexp(static_cast<double>((rng() >> 11) | 1ull << 52), static_cast<int>(12 + pick(63)));
        // Rebuilds the integer in two parts: the whole part of value / 2^64 becomes the high half,
        // and the next line adds the remainder, which is below 2^64. Both steps are exact because
        // value has only 53 significant bits. For 2^70 the parts are 64 and 0.
        unsigned __int128 exact = static_cast<unsigned __int128>(ldexp(value, -64)) << 64;
        exact += static_cast<unsigned __int128>(value - ldexp(static_cast<double>(exact >> 64), 64));
        std::string want = exact_integer(exact);
        std::string got = fmt("%.0f", value).text;
        // Equal lengths come first, because the prefixes compared below line up only when both
        // numbers have the same number of digits.
        ASSERT_EQ(got.size(), want.size()) << want;
        // Twenty digits are kept at most; the printed zeros below them say
        // where the kept ones end.
        size_t kept = got.size() > 20 ? 20 : got.size();
        // If anything but zeros follows the twentieth digit, the formatter kept more than assumed,
        // and all digits are compared instead.
        if (got.compare(kept, std::string::npos, std::string(got.size() - kept, '0')) != 0)
            kept = got.size();
        __int128 ours = digits_of(got.substr(0, kept).c_str());
        __int128 theirs = digits_of(want.substr(0, kept).c_str());
        __int128 diff = ours > theirs ? ours - theirs : theirs - ours;
        ASSERT_LE(static_cast<long long>(diff), 100) << want << " vs " << got;
    }
}

} // namespace
