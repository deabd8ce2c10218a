// Number literals: integer forms and their limits per version, exact
// decimal-to-binary64 conversion against the C library's correctly rounded
// one, the binary32 narrowing, texts far longer than any precision needs,
// and the big integers underneath.

#include <gtest/gtest.h>

#include <fenv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_literal.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/interface/ccomp_test_pool.h"

namespace {

// Comparing bit patterns instead of values tells -0.0 from 0.0 and catches an error of a single
// unit in the last place. The copy through memcpy reads the representation without breaking the
// aliasing rules.
uint64_t bits_of(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    return bits;
}

uint32_t bits_of(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Each conversion helper below restarts the log first, so the text and the error count a test
// reads belong to the last conversion alone. The numbers a test creates are taken from the pool
// and are not released one by one.
class LiteralTest : public ccomp_test::PoolTest {
  protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, nullptr, 0), 1);
    }
    std::string text()
    {
        // The extra byte leaves room for a terminator and keeps &out[0] on real storage even when
        // the log is empty. The resize afterwards cuts the string to the length the copy reported,
        // so comparisons see no trailing zero byte.
        std::string out(_essl_error_get_log_size(&log) + 1, '\0');
        out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
        return out;
    }
    // The messages of one conversion only.
    void fresh_log() { ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, nullptr, 0), 1); }
    // The default code 12 yields messages with the prefix L, while the malformed test passes 3 and
    // gets P. The version decides whether a number above 32 bits is an error or is clamped.
    bool integer(const std::string &literal, uint32_t version, uint32_t *value, uint32_t code = 12)
    {
        fresh_log();
        return essl_parse_integer_literal(&pool, &log, code, version, 0, literal.c_str(),
                                          static_cast<int32_t>(literal.size()), value) != 0;
    }
    bool real(const std::string &literal, uint32_t *bits)
    {
        fresh_log();
        // The start value differs from the 0.0 that a failed parse must leave behind, so a parser
        // that forgot to clear its output would be noticed.
        float value = -1.0f;
        const bool ok = essl_parse_float_literal(&pool, &log, 12, 0, literal.c_str(),
                                                 static_cast<int32_t>(literal.size()), &value) != 0;
        *bits = bits_of(value);
        return ok;
    }
    uint64_t f64(const std::string &literal)
    {
        uint64_t bits = 0;
        // A failure is recorded here but does not end the test. The zero returned then could match
        // an expected zero, so this check is what exposes the failure.
        EXPECT_EQ(essl_decimal_to_f64(&pool, literal.c_str(), &bits), 1) << literal;
        return bits;
    }

    essl_error_log log;
};

TEST_F(LiteralTest, IntegerFormsAndValues)
{
    // A sign is applied modulo 2^32: "-1" becomes 0xFFFFFFFF and "-0x10" becomes 0xFFFFFFF0. A
    // bare "0x" counts as zero, and leading white space is skipped. "037777777777" is 3 followed
    // by ten octal sevens, 2 + 30 one bits, which exactly fills the 32 bits.
    static const struct {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"0", 0},
        {"00", 0},
        {"0u", 0},
        {"0x0", 0},
        {"0x", 0},
        {"017", 15},
        {"017u", 15},
        {"0x1Fu", 31},
        {"0XfF", 255},
        {"12u", 12},
        {"12U", 12},
        {"2147483648", 0x80000000u},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"037777777777", 0xFFFFFFFFu},
        {"0x00000000000000000001", 1},
        {"-1", 0xFFFFFFFFu},
        {"+7", 7},
        {" \t\n\v\f\r9", 9},
        {"-0x10", 0xFFFFFFF0u},
    };
    for (const auto &c : cases)
        for (uint32_t version : {ESSL_VERSION_100, ESSL_VERSION_300, ESSL_VERSION_320}) {
            // 1234 is not among the expected values, so an output that was never written cannot
            // pass.
            uint32_t value = 1234;
            EXPECT_TRUE(integer(c.text, version, &value)) << c.text << "\n" << text();
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << c.text;
        }
}

