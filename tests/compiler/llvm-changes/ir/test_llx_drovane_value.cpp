// The GPU sequences behind the Drovane folds: each against the exact
// function it approximates over every exponent of both signs, and the
// special operands whose results the sequences fix exactly.

#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <random>

namespace {

// Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, so
// 0x3f800000 comes back as 1.0f.
float flt(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The second argument of vexa_drovane_trigpi picks the function, 0 for cosine and 1 for sine. The
// two wrappers give it the one-operand signature that Accuracy::Fn needs.
uint32_t cospi(uint32_t s)
{
    return vexa_drovane_trigpi(s, 0);
}

uint32_t sinpi(uint32_t s)
{
    return vexa_drovane_trigpi(s, 1);
}

// One sequence paired with its reference. Fn maps binary32 bits to binary32 bits, while Exact
// takes the same operand widened to double, a conversion that loses nothing.
struct Accuracy {
    const char *What;
    uint32_t (*Fn)(uint32_t);
    double (*Exact)(double);
    // Error bound, relative to the exact value (or, with Absolute, to the
    // larger of it and 1).
    double Bound;
    bool Absolute;
    // Negative operands are in the function's domain.
    bool Negatives;
};

TEST(LlxDrovaneValue, SequencesStayCloseToTheFunctionOverEveryExponent)
{
    // fmod is exact and brings x below 2 in magnitude before the multiplication. Without it the
    // rounding error of M_PI * x would grow with x, and the reference itself would be wrong for
    // large operands.
    const Accuracy Cases[] = {
        {"cospi", cospi, [](double x) { return cos(M_PI * fmod(x, 2.0)); }, 0x1p-23, true, true},
        {"sinpi", sinpi, [](double x) { return sin(M_PI * fmod(x, 2.0)); }, 0x1p-23, true, true},
        {"cbrt", vexa_drovane_cbrt, [](double x) { return cbrt(x); }, 0x1p-22, false, false},
        {"half_exp", vexa_drovane_half_exp, [](double x) { return exp(x); }, 0x1p-11, false, true},
        {"half_exp2", vexa_drovane_half_exp2, [](double x) { return exp2(x); }, 0x1p-11, false, true},
        {"half_log", vexa_drovane_half_log, [](double x) { return log(x); }, 0x1p-16, true, false},
        {"half_log2", vexa_drovane_half_log2, [](double x) { return log2(x); }, 0x1p-16, true, false},
        {"half_rsqrt", vexa_drovane_half_rsqrt, [](double x) { return 1 / sqrt(x); }, 0x1p-12, false, false},
        {"half_sqrt", vexa_drovane_half_sqrt, [](double x) { return sqrt(x); }, 0x1p-12, false, false},
    };
    // The fixed seed makes a failure repeatable. One generator runs through all the cases, so
    // adding or moving a case changes the operands drawn for those after it.
    std::mt19937 Rng(221);
    for (const Accuracy &C : Cases) {
        double Worst = 0;
        uint32_t WorstAt = 0;
        // Exponent fields 1 to 254 are the normal numbers; field 0 (zeros and subnormals) and
        // field 255 (infinities and NaNs) stay out. With 64 random fractions for each exponent
        // that makes 16256 operands per sign.
        for (uint32_t Sign = 0; Sign <= (C.Negatives ? 1u : 0u); ++Sign)
            for (uint32_t E = 1; E < 255; ++E)
                for (int I = 0; I < 64; ++I) {
                    uint32_t X = Sign << 31 | E << 23 | (Rng() & 0x7fffff);
                    double Want = C.Exact(flt(X));
                    // Results beyond binary32's normal range are the
                    // overflow and underflow cases below.
                    if (fabs(Want) > 0x1p127 || (!C.Absolute && fabs(Want) < 0x1p-125))
                        continue;
                    double Got = flt(C.Fn(X));
                    // With Absolute the divisor is at least 1. Near a zero of the function, such
                    // as a logarithm close to 1 or sinpi close to an integer, a tiny difference
                    // divided by a tiny value would otherwise look like a huge error.
                    double Err = fabs(Got - Want) / (C.Absolute ? fmax(1.0, fabs(Want)) : fabs(Want));
                    // The negated comparison is also true for a NaN error. That is recorded as
                    // INFINITY, which fails the bound below; a stored NaN would be overwritten by
                    // the next error, since no comparison with NaN holds.
                    if (!(Err <= Worst)) {
                        Worst = isnan(Err) ? INFINITY : Err;
                        WorstAt = X;
                    }
                }
        EXPECT_LE(Worst, C.Bound) << C.What << " at 0x" << std::hex << WorstAt;
    }
}

TEST(LlxDrovaneValue, PowerIsWithinTwoUnitsOfThePowerOfTheOperands)
{
    std::mt19937 Rng(1403);
    double Worst = 0;
    for (int I = 0; I < 100000; ++I) {
        // Drawing the logarithm evenly spreads the bases from about 4e-18 to 2e17 instead of
        // crowding them at the top. They are all positive, so pow and powr are both defined for
        // them.
        float X = expf(std::uniform_real_distribution<float>(-40.f, 40.f)(Rng));
        float Y = std::uniform_real_distribution<float>(-2.f, 2.f)(Rng);
        uint32_t XB, YB;
        memcpy(&XB, &X, 4);
        memcpy(&YB, &Y, 4);
        double Want = pow((double)X, (double)Y);
        if (Want > 0x1p127 || Want < 0x1p-125)
            continue;
        // The spacing of binary32 values around Want: a value of 8 has exponent 3, so one unit is
        // 2^-20.
        double Ulp = ldexp(1.0, ilogb(Want) - 23);
        // Kind 0 is pow and kind 2 is powr. For a positive base both approximate the same value,
        // so they share one reference and one bound.
        for (uint32_t Kind : {0u, 2u}) {
            double Err = fabs(flt(vexa_drovane_power(XB, YB, Kind)) - Want) / Ulp;
            Worst = Err > Worst ? Err : Worst;
        }
    }
    EXPECT_LE(Worst, 2.0);
}

// Results are compared as bits and not as floats, which tells -0 from +0 and lets a NaN be checked
// down to its payload.
struct Exact {
    const char *What;
    uint32_t Got;
    uint32_t Want;
};

TEST(LlxDrovaneValue, SpecialOperandsGiveFixedResults)
{
    // Neg is the sign bit alone, used both as the operand -0 and as a mask that negates an
    // expected result. SNan has the quiet bit clear and payload 1, so its quietened form is
    // 0x7fc00001.
    const uint32_t Inf = 0x7f800000, NegInf = 0xff800000, One = 0x3f800000, Neg = 0x80000000;
    const uint32_t Nan = 0x7fc00000, SNan = 0x7f800001, PowrNan = 0x7fe80000;
    // Rows that accept any NaN compare a truth value with 1: once the sign is masked off, just the
    // NaN patterns lie above 0x7f800000. The mask 0xffc00001 keeps the sign, the exponent, the
    // quiet bit and the lowest payload bit.
    const Exact Cases[] = {
        // Sine and cosine of pi x at the quarter turns.
        {"sinpi(0.5)", sinpi(0x3f000000), One},
        {"sinpi(-0.5)", sinpi(0xbf000000), 0xbf800000},
        {"sinpi(1)", sinpi(One), 0},
        {"sinpi(-0)", sinpi(Neg), Neg},
        {"sinpi(2.5)", sinpi(0x40200000), One},
        {"cospi(0)", cospi(0), One},
        {"cospi(1)", cospi(One), 0xbf800000},
        {"cospi(-2)", cospi(0xc0000000), One},
        {"cospi(NaN) keeps the payload, quiet", cospi(SNan) & 0xffc00001u, 0x7fc00001},
        {"sinpi(+inf) is a NaN", (sinpi(Inf) & 0x7fffffff) > Inf, 1},
        // Cube root: exact cubes and the special values.
        {"cbrt(8)", vexa_drovane_cbrt(0x41000000), 0x40000000},
        {"cbrt(27)", vexa_drovane_cbrt(0x41d80000), 0x40400000},
        {"cbrt(0.125)", vexa_drovane_cbrt(0x3e000000), 0x3f000000},
        {"cbrt(+0)", vexa_drovane_cbrt(0), 0},
        {"cbrt(-0)", vexa_drovane_cbrt(Neg), Neg},
        {"cbrt(+inf)", vexa_drovane_cbrt(Inf), Inf},
        {"cbrt(-inf)", vexa_drovane_cbrt(NegInf), NegInf},
        {"cbrt(sNaN)", vexa_drovane_cbrt(SNan), 0x7fc00001},
        // Short forms.
        {"half_exp(0)", vexa_drovane_half_exp(0), One},
        {"half_exp(-inf)", vexa_drovane_half_exp(NegInf), 0},
        {"half_exp(+inf)", vexa_drovane_half_exp(Inf), Inf},
        {"half_exp(100) overflows", vexa_drovane_half_exp(0x42c80000), Inf},
        {"half_exp2(1)", vexa_drovane_half_exp2(One), 0x40000000},
        {"half_exp2(-1)", vexa_drovane_half_exp2(0xbf800000), 0x3f000000},
        {"half_exp2(-200) underflows", vexa_drovane_half_exp2(0xc3480000), 0},
        {"half_log(1)", vexa_drovane_half_log(One), 0},
        {"half_log(+0)", vexa_drovane_half_log(0), NegInf},
        {"half_log(+inf)", vexa_drovane_half_log(Inf), Inf},
        {"half_log(-1) is a NaN", (vexa_drovane_half_log(0xbf800000) & 0x7fffffff) > Inf, 1},
        {"half_log2(8)", vexa_drovane_half_log2(0x41000000), 0x40400000},
        {"half_log2(-0)", vexa_drovane_half_log2(Neg), NegInf},
        {"half_rsqrt(1)", vexa_drovane_half_rsqrt(One), One},
        {"half_rsqrt(+0)", vexa_drovane_half_rsqrt(0), Inf},
        {"half_rsqrt(-0)", vexa_drovane_half_rsqrt(Neg), NegInf},
        {"half_rsqrt(+inf)", vexa_drovane_half_rsqrt(Inf), 0},
        {"half_sqrt(4)", vexa_drovane_half_sqrt(0x40800000), 0x40000000},
        {"half_sqrt(-0)", vexa_drovane_half_sqrt(Neg), Neg},
        // Binary16 square root: zeros kept, squares exact.
        {"sqrt16(+0)", vexa_drovane_sqrt_f16(0), 0},
        {"sqrt16(-0)", vexa_drovane_sqrt_f16(0x8000), 0x8000},
        {"sqrt16(4)", vexa_drovane_sqrt_f16(0x4400), 0x4000},
        {"sqrt16(0.25)", vexa_drovane_sqrt_f16(0x3400), 0x3800},
        {"sqrt16(1)", vexa_drovane_sqrt_f16(0x3c00), 0x3c00},
        // Powers: an odd exponent carries the base's sign into pow; powr
        // has no negative bases.
        {"pow(-8, 3)", vexa_drovane_power(0xc1000000, 0x40400000, 0),
         vexa_drovane_power(0x41000000, 0x40400000, 0) | Neg},
        {"pow(8, 3)", vexa_drovane_power(0x41000000, 0x40400000, 0), 0x44000000},
        {"powr(-8, 3)", vexa_drovane_power(0xc1000000, 0x40400000, 2), PowrNan},
        {"pow(2, -1)", vexa_drovane_power(0x40000000, 0xbf800000, 0), 0x3f000000},
        {"pow(0, -1)", vexa_drovane_power(0, 0xbf800000, 0), Inf},
        {"pow(-0, -1)", vexa_drovane_power(Neg, 0xbf800000, 0), NegInf},
        {"pow(-inf, 3)", vexa_drovane_power(NegInf, 0x40400000, 0), NegInf},
        {"pow(1, NaN)", vexa_drovane_power(One, Nan, 0), One},
        {"powr(1, +inf)", vexa_drovane_power(One, Inf, 2), PowrNan},
    };
    for (const Exact &C : Cases)
        EXPECT_EQ(C.Got, C.Want) << C.What << std::hex << ": 0x" << C.Got << ", want 0x" << C.Want;
}

TEST(LlxDrovaneValue, PowerOfAZeroExponent)
{
    const uint32_t One = 0x3f800000, PowrNan = 0x7fe80000;
    // Pow is one for each base here, NaNs included. Powr is one for positive finite bases and a
    // fixed NaN for zeros, infinities and the negative base; a NaN base comes back with its quiet
    // bit set, as 0xffa12345 | 0x00400000 = 0xffe12345.
    const struct {
        uint32_t X;
        uint32_t Pow;
        uint32_t Powr;
    } Cases[] = {
        {0x40000000, One, One},        // 2
        {0x00000001, One, One},        // smallest subnormal
        {0x7f7fffff, One, One},        // largest finite
        {0x00000000, One, PowrNan},    // +0
        {0x80000000, One, PowrNan},    // -0
        {0xc0000000, One, PowrNan},    // -2
        {0x7f800000, One, PowrNan},    // +inf
        {0xff800000, One, PowrNan},    // -inf
        {0x7fc00000, One, 0x7fc00000}, // quiet NaN
        {0x7f800001, One, 0x7fc00001}, // signalling NaN, quietened
        {0xffa12345, One, 0xffe12345}, // negative NaN with a payload
    };
    // Both signs of the zero exponent have to give the same answers.
    for (uint32_t Zero : {0x00000000u, 0x80000000u})
        for (const auto &C : Cases) {
            EXPECT_EQ(vexa_drovane_power(C.X, Zero, 0), C.Pow) << std::hex << C.X << " " << Zero;
            EXPECT_EQ(vexa_drovane_power(C.X, Zero, 2), C.Powr) << std::hex << C.X << " " << Zero;
        }
}

} // namespace
