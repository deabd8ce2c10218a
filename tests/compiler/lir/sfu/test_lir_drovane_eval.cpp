// The Drovane instruction evaluator and its arithmetic library: the
// table-2 kernels, the evaluator-only soft-float steps, single instructions
// with their variants, clamps and builder calls, the fixed sequences of the
// reciprocal, inverse square root, logarithm and exponential with and
// without table 2, and the entry points of constant folding.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <functional>

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_operands.h"

namespace {

// Binary32 bit patterns, not numbers: 1.0, +infinity, the sign bit and the quiet NaN with an empty
// payload. NEG doubles as the pattern of -0 and as the mask that flips a sign.
const uint32_t ONE = 0x3f800000, INF = 0x7f800000, NEG = 0x80000000, QNAN = 0x7fc00000;

// One row of a table test. Results are compared as integers, so NaN payloads and the sign of zero
// count, which a floating-point comparison would lose.
struct Case {
    const char *what;
    // Called through std::function so that lambdas with and without captures fit in one array.
    // Results widen to 64 bits so binary32, binary64 and integer cases share the type. A negative
    // int32_t has to pass through uint32_t first, or sign extension would set the upper half and
    // miss an expected value such as (uint32_t)-2.
    std::function<uint64_t()> call;
    uint64_t expected;
};

// Runs a table and reports each mismatch by its label. EXPECT rather than ASSERT lets the
// remaining rows run after a failure.
void check(const Case *cases, size_t n)
{
    // The text streamed after EXPECT_EQ is evaluated when the comparison fails, so a failing case
    // is called a second time to print its value. A case must therefore give the same result when
    // repeated.
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(cases[i].call(), cases[i].expected) << cases[i].what << std::hex << " got 0x" << cases[i].call();
}

// Reads a binary32 pattern as a float. Copying the bytes avoids the undefined behaviour of reading
// an integer through a float pointer.
float flt(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The inverse of flt, for turning a computed float back into the pattern that the library
// functions take.
uint32_t bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Positive normal binary32 values from an exponent range, random fractions.
uint32_t normal(lirops::Rng &r, uint32_t lo_exp, uint32_t hi_exp)
{
    // The exponent field goes to bits 23 and up, and the random fraction fills the 23 bits below.
    // For the result to be normal, lo_exp must be at least 1 and hi_exp at most 254. With both set
    // to 127 the value lies in [1, 2).
    return (lo_exp + r.below(hi_exp - lo_exp + 1)) << 23 | (uint32_t)(r.next() & 0x7fffff);
}

// Pins exact bits for the special operands and segment starts first, then sweeps random
// significands against the C library's log2.
TEST(LirDrovaneKernels, TableTwoKernels)
{
    // Fixed-point exponents here carry 24 fraction bits, so 1 << 24 means 1.0 and -0x7e000000
    // means -126. The second argument of exp2_fixed is the original source, which matters for a
    // NaN: its quietened pattern is returned in place of the power. In the reciprocal rows,
    // 0x00200000 is 2^-128, and its reciprocal 2^128 is beyond the largest finite value.
    const Case cases[] = {
        // The table-2 reciprocal and inverse square root are the unit's.
        {"465 of the subnormal 0x00200000", [] { return drovane_rcp(0x00200000, 1); }, INF},
        {"465 of 0x80200000", [] { return drovane_rcp(0x80200000, 1); }, 0xff800000},
        {"sfu_rcp(0x00200000)", [] { return sfu_rcp(0x00200000); }, INF},
        {"sfu_rcp(0x80200000)", [] { return sfu_rcp(0x80200000); }, 0xff800000},
        // The fixed-point power of two: the cut below 2^-126, the NaN source,
        // no overflow test.
        {"exp2_fixed(-0x7e000001)", [] { return drovane_sfu_exp2_fixed(-0x7e000001, ONE); }, 0},
        {"exp2_fixed(-0x7e000000) is 2^-126", [] { return drovane_sfu_exp2_fixed(-0x7e000000, ONE); }, 0x00800000},
        {"exp2_fixed(0, NaN)", [] { return drovane_sfu_exp2_fixed(0, 0x7f800001); }, 0x7fc00001},
        {"exp2_fixed(0, -NaN)", [] { return drovane_sfu_exp2_fixed(0, 0xff800005); }, 0xffc00005},
        {"exp2_fixed(0)", [] { return drovane_sfu_exp2_fixed(0, ONE); }, ONE},
        {"exp2_fixed(1 << 24)", [] { return drovane_sfu_exp2_fixed(1 << 24, ONE); }, 0x40000000},
        {"exp2_fixed(-1 << 24)", [] { return drovane_sfu_exp2_fixed(-(1 << 24), ONE); }, 0x3f000000},
        {"exp2_fixed of an infinite source is not special", [] { return drovane_sfu_exp2_fixed(0, INF); }, ONE},
        // The unit's 32.32 form agrees at the same exponent.
        {"exp2_fixed(0.5 << 24) as the unit's", [] { return drovane_sfu_exp2_fixed(1 << 23, ONE); },
         sfu_exp2_fixed(1u << 31, 0, ONE)},
        // The logarithm's segment factor: log2(m) / (m - 1) of the reduced
        // significand, 1 / ln 2 next to 1.
        {"factor(NaN)", [] { return drovane_sfu_log2_factor(0xff800001); }, 0xffc00001},
        {"factor(+0)", [] { return drovane_sfu_log2_factor(0); }, INF},
        {"factor(-0)", [] { return drovane_sfu_log2_factor(NEG); }, INF},
        {"factor(-subnormal)", [] { return drovane_sfu_log2_factor(0x80000001); }, INF},
        {"factor(-1)", [] { return drovane_sfu_log2_factor(0xbf800000); }, 0x7fd80000},
        {"factor(-inf)", [] { return drovane_sfu_log2_factor(0xff800000); }, 0x7fd80000},
        {"factor(+inf)", [] { return drovane_sfu_log2_factor(INF); }, INF},
        {"factor(1) from entry 304", [] { return drovane_sfu_log2_factor(ONE); }, 0x3fb8aa3b},
        {"factor(0.75) from entry 312", [] { return drovane_sfu_log2_factor(0x3fc00000); }, 0x3fd47fcc},
        {"factor(2^40) reads the significand", [] { return drovane_sfu_log2_factor(0x53800000); }, 0x3fb8aa3b},
    };
    // The element count comes from the array itself, so a new row needs no other edit.
    check(cases, sizeof cases / sizeof cases[0]);
    // The sixteen segment entries sit behind the generated records.
    EXPECT_EQ(SFU_TABLE_ENTRIES, 320u);
    // Entries 304 to 319 make up the sixteen. The first and last are pinned, so a table that is
    // shifted or cut short shows up here instead of as a small error in the logarithm.
    EXPECT_EQ(sfu_table[304].c0, 387270507);
    EXPECT_EQ(sfu_table[319].c3, -97);
    EXPECT_EQ(sfu_table[319].c0, 393450714);
    // f (m - 1) is log2 m for m in [0.75, 1.5) within a few units of 2^-24.
    lirops::Rng rng(304);
    // The exponent field is held at 127 because the factor depends on the significand alone, as
    // the 2^40 row above shows.
    for (int i = 0; i < 20000; i++) {
        uint32_t x = normal(rng, 127, 127);
        // Bit 22 is the top fraction bit, set when the value is 1.5 or more. Halving those values
        // maps [1, 2) onto [0.75, 1.5): 0x3fc00000 is 1.5 and becomes 0.75. Centring the range on
        // 1 keeps the logarithm small on both sides.
        double m = (x & 0x400000) ? flt(x) / 2 : flt(x), f = flt(drovane_sfu_log2_factor(x));
        // The true factor runs from about 1.66 at m = 0.75 down to about 1.17 as m nears 1.5, so
        // it stays in one binade. There a binary32 unit is 2^-23, and the tolerance of 4e-7 below
        // is a little over three such units.
        ASSERT_GE(f, 1.0);
        ASSERT_LT(f, 2.0);
        // At m = 1 the reference quotient is 0 / 0, a NaN that would fail the comparison. That
        // point is covered by the exact row for factor(1).
        if (m != 1.0) {
            EXPECT_NEAR(f, log2(m) / (m - 1), 4e-7) << std::hex << x;
        }
    }
}

// Separates the num forms, which return the number when one operand is a NaN, from plain max,
// which returns the quietened NaN. Both zeros are tried in both positions because -0 has to order
// below +0 whichever comes first.
TEST(LirDrovaneLibrary, MinMaxNumAndSaturatingAdd)
{
    // With two NaNs the larger pattern wins when read as a signed integer, for the minimum too:
    // 0x7fc00003 beats 0xffc00009 because the latter is negative. The add_sat rows with negative
    // results cast through uint32_t to keep the upper half of the 64-bit value clear.
    const Case cases[] = {
        {"max_num(NaN, 1)", [] { return softfloat_f32_max_num(0x7f800001, ONE); }, ONE},
        {"max_num(1, NaN)", [] { return softfloat_f32_max_num(ONE, 0xffc00001); }, ONE},
        {"max(NaN, 1) quietened", [] { return softfloat_f32_max(0x7f800001, ONE); }, 0x7fc00001},
        {"min_num(NaN, -1)", [] { return softfloat_f32_min_num(QNAN, 0xbf800000); }, 0xbf800000},
        {"max_num(-0, +0)", [] { return softfloat_f32_max_num(NEG, 0); }, 0},
        {"max_num(+0, -0)", [] { return softfloat_f32_max_num(0, NEG); }, 0},
        {"min_num(+0, -0)", [] { return softfloat_f32_min_num(0, NEG); }, NEG},
        {"min_num(-0, +0)", [] { return softfloat_f32_min_num(NEG, 0); }, NEG},
        {"max_num(2, 1)", [] { return softfloat_f32_max_num(0x40000000, ONE); }, 0x40000000},
        {"min_num(-inf, 1)", [] { return softfloat_f32_min_num(0xff800000, ONE); }, 0xff800000},
        {"max_num of two NaNs: the greater key", [] { return softfloat_f32_max_num(0x7f800001, 0x7f800002); },
         0x7fc00002},
        {"min_num of two NaNs: the greater key", [] { return softfloat_f32_min_num(0x7fc00003, 0xffc00009); },
         0x7fc00003},
        {"add_sat", [] { return (uint64_t)(uint32_t)softfloat_i32_add_sat(5, -7); }, (uint32_t)-2},
        {"add_sat up", [] { return (uint64_t)softfloat_i32_add_sat(INT32_MAX, 1); }, (uint64_t)INT32_MAX},
        {"add_sat down", [] { return (uint64_t)(uint32_t)softfloat_i32_add_sat(INT32_MIN, -1); }, 0x80000000u},
        {"add_sat at the top", [] { return (uint64_t)softfloat_i32_add_sat(INT32_MAX - 1, 1); }, (uint64_t)INT32_MAX},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// Rounding to odd truncates and then sets the lowest bit if anything non-zero was cut off. The
// sticky bit lets a later rounding to a format at least two bits narrower give the same result as
// one direct rounding.
TEST(LirDrovaneLibrary, ConversionsRoundedToOdd)
{
    // For example, 0x3ff0000044000000 truncates to 0x3f800002, and the lost bits turn that into
    // 0x3f800003. Overflow stops at the largest finite value, whose low bit is already odd, and a
    // tiny non-zero input becomes the smallest subnormal rather than zero. For integers, 2^53 + 1
    // needs 54 bits, so it yields the same pattern as the exact 2^53 + 2.
    const Case cases[] = {
        {"1.0 exact", [] { return softfloat_f64_to_f32_odd(0x3ff0000000000000ull); }, ONE},
        {"1 + 2^-30", [] { return softfloat_f64_to_f32_odd(0x3ff0000004000000ull); }, 0x3f800001},
        {"1 + 2^-23 + 2^-30 stays odd", [] { return softfloat_f64_to_f32_odd(0x3ff0000024000000ull); }, 0x3f800001},
        {"1 + 2^-22 + 2^-30", [] { return softfloat_f64_to_f32_odd(0x3ff0000044000000ull); }, 0x3f800003},
        {"-(1 + 2^-30)", [] { return softfloat_f64_to_f32_odd(0xbff0000004000000ull); }, 0xbf800001},
        {"tiny positive", [] { return softfloat_f64_to_f32_odd(0x3000000000000000ull); }, 1},
        {"tiny negative", [] { return softfloat_f64_to_f32_odd(0xb000000000000000ull); }, 0x80000001},
        {"subnormal exact", [] { return softfloat_f64_to_f32_odd(0x36a0000000000000ull); }, 1},
        {"overflow: the largest finite", [] { return softfloat_f64_to_f32_odd(0x47f0000000000000ull); }, 0x7f7fffff},
        {"-overflow", [] { return softfloat_f64_to_f32_odd(0xc7f0000000000000ull); }, 0xff7fffff},
        {"+inf", [] { return softfloat_f64_to_f32_odd(0x7ff0000000000000ull); }, INF},
        {"-0", [] { return softfloat_f64_to_f32_odd(1ull << 63); }, NEG},
        {"NaN narrowed", [] { return softfloat_f64_to_f32_odd(0x7ff0000020000000ull); }, 0x7fc00001},
        {"i64 0", [] { return softfloat_i64_to_f64_odd(0); }, 0},
        {"i64 2^53 + 1", [] { return softfloat_i64_to_f64_odd((1ll << 53) + 1); }, 0x4340000000000001ull},
        {"i64 2^60 exact", [] { return softfloat_i64_to_f64_odd(1ll << 60); }, 0x43b0000000000000ull},
        {"i64 2^53 + 2 exact", [] { return softfloat_i64_to_f64_odd((1ll << 53) + 2); }, 0x4340000000000001ull},
        {"i64 -(2^54 + 1)", [] { return softfloat_i64_to_f64_odd(-((1ll << 54) + 1)); }, 0xc350000000000001ull},
        {"i64 min", [] { return softfloat_i64_to_f64_odd(INT64_MIN); }, 0xc3e0000000000000ull},
        {"u64 max", [] { return softfloat_u64_to_f64_odd(~0ull); }, 0x43efffffffffffffull},
        {"u64 2^63 exact", [] { return softfloat_u64_to_f64_odd(1ull << 63); }, 0x43e0000000000000ull},
        {"u64 3", [] { return softfloat_u64_to_f64_odd(3); }, 0x4008000000000000ull},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// Checks the split of a value into a fraction in [0.5, 1) and a power of two, in three formats.
// The exponent and mantissa come from separate functions, so each row tests that the two agree on
// one normalisation.
TEST(LirDrovaneLibrary, FrexpParts)
{
    // Subnormals are normalised first: pattern 1 is 2^-149, or 0.5 x 2^-148. Zeros, infinities and
    // NaNs have no such split, so their exponent is 0 and the mantissa is the source itself, with
    // a NaN quietened.
    struct Row32 {
        uint32_t x;
        // Signed, since fractions and subnormals give negative exponents; the value 1.0 gives 1
        // because it is 0.5 x 2.
        int32_t e;
        uint32_t m;
    } rows32[] = {
        {ONE, 1, 0x3f000000},
        {0x40400000, 2, 0x3f400000},
        {0xc1000000, 4, 0xbf000000},
        {0x00000001, -148, 0x3f000000},
        {0x00400000, -126, 0x3f000000},
        {0x807fffff, -126, 0xbf7ffffe},
        {0, 0, 0},
        {NEG, 0, NEG},
        {INF, 0, INF},
        {0x7f800001, 0, 0x7fc00001},
    };
    // The failing source is printed in hexadecimal, which identifies a subnormal or a NaN payload
    // where a decimal float would not.
    for (const Row32 &r : rows32) {
        EXPECT_EQ(softfloat_f32_frexp_exp(r.x), r.e) << std::hex << r.x;
        EXPECT_EQ(softfloat_f32_frexp_mant(r.x), r.m) << std::hex << r.x;
    }
    // The same split in binary64. Pattern 1 is 2^-1074 and gives -1073, while the largest
    // subnormal keeps its 52 significant bits, so its mantissa ends in e rather than f.
    struct Row64 {
        uint64_t x;
        int32_t e;
        uint64_t m;
    } rows64[] = {
        {0x3ff0000000000000ull, 1, 0x3fe0000000000000ull},     {0xc008000000000000ull, 2, 0xbfe8000000000000ull},
        {0x0000000000000001ull, -1073, 0x3fe0000000000000ull}, {0x800fffffffffffffull, -1022, 0xbfeffffffffffffeull},
        {0x0008000000000000ull, -1022, 0x3fe0000000000000ull}, {0, 0, 0},
        {0xfff0000000000000ull, 0, 0xfff0000000000000ull},     {0x7ff0000000000001ull, 0, 0x7ff8000000000001ull},
    };
    // Both halves of a row are checked with EXPECT, so a wrong exponent does not hide a wrong
    // mantissa.
    for (const Row64 &r : rows64) {
        EXPECT_EQ(softfloat_f64_frexp_exp(r.x), r.e) << std::hex << r.x;
        EXPECT_EQ(softfloat_f64_frexp_mant(r.x), r.m) << std::hex << r.x;
    }
    // Binary16 patterns travel in the low half of a 32-bit word. The smallest subnormal is 2^-24,
    // hence exponent -23, and the largest, 0x03ff, gives -14.
    struct Row16 {
        uint32_t h;
        int32_t e;
        uint32_t m;
    } rows16[] = {
        {0x3c00, 1, 0x3800}, {0xc200, 2, 0xba00}, {0x0001, -23, 0x3800}, {0x03ff, -14, 0x3bfe},
        {0x7c00, 0, 0x7c00}, {0x8000, 0, 0x8000}, {0x7c01, 0, 0x7e01},
    };
    // The mantissa comes back as a binary16 pattern too, so 0x3800 is 0.5 here, not a binary32
    // value.
    for (const Row16 &r : rows16) {
        EXPECT_EQ(softfloat_f16_frexp_exp(r.h), r.e) << std::hex << r.h;
        EXPECT_EQ(softfloat_f16_frexp_mant(r.h), r.m) << std::hex << r.h;
    }
}

// Exact rows cover the operands with no ordinary result; the loop then covers the whole positive
// finite range, which binary16 is small enough to allow.
TEST(LirDrovaneLibrary, HalfInverseSquareRoot)
{
    // The second argument picks the NaN returned for a negative source: 0x7e80 when set, 0x7e60
    // when clear. A negative zero is not treated as negative in that sense and gives the infinity
    // of its own sign.
    const Case cases[] = {
        {"+0", [] { return softfloat_f16_rsqrt(0x0000, 0); }, 0x7c00},
        {"-0", [] { return softfloat_f16_rsqrt(0x8000, 0); }, 0xfc00},
        {"+inf", [] { return softfloat_f16_rsqrt(0x7c00, 0); }, 0},
        {"-1, flag set", [] { return softfloat_f16_rsqrt(0xbc00, 1); }, 0x7e80},
        {"-1, flag clear", [] { return softfloat_f16_rsqrt(0xbc00, 0); }, 0x7e60},
        {"-inf", [] { return softfloat_f16_rsqrt(0xfc00, 0); }, 0x7e60},
        {"NaN quietened", [] { return softfloat_f16_rsqrt(0x7c01, 0); }, 0x7e01},
        {"4 -> 0.5", [] { return softfloat_f16_rsqrt(0x4400, 0); }, 0x3800},
        {"1 -> 1", [] { return softfloat_f16_rsqrt(0x3c00, 0); }, 0x3c00},
        {"0.25 -> 2", [] { return softfloat_f16_rsqrt(0x3400, 0); }, 0x4000},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // Every positive finite binary16 within one binary16 unit of 1 / sqrt.
    for (uint32_t h = 1; h < 0x7c00; h++) {
        // Widening binary16 to binary32 is exact, subnormals included, so the conversions add no
        // error to the comparison.
        float x = flt(softfloat_f16_to_f32(h)), r = flt(softfloat_f16_to_f32(softfloat_f16_rsqrt(h, 0)));
        double want = 1 / sqrt((double)x);
        // The error is relative. Results run from 2^12 for the smallest subnormal down to about
        // 2^-8 for 65504, so they are normal binary16 values and 2^-10 is one unit at the bottom
        // of a binade.
        EXPECT_NEAR(r / want, 1.0, 0x1p-10) << std::hex << h;
    }
}

// The inverse cube root is built from three factors: an approximation from the significand, a
// scale for the part of the exponent not divisible by three, and a power of two. The parts are
// pinned alone and then multiplied together.
TEST(LirDrovaneLibrary, CubeRootParts)
{
    // The residue is the exponent field modulo 3: 4.0 has field 129 and residue 0, 1.0 has 127 and
    // residue 1, 2.0 has 128 and residue 2. The scales are about 2^(1/3), 1 and 2^(-1/3). Wrapping
    // the smallest subnormal's exponent to 8 bits matters, because 256 is not a multiple of 3: -22
    // would leave residue 2, but 234 leaves 0.
    const Case cases[] = {
        {"approx(NaN)", [] { return softfloat_f32_cbrt_approx(0xff800001); }, 0xffc00001},
        {"approx(+inf)", [] { return softfloat_f32_cbrt_approx(INF); }, 0},
        {"approx(-inf)", [] { return softfloat_f32_cbrt_approx(0xff800000); }, NEG},
        {"approx(-0)", [] { return softfloat_f32_cbrt_approx(NEG); }, 0xff800000},
        {"approx(1): segment 0 at its start", [] { return softfloat_f32_cbrt_approx(ONE); }, 0x40000000},
        {"approx keeps the sign", [] { return softfloat_f32_cbrt_approx(0xbf800000); }, 0xc0000000},
        {"scale(0)", [] { return softfloat_f32_cbrt_scale(0); }, ONE},
        {"scale(-8)", [] { return softfloat_f32_cbrt_scale(0xc1000000); }, ONE},
        {"scale(NaN)", [] { return softfloat_f32_cbrt_scale(QNAN); }, ONE},
        {"scale(4): residue 0", [] { return softfloat_f32_cbrt_scale(0x40800000); }, 0x3fa14518},
        {"scale(1): residue 1, fraction bit 22 clear", [] { return softfloat_f32_cbrt_scale(ONE); }, 0x3f7fff6c},
        {"scale(1.5): residue 1, bit 22 set", [] { return softfloat_f32_cbrt_scale(0x3fc00000); }, 0x3f7ffffc},
        {"scale(2): residue 2", [] { return softfloat_f32_cbrt_scale(0x40000000); }, 0x3f4b2ff5},
        // The smallest subnormal: normal-form exponent -22, 234 as 8 bits.
        {"scale(2^-149)", [] { return softfloat_f32_cbrt_scale(1); }, 0x3fa14518},
        {"exp(1)", [] { return (uint64_t)(uint32_t)softfloat_f32_cbrt_exp(ONE); }, (uint32_t)-1},
        {"exp(8)", [] { return (uint64_t)(uint32_t)softfloat_f32_cbrt_exp(0x41000000); }, (uint32_t)-2},
        {"exp(0.125)", [] { return (uint64_t)(uint32_t)softfloat_f32_cbrt_exp(0x3e000000); }, 0},
        {"exp(inf)", [] { return (uint64_t)(uint32_t)softfloat_f32_cbrt_exp(INF); }, 0},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // Together: approx x scale x 2^exp is 1 / cbrt (x) within 2^-12.
    lirops::Rng rng(3);
    // Exponent fields 1 to 254 span the normal range, so the three residues and both signs of the
    // final power are reached.
    for (int i = 0; i < 20000; i++) {
        uint32_t x = normal(rng, 1, 254);
        // For x = 1 the factors are 2.0, a scale just below 1, and 2^-1, which give about 1. The
        // first product is a float multiplication, whose rounding near 2^-24 is far below the
        // tolerance; ldexp then moves the work to double.
        double v = flt(softfloat_f32_cbrt_approx(x)) * flt(softfloat_f32_cbrt_scale(x)) *
                   ldexp(1.0, softfloat_f32_cbrt_exp(x));
        // Multiplying by the true cube root turns the check into a relative one, so a single bound
        // serves for tiny and huge x.
        EXPECT_NEAR(v * cbrt((double)flt(x)), 1.0, 0x1p-12) << std::hex << x;
    }
}

// Table lookups checked bit by bit, then the logarithm classes compared with values computed from
// the reference reciprocal. The logarithm exists as one rounded value and as a high and low pair.
TEST(LirDrovaneLibrary, LogarithmAndPhaseTables)
{
    // The logarithm index is the top six fraction bits, so 0x3f820000 has index 1 and 0x3ffc0000
    // has 62. The phase functions read the low bits of the pattern and ignore most of the rest:
    // 0x12345678 ends in 8 and selects 2^(8/16). For the cosine, 16 is added within the low byte,
    // so 0xf0 wraps to 0 and bit 8 is untouched. In the correction rows, adding 24 << 23 raises
    // the exponent field by 24, which multiplies by 2^24.
    const Case cases[] = {
        // Class 20: the reference reciprocal 0x3f7c0000 of fraction index 1.
        {"log2_table class 20", [] { return softfloat_log2_table(0x3f820000); }, 0x3cba1f74},
        {"log2_table_hi class 20", [] { return softfloat_log2_table_hi(0x3f820000); }, 0x3cba0000},
        {"log2_table_lo class 20", [] { return softfloat_log2_table_lo(0x3f820000); }, 0x377ba188},
        {"log2_table class 11 (index 62)", [] { return softfloat_log2_table(0x3ffc0000); }, 0xbcb73cb4},
        {"log2_table(1)", [] { return softfloat_log2_table(ONE); }, 0},
        {"log2_table_lo(1)", [] { return softfloat_log2_table_lo(ONE); }, NEG},
        {"log2_table of a subnormal reads its normal form", [] { return softfloat_log2_table(0x00410000); },
         0x3cba1f74},
        {"log2_table(0)", [] { return softfloat_log2_table(NEG); }, 0xff800000},
        {"log2_table(+inf)", [] { return softfloat_log2_table(INF); }, INF},
        {"log2_table(-1)", [] { return softfloat_log2_table(0xbf800000); }, 0x7fd80000},
        {"log2_table(NaN)", [] { return softfloat_log2_table(0x7f800001); }, 0x7fc00001},
        {"log2_table_hi(0)", [] { return softfloat_log2_table_hi(0); }, 0xff800000},
        {"log2_table_hi(-2)", [] { return softfloat_log2_table_hi(0xc0000000); }, 0x7fd80000},
        {"log2_table_lo(0)", [] { return softfloat_log2_table_lo(0); }, 0},
        {"log2_table_lo(+inf)", [] { return softfloat_log2_table_lo(INF); }, 0},
        {"log2_table_lo(NaN)", [] { return softfloat_log2_table_lo(QNAN); }, 0},
        {"log2_table_lo(-1)", [] { return softfloat_log2_table_lo(0xbf800000); }, 0},
        // Phase tables: 2^(i/16) x 2^-64; sin(pi x) in steps of pi/32 with
        // the sign from bit 5; the cosine a quarter turn on.
        {"exp2_table_scaled(0)", [] { return softfloat_exp2_table_scaled(0); }, 0x1f800000},
        {"exp2_table_scaled(8)", [] { return softfloat_exp2_table_scaled(0x12345678); }, 0x1fb504f3},
        {"sinpi_table(1)", [] { return softfloat_sinpi_table(0x49000001); }, 0x3dc8bd91},
        {"sinpi_table(15)", [] { return softfloat_sinpi_table(15); }, 0x3f7ec46c},
        {"sinpi_table(17): reflected", [] { return softfloat_sinpi_table(17); }, 0x3f7ec46c},
        {"sinpi_table(31)", [] { return softfloat_sinpi_table(31); }, 0x3dc8bd91},
        {"sinpi_table(33): negative half", [] { return softfloat_sinpi_table(33); }, 0xbdc8bd91},
        {"sinpi_table(0): -0", [] { return softfloat_sinpi_table(0); }, NEG},
        {"sinpi_table(32): +0", [] { return softfloat_sinpi_table(32); }, 0},
        {"sinpi_table(8)", [] { return softfloat_sinpi_table(8); }, 0x3f34fc52},
        {"sinpi_table(16)", [] { return softfloat_sinpi_table(16); }, ONE},
        {"sinpi_table(24)", [] { return softfloat_sinpi_table(24); }, 0x3f350d94},
        {"sinpi_table(48)", [] { return softfloat_sinpi_table(48); }, 0xbf800000},
        {"sinpi_table(inf)", [] { return softfloat_sinpi_table(0xff800000); }, 0x7fdc0000},
        {"sinpi_table(NaN)", [] { return softfloat_sinpi_table(0x7f800010); }, 0x7fc00010},
        {"cospi_table(0)", [] { return softfloat_cospi_table(0x49000000); }, ONE},
        {"cospi_table(16)", [] { return softfloat_cospi_table(16); }, 0},
        {"cospi_table(0xf0): the carry is dropped", [] { return softfloat_cospi_table(0x1f0); }, NEG},
        // The quarter turn is added to the pattern before anything is read, so
        // an infinity turns into a NaN.
        {"cospi_table(inf)", [] { return softfloat_cospi_table(INF); }, 0x7fc00010},
        {"cospi_table(inf + 16 back)", [] { return softfloat_cospi_table(0x7f8000f0); }, 0x7fdc0000},
        {"sinpi_corr(0)", [] { return softfloat_sinpi_corr(0x40); }, NEG},
        {"sinpi_corr(1)", [] { return softfloat_sinpi_corr(1); }, 0xb5372000 + (24u << 23)},
        {"sinpi_corr(7)", [] { return softfloat_sinpi_corr(7); }, 0x36a60000 + (24u << 23)},
        {"sinpi_corr(9): reflected, sign flipped", [] { return softfloat_sinpi_corr(9); },
         (0x36a60000 ^ NEG) + (24u << 23)},
        {"sinpi_corr(8)", [] { return softfloat_sinpi_corr(8); }, (0xb9434000 ^ NEG) + (24u << 23)},
        {"sinpi_corr(inf)", [] { return softfloat_sinpi_corr(INF); }, 0x7fdc0000},
        {"sinpi_corr(NaN)", [] { return softfloat_sinpi_corr(0xff800001); }, 0xffc00001},
    };
    // The sine rows at 8 and 24 are deliberately unequal: they lie 2209 units below and above the
    // binary32 value of sin(pi/4), 0x3f3504f3. Pairs such as 15 and 17 do mirror exactly, so a
    // lookup that reflected index 8 onto 24 would fail here.
    check(cases, sizeof cases / sizeof cases[0]);
    // Every class: the value and its two parts against the reference
    // reciprocal: hi + lo is -log2 r to far more than binary32 precision.
    for (uint32_t j = 0; j < 64; j++) {
        // Placing j at bit 17 fills the top six fraction bits and leaves the others clear, so the
        // 64 passes visit each index once.
        uint32_t x = ONE | j << 17, r = softfloat_log_rcp_table(x);
        // The expected value comes from the reciprocal that the table returns rather than from x,
        // since the table stores the logarithm of that rounded reciprocal.
        double want = -log2((double)flt(r));
        EXPECT_EQ(flt(softfloat_log2_table(x)), (float)want) << j;
        // The sign is masked because of zero: where r is 1, -log2 gives -0 in C, while the table
        // holds +0.
        EXPECT_EQ(softfloat_log2_table(x) & 0x7fffffff, bits((float)want) & 0x7fffffff) << j;
        // The sum is formed in double. In binary32 it would round back to a single value and hide
        // an error in the low part.
        EXPECT_NEAR((double)flt(softfloat_log2_table_hi(x)) + flt(softfloat_log2_table_lo(x)), want, 0x1p-36) << j;
        // Nine clear low bits leave the high part at most 15 significant bits, so its product with
        // an integer of up to nine bits is exact in binary32.
        EXPECT_EQ(softfloat_log2_table_hi(x) & 0x1ff, 0u) << j;
    }
}

// The power is computed in two stages. pow_special either settles the result or returns a marker
// meaning that the computed power is to be used; pow_finish then combines that answer with the
// computed value. The first argument is the kind: 0 for pow, 1 for pow with an integer y, 2 for
// powr, 3 for pown.
TEST(LirDrovaneLibrary, PowerSpecialCasesAndFinish)
{
    // A constant integer that is read just for its value needs no capture, so lambdas written with
    // [] can use these names as well as those written with [=].
    const uint32_t m8 = 0xc1000000, three = 0x40400000, two = 0x40000000, half = 0x3f000000;
    // The markers 0x7fa00000 and 0xffa00000 have bit 22 clear, while the NaN results have it set,
    // so a settled NaN cannot be taken for a marker. The low 16 bits hold a signed correction in
    // units of the last place: 0xfff6 is -10. Halving is an arithmetic shift, so -10 becomes -5
    // and -3 becomes -2. A correction is added to the magnitude before the sign: 0x41000000 with
    // -3 and the negative marker gives 0xc0fffffd.
    const Case cases[] = {
        {"pow(-8, 3): the negative marker", [=] { return softfloat_pow_special(0, m8, three); }, 0xffa00000},
        {"powr(-8, 3)", [=] { return softfloat_pow_special(2, m8, three); }, 0x7fe80000},
        {"pow(NaN, 0)", [] { return softfloat_pow_special(0, QNAN, 0); }, ONE},
        {"pow(1, NaN)", [] { return softfloat_pow_special(0, ONE, 0x7f800001); }, ONE},
        {"powr(1, NaN): y quietened", [] { return softfloat_pow_special(2, ONE, 0x7f800001); }, 0x7fc00001},
        {"pow(2, NaN)", [] { return softfloat_pow_special(0, two, 0xff800002); }, 0xffc00002},
        {"pow(NaN, 2)", [=] { return softfloat_pow_special(0, 0x7f800003, two); }, 0x7fc00003},
        {"pow(NaN, NaN): x at most y", [] { return softfloat_pow_special(0, 0xffc00001, 0x7f800002); }, 0x7fc00002},
        {"pow(NaN, -NaN)", [] { return softfloat_pow_special(0, 0x7fc00001, 0xffc00002); }, 0x7fc00001},
        {"pow(2, 3): the positive marker", [=] { return softfloat_pow_special(0, two, three); }, 0x7fa00000},
        {"pow(-2, 2)", [=] { return softfloat_pow_special(0, 0xc0000000, two); }, 0x7fa00000},
        {"pow(-2, 0.5)", [=] { return softfloat_pow_special(0, 0xc0000000, half); }, 0x7fe80000},
        {"pow(-0, -3)", [] { return softfloat_pow_special(0, NEG, 0xc0400000); }, 0xff800000},
        {"pow(-0, 3)", [=] { return softfloat_pow_special(0, NEG, three); }, NEG},
        {"pow(-inf, 3)", [=] { return softfloat_pow_special(0, 0xff800000, three); }, 0xff800000},
        {"pow(-inf, -3)", [] { return softfloat_pow_special(0, 0xff800000, 0xc0400000); }, NEG},
        {"pow(0.5, +inf)", [=] { return softfloat_pow_special(0, half, INF); }, 0},
        {"pow(0.5, -inf)", [=] { return softfloat_pow_special(0, half, 0xff800000); }, INF},
        {"pow(-1, +inf)", [] { return softfloat_pow_special(0, 0xbf800000, INF); }, ONE},
        {"pow(-1, 3)", [=] { return softfloat_pow_special(0, 0xbf800000, three); }, 0xbf800000},
        {"pow(2, 2^40): huge", [] { return softfloat_pow_special(0, 0x40000000, 0x53800000); }, INF},
        {"pow(-0.5, -2^40): huge and even", [] { return softfloat_pow_special(0, 0xbf000000, 0xd3800000); }, INF},
        {"pow(2, 2^-40): tiny", [] { return softfloat_pow_special(0, two, 0x2b800000); }, ONE},
        {"pow(-2, -2^-40)", [] { return softfloat_pow_special(0, 0xc0000000, 0xab800000); }, 0x7fe80000},
        {"powr(0, 0)", [] { return softfloat_pow_special(2, 0, 0); }, 0x7fe80000},
        {"powr(+inf, 0)", [] { return softfloat_pow_special(2, INF, 0); }, 0x7fe80000},
        {"powr(1, +inf)", [] { return softfloat_pow_special(2, ONE, INF); }, 0x7fe80000},
        {"pow, integer y: (-2, 3)", [] { return softfloat_pow_special(1, 0xc0000000, 3); }, 0xffa00000},
        {"pow, integer y: (0.5, -2)", [] { return softfloat_pow_special(1, half, (uint32_t)-2); }, 0x7fa00000},
        {"pow, integer y: (x, 0)", [] { return softfloat_pow_special(1, QNAN, 0); }, ONE},
        {"pown(NaN, 0)", [] { return softfloat_pow_special(3, QNAN, 0); }, QNAN},
        {"pown(2, 0)", [] { return softfloat_pow_special(3, two, 0); }, 0x7fe80000},
        {"pown(-0, -3)", [] { return softfloat_pow_special(3, NEG, (uint32_t)-3); }, 0xff800000},
        {"pown(+0, -2)", [] { return softfloat_pow_special(3, 0, (uint32_t)-2); }, INF},
        {"pown(-0, 5)", [] { return softfloat_pow_special(3, NEG, 5); }, NEG},
        {"pown(2, 2^31 - 1): no adjustment", [] { return softfloat_pow_special(3, two, 0x7fffffff); }, 0x7fa00000},
        // The adjustment: bits 28-30 of x pick the correction.
        {"pown(2, 3): bits 28-30 are 4", [=] { return softfloat_pow_special(3, two, 3); }, 0x7fa00000},
        {"pown(2^-63, 3) adjusted", [] { return softfloat_pow_special(3, 0x20000000, 3); }, 0x7fa00000 | 4},
        {"pown(-2^-63, 3)", [] { return softfloat_pow_special(3, 0xa0000000, 3); }, 0xffa00000 | 4},
        {"pown(2^97, 3)", [] { return softfloat_pow_special(3, 0x70000000, 3); }, 0x7fa00000 | 0xfff6},
        {"pown(2^-95, 3)", [] { return softfloat_pow_special(3, 0x10000000, 3); }, 0x7fa00000 | 8},
        {"pown(2^-63, 6) halved", [] { return softfloat_pow_special(3, 0x20000000, 6); }, 0x7fa00000 | 2},
        {"pown(2^97, 7) halved", [] { return softfloat_pow_special(3, 0x70000000, 7); }, 0x7fa00000 | 0xfffb},
        {"pown(2^-63, -13) halved", [] { return softfloat_pow_special(3, 0x20000000, (uint32_t)-13); }, 0x7fa00000 | 2},
        {"pown(2^-63, -3) upper half", [] { return softfloat_pow_special(3, 0x20000000, (uint32_t)-3); },
         0x7fa00000 | 0xfffd},
        {"pown(2^-63, 13) upper half halved", [] { return softfloat_pow_special(3, 0x20000000, 13); },
         0x7fa00000 | 0xfffe},
        {"pown(2^-63, -7)", [] { return softfloat_pow_special(3, 0x20000000, (uint32_t)-7); }, 0x7fa00000 | 0xfffe},
        {"pown(2^97, -6)", [] { return softfloat_pow_special(3, 0x70000000, (uint32_t)-6); }, 0x7fa00000 | 5},
        {"pown(2^-63, 5): no adjustment", [] { return softfloat_pow_special(3, 0x20000000, 5); }, 0x7fa00000},
        {"pow: no adjustment", [] { return softfloat_pow_special(0, 0x20000000, three); }, 0x7fa00000},
        {"kind 4", [=] { return softfloat_pow_special(4, two, three); }, 0},
        // The finish: markers apply sign and correction to the computed
        // value; other actions stand.
        {"finish positive marker", [] { return softfloat_pow_finish(0x41000000, 0x7fa00000, 0, 0); }, 0x41000000},
        {"finish negative marker", [] { return softfloat_pow_finish(0x41000000, 0xffa00000, 0, 0); }, 0xc1000000},
        {"finish with correction +4", [] { return softfloat_pow_finish(0x41000000, 0x7fa00004, 0, 0); }, 0x41000004},
        {"finish with correction -3", [] { return softfloat_pow_finish(0x41000000, 0xffa0fffd, 0, 0); }, 0xc0fffffd},
        {"finish of a NaN power", [] { return softfloat_pow_finish(0x7f800001, 0x7fa00000, 0, 0); }, 0x7fc00001},
        {"finish of a NaN power, NaN flag", [] { return softfloat_pow_finish(0x7f800001, 0x7fa00000, 0, 1); }, 0},
        {"finish: a settled value", [] { return softfloat_pow_finish(0x41000000, ONE, 1, 1); }, ONE},
        {"finish: infinity", [] { return softfloat_pow_finish(0, INF, 0, 0); }, INF},
        {"finish: infinity, overflow flag", [] { return softfloat_pow_finish(0, 0xff800000, 1, 0); }, 0xff7fffff},
        {"finish: NaN, NaN flag", [] { return softfloat_pow_finish(0, 0x7fe80000, 0, 1); }, 0},
        {"finish: NaN", [] { return softfloat_pow_finish(0, 0x7fe80000, 0, 0); }, 0x7fe80000},
    };
    // The two flags of the finish turn an infinity into the largest finite value of the same sign
    // and a NaN into 0. The row that sets both on a settled 1.0 shows that they leave ordinary
    // values alone.
    check(cases, sizeof cases / sizeof cases[0]);
}

// Covers a x b + c rounded once in three formats. The mode argument is 0 for upward, 1 for
// downward, 2 for toward zero and 3 for nearest even. The arguments after it are NaN payloads for
// invalid operations.
TEST(LirDrovaneLibrary, FusedForms)
{
    // The binary16 and binary64 forms take two payloads, first for infinity times zero, then for
    // infinity minus infinity; the zero-safe form needs one, since its zero product is valid. An
    // exact zero from x - x is +0 except in mode 1, where it is -0. A tiny non-zero product must
    // still count: in mode 0 the smallest subnormal squared rounds up to pattern 1.
    const Case cases[] = {
        // Zero-safe: a zero factor gives the signed zero product, even
        // against an infinity or a NaN.
        {"0 x inf + 1", [] { return softfloat_f32_fma_zero_safe(0, INF, ONE, 3, 0x440000); }, ONE},
        {"-0 x NaN + 0", [] { return softfloat_f32_fma_zero_safe(NEG, QNAN, NEG, 3, 0x440000); }, NEG},
        {"0 x -inf + -0", [] { return softfloat_f32_fma_zero_safe(0, 0xff800000, NEG, 3, 0x440000); }, NEG},
        {"0 x -inf + +0", [] { return softfloat_f32_fma_zero_safe(0, 0xff800000, 0, 3, 0x440000); }, 0},
        {"0 x -inf + +0 mode 1", [] { return softfloat_f32_fma_zero_safe(0, 0xff800000, 0, 1, 0x440000); }, NEG},
        {"NaN x NaN + 1: a and c", [] { return softfloat_f32_fma_zero_safe(0x7f800001, 0x7fc00009, ONE, 3, 0); },
         0x7fc00001},
        {"inf x 1 + -inf: the payload", [] { return softfloat_f32_fma_zero_safe(INF, ONE, 0xff800000, 3, 0x440000); },
         0x7fc40000},
        {"1 x 1 + 2^-30, once rounded up",
         [] { return softfloat_f32_fma_zero_safe(0x3f800001, 0x3f800001, 0x30800000, 0, 0); }, 0x3f800003},
        {"NaN a against c number", [] { return softfloat_f32_fma_zero_safe(0x7f800001, ONE, ONE, 3, 0); }, 0x7fc00001},
        {"number factors, NaN c", [] { return softfloat_f32_fma_zero_safe(ONE, ONE, 0xff800002, 3, 0); }, 0xffc00002},
        {"NaN b against a greater c", [] { return softfloat_f32_fma_zero_safe(ONE, 0x7f800001, 0x7f800002, 3, 0); },
         0x7fc00002},
        {"NaN b against a smaller c", [] { return softfloat_f32_fma_zero_safe(ONE, 0x7f800003, 0xffc00005, 3, 0); },
         0x7fc00003},
        {"NaN b against an equal c: c", [] { return softfloat_f32_fma_zero_safe(ONE, 0x7f800003, 0x7fc00003, 3, 0); },
         0x7fc00003},
        // binary16 and binary64 fused forms.
        {"f16 1 x 1 + 1", [] { return softfloat_f16_fma(0x3c00, 0x3c00, 0x3c00, 3, 0, 0); }, 0x4000},
        {"f16 inf x 0 + 1", [] { return softfloat_f16_fma(0xfc00, 0, 0x3c00, 3, 0x22, 0x44); }, 0x7e22},
        {"f16 inf - inf", [] { return softfloat_f16_fma(0x7c00, 0x3c00, 0xfc00, 3, 0x22, 0x44); }, 0x7e44},
        {"f16 NaN c", [] { return softfloat_f16_fma(0x3c00, 0x3c00, 0xfc01, 3, 0, 0); }, 0xfe01},
        {"f16 x - x = +0", [] { return softfloat_f16_fma(0x3c00, 0x4000, 0xc000, 3, 0, 0); }, 0},
        {"f16 x - x = -0 mode 1", [] { return softfloat_f16_fma(0x3c00, 0x4000, 0xc000, 1, 0, 0); }, 0x8000},
        {"f16 overflow mode 2", [] { return softfloat_f16_fma(0x7bff, 0x4000, 0, 2, 0, 0); }, 0x7bff},
        {"f16 the smallest subnormal squared, mode 0", [] { return softfloat_f16_fma(0x0001, 0x0001, 0, 0, 0, 0); },
         0x0001},
        // (1 + 2^-52)^2 - 1 = 2^-51 (1 + 2^-53): a tie, once rounded.
        {"f64 fused tie to even",
         [] { return softfloat_f64_fma(0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull, 3, 0, 0); },
         0x3cc0000000000000ull},
        {"f64 fused tie upward",
         [] { return softfloat_f64_fma(0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull, 0, 0, 0); },
         0x3cc0000000000001ull},
        {"f64 inf x 0 keeps the product's sign",
         [] { return softfloat_f64_fma(0xfff0000000000000ull, 0, 0x3ff0000000000000ull, 3, 0x123, 0x456); },
         0xfff8000000000123ull},
        {"f64 inf x 1 + -inf",
         [] {
             // The product is a true infinity here, so adding the opposite one is invalid and
             // selects the second payload, 0x456. In the next row the product is merely too large
             // for binary64, and the sum must be the infinite addend, not a NaN.
             return softfloat_f64_fma(0x7ff0000000000000ull, 0x3ff0000000000000ull, 0xfff0000000000000ull, 3, 0x123,
                                      0x456);
         },
         0x7ff8000000000456ull},
        {"f64 finite x finite + inf",
         [] { return softfloat_f64_fma(0x7fefffffffffffffull, 0x7fefffffffffffffull, 0xfff0000000000000ull, 3, 0, 0); },
         0xfff0000000000000ull},
        {"f64 tiny product + zero: the product's zero",
         [] { return softfloat_f64_fma(0x8000000000000001ull, 0x0000000000000001ull, 0, 3, 0, 0); },
         0x8000000000000000ull},
        {"f64 tiny product + -0 mode 1",
         [] { return softfloat_f64_fma(0x0000000000000001ull, 0x0000000000000001ull, 1ull << 63, 1, 0, 0); }, 0},
        {"f64 tiny product + zero, mode 0",
         [] { return softfloat_f64_fma(0x0000000000000001ull, 0x0000000000000001ull, 0, 0, 0, 0); }, 1},
        {"f64 x - x = +0",
         [] { return softfloat_f64_fma(0x4000000000000000ull, 0x4008000000000000ull, 0xc018000000000000ull, 3, 0, 0); },
         0},
        {"f64 x - x = -0 mode 1",
         [] { return softfloat_f64_fma(0x4000000000000000ull, 0x4008000000000000ull, 0xc018000000000000ull, 1, 0, 0); },
         1ull << 63},
        {"f64 NaN a and c",
         [] { return softfloat_f64_fma(0x7ff0000000000001ull, 0x3ff0000000000000ull, 0x7ff0000000000002ull, 3, 0, 0); },
         0x7ff8000000000002ull},
        {"f64 overflow mode 1",
         [] { return softfloat_f64_fma(0x7fefffffffffffffull, 0x4000000000000000ull, 0, 1, 0, 0); },
         0x7fefffffffffffffull},
    };
    // The binary64 tie rows need the exact product: (1 + 2^-52)^2 - 1 is 2^-51 + 2^-104. A product
    // rounded first would drop the last term, and mode 0 would then miss the upward step.
    check(cases, sizeof cases / sizeof cases[0]);
    // The binary32 sum rounded to binary16: once, overflow by mode.
    const Case sums[] = {
        {"1 + 2^-11 is a tie", [] { return softfloat_f32_add_to_f16(ONE, 0x3a000000, 3, 0); }, 0x3c00},
        {"1 + 2^-11 + 2^-30 is above it", [] { return softfloat_f32_add_to_f16(0x3f800001, 0x3a000000, 3, 0); },
         0x3c01},
        {"65520 overflows", [] { return softfloat_f32_add_to_f16(0x477ff000, 0, 3, 0); }, 0x7c00},
        {"-65520 mode 0", [] { return softfloat_f32_add_to_f16(0xc77ff000, 0, 0, 0); }, 0xfbff},
        {"65520 mode 1", [] { return softfloat_f32_add_to_f16(0x477ff000, 0, 1, 0); }, 0x7bff},
        {"-65520 mode 1", [] { return softfloat_f32_add_to_f16(0xc77ff000, 0, 1, 0); }, 0xfc00},
        {"subnormal once rounded", [] { return softfloat_f32_add_to_f16(0x33800000, 0x2f800000, 0, 0); }, 0x0002},
        {"inf - inf", [] { return softfloat_f32_add_to_f16(INF, 0xff800000, 3, 0x55); }, 0x7e55},
        {"NaN narrowed", [] { return softfloat_f32_add_to_f16(ONE, 0xff802000, 3, 0); }, 0xfe01},
        {"x - x mode 1", [] { return softfloat_f32_add_to_f16(ONE, 0xbf800000, 1, 0); }, 0x8000},
    };
    // The binary16 midpoint above 1.0 is 1 + 2^-11. It goes to the even 0x3c00, while a first
    // operand of 0x3f800001 puts the sum just above it and gives 0x3c01. 65520 is midway between
    // 65504 and 65536, so nearest rounding overflows, and a directed mode may stop at 65504
    // instead.
    check(sums, sizeof sums / sizeof sums[0]);
}

// ---- The evaluator

// One instruction built as the instruction selector builds it.
uint32_t run(uint32_t opcode, std::initializer_list<uint32_t> operands, uint32_t m1 = 0, uint32_t m2 = 0)
{
    // A recognisable filler, so a result that was not stored stands out in the failure message.
    uint32_t slot = 0xdeadbeef;
    drovane_instr instr;
    // Filling the structure with garbage proves that drovane_instr_begin sets up whatever
    // execution reads. An operand left uninitialised would otherwise pass by luck whenever the
    // stack happened to hold zero.
    memset(&instr, 0xa5, sizeof instr);
    // Begin comes first: it sets the opcode and result slot and resets the operands, and the
    // pushes then append in order. The slot must outlive the execute call, because execution
    // writes through the pointer.
    drovane_instr_begin(&instr, opcode, &slot);
    for (uint32_t v : operands)
        drovane_instr_push(&instr, v);
    // Execution returns the instruction it was given and clears its opcode, which marks it as
    // finished. Checking both here applies the rule to each table row that goes through run.
    EXPECT_EQ(drovane_instr_execute(&instr, m1, m2), &instr);
    EXPECT_EQ(instr.opcode, 0u);
    return slot;
}

// Runs instructions one at a time with their modifiers, then checks evaluation without a store,
// the unknown-opcode flag and a null result slot.
TEST(LirDrovaneEval, SingleInstructions)
{
    // Named for use as operands and as expected values, as in the addition 1 + 2 = 3.
    const uint32_t two = 0x40000000, three = 0x40400000;
    // Float results are bit patterns and integer results plain words, both read from the 32-bit
    // slot. A number after a slash in a label is a modifier. The invalid-operation payload depends
    // on the opcode, so 0x7fc40000 and 0x7fc80000 are not interchangeable between rows.
    const Case cases[] = {
        {"418 to integer, nearest", [] { return run(418, {0x40200000}); }, 2},
        {"418 saturates", [] { return run(418, {0xcf800000}); }, 0x80000000},
        {"418 NaN", [] { return run(418, {QNAN}); }, 0},
        {"428 (a + b) 2^c",
         [=] {
             // (1 + 2) x 2^-1 is 1.5. The scale is an integer operand, not a float, so -1 is
             // passed as its two's complement word.
             return run(428, {ONE, two, (uint32_t)-1});
         },
         0x3fc00000},
        {"430 add",
         [=] {
             return run(430, {ONE, two});
         },
         three},
        {"762 add, sum payload",
         [] {
             // The same kind of invalid sum gives 0x7fc40000 for opcode 781 further down, so the
             // payload has to be chosen per opcode.
             return run(762, {INF, 0xff800000});
         },
         0x7fc80000},
        {"441 2^(i/16)", [] { return run(441, {0x12345678}); }, 0x3fb504f3},
        {"442 exp2 fixed",
         [] {
             // The first operand is fixed point with 24 fraction bits, so this is 2^1. The second
             // is the source, consulted for a NaN.
             return run(442, {1 << 24, ONE});
         },
         two},
        {"443 factor", [] { return run(443, {ONE}); }, 0x3fb8aa3b},
        {"444 reference reciprocal", [] { return run(444, {0x3f820000}, 131); }, 0x3f7c0000},
        {"444/57 -log2 r", [] { return run(444, {0x3f820000}, 57); }, 0x3cba1f74},
        {"463 rcp approx", [] { return run(463, {ONE}); }, two},
        {"465 flushes a subnormal operand", [] { return run(465, {0x00000001}); }, INF},
        {"465 flushes a subnormal result", [] { return run(465, {0x7f000000}); }, 0},
        {"465 -2^127", [] { return run(465, {0xff000000}); }, NEG},
        {"465 of 2", [=] { return run(465, {two}); }, sfu_rcp(two)},
        {"477 rsqrt approx, negative", [] { return run(477, {0xbf800000}); }, 0x7fd00000},
        {"479 flushes", [] { return run(479, {0x80000001}); }, 0xff800000},
        {"479 of 4", [] { return run(479, {0x40800000}); }, sfu_rsqrt(0x40800000)},
        {"550 ldexp",
         [] {
             // 2^-149 is the smallest subnormal, pattern 1, so this catches an ldexp that flushes
             // or that scales by an unrepresentable factor.
             return run(550, {ONE, (uint32_t)-149});
         },
         1},
        {"707 shift",
         [] {
             // The count wraps at 32, so 36 shifts by 4, and the sign bit fills from the left:
             // 0x80000000 becomes 0xf8000000. A count that was clamped would give 0xffffffff.
             return run(707, {0x80000000, 36});
         },
         0xf8000000},
        {"761 -1 + reduced 3",
         [=] {
             // The second operand is reduced to [0.75, 1.5) before the addition. 3.0 has its top
             // fraction bit set and becomes 0.75, so the sum is -0.25.
             return run(761, {0xbf800000, three});
         },
         0xbe800000},
        {"761 -1 + reduced 5",
         [] {
             // 5.0 reduces to 1.25 because its top fraction bit is clear, and the sum is +0.25.
             // Together with the row before, this covers both sides of the reduction.
             return run(761, {0xbf800000, 0x40a00000});
         },
         0x3e800000},
        {"761 passes a subnormal",
         [] {
             // Reduction would replace the exponent field, which holds no ordinary exponent for a
             // subnormal. The operand is added as it stands and pattern 1 comes back.
             return run(761, {0, 0x00000001});
         },
         1},
        {"761 passes an infinity",
         [] {
             return run(761, {ONE, INF});
         },
         INF},
        {"772/110 NaN propagates",
         [] {
             // With modifier 110 a NaN operand is the result; in the next row, without it, the
             // number 1.0 is returned.
             return run(772, {QNAN, ONE}, 110);
         },
         QNAN},
        {"772 NaN ignored",
         [] {
             return run(772, {QNAN, ONE});
         },
         ONE},
        {"778 (a b + c) 2^d",
         [=] {
             // (2 x 3 + 1) x 2^1 is 14, pattern 0x41600000. The scale applies to the sum, not to
             // the product alone, which would give 13.
             return run(778, {two, three, ONE, 1});
         },
         0x41600000},
        {"778 0 x inf",
         [] {
             return run(778, {0, INF, ONE, 0});
         },
         0x7fc40000},
        {"778/109 0 x inf",
         [] {
             // Modifier 109 makes zero times infinity a zero, so the sum is the addend 1.0.
             // Without it, the row above yields a NaN.
             return run(778, {0, INF, ONE, 0}, 109);
         },
         ONE},
        {"781 fma, invalid product",
         [] {
             return run(781, {0, INF, ONE});
         },
         0x7fc80000},
        {"781 fma, invalid sum",
         [] {
             // The product is a plain infinity and the addition is what fails, so the payload
             // differs from the invalid product in the row before.
             return run(781, {INF, ONE, 0xff800000});
         },
         0x7fc40000},
        {"798 a b 2^c",
         [=] {
             // 2 x 3 x 2^-2 is 1.5, with the scale again a two's complement integer.
             return run(798, {two, three, (uint32_t)-2});
         },
         0x3fc00000},
        {"798 invalid product",
         [] {
             return run(798, {INF, 0, 0});
         },
         0x7fc80000},
        {"803 product",
         [=] {
             return run(803, {two, three});
         },
         0x40c00000},
        {"803 invalid product",
         [] {
             // The product opcode has its own payload, 0x7fc40000, although the scaled product of
             // opcode 798 gives 0x7fc80000 for the same operands. For the 809 rows that follow,
             // 8.0 has exponent field 130, so 126 - E is -4 and (130 - 125) >> 1 is 2; with both
             // modifiers the halved value is negated, in either order.
             return run(803, {INF, 0});
         },
         0x7fc40000},
        {"809 frexp exponent", [] { return run(809, {0x41000000}); }, 4},
        {"809/114 126 - E", [] { return run(809, {0x41000000}, 114); }, (uint32_t)-4},
        {"809/153 (E - 125) >> 1", [] { return run(809, {0x41000000}, 153); }, 2},
        {"809/114,153", [] { return run(809, {0x41000000}, 114, 153); }, (uint32_t)-2},
        {"809/153,114", [] { return run(809, {0x41000000}, 153, 114); }, (uint32_t)-2},
        {"809/104 log exponent", [] { return run(809, {0x41700000}, 104); }, 4},
        {"809/110: another set", [] { return run(809, {0x41700000}, 110); }, 4},
        {"809 of zero", [] { return run(809, {0}, 114); }, 0},
        {"812 frexp mantissa", [] { return run(812, {0x41000000}); }, 0x3f000000},
        {"812/104", [] { return run(812, {0x41700000}, 104); }, 0x3f700000},
        {"812/153", [] { return run(812, {0x41000000}, 153); }, 0x3f000000},
        {"925 integer subtraction",
         [] {
             // The difference wraps to the two's complement word for -2; no float rounding or
             // clamp takes part.
             return run(925, {5, 7});
         },
         (uint32_t)-2},
        {"1032 int to float", [] { return run(1032, {(uint32_t)-3}); }, 0xc0400000},
        // Output clamps: the variant then comes from modifier 2.
        {"778 with 65 and 109: zero-safe, clamped",
         [] {
             // The zero-safe sum is -1, which clamp 65 raises to 0. A NaN would end at 0 as well,
             // so this row cannot tell the two variants apart; the row with a positive addend does
             // that.
             return run(778, {0, INF, 0xbf800000, 0}, 65, 109);
         },
         0},
        {"778 with 65: not zero-safe",
         [] {
             // Modifier 65 fills the first place and nothing names a variant, so zero times
             // infinity makes a NaN, and the clamp turns that into 0 rather than 1.
             return run(778, {0, INF, ONE, 0}, 65);
         },
         0},
        {"778 with 65 and 109, positive",
         [] {
             // The sum 2.0 passes through, which shows two things: clamp 65 has no upper limit at
             // 1, and modifier 109 took effect from the second place.
             return run(778, {0, INF, 0x40000000, 0}, 65, 109);
         },
         0x40000000},
        {"430 clamped to [-1, 1] by 64",
         [=] {
             // 2 + 2 is 4, cut to 1.0, the upper limit of clamp 64.
             return run(430, {two, two}, 64);
         },
         ONE},
        {"430 clamped by 66",
         [=] {
             // -2 + -2 is -4, raised to the lower limit -1.
             return run(430, {0xc0000000, 0xc0000000}, 66);
         },
         0xbf800000},
        {"772 with 66 and 110",
         [] {
             // Modifier 110 first lets the NaN through, and clamp 66 then replaces it with its
             // lower limit, -1. If the NaN had been ignored, the clamp would have received 1.0
             // instead.
             return run(772, {QNAN, ONE}, 66, 110);
         },
         0xbf800000},
        // Operands beyond the count read as 0; a fifth is dropped.
        {"430 with one operand", [] { return run(430, {ONE}); }, ONE},
        {"778 with five operands",
         [=] {
             // The extra operand 7 has no effect: the result is 14, as with four operands. Writing
             // it anyway would run over whatever follows the operand storage.
             return run(778, {two, three, ONE, 1, 7});
         },
         0x41600000},
        {"unknown opcode: the reciprocal approximation", [] { return run(1, {ONE}); }, 0x40000000},
    };
    // The approximate reciprocal of 1.0 is 2.0 because it belongs to the fraction 0.5 in [0.5, 1);
    // the exponent is restored by later instructions in the full sequence.
    check(cases, sizeof cases / sizeof cases[0]);
    // eval: the same value, no clamp, nothing stored, opcode kept.
    uint32_t slot = 7;
    // Built by hand instead of through run, because the checks below look at the instruction
    // between the calls.
    drovane_instr instr;
    drovane_instr_begin(&instr, 430, &slot);
    drovane_instr_push(&instr, two);
    drovane_instr_push(&instr, two);
    // Modifier 64 would clamp the sum to 1.0 in an execution. Here 2 + 2 stays 4, so the clamp
    // belongs to the storing step.
    EXPECT_EQ(drovane_instr_eval(&instr, 64, 0), 0x40800000u);
    // The slot keeps the 7 it was given, so evaluation can be used to look at a value without side
    // effects on the result.
    EXPECT_EQ(slot, 7u);
    // Because the opcode survives, the same instruction can still be executed afterwards, which
    // the next call does without a new begin.
    EXPECT_EQ(instr.opcode, 430u);
    // The unknown-opcode flag.
    drovane_instr_execute(&instr, 0, 0);
    // A known opcode leaves the flag at 0.
    EXPECT_EQ(instr.unknown_opcode, 0);
    // Includes 0, the value an executed instruction is left with, and 464, which lies between two
    // valid opcodes, so a simple range test would not be enough.
    for (uint32_t op : {0u, 1u, 464u, 2000u}) {
        drovane_instr_begin(&instr, op, &slot);
        drovane_instr_push(&instr, ONE);
        drovane_instr_execute(&instr, 0, 0);
        EXPECT_EQ(instr.unknown_opcode, 1) << op;
        // An unknown opcode still stores a result, so a caller who needs to notice it must read
        // the flag rather than the slot.
        EXPECT_EQ(slot, softfloat_f32_rcp_approx(ONE)) << op;
    }
    // The flag was left at 1 by the loop above, and the same instruction object is reused. Reading
    // 0 here shows that it is reset for a new instruction rather than kept.
    for (uint32_t op : {463u, 809u, 1032u}) {
        drovane_instr_begin(&instr, op, &slot);
        drovane_instr_push(&instr, ONE);
        drovane_instr_execute(&instr, 0, 0);
        EXPECT_EQ(instr.unknown_opcode, 0) << op;
    }
    // A NULL result slot is allowed.
    drovane_instr_begin(&instr, 430, nullptr);
    // Without a slot the result is dropped, and the cleared opcode below shows that execution
    // still ran to its end.
    drovane_instr_execute(&instr, 0, 0);
    EXPECT_EQ(instr.opcode, 0u);
}

// Tests operand modifiers by value, and the comparison of modifier sets, which ignores order and
// unused places.
TEST(LirDrovaneEval, OperandModifiersAndModifierSets)
{
    // Modifier 86 widens the binary16 value in the low half: 0x3c00 is 1.0, and the upper half
    // 0x1234 is ignored.
    EXPECT_EQ(drovane_operand_modify(0x12343c00, 86), ONE);
    EXPECT_EQ(drovane_operand_modify(0x0000fc00, 86), 0xff800000u);
    // Modifier 114 negates by flipping the sign bit. The reciprocal sequence relies on this to
    // subtract with a fused instruction that has no subtracting form.
    EXPECT_EQ(drovane_operand_modify(ONE, 114), 0xbf800000u);
    // Modifier 57 selects a variant of an instruction and does nothing to an operand, so the
    // pattern passes unchanged.
    EXPECT_EQ(drovane_operand_modify(0x12345678, 57), 0x12345678u);
    struct Sets {
        // Three places, with 0 meaning unused. Zeros may stand anywhere: {114, 153, 0} equals
        // {153, 0, 114}.
        drovane_modifier_set a, b;
        int equal;
    } sets[] = {
        {{{0, 0, 0}}, {{0, 0, 0}}, 1},           {{{114, 0, 0}}, {{0, 114, 0}}, 1},
        {{{114, 153, 0}}, {{153, 0, 114}}, 1},   {{{114, 0, 0}}, {{153, 0, 0}}, 0},
        {{{114, 0, 0}}, {{114, 153, 0}}, 0},     {{{0, 0, 0}}, {{104, 0, 0}}, 0},
        {{{104, 110, 57}}, {{57, 104, 110}}, 1},
    };
    // Compared in both directions, because a test for mere inclusion would find {114} within {114,
    // 153} and call them equal one way round.
    for (const Sets &s : sets) {
        EXPECT_EQ(drovane_modifier_set_equal(&s.a, &s.b), s.equal);
        EXPECT_EQ(drovane_modifier_set_equal(&s.b, &s.a), s.equal);
    }
}

// Pins the results of whole sequences for operands where the plain formula breaks down: zeros,
// infinities, NaNs, negative sources, and values near the ends of the exponent range.
TEST(LirDrovaneEval, SequencesSpecialOperands)
{
    // The second argument selects table 2, and the forms differ at the edges. The reciprocal of
    // 2^126 is 2^-126, the smallest normal, and is kept, but that of 2^127 would be subnormal and
    // becomes a zero. Saturation leaves the fixed-point exponent just below 128, so the power of
    // +infinity is the largest finite value with table 2 and an infinity without it.
    const Case cases[] = {
        // Reciprocal without table 2: the zero-safe error term keeps 1.0
        // for an infinite estimate.
        {"rcp(+0)", [] { return drovane_rcp(0, 0); }, INF},
        {"rcp(-0)", [] { return drovane_rcp(NEG, 0); }, 0xff800000},
        {"rcp(-inf)", [] { return drovane_rcp(0xff800000, 0); }, NEG},
        {"rcp(+inf)", [] { return drovane_rcp(INF, 0); }, 0},
        {"rcp(1)", [] { return drovane_rcp(ONE, 0); }, ONE},
        {"rcp(-4)", [] { return drovane_rcp(0xc0800000, 0); }, 0xbe800000},
        {"rcp(NaN)", [] { return drovane_rcp(0x7f800001, 0); }, 0x7fc00001},
        // With table 2: subnormals in and out are zeros.
        {"rcp table 2 of the smallest subnormal", [] { return drovane_rcp(1, 1); }, INF},
        {"rcp table 2 of -2^127", [] { return drovane_rcp(0xff000000, 1); }, NEG},
        {"rcp table 2 of 2^126", [] { return drovane_rcp(0x7e800000, 1); }, 0x00800000},
        {"rsqrt(+0)", [] { return drovane_rsqrt(0, 0); }, INF},
        {"rsqrt(-0)", [] { return drovane_rsqrt(NEG, 0); }, 0xff800000},
        {"rsqrt(-1)", [] { return drovane_rsqrt(0xbf800000, 0); }, 0x7fd00000},
        {"rsqrt(+inf)", [] { return drovane_rsqrt(INF, 0); }, 0},
        {"rsqrt(4)", [] { return drovane_rsqrt(0x40800000, 0); }, 0x3f000000},
        {"rsqrt table 2 of a subnormal", [] { return drovane_rsqrt(0x00000005, 1); }, INF},
        {"rsqrt table 2 of 4", [] { return drovane_rsqrt(0x40800000, 1); }, sfu_rsqrt(0x40800000)},
        // exp2 without table 2.
        {"exp2(NaN)", [] { return drovane_exp2(0x7f800001, 0); }, 0x7fc00001},
        {"exp2(+inf)", [] { return drovane_exp2(INF, 0); }, INF},
        {"exp2(-inf)", [] { return drovane_exp2(0xff800000, 0); }, 0},
        {"exp2(0)", [] { return drovane_exp2(0, 0); }, ONE},
        {"exp2(-0)", [] { return drovane_exp2(NEG, 0); }, ONE},
        {"exp2(1)", [] { return drovane_exp2(ONE, 0); }, 0x40000000},
        {"exp2(-3)", [] { return drovane_exp2(0xc0400000, 0); }, 0x3e000000},
        {"exp2(200)", [] { return drovane_exp2(0x43480000, 0); }, INF},
        {"exp2(-200)", [] { return drovane_exp2(0xc3480000, 0); }, 0},
        // With table 2: a saturated fixed-point exponent, no subnormals.
        {"exp2 table 2 of +inf", [] { return drovane_exp2(INF, 1); }, 0x7f7fffff},
        {"exp2 table 2 of NaN", [] { return drovane_exp2(0x7f800001, 1); }, 0x7fc00001},
        {"exp2 table 2 of -inf", [] { return drovane_exp2(0xff800000, 1); }, 0},
        {"exp2 table 2 of 0", [] { return drovane_exp2(0, 1); }, ONE},
        {"exp2 table 2 of -126", [] { return drovane_exp2(0xc2fc0000, 1); }, 0x00800000},
        {"exp2 table 2 of -126.5", [] { return drovane_exp2(0xc2fd0000, 1); }, 0},
        {"exp2 table 2 of 3", [] { return drovane_exp2(0x40400000, 1); }, 0x41000000},
        // log2 with table 2.
        {"log2 table 2 of 0", [] { return drovane_log2(0, 1); }, 0xff800000},
        {"log2 table 2 of -0", [] { return drovane_log2(NEG, 1); }, 0xff800000},
        {"log2 table 2 of a subnormal", [] { return drovane_log2(0x00000003, 1); }, 0xff800000},
        {"log2 table 2 of -1", [] { return drovane_log2(0xbf800000, 1); }, 0x7fd80000},
        {"log2 table 2 of +inf", [] { return drovane_log2(INF, 1); }, INF},
        {"log2 table 2 of 1", [] { return drovane_log2(ONE, 1); }, 0},
        {"log2 table 2 of 8", [] { return drovane_log2(0x41000000, 1); }, 0x40400000},
        {"log2 table 2 of NaN", [] { return drovane_log2(0xff800001, 1); }, 0xffc00001},
        // Without.
        {"log2(0)", [] { return drovane_log2(0, 0); }, 0xff800000},
        {"log2(-1)", [] { return drovane_log2(0xbf800000, 0); }, 0x7fd80000},
        {"log2(+inf)", [] { return drovane_log2(INF, 0); }, INF},
        {"log2(1)", [] { return drovane_log2(ONE, 0); }, 0},
        {"log2(2)", [] { return drovane_log2(0x40000000, 0); }, ONE},
        {"log2(2^-140)", [] { return drovane_log2(0x00000200, 0); }, 0xc30c0000},
    };
    // The row at -126.5 lies under the 2^-126 cut and gives 0 with table 2. Without table 2
    // subnormals are kept, as log2 of 2^-140 returning exactly -140 shows.
    check(cases, sizeof cases / sizeof cases[0]);
}

// Exact bits are not expected here. Each sequence is compared with the C library in double, then
// the Newton entry points are compared bit by bit with the general ones.
TEST(LirDrovaneEval, SequencesStayCloseToTheFunctions)
{
    // Settled bound for the reciprocal without table 2: r x - 1 within 2^-22
    // for normal x with a normal reciprocal (the first approximation alone
    // is good to about 2^-9, so a missing or wrong step shows). The other
    // sequences within a few units of the real function.
    lirops::Rng rng(220);
    // Failures inside the loop use ASSERT, so a broken step stops at its first bad operand instead
    // of printing up to 100000 of them.
    for (int i = 0; i < 100000; i++) {
        // Exponent fields 2 to 252 keep the reciprocal normal: the largest magnitude is below
        // 2^126, so its reciprocal stays above 2^-126. Closer to the ends, a subnormal result
        // would lose precision, or be flushed with table 2, and break the relative bound.
        uint32_t x = normal(rng, 2, 252) | (uint32_t)(rng.next() & 1) << 31;
        double v = flt(x);
        for (int t = 0; t < 2; t++) {
            double r = flt(drovane_rcp(x, t));
            // The product of two binary32 values is exact in double, so what is measured is the
            // error of r itself. With table 2 the bound is twice as wide.
            ASSERT_NEAR(r * v, 1.0, t ? 0x1p-21 : 0x1p-22) << std::hex << x << " table 2: " << t;
            // Negative operands are skipped: the square root and the logarithm have no real value
            // there, and the reference functions would return NaNs.
            if (!(x & NEG)) {
                double q = flt(drovane_rsqrt(x, t));
                ASSERT_NEAR(q * sqrt(v), 1.0, 0x1p-21) << std::hex << x << " table 2: " << t;
                double l = flt(drovane_log2(x, t)), want = log2(v);
                // The tolerance is relative once the logarithm exceeds 1 and absolute below that.
                // Near x = 1 the logarithm approaches 0, and a purely relative bound would demand
                // far more than the sequence can deliver.
                ASSERT_NEAR(l, want, 0x1p-20 * (fabs(want) > 1 ? fabs(want) : 1)) << std::hex << x << " table 2: " << t;
            }
        }
        // The upper 53 bits make a fraction in [0, 1), stretched to the range from -125 to 125, so
        // the power neither overflows nor becomes subnormal. The argument is rounded to binary32
        // before use, and the reference below reads that rounded value back; otherwise the
        // rounding would count as an error of the sequence.
        uint32_t e = bits((float)((double)(rng.next() >> 11) * 0x1p-53 * 250 - 125));
        for (int t = 0; t < 2; t++) {
            double g = flt(drovane_exp2(e, t));
            // A quotient, because the powers span 250 binades and no absolute tolerance could fit
            // them.
            ASSERT_NEAR(g / exp2((double)flt(e)), 1.0, 0x1p-21) << std::hex << e << " table 2: " << t;
        }
    }
    // The multi-instruction forms are the same with any context.
    drovane_eval_context *with = nullptr;
    // Returns 0 on success and hands over a context that has to be freed below. It has table 2
    // switched on, to show that the Newton forms do not follow that setting.
    ASSERT_EQ(drovane_eval_context_new(0, 1, &with), 0);
    // Two ordinary values and one subnormal, 0x00400000. The subnormal would give a different
    // answer if the context diverted the call to the table-2 form, which flushes it to zero.
    for (uint32_t x : {0x40400000u, 0x3f123456u, 0x00400000u}) {
        EXPECT_EQ(drovane_eval_ctx_rcp_newton(with, x), drovane_rcp_newton(x));
        // A null context is accepted as well as a real one.
        EXPECT_EQ(drovane_eval_ctx_rsqrt_newton(nullptr, x), drovane_rsqrt_newton(x));
        // Ties the general entry point to the Newton form: without table 2 they are the same
        // sequence.
        EXPECT_EQ(drovane_rcp(x, 0), drovane_rcp_newton(x));
        EXPECT_EQ(drovane_rsqrt(x, 0), drovane_rsqrt_newton(x));
    }
    drovane_eval_context_free(with);
}

// Computes 1 / x in five instructions: an approximation r0, the fraction m, the error e = 1 - m
// r0, the exponent n, and (e r0 + r0) 2^n. For x = 1 these are r0 = 2, m = 0.5, e = 0 and n = -1,
// giving 1.
TEST(LirDrovaneEval, ReciprocalBuiltThroughTheBuilderGivesTheDirectBits)
{
    // The selector's way: each instruction built with begin/push (operands
    // through the operand modifiers) and executed into its own slot.
    lirops::Rng rng(465);
    for (int i = 0; i < 2000; i++) {
        // Operands come from the shared 32-bit generator rather than from normal, and no pattern
        // is filtered out before the comparison.
        uint32_t x = (uint32_t)lirops::operand(rng, lirops::L32);
        // These get their values when an instruction is executed, so each must run before its
        // result is pushed as an operand of a later one.
        uint32_t r0, m, e, n, result;
        drovane_instr instr;
        // One instruction object serves for the whole sequence, which is possible because each
        // execution finishes before the next begin.
        drovane_instr_begin(&instr, 463, &r0);
        drovane_instr_push(&instr, x);
        drovane_instr_execute(&instr, 0, 0);
        // The fraction in [0.5, 1) is used instead of x, so the error term cannot overflow or
        // underflow for extreme exponents.
        drovane_instr_begin(&instr, 812, &m);
        drovane_instr_push(&instr, x);
        drovane_instr_execute(&instr, 0, 0);
        drovane_instr_begin(&instr, 778, &e);
        drovane_instr_push(&instr, m);
        // A negated factor turns the fused a x b + c into 1 - m r0. Both m and r0 carry the sign
        // of x, so the product before negation is positive.
        drovane_instr_push(&instr, drovane_operand_modify(r0, 114));
        drovane_instr_push(&instr, ONE);
        drovane_instr_push(&instr, 0);
        // Modifier 109 is needed for x = 0, where m is 0 and r0 is infinite. An ordinary product
        // would be a NaN and spoil the result; the zero product makes e = 1, and the last step
        // returns the infinity.
        drovane_instr_execute(&instr, 109, 0);
        drovane_instr_begin(&instr, 809, &n);
        drovane_instr_push(&instr, x);
        // Modifier 114 gives the negated exponent directly, since the reciprocal of m 2^k is
        // scaled by 2^-k.
        drovane_instr_execute(&instr, 114, 0);
        drovane_instr_begin(&instr, 778, &result);
        // Operand order matters: e and r0 are multiplied, the second r0 is added, and n scales the
        // rounded-once sum. Swapping in n earlier would read an integer as a float.
        for (uint32_t v : {e, r0, r0, n})
            drovane_instr_push(&instr, v);
        drovane_instr_execute(&instr, 0, 0);
        // Compared as patterns, so NaN payloads and signed zeros must match too, which a float
        // comparison could not check.
        ASSERT_EQ(result, drovane_rcp(x, 0)) << std::hex << x;
    }
}

// Shows that a context merely selects between the two forms, and that the entry points with either
// argument order lead to the same code.
TEST(LirDrovaneEval, ContextsAndEntryPoints)
{
    drovane_eval_context *sylmark = nullptr, *drovane = nullptr;
    // The arguments are an architecture flag, the table-2 flag and the place for the new context.
    // Both creations are asserted, because the fields are read straight away.
    ASSERT_EQ(drovane_eval_context_new(1, 0, &sylmark), 0);
    ASSERT_EQ(drovane_eval_context_new(0, 7, &drovane), 0);
    EXPECT_EQ(sylmark->arch, DROVANE_EVAL_ARCH_SYLMARK);
    EXPECT_EQ(sylmark->table2, 0);
    EXPECT_EQ(drovane->arch, DROVANE_EVAL_ARCH_DROVANE);
    // The flag was passed as 7 and is stored as 1, so other code may compare or forward the field
    // as a plain 0 or 1.
    EXPECT_EQ(drovane->table2, 1);
    lirops::Rng rng(151);
    for (int i = 0; i < 2000; i++) {
        uint32_t x = (uint32_t)lirops::operand(rng, lirops::L32);
        // The null context is listed beside the two real ones as a supported argument. The casts
        // give the braced list one element type, which the loop needs to deduce it.
        for (const drovane_eval_context *c :
             {(const drovane_eval_context *)sylmark, (const drovane_eval_context *)drovane,
              (const drovane_eval_context *)nullptr}) {
            // A null context means no table 2, the same as the first context, so a caller who
            // forgets the context gets the Newton forms.
            int t = c != nullptr && c->table2;
            // Here the context comes second, whereas in the ctx form it comes first. Both must
            // give the bits of the direct call with the derived flag.
            ASSERT_EQ(drovane_eval_rcp(x, c), drovane_rcp(x, t));
            ASSERT_EQ(drovane_eval_ctx_rcp(c, x), drovane_rcp(x, t));
            ASSERT_EQ(drovane_eval_rsqrt(x, c), drovane_rsqrt(x, t));
            ASSERT_EQ(drovane_eval_ctx_rsqrt(c, x), drovane_rsqrt(x, t));
            ASSERT_EQ(drovane_eval_log2(x, c), drovane_log2(x, t));
            ASSERT_EQ(drovane_eval_ctx_log2(c, x), drovane_log2(x, t));
            ASSERT_EQ(drovane_eval_ctx_exp2(c, x), drovane_exp2(x, t));
        }
    }
    // The two forms differ somewhere: table 2 is not ignored.
    int differ = 0;
    // Without this, the comparisons above would also pass if the flag had no effect at all. The
    // steps of 0x111 visit 3841 patterns in [1, 1.125), and one differing result is enough.
    for (uint32_t x = 0x3f800000; x < 0x3f900000; x += 0x111)
        differ += drovane_eval_rcp(x, sylmark) != drovane_eval_rcp(x, drovane);
    EXPECT_GT(differ, 0);
    drovane_eval_context_free(sylmark);
    drovane_eval_context_free(drovane);
    // Freeing a null context is accepted, as with free, so cleanup code does not need to test the
    // pointer.
    drovane_eval_context_free(nullptr);
}

} // namespace