TEST_F(LiteralTest, MalformedIntegersNameTheTextWithTheCallersCode)
{
    // These fail for a digit outside the base ("08", "0x1g"), a second suffix ("0uu") or no digit
    // at all ("-", "u"). The output must be zeroed on failure, and the message must quote the text
    // unchanged, white space included.
    for (const char *bad : {"08", "09", "0778", "0x1g", "0uu", "0z", "", "-", "  ", "u", "0x1Fuu"}) {
        uint32_t value = 1234;
        EXPECT_FALSE(integer(bad, ESSL_VERSION_300, &value)) << bad;
        EXPECT_EQ(value, 0u) << bad;
        EXPECT_EQ(text(), std::string("0:1: L0001: Error while parsing integer literal '") + bad + "'\n");
    }
    uint32_t value = 0;
    // The same text is rejected under version 100 too; the different prefix comes from the code
    // argument, not from the version.
    EXPECT_FALSE(integer("08", ESSL_VERSION_100, &value, 3));
    EXPECT_EQ(text(), "0:1: P0001: Error while parsing integer literal '08'\n");
    // Only the given length is quoted.
    fresh_log();
    // The length of 2 hides the "u" from the parser, so the terminator of the string does not
    // decide where the literal ends. A null output pointer is accepted here as well.
    EXPECT_EQ(essl_parse_integer_literal(&pool, &log, 12, ESSL_VERSION_300, 0, "09u", 2, nullptr), 0);
    EXPECT_EQ(text(), "0:1: L0001: Error while parsing integer literal '09'\n");
}

TEST_F(LiteralTest, IntegersAboveThirtyTwoBits)
{
    // A million digits make any fixed buffer or word-sized accumulator overflow, so the range
    // check has to work at any length.
    const std::string huge_decimal = "1" + std::string(1000000, '0');
    const std::string huge_hex = "0x" + std::string(1000000, 'F');
    const std::string huge_octal = "0" + std::string(1000000, '7');
    // The three short positive texts are all 2^32, the first value that no longer fits: 4 * 8^10
    // in octal, 1 followed by eight zeros in hexadecimal. The negative one shows that the limit
    // applies to the magnitude, since wrapping -2^32 would give an acceptable 0.
    for (const std::string &big : {std::string("4294967296"), std::string("0x100000000"), std::string("040000000000"),
                                   huge_decimal, huge_hex, huge_octal, std::string("-4294967296")}) {
        const std::string shown = big.substr(0, 20);
        uint32_t value = 1234;
        EXPECT_FALSE(integer(big, ESSL_VERSION_300, &value)) << shown;
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(text(), "0:1: L0005: Integer literal '" + big + "' is too long\n") << shown;
        EXPECT_FALSE(integer(big, ESSL_VERSION_310, &value)) << shown;
        // Version 100 accepts the same text, clamps it to the largest 32-bit value and logs
        // nothing. This holds for the negative text too, which is not negated after clamping.
        EXPECT_TRUE(integer(big, ESSL_VERSION_100, &value)) << shown;
        EXPECT_EQ(value, 0xFFFFFFFFu) << shown;
        EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << shown;
    }
}

TEST_F(LiteralTest, FloatValues)
{
    // Narrowing goes through binary64, and the table pins the result of both roundings.
    // "1.0000000596046447755" lies just above 1 + 2^-24, binary64 rounds it onto that point, and
    // the tie then goes to the even 1.0; a single rounding would give 0x3F800001. Near zero, half
    // the smallest subnormal is about 0.7006e-45, so 0.7e-45 drops to 0 and 0.8e-45 rises to 1.
    // 16777217 and 16777219 are both ties, one resolved downwards and one upwards.
    static const struct {
        const char *text;
        uint32_t bits;
    } cases[] = {
        {"0.1", 0x3DCCCCCDu},
        {"1e40", 0x7F800000u},
        {"1e-50", 0},
        {"1.0000000596046447755", 0x3F800000u},
        {"1.5f", 0x3FC00000u},
        {"1.5", 0x3FC00000u},
        {".5", 0x3F000000u},
        {"5.", 0x40A00000u},
        {"0.0", 0},
        {"000.000e0", 0},
        {"1e999999", 0x7F800000u},
        {"1e-999999", 0},
        {"0e999999", 0},
        {"3.40282347e+38", 0x7F7FFFFFu},
        // Halfway between the largest float and 2^128: ties to even.
        {"340282356779733661637539395458142568448", 0x7F800000u},
        // Rounded twice: binary64 puts it onto that halfway point.
        {"340282356779733661637539395458142568447", 0x7F800000u},
        {"340282356779733661637539395458142568447e-10", 0x6EDBE6FEu},
        {"1.17549435e-38", 0x00800000u},
        {"1.4e-45", 0x00000001u},
        {"0.7e-45", 0x00000000u},
        {"0.8e-45", 0x00000001u},
        {"16777217", 0x4B800000u},
        {"16777219", 0x4B800002u},
        {"-2.5", 0xC0200000u},
    };
    for (const auto &c : cases) {
        uint32_t bits = 0;
        EXPECT_TRUE(real(c.text, &bits)) << c.text;
        EXPECT_EQ(bits, c.bits) << c.text;
        // Overflow to infinity and underflow to zero are ordinary results here and must not log an
        // error.
        EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << c.text;
    }
}

