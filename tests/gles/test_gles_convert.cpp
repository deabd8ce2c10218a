// State value conversion: one table of cases over the rules, run under every
// rounding mode a thread may set; the fixed-point to float rule against
// exact division; arrays converted in place and unaligned.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "gles/api/vexa_gles_convert.h"

namespace {

// A value of any state type, held as raw bytes beside its type code. Bytes beyond the type's size
// are zero.
struct Value {
    gles_value_type type;
    uint64_t bits;
};

// Copies the object representation, so NaN, the sign of zero and odd boolean bytes survive
// unchanged. Starting from zero lets the tests compare all 64 bits, which also catches a
// conversion that writes too many bytes: an int of -1 must set four bytes and leave the other four
// clear.
template <typename T> Value value_of(gles_value_type type, T v)
{
    static_assert(sizeof(T) <= sizeof(uint64_t), "fits");
    Value out{type, 0};
    memcpy(&out.bits, &v, sizeof(v));
    return out;
}

Value fl(float v)
{
    return value_of(GLES_VALUE_FLOAT, v);
}
Value i32(int32_t v)
{
    return value_of(GLES_VALUE_INT, v);
}
// Stored just like a plain int; only the type code differs, and it decides the scaling. A float of
// 1.0 becomes 1 as a plain int and 2147483647 here.
Value unit_i32(int32_t v)
{
    return value_of(GLES_VALUE_UNIT_INT, v);
}
Value u32(uint32_t v)
{
    return value_of(GLES_VALUE_UINT, v);
}
// Full scale is 2^32 - 1, which stands for 1.0.
Value unit_u32(uint32_t v)
{
    return value_of(GLES_VALUE_UNIT_UINT, v);
}
// Takes any byte, not just 0 and 1, so that a case can feed in 7.
Value boolean(uint8_t v)
{
    return value_of(GLES_VALUE_BOOLEAN, v);
}
// The argument is the raw 16.16 pattern and not the number it stands for: 65536 means 1.0 and
// 32768 means 0.5.
Value fixed(int32_t v)
{
    return value_of(GLES_VALUE_FIXED, v);
}
Value i64(int64_t v)
{
    return value_of(GLES_VALUE_INT64, v);
}
// Wider storage, but the same scale as the 32-bit kind: 1.0 is 2147483647 here too, not the
// largest 64-bit value.
Value unit_i64(int64_t v)
{
    return value_of(GLES_VALUE_UNIT_INT64, v);
}
Value u64(uint64_t v)
{
    return value_of(GLES_VALUE_UINT64, v);
}
// Full scale is 2^32 - 1, as for the 32-bit kind, so 2147483648 is about one half.
Value unit_u64(uint64_t v)
{
    return value_of(GLES_VALUE_UNIT_UINT64, v);
}

// One conversion: the type codes of the two values select the rule, and the text names the case
// when it fails.
struct ConvertCase {
    const char *what;
    Value in;
    Value out;
};

// The limits are the expected results wherever a conversion saturates.
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The table of cases, grouped by rule. For the unit-scaled targets the float is first clamped, to
// -1..1 when signed and 0..1 when unsigned, then scaled and truncated: 0.5 * 2147483647 is
// 1073741823.5 and gives 1073741823, while 3.0 counts as 1.0. NaN gives 0 for every numeric target
// in the table, but 1 as a boolean because it is not zero.
const std::vector<ConvertCase> &convert_cases()
{
    // Integers change size without rescaling, even between unit-scaled codes. Going wider keeps
    // the value: -5 stays -5, and the largest uint becomes 4294967295. Going narrower, the cases
    // that do not fit give all bits set, neither the low half nor the nearest limit: 2^32 as int
    // is -1, and -5 as uint is 0xFFFFFFFF. Booleans are read as zero or non-zero, so a byte of 7
    // becomes int 1, yet copied to a boolean it stays 7.
    static const std::vector<ConvertCase> cases = {
        // S: colour-like state read as integers.
        {"1.0 as unit int", fl(1.0f), unit_i32(2147483647)},
        {"-1.0 as unit int", fl(-1.0f), unit_i32(-2147483647)},
        {"0.5 as unit int", fl(0.5f), unit_i32(1073741823)},
        {"-2.0 as unit int", fl(-2.0f), unit_i32(-2147483647)},
        {"3.0 as unit int", fl(3.0f), unit_i32(2147483647)},
        {"0.5 as unit uint", fl(0.5f), unit_u32(2147483647u)},
        {"1.0 as unit uint", fl(1.0f), unit_u32(kU32Max)},
        {"-0.5 as unit uint", fl(-0.5f), unit_u32(0)},
        {"1.0 as unit int64", fl(1.0f), unit_i64(2147483647)},
        {"-1.0 as unit int64", fl(-1.0f), unit_i64(-2147483647)},
        {"1.0 as unit uint64", fl(1.0f), unit_u64(kU32Max)},
        {"NaN as unit int", fl(kNaN), unit_i32(0)},
        {"NaN as unit uint", fl(kNaN), unit_u32(0)},
        // R: nearest, ties to even, saturated.
        {"2.5 as int", fl(2.5f), i32(2)},
        {"3.5 as int", fl(3.5f), i32(4)},
        {"-0.5 as int", fl(-0.5f), i32(0)},
        {"-2.5 as int", fl(-2.5f), i32(-2)},
        {"2.6 as int", fl(2.6f), i32(3)},
        {"-3.7 as int", fl(-3.7f), i32(-4)},
        {"0.5 as uint", fl(0.5f), u32(0)},
        {"1.5 as uint", fl(1.5f), u32(2)},
        {"2.5 as int64", fl(2.5f), i64(2)},
        {"3.5 as uint64", fl(3.5f), u64(4)},
        {"1e10 as int", fl(1e10f), i32(kI32Max)},
        {"1e10 as uint", fl(1e10f), u32(kU32Max)},
        {"2^31 as int", fl(2147483648.0f), i32(kI32Max)},
        {"-2^31 as int", fl(-2147483648.0f), i32(kI32Min)},
        {"-1e10 as int", fl(-1e10f), i32(kI32Min)},
        {"2^32 as uint", fl(4294967296.0f), u32(kU32Max)},
        {"-1.0 as uint", fl(-1.0f), u32(0)},
        {"2^40 as int64", fl(1099511627776.0f), i64(1099511627776)},
        {"2^63 as int64", fl(9223372036854775808.0f), i64(kI64Max)},
        {"-1e30 as int64", fl(-1e30f), i64(kI64Min)},
        {"2^64 as uint64", fl(18446744073709551616.0f), u64(kU64Max)},
        {"-1.0 as uint64", fl(-1.0f), u64(0)},
        {"NaN as int", fl(kNaN), i32(0)},
        {"NaN as uint", fl(kNaN), u32(0)},
        {"NaN as int64", fl(kNaN), i64(0)},
        {"NaN as uint64", fl(kNaN), u64(0)},
        {"infinity as int", fl(kInf), i32(kI32Max)},
        {"-infinity as uint64", fl(-kInf), u64(0)},
        // X: to 16.16, truncated and saturated.
        {"40000.0 as fixed", fl(40000.0f), fixed(kI32Max)},
        {"-40000.0 as fixed", fl(-40000.0f), fixed(kI32Min)},
        {"1.5 as fixed", fl(1.5f), fixed(98304)},
        {"-1.5 as fixed", fl(-1.5f), fixed(-98304)},
        {"32768.0 as fixed", fl(32768.0f), fixed(kI32Max)},
        {"-32768.0 as fixed", fl(-32768.0f), fixed(kI32Min)},
        {"1e-5 as fixed", fl(1e-5f), fixed(0)},
        {"-1e-5 as fixed", fl(-1e-5f), fixed(0)},
        {"NaN as fixed", fl(kNaN), fixed(0)},
        {"infinity as fixed", fl(kInf), fixed(kI32Max)},
        {"-infinity as fixed", fl(-kInf), fixed(kI32Min)},
        {"int 3 as fixed", i32(3), fixed(196608)},
        {"int -3 as fixed", i32(-3), fixed(-196608)},
        {"int 40000 as fixed", i32(40000), fixed(kI32Max)},
        {"uint 7 as fixed", u32(7), fixed(7 * 65536)},
        {"unit int max as fixed", unit_i32(2147483647), fixed(65536)},
        {"unit uint max as fixed", unit_u32(kU32Max), fixed(65536)},
        {"int64 -2 as fixed", i64(-2), fixed(-131072)},
        {"uint64 max as fixed", u64(kU64Max), fixed(kI32Max)},
        {"unit uint64 half as fixed", unit_u64(2147483648u), fixed(32768)},
        // N and U: to float.
        {"int 7 as float", i32(7), fl(7.0f)},
        {"int 2^24+1 as float", i32(16777217), fl(16777216.0f)},
        {"int 2^24+3 as float", i32(16777219), fl(16777220.0f)},
        {"uint max as float", u32(kU32Max), fl(4294967296.0f)},
        {"int64 min as float", i64(kI64Min), fl(-9223372036854775808.0f)},
        {"uint64 max as float", u64(kU64Max), fl(18446744073709551616.0f)},
        {"unit int max as float", unit_i32(2147483647), fl(1.0f)},
        {"unit int -max as float", unit_i32(-2147483647), fl(-1.0f)},
        {"unit uint max as float", unit_u32(kU32Max), fl(1.0f)},
        {"unit int64 max as float", unit_i64(2147483647), fl(1.0f)},
        {"unit uint64 max as float", unit_u64(kU32Max), fl(1.0f)},
        // copy: no rescaling between plain and unit-scaled codes of one size.
        {"unit int 5 as int", unit_i32(5), i32(5)},
        {"int -1 as unit uint", i32(-1), unit_u32(kU32Max)},
        {"int64 -1 as uint64", i64(-1), u64(kU64Max)},
        {"unit uint64 as int64", unit_u64(12345), i64(12345)},
        {"boolean 7 as boolean", boolean(7), boolean(7)},
        // W and K.
        {"int -1 as uint64", i32(-1), u64(kU64Max)},
        {"unit int -5 as int64", unit_i32(-5), i64(-5)},
        {"uint max as int64", u32(kU32Max), i64(4294967295)},
        {"unit uint max as unit int64", unit_u32(kU32Max), unit_i64(4294967295)},
        {"int64 -1 as int", i64(-1), i32(-1)},
        {"int64 2^32 as int", i64(4294967296), i32(-1)},
        {"int64 -5 as uint", i64(-5), u32(kU32Max)},
        {"uint64 5 as int", u64(5), i32(5)},
        {"unit int64 7 as unit uint", unit_i64(7), unit_u32(7)},
        // B and T.
        {"-0.0 as boolean", fl(-0.0f), boolean(0)},
        {"0.25 as boolean", fl(0.25f), boolean(1)},
        {"NaN as boolean", fl(kNaN), boolean(1)},
        {"int -7 as boolean", i32(-7), boolean(1)},
        {"int 0 as boolean", i32(0), boolean(0)},
        {"fixed 1 as boolean", fixed(1), boolean(1)},
        {"int64 2^40 as boolean", i64(1099511627776), boolean(1)},
        {"uint64 0 as boolean", u64(0), boolean(0)},
        {"boolean as float", boolean(1), fl(1.0f)},
        {"byte 7 as int", boolean(7), i32(1)},
        {"boolean as unit int", boolean(1), unit_i32(1)},
        {"boolean as fixed", boolean(1), fixed(65536)},
        {"false as fixed", boolean(0), fixed(0)},
        {"boolean as int64", boolean(1), i64(1)},
        {"boolean as unit uint64", boolean(1), unit_u64(1)},
        // F and its compositions.
        {"fixed 1 as float", fixed(1), fl(1.52587890625e-05f)},
        {"fixed max as float", fixed(kI32Max), fl(32767.998046875f)},
        {"fixed min as float", fixed(kI32Min), fl(-32768.0f)},
        {"fixed 0 as float", fixed(0), fl(0.0f)},
        {"fixed 2.5 as int", fixed(0x28000), i32(2)},
        {"fixed 3.5 as int", fixed(0x38000), i32(4)},
        {"fixed -1/65536 as uint", fixed(-1), u32(0)},
        {"fixed min as int", fixed(kI32Min), i32(-32768)},
        {"fixed max as int64", fixed(kI32Max), i64(32768)},
        {"fixed 1.0 as unit int", fixed(65536), unit_i32(2147483647)},
        {"fixed 0.5 as unit uint", fixed(32768), unit_u32(2147483647u)},
        {"fixed -2.0 as unit int64", fixed(-131072), unit_i64(-2147483647)},
        {"fixed 1.0 as unit uint64", fixed(65536), unit_u64(kU32Max)},
    };
    // Fixed-point sources go through float on their way to integers, which explains the largest
    // one: 0x7FFFFFFF first becomes 32767.998046875 and then rounds to 32768. The list is a static
    // local, so it is built once and the returned reference stays valid.
    return cases;
}

// Runs the whole table under each of the four rounding modes. The expected bits are the same each
// time, so the conversion may not depend on the caller's mode, nor may it leave that mode changed.
TEST(GlesConvert, CasesGiveTheSameResultUnderEveryRoundingMode)
{
    const std::vector<ConvertCase> &cases = convert_cases();
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        SCOPED_TRACE(mode);
        // Stops the test if the mode cannot be set, since the cases would then run under the wrong
        // one.
        ASSERT_EQ(fesetround(mode), 0);
        for (const ConvertCase &c : cases) {
            SCOPED_TRACE(c.what);
            // Cleared for each case, because smaller types overwrite just part of it and the
            // comparison covers all eight bytes.
            uint64_t out = 0;
            gles_convert_values(&out, c.out.type, &c.in.bits, c.in.type, 1);
            // Comparing bits and not numbers tells 0.0 from -0.0.
            EXPECT_EQ(out, c.out.bits) << std::hex << "0x" << out << " wanted 0x" << c.out.bits;
            // The thread's own mode is left as it was.
            EXPECT_EQ(fegetround(), mode);
        }
    }
    // The rounding mode belongs to the thread, so later tests would otherwise inherit the last one
    // tried.
    fesetround(FE_TONEAREST);
}

