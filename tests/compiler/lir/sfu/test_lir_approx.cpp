// The approximation steps of the GPU's transcendental sequences: special
// operands and the reductions' boundaries, one table of calls per result
// shape.

#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <functional>

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Checks bit patterns, not floating-point values: each table row holds a call with its operands
// fixed and the exact 32-bit word it must return, and one helper runs a whole table. Comparing
// words keeps +0 and -0 apart and lets NaN results be checked, which an ordinary float comparison
// could not do. The rows also show how the steps fit together, since a reduction, its exponent and
// its table value combine into the full function. The last test adds a sweep over the
// half-precision values against the host's division.
const uint32_t ONE = 0x3f800000, INF = 0x7f800000, NEG = 0x80000000;

// Wrapping the call in a function without arguments lets steps with one, two or three operands
// share a table. Steps with a signed result are cast to uint32_t, so an expected -4 is written as
// (uint32_t)-4.
struct Case {
    const char *what;
    std::function<uint32_t()> call;
    uint32_t expected;
};

void check(const Case *cases, size_t n)
{
    // A mismatch does not stop the loop, so one run reports every wrong row, each with its label.
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(cases[i].call(), cases[i].expected) << cases[i].what;
}

// A value of [2^19, 2^20) whose low six fraction bits hold the phase p.
uint32_t phase(uint32_t p)
{
    // The exponent field 0x92 is 146, and 146 - 127 = 19. At that size one unit in the last place
    // is 1/16, so phase(16) is 2^19 + 1. The argument must stay below 64 to fit the six bits.
    return 0x92u << 23 | p;
}