TEST_F(LiteralTest, MalformedFloatsNameTheText)
{
    // An exponent mark needs digits after it, and the significand needs at least one digit. That
    // digit may stand on either side of the point, which is why ".5" and "5." pass in the table
    // above while "." fails here.
    for (const char *bad : {"1e", "1e+", ".", "", "-", "e5", ".f", "x"}) {
        uint32_t bits = 1;
        EXPECT_FALSE(real(bad, &bits)) << bad;
        EXPECT_EQ(bits, 0u) << "the value is cleared first";
        EXPECT_EQ(text(), std::string("0:1: L0001: Error while parsing floating point literal '") + bad + "'\n");
    }
}

TEST_F(LiteralTest, Binary64EdgesAreExact)
{
    // The first three rows are the smallest subnormal, the largest subnormal and the smallest
    // normal number. 1.7976931348623158e308 is still below the halfway point past the largest
    // finite value and rounds down to it, while ...159e308 is above and becomes infinity.
    // 9007199254740993 is 2^53 + 1, a tie that goes down to 2^53; the next odd number is a tie
    // that goes up to 2^53 + 4.
    static const struct {
        const char *text;
        uint64_t bits;
    } cases[] = {
        {"4.9406564584124654e-324", 0x0000000000000001ull},
        {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull},
        {"2.2250738585072014e-308", 0x0010000000000000ull},
        {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull},
        {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFull},
        {"1.7976931348623159e308", 0x7FF0000000000000ull},
        {"9007199254740993", 0x4340000000000000ull},
        {"9007199254740995", 0x4340000000000002ull},
        {"-0.0", 0x8000000000000000ull},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f64(c.text), c.bits) << c.text;
    // Exactly half the smallest subnormal ties to even (zero); a hair above
    // rounds up.
    char half[1300];
    // 2^-1075 is below the range of double, so this needs a long double with a wider exponent. Its
    // expansion has about 750 significant digits, so 1200 places print it exactly and the rest are
    // zeros.
    snprintf(half, sizeof(half), "%.1200Le", ldexpl(1.0L, -1075));
    std::string text(half);
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    // Without the padding zeros, the "1" appended below directly follows the last significant
    // digit and lifts the value just above the tie.
    while (mantissa.back() == '0')
        mantissa.pop_back();
    EXPECT_EQ(f64(mantissa + text.substr(e)), 0u);
    EXPECT_EQ(f64(mantissa + "1" + text.substr(e)), 1u);
}

// Random decimal texts of up to 800 digits with exponents within +-324
// convert as glibc's strtod does (correctly rounded), and narrow to the
// nearest binary32.
TEST_F(LiteralTest, RandomTextsMatchTheCLibrary)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(97);
    for (int i = 0; i < 3000; i++) {
        // Every tenth text may have up to 800 digits; the others have 1 to 40.
        const size_t digits = 1 + random() % (i % 10 == 0 ? 800 : 40);
        std::string literal;
        for (size_t d = 0; d < digits; d++)
            literal += static_cast<char>('0' + random() % 10);
        // The position runs from 0 to digits inclusive, so texts such as ".123" and "123." occur
        // too.
        const size_t point = random() % (digits + 1);
        literal.insert(point, ".");
        if (literal == ".")
            literal = "0.";
        const int exponent = static_cast<int>(random() % 649) - 324;
        literal += "e" + std::to_string(exponent);
        const uint64_t expected = bits_of(strtod(literal.c_str(), nullptr));
        ASSERT_EQ(f64(literal), expected) << literal;
        uint32_t narrowed = 0;
        ASSERT_TRUE(real(literal, &narrowed)) << literal;
        // The expected value is narrowed from the C library's binary64 result, so the float parser
        // has to round in the same two steps and not directly from decimal to binary32.
        ASSERT_EQ(narrowed, softfloat_f64_to_f32(expected, 3)) << literal;
    }
}

