// The special-function tables and the GPU's chains against MPFR: every
// table entry within one unit in the last place of its real value; the
// interpolated reciprocal, inverse square root, square root and cube root
// within one unit over two binades; the power of two, the logarithm and the
// sines and cosines within one unit; the arctangents (whose ratio comes
// from the approximate reciprocal) within three; the two-step division
// correctly rounded, against MPFR and against the host's division under
// each rounding mode; the built-in chains within
// the GPU's error bounds over 10^6 inputs each. Sanitizer builds take a
// stride of the inputs; VEXA_LIR_EXHAUSTIVE=1 runs every pattern of the two
// binades.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <vector>

#include <mpfr.h>

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_operands.h"
#include "tests/compiler/lir/lir_reference.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool sanitized = true;
#else
const bool sanitized = false;
#endif
#else
const bool sanitized = false;
#endif

bool exhaustive()
{
    const char *v = getenv("VEXA_LIR_EXHAUSTIVE");
    return v != nullptr && strcmp(v, "1") == 0;
}

const uint32_t chain_inputs = sanitized ? 50000 : 1000000;

// mpfr_t values of 128 bits for one test.
struct Mp {
    mpfr_t v;
    Mp() { mpfr_init2(v, 128); }
    ~Mp() { mpfr_clear(v); }
    Mp(const Mp &) = delete;
    Mp &operator=(const Mp &) = delete;
    mpfr_ptr operator*() { return v; }
};

void set_f32(mpfr_ptr r, uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    mpfr_set_flt(r, f, MPFR_RNDN);
}

// Distance of the binary32 value r from the real value x, in units in the
// last place of x's binade (a subnormal binade's unit below 2^-126).
double ulps(uint32_t r, mpfr_srcptr x)
{
    Mp d;
    set_f32(*d, r);
    mpfr_sub(*d, *d, x, MPFR_RNDN);
    mpfr_abs(*d, *d, MPFR_RNDN);
    long e = mpfr_zero_p(x) ? -148 : (long)mpfr_get_exp(x);
    if (e < -125)
        e = -125;
    mpfr_mul_2si(*d, *d, 24 - e, MPFR_RNDN);
    return mpfr_get_d(*d, MPFR_RNDN);
}

double abs_error(uint32_t r, mpfr_srcptr x)
{
    Mp d;
    set_f32(*d, r);
    mpfr_sub(*d, *d, x, MPFR_RNDN);
    return fabs(mpfr_get_d(*d, MPFR_RNDN));
}

TEST(LirMathfnTables, EntriesWithinOneUnitOfTheirValues)
{
    Mp x, pi;
    mpfr_const_pi(*pi, MPFR_RNDN);
    for (int i = 0; i < 16; i++) {
        if (i == 8)
            continue;
        mpfr_mul_si(*x, *pi, i, MPFR_RNDN);
        mpfr_div_ui(*x, *x, 32, MPFR_RNDN);
        mpfr_sin(*x, *x, MPFR_RNDN);
        EXPECT_LE(ulps(softfloat_sin_steps[i], *x), 1.0) << "sin(" << i << " pi / 32)";
    }
    for (int i = 1; i < 4; i++) {
        mpfr_mul_si(*x, *pi, i, MPFR_RNDN);
        mpfr_div_ui(*x, *x, 4, MPFR_RNDN);
        mpfr_sin(*x, *x, MPFR_RNDN);
        EXPECT_LE(ulps(softfloat_sin_quarters[i], *x), 1.0) << "sin(" << i << " pi / 4)";
    }
    EXPECT_EQ(softfloat_sin_quarters[0], 0x80000000u);
    for (int i = 0; i < 16; i++) {
        mpfr_set_si(*x, i, MPFR_RNDN);
        mpfr_div_ui(*x, *x, 16, MPFR_RNDN);
        mpfr_exp2(*x, *x, MPFR_RNDN);
        EXPECT_LE(ulps(softfloat_exp2_fraction[i], *x), 1.0) << "2^(" << i << " / 16)";
    }
    for (uint32_t k = 0; k < SOFTFLOAT_ATAN_CLASSES; k++) {
        set_f32(*x, softfloat_f16_to_f32(softfloat_atan_ratio[k]));
        mpfr_atan(*x, *x, MPFR_RNDN);
        EXPECT_LE(ulps(softfloat_atan_value[k], *x), 1.0) << "arctan of class " << k;
    }
    // Each value of the six top fraction bits: the table's logarithm is
    // -ln of the reference reciprocal that the reduction multiplies by.
    for (uint32_t j = 0; j < 64; j++) {
        uint32_t a = 0x3f800000 | j << 17;
        set_f32(*x, softfloat_log_rcp_table(a));
        mpfr_log(*x, *x, MPFR_RNDN);
        mpfr_neg(*x, *x, MPFR_RNDN);
        EXPECT_LE(ulps(softfloat_log_table(a), *x), 1.0) << "log table at top bits " << j;
    }
}

