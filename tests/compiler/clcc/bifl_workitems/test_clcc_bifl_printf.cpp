// printf on the host: the formatting of each conversion, and the ring
// buffer protocol with the runtime.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bifl_workitems_shim.h"
#include "vexa_bifl_host.h"

VEXA_BIFL_HOST_FUNCTION(int32_t, bifl_format, "__bifl_format_string_buf", char *, uint32_t, uint32_t, uint32_t,
                        const char *, void *);
VEXA_BIFL_HOST_FUNCTION(int32_t, bifl_printf, "__bifl_printf_lists", const char *, void *, void *);

namespace {

bifl_argument integer(int64_t v)
{
    return {bifl_argument::integer, v, 0, nullptr, {}, {}};
}
bifl_argument real(float v)
{
    return {bifl_argument::real, 0, v, nullptr, {}, {}};
}
bifl_argument string(const char *v)
{
    return {bifl_argument::string, 0, 0, v, {}, {}};
}
bifl_argument integers(std::vector<int64_t> v)
{
    return {bifl_argument::vector, 0, 0, nullptr, std::move(v), {}};
}
bifl_argument reals(std::vector<float> v)
{
    return {bifl_argument::vector, 0, 0, nullptr, {}, std::move(v)};
}

// The message as the library formats it into a buffer of its own, or
// "<-1>" for a refused format. Every argument must be read.
std::string format(const char *text, std::vector<bifl_argument> arguments)
{
    char out[1024];
    bifl_argument_list list{&arguments, 0};
    const int32_t n = bifl_format(out, 0, sizeof out, sizeof out, text, &list);
    if (n < 0)
        return "<" + std::to_string(n) + ">";
    EXPECT_EQ(list.next, arguments.size()) << text;
    return std::string(out, static_cast<size_t>(n));
}

// What the C library prints for a float argument (passed as double, as C
// promotes it), the reference for the floating-point conversions.
std::string c_format(const char *text, float v)
{
    char out[1024];
    snprintf(out, sizeof out, text, static_cast<double>(v));
    return out;
}

TEST(BiflPrintf, IntegerCharacterStringAndPointerConversions)
{
    struct Case {
        const char *format;
        std::vector<bifl_argument> arguments;
        const char *text;
    };
    const Case cases[] = {
        {"plain %% text", {}, "plain % text"},
        {"%d|%i|%u", {integer(-42), integer(7), integer(-1)}, "-42|7|4294967295"},
        {"%5d|%-5d|%05d|%+d|% d",
         {integer(42), integer(42), integer(-42), integer(3), integer(3)},
         "   42|42   |-0042|+3| 3"},
        {"%.3d|%.0d|%8.3d", {integer(5), integer(0), integer(-5)}, "005||    -005"},
        {"%x|%X|%#x|%#o|%o", {integer(255), integer(255), integer(255), integer(8), integer(0)}, "ff|FF|0xff|010|0"},
        {"%ld|%lu|%lx",
         {integer(INT64_MIN), integer(-1), integer(0x123456789abcdefll)},
         "-9223372036854775808|18446744073709551615|123456789abcdef"},
        {"%hhd|%hd|%hhu", {integer(0x1ff), integer(0x18000), integer(-1)}, "-1|-32768|255"},
        {"%*d|%-*d|%.*d", {integer(4), integer(1), integer(-3), integer(2), integer(2), integer(7)}, "   1|2  |07"},
        {"%c%c|%3c", {integer('o'), integer('k'), integer('x')}, "ok|  x"},
        {"%s|%.2s|%5s|%-5s|", {string("text"), string("text"), string("ab"), string("ab")}, "text|te|   ab|ab   |"},
        {"%p", {integer(0x1000)}, "0x1000"},
        {"%v4hld", {integers({1, -2, 3, -4})}, "1,-2,3,-4"},
        {"%#v2hhx", {integers({10, 255})}, "0xa,0xff"},
        {"%v3lu", {integers({1, 2, 3})}, "1,2,3"},
        {"%v2f|%v4hlf",
         {reals({0.5f, -1.0f}), reals({1, 2, 3, 4})},
         "0.500000,-1.000000|1.000000,2.000000,3.000000,4.000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(c.format, c.arguments), c.text) << c.format;
}

TEST(BiflPrintf, WidthsAndPrecisionsStopAtAMillion)
{
    // Lengths only: with no room the message is counted, not written.
    struct Case {
        const char *format;
        std::vector<bifl_argument> arguments;
        int32_t length;
    };
    const Case cases[] = {
        {"%12d", {integer(1)}, 12},
        {"%9999999d", {integer(1)}, 1000000},
        {"%*d", {integer(2000000), integer(1)}, 1000000},
        {"%-*d", {integer(INT32_MIN), integer(1)}, 1000000},
        {"%#.*x", {integer(INT32_MAX), integer(1)}, 1000002},
        {"%.*f", {integer(INT32_MAX), real(1.0f)}, 1000002},
    };
    for (const Case &c : cases) {
        std::vector<bifl_argument> arguments = c.arguments;
        bifl_argument_list list{&arguments, 0};
        char none[1];
        EXPECT_EQ(bifl_format(none, 0, 1, 0, c.format, &list), c.length) << c.format;
    }
}

TEST(BiflPrintf, RefusedFormats)
{
    // An unknown conversion, a vector of integers without a lane size, a
    // lane count OpenCL does not have, a format ending inside a conversion.
    for (const char *text : {"%k", "%v4d", "%v5hld", "%", "%5"})
        EXPECT_EQ(format(text, {integer(1)}).substr(0, 4), "<-1>") << text;
}

TEST(BiflPrintf, FloatConversionsAreExactlyRounded)
{
    const char *formats[] = {"%f",   "%.0f",  "%.1f",   "%.3f",    "%10.2f", "%-10.2f|", "%+f",  "%e",
                             "%.0e", "%.2E",  "%g",     "%.3g",    "%#g",    "%G",       "%a",   "%.2a",
                             "%A",   "%#.0f", "%08.2f", "%.10f",   "%.0e",   "%#.0e",    "%.0a", "%#.0a",
                             "%.1a", "%.5A",  "%12.3a", "%-+12a|", "%012a"};
    const float values[] = {0.0f,        -0.0f,   1.0f,        0.5f,    2.5f,    3.5f,
                            0.125f,      1e-5f,   123456.789f, 1e10f,   3.4e38f, 1.17549435e-38f,
                            1.4e-45f,    0.3f,    -7.25f,      9.9999f, 99.95f,  0.000123f,
                            16777216.0f, 1.5e-7f, 65504.0f};
    for (const char *f : formats)
        for (float v : values)
            EXPECT_EQ(format(f, {real(v)}), c_format(f, v)) << f << " of " << v;
    // The smallest subnormal needs 149 fraction digits; longer precisions
    // (where a float has no nonzero digit left) add zeros, in every form.
    const char *long_formats[] = {"%.149f", "%.300f", "%.300e",      "%#.300g",   "%.300g",
                                  "%.40a",  "%#.30A", "%-320.200f|", "%0320.200e"};
    for (const char *f : long_formats)
        for (float v : {1.4e-45f, 1.5f, -0.1f, 3.4e38f})
            EXPECT_EQ(format(f, {real(v)}), c_format(f, v)) << f << " of " << v;
    // Infinities and NaN, padded with blanks, with their sign.
    struct Case {
        const char *format;
        float value;
        const char *text;
    };
    const Case specials[] = {{"%f", INFINITY, "inf"},
                             {"%E", -INFINITY, "-INF"},
                             {"%06g", INFINITY, "   inf"},
                             {"%a", NAN, "nan"},
                             {"%+F", NAN, "+NAN"}};
    for (const Case &c : specials)
        EXPECT_EQ(format(c.format, {real(c.value)}), c.text) << c.format;
}

class BiflPrintfRing : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vexa_bifl_host_reset();
        memset(buffer_, 0xee, sizeof buffer_);
        buffer_[0] = 256; // capacity
        buffer_[1] = 0;   // write position
        vexa_bifl_host_printf_buffer = reinterpret_cast<uintptr_t>(buffer_);
    }
    // Calls printf with this format and arguments (both lists over them).
    int32_t print(const char *text, std::vector<bifl_argument> arguments)
    {
        bifl_argument_list first{&arguments, 0}, second{&arguments, 0};
        return bifl_printf(text, &first, &second);
    }
    // The ring's bytes from `start`, as the runtime reads them.
    std::string ring(uint32_t start, uint32_t length) const
    {
        std::string out;
        const char *data = reinterpret_cast<const char *>(buffer_ + 2);
        for (uint32_t i = 0; i < length; i++)
            out += data[(start + i) & (buffer_[0] - 1)];
        return out;
    }

    uint32_t buffer_[2 + 64];
};

TEST_F(BiflPrintfRing, MessagesLandWholeAndWrap)
{
    EXPECT_EQ(print("id %d\n", {integer(7)}), 0);
    EXPECT_EQ(buffer_[1], 5u);
    EXPECT_EQ(ring(0, 5), "id 7\n");

    // 200 bytes: past the private buffer, so formatted twice, straight into
    // the ring; it wraps at the capacity.
    buffer_[1] = 200;
    const std::string long_text(190, 'x');
    EXPECT_EQ(print("%s%010d", {string(long_text.c_str()), integer(42)}), 0);
    EXPECT_EQ(buffer_[1], 400u);
    EXPECT_EQ(ring(200, 200), long_text + "0000000042");
    // The bytes before the message stay as they were.
    const char *data = reinterpret_cast<const char *>(buffer_ + 2);
    EXPECT_EQ(data[199] & 0xff, 0xee);
    EXPECT_EQ(ring(256, 144), std::string(long_text, 56, 134) + "0000000042");

    // Exactly 128 bytes go through the private buffer.
    buffer_[1] = 0;
    const std::string exact(128, 'y');
    EXPECT_EQ(print("%s", {string(exact.c_str())}), 0);
    EXPECT_EQ(ring(0, 128), exact);
}

TEST_F(BiflPrintfRing, EmptyMessagesAndRefusedFormats)
{
    // An empty message reserves nothing; a refused format writes nothing
    // and answers -1.
    EXPECT_EQ(print("", {}), 0);
    EXPECT_EQ(buffer_[1], 0u);
    EXPECT_EQ(print("%q", {}), -1);
    EXPECT_EQ(buffer_[1], 0u);
    // Without a buffer nothing can land.
    vexa_bifl_host_printf_buffer = 0;
    EXPECT_EQ(print("x", {}), -1);
}

} // namespace