// Exact halfway points between neighbouring doubles, printed in full, tie to
// even; a non-zero digit far beyond the kept ones must still round them up.
TEST_F(LiteralTest, HalfwayPointsBeyondTheKeptDigits)
{
    std::mt19937_64 random(1);
    for (int i = 0; i < 200; i++) {
        // Small exponents make the longest halfway expansions.
        const double low =
            ldexp(1.0 + static_cast<double>(random() % 1000000) / 1000000.0, -1022 + static_cast<int>(random() % 60));
        // The neighbour differs from low by one in the last bit, so exactly one of the two has an
        // even pattern.
        const double high = nextafter(low, INFINITY);
        // A point midway between two doubles needs one bit more than a double holds. The sum is
        // formed in long double so that the midpoint stays exact; in double it would round back
        // onto a neighbour.
        const long double halfway = (static_cast<long double>(low) + high) / 2;
        char printed[1400];
        snprintf(printed, sizeof(printed), "%.1200Le", halfway);
        std::string exact(printed);
        const size_t e = exact.find('e');
        std::string mantissa = exact.substr(0, e);
        const std::string exponent = exact.substr(e);
        while (mantissa.back() == '0')
            mantissa.pop_back();
        // This guards the test itself: with a short expansion, the cases would no longer exercise
        // long digit strings.
        ASSERT_GT(mantissa.size(), 600u) << "not a long expansion";
        const double even = (bits_of(low) & 1) == 0 ? low : high;
        EXPECT_EQ(f64(mantissa + exponent), bits_of(even)) << mantissa.substr(0, 30);
        // Zeros fill the mantissa to 1300 characters including the point, so the added "1" is the
        // 1300th digit, well past the 800 that the scanner keeps. If it were dropped without
        // trace, the value would look like a tie and could go to low.
        const std::string above = mantissa + std::string(1300 - mantissa.size(), '0') + "1" + exponent;
        EXPECT_EQ(f64(above), bits_of(high)) << mantissa.substr(0, 30);
        // And the same value with its digits moved into the integer part.
        EXPECT_EQ(f64(above), bits_of(strtod(above.c_str(), nullptr)));
    }
}

TEST_F(LiteralTest, MegabyteTextsConvert)
{
    // The truncated thirds differ from 1/3 only after a million digits, far below what binary64
    // resolves, so both must convert to the same bits.
    const std::string fraction = "0." + std::string(1000000, '3');
    EXPECT_EQ(f64(fraction), bits_of(1.0 / 3.0));
    const std::string integer = std::string(1000000, '9');
    EXPECT_EQ(f64(integer), 0x7FF0000000000000ull);
    // The significand is 1 and the exponent about minus one million, so a long run of leading
    // zeros has to end in a plain zero.
    const std::string small = "0." + std::string(1000000, '0') + "1";
    EXPECT_EQ(f64(small), 0u);
    // 20000 ones scaled by 10^-19999 are 1.111..., so the large digit count and the large negative
    // exponent must cancel. Treating either alone as overflow or underflow would give infinity or
    // zero.
    const std::string balanced = std::string(20000, '1') + "e-19999";
    EXPECT_EQ(f64(balanced), bits_of(strtod(balanced.c_str(), nullptr)));
    uint32_t bits = 0;
    EXPECT_TRUE(real(fraction, &bits));
    EXPECT_EQ(bits, 0x3EAAAAABu);
}

TEST_F(LiteralTest, NarrowingIgnoresTheRoundingMode)
{
    // The rounding mode is state of the thread, not of the fixture, so it is saved here and put
    // back after the loop to keep it out of later tests.
    const int saved = fegetround();
    // Each text would change under a narrowing that followed the mode: 0.1 would become 0x3DCCCCCC
    // when rounding down or towards zero, and the second text 0x3F800001 when rounding up. The
    // expected bits are those of the default mode.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(fesetround(mode), 0);
        uint32_t bits = 0;
        EXPECT_TRUE(real("0.1", &bits));
        EXPECT_EQ(bits, 0x3DCCCCCDu) << mode;
        EXPECT_TRUE(real("1.0000000596046447755", &bits));
        EXPECT_EQ(bits, 0x3F800000u) << mode;
    }
    fesetround(saved);
}