// The set-up result packs two things. The upper 16 bits are the ratio of the chosen class as a
// half-precision number: 0x3c00 is 1.0 for class 10, 0x4800 is 8.0 for class 16, and 0 goes with
// class 17. The lower 16 bits are the signed scale exponent, so 0x4800ffe0 means ratio 8 and a
// scale of -32. The markers 0x8000 and 0x4000 are -32768 and 16384, the infinite and zero scales
// that the pre-scaling steps take.
TEST(LirApprox, ArctangentSetUpClassesAndPreScales)
{
    // The class stands for a rounded ratio: 1 / 1.125 is about 0.889 and lands in class 10 with
    // ratio 1, while 0.75 has class 9. The table then gives the arctangent of the class's ratio,
    // so (3, 1) yields about 1.249, and (1, 0) yields atan(8), about 1.446, and not pi / 2,
    // because ratios saturate at 8.
    const Case cases[] = {
        {"(1, 1): ratio 1, no scale", [] { return softfloat_atan_setup(ONE, ONE); }, 0x3c000000},
        {"(inf, 1): class 16, infinite scale", [] { return softfloat_atan_setup(INF, ONE); }, 0x48008000},
        {"(0, 0): class 17, zero scale", [] { return softfloat_atan_setup(0, 0); }, 0x00004000},
        {"(2^100, 1): class 16, scaled down", [] { return softfloat_atan_setup(0x71800000, ONE); }, 0x4800ffe0},
        {"(NaN, 1): class 17, no scale", [] { return softfloat_atan_setup(0x7fc00000, ONE); }, 0},
        {"(1, inf): class 17", [] { return softfloat_atan_setup(ONE, INF); }, 0x00008000},
        {"(1, -0): class 16", [] { return softfloat_atan_setup(ONE, NEG); }, 0x48000000},
        {"(inf, -inf): class 10", [] { return softfloat_atan_setup(INF, 0xff800000); }, 0x3c008000},
        {"(2^-100, 2^-100): scaled up", [] { return softfloat_atan_setup(0x0d800000, 0x8d800000); }, 0x3c000020},
        {"(2^-100, 1): class 17", [] { return softfloat_atan_setup(0x0d800000, ONE); }, 0},
        {"2 / 1", [] { return softfloat_atan_ratio_class(0x40000000, ONE); }, 12},
        {"1 / 2", [] { return softfloat_atan_ratio_class(ONE, 0x40000000); }, 8},
        {"1.5 / 1", [] { return softfloat_atan_ratio_class(0x3fc00000, ONE); }, 11},
        {"0.75 / 1", [] { return softfloat_atan_ratio_class(0x3f400000, ONE); }, 9},
        {"-1 / 1.125: signs ignored", [] { return softfloat_atan_ratio_class(0xbf800000, 0x3f900000); }, 10},
        {"8 / 1 saturates", [] { return softfloat_atan_ratio_class(0x41000000, ONE); }, 16},
        {"1 / 64 is below the table", [] { return softfloat_atan_ratio_class(ONE, 0x42800000); }, 17},
        {"subnormals 2^-149 / 3 x 2^-149", [] { return softfloat_atan_ratio_class(1, 3); }, 7},
        {"table of (3, 1)", [] { return softfloat_atan_table(0x40400000, ONE); }, 0x3f9fe0bb},
        {"table of (0, 1)", [] { return softfloat_atan_table(0, ONE); }, 0},
        {"table of (1, 0)", [] { return softfloat_atan_table(ONE, 0); }, 0x3fb924fe},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// With the scale -32768 a finite operand becomes a zero and an infinite y becomes 1, both with the
// operand's sign. With 16384 a nonzero operand becomes an infinity.
TEST(LirApprox, PreScalingMarksSpecialOperands)
{
    // Zero operands differ between the two steps under the zero scale: y stays 0 but x becomes 1
    // with its own sign. The pair (0, 0), for which the set-up asks for this scale, therefore ends
    // as 0 over 1 and not 0 over 0. Ordinary scales just move the exponent: 1 scaled by -32 has
    // the exponent field 127 - 32 = 95, which is 0x2f800000.
    const Case cases[] = {
        {"y inf, infinite scale", [] { return softfloat_atan_scale_y(0xff800000, -32768, 3); }, 0xbf800000},
        {"y finite, infinite scale", [] { return softfloat_atan_scale_y(0xc0a00000, -32768, 3); }, NEG},
        {"y NaN quietened", [] { return softfloat_atan_scale_y(0x7f800001, -32768, 3); }, 0x7fc00001},
        {"y zero, zero scale", [] { return softfloat_atan_scale_y(0, 16384, 3); }, 0},
        {"y 5, zero scale", [] { return softfloat_atan_scale_y(0x40a00000, 16384, 3); }, INF},
        {"x zero, zero scale", [] { return softfloat_atan_scale_x(NEG, 16384, 3); }, 0xbf800000},
        {"x nonzero, zero scale", [] { return softfloat_atan_scale_x(0xc0400000, 16384, 3); }, 0xff800000},
        {"x finite, infinite scale", [] { return softfloat_atan_scale_x(ONE, -32768, 3); }, 0},
        {"x scaled down by 2^32", [] { return softfloat_atan_scale_x(ONE, -32, 3); }, 0x2f800000},
        {"x scaled up by 2^32", [] { return softfloat_atan_scale_x(ONE, 32, 3); }, 0x4f800000},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// The approximations work on a reduced operand, and the matching exponent step supplies the rest.
// For the reciprocal the operand is reduced to a magnitude in [0.5, 1): 8 is 0.5 x 2^4, so
// rcp_approx gives 2 up to the sign, rcp_exp gives -4, and 2 x 2^-4 is 1/8. This is why
// rcp_approx(1) is 2 and not 1.
TEST(LirApprox, FirstApproximationsAndReductions)
{
    // The square root steps use powers of four, so that the exponent halves evenly: 2 is 0.5 x
    // 4^1, and 2^-149 is 0.5 x 4^-74. For logarithms 1.75 becomes 0.875 x 2^1, while 1.25 stays as
    // it is with exponent 0. Zeros, infinities and NaNs skip this arithmetic and have fixed
    // results. For a negative operand the second argument of rsqrt_approx changes which NaN comes
    // back.
    const Case cases[] = {
        {"rcp_approx(1)", [] { return softfloat_f32_rcp_approx(ONE); }, 0x40000000},
        {"rcp_approx(-0)", [] { return softfloat_f32_rcp_approx(NEG); }, 0xff800000},
        {"rcp_approx(inf)", [] { return softfloat_f32_rcp_approx(INF); }, 0},
        {"rcp_approx(NaN)", [] { return softfloat_f32_rcp_approx(0xff800001); }, 0xffc00001},
        {"rcp_approx(-8) keeps the sign", [] { return softfloat_f32_rcp_approx(0xc1000000); }, 0xc0000000},
        {"rcp_approx(subnormal 2^-149)", [] { return softfloat_f32_rcp_approx(1); }, 0x40000000},
        {"rsqrt_approx(-4, 0)", [] { return softfloat_f32_rsqrt_approx(0xc0800000, 0); }, 0x7fcc0000},
        {"rsqrt_approx(-4, 1)", [] { return softfloat_f32_rsqrt_approx(0xc0800000, 1); }, 0x7fd00000},
        {"rsqrt_approx(+0)", [] { return softfloat_f32_rsqrt_approx(0, 0); }, INF},
        {"rsqrt_approx(-0)", [] { return softfloat_f32_rsqrt_approx(NEG, 0); }, 0xff800000},
        {"rsqrt_approx(inf)", [] { return softfloat_f32_rsqrt_approx(INF, 0); }, 0},
        {"rsqrt_approx(1): 1 / sqrt(0.25)", [] { return softfloat_f32_rsqrt_approx(ONE, 0); }, 0x40000000},
        {"frexp_mant(8)", [] { return softfloat_f32_frexp_mant(0x41000000); }, 0x3f000000},
        {"frexp_mant(-2^-149)", [] { return softfloat_f32_frexp_mant(0x80000001); }, 0xbf000000},
        {"frexp_mant(inf)", [] { return softfloat_f32_frexp_mant(INF); }, INF},
        {"rcp_exp(8)", [] { return (uint32_t)softfloat_f32_rcp_exp(0x41000000); }, (uint32_t)-4},
        {"rcp_exp(2^-149)", [] { return (uint32_t)softfloat_f32_rcp_exp(1); }, 148},
        {"rcp_exp(NaN)", [] { return (uint32_t)softfloat_f32_rcp_exp(0x7fc00000); }, 0},
        {"sqrt_reduce(1)", [] { return softfloat_f32_sqrt_reduce(ONE); }, 0x3e800000},
        {"sqrt_exp(1)", [] { return (uint32_t)softfloat_f32_sqrt_exp(ONE); }, 1},
        {"sqrt_reduce(2)", [] { return softfloat_f32_sqrt_reduce(0x40000000); }, 0x3f000000},
        {"sqrt_exp(2)", [] { return (uint32_t)softfloat_f32_sqrt_exp(0x40000000); }, 1},
        {"rsqrt_exp(2)", [] { return (uint32_t)softfloat_f32_rsqrt_exp(0x40000000); }, (uint32_t)-1},
        {"sqrt_exp(0.25)", [] { return (uint32_t)softfloat_f32_sqrt_exp(0x3e800000); }, 0},
        {"sqrt_exp(2^-149): 0.5 x 4^-74", [] { return (uint32_t)softfloat_f32_sqrt_exp(1); }, (uint32_t)-74},
        {"sqrt_reduce(2^-149)", [] { return softfloat_f32_sqrt_reduce(1); }, 0x3f000000},
        {"sqrt_reduce(-0)", [] { return softfloat_f32_sqrt_reduce(NEG); }, NEG},
        {"log_reduce(1.75)", [] { return softfloat_f32_log_reduce(0x3fe00000); }, 0x3f600000},
        {"log_exp(1.75)", [] { return (uint32_t)softfloat_f32_log_exp(0x3fe00000); }, 1},
        {"log_reduce(1.25)", [] { return softfloat_f32_log_reduce(0x3fa00000); }, 0x3fa00000},
        {"log_exp(1.25)", [] { return (uint32_t)softfloat_f32_log_exp(0x3fa00000); }, 0},
        {"log_reduce(-inf)", [] { return softfloat_f32_log_reduce(0xff800000); }, 0xbf800000},
        {"log_reduce(-0)", [] { return softfloat_f32_log_reduce(NEG); }, NEG},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// The two logarithm tables belong together. For 1.75 the reciprocal entry is 1.125, and the
// reduced operand 0.875 times 1.125 is 0.984375, close to 1. The other table's -ln 1.125 makes up
// for that factor, so both must use the same index.
TEST(LirApprox, TableLookups)
{
    // The reciprocal rows count the top six fraction bits: 0x3f820000 has 1 there and 0x3ffc0000
    // has 62. The exp2 row reads the low four bits of 0x15, which are 5, and gives 2^(5/16), about
    // 1.242. Sine has 64 phases to a turn, so 16 is the maximum and 20 mirrors 32 - 20 = 12.
    // Cosine is sine 16 phases later: 63 + 16 wraps to 15. A negative operand gives -0 whatever
    // its phase bits hold.
    const Case cases[] = {
        {"log_rcp_table(1.75)", [] { return softfloat_log_rcp_table(0x3fe00000); }, 0x3f900000},
        {"log_table(1.75) = -ln 1.125", [] { return softfloat_log_table(0x3fe00000); }, 0xbdf1383b},
        {"log_rcp_table, top bits 1", [] { return softfloat_log_rcp_table(0x3f820000); }, 0x3f7c0000},
        {"log_rcp_table, top bits 62", [] { return softfloat_log_rcp_table(0x3ffc0000); }, 0x3f820000},
        {"log_rcp_table, top bits 31", [] { return softfloat_log_rcp_table(0x3fbe0000); }, 0x3f280000},
        {"log_rcp_table(-2)", [] { return softfloat_log_rcp_table(0xc0000000); }, ONE},
        {"log_table(+inf)", [] { return softfloat_log_table(INF); }, INF},
        {"log_table(-0)", [] { return softfloat_log_table(NEG); }, 0xff800000},
        {"log_table(-1)", [] { return softfloat_log_table(0xbf800000); }, 0x7fd80000},
        {"log_table(NaN)", [] { return softfloat_log_table(0x7f800001); }, 0x7fc00001},
        {"exp2_table, low bits 5", [] { return softfloat_exp2_table(0x3b400015); }, 0x3f9ef532},
        {"sin, phase 16", [] { return softfloat_sin_table(phase(16)); }, ONE},
        {"sin, phase 48", [] { return softfloat_sin_table(phase(48)); }, 0xbf800000},
        {"sin, phase 0 is -0", [] { return softfloat_sin_table(phase(0)); }, NEG},
        {"sin, phase 32 is +0", [] { return softfloat_sin_table(phase(32)); }, 0},
        {"sin, phase 8", [] { return softfloat_sin_table(phase(8)); }, 0x3f3504f3},
        {"sin, phase 20 mirrors 12", [] { return softfloat_sin_table(phase(20)); }, 0x3f6c835e},
        {"sin, phase 35", [] { return softfloat_sin_table(phase(35)); }, 0xbe94a031},
        {"cos, phase 0", [] { return softfloat_cos_table(phase(0)); }, ONE},
        {"cos, phase 16", [] { return softfloat_cos_table(phase(16)); }, 0},
        {"cos, phase 63 wraps", [] { return softfloat_cos_table(phase(63)); }, 0x3f7ec46d},
        {"sin of inf", [] { return softfloat_sin_table(INF); }, 0x7fdc0000},
        {"sin of NaN", [] { return softfloat_sin_table(0xff800001); }, 0xffc00001},
        {"sin of 1.0 (out of range)", [] { return softfloat_sin_table(ONE); }, NEG},
        {"sin of -2^19 (negative)", [] { return softfloat_sin_table(NEG | phase(4)); }, NEG},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// NaN ends at the lower bound in both clamps: 0 for nonneg and -1 for unit. A negative zero
// becomes +0 in nonneg, but unit passes it through, as it lies inside the range. Only unit has an
// upper bound, so nonneg keeps infinity.
TEST(LirApprox, Clamps)
{
    const Case cases[] = {
        {"nonneg(-0)", [] { return softfloat_f32_clamp_nonneg(NEG); }, 0},
        {"nonneg(inf)", [] { return softfloat_f32_clamp_nonneg(INF); }, INF},
        {"nonneg(+NaN)", [] { return softfloat_f32_clamp_nonneg(0x7fc00000); }, 0},
        {"nonneg(-3)", [] { return softfloat_f32_clamp_nonneg(0xc0400000); }, 0},
        {"nonneg(3)", [] { return softfloat_f32_clamp_nonneg(0x40400000); }, 0x40400000},
        {"unit(NaN)", [] { return softfloat_f32_clamp_unit(0x7fc00000); }, 0xbf800000},
        {"unit(-2)", [] { return softfloat_f32_clamp_unit(0xc0000000); }, 0xbf800000},
        {"unit(inf)", [] { return softfloat_f32_clamp_unit(INF); }, ONE},
        {"unit(-0.5)", [] { return softfloat_f32_clamp_unit(0xbf000000); }, 0xbf000000},
        {"unit(-0)", [] { return softfloat_f32_clamp_unit(NEG); }, NEG},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LirApprox, HalfReciprocalSpecialsAndEveryFiniteValue)
{
    // A NaN keeps its payload and gains the quiet bit, 0x7c01 to 0x7e01. The smallest subnormal is
    // 2^-24, and its reciprocal 2^24 is beyond the largest finite half, 65504, so the result is
    // infinity.
    const Case cases[] = {
        {"1", [] { return softfloat_f16_rcp(0x3c00); }, 0x3c00},
        {"-2", [] { return softfloat_f16_rcp(0xc000); }, 0xb800},
        {"+0", [] { return softfloat_f16_rcp(0); }, 0x7c00},
        {"-inf", [] { return softfloat_f16_rcp(0xfc00); }, 0x8000},
        {"NaN", [] { return softfloat_f16_rcp(0x7c01); }, 0x7e01},
        {"smallest subnormal overflows", [] { return softfloat_f16_rcp(1); }, 0x7c00},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // Every finite nonzero value: within one unit of the reciprocal rounded
    // to nearest (the host's binary64 division is exact enough here).
    int bad = 0;
    // Covers the positive patterns from the smallest subnormal to 0x7bff; 0x7c00 is infinity.
    // Negative values are handled in the same pass through the sign bit.
    for (uint32_t h = 1; h < 0x7c00; h++) {
        uint32_t w = softfloat_f16_to_f32(h);
        float f;
        memcpy(&f, &w, 4);
        double x = 1.0 / (double)f;
        uint64_t xb;
        memcpy(&xb, &x, 8);
        // The reference goes from binary64 to half in one step, which avoids a second rounding in
        // binary32.
        uint32_t want = softfloat_f64_to_f16(xb, 3), got = softfloat_f16_rcp(h);
        // Positive halves are ordered like their bit patterns, so the difference of the words
        // counts units in the last place, also from 0x7bff to infinity. Subtracting the smaller
        // from the larger keeps the unsigned result from wrapping.
        uint32_t diff = got > want ? got - want : want - got;
        // The counter goes up for each failure, but only the first five are printed. The sign
        // check below shares the same counter.
        if (diff > 1 && bad++ < 5)
            ADD_FAILURE() << "f16_rcp(" << std::hex << h << ") = " << got << ", nearest " << want;
        // No tolerance here: the negative operand must give exactly the positive result with the
        // sign bit set, which extends the check above to negative values.
        got = softfloat_f16_rcp(h | 0x8000);
        if (got != (softfloat_f16_rcp(h) | 0x8000) && bad++ < 5)
            ADD_FAILURE() << "f16_rcp(-" << std::hex << h << ") is not the negated reciprocal";
    }
    EXPECT_EQ(bad, 0);
}

} // namespace