TEST(GlesConvert, FixedToFloatIsExactDivisionTruncatedTo24Bits)
{
    // The smallest step is 1 / 65536, a power of two, and therefore exact.
    EXPECT_EQ(gles_fixed_to_float(1), 1.52587890625e-05f);
    // This value has 31 significant bits and a float keeps 24. Dropping the low seven leaves
    // 0x7FFFFF80, and divided by 65536 that is 32767.998046875. Rounding to nearest would give
    // 32768.0.
    EXPECT_EQ(gles_fixed_to_float(0x7FFFFFFF), 32767.998046875f);
    EXPECT_EQ(gles_fixed_to_float(static_cast<int32_t>(0x80000000u)), -32768.0f);
    // Checked apart because -0.0 == 0.0, so an equality test would accept the wrong sign.
    EXPECT_FALSE(std::signbit(gles_fixed_to_float(0)));

    // Exhaustive over all 2^32 values with VEXA_GLES_EXHAUSTIVE=1.
    const char *exhaustive = getenv("VEXA_GLES_EXHAUSTIVE");
    // The normal run takes every 4093rd value, about 1.05 million in all. The stride is odd, so
    // the low bits vary from one value to the next. Only the exact text 1 selects the full run.
    uint64_t stride = exhaustive != nullptr && strcmp(exhaustive, "1") == 0 ? 1 : 4093;
    // The first batch holds the edges: 0xFFFFFF still fits in 24 bits, 0x1000001 is the first
    // value that does not, and the extremes follow.
    std::vector<int32_t> values = {0, 1, -1, 0xFFFFFF, 0x1000000, 0x1000001, -0x1000001, kI32Max, -kI32Max, kI32Min};
    size_t mismatches = 0;
    // Wider than the values it generates. A 32-bit counter would wrap round to 0 and the filling
    // loop would never see the end of the range.
    uint64_t next = 0;
    // Each turn checks one batch and then refills it. A refill that adds nothing means the range
    // is used up, and ends the loop.
    while (!values.empty()) {
        // The double quotient is exact; converting it toward zero drops the
        // bits past the 24 a float holds.
        ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
        // The expected values are worked out in a pass of their own, because they need rounding
        // toward zero while the code under test must not be helped by it.
        std::vector<float> expected(values.size());
        for (size_t k = 0; k < values.size(); k++)
            expected[k] = static_cast<float>(static_cast<double>(values[k]) / 65536.0);
        // Back to nearest before the conversions run, so they have to truncate by themselves.
        fesetround(FE_TONEAREST);

        // The same inputs also go through the array conversion, which must agree bit for bit with
        // the single-value function.
        std::vector<float> table(values.size());
        gles_convert_values(table.data(), GLES_VALUE_FLOAT, values.data(), GLES_VALUE_FIXED,
                            static_cast<uint32_t>(values.size()));
        for (size_t k = 0; k < values.size(); k++) {
            float single = gles_fixed_to_float(values[k]);
            bool same = memcmp(&single, &expected[k], sizeof(float)) == 0 &&
                        memcmp(&table[k], &expected[k], sizeof(float)) == 0;
            // The counter moves only on a mismatch, since the left side is tested first. It counts
            // them all but prints just the first eight, which keeps a broken full run readable.
            if (!same && mismatches++ < 8)
                ADD_FAILURE() << "fixed 0x" << std::hex << static_cast<uint32_t>(values[k]) << ": " << single << " / "
                              << table[k] << " wanted " << expected[k];
        }
        values.clear();
        // Batches stop at 2^20 values to bound the memory used. With the normal stride the first
        // refill is full and the second holds the remaining 769.
        for (; next <= 0xFFFFFFFFu && values.size() < (1u << 20); next += stride)
            values.push_back(static_cast<int32_t>(static_cast<uint32_t>(next)));
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(GlesConvert, ArraysConvertInPlaceAndUnaligned)
{
    // The buffer is aligned to 8, so one byte in is certain to be misaligned for every type wider
    // than a byte.
    alignas(8) unsigned char buffer[1 + 4 * 8];
    unsigned char *odd = buffer + 1;
    const int32_t ints[] = {1, -2, 3, 40000};
    memcpy(odd, ints, sizeof(ints));
    // Source and destination are the same memory. Both types take four bytes, so each result
    // replaces exactly the element it came from.
    gles_convert_values(odd, GLES_VALUE_FLOAT, odd, GLES_VALUE_INT, 4);
    float floats[4];
    memcpy(floats, odd, sizeof(floats));
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], -2.0f);
    EXPECT_EQ(floats[2], 3.0f);
    EXPECT_EQ(floats[3], 40000.0f);
    // Converts the floats just produced, again in place, so the two rules run one after the other
    // on the same bytes.
    gles_convert_values(odd, GLES_VALUE_FIXED, odd, GLES_VALUE_FLOAT, 4);
    int32_t fixeds[4];
    memcpy(fixeds, odd, sizeof(fixeds));
    EXPECT_EQ(fixeds[0], 65536);
    EXPECT_EQ(fixeds[1], -131072);
    EXPECT_EQ(fixeds[2], 196608);
    // 40000 * 65536 does not fit in 32 bits, so the last element saturates.
    EXPECT_EQ(fixeds[3], kI32Max);

    // Between sizes, into a separate array: each element lands in its slot.
    const float colour[4] = {0.0f, -1.0f, 0.5f, 1.0f};
    // The fifth element is a guard: it must still be 77 after four are converted.
    int64_t wide[5] = {0, 0, 0, 0, 77};
    gles_convert_values(wide, GLES_VALUE_UNIT_INT64, colour, GLES_VALUE_FLOAT, 4);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], -2147483647);
    EXPECT_EQ(wide[2], 1073741823);
    EXPECT_EQ(wide[3], 2147483647);
    EXPECT_EQ(wide[4], 77);
    // Guards on both sides of the three bytes written, and a destination that starts at an odd
    // offset.
    uint8_t flags[5] = {9, 9, 9, 9, 9};
    gles_convert_values(flags + 1, GLES_VALUE_BOOLEAN, colour, GLES_VALUE_FLOAT, 3);
    EXPECT_EQ(flags[0], 9);
    EXPECT_EQ(flags[1], 0);
    // Any non-zero value counts as true, so -1.0 and 0.5 both give 1.
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[3], 1);
    EXPECT_EQ(flags[4], 9);
}

