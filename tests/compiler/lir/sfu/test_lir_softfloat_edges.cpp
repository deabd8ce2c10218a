// The boundary cases of the soft-float library as one table per result
// shape: each row is a call and its expected pattern in every mode it takes.

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// These are raw bit patterns, not C++ floats, so NaN payloads and the sign of zero survive every
// comparison in the tests. F32_MAX is the pattern just below F32_INF, so an overflowing row shows
// directly whether a mode goes to infinity or stops at the largest finite value.
const uint32_t F32_ONE = 0x3f800000, F32_INF = 0x7f800000, F32_MAX = 0x7f7fffff;
const uint64_t F64_INF = 0x7ff0000000000000ull, F64_ONE = 0x3ff0000000000000ull;
const uint64_t ANY = ~0ull; // mode not taken by the row

// One call under modes 0 to 5 and the pattern expected in each.
struct ModeCase {
    // Label streamed into the failure message together with the mode, since the loop in check
    // reports the same source position for every row.
    const char *what;
    // std::function lets rows with capturing and non-capturing lambdas share one array. The return
    // type widens every result to 64 bits: unsigned patterns are zero-extended, while signed
    // results have to be sign-extended the same way here and in the expected column.
    std::function<uint64_t(int)> call;
    // Indexed by mode. The tables fix the meaning: 0 rounds toward plus infinity, 1 toward minus
    // infinity, 2 toward zero, 3 to nearest with ties to even, 4 to nearest with ties away from
    // zero, 5 to odd. For 2.5 rounded to an integral value, modes 0 to 4 give 3, 2, 2, 2, 3.
    uint64_t expected[6];
};

// The array decays to a pointer here, so the row count has to be computed by the caller, where
// sizeof still sees the whole array. The checks are EXPECT, not ASSERT, so one wrong mode does not
// hide the results of the remaining modes and rows.
void check(const ModeCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        for (int mode = 0; mode < 6; mode++) {
            // The test comes before the call, not just before the comparison. A function that does
            // not take a mode asserts on it in debug builds, so calling it and ignoring the result
            // would abort the test program.
            if (cases[i].expected[mode] == ANY)
                continue;
            EXPECT_EQ(cases[i].call(mode), cases[i].expected[mode]) << cases[i].what << " in mode " << mode;
        }
}

// Each row is checked in binary32 and binary64, and in binary16 where the operands allow it, so
// the three widths have to agree on one set of answers. Zeros of opposite sign compare equal, and
// any NaN operand makes all three relations false.
TEST(LirSoftfloat, ComparisonsOnZerosAndNaNs)
{
    struct Cmp {
        uint64_t a, b;
        // Expected results as 0 or 1. An unordered pair has 0 in all three columns, so le cannot
        // be derived by negating lt with the operands swapped: for 1 and a NaN that would give 1.
        int eq, lt, le;
    };
    // binary32 patterns, widened exactly for the binary64 row and narrowed
    // for the binary16 row (all exact here).
    const Cmp cases[] = {
        {0x00000000, 0x80000000, 1, 0, 1}, {0x80000000, 0x00000000, 1, 0, 1}, {0x7fc00000, 0x7fc00000, 0, 0, 0},
        {0x7f800001, F32_ONE, 0, 0, 0},    {F32_ONE, 0xffc00000, 0, 0, 0},    {0xbf800000, 0x80000000, 0, 1, 1},
        {F32_INF, F32_MAX, 0, 0, 0},       {0xff800000, F32_INF, 0, 1, 1},    {0x00000001, 0x00000000, 0, 0, 0},
        {0x80000001, 0x00000000, 0, 1, 1}, {F32_ONE, F32_ONE, 1, 0, 1},
    };
    for (const Cmp &c : cases) {
        // The casts lose nothing, because the table holds 32-bit patterns in 64-bit fields.
        uint32_t a = (uint32_t)c.a, b = (uint32_t)c.b;
        EXPECT_EQ(softfloat_f32_eq(a, b), c.eq) << std::hex << a << " " << b;
        EXPECT_EQ(softfloat_f32_lt(a, b), c.lt) << std::hex << a << " " << b;
        EXPECT_EQ(softfloat_f32_le(a, b), c.le) << std::hex << a << " " << b;
        // Widening turns the binary32 subnormals into normal binary64 numbers: 2^-149 has an
        // ordinary exponent there. The same rows therefore exercise the subnormal path in one
        // width and the normal path in the other.
        uint64_t da = softfloat_f32_to_f64(a), db = softfloat_f32_to_f64(b);
        // The signalling NaN is quiet after widening and still unordered.
        EXPECT_EQ(softfloat_f64_eq(da, db), c.eq);
        EXPECT_EQ(softfloat_f64_lt(da, db), c.lt);
        EXPECT_EQ(softfloat_f64_le(da, db), c.le);
        // In mode 2 a magnitude of 2^-149 would narrow to zero and then compare equal to the zero
        // beside it, which contradicts the 0 in the eq column of both rows.
        if (a == 0x00000001 || a == 0x80000001)
            continue; // no binary16 counterpart
        // Upper bits of binary16 arguments are ignored.
        uint32_t ha = softfloat_f32_to_f16(a, 2) | 0xabcd0000u, hb = softfloat_f32_to_f16(b, 2);
        // Only the first operand carries junk in its upper half, so a comparison that used all 32
        // bits would break the equal rows. Narrowing in mode 2 also matters for F32_MAX: it
        // becomes 0x7bff, the largest finite binary16 value, and stays below infinity as the row
        // expects, where mode 3 would make both operands infinite.
        EXPECT_EQ(softfloat_f16_eq(ha, hb), c.eq);
        EXPECT_EQ(softfloat_f16_lt(ha, hb), c.lt);
        EXPECT_EQ(softfloat_f16_le(ha, hb), c.le);
    }
    // The total order separates patterns that le treats as equal or unordered. Here -0 is strictly
    // below +0, a negative NaN lies below minus infinity, and positive NaNs are ordered by
    // payload, so payload 2 is not below or equal to payload 1.
    EXPECT_EQ(softfloat_f32_total_le(0x80000000, 0x00000000), 1);
    EXPECT_EQ(softfloat_f32_total_le(0x00000000, 0x80000000), 0);
    EXPECT_EQ(softfloat_f32_total_le(0xffc00000, 0xff800000), 1);
    EXPECT_EQ(softfloat_f32_total_le(0x7fc00002, 0x7fc00001), 0);
}

