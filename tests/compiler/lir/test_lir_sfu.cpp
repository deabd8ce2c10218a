// The special-function unit model: its kernels' special operands and
// cut-offs, the dispatcher's codes and record layouts, the binary64 first
// approximations, and the stop on codes the unit does not have.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <functional>

#include "compiler/lir/vexa_lir_sfu.h"
#include "compiler/lir/vexa_lir_softfloat.h"

namespace {

// Pins the special-function unit model bit for bit. The kernels are called directly first, then
// through sfu_eval, which picks an operation by code and works on records of four 32-bit lanes.
// Division, powers, arctangent and the refined square root take two steps: the first code writes a
// record, the caller multiplies two of its words, and SFU_CODE_FLUT_IT2 finishes from the record
// and that product. Tolerances appear only where results are compared with real-valued functions.
const uint32_t ONE = 0x3f800000, INF = 0x7f800000, NEG = 0x80000000;

struct Case {
    const char *what;
    // A callable, so that each row can pass its own arguments to its own kernel and the call runs
    // inside check, next to the row's name.
    std::function<uint32_t()> call;
    // Compared as bits, not as a float: +0 and -0 differ, and so do two NaNs with different
    // payloads.
    uint32_t expected;
};

void check(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(cases[i].call(), cases[i].expected) << cases[i].what;
}

// Reinterprets the bits, with no numeric conversion. memcpy is the form the language defines for
// this.
float flt(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// All four lanes of one evaluation.
struct Lanes {
    uint32_t w[4];
    // Comparing raw bytes is exact here because an array of four 32-bit words has no padding.
    bool operator==(const Lanes &o) const { return memcmp(w, o.w, sizeof w) == 0; }
};

// gtest prints both sides of a failed EXPECT_EQ through this operator, so a mismatch shows lanes
// in hex.
std::ostream &operator<<(std::ostream &os, const Lanes &l)
{
    return os << std::hex << "{" << l.w[0] << ", " << l.w[1] << ", " << l.w[2] << ", " << l.w[3] << "}";
}

// The fill value 0xdead is there to be seen: a code that does not write its output hands it back
// unchanged. Modifier 3 rounds to nearest, 0 toward +inf, 1 toward -inf and 2 toward zero.
Lanes eval(int32_t code, Lanes a, Lanes b, uint32_t modifier = 3, Lanes out = {{0xdead, 0xdead, 0xdead, 0xdead}})
{
    EXPECT_EQ(sfu_eval(code, a.w, b.w, out.w, modifier), 0);
    return out;
}

Lanes all(uint32_t v)
{
    return {{v, v, v, v}};
}

TEST(LirSfu, TableKeepsTheHardwareRecords)
{
    struct Row {
        uint32_t index;
        sfu_table_entry e;
    } rows[] = {
        {0, {4, 1024, 262144, 268435489}},     {1, {4, 1049, 266288, 270549154}},
        {63, {63, 7815, 1016563, 528611439}},  {64, {-54, 4342, -370727, 189812541}},
        {128, {1, 986, 363408, 268435472}},    {192, {12, -1451, 370730, 189812538}},
        {256, {92, -5768, 554831, 213057373}},
    };
    // The fields are checked one by one, so a failure names the coefficient as well as the record.
    for (const Row &r : rows) {
        const sfu_table_entry &t = sfu_table[r.index];
        EXPECT_EQ(t.c3, r.e.c3) << r.index;
        EXPECT_EQ(t.c2, r.e.c2) << r.index;
        EXPECT_EQ(t.c1, r.e.c1) << r.index;
        EXPECT_EQ(t.c0, r.e.c0) << r.index;
    }
    struct LogRow {
        uint32_t index;
        sfu_log_entry e;
    } log_rows[] = {
        {0, {1967, 6051098, 1549082005, 0}},
        {1, {1961, 6039297, 1547570705, 12683887485434}},
        {4, {1970, -6051102, 1549082005, 0}},
        {56, {0, -189097, 1549082005, 0}},
    };
    for (const LogRow &r : log_rows) {
        const sfu_log_entry &t = sfu_log_table[r.index];
        EXPECT_EQ(t.k0, r.e.k0) << r.index;
        EXPECT_EQ(t.k1, r.e.k1) << r.index;
        EXPECT_EQ(t.k2, r.e.k2) << r.index;
        EXPECT_EQ(t.k3, r.e.k3) << r.index;
    }
    // At argument 0 the interpolation is the record's value; bits above the
    // 20-bit argument are ignored.
    EXPECT_EQ(sfu_table_interp(0, 128), 268435472);
    // 0xfff00000 has its low 20 bits clear, so it reads as argument 0 and gives c0 of record 128.
    EXPECT_EQ(sfu_table_interp(0xfff00000u, 128), 268435472);
    // Both words end in the 20 bits 0x12345.
    EXPECT_EQ(sfu_table_interp(0x12345, 7), sfu_table_interp(0xabc12345u, 7));
}

TEST(LirSfu, KernelSpecialOperandsAndCutOffs)
{
    // Invalid operands give a different NaN for each operation, for example 0x7fcc0000 for
    // sqrt(-1) and 0x7fd00000 for rsqrt(-1), while a NaN operand keeps its payload and gains the
    // quiet bit: 0x7f800001 becomes 0x7fc00001. The cut-offs follow from the format: 0x00200000 is
    // 2^-128, whose reciprocal 2^128 is just out of range.
    const Case cases[] = {
        {"rcp(0x00200000) overflows", [] { return sfu_rcp(0x00200000); }, INF},
        {"rcp(-0x00200000)", [] { return sfu_rcp(0x80200000); }, 0xff800000},
        {"rcp(+0)", [] { return sfu_rcp(0); }, INF},
        {"rcp(-inf)", [] { return sfu_rcp(0xff800000); }, NEG},
        {"rcp(NaN)", [] { return sfu_rcp(0x7f800001); }, 0x7fc00001},
        {"rcp(1)", [] { return sfu_rcp(ONE); }, ONE},
        {"rsqrt(-0)", [] { return sfu_rsqrt(NEG); }, 0xff800000},
        {"rsqrt(-1)", [] { return sfu_rsqrt(0xbf800000); }, 0x7fd00000},
        {"rsqrt(+inf)", [] { return sfu_rsqrt(INF); }, 0},
        {"sqrt(-0)", [] { return sfu_sqrt(NEG); }, NEG},
        {"sqrt(-1)", [] { return sfu_sqrt(0xbf800000); }, 0x7fcc0000},
        {"sqrt(+inf)", [] { return sfu_sqrt(INF); }, INF},
        {"cbrt(-inf)", [] { return sfu_cbrt(0xff800000); }, 0xff800000},
        {"cbrt(-0)", [] { return sfu_cbrt(NEG); }, NEG},
        {"exp2(subnormal)", [] { return sfu_exp2(0x80000005); }, ONE},
        {"exp2(-0)", [] { return sfu_exp2(NEG); }, ONE},
        {"exp2(128)", [] { return sfu_exp2(0x43000000); }, INF},
        {"exp2(-149.5)", [] { return sfu_exp2(0xc3158000); }, 0},
        {"exp2(-149) is the smallest subnormal", [] { return sfu_exp2(0xc3150000); }, 1},
        {"exp2(1)", [] { return sfu_exp2(ONE); }, 0x40000000},
        {"exp2(-126)", [] { return sfu_exp2(0xc2fc0000); }, 0x00800000},
        {"exp2(-inf)", [] { return sfu_exp2(0xff800000); }, 0},
        {"exp2_fixed(0, 10)", [] { return sfu_exp2_fixed(0, 10, ONE); }, 0x44800000},
        {"exp2_fixed(0, -150)", [] { return sfu_exp2_fixed(0, (uint32_t)-150, ONE); }, 0},
        {"exp2_fixed(.., 128)", [] { return sfu_exp2_fixed(0, 128, ONE); }, INF},
        {"exp2_fixed of a NaN source", [] { return sfu_exp2_fixed(0, 0, 0x7f800001); }, 0x7fc00001},
        {"exp2_fixed of -inf", [] { return sfu_exp2_fixed(0, 0, 0xff800000); }, 0},
        {"log2(1)", [] { return sfu_log2(ONE); }, 0},
        {"log2(-0)", [] { return sfu_log2(NEG); }, 0xff800000},
        {"log2(-2)", [] { return sfu_log2(0xc0000000); }, 0x7fd80000},
        {"log2(-inf)", [] { return sfu_log2(0xff800000); }, 0x7fd80000},
        {"log2(negative NaN) quietened", [] { return sfu_log2(0xff800001); }, 0xffc00001},
        {"log2(8)", [] { return sfu_log2(0x41000000); }, 0x40400000},
        {"sinpi(inf)", [] { return sfu_sinpi(INF); }, 0x7fdc0000},
        {"sinpi(-2^23)", [] { return sfu_sinpi(0xcb000000); }, NEG},
        {"cospi(inf)", [] { return sfu_cospi(INF); }, 0x7fe00000},
        {"cospi(2^24)", [] { return sfu_cospi(0x4b800000); }, ONE},
        {"cospi(2^-15)", [] { return sfu_cospi(0x38000000); }, ONE},
        {"sinpi(1)", [] { return sfu_sinpi(ONE); }, 0},
        {"sinpi(-2)", [] { return sfu_sinpi(0xc0000000); }, NEG},
        {"sinpi(2^23)", [] { return sfu_sinpi(0x4b000000); }, 0},
        {"sinpi(0.5) reflects to the quarter's end", [] { return sfu_sinpi(0x3f000000); },
         sfu_sin_quarter(0x3fffffffffffffffull)},
        {"sinpi(-0.5)", [] { return sfu_sinpi(0xbf000000); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"sinpi(2^-15) is x pi", [] { return sfu_sinpi(0x38000000); }, 0x38c90fdb},
        {"cospi(0.5)", [] { return sfu_cospi(0x3f000000); }, 0},
        {"cospi(1.5)", [] { return sfu_cospi(0x3fc00000); }, 0},
        {"cospi(1)", [] { return sfu_cospi(ONE); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"cospi(2^23 + 1) is odd", [] { return sfu_cospi(0x4b000001); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"cospi(-inf)", [] { return sfu_cospi(0xff800000); }, 0x7fe00000},
        {"sin_quarter(0)", [] { return sfu_sin_quarter(0); }, 0},
        {"sin_quarter drops ten low bits", [] { return sfu_sin_quarter(0x3ff); }, 0},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // rcp of 0x00200001 is finite; rcp of 2^127 is subnormal.
    EXPECT_LT(sfu_rcp(0x00200001), INF);
    // 0x7f000000 is 2^127. Its reciprocal 2^-127 lies below the smallest normal number,
    // 0x00800000, so the two bounds together show that the result is not flushed to zero.
    EXPECT_LT(sfu_rcp(0x7f000000), 0x00800000u);
    EXPECT_GT(sfu_rcp(0x7f000000), 0u);
    // The fixed-point logarithm: 55 fraction bits, the sign ignored, and
    // the complemented segments just below a power of two.
    const int64_t unit = (int64_t)1 << 55;
    // One unit is a logarithm of 1, so powers of two must come out as exact multiples, with no
    // rounding.
    EXPECT_EQ(sfu_log2_fixed(ONE), 0);
    EXPECT_EQ(sfu_log2_fixed(0x40000000), unit);
    EXPECT_EQ(sfu_log2_fixed(0xbf000000), -unit);
    // 0x00400000 is the subnormal 2^-127, and the pattern 1 in the next check is 2^-149. Both need
    // their leading zeros counted into the exponent.
    EXPECT_EQ(sfu_log2_fixed(0x00400000), -127 * unit);
    EXPECT_EQ(sfu_log2_fixed(1), -149 * unit);
    EXPECT_LT(sfu_log2_fixed(0x3fffffff), unit);
    // The input is one step below 2, where the logarithm falls short of 1 by about 1.44 * 2^-24.
    // That is roughly 2^31.5 in this format, so a gap of 2^33 leaves little room for error.
    EXPECT_GT(sfu_log2_fixed(0x3fffffff), unit - ((int64_t)1 << 33));
    EXPECT_LT(sfu_log2_fixed(0x3ffff000), sfu_log2_fixed(0x3fffffff));
    // cbrt keeps the sign bit for bit.
    EXPECT_EQ(sfu_cbrt(0xc1000000), sfu_cbrt(0x41000000) | NEG);
    // The cube root of 8. The bound is just over one step of the format above 2.0, which is 2^-22
    // or about 2.4e-7.
    EXPECT_NEAR(flt(sfu_cbrt(0x41000000)), 2.0f, 2.5e-7f);
    EXPECT_LT(sfu_exp2(0x42fffd71), INF); // 127.99
}

TEST(LirSfu, SubnormalOperandsFollowTheirNormalForm)
{
    // x and its 2^64 multiple differ by 2^-32 (reciprocal, inverse root) or
    // 2^32 (root) exactly when the kernels bring subnormals to normal form
    // consistently.
    const uint32_t subnormals[] = {0x00300000, 0x00400000, 0x00654321, 0x007fffff};
    // These start above 0x00200000, so that their reciprocals stay finite.
    for (uint32_t x : subnormals) {
        uint32_t scaled = softfloat_f32_ldexp(x, 64, 3);
        // Adding k << 23 to a normal number multiplies it by 2^k. Scaling x by 2^64 moves either
        // root by 32 exponent steps, and the reciprocal two lines below by the full 64.
        EXPECT_EQ(sfu_rsqrt(x), sfu_rsqrt(scaled) + (32u << 23)) << std::hex << x;
        EXPECT_EQ(sfu_sqrt(x) + (32u << 23), sfu_sqrt(scaled)) << std::hex << x;
        EXPECT_EQ(sfu_rcp(x), sfu_rcp(scaled) + (64u << 23)) << std::hex << x;
    }
    const uint32_t tiny[] = {1, 0x123, 0x4567};
    for (uint32_t x : tiny) {
        // 96 divides by both 2 and 3, so the square root moves by 48 whole exponent steps and the
        // cube root by 32. The reciprocal is not tried here, since it overflows for operands this
        // small.
        uint32_t scaled = softfloat_f32_ldexp(x, 96, 3);
        EXPECT_EQ(sfu_rsqrt(x), sfu_rsqrt(scaled) + (48u << 23)) << std::hex << x;
        EXPECT_EQ(sfu_cbrt(x) + (32u << 23), sfu_cbrt(scaled)) << std::hex << x;
    }
}

TEST(LirSfu, ArgumentReduction)
{
    // The phase is a fraction of a full turn in 64 bits: 1 radian is 1 / (2 pi), about 0.159 of
    // 2^64.
    EXPECT_EQ(sfu_trig_reduce(ONE), 0x28be60db9391054aull);
    // A negative argument gives the complement of the phase, not its two's complement negation, so
    // the words differ from an exact negation by one unit.
    EXPECT_EQ(sfu_trig_reduce(0xbf800000), ~0x28be60db9391054aull);
    // The top two bits are the quadrant: 3 radians is 0.477 of a turn, which lies in the second
    // quarter, number 1.
    EXPECT_EQ(sfu_trig_reduce(0x40400000) >> 62, 1u);    // 3.0
    // Very small arguments, infinities and NaNs are not reduced. The word then carries the
    // binary32 value itself below a zero upper half, and the sine and cosine steps must treat it
    // as such.
    EXPECT_EQ(sfu_trig_reduce(0x39000000), 0x39000000u); // 2^-13 passes through
    EXPECT_EQ(sfu_trig_reduce(0xff800000), 0xff800000u);
    EXPECT_EQ(sfu_sin_phase(0x39000000), 0x39000000u);
    // For an argument passed through like this the sine is the argument itself and the cosine is
    // 1.
    EXPECT_EQ(sfu_cos_phase(0x39000000), ONE);
    EXPECT_EQ(sfu_cos_phase(0x7f800000), 0x7fe00000u);
    EXPECT_EQ(sfu_sin_phase(0x7f800001), 0x7fc00001u);
    // Sine and cosine of the reduced words stay near the functions over a
    // wide range, huge arguments included.
    uint32_t x = 0x3a000000;
    // The step is about 1.28 exponent steps, so the sweep crosses the whole exponent range in few
    // turns. The pattern wraps past 2^32, which unsigned arithmetic defines.
    for (int i = 0; i < 600; i++, x += 0x00a3d70b) {
        for (uint32_t v : {x, x | NEG}) {
            // The sweep also lands on patterns of infinities and NaNs, for which the comparison
            // with sin and cos means nothing.
            if ((v & 0x7fffffff) >= INF)
                continue;
            uint64_t w = sfu_trig_reduce(v);
            EXPECT_NEAR(flt(sfu_sin_phase(w)), sin((double)flt(v)), 0x1p-11) << std::hex << v;
            EXPECT_NEAR(flt(sfu_cos_phase(w)), cos((double)flt(v)), 0x1p-11) << std::hex << v;
        }
    }
}

TEST(LirSfu, ArctangentSteps)
{
    // The record holds the finishing code, a zero, the reciprocal of the larger magnitude and the
    // smaller magnitude. In the code, 8 stands for radians and 16 for half-turns, plus 1 for a
    // negative y, 2 for a negative x and 4 if the operands were swapped: (3, -1) gives 8 + 2 + 4 =
    // 14. Scaling both operands by the same power of two leaves their ratio alone. Equal operands
    // store the ratio as 1 or 0 directly, which avoids inf / inf and 0 / 0.
    struct Stage {
        const char *what;
        int32_t code;
        uint32_t y, x;
        Lanes record;
    } stages[] = {
        {"(-1, 2): no scaling", 15, 0xbf800000, 0x40000000, {{9, 0, sfu_rcp(0x40000000), ONE}}},
        {"(-0.5, 1): both lifted by 2^32", 15, 0xbf000000, ONE, {{9, 0, sfu_rcp(0x4f800000), 0x4f000000}}},
        {"(3, -1): swapped, x negative", 15, 0x40400000, 0xbf800000, {{14, 0, sfu_rcp(0x40400000), ONE}}},
        {"(2^100, 2^70): both lowered by 2^32", 15, 0x71800000, 0x62800000, {{12, 0, sfu_rcp(0x61800000), 0x52800000}}},
        {"(inf, -inf): equal", 36, INF, 0xff800000, {{18, 0, ONE, ONE}}},
        {"(-0, 0): equal zeros", 36, NEG, 0, {{17, 0, 0, ONE}}},
        {"(NaN, 1): unordered", 15, 0x7fc00000, ONE, {{8, 0, ONE, 0x7fc00000}}},
    };
    for (const Stage &st : stages)
        EXPECT_EQ(eval(st.code, {{st.y, 0, 0, 0}}, {{st.x, 0, 0, 0}}), st.record) << st.what;
    // The finish works on the ratio alone and rebuilds the angle from the code: 8 gives atan(r), 9
    // its negation, 10 pi - atan(r) and 14 pi / 2 + atan(r). At ratio 1, code 10 gives pi - pi /
    // 4.
    const Case cases[] = {
        {"radians, ratio 1", [] { return sfu_atan_finish(8, ONE); }, 0x3f490fdb},
        {"half-turns, ratio 1", [] { return sfu_atan_finish(16, ONE); }, 0x3e800000},
        {"negated", [] { return sfu_atan_finish(9, ONE); }, 0xbf490fdb},
        {"tiny ratio kept", [] { return sfu_atan_finish(8, 0x39000000); }, 0x39000000},
        {"pi minus a zero ratio", [] { return sfu_atan_finish(10, 0); }, 0x40490fdb},
        {"pi/2 plus a zero ratio", [] { return sfu_atan_finish(14, 0); }, 0x3fc90fdb},
        {"3 pi/4 at ratio 1", [] { return sfu_atan_finish(10, ONE); }, 0x4016cbe4},
        {"NaN ratio", [] { return sfu_atan_finish(8, 0x7f800001); }, 0x7fc00001},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LirSfu, TwoStepSquareRoot)
{
    uint32_t r[4];
    sfu_sqrt_setup(r, 0x40800000);
    // 2 is the record code for a root still to be refined. The operand and the first estimate
    // follow, because the second step needs both.
    EXPECT_EQ(r[0], 2u);
    EXPECT_EQ(r[1], 0x40800000u);
    EXPECT_EQ(r[2], sfu_sqrt(0x40800000));
    EXPECT_EQ(r[3], 0u);
    sfu_sqrt_setup(r, 0xc0800000);
    // A record code of 0 means finished: the result is already in the second word, here the NaN of
    // sqrt(-4).
    EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, 0x7fcc0000, 0, 0}}));
    // The second step of a finished record hands its value on.
    EXPECT_EQ(eval(SFU_CODE_FLUT_IT2, Lanes({{r[0], r[1], r[2], r[3]}}), all(0)), all(0x7fcc0000));
    // Modifier 0 never lowers the estimate, 1 and 2 never raise it, and the
    // corrected square brackets x.
    const uint32_t xs[] = {0x40000000, 0x40400000, 0x3f800001, 0x4b7fffff, 0x3e9a0000};
    for (uint32_t x : xs) {
        uint32_t est = sfu_sqrt(x);
        EXPECT_GE(sfu_sqrt_refine(0, x, est), est) << std::hex << x;
        EXPECT_LE(sfu_sqrt_refine(1, x, est), est) << std::hex << x;
        EXPECT_LE(sfu_sqrt_refine(2, x, est), est) << std::hex << x;
        // The squares are exact in double, as a 24-bit significand squared needs at most 48 bits,
        // so the comparisons with x have no rounding of their own.
        double up = flt(sfu_sqrt_refine(0, x, est)), down = flt(sfu_sqrt_refine(1, x, est));
        EXPECT_GE(up * up, (double)flt(x)) << std::hex << x;
        EXPECT_LE(down * down, (double)flt(x)) << std::hex << x;
    }
}

TEST(LirSfu, DispatcherCodes)
{
    // A zero operand of either sign makes the lane +0, the others multiply.
    EXPECT_EQ(eval(6, {{0, 0x40000000, NEG, 0x40400000}}, {{0x40a00000, 0, ONE, 0x40000000}}),
              Lanes({{0, 0, 0, 0x40c00000}}));
    // Plain multiplication would give a NaN in both lanes. Here a zero factor wins over an
    // infinity and over a NaN.
    EXPECT_EQ(eval(6, {{INF, 0x7fc00000, 0, 0}}, {{0, NEG, 0, 0}}), all(0));
    // Code 3 rounds the product in the modifier's mode: (1 + 2^-23)^2.
    const Lanes a = all(0x3f800001);
    // The exact product is 1 + 2^-22 + 2^-46, which lies just above 0x3f800002, so only rounding
    // toward +inf reaches 0x3f800003.
    EXPECT_EQ(eval(3, a, a, 2), all(0x3f800002));
    EXPECT_EQ(eval(3, a, a, 0), all(0x3f800003));
    EXPECT_EQ(eval(3, a, a, 1), all(0x3f800002));
    // The same product and modifier through code 4, which does not follow the modifier.
    EXPECT_EQ(eval(4, a, a, 0), all(0x3f800002));
    // Infinity times zero in the fused code has product payload 1.
    EXPECT_EQ(eval(22, {{INF, 0, 0, 0}}, {{ONE, 0, 0, 0}}), all(0x7fc00001));
    // The reciprocal clamped to the magnitude of B0.
    EXPECT_EQ(eval(26, {{0x3e800000, 0, 0, 0}}, {{0xc0400000, 0, 0, 0}}), all(0x40400000));
    // The sign comes from the reciprocal and not from the bound: 1 / -0.25 = -4 is cut to -3
    // although the bound is +3.
    EXPECT_EQ(eval(26, {{0xbe800000, 0, 0, 0}}, {{0x40400000, 0, 0, 0}}), all(0xc0400000));
    // A bound of 5 does not touch 1 / 0.25 = 4.
    EXPECT_EQ(eval(26, {{0x3e800000, 0, 0, 0}}, {{0x40a00000, 0, 0, 0}}), all(0x40800000));
    // Codes 0 and 1 leave the output alone, 2 clears it.
    EXPECT_EQ(eval(0, all(ONE), all(ONE)), all(0xdead));
    // The 0xdead fill coming back shows that the output was not written, which a zero fill could
    // not tell from code 2.
    EXPECT_EQ(eval(1, all(ONE), all(ONE)), all(0xdead));
    EXPECT_EQ(eval(2, all(ONE), all(ONE)), all(0));
    // Single-step kernels fill every lane from lane 0.
    EXPECT_EQ(eval(24, {{0x40000000, ONE, ONE, ONE}}, all(0)), all(sfu_rcp(0x40000000)));
    // The other input lanes hold zero, whose inverse root would be infinite, so a kernel that read
    // them would show up at once.
    EXPECT_EQ(eval(25, {{0x40800000, 0, 0, 0}}, all(0)), all(sfu_rsqrt(0x40800000)));
    EXPECT_EQ(eval(30, {{0x40800000, 0, 0, 0}}, all(0)), all(sfu_sqrt(0x40800000)));
    EXPECT_EQ(eval(35, {{0x41000000, 0, 0, 0}}, all(0)), all(sfu_cbrt(0x41000000)));
    // Code 21 is the power of two: 2^3 = 8.
    EXPECT_EQ(eval(21, {{0x40400000, 0, 0, 0}}, all(0)), all(0x41000000));
    // The fraction comes from A0 and the whole exponent from A1, while B0 holds the source operand
    // that decides special results.
    EXPECT_EQ(eval(14, {{0x80000000, 3, 0, 0}}, {{ONE, 0, 0, 0}}), all(sfu_exp2_fixed(0x80000000, 3, ONE)));
    // e^0 and 10^0 through the fixed-point power of two.
    EXPECT_EQ(eval(-2, all(0), all(0)), all(ONE));
    EXPECT_EQ(eval(-3, all(0), all(0)), all(ONE));
    EXPECT_EQ(eval(-2, all(INF), all(0)), all(INF));
    // The reduction codes write the 64-bit phase in two words.
    Lanes phase = eval(18, {{0x40490fdb, 0, 0, 0}}, all(0));
    EXPECT_EQ(phase.w[2], 0u);
    EXPECT_EQ(phase.w[3], 0u);
    EXPECT_EQ(eval(28, {{0x40490fdb, 0, 0, 0}}, all(0)), phase);
    // An infinity travels through the reduction as its own pattern, with zero in the second word.
    EXPECT_EQ(eval(18, {{INF, 0, 0, 0}}, all(0)), Lanes({{INF, 0, 0, 0}}));
    EXPECT_EQ(eval(29, {{INF, 0, 0, 0}}, all(0)), all(0x7fdc0000));
}

TEST(LirSfu, TwoStepRecordsFinishThroughTheSecondStep)
{
    // Two steps as a folder chains them: the division's second step takes
    // the estimate a x reciprocal, the powers' the integer product of the
    // record's factors. The multiply forms of the second step agree.
    auto two_step = [](int32_t first, uint32_t x, uint32_t y, uint32_t modifier = 3) {
        // The modifier goes to both steps, since the rounding mode must be the same in the first
        // step and in the finish.
        Lanes r = eval(first, {{x, 0, 0, 0}}, {{y, 0, 0, 0}}, modifier);
        Lanes b;
        // Record code 1 is a division: the second word times the last, numerator by reciprocal, is
        // the first estimate of the quotient, rounded to binary32.
        if (r.w[0] == 1) {
            b = all(softfloat_f64_to_f32(softfloat_f32_mul_to_f64(r.w[1], r.w[3], 0), 3));
        } else {
            // The cast comes before the multiplication, because a 32-bit product would lose its
            // upper half, which goes into the second lane.
            uint64_t p = (uint64_t)r.w[2] * r.w[3];
            b = {{(uint32_t)p, (uint32_t)(p >> 32), 0, 0}};
        }
        Lanes second = eval(SFU_CODE_FLUT_IT2, r, b, modifier);
        // Code -10 does the multiplication itself and must then agree with the plain second step.
        // It has no form for record code 2, the square root, and would stop the process.
        if (r.w[0] != 2) {
            EXPECT_EQ(eval(-10, r, all(0), modifier), second) << "code " << first << " with multiply";
        }
        return second;
    };
    EXPECT_EQ(two_step(23, 0x40000000, 0x41200000), all(0x44800000)); // pow(2, 10)
    // An exponent of zero gives 1 for any base and a base of 1 gives 1 for any exponent, even
    // where the other operand is a NaN, as the next rows show.
    EXPECT_EQ(two_step(23, 0x40400000, 0), all(ONE));
    EXPECT_EQ(two_step(23, ONE, 0x7fc00000), all(ONE));
    EXPECT_EQ(two_step(23, 0x7fc00000, 0), all(ONE));
    EXPECT_EQ(two_step(23, 0, 0xbf800000), all(INF));
    // The binary32 value nearest 1/3 is not an integer, so a negative base has no real power. With
    // the exponent 3 in the next row the result is real and keeps the minus sign.
    EXPECT_EQ(two_step(23, 0xc1000000, 0x3eaaaaab), all(0x7fe80000)); // pow(-8, 1/3)
    EXPECT_EQ(two_step(23, 0xc0000000, 0x40400000), all(0xc1000000)); // pow(-2, 3)
    EXPECT_EQ(eval(23, {{0xc0000000, 0, 0, 0}}, {{0x40400000, 0, 0, 0}}).w[0], 34u);
    EXPECT_EQ(two_step(23, 0x40400000, 0x40000000), all(0x41100000)); // pow(3, 2) squares
    EXPECT_EQ(two_step(23, 0x40000000, 0xc1200000), all(0x3a800000)); // pow(2, -10)
    EXPECT_EQ(two_step(23, 0x40000000, 0x43480000), all(INF));        // pow(2, 200)
    EXPECT_EQ(two_step(23, 0x40000000, 0xc3480000), all(0));          // pow(2, -200)
    EXPECT_EQ(two_step(20, 0x40c00000, 0x40000000), all(0x40400000)); // 6 / 2
    // 1/3 lies between 0x3eaaaaaa and 0x3eaaaaab and is nearer the upper one. For -1/3, rounding
    // toward -inf picks the larger magnitude.
    EXPECT_EQ(two_step(20, ONE, 0x40400000), all(0x3eaaaaab));        // 1 / 3, nearest
    EXPECT_EQ(two_step(20, ONE, 0x40400000, 0), all(0x3eaaaaab));     // toward +inf
    EXPECT_EQ(two_step(20, ONE, 0x40400000, 2), all(0x3eaaaaaa));     // toward zero
    EXPECT_EQ(two_step(20, 0xbf800000, 0x40400000, 1), all(0xbeaaaaab));
    EXPECT_EQ(two_step(20, 0x7f000000, 0x00800000), all(INF));           // overflows
    // 2^127 / 2^-126 is far out of range, but rounding toward zero must not step up to infinity,
    // so it stops at the largest finite number.
    EXPECT_EQ(two_step(20, 0x7f000000, 0x00800000, 2), all(0x7f7fffff)); // to the largest
    // The quotient 2^-253 is far below the smallest subnormal, and rounding toward +inf still may
    // not return 0 for a positive value.
    EXPECT_EQ(two_step(20, 0x00800000, 0x7f000000, 0), all(1));          // smallest subnormal
    EXPECT_EQ(two_step(20, 0x00000003, 0x00000002), all(0x3fc00000));    // subnormals rescaled
    EXPECT_EQ(two_step(20, 0x00400000, 0x40000000), all(0x00200000));    // subnormal quotient
    EXPECT_EQ(two_step(20, INF, INF), all(0x7fe40000));
    EXPECT_EQ(two_step(20, 0, NEG), all(0x7fd40000));
    EXPECT_EQ(two_step(20, 0xc0000000, 0), all(0xff800000));
    EXPECT_EQ(two_step(20, 0, 0xff800000), all(NEG));
    // powr is stricter than pow: 0^0 and 1^inf are NaNs here, where pow gives 1 for a zero
    // exponent and for a base of 1.
    EXPECT_EQ(two_step(33, 0xc0000000, ONE), all(0x7fe80000)); // powr of a negative base
    EXPECT_EQ(two_step(33, 0, 0), all(0x7fe80000));
    EXPECT_EQ(two_step(33, ONE, INF), all(0x7fe80000));
    EXPECT_EQ(two_step(33, 0x7f800001, ONE), all(0x7f800001)); // NaN kept as it is
    EXPECT_EQ(two_step(33, 0x40800000, 0x3f000000), all(sfu_sqrt(0x40800000)));
    EXPECT_EQ(two_step(33, 0x40800000, 0x40000000), all(0x41800000));
    // The last word of a square root record is 0, so the product handed over is 0 as well, and the
    // second step works from the operand and estimate in the record.
    EXPECT_EQ(two_step(31, 0x40800000, 0), all(sfu_sqrt_refine(3, 0x40800000, sfu_sqrt(0x40800000))));
    // pown takes its integer exponent from B0.
    auto pown = [](uint32_t x, int32_t n) {
        // The exponent is passed as a two's complement integer, not as a float, so this cannot go
        // through two_step with float patterns.
        Lanes r = eval(34, {{x, 0, 0, 0}}, {{(uint32_t)n, 0, 0, 0}});
        uint64_t p = (uint64_t)r.w[2] * r.w[3];
        return eval(SFU_CODE_FLUT_IT2, r, {{(uint32_t)p, (uint32_t)(p >> 32), 0, 0}}).w[0];
    };
    EXPECT_EQ(pown(0xc0000000, 3), 0xc1000000u);
    EXPECT_EQ(pown(0x40000000, -2), 0x3e800000u);
    EXPECT_EQ(pown(0x7fc00000, 0), ONE);
    // An odd exponent keeps the sign of the base and an even one drops it: (-0)^-3 is -inf, while
    // (-inf)^-2 in the next row is +0.
    EXPECT_EQ(pown(NEG, -3), 0xff800000u);
    EXPECT_EQ(pown(0xff800000, -2), 0u);
    EXPECT_EQ(pown(0xff800000, 3), 0xff800000u);
    EXPECT_EQ(pown(0x40000000, 1000), INF);
    // The finish on its own: code 33 of a zero product is 2^0, code 35 of
    // an underflowing one -0; codes outside the table give +0.
    EXPECT_EQ(sfu_exp_finish(33, 0, 0, 0), ONE);
    EXPECT_EQ(sfu_exp_finish(35, 0, 0, 0x50000000), NEG);
    EXPECT_EQ(sfu_exp_finish(40, ONE, 0, 0), 0u);
    // The arctangent, radians (code 15) and half-turns (code 36): the
    // second step takes the binary32 product of the factors.
    auto atan_two_step = [](int32_t first, uint32_t y, uint32_t x) {
        Lanes r = eval(first, {{y, 0, 0, 0}}, {{x, 0, 0, 0}});
        // Unlike the powers, the finish takes one float in lane 0: the two factors multiplied and
        // rounded to nearest.
        uint32_t ratio = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(r.w[2], r.w[3], 0), 3);
        Lanes second = eval(SFU_CODE_FLUT_IT2, r, {{ratio, 0, 0, 0}});
        EXPECT_EQ(eval(-10, r, all(0)), second) << "with multiply";
        return flt(second.w[0]);
    };
    EXPECT_EQ(atan_two_step(15, ONE, ONE), flt(0x3f490fdb));
    // The angle of (y, x) = (1, -1) is 3 pi / 4, which is 0.75 in half-turns and exact in
    // binary32.
    EXPECT_EQ(atan_two_step(36, ONE, 0xbf800000), 0.75f);
    EXPECT_NEAR(atan_two_step(15, 0x3f000000, 0x3f800000), 0.463647609f, 1e-7f);
    // Both operands are negative and |y| is larger, so swap, reflection and negation all apply:
    // the angle is -(pi - atan(3)).
    EXPECT_NEAR(atan_two_step(15, 0xc0400000, 0xbf800000), -1.892546881f, 2e-7f);
    EXPECT_NEAR(atan_two_step(36, 0x3a000000, ONE), 0.00048828125 / 3.14159265358979, 1e-10);
    // The sign of x counts even when y is zero: the angle of (0, -1) is pi and not 0.
    EXPECT_EQ(atan_two_step(15, 0, 0xbf800000), flt(0x40490fdb));
    EXPECT_EQ(atan_two_step(15, 0, 0), 0.0f);
    // The records of the arcsine codes, in both operand orders.
    EXPECT_NEAR(flt(eval(-8, all(0x3f000000), all(0)).w[0]), 0.523598776f, 1e-6f); // asin(0.5)
    EXPECT_NEAR(flt(eval(-9, all(0x3f000000), all(0)).w[0]), 1.047197551f, 1e-6f); // acos(0.5)
    EXPECT_NEAR(flt(eval(-6, all(0x3f000000), all(0)).w[0]), 1.0f / 6, 1e-6f);     // asinpi(0.5)
    EXPECT_NEAR(flt(eval(-7, all(0x3f000000), all(0)).w[0]), 1.0f / 3, 1e-6f);     // acospi(0.5)
    EXPECT_NEAR(flt(eval(-5, all(0x3e800000), all(0)).w[0]), 1.0f, 1e-6f);         // tanpi(0.25)
}

TEST(LirSfu, DoubleApproximations)
{
    struct Case64 {
        const char *what;
        uint64_t (*f)(uint64_t);
        // These approximations have no subnormal range: 2^1022 still gives the smallest normal
        // number, the next value above it gives 0, and a subnormal operand counts as a zero of its
        // sign and gives an infinity.
        uint64_t a, expected;
    } cases[] = {
        {"rcp(-0)", softfloat_f64_rcp_approx, 1ull << 63, 0xfff0000000000000ull},
        {"rcp(+0)", softfloat_f64_rcp_approx, 0, 0x7ff0000000000000ull},
        {"rcp(-inf)", softfloat_f64_rcp_approx, 0xfff0000000000000ull, 1ull << 63},
        {"rcp(2^1022)", softfloat_f64_rcp_approx, 0x7fd0000000000000ull, 0x0010000000000000ull},
        {"rcp(above 2^1022)", softfloat_f64_rcp_approx, 0x7fd0000000000001ull, 0},
        {"rcp(subnormal)", softfloat_f64_rcp_approx, 0x8000000000000001ull, 0xfff0000000000000ull},
        {"rcp(1)", softfloat_f64_rcp_approx, 0x3ff0000000000000ull, 0x3ff0000000000000ull},
        {"rcp(NaN)", softfloat_f64_rcp_approx, 0x7ff0000000000001ull, 0x7ff8000000000001ull},
        {"rsqrt(-1)", softfloat_f64_rsqrt_approx, 0xbff0000000000000ull, 0x7ffa000000000000ull},
        {"rsqrt(-0)", softfloat_f64_rsqrt_approx, 1ull << 63, 0xfff0000000000000ull},
        {"rsqrt(subnormal)", softfloat_f64_rsqrt_approx, 1, 0x7ff0000000000000ull},
        {"rsqrt(+inf)", softfloat_f64_rsqrt_approx, 0x7ff0000000000000ull, 0},
        {"rsqrt(NaN)", softfloat_f64_rsqrt_approx, 0xfff0000000000001ull, 0xfff8000000000001ull},
    };
    for (const Case64 &c : cases)
        EXPECT_EQ(c.f(c.a), c.expected) << c.what;
    // Positive normal values whose reciprocal is normal: both stay within
    // 2^-21 of the exact values.
    uint64_t s = 59;
    for (int i = 0; i < 4000; i++) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The exponent field runs from 23 to 2022, which keeps the reciprocal inside the normal
        // range, and the low 52 bits of the state fill the fraction.
        uint64_t x = (uint64_t)(23 + (s >> 33) % 2000) << 52 | (s & 0xfffffffffffffull);
        double v, r, q;
        memcpy(&v, &x, 8);
        uint64_t rb = softfloat_f64_rcp_approx(x), qb = softfloat_f64_rsqrt_approx(x);
        memcpy(&r, &rb, 8);
        memcpy(&q, &qb, 8);
        EXPECT_NEAR(r * v, 1.0, 0x1p-21) << std::hex << x;
        // A relative error e in the inverse root appears as about 2e in its square, so the bound
        // is twice that of the reciprocal.
        EXPECT_NEAR(q * q * v, 1.0, 0x1p-20) << std::hex << x;
    }
}

// gtest runs suites whose names end in DeathTest before the others. EXPECT_EXIT makes each call in
// a child process, so the model can end that process with status 1 while the test goes on, and the
// pattern is matched against stderr.
TEST(LirSfuDeathTest, UnknownCodesAndModifiersStopTheModel)
{
    uint32_t a[4] = {}, b[4] = {}, out[4];
    EXPECT_EXIT(sfu_eval(7, a, b, out, 3), testing::ExitedWithCode(1), "Unknown VLUT function code \"07\" \\(7\\)");
    EXPECT_EXIT(sfu_eval(-1, a, b, out, 3), testing::ExitedWithCode(1),
                "Unknown VLUT function code \"FFFFFFFF\" \\(-1\\)");
    // Code 24 is valid, so only the modifier, which goes no higher than 3, can stop this call.
    EXPECT_EXIT(sfu_eval(24, a, b, out, 4), testing::ExitedWithCode(1), "Unsupported modifier");
    // The code of the second step is fine here, but the record's first word names no known finish.
    uint32_t record[4] = {3, 0, 0, 0};
    EXPECT_EXIT(sfu_eval(SFU_CODE_FLUT_IT2, record, b, out, 3), testing::ExitedWithCode(1),
                "Unknown FLUT_IT2 secondary function code \"03\"");
    // The plain second step accepts record code 2, the square root. Only the multiplying form
    // rejects it.
    record[0] = 2;
    EXPECT_EXIT(sfu_eval(-10, record, b, out, 3), testing::ExitedWithCode(1),
                "Unknown FLUT_IT2 secondary function code \\(with mul\\) \"02\"");
}

} // namespace