TEST_F(LiteralTest, ConversionLeavesNothingInTheCallersPool)
{
    // Three readings are taken before the conversions: the bytes used in the caller's pool, the
    // live allocations and the number of requests so far. Comparing them afterwards separates
    // memory that was never requested from memory that was requested and returned.
    const uint64_t used = pool.head->used;
    const int live = ccomp_test::alloc_log().live;
    const size_t requests = ccomp_test::alloc_log().sizes.size();
    // The leading zeros make this octal however many there are, so "17" means 15.
    const std::string integer_text = std::string(5000, '0') + "17";
    uint32_t value = 0;
    ASSERT_EQ(essl_parse_integer_literal(&pool, &log, 12, ESSL_VERSION_300, 0, integer_text.c_str(),
                                         static_cast<int32_t>(integer_text.size()), &value),
              1);
    EXPECT_EQ(value, 15u);
    // 5000 sevens scaled by 10^-5000 are 0.777..., the float nearest to 7/9.
    const std::string float_text = std::string(5000, '7') + "e-5000";
    float f = 0.0f;
    ASSERT_EQ(
        essl_parse_float_literal(&pool, &log, 12, 0, float_text.c_str(), static_cast<int32_t>(float_text.size()), &f),
        1);
    EXPECT_EQ(bits_of(f), 0x3F471C72u);
    EXPECT_EQ(pool.head->used, used);
    EXPECT_GT(ccomp_test::alloc_log().sizes.size(), requests) << "the scratch pools took chunks of their own";
    EXPECT_EQ(ccomp_test::alloc_log().live, live) << "and gave them back";
}