// Min and max propagate a NaN operand, while the _num forms return the number when just one
// operand is a NaN. With two NaNs a positive one is preferred to a negative one, and between equal
// signs the larger payload wins, whatever the argument order.
TEST(LirSoftfloat, MinimumMaximumAndNaNChoice)
{
    const uint64_t qnan = 0x7ff8000000000000ull, x = F64_ONE;
    // The signalling NaN comes back with its quiet bit set and its payload kept: 0x7f800001 |
    // 0x00400000 is 0x7fc00001. The next row shows that the sign is kept as well.
    EXPECT_EQ(softfloat_f32_min(F32_ONE, 0x7f800001), 0x7fc00001u);
    EXPECT_EQ(softfloat_f32_max(0xff800005, F32_ONE), 0xffc00005u);
    EXPECT_EQ(softfloat_f64_min(x, qnan | 3), qnan | 3);
    // Same operands as the row above but the number is returned, which is the whole difference
    // between min and min_num.
    EXPECT_EQ(softfloat_f64_min_num(x, qnan | 3), x);
    EXPECT_EQ(softfloat_f64_max_num(qnan | 3, x), x);
    // With no number to fall back on, the _num form also returns a NaN, chosen by the larger
    // payload.
    EXPECT_EQ(softfloat_f64_max_num(qnan | 3, qnan | 4), qnan | 4);
    EXPECT_EQ(softfloat_f32_min(0x7fc00001, 0x7fc00002), 0x7fc00002u);
    EXPECT_EQ(softfloat_f32_min(0x7fc00002, 0x7fc00001), 0x7fc00002u);
    // The payloads are equal, so only the sign can decide, and the positive NaN wins. The binary16
    // row below has the positive NaN as first operand, so position is not what decides.
    EXPECT_EQ(softfloat_f32_min(0xffc00001, 0x7fc00001), 0x7fc00001u);
    EXPECT_EQ(softfloat_f16_min(0x7e01, 0xfe01), 0x7e01u);
    // Signed zeros: -0 is the smaller in either order; equal operands give b.
    EXPECT_EQ(softfloat_f32_min(0x00000000, 0x80000000), 0x80000000u);
    EXPECT_EQ(softfloat_f32_min(0x80000000, 0x00000000), 0x80000000u);
    EXPECT_EQ(softfloat_f32_max(0x80000000, 0x00000000), 0x00000000u);
    EXPECT_EQ(softfloat_f64_max(0x8000000000000000ull, 0), 0u);
    // As unsigned integers 0xbc00 is greater than 0x3c00, so a comparison of raw patterns would
    // return -1 here instead of 1.
    EXPECT_EQ(softfloat_f16_max(0xbc00, 0x3c00), 0x3c00u);
    // The pick is not quietened; a signalling NaN with a larger quiet key
    // wins over a quiet one, b on a tie.
    EXPECT_EQ(softfloat_f32_pick_nan(F32_ONE, 0x7f800001), 0x7f800001u);
    EXPECT_EQ(softfloat_f32_pick_nan(0x7f800002, F32_ONE), 0x7f800002u);
    // The comparison uses the pattern with the quiet bit set: 0x7f800003 counts as 0x7fc00003,
    // which is above 0x7fc00002, yet it is returned still signalling. In the next row both keys
    // are 0x7fc00002, a tie, so the second operand is returned.
    EXPECT_EQ(softfloat_f32_pick_nan(0x7f800003, 0x7fc00002), 0x7f800003u);
    EXPECT_EQ(softfloat_f32_pick_nan(0x7f800002, 0x7fc00002), 0x7fc00002u);
}

// These conversions take no mode because each value of the narrower format is representable in the
// wider one. The edges are subnormals, which must be normalised, and NaNs, which are quietened
// with the payload moved up to the top of the wider mantissa.
TEST(LirSoftfloat, WideningIsExact)
{
    // The smallest binary16 subnormal is 2^-24. Its binary32 exponent field is 127 - 24 = 103, or
    // 0x67, and the mantissa is zero, which gives 0x33800000.
    EXPECT_EQ(softfloat_f16_to_f32(0x0001), 0x33800000u);
    EXPECT_EQ(softfloat_f16_to_f32(0x83ff), 0xb87fc000u);
    EXPECT_EQ(softfloat_f16_to_f32(0xfc00), 0xff800000u);
    // The payload moves up by 23 - 10 = 13 bits, so 1 becomes 0x2000, and the quiet bit is added.
    // For binary32 to binary64 the shift is 52 - 23 = 29 bits, which turns 1 into 0x20000000.
    EXPECT_EQ(softfloat_f16_to_f32(0x7c01), 0x7fc02000u);
    EXPECT_EQ(softfloat_f16_to_f32(0x8000), 0x80000000u);
    EXPECT_EQ(softfloat_f16_to_f32(0x7bff), 0x477fe000u);
    EXPECT_EQ(softfloat_f32_to_f64(0x7f800001), 0x7ff8000020000000ull);
    EXPECT_EQ(softfloat_f32_to_f64(0x80000001), 0xb6a0000000000000ull);
    EXPECT_EQ(softfloat_f32_to_f64(0xff800000), 0xfff0000000000000ull);
    EXPECT_EQ(softfloat_f32_to_f64(0x80000000), 0x8000000000000000ull);
    EXPECT_EQ(softfloat_f16_to_f32_scaled(0x0001), 0x3a800000u); // 2^-24 x 2^14
    // 1.0 becomes 2^14, with exponent field 127 + 14 = 141, or 0x8d. The factor applies to finite
    // values only: the rows below keep infinity, a quietened NaN and -0 as a plain widening would
    // give them.
    EXPECT_EQ(softfloat_f16_to_f32_scaled(0x3c00), 0x46800000u);
    EXPECT_EQ(softfloat_f16_to_f32_scaled(0xfc00), 0xff800000u);
    EXPECT_EQ(softfloat_f16_to_f32_scaled(0xfd01), 0xffe02000u);
    EXPECT_EQ(softfloat_f16_to_f32_scaled(0x8000), 0x80000000u);
}