TEST(GlesConvert, SizesAndUnknownTypes)
{
    // Listed in the order of the type codes: the single 1 is the boolean, and the four 8s at the
    // end are the 64-bit types.
    const uint32_t sizes[GLES_VALUE_TYPE_COUNT] = {4, 4, 4, 4, 4, 1, 4, 8, 8, 8, 8};
    for (uint32_t type = 0; type < GLES_VALUE_TYPE_COUNT; type++)
        EXPECT_EQ(gles_value_type_size(static_cast<gles_value_type>(type)), sizes[type]) << type;
    // Code 11 is one past the last known type. Its size is reported as 4, though converting to it
    // writes nothing.
    EXPECT_EQ(gles_value_type_size(static_cast<gles_value_type>(11)), 4u);

    // An unknown type or no elements: nothing is written.
    uint64_t out = 0x5555555555555555u;
    const float one = 1.0f;
    // The three ways to get no output, in turn: an unknown destination type, an unknown source
    // type and a count of zero. The pattern in the output must survive all of them.
    gles_convert_values(&out, static_cast<gles_value_type>(11), &one, GLES_VALUE_FLOAT, 1);
    gles_convert_values(&out, GLES_VALUE_INT, &one, static_cast<gles_value_type>(200), 1);
    gles_convert_values(&out, GLES_VALUE_INT, &one, GLES_VALUE_FLOAT, 0);
    EXPECT_EQ(out, 0x5555555555555555u);
}

} // namespace