TEST_F(LiteralTest, NoScratchPoolMarksTheLogOutOfMemory)
{
    // The failure is switched on after SetUp has built the pool and the log, so it strikes the
    // allocations of the conversions themselves. Both literals are valid, which leaves memory as
    // the reason for the zero return.
    ccomp_test::alloc_log().fail_after = 0;
    uint32_t value = 5;
    EXPECT_EQ(essl_parse_integer_literal(&pool, &log, 12, ESSL_VERSION_300, 0, "1", 1, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_NE(log.out_of_memory, 0u);
    float f = 1.0f;
    EXPECT_EQ(essl_parse_float_literal(&pool, &log, 12, 0, "1.0", 3, &f), 0);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(LiteralTest, ScanReportsSignSignificandAndExponent)
{
    // The value of a text is significand * 10^exponent, and each fraction digit lowers the
    // exponent by one: "-12.5e3" gives 125 and 3 - 1 = 2, "+0.0010" gives 10 and -4. A huge
    // exponent is clamped to -2000000000, which leaves room in 32 bits for such adjustments.
    // Success does not mean the text is well formed: ".e5" yields 0, and "1.2.3" stops at the
    // second point.
    static const struct {
        const char *text;
        // With this set, a leading 0 or 0x selects the base, so "017" is 15. Without it the digits
        // stay decimal and the same text is 17, as a float literal needs.
        int hex_octal;
        int negative;
        int64_t significand;
        int32_t exponent;
    } cases[] = {
        {"-12.5e3", 0, 1, 125, 2},     {"+0.0010", 0, 0, 10, -4},   {"1.5f", 0, 0, 15, -1},
        {"12u", 0, 0, 12, 0},          {"7e99999", 0, 0, 7, 99999}, {"7e-99999999999999", 0, 0, 7, -2000000000},
        {"7e-0000325", 0, 0, 7, -325}, {".e5", 0, 0, 0, 5},         {"1.2.3", 0, 0, 12, -1},
        {"0x1F", 1, 0, 31, 0},         {"017", 1, 0, 15, 0},        {"017", 0, 0, 17, 0},
    };
    for (const auto &c : cases) {
        essl_bigint *value = essl_bigint_new(&pool);
        int negative = -1;
        int32_t exponent = -1;
        ASSERT_EQ(essl_scan_number(&pool, c.text, c.hex_octal, &negative, value, &exponent), 1) << c.text;
        EXPECT_EQ(negative, c.negative) << c.text;
        EXPECT_EQ(static_cast<int64_t>(essl_bigint_low64(value)), c.significand) << c.text;
        EXPECT_EQ(exponent, c.exponent) << c.text;
    }
    // Digits past the kept ones: the integer part raises the exponent, a
    // dropped non-zero digit becomes one final 1.
    essl_bigint *value = essl_bigint_new(&pool);
    int negative = 0;
    int32_t exponent = 0;
    // Four integer digits are dropped, which alone would raise the exponent to 4. The non-zero 5
    // among them adds a final 1 to the significand, one digit more, so the exponent ends at 3.
    const std::string long_text = std::string(ESSL_LITERAL_SIGNIFICANT_DIGITS, '1') + "0005";
    ASSERT_EQ(essl_scan_number(&pool, long_text.c_str(), 0, &negative, value, &exponent), 1);
    EXPECT_EQ(exponent, 4 - 1);
    // 801 ones: nine times it, plus 1, is 10^801.
    essl_bigint *power = essl_bigint_new(&pool);
    // Starting from 1, the loop below multiplies by ten once more than the digit limit, giving
    // 10^801.
    ASSERT_EQ(essl_bigint_set_i64(&pool, power, 1), 1);
    for (int i = 0; i <= ESSL_LITERAL_SIGNIFICANT_DIGITS; i++)
        ASSERT_EQ(essl_bigint_mul_small_add(&pool, power, 10, 0), 1);
    ASSERT_EQ(essl_bigint_mul_small_add(&pool, value, 9, 1), 1);
    int greater = -1;
    int less = -1;
    // The two numbers are equal exactly when neither is greater than the other, so the comparison
    // is made both ways.
    ASSERT_EQ(essl_bigint_greater(&pool, value, power, &greater), 1);
    ASSERT_EQ(essl_bigint_greater(&pool, power, value, &less), 1);
    EXPECT_FALSE(greater || less);
    const std::string zeros = std::string(ESSL_LITERAL_SIGNIFICANT_DIGITS, '1') + "0000";
    ASSERT_EQ(essl_scan_number(&pool, zeros.c_str(), 0, &negative, value, &exponent), 1);
    EXPECT_EQ(exponent, 4) << "dropped zeros add nothing";
}

// Big integers against 128-bit arithmetic.
TEST_F(LiteralTest, BigIntegersAgreeWithWideArithmetic)
{
    std::mt19937_64 random(5);
    // The low 128 bits as a signed number; higher words only repeat the sign.
    auto value_of = [](const essl_bigint *b) {
        unsigned __int128 v = 0;
        for (int64_t i = std::min<int64_t>(b->count, 4) - 1; i >= 0; i--)
            v = (v << 32) | b->words[i];
        if (b->count < 4 && (b->words[b->count - 1] >> 31) != 0)
            v |= ~static_cast<unsigned __int128>(0) << (32 * b->count);
        for (uint32_t i = 4; i < b->count; i++)
            EXPECT_EQ(b->words[i], (b->words[3] >> 31) != 0 ? 0xFFFFFFFFu : 0u);
        return static_cast<__int128>(v);
    };
    // A number is trimmed when its top word is not a mere repetition of the sign below it. The
    // words {5, 0} are one too long, but {0x80000000, 0} needs its zero, since without it the
    // value would read as negative.
    auto trimmed = [](const essl_bigint *b) {
        if (b->count < 2)
            return true;
        const uint32_t top = b->words[b->count - 1];
        const uint32_t below = b->words[b->count - 2] >> 31;
        return !((top == 0 && below == 0) || (top == 0xFFFFFFFFu && below != 0));
    };
    for (int i = 0; i < 2000; i++) {
        // The random arithmetic shift spreads the operands over all magnitudes, from full 64-bit
        // values down to 0 and -1.
        const int64_t x = static_cast<int64_t>(random()) >> (random() % 64);
        const int64_t y = static_cast<int64_t>(random()) >> (random() % 64);
        essl_bigint *a = essl_bigint_new(&pool);
        essl_bigint *b = essl_bigint_new(&pool);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        ASSERT_EQ(essl_bigint_set_i64(&pool, a, x), 1);
        ASSERT_EQ(essl_bigint_set_i64(&pool, b, y), 1);
        ASSERT_TRUE(trimmed(a));
        ASSERT_EQ(value_of(a), x);

        essl_bigint *product = essl_bigint_mul(&pool, a, b);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(value_of(product), static_cast<__int128>(x) * y) << x << " * " << y;
        EXPECT_TRUE(trimmed(product));

        int greater = -1;
        ASSERT_EQ(essl_bigint_greater(&pool, a, b, &greater), 1);
        EXPECT_EQ(greater != 0, x > y) << x << " > " << y;

        // The sum replaces a, and the negation then acts on that sum. This is why a is set to x
        // again before each shift below, while b has to keep y for the division.
        ASSERT_EQ(essl_bigint_add(&pool, a, b), 1);
        EXPECT_EQ(value_of(a), static_cast<__int128>(x) + y) << x << " + " << y;
        EXPECT_TRUE(trimmed(a));
        ASSERT_EQ(essl_bigint_negate(&pool, a), 1);
        EXPECT_EQ(value_of(a), -(static_cast<__int128>(x) + y));

        // Shifts stay below 60, so the largest result, 2^63 * 2^59, still fits the 128-bit
        // reference.
        const uint32_t shift = static_cast<uint32_t>(random() % 60);
        ASSERT_EQ(essl_bigint_set_i64(&pool, a, x), 1);
        ASSERT_EQ(essl_bigint_shift_left(&pool, a, shift), 1);
        EXPECT_EQ(value_of(a), static_cast<__int128>(x) * (static_cast<__int128>(1) << shift));
        EXPECT_TRUE(trimmed(a));
        ASSERT_EQ(essl_bigint_set_i64(&pool, a, x), 1);
        ASSERT_EQ(essl_bigint_shift_right(&pool, a, shift), 1);
        // A right shift of a negative number rounds towards minus infinity, not towards zero: -5
        // shifted by 1 is -3.
        EXPECT_EQ(value_of(a), x >> shift);

        // The sticky shift and the division are checked for a non-negative x and a positive y,
        // which also keeps zero out of the divisor.
        if (x >= 0 && y > 0) {
            ASSERT_EQ(essl_bigint_set_i64(&pool, a, x), 1);
            int sticky = -1;
            // The flag tells whether a one bit was shifted out: 13 shifted by 2 gives 3 and sets
            // it, because 13 & 3 is 1, while 12 gives 3 and leaves it clear.
            essl_bigint *shifted = essl_bigint_shift_right_sticky(&pool, a, shift, &sticky);
            ASSERT_NE(shifted, nullptr);
            EXPECT_EQ(value_of(shifted), x >> shift);
            EXPECT_EQ(sticky != 0, (x & ((int64_t{1} << shift) - 1)) != 0);
            int inexact = -1;
            // Dividing the earlier product by y must return x with nothing left over. The second
            // division usually has a remainder: 7 / 2 gives 3 and reports inexact.
            essl_bigint *quotient = essl_bigint_divide(&pool, product, b, &inexact);
            ASSERT_NE(quotient, nullptr);
            EXPECT_EQ(value_of(quotient), x);
            EXPECT_EQ(inexact, 0);
            ASSERT_EQ(essl_bigint_set_i64(&pool, a, x), 1);
            quotient = essl_bigint_divide(&pool, a, b, &inexact);
            ASSERT_NE(quotient, nullptr);
            EXPECT_EQ(value_of(quotient), x / y);
            EXPECT_EQ(inexact != 0, x % y != 0);
        }
    }
    // Growing a value word by word, then taking one back out.
    essl_bigint *a = essl_bigint_new(&pool);
    ASSERT_EQ(essl_bigint_set_i64(&pool, a, 0), 1);
    // Zero still occupies one word, which the top-word reads above rely on.
    EXPECT_EQ(a->count, 1u);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(essl_bigint_mul_small_add(&pool, a, 0x10000, 0xFFFF), 1);
    // Each of the 20 rounds appends 16 one bits, giving 2^320 - 1. Shifting out 300 leaves twenty
    // ones, 0xFFFFF, and a further 64 exceeds what is left and must give zero.
    EXPECT_EQ(essl_bigint_bit_length(a), 320u);
    ASSERT_EQ(essl_bigint_shift_right(&pool, a, 300), 1);
    EXPECT_EQ(essl_bigint_low64(a), 0xFFFFFu);
    ASSERT_EQ(essl_bigint_shift_right(&pool, a, 64), 1);
    EXPECT_TRUE(essl_bigint_is_zero(a));
    // Bit 31 is the sign bit of a single word, so the result needs a second zero word to keep
    // 0x80000000 from reading as -2^31.
    ASSERT_EQ(essl_bigint_or_small(&pool, a, 0x80000000u), 1);
    EXPECT_EQ(value_of(a), 0x80000000) << "stays positive";
}

} // namespace