// Rows come in positive and negative forms where direction matters, because modes 0 and 1 swap
// roles with the sign while modes 2, 3 and 4 act on the magnitude. The mode 5 column is ANY
// because these conversions are not defined for round to odd.
TEST(LirSoftfloat, NarrowingInEachMode)
{
    // Half of 2^-24, the smallest binary16 subnormal, so it is an exact tie between 0 and 0x0001.
    // Mode 3 takes the even 0 and mode 4 goes away from zero to 0x0001.
    const uint32_t two_m25 = 0x33000000;
    // 65520 lies halfway between 65504 (0x7bff) and 65536, which has no finite pattern, so both
    // nearest modes overflow; 65505 is below that midpoint and stays. Just below 2^-14, rounding
    // up carries from the subnormal 0x03ff into the normal 0x0400. The first NaN row loses its
    // whole payload, and the quiet bit is what keeps 0x7e00 from reading as infinity. The ties 1 +
    // 2^-11 and 1 + 3 x 2^-11 go down to 0x3c00 and up to 0x3c02 in mode 3, the even neighbour
    // each time.
    const ModeCase cases[] = {
        {"sNaN to f16",
         [](int m) { return softfloat_f32_to_f16(0x7f800001, m); },
         {0x7e00, 0x7e00, 0x7e00, 0x7e00, 0x7e00, ANY}},
        {"-NaN payload to f16",
         [](int m) { return softfloat_f32_to_f16(0xff812345, m); },
         {0xfe09, 0xfe09, 0xfe09, 0xfe09, 0xfe09, ANY}},
        {"65520 to f16",
         [](int m) { return softfloat_f32_to_f16(0x477ff000, m); },
         {0x7c00, 0x7bff, 0x7bff, 0x7c00, 0x7c00, ANY}},
        {"65505 to f16",
         [](int m) { return softfloat_f32_to_f16(0x477fe100, m); },
         {0x7c00, 0x7bff, 0x7bff, 0x7bff, 0x7bff, ANY}},
        {"-1e10 to f16",
         [](int m) { return softfloat_f32_to_f16(0xd01502f9, m); },
         {0xfbff, 0xfc00, 0xfbff, 0xfc00, 0xfc00, ANY}},
        {"2^-25 to f16", [=](int m) { return softfloat_f32_to_f16(two_m25, m); }, {0x0001, 0, 0, 0, 0x0001, ANY}},
        {"-2^-25 to f16",
         [=](int m) { return softfloat_f32_to_f16(two_m25 | 0x80000000u, m); },
         {0x8000, 0x8001, 0x8000, 0x8000, 0x8001, ANY}},
        {"3 x 2^-26 to f16",
         [](int m) { return softfloat_f32_to_f16(0x33400000, m); },
         {0x0001, 0, 0, 0x0001, 0x0001, ANY}},
        {"smallest f32 to f16", [](int m) { return softfloat_f32_to_f16(0x00000001, m); }, {0x0001, 0, 0, 0, 0, ANY}},
        {"-tiny to f16",
         [](int m) { return softfloat_f32_to_f16(0x8c000000, m); },
         {0x8000, 0x8001, 0x8000, 0x8000, 0x8000, ANY}},
        {"1.5 x 2^-24 to f16",
         [](int m) { return softfloat_f32_to_f16(0x33c00000, m); },
         {0x0002, 0x0001, 0x0001, 0x0002, 0x0002, ANY}},
        {"just below 2^-14 to f16",
         [](int m) { return softfloat_f32_to_f16(0x387fffff, m); },
         {0x0400, 0x03ff, 0x03ff, 0x0400, 0x0400, ANY}},
        {"1 + 2^-11 to f16",
         [](int m) { return softfloat_f32_to_f16(0x3f801000, m); },
         {0x3c01, 0x3c00, 0x3c00, 0x3c00, 0x3c01, ANY}},
        {"1 + 3 x 2^-11 to f16",
         [](int m) { return softfloat_f32_to_f16(0x3f803000, m); },
         {0x3c02, 0x3c01, 0x3c01, 0x3c02, 0x3c02, ANY}},
        {"f64 max to f32",
         [](int m) { return softfloat_f64_to_f32(0x7fefffffffffffffull, m); },
         {F32_INF, F32_MAX, F32_MAX, F32_INF, F32_INF, ANY}},
        {"f64 2^-150 to f32",
         [](int m) { return softfloat_f64_to_f32(0x3690000000000000ull, m); },
         {1, 0, 0, 0, 1, ANY}},
        {"f64 -2^-1074 to f32",
         [](int m) { return softfloat_f64_to_f32(0x8000000000000001ull, m); },
         {0x80000000, 0x80000001, 0x80000000, 0x80000000, 0x80000000, ANY}},
        {"f64 1 + 2^-24 to f32",
         [](int m) { return softfloat_f64_to_f32(0x3ff0000010000000ull, m); },
         {0x3f800001, F32_ONE, F32_ONE, F32_ONE, 0x3f800001, ANY}},
        {"f64 sNaN to f32",
         [](int m) { return softfloat_f64_to_f32(0xfff0000020000001ull, m); },
         {0xffc00001, 0xffc00001, 0xffc00001, 0xffc00001, 0xffc00001, ANY}},
        {"f64 65520 to f16",
         [](int m) { return softfloat_f64_to_f16(0x40effe0000000000ull, m); },
         {0x7c00, 0x7bff, 0x7bff, 0x7c00, 0x7c00, ANY}},
        {"f64 2^-25 to f16",
         [](int m) { return softfloat_f64_to_f16(0x3e60000000000000ull, m); },
         {0x0001, 0, 0, 0, 0x0001, ANY}},
        {"f64 -inf to f16",
         [](int m) { return softfloat_f64_to_f16(0xfff0000000000000ull, m); },
         {0xfc00, 0xfc00, 0xfc00, 0xfc00, 0xfc00, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// The result stays in the floating-point format, so a negative input that rounds to zero must give
// -0 and not +0. Mode 5 is not taken by these functions.
TEST(LirSoftfloat, RoundingToIntegralValues)
{
    // The 2^23 - 0.5 row is 8388607.5, the last binary32 value with a fraction bit. It is a tie
    // between 8388607, which is odd, and 8388608, so modes 3 and 4 both go up and the carry moves
    // into the exponent: 0x4affffff becomes 0x4b000000. The smallest subnormal shows that mode 0
    // takes any positive fraction to 1, however small.
    const ModeCase cases[] = {
        {"2.5",
         [](int m) { return softfloat_f32_round_to_int(0x40200000, m); },
         {0x40400000, 0x40000000, 0x40000000, 0x40000000, 0x40400000, ANY}},
        {"-0.5",
         [](int m) { return softfloat_f32_round_to_int(0xbf000000, m); },
         {0x80000000, 0xbf800000, 0x80000000, 0x80000000, 0xbf800000, ANY}},
        {"-0.3",
         [](int m) { return softfloat_f32_round_to_int(0xbe99999a, m); },
         {0x80000000, 0xbf800000, 0x80000000, 0x80000000, 0x80000000, ANY}},
        {"0.75",
         [](int m) { return softfloat_f32_round_to_int(0x3f400000, m); },
         {F32_ONE, 0, 0, F32_ONE, F32_ONE, ANY}},
        {"smallest subnormal", [](int m) { return softfloat_f32_round_to_int(1, m); }, {F32_ONE, 0, 0, 0, 0, ANY}},
        {"-1.5",
         [](int m) { return softfloat_f32_round_to_int(0xbfc00000, m); },
         {0xbf800000, 0xc0000000, 0xbf800000, 0xc0000000, 0xc0000000, ANY}},
        {"2^23 - 0.5",
         [](int m) { return softfloat_f32_round_to_int(0x4affffff, m); },
         {0x4b000000, 0x4afffffe, 0x4afffffe, 0x4b000000, 0x4b000000, ANY}},
        {"sNaN",
         [](int m) { return softfloat_f32_round_to_int(0xff800001, m); },
         {0xffc00001, 0xffc00001, 0xffc00001, 0xffc00001, 0xffc00001, ANY}},
        {"f16 2.5",
         [](int m) { return softfloat_f16_round_to_int(0x4100, m); },
         {0x4200, 0x4000, 0x4000, 0x4000, 0x4200, ANY}},
        {"f16 -0.5",
         [](int m) { return softfloat_f16_round_to_int(0xb800, m); },
         {0x8000, 0xbc00, 0x8000, 0x8000, 0xbc00, ANY}},
        {"f64 2.5",
         [](int m) { return softfloat_f64_round_to_int(0x4004000000000000ull, m); },
         {0x4008000000000000ull, 0x4000000000000000ull, 0x4000000000000000ull, 0x4000000000000000ull,
          0x4008000000000000ull, ANY}},
        {"f64 -0.5",
         [](int m) { return softfloat_f64_round_to_int(0xbfe0000000000000ull, m); },
         {0x8000000000000000ull, 0xbff0000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull,
          0xbff0000000000000ull, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Out-of-range values and infinities clamp to the nearest end of the integer range, and NaN gives
// 0. For unsigned targets the lower end is 0, so -0.3 gives 0 even in mode 1, where rounding alone
// would give -1.
TEST(LirSoftfloat, IntegerConversionsSaturate)
{
    // Sign-extends a signed result to 64 bits, so -2 is 0xfffffffffffffffe both from the call and
    // in the table. Leaving it out on one side could compare a 32-bit pattern with a 64-bit one.
    // It is a local object, so lambdas that call it need the [=] capture.
    auto u64 = [](int64_t v) { return (uint64_t)v; };
    // Rows sit on both sides of each limit. 0x4effffff is the largest binary32 value below 2^31
    // and converts exactly to 0x7fffff80, while 2^31 itself clamps to 0x7fffffff. -2^31 fits
    // exactly, so INT32_MIN is the true value there and a clamped one for minus infinity. The
    // largest finite binary16 value, 65504, fits in 16 unsigned bits but clamps to -32768 when
    // negated for the signed type.
    const ModeCase cases[] = {
        {"i32(2^31)",
         [=](int m) { return u64(softfloat_f32_to_i32(0x4f000000, m)); },
         {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, ANY}},
        {"i32(-2^31)",
         [=](int m) { return u64(softfloat_f32_to_i32(0xcf000000, m)); },
         {u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), ANY}},
        {"i32(NaN)", [=](int m) { return u64(softfloat_f32_to_i32(0xffc00000, m)); }, {0, 0, 0, 0, 0, ANY}},
        {"i32(-inf)",
         [=](int m) { return u64(softfloat_f32_to_i32(0xff800000, m)); },
         {u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), u64(INT32_MIN), ANY}},
        {"i32(-2.5)",
         [=](int m) { return u64(softfloat_f32_to_i32(0xc0200000, m)); },
         {u64(-2), u64(-3), u64(-2), u64(-2), u64(-3), ANY}},
        {"i32(-0.5)",
         [=](int m) { return u64(softfloat_f32_to_i32(0xbf000000, m)); },
         {0, u64(-1), 0, 0, u64(-1), ANY}},
        {"i32(2^31 - 128)",
         [=](int m) { return u64(softfloat_f32_to_i32(0x4effffff, m)); },
         {0x7fffff80, 0x7fffff80, 0x7fffff80, 0x7fffff80, 0x7fffff80, ANY}},
        {"u32(-1)", [](int m) { return (uint64_t)softfloat_f32_to_u32(0xbf800000, m); }, {0, 0, 0, 0, 0, ANY}},
        {"u32(-0.3)", [](int m) { return (uint64_t)softfloat_f32_to_u32(0xbe99999a, m); }, {0, 0, 0, 0, 0, ANY}},
        {"u32(+inf)",
         [](int m) { return (uint64_t)softfloat_f32_to_u32(F32_INF, m); },
         {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, ANY}},
        {"u32(2^32 - 256)",
         [](int m) { return (uint64_t)softfloat_f32_to_u32(0x4f7fffff, m); },
         {0xffffff00, 0xffffff00, 0xffffff00, 0xffffff00, 0xffffff00, ANY}},
        {"u32(0.25)", [](int m) { return (uint64_t)softfloat_f32_to_u32(0x3e800000, m); }, {1, 0, 0, 0, 0, ANY}},
        {"u16(0.5)", [](int m) { return (uint64_t)softfloat_f16_to_u16(0x3800, m); }, {1, 0, 0, 0, 1, ANY}},
        {"u16(65504)",
         [](int m) { return (uint64_t)softfloat_f16_to_u16(0x7bff, m); },
         {65504, 65504, 65504, 65504, 65504, ANY}},
        {"u16(+inf)",
         [](int m) { return (uint64_t)softfloat_f16_to_u16(0x7c00, m); },
         {65535, 65535, 65535, 65535, 65535, ANY}},
        {"i16(-65504)",
         [=](int m) { return u64(softfloat_f16_to_i16(0xfbff, m)); },
         {u64(-32768), u64(-32768), u64(-32768), u64(-32768), u64(-32768), ANY}},
        {"i16(-1.5)",
         [=](int m) { return u64(softfloat_f16_to_i16(0xbe00, m)); },
         {u64(-1), u64(-2), u64(-1), u64(-2), u64(-2), ANY}},
        {"i64(2^63)",
         [=](int m) { return u64(softfloat_f64_to_i64(0x43e0000000000000ull, m)); },
         {u64(INT64_MAX), u64(INT64_MAX), u64(INT64_MAX), u64(INT64_MAX), u64(INT64_MAX), ANY}},
        {"i64(-2^63)",
         [=](int m) { return u64(softfloat_f64_to_i64(0xc3e0000000000000ull, m)); },
         {u64(INT64_MIN), u64(INT64_MIN), u64(INT64_MIN), u64(INT64_MIN), u64(INT64_MIN), ANY}},
        {"u64(2^64)",
         [](int m) { return softfloat_f64_to_u64(0x43f0000000000000ull, m); },
         {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ANY}},
        {"u64(2^64 - 2048)",
         [](int m) { return softfloat_f64_to_u64(0x43efffffffffffffull, m); },
         {~0ull - 2047, ~0ull - 2047, ~0ull - 2047, ~0ull - 2047, ~0ull - 2047, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Rounding is needed once an integer has more significant bits than the target mantissa: 24 for
// binary32, 11 for binary16 and 53 for binary64. The minimum signed values have a magnitude that
// the signed type cannot hold, yet they are powers of two and must convert exactly.
TEST(LirSoftfloat, IntegersToFloatingPoint)
{
    // 16777217 is 2^24 + 1, a tie between 2^24 and 2^24 + 2. The 16-bit conversions read just the
    // low half of the argument: 0x12340801 converts as 0x0801 = 2049, and 0x8000 counts as -32768
    // for the signed form. 65535 is above the 65520 midpoint, so it becomes infinity in modes 0, 3
    // and 4. Integer 0 gives +0 in mode 1 too, unlike a sum that cancels.
    const ModeCase cases[] = {
        {"u32 16777217",
         [](int m) { return (uint64_t)softfloat_u32_to_f32(16777217, m); },
         {0x4b800001, 0x4b800000, 0x4b800000, 0x4b800000, 0x4b800001, ANY}},
        {"i32 -16777217",
         [](int m) { return (uint64_t)softfloat_i32_to_f32(-16777217, m); },
         {0xcb800000, 0xcb800001, 0xcb800000, 0xcb800000, 0xcb800001, ANY}},
        {"i32 min",
         [](int m) { return (uint64_t)softfloat_i32_to_f32(INT32_MIN, m); },
         {0xcf000000, 0xcf000000, 0xcf000000, 0xcf000000, 0xcf000000, ANY}},
        {"u32 max",
         [](int m) { return (uint64_t)softfloat_u32_to_f32(0xffffffff, m); },
         {0x4f800000, 0x4f7fffff, 0x4f7fffff, 0x4f800000, 0x4f800000, ANY}},
        {"i32 0", [](int m) { return (uint64_t)softfloat_i32_to_f32(0, m); }, {0, 0, 0, 0, 0, ANY}},
        {"u16 65535",
         [](int m) { return (uint64_t)softfloat_u16_to_f16(0xffff, m); },
         {0x7c00, 0x7bff, 0x7bff, 0x7c00, 0x7c00, ANY}},
        {"u16 2049 in high word",
         [](int m) { return (uint64_t)softfloat_u16_to_f16(0x12340801, m); },
         {0x6801, 0x6800, 0x6800, 0x6800, 0x6801, ANY}},
        {"i16 -32768",
         [](int m) { return (uint64_t)softfloat_i16_to_f16(0x8000, m); },
         {0xf800, 0xf800, 0xf800, 0xf800, 0xf800, ANY}},
        {"i16 -2051",
         [](int m) { return (uint64_t)softfloat_i16_to_f16(-2051, m); },
         {0xe801, 0xe802, 0xe801, 0xe802, 0xe802, ANY}},
        {"i64 min",
         [](int m) { return softfloat_i64_to_f64(INT64_MIN, m); },
         {0xc3e0000000000000ull, 0xc3e0000000000000ull, 0xc3e0000000000000ull, 0xc3e0000000000000ull,
          0xc3e0000000000000ull, ANY}},
        {"u64 2^53 + 1",
         [](int m) { return softfloat_u64_to_f64((1ull << 53) + 1, m); },
         {0x4340000000000001ull, 0x4340000000000000ull, 0x4340000000000000ull, 0x4340000000000000ull,
          0x4340000000000001ull, ANY}},
        {"u64 max",
         [](int m) { return softfloat_u64_to_f64(~0ull, m); },
         {0x43f0000000000000ull, 0x43efffffffffffffull, 0x43efffffffffffffull, 0x43f0000000000000ull,
          0x43f0000000000000ull, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Covers the sign of a zero sum, overflow, operand NaNs and the NaN made by opposite infinities.
// An exact cancellation gives +0 except in mode 1, where it gives -0; two zeros of the same sign
// keep it in every mode.
TEST(LirSoftfloat, AdditionSignsOverflowAndRoundToOdd)
{
    // Passed as the payload argument, which is combined with the quiet pattern when the operation
    // itself creates the NaN: 0x7fc00000 | 0x1234. NaNs that come from an operand keep their own
    // payload instead.
    const uint32_t p = 0x1234;
    // Mode 5 truncates and sets the last bit if anything was lost: 1 + 2^-30 gives 0x3f800001, 1 -
    // 2^-25 truncates to 0x3f7fffff, which is already odd, and the exact 1 + 0 is unchanged. Its
    // overflow stops at F32_MAX. The binary64 to binary32 sums must round once: in 1 + 2^-24 +
    // 2^-60 a first rounding to binary64 would drop 2^-60 and leave a tie, which mode 3 would take
    // down to 1 instead of up to 0x3f800001.
    const ModeCase cases[] = {
        {"1 + (-1)",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_ONE, 0xbf800000, m, 0); },
         {0, 0x80000000, 0, 0, 0, 0}},
        {"-0 + -0",
         [](int m) { return (uint64_t)softfloat_f32_add(0x80000000, 0x80000000, m, 0); },
         {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000}},
        {"+0 + -0",
         [](int m) { return (uint64_t)softfloat_f32_add(0, 0x80000000, m, 0); },
         {0, 0x80000000, 0, 0, 0, 0}},
        {"inf + -inf",
         [=](int m) { return (uint64_t)softfloat_f32_add(F32_INF, 0xff800000, m, p); },
         {0x7fc01234, 0x7fc01234, 0x7fc01234, 0x7fc01234, 0x7fc01234, 0x7fc01234}},
        {"max + max",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_MAX, F32_MAX, m, 0); },
         {F32_INF, F32_MAX, F32_MAX, F32_INF, F32_INF, F32_MAX}},
        {"-max + -max",
         [](int m) { return (uint64_t)softfloat_f32_add(0xff7fffff, 0xff7fffff, m, 0); },
         {0xff7fffff, 0xff800000, 0xff7fffff, 0xff800000, 0xff800000, 0xff7fffff}},
        {"1 + 2^-30",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_ONE, 0x30800000, m, 0); },
         {0x3f800001, F32_ONE, F32_ONE, F32_ONE, F32_ONE, 0x3f800001}},
        {"1 + 0",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_ONE, 0, m, 0); },
         {F32_ONE, F32_ONE, F32_ONE, F32_ONE, F32_ONE, F32_ONE}},
        {"1 + 2^-24 (tie)",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_ONE, 0x33800000, m, 0); },
         {0x3f800001, F32_ONE, F32_ONE, F32_ONE, 0x3f800001, 0x3f800001}},
        {"1 - 2^-25",
         [](int m) { return (uint64_t)softfloat_f32_add(F32_ONE, 0xb3000000, m, 0); },
         {F32_ONE, 0x3f7fffff, 0x3f7fffff, F32_ONE, F32_ONE, 0x3f7fffff}},
        {"subnormal sum",
         [](int m) { return (uint64_t)softfloat_f32_add(0x00400000, 0x00400001, m, 0); },
         {0x00800001, 0x00800001, 0x00800001, 0x00800001, 0x00800001, 0x00800001}},
        {"sNaN + qNaN",
         [](int m) { return (uint64_t)softfloat_f32_add(0x7f800003, 0x7fc00002, m, 0); },
         {0x7fc00003, 0x7fc00003, 0x7fc00003, 0x7fc00003, 0x7fc00003, 0x7fc00003}},
        {"-NaN + 1",
         [](int m) { return (uint64_t)softfloat_f32_add(0xff800003, F32_ONE, m, 0); },
         {0xffc00003, 0xffc00003, 0xffc00003, 0xffc00003, 0xffc00003, 0xffc00003}},
        {"f16 inf + -inf",
         [](int m) { return (uint64_t)softfloat_f16_add(0x7c00, 0xfc00, m, 0x15); },
         {0x7e15, 0x7e15, 0x7e15, 0x7e15, 0x7e15, 0x7e15}},
        {"f16 65504 + 16",
         [](int m) { return (uint64_t)softfloat_f16_add(0x7bff, 0x4c00, m, 0); },
         {0x7c00, 0x7bff, 0x7bff, 0x7c00, 0x7c00, 0x7bff}},
        {"f16 x + (-x)",
         [](int m) { return (uint64_t)softfloat_f16_add(0x1234, 0x9234, m, 0); },
         {0, 0x8000, 0, 0, 0, 0}},
        {"f64 1 + 2^-60",
         [](int m) { return softfloat_f64_add(F64_ONE, 0x3c30000000000000ull, m, 0); },
         {F64_ONE + 1, F64_ONE, F64_ONE, F64_ONE, F64_ONE, F64_ONE + 1}},
        {"f64 inf + -inf",
         [](int m) { return softfloat_f64_add(F64_INF, F64_INF | 1ull << 63, m, 5); },
         {0x7ff8000000000005ull, 0x7ff8000000000005ull, 0x7ff8000000000005ull, 0x7ff8000000000005ull,
          0x7ff8000000000005ull, 0x7ff8000000000005ull}},
        {"f64 to f32: 1 + 2^-24 + 2^-60",
         [](int m) { return (uint64_t)softfloat_f64_add_to_f32(0x3ff0000010000000ull, 0x3c30000000000000ull, m, 0); },
         {0x3f800001, F32_ONE, F32_ONE, 0x3f800001, 0x3f800001, ANY}},
        {"f64 to f32: opposite infinities",
         [](int m) { return (uint64_t)softfloat_f64_add_to_f32(F64_INF, F64_INF | 1ull << 63, m, 7); },
         {0x7fc00007, 0x7fc00007, 0x7fc00007, 0x7fc00007, 0x7fc00007, ANY}},
        {"f64 to f32: overflow",
         [](int m) { return (uint64_t)softfloat_f64_add_to_f32(0x47f0000000000000ull, 0, m, 0); },
         {F32_INF, F32_MAX, F32_MAX, F32_INF, F32_INF, ANY}},
        {"f64 to f32: 2^-150 + tiny",
         [](int m) { return (uint64_t)softfloat_f64_add_to_f32(0x3690000000000000ull, 1, m, 0); },
         {1, 0, 0, 1, 1, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// The products that widen take no mode, since the doubled mantissa and exponent fit the wider
// format; the same-width products round. Zero times infinity creates a NaN from the payload
// argument, as addition does for opposite infinities.
TEST(LirSoftfloat, Multiplication)
{
    // The pattern 1 is 2^-1074, the smallest binary64 subnormal, so multiplying it by a half lands
    // exactly on the tie between zero and itself.
    const uint64_t smallest = 1, half = 0x3fe0000000000000ull;
    // The sign of a created NaN depends on the function: this binary64 product returns a negative
    // one for minus infinity times zero, while the widening binary32 product below returns a
    // positive one for the same operands.
    EXPECT_EQ(softfloat_f64_mul(0xfff0000000000000ull, 0, 3, 0), 0xfff8000000000000ull);
    EXPECT_EQ(softfloat_f32_mul_to_f64(0xff800000, 0, 0), 0x7ff8000000000000ull);
    // The payload is given in binary64 position. 0x20000000 is bit 29, the lowest bit that
    // survives narrowing, so the next row sees it arrive as payload 1 in 0x7fc00001.
    EXPECT_EQ(softfloat_f32_mul_to_f64(0, 0xff800000, 0x20000000), 0x7ff8000020000000ull);
    EXPECT_EQ(softfloat_f64_to_f32(softfloat_f32_mul_to_f64(0, F32_INF, 0x20000000), 3), 0x7fc00001u);
    EXPECT_EQ(softfloat_f16_mul_to_f32(0x7c00, 0x8000, 0x12), 0x7fc00012u);
    EXPECT_EQ(softfloat_f16_mul(0x7c00, 0x8000, 3, 0x12), 0x7e12u);
    EXPECT_EQ(softfloat_f16_mul(0x7d00, 0x3c00, 3, 0), 0x7f00u);
    EXPECT_EQ(softfloat_f16_mul_to_f32(0x0001, 0x0001, 0), 0x27800000u); // 2^-48, exact
    // The exact product is -2^-298. Its exponent field is 1023 - 298 = 725, or 0x2d5, and with the
    // sign bit the top digits are 0xad5, a normal binary64 number although both factors are
    // subnormal.
    EXPECT_EQ(softfloat_f32_mul_to_f64(0x00000001, 0x80000001, 0), 0xad50000000000000ull);
    EXPECT_EQ(softfloat_f32_mul_to_f64(0x7f800001, 0xffc00000, 0), 0x7ff8000020000000ull);
    // The tiny products are counted in units of the smallest subnormal: 3 x 0.5 is 1.5 units, so
    // modes 3 and 4 give 2 and mode 5 gives the odd 1. (1 + 2^-52)^2 is 1 + 2^-51 + 2^-104, where
    // the last term is far below the mantissa: it moves mode 0 and mode 5 to F64_ONE + 3 and
    // leaves the others at F64_ONE + 2.
    const ModeCase cases[] = {
        {"smallest x 0.5", [=](int m) { return softfloat_f64_mul(smallest, half, m, 0); }, {1, 0, 0, 0, 1, 1}},
        {"-smallest x 0.5",
         [=](int m) { return softfloat_f64_mul(smallest | 1ull << 63, half, m, 0); },
         {1ull << 63, (1ull << 63) | 1, 1ull << 63, 1ull << 63, (1ull << 63) | 1, (1ull << 63) | 1}},
        {"3 x smallest x 0.5", [=](int m) { return softfloat_f64_mul(3, half, m, 0); }, {2, 1, 1, 2, 2, 1}},
        // Round to odd keeps the last place down to a quarter of the
        // smallest subnormal and gives the signed zero below it.
        {"smallest x smallest", [=](int m) { return softfloat_f64_mul(smallest, smallest, m, 0); }, {1, 0, 0, 0, 0, 0}},
        {"smallest x 0.25",
         [=](int m) { return softfloat_f64_mul(smallest, 0x3fd0000000000000ull, m, 0); },
         {1, 0, 0, 0, 0, 1}},
        {"smallest x below 0.25",
         [=](int m) { return softfloat_f64_mul(smallest, 0x3fcfffffffffffffull, m, 0); },
         {1, 0, 0, 0, 0, 0}},
        {"-smallest x below 0.25",
         [=](int m) { return softfloat_f64_mul(smallest | 1ull << 63, 0x3fcfffffffffffffull, m, 0); },
         {1ull << 63, (1ull << 63) | 1, 1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}},
        {"max x 2",
         [](int m) { return softfloat_f64_mul(0x7fefffffffffffffull, 0x4000000000000000ull, m, 0); },
         {F64_INF, 0x7fefffffffffffffull, 0x7fefffffffffffffull, F64_INF, F64_INF, 0x7fefffffffffffffull}},
        {"(1 + 2^-52)^2",
         [](int m) { return softfloat_f64_mul(F64_ONE + 1, F64_ONE + 1, m, 0); },
         {F64_ONE + 3, F64_ONE + 2, F64_ONE + 2, F64_ONE + 2, F64_ONE + 2, F64_ONE + 3}},
        {"f16 (1 + 2^-10) x (1 + 2^-1)",
         [](int m) { return (uint64_t)softfloat_f16_mul(0x3c01, 0x3e00, m, 0); },
         {0x3e02, 0x3e01, 0x3e01, 0x3e02, 0x3e02, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// The arguments after the mode are two payloads: the first is for zero times infinity, the second
// for an infinite product meeting an opposite infinite addend. A NaN operand takes the place of
// both.
TEST(LirSoftfloat, FusedMultiplyAddNaNsAndSingleRounding)
{
    // The sign is weighed before the payload: the positive NaN with payload 2 beats the negative
    // one with payload 3, and it is quietened on the way out.
    EXPECT_EQ(softfloat_f32_fma(0x7f800002, F32_ONE, 0xffc00003, 3, 0, 0), 0x7fc00002u);
    EXPECT_EQ(softfloat_f32_fma(F32_ONE, F32_ONE, 0x7f800001, 3, 0, 0), 0x7fc00001u);
    EXPECT_EQ(softfloat_f32_fma(0xffc00001, 0x7fc00001, 0x7fc00001, 3, 0, 0), 0x7fc00001u);
    EXPECT_EQ(softfloat_f32_fma(F32_INF, 0, F32_ONE, 3, 0x11, 0x22), 0x7fc00011u);
    EXPECT_EQ(softfloat_f32_fma(0xff800000, 0, F32_ONE, 3, 0x11, 0x22), 0x7fc00011u);
    EXPECT_EQ(softfloat_f32_fma(F32_INF, F32_ONE, 0xff800000, 3, 0x11, 0x22), 0x7fc00022u);
    // (1 + 2^-12)^2 - 1 needs the product's low bits: one rounding keeps them.
    EXPECT_EQ(softfloat_f32_fma(0x3f800800, 0x3f800800, 0xbf800000, 3, 0, 0), 0x3a000400u);
    // 1 x 1 + 2^-24 is a tie that only a single rounding sees.
    EXPECT_EQ(softfloat_f32_fma(F32_ONE, F32_ONE, 0x33800000, 3, 0, 0), F32_ONE);
    // The same tie in mode 4 goes away from zero, so the pair of rows shows the discarded half
    // unit is really seen. The row after it is an exact cancellation, which gives -0 in mode 1 as
    // in addition.
    EXPECT_EQ(softfloat_f32_fma(F32_ONE, F32_ONE, 0x33800000, 4, 0, 0), 0x3f800001u);
    EXPECT_EQ(softfloat_f32_fma(F32_ONE, 0xbf800000, F32_ONE, 1, 0, 0), 0x80000000u);
}

// Multiplies by 2^n with a single rounding at the end. Zeros keep their sign and NaNs are just
// quietened, whatever n is.
TEST(LirSoftfloat, ScalingByPowersOfTwo)
{
    // The extreme exponents check that n does not wrap when added to the exponent: INT32_MIN must
    // act as an underflow, giving 1 in mode 0 and 0 elsewhere, and INT32_MAX as an overflow.
    // ldexp(smallest, 149) returns exactly 1, so a subnormal input has to be normalised first. 1.5
    // x 2^-149 is a tie between 1 and 2 units, taken to 2 by modes 3 and 4.
    const ModeCase cases[] = {
        {"ldexp(1, -149)", [](int m) { return (uint64_t)softfloat_f32_ldexp(F32_ONE, -149, m); }, {1, 1, 1, 1, 1, ANY}},
        {"ldexp(1, -150)", [](int m) { return (uint64_t)softfloat_f32_ldexp(F32_ONE, -150, m); }, {1, 0, 0, 0, 1, ANY}},
        {"ldexp(1, 128)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(F32_ONE, 128, m); },
         {F32_INF, F32_MAX, F32_MAX, F32_INF, F32_INF, ANY}},
        {"ldexp(-1, -1000)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(0xbf800000, -1000, m); },
         {0x80000000, 0x80000001, 0x80000000, 0x80000000, 0x80000000, ANY}},
        {"ldexp(1.5, -149)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(0x3fc00000, -149, m); },
         {2, 1, 1, 2, 2, ANY}},
        {"ldexp(smallest, 149)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(1, 149, m); },
         {F32_ONE, F32_ONE, F32_ONE, F32_ONE, F32_ONE, ANY}},
        {"ldexp(smallest, INT32_MIN)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(1, INT32_MIN, m); },
         {1, 0, 0, 0, 0, ANY}},
        {"ldexp(max, INT32_MAX)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(F32_MAX, INT32_MAX, m); },
         {F32_INF, F32_MAX, F32_MAX, F32_INF, F32_INF, ANY}},
        {"ldexp(sNaN, 3)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(0x7f800001, 3, m); },
         {0x7fc00001, 0x7fc00001, 0x7fc00001, 0x7fc00001, 0x7fc00001, ANY}},
        {"ldexp(-0, 5)",
         [](int m) { return (uint64_t)softfloat_f32_ldexp(0x80000000, 5, m); },
         {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, ANY}},
        {"f16 ldexp(1, -25)",
         [](int m) { return (uint64_t)softfloat_f16_ldexp(0x3c00, -25, m); },
         {1, 0, 0, 0, 1, ANY}},
        {"f16 ldexp(0x0001, 24)",
         [](int m) { return (uint64_t)softfloat_f16_ldexp(0x0001, 24, m); },
         {0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, ANY}},
        {"f16 ldexp(1.5, -24)",
         [](int m) { return (uint64_t)softfloat_f16_ldexp(0x3e00, -24, m); },
         {2, 1, 1, 2, 2, ANY}},
        {"f64 ldexp(1, -1075)", [](int m) { return softfloat_f64_ldexp(F64_ONE, -1075, m); }, {1, 0, 0, 0, 1, ANY}},
        {"f64 ldexp(smallest, 1074)",
         [](int m) { return softfloat_f64_ldexp(1, 1074, m); },
         {F64_ONE, F64_ONE, F64_ONE, F64_ONE, F64_ONE, ANY}},
        {"f64 ldexp(1, 1024)",
         [](int m) { return softfloat_f64_ldexp(F64_ONE, 1024, m); },
         {F64_INF, 0x7fefffffffffffffull, 0x7fefffffffffffffull, F64_INF, F64_INF, ANY}},
    };
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// These forms multiply the finished product or sum by 2^n before the one rounding. The zero-safe
// variants also replace the NaN of zero times infinity by a defined value.
TEST(LirSoftfloat, ScaledFusedForms)
{
    const uint32_t two = 0x40000000, three = 0x40400000;
    // In this row and the two below, the first operand comes back unchanged, be it +0, infinity or
    // -0. The two operands are therefore not interchangeable. The plain form on the same zero and
    // infinity creates a NaN from the payload argument.
    EXPECT_EQ(softfloat_f32_mul_zero_safe_scaled(0, F32_INF, 0, 3, 0), 0u);
    EXPECT_EQ(softfloat_f32_mul_zero_safe_scaled(F32_INF, 0, 0, 3, 0), F32_INF);
    EXPECT_EQ(softfloat_f32_mul_zero_safe_scaled(0x80000000, F32_INF, 0, 3, 0), 0x80000000u);
    EXPECT_EQ(softfloat_f32_mul_scaled(0, F32_INF, 0, 3, 0x33), 0x7fc00033u);
    // |n| is clamped to 512 and the product is rounded once: 2^-149 x 3 x
    // 2^-1 is 1.5 units, a tie.
    EXPECT_EQ(softfloat_f32_mul_scaled(three, 1, -1, 3, 0), 2u);
    EXPECT_EQ(softfloat_f32_mul_scaled(three, 1, -1, 2, 0), 1u);
    // Clamping does not change the outcome: F32_MAX squared is just under 2^256, and times 2^-512
    // it is still far below 2^-149, so mode 0 gives the smallest subnormal. In the next row 2^512
    // is far above the range, and mode 2 stops at F32_MAX.
    EXPECT_EQ(softfloat_f32_mul_scaled(F32_MAX, F32_MAX, -100000, 0, 0), 1u);
    EXPECT_EQ(softfloat_f32_mul_scaled(F32_ONE, F32_ONE, 100000, 2, 0), F32_MAX);
    EXPECT_EQ(softfloat_f32_mul_zero_safe_scaled(three, 1, -1, 4, 0), 2u);
    EXPECT_EQ(softfloat_f32_add_scaled(F32_ONE, F32_ONE, 3, 3, 0), 0x41800000u);
    EXPECT_EQ(softfloat_f32_add_scaled(F32_INF, 0xff800000, 3, 3, 0x44), 0x7fc00044u);
    // (2^-149 + 2^-149 x 2) x 2^-1: the scaled sum is rounded once.
    EXPECT_EQ(softfloat_f32_add_scaled(1, 2, -1, 3, 0), 2u);
    // The scale covers the whole sum: (2 x 3 + 1) x 2 is 14, or 0x41600000. Scaling the product
    // alone would give 13.
    EXPECT_EQ(softfloat_f32_fma_scaled(two, three, F32_ONE, 1, 3, 0, 0), 0x41600000u);
    // The two payload arguments are in the opposite order to softfloat_f32_fma: here the first,
    // 0x55, belongs to opposite infinities and the second, 0x66, to zero times infinity. Passing
    // them in the other function's order would swap the two payloads without any other sign.
    EXPECT_EQ(softfloat_f32_fma_scaled(F32_INF, 0, F32_ONE, 0, 3, 0x55, 0x66), 0x7fc00066u);
    EXPECT_EQ(softfloat_f32_fma_scaled(F32_INF, F32_ONE, 0xff800000, 0, 3, 0x55, 0x66), 0x7fc00055u);
    EXPECT_EQ(softfloat_f32_fma_scaled(0x7f800001, F32_ONE, 0x7fc00002, 0, 3, 0, 0), 0x7fc00002u);
    EXPECT_EQ(softfloat_f32_fma_scaled(0x7fc00003, F32_ONE, 0xffc00002, 0, 3, 0, 0), 0x7fc00003u);
    // A zero factor wins over an infinite or NaN one.
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(0, F32_INF, F32_ONE, 0, 3, 0, 0), F32_ONE);
    // The -0 factor cancels the NaN, and the result stays -0. A product of +0 added to the -0
    // addend would have given +0 in mode 3.
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(0x7fc00001, 0x80000000, 0x80000000, 0, 3, 0, 0), 0x80000000u);
    // Between two NaN factors the first one wins, even with the smaller payload. The larger
    // payload decides only against the addend: in the next two rows 1 loses to 2 and 4 beats 2.
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(0x7fc00001, 0x7fc00009, F32_ONE, 0, 3, 0, 0), 0x7fc00001u);
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(0x7f800001, F32_ONE, 0x7fc00002, 0, 3, 0, 0), 0x7fc00002u);
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(0x7fc00004, F32_ONE, 0x7fc00002, 0, 3, 0, 0), 0x7fc00004u);
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(F32_INF, 0xff800000, F32_INF, 0, 3, 0x55, 0x66), 0x7fc00055u);
    // An infinite factor is not an operand NaN: a negative NaN addend is
    // the result.
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(two, F32_INF, 0xffc00001, 0, 3, 0, 0), 0xffc00001u);
    EXPECT_EQ(softfloat_f32_fma_zero_safe_scaled(two, three, F32_ONE, -1, 3, 0, 0), 0x40600000u);
}

// Out-of-range modes assert in debug builds; otherwise they round toward
// zero rather than read past a table.
TEST(LirSoftfloat, ModeOutsideTheRange)
{
    // One third rounded to binary32. Its lowest bits fall below the last place of a sum with 1, so
    // that sum is inexact and a mode treated as rounding up would differ from mode 2.
    const uint32_t third = 0x3eaaaaab;
    // One value just below the range, one just above it and one far outside, so both ends of the
    // range check are covered.
    const int bad[] = {-1, 6, 1000};
    for (int mode : bad) {
        // In a debug build the macro expects the statement to die, and the empty pattern accepts
        // any message. With NDEBUG it simply runs the statement, so the inner EXPECT_EQ then
        // checks the fallback against mode 2.
        EXPECT_DEBUG_DEATH(
            EXPECT_EQ(softfloat_f32_add(F32_ONE, third, mode, 0), softfloat_f32_add(F32_ONE, third, 2, 0)), "");
        // One third in binary64 truncates to 0x3eaaaaaa, whereas rounding to nearest gives
        // 0x3eaaaaab, so the expected value tells the two apart. Likewise -1.5 must give -1 below,
        // not the -2 of modes 1, 3 and 4.
        EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_f64_to_f32(0x3fd5555555555555ull, mode), 0x3eaaaaaau), "");
        EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_f32_to_i32(0xbfc00000, mode), -1), "");
        EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_u32_to_f32(16777217, mode), 0x4b800000u), "");
    }
    // Round to odd is taken only where it is defined.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_f32_to_f16(0x3f801000, 5), 0x3c00u), "");
    // The inputs are picked so that truncation is visible: 1.5 gives 1 here while modes 3 and 4
    // give 2, and 1 + 2^-24 below gives 1 where a real round to odd would give 0x3f800001.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_f32_round_to_int(0x3fc00000, 5), F32_ONE), "");
    EXPECT_DEBUG_DEATH(EXPECT_EQ(softfloat_f32_fma(F32_ONE, F32_ONE, 0x33800000, 5, 0, 0), F32_ONE), "");
}

} // namespace