TEST(LirMathfnTables, InterpolatedRootsAndReciprocalWithinOneUnit)
{
    // [1, 4): two binades, so both exponent parities of the roots.
    uint32_t stride = exhaustive() ? 1 : sanitized ? 1024 : 64;
    struct Kernel {
        const char *what;
        uint32_t (*f)(uint32_t);
        int (*ref)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    } kernels[] = {
        {"rcp", sfu_rcp, [](mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t m) { return mpfr_ui_div(r, 1, a, m); }},
        {"rsqrt", sfu_rsqrt, mpfr_rec_sqrt},
        {"sqrt", sfu_sqrt, mpfr_sqrt},
        {"cbrt", sfu_cbrt, mpfr_cbrt},
    };
    Mp a, want;
    for (const Kernel &k : kernels) {
        int bad = 0;
        double worst = 0;
        for (uint32_t x = 0x3f800000; x < 0x40800000; x += stride) {
            set_f32(*a, x);
            k.ref(*want, *a, MPFR_RNDN);
            double e = ulps(k.f(x), *want);
            worst = e > worst ? e : worst;
            if (e > 1.0 && bad++ < 5)
                ADD_FAILURE() << k.what << std::hex << "(0x" << x << "): " << e << " units";
        }
        EXPECT_EQ(bad, 0) << k.what << ", worst " << worst;
    }
    // The logarithm over every positive binade, and near 1.
    int bad = 0;
    lirops::Rng rng(59);
    for (uint32_t i = 0; i < 100000; i++) {
        uint32_t x = (i & 1) ? 0x3f000000u + rng.below(0x01000000u) : 1 + rng.below(0x7f7fffffu);
        set_f32(*a, x);
        mpfr_log2(*want, *a, MPFR_RNDN);
        if (ulps(sfu_log2(x), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "log2" << std::hex << "(0x" << x << ")";
    }
    // sin(pi x) and cos(pi x) over [-4, 4], and the sine and cosine of
    // reduced words over a wide range where the result is not tiny.
    Mp tiny;
    mpfr_set_ui_2exp(*tiny, 1, -8, MPFR_RNDN);
    for (uint32_t i = 0; i < 100000; i++) {
        uint32_t x = 0x80000000u * (rng.next() & 1) | (0x30000000u + rng.below(0x10800000u));
        set_f32(*a, x);
        mpfr_sinpi(*want, *a, MPFR_RNDN);
        if (ulps(sfu_sinpi(x), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "sinpi" << std::hex << "(0x" << x << ")";
        mpfr_cospi(*want, *a, MPFR_RNDN);
        if (ulps(sfu_cospi(x), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "cospi" << std::hex << "(0x" << x << ")";
        uint32_t y = 0x3a000000u + rng.below(0x10000000u);
        set_f32(*a, y);
        uint64_t w = sfu_trig_reduce(y);
        mpfr_sin(*want, *a, MPFR_RNDN);
        if (mpfr_cmpabs(*want, *tiny) > 0 && ulps(sfu_sin_phase(w), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "sin of the reduced" << std::hex << " 0x" << y;
        mpfr_cos(*want, *a, MPFR_RNDN);
        if (mpfr_cmpabs(*want, *tiny) > 0 && ulps(sfu_cos_phase(w), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "cos of the reduced" << std::hex << " 0x" << y;
    }
    // Both arctangents through their two steps, over every quadrant.
    Mp b, pi;
    mpfr_const_pi(*pi, MPFR_RNDN);
    for (uint32_t i = 0; i < 100000; i++) {
        uint32_t y = (uint32_t)(rng.next() & 0x80000000u) | (0x20000000u + rng.below(0x3e000000u));
        uint32_t x = (uint32_t)(rng.next() & 0x80000000u) | (0x20000000u + rng.below(0x3e000000u));
        set_f32(*a, y);
        set_f32(*b, x);
        for (int units = 0; units < 2; units++) {
            uint32_t rec[4];
            (units ? sfu_atan2pi_setup : sfu_atan2_setup)(y, x, rec);
            uint32_t r = sfu_atan_finish_mul(rec[0], rec[2], rec[3]);
            mpfr_atan2(*want, *a, *b, MPFR_RNDN);
            if (units)
                mpfr_div(*want, *want, *pi, MPFR_RNDN);
            if (ulps(r, *want) > 3.0 && bad++ < 5)
                ADD_FAILURE() << (units ? "atan2pi" : "atan2") << std::hex << "(0x" << y << ", 0x" << x << ") = 0x" << r
                              << ", " << ulps(r, *want) << " units";
        }
    }
    // The power of two over [-2, 2).
    for (uint32_t i = 0; i < 100000; i++) {
        uint32_t x = 0x80000000u * (rng.next() & 1) | (0x34000000u + rng.below(0x0c800000u));
        set_f32(*a, x);
        mpfr_exp2(*want, *a, MPFR_RNDN);
        if (ulps(sfu_exp2(x), *want) > 1.0 && bad++ < 5)
            ADD_FAILURE() << "exp2" << std::hex << "(0x" << x << ")";
    }
    EXPECT_EQ(bad, 0);
}

TEST(LirMathfnTables, TwoStepDivisionRoundsCorrectlyInEveryMode)
{
    // Finite nonzero operands of every kind, subnormals and the ends of the
    // exponent range included; the second step takes the estimate
    // a x reciprocal of the rescaled operands.
    const uint32_t count = sanitized ? 20000 : 300000;
    lirops::Rng rng(20);
    int bad = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t a = (uint32_t)lirops::operand(rng, lirops::L32), b = (uint32_t)lirops::operand(rng, lirops::L32);
        if ((a & 0x7fffffff) == 0 || (b & 0x7fffffff) == 0 || (a & 0x7f800000) == 0x7f800000 ||
            (b & 0x7f800000) == 0x7f800000)
            continue;
        uint32_t rec[4], first[4] = {a, 0, 0, 0}, second[4] = {b, 0, 0, 0};
        sfu_eval(20, first, second, rec, 3);
        for (int mode = 0; mode < 4; mode++) {
            uint32_t est = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(rec[1], rec[3], 0), 3);
            uint32_t got = sfu_div_finish((uint32_t)mode, est, rec[1], rec[2]);
            bool nan = false;
            uint32_t want = (uint32_t)lirref::round_to_format(
                lirref::SINGLE, mode,
                [a, b](mpfr_ptr r, mpfr_rnd_t rnd) {
                    lirref::mpfr_from_bits(lirref::scratch(0), lirref::SINGLE, a);
                    lirref::mpfr_from_bits(lirref::scratch(1), lirref::SINGLE, b);
                    return mpfr_div(r, lirref::scratch(0), lirref::scratch(1), rnd);
                },
                &nan);
            if (got != want && bad++ < 8)
                ADD_FAILURE() << std::hex << "0x" << a << " / 0x" << b << " in mode " << mode << ": 0x" << got
                              << ", correctly rounded 0x" << want;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(LirMathfnTables, TwoStepDivisionIsTheHostQuotientUnderEachRoundingMode)
{
    // Random finite nonzero pairs whose quotient is a normal number, the
    // stage and the finish (modifier 0-3) through the unit's dispatcher,
    // against the host's IEEE division under the matching fesetround mode.
    const size_t count = sanitized ? 100000 : 1000000;
    lirops::Rng rng(196);
    std::vector<uint32_t> a, b, want(count);
    a.reserve(count);
    b.reserve(count);
    while (a.size() < count) {
        uint32_t x = (uint32_t)lirops::operand(rng, lirops::L32), y = (uint32_t)lirops::partner(rng, lirops::L32, x);
        if (rng.below(4) == 0)
            y = (uint32_t)rng.next();
        auto finite_nonzero = [](uint32_t v) { return (v & 0x7fffffff) != 0 && (v & 0x7f800000) != 0x7f800000; };
        if (finite_nonzero(x) && finite_nonzero(y)) {
            a.push_back(x);
            b.push_back(y);
        }
    }
    std::vector<uint32_t> nearest(count);
    lirref::host_f32(lirref::HOST_DIV, 3, count, a.data(), b.data(), nullptr, nearest.data());
    int bad = 0;
    size_t checked = 0;
    for (uint32_t mode = 0; mode < 4; mode++) {
        lirref::host_f32(lirref::HOST_DIV, (int)mode, count, a.data(), b.data(), nullptr, want.data());
        for (size_t i = 0; i < count; i++) {
            uint32_t e = (nearest[i] >> 23) & 0xff;
            if (e == 0 || e == 0xff)
                continue;
            uint32_t rec[4], first[4] = {a[i], 0, 0, 0}, second[4] = {b[i], 0, 0, 0}, out[4];
            sfu_eval(20, first, second, rec, mode);
            uint32_t est = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(rec[1], rec[3], 0), 3);
            uint32_t estimate[4] = {est, 0, 0, 0};
            sfu_eval(SFU_CODE_FLUT_IT2, rec, estimate, out, mode);
            checked++;
            if (out[0] != want[i] && bad++ < 8)
                ADD_FAILURE() << std::hex << "0x" << a[i] << " / 0x" << b[i] << " modifier " << mode << ": 0x" << out[0]
                              << ", host 0x" << want[i];
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(checked, count * 2); // most pairs have a normal quotient
}

TEST(LirMathfnTables, TwoStepPowersWithinTwoUnits)
{
    // pow and powr of positive bases, pown of either sign, with finite
    // normal results.
    const uint32_t count = sanitized ? 5000 : 100000;
    lirops::Rng rng(23);
    Mp x, y, want;
    int bad = 0;
    auto finish = [](const uint32_t rec[4]) {
        uint64_t p = (uint64_t)rec[2] * rec[3];
        uint32_t b[4] = {(uint32_t)p, (uint32_t)(p >> 32), 0, 0}, out[4];
        sfu_eval(SFU_CODE_FLUT_IT2, rec, b, out, 3);
        return out[0];
    };
    for (uint32_t i = 0; i < count; i++) {
        uint32_t a = 0x3a800000u + rng.below(0x0a000000u), e = rng.below(0x42200000u) | (uint32_t)(rng.next() & 1)
                                                                                            << 31;
        int32_t n = (int32_t)rng.below(41) - 20;
        set_f32(*x, a);
        set_f32(*y, e);
        mpfr_pow(*want, *x, *y, MPFR_RNDN);
        if (mpfr_get_exp(*want) < -120 || mpfr_get_exp(*want) > 120)
            continue;
        uint32_t rec[4], first[4] = {a, 0, 0, 0}, second[4] = {e, 0, 0, 0};
        sfu_eval(23, first, second, rec, 3);
        uint32_t r = finish(rec);
        if (ulps(r, *want) > 2.0 && bad++ < 5)
            ADD_FAILURE() << std::hex << "pow(0x" << a << ", 0x" << e << ") = 0x" << r;
        sfu_eval(33, first, second, rec, 3);
        if (finish(rec) != r && bad++ < 5)
            ADD_FAILURE() << std::hex << "powr(0x" << a << ", 0x" << e << ") differs from pow";
        uint32_t s = (uint32_t)(rng.next() & 1) << 31, neg = a | s;
        uint32_t nb[4] = {(uint32_t)n, 0, 0, 0}, na[4] = {neg, 0, 0, 0};
        sfu_eval(34, na, nb, rec, 3);
        set_f32(*x, neg);
        mpfr_pow_si(*want, *x, n, MPFR_RNDN);
        if (mpfr_get_exp(*want) < -120 || mpfr_get_exp(*want) > 120)
            continue;
        if (ulps(finish(rec), *want) > 2.0 && bad++ < 5)
            ADD_FAILURE() << std::hex << "pown(0x" << neg << ", " << std::dec << n << ")";
    }
    EXPECT_EQ(bad, 0);
}

// Runs a chain over `count` inputs from `gen` and reports those whose error
// exceeds the bound.
void check_chain(const char *what, uint32_t count, uint64_t seed, const std::function<uint32_t(lirops::Rng &)> &gen,
                 uint32_t (*chain)(uint32_t), int (*ref)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t),
                 const std::function<bool(uint32_t, uint32_t, mpfr_srcptr)> &within)
{
    lirops::Rng rng(seed);
    Mp a, want;
    int bad = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t x = gen(rng);
        set_f32(*a, x);
        ref(*want, *a, MPFR_RNDN);
        uint32_t r = chain(x);
        if (!within(x, r, *want) && bad++ < 5)
            ADD_FAILURE() << what << std::hex << "(0x" << x << ") = 0x" << r << ", real "
                          << mpfr_get_d(*want, MPFR_RNDN);
    }
    EXPECT_EQ(bad, 0) << what;
}

float flt(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// Uniform over [lo, hi) as binary32.
std::function<uint32_t(lirops::Rng &)> uniform(float lo, float hi)
{
    return [lo, hi](lirops::Rng &r) {
        float f = lo + (hi - lo) * (float)((r.next() >> 40) * 0x1p-24);
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
}

TEST(LirMathfnChains, SineAndCosineWithinTwoToTheMinusElevenOnOneTurn)
{
    auto within = [](uint32_t, uint32_t r, mpfr_srcptr w) { return abs_error(r, w) <= 0x1p-11; };
    check_chain("sin", chain_inputs, 1, uniform(-3.14159265f, 3.14159265f), softfloat_f32_sin, mpfr_sin, within);
    check_chain("cos", chain_inputs, 2, uniform(-3.14159265f, 3.14159265f), softfloat_f32_cos, mpfr_cos, within);
}

TEST(LirMathfnChains, ExponentialsWithinThreePlusTwiceTheArgumentUnits)
{
    auto within = [](uint32_t x, uint32_t r, mpfr_srcptr w) { return ulps(r, w) <= 3.0 + 2.0 * fabs((double)flt(x)); };
    check_chain("exp", chain_inputs, 3, uniform(-87.0f, 88.0f), softfloat_f32_exp, mpfr_exp, within);
    check_chain("exp2", chain_inputs, 4, uniform(-126.0f, 127.5f), softfloat_f32_exp2, mpfr_exp2, within);
}

TEST(LirMathfnChains, LogarithmWithinThreeUnitsAwayFromOneAndAbsoluteNearIt)
{
    auto within = [](uint32_t x, uint32_t r, mpfr_srcptr w) {
        float f = flt(x);
        if (f >= 0.5f && f <= 2.0f)
            return abs_error(r, w) <= 0x1p-21;
        return ulps(r, w) <= 3.0;
    };
    // Every positive normal and subnormal pattern alike, and [0.5, 2] in
    // particular.
    check_chain(
        "log", chain_inputs / 2, 5, [](lirops::Rng &r) { return 1 + r.below(0x7f7fffffu); }, softfloat_f32_log,
        mpfr_log, within);
    check_chain("log near 1", chain_inputs / 2, 6, uniform(0.5f, 2.0f), softfloat_f32_log, mpfr_log, within);
}

} // namespace
