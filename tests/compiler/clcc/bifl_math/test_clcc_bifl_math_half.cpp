// The half forms of the math built-ins, built for the host, against MPFR:
// every half argument for the one-operand functions, sampled pairs and every
// pair of special values for the others; within an ULP of half (exact where
// the function is), the width-generic forms lane for lane.

#include "bifl_math_half_names.h"
#include "bifl_math_reference.h"

#include "vexa_bifl_host.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// The shim's conversions (the ones LLVM's x86-64 code calls).
extern "C" float __gnu_h2f_ieee(uint16_t);
// Halves are kept as raw 16-bit patterns in uint16_t throughout, so value comparisons, sorting and
// arithmetic must go through these two conversions first. Widening to float is exact for every
// half; only the way back can round.
extern "C" uint16_t __gnu_f2h_ieee(float);

// Declares two entry points per name, the scalar form and the lanes form that reads and writes
// arrays. The semicolons sit inside the macro because the name lists below apply it once per name
// with nothing in between.
#define HALF_UNARY(name)                                                                                               \
    VEXA_BIFL_HOST_FUNCTION(uint16_t, half_##name, "half_" #name, uint16_t);                                           \
    VEXA_BIFL_HOST_FUNCTION(void, half_lanes_##name, "half_lanes_" #name, const uint16_t *, uint16_t *);
#define HALF_BINARY(name)                                                                                              \
    VEXA_BIFL_HOST_FUNCTION(uint16_t, half_##name, "half_" #name, uint16_t, uint16_t);                                 \
    VEXA_BIFL_HOST_FUNCTION(void, half_lanes_##name, "half_lanes_" #name, const uint16_t *, const uint16_t *,          \
                            uint16_t *);
// A function in the tables below can be named there only if these lists hold it, since the lists
// are what declare half_acos, half_pow and the rest.
BIFL_HALF_UNARY_NAMES(HALF_UNARY)
BIFL_HALF_BINARY_NAMES(HALF_BINARY)
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_ldexp, "half_ldexp", uint16_t, int);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_pown, "half_pown", uint16_t, int);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_rootn, "half_rootn", uint16_t, int);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_nan, "half_nan", uint16_t);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_fract, "half_fract", uint16_t, uint16_t *);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_modf, "half_modf", uint16_t, uint16_t *);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_sincos, "half_sincos", uint16_t, uint16_t *);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_remquo, "half_remquo", uint16_t, uint16_t, int *);
VEXA_BIFL_HOST_FUNCTION(uint16_t, half_lgamma_r, "half_lgamma_r", uint16_t, int *);
VEXA_BIFL_HOST_FUNCTION(void, half_ldexp_scalar4, "half_ldexp_scalar4", const uint16_t *, int, uint16_t *);
// The symbol is the mangled lgamma_r(float, int *), bound to a distinct C++ name so that it cannot
// collide with the lgamma_r of the host's math library.
VEXA_BIFL_HOST_FUNCTION(float, cl_lgamma_r_f, "_Z8lgamma_rfPi", float, int *);

namespace {

float toFloat(uint16_t h)
{
    return __gnu_h2f_ieee(h);
}

// Prints the bits as well as the value: the bits tell NaN payloads apart, and %a shows the value
// without decimal rounding.
std::string show(uint16_t h)
{
    char b[64];
    snprintf(b, sizeof b, "0x%04x (%a)", h, (double)toFloat(h));
    return b;
}

// Any NaN matches any other NaN, whatever its payload or sign. Everything else must match bit for
// bit, so +0 (0x0000) and -0 (0x8000) count as different.
bool sameHalf(uint16_t a, uint16_t b)
{
    return a == b || (isnan(toFloat(a)) && isnan(toFloat(b)));
}

// The error of a half result against the function at x (and y), in ULPs of
// half; lgamma's left of -2, below 1, in ULPs of 1 (see the float test).
double halfError(bifl_mpfr_unary fn, uint16_t x, uint16_t got)
{
    mpfr_t a, r;
    // The list of variables is variadic and ends at a null pointer. The cast matters: a bare 0
    // would be passed as an int, which need not be as wide as a pointer. At 128 bits the argument
    // is held exactly, and the rounding of the reference is negligible next to a half ULP.
    mpfr_inits2(128, a, r, (mpfr_ptr)0);
    mpfr_set_flt(a, toFloat(x), MPFR_RNDN);
    fn(r, a, MPFR_RNDN);
    double e = bifl_ulp_error_h(toFloat(got), r);
    // Left of -2 lgamma crosses zero between its poles, and close to a crossing the ULP of the
    // tiny result shrinks towards nothing. There the absolute error is scaled by 2^10 instead,
    // since the ULP of 1 in half is 2^-10: an error of 2^-11 counts as 0.5.
    if (fn == bifl_mpfr_lgamma && toFloat(x) < -2 && mpfr_cmpabs_ui(r, 1) < 0) {
        mpfr_set_flt(a, toFloat(got), MPFR_RNDN);
        mpfr_sub(a, a, r, MPFR_RNDN);
        e = fabs(mpfr_get_d(a, MPFR_RNDN)) * 0x1p10;
    }
    mpfr_clears(a, r, (mpfr_ptr)0);
    return e;
}

// Same scheme as halfError for two operands, but with no special scale near zeros. A caller that
// needs an exact result passes a limit of 0 and compares against the returned error.
double halfError2(bifl_mpfr_binary fn, uint16_t x, uint16_t y, uint16_t got)
{
    mpfr_t a, b, r;
    mpfr_inits2(128, a, b, r, (mpfr_ptr)0);
    mpfr_set_flt(a, toFloat(x), MPFR_RNDN);
    mpfr_set_flt(b, toFloat(y), MPFR_RNDN);
    fn(r, a, b, MPFR_RNDN);
    double e = bifl_ulp_error_h(toFloat(got), r);
    mpfr_clears(a, b, r, (mpfr_ptr)0);
    return e;
}

struct HalfUnary {
    const char *name;
    uint16_t (*h)(uint16_t);
    void (*lanes)(const uint16_t *, uint16_t *);
    bifl_mpfr_unary reference;
};

// Pastes the name into the label and both entry points, so these cannot drift apart. The reference
// is given separately because its name does not always follow, as with tgamma and mpfr_gamma.
#define HALF_ROW(name, mp)                                                                                             \
    {                                                                                                                  \
#name, half_##name, half_lanes_##name, mp                                                                      \
    }

const HalfUnary kHalfUnary[] = {
    HALF_ROW(acos, mpfr_acos),        HALF_ROW(acosh, mpfr_acosh),
    HALF_ROW(acospi, mpfr_acospi),    HALF_ROW(asin, mpfr_asin),
    HALF_ROW(asinh, mpfr_asinh),      HALF_ROW(asinpi, mpfr_asinpi),
    HALF_ROW(atan, mpfr_atan),        HALF_ROW(atanh, mpfr_atanh),
    HALF_ROW(atanpi, mpfr_atanpi),    HALF_ROW(cbrt, mpfr_cbrt),
    HALF_ROW(cos, mpfr_cos),          HALF_ROW(cosh, mpfr_cosh),
    HALF_ROW(cospi, mpfr_cospi),      HALF_ROW(erf, mpfr_erf),
    HALF_ROW(erfc, mpfr_erfc),        HALF_ROW(exp, mpfr_exp),
    HALF_ROW(exp2, mpfr_exp2),        HALF_ROW(exp10, mpfr_exp10),
    HALF_ROW(expm1, mpfr_expm1),      HALF_ROW(lgamma, bifl_mpfr_lgamma),
    HALF_ROW(log, mpfr_log),          HALF_ROW(log2, mpfr_log2),
    HALF_ROW(log10, mpfr_log10),      HALF_ROW(log1p, mpfr_log1p),
    HALF_ROW(rsqrt, bifl_mpfr_rsqrt), HALF_ROW(sin, mpfr_sin),
    HALF_ROW(sinh, mpfr_sinh),        HALF_ROW(sinpi, mpfr_sinpi),
    HALF_ROW(sqrt, mpfr_sqrt),        HALF_ROW(tan, mpfr_tan),
    HALF_ROW(tanh, mpfr_tanh),        HALF_ROW(tanpi, mpfr_tanpi),
    HALF_ROW(tgamma, mpfr_gamma),
};

class MathHalfUnary : public ::testing::TestWithParam<HalfUnary> {};

// Every half, within an ULP; the width-generic form gives the scalar bits.
TEST_P(MathHalfUnary, EveryHalfWithinOneUlp)
{
    const HalfUnary &u = GetParam();
    unsigned failures = 0;
    double worst = 0;
    // The counter is wider than a half on purpose: a uint16_t would wrap from 0xffff to 0 and the
    // loop would never end.
    for (uint32_t x = 0; x < 0x10000; ++x) {
        uint16_t got = u.h((uint16_t)x);
        double e = halfError(u.reference, (uint16_t)x, got);
        // A NaN error sticks: later comparisons with it are false, so worst stays NaN and the
        // final EXPECT_LE fails.
        worst = e > worst || isnan(e) ? e : worst;
        // Written as !(e <= 1) rather than e > 1 so that a NaN error is a failure too. Only the
        // first five are printed; the check on worst after the loop still fails the test for the
        // rest.
        if (!(e <= 1) && failures++ < 5)
            ADD_FAILURE() << u.name << "(" << show((uint16_t)x) << ") = " << show(got) << ": " << e << " ulp";
    }
    EXPECT_LE(worst, 1) << u.name;
    // Takes a block of five lanes every 655 values, the lanes 37 apart so that they differ in
    // magnitude. The cast lets the last block wrap: from 65500 the lanes are 65500, 1, 38, 75 and
    // 112.
    for (uint32_t x = 0; x + 5 <= 0x10000; x += 5 * 131) {
        uint16_t in[5], out[5];
        for (int l = 0; l < 5; ++l)
            in[l] = (uint16_t)(x + 37 * l);
        u.lanes(in, out);
        for (int l = 0; l < 5; ++l)
            ASSERT_TRUE(sameHalf(out[l], u.h(in[l]))) << u.name << " lane " << l << " of " << show(in[l]);
    }
}

// The generator makes the function name part of the test name. GoogleTest wants such names unique
// and made of alphanumeric characters, so each row needs its own plain name.
INSTANTIATE_TEST_SUITE_P(Bifl, MathHalfUnary, ::testing::ValuesIn(kHalfUnary),
                         [](const ::testing::TestParamInfo<HalfUnary> &info) { return std::string(info.param.name); });

// The special halves (zeros, infinities, NaN, subnormals, extremes, small
// integers) and sampled ones.
std::vector<uint16_t> halfSamples(unsigned count)
{
    // Twenty values, always at the front of the result. TwoOperandForms loops over the first 20
    // entries to pair them all, so a change in the length of this list must be carried over there.
    std::vector<uint16_t> v = {0x0000, 0x8000, 0x7c00, 0xfc00, 0x7e00, 0x0001, 0x8001, 0x03ff, 0x0400, 0x8400,
                               0x7bff, 0xfbff, 0x3c00, 0xbc00, 0x3800, 0xb800, 0x4000, 0xc000, 0x4200, 0xc200};
    // A xorshift generator with a fixed seed, so each run tests the same values and a longer list
    // begins with the shorter one. The state must not start at zero, which the shifts and xors
    // would never leave.
    uint32_t state = 0x2545f491u;
    for (unsigned i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v.push_back((uint16_t)state);
    }
    return v;
}

int dimReference(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t rnd)
{
    return mpfr_dim(r, x, y, rnd);
}

// The two-operand forms over sampled pairs and every pair of special values:
// fmod and remainder exact, fdim correctly rounded, the others within an
// ULP (powr against pow for a finite positive base and a finite exponent).
TEST(MathHalf, TwoOperandForms)
{
    // The limit is in ULPs of half: 0 demands the exact result, 0.5 correct rounding, and 1 leaves
    // room for an approximation.
    const struct {
        const char *name;
        uint16_t (*h)(uint16_t, uint16_t);
        bifl_mpfr_binary reference;
        double limit;
    } rows[] = {{"atan2", half_atan2, mpfr_atan2, 1},
                {"atan2pi", half_atan2pi, mpfr_atan2pi, 1},
                {"fdim", half_fdim, dimReference, 0.5},
                {"fmod", half_fmod, mpfr_fmod, 0},
                {"hypot", half_hypot, mpfr_hypot, 1},
                {"pow", half_pow, mpfr_pow, 1},
                {"remainder", half_remainder, mpfr_remainder, 0}};
    std::vector<uint16_t> xs = halfSamples(20000);
    unsigned failures = 0;
    // The failure count is shared by all rows and by the powr check further down, so at most ten
    // messages appear in total, while the final EXPECT_EQ sees every failure.
    auto check = [&failures](const auto &row, uint16_t x, uint16_t y) {
        uint16_t got = row.h(x, y);
        double e = halfError2(row.reference, x, y, got);
        if (!(e <= row.limit) && failures++ < 10)
            ADD_FAILURE() << row.name << "(" << show(x) << ", " << show(y) << ") = " << show(got) << ": " << e;
    };
    for (const auto &row : rows) {
        // The index map pairs entry 0 with 13 and entry 1 with 7932. The list has 20020 entries
        // and 7919 shares no factor with that, so every entry serves exactly once as x and once as
        // y.
        for (size_t i = 0; i < xs.size(); ++i)
            check(row, xs[i], xs[(i * 7919 + 13) % xs.size()]);
        for (size_t i = 0; i < 20; ++i)
            for (size_t j = 0; j < 20; ++j)
                check(row, xs[i], xs[j]);
    }
    for (size_t i = 0; i < xs.size(); ++i) {
        uint16_t x = xs[i], y = xs[(i * 7919 + 13) % xs.size()];
        float fx = toFloat(x), fy = toFloat(y);
        float ax = fabsf(fx), ay = fabsf(fy);
        // maxmag and minmag pick an operand (fmax / fmin on a tie).
        float fmx = isnan(fx) ? fy : isnan(fy) ? fx : fmaxf(fx, fy);
        float fmn = isnan(fx) ? fy : isnan(fy) ? fx : fminf(fx, fy);
        // For -3 and 2 this picks -3, and mn picks 2. For -2 and 2 the magnitudes tie, giving 2
        // and -2. With a NaN both comparisons are false, so the result is fmx, the other operand.
        float mx = ax > ay ? fx : ay > ax ? fy : fmx;
        float mn = ax < ay ? fx : ay < ax ? fy : fmn;
        // Narrowing loses nothing here, as the expected value is one of the two operands and so
        // already a half.
        EXPECT_TRUE(sameHalf(half_maxmag(x, y), __gnu_f2h_ieee(mx))) << show(x) << " " << show(y);
        EXPECT_TRUE(sameHalf(half_minmag(x, y), __gnu_f2h_ieee(mn))) << show(x) << " " << show(y);
        if (fx > 0 && isfinite(fx) && isfinite(fy)) {
            double e = halfError2(mpfr_pow, x, y, half_powr(x, y));
            if (!(e <= 1) && failures++ < 10)
                ADD_FAILURE() << "powr(" << show(x) << ", " << show(y) << ") = " << show(half_powr(x, y));
        }
    }
    // The case where powr parts from pow: pow(-1, 2) is 1, but powr has to return NaN.
    EXPECT_TRUE(isnan(toFloat(half_powr(0xbc00, 0x4000)))) << "powr of a negative base";
    EXPECT_EQ(failures, 0u);
    // The width-generic forms, lane for lane.
    for (auto form :
         {std::make_pair(half_lanes_pow, half_pow), std::make_pair(half_lanes_fmod, half_fmod),
          std::make_pair(half_lanes_hypot, half_hypot), std::make_pair(half_lanes_nextafter, half_nextafter),
          std::make_pair(half_lanes_maxmag, half_maxmag)})
        for (size_t i = 0; i + 10 <= 2000; i += 10) {
            // Ten consecutive samples make one call, five for x and the next five for y, so lane 0
            // of the first block combines xs[0] with xs[5].
            uint16_t out[5];
            form.first(&xs[i], &xs[i + 5], out);
            for (int l = 0; l < 5; ++l)
                EXPECT_TRUE(sameHalf(out[l], form.second(xs[i + l], xs[i + 5 + l]))) << show(xs[i + l]);
        }
}

// nextafter steps on half's own grid: for every half towards the special
// values, the neighbour among all halves ordered by value.
TEST(MathHalf, NextafterOnHalfsGrid)
{
    // NaNs are left out because they would break the ordering std::sort relies on. -0 is left out
    // because it equals +0 and would put two entries at one value; the results that involve it are
    // worked out separately below.
    std::vector<std::pair<float, uint16_t>> order;
    for (uint32_t h = 0; h < 0x10000; ++h)
        if (!isnan(toFloat((uint16_t)h)) && h != 0x8000)
            order.push_back({toFloat((uint16_t)h), (uint16_t)h});
    std::sort(order.begin(), order.end());
    unsigned failures = 0;
    for (uint16_t y : {(uint16_t)0xfc00, (uint16_t)0xbc00, (uint16_t)0x0000, (uint16_t)0x3c00, (uint16_t)0x7c00}) {
        float fy = toFloat(y);
        for (size_t i = 0; i < order.size(); ++i) {
            uint16_t x = order[i].second;
            float fx = order[i].first;
            uint16_t expected;
            if (fx == fy)
                expected = y;
            else if (fx == 0)
                expected = fy > 0 ? 0x0001 : 0x8001;
            else {
                // The index stays in range: when fx < fy a larger entry, at least y's own,
                // follows, and when fx > fy a smaller one precedes.
                uint16_t next = order[fx < fy ? i + 1 : i - 1].second;
                // Stepping onto zero from a subnormal keeps x's sign.
                expected = toFloat(next) == 0 && fx < 0 ? 0x8000 : next;
            }
            if (!sameHalf(half_nextafter(x, y), expected) && failures++ < 8)
                ADD_FAILURE() << "nextafter(" << show(x) << ", " << show(y) << ") = " << show(half_nextafter(x, y))
                              << " for " << show(expected);
        }
    }
    // The two arguments the table lacks, NaN and -0. Equal operands return the second one, so -0
    // towards +0 must give +0, which sameHalf tells from -0.
    EXPECT_TRUE(isnan(toFloat(half_nextafter(0x7e00, 0x3c00))));
    EXPECT_TRUE(sameHalf(half_nextafter(0x8000, 0x0000), 0x0000));
    EXPECT_EQ(failures, 0u);
}

// ldexp, pown and rootn with int operands; nan's code bits; ldexp of a
// vector with one exponent.
TEST(MathHalf, IntOperandForms)
{
    std::vector<uint16_t> xs = halfSamples(3000);
    unsigned failures = 0;
    for (uint16_t x : xs)
        for (int n : {0, 1, -1, 2, 3, -3, 5, 10, -14, 24, -25, 40, -40, 1000}) {
            float fx = toFloat(x);
            // The float cast in the reference adds no rounding: a half has at most 11 significant
            // bits, and even 2^-24 scaled by 2^-40 is a normal float. With n = 1000 any nonzero
            // finite x goes to infinity, as it must in half.
            uint16_t ld = half_ldexp(x, n);
            // ldexp rounds once: x 2^n exactly in double, then to half.
            if (!sameHalf(ld, __gnu_f2h_ieee((float)ldexp((double)fx, n))) && failures++ < 8)
                ADD_FAILURE() << "ldexp(" << show(x) << ", " << n << ") = " << show(ld);
            mpfr_t a, r;
            mpfr_inits2(128, a, r, (mpfr_ptr)0);
            mpfr_set_flt(a, fx, MPFR_RNDN);
            // For n = 0 the reference is 1 for every x, NaN and infinities included, so pown has
            // to return 1 there too.
            mpfr_pow_si(r, a, n, MPFR_RNDN);
            double e = bifl_ulp_error_h(toFloat(half_pown(x, n)), r);
            if (!(e <= 1) && failures++ < 8)
                ADD_FAILURE() << "pown(" << show(x) << ", " << n << ") = " << show(half_pown(x, n)) << ": " << e;
            // The reference takes an unsigned degree, so zero and negative n are not compared. Of
            // the list above, 1, 2, 3, 5, 10, 24 and 40 remain. The operand a still holds x, since
            // the power went into r.
            if (n > 0 && n < 100) {
                mpfr_rootn_ui(r, a, (unsigned long)n, MPFR_RNDN);
                e = bifl_ulp_error_h(toFloat(half_rootn(x, n)), r);
                if (!(e <= 1) && failures++ < 8)
                    ADD_FAILURE() << "rootn(" << show(x) << ", " << n << ") = " << show(half_rootn(x, n)) << ": " << e;
            }
            mpfr_clears(a, r, (mpfr_ptr)0);
        }
    EXPECT_EQ(failures, 0u);
    // Only the low ten bits of the code fit the mantissa: 0x1234 leaves 0x234, and with the
    // exponent bits 0x7c00 that is 0x7e34. Code 0 must still yield the quiet bit 0x200, because an
    // empty mantissa would mean infinity.
    EXPECT_EQ(half_nan(0x1234), 0x7e34);
    EXPECT_EQ(half_nan(0), 0x7e00);
    for (size_t i = 0; i + 4 <= 400; i += 4)
        for (int n : {0, 3, -20, 30}) {
            uint16_t out[4];
            half_ldexp_scalar4(&xs[i], n, out);
            for (int l = 0; l < 4; ++l)
                EXPECT_TRUE(sameHalf(out[l], half_ldexp(xs[i + l], n))) << show(xs[i + l]) << " " << n;
        }
}

// The pointer forms over every half: fract below 1 in half (the largest
// half under 1 for tiny negative x) with floor behind the pointer, modf's
// parts, sincos as sin and cos, remquo's remainder and quotient bits,
// lgamma_r's sign as the float form gives it.
TEST(MathHalf, PointerForms)
{
    unsigned failures = 0;
    auto report = [&failures](bool ok, const char *name, uint16_t x) {
        if (!ok && failures++ < 10)
            ADD_FAILURE() << name << "(" << show(x) << ")";
    };
    for (uint32_t h = 0; h < 0x10000; ++h) {
        uint16_t x = (uint16_t)h;
        float fx = toFloat(x);
        uint16_t ip = 0, im = 0, c = 0;
        uint16_t fr = half_fract(x, &ip);
        if (isfinite(fx)) {
            // Every half is a multiple of 2^-24, so the subtraction is exact in float. Narrowing
            // may still round up to 1: x = -2^-24 gives 1 - 2^-24. The cap 0x1.ffcp-1, the largest
            // half below 1, prevents that.
            float expected = fminf(fx - floorf(fx), 0x1.ffcp-1f);
            report(toFloat(ip) == floorf(fx) &&
                       (toFloat(fr) == __gnu_h2f_ieee(__gnu_f2h_ieee(expected)) || (fx == 0 && sameHalf(fr, x))),
                   "fract", x);
            report(toFloat(fr) < 1, "fract below 1", x);
        } else {
            // An infinity has a zero fraction, of either sign, and is its own floor. For NaN only
            // the fraction is checked, not what lies behind the pointer.
            report(isnan(fx) ? isnan(toFloat(fr)) : toFloat(fr) == 0 && sameHalf(ip, x), "fract of inf or NaN", x);
        }
        uint16_t mf = half_modf(x, &im);
        float ri;
        float rf = modff(fx, &ri);
        // Both parts of a half are halves themselves, so narrowing them is exact. Zero signs
        // count: modf of -2 must give -0 and -2.
        report(sameHalf(mf, __gnu_f2h_ieee(rf)) && sameHalf(im, __gnu_f2h_ieee(ri)), "modf", x);
        uint16_t s = half_sincos(x, &c);
        // Compared with the scalar sin and cos, whose accuracy MathHalfUnary measures, so sincos
        // needs no reference of its own.
        report(sameHalf(s, half_sin(x)) && sameHalf(c, half_cos(x)), "sincos", x);
        int sign = 0, fsign = 0;
        uint16_t lg = half_lgamma_r(x, &sign);
        cl_lgamma_r_f(fx, &fsign);
        report(sameHalf(lg, half_lgamma(x)) && sign == fsign, "lgamma_r", x);
    }
    std::vector<uint16_t> xs = halfSamples(20000);
    for (size_t i = 0; i < xs.size(); ++i) {
        uint16_t x = xs[i], y = xs[(i * 7919 + 13) % xs.size()];
        int q = 99;
        uint16_t r = half_remquo(x, y, &q);
        mpfr_t a, b, e;
        mpfr_inits2(64, a, b, e, (mpfr_ptr)0);
        mpfr_set_flt(a, toFloat(x), MPFR_RNDN);
        mpfr_set_flt(b, toFloat(y), MPFR_RNDN);
        long mq = 0;
        mpfr_remquo(e, &mq, a, b, MPFR_RNDN);
        // The quotient of two halves can come close to 2^40, more than an int holds, so just its
        // low seven bits are compared, with the sign put back afterwards. A quotient of -130 gives
        // 130 & 0x7f = 2 and an expected q of -2.
        long low = (mq < 0 ? -mq : mq) & 0x7f;
        // The remainder is exactly representable, hence an error of 0. When it is NaN there is no
        // meaningful quotient, and q is ignored.
        bool ok = bifl_ulp_error_h(toFloat(r), e) == 0 && (isnan(toFloat(r)) || q == (mq < 0 ? -low : low));
        mpfr_clears(a, b, e, (mpfr_ptr)0);
        if (!ok && failures++ < 10)
            ADD_FAILURE() << "remquo(" << show(x) << ", " << show(y) << ") = " << show(r) << ", " << q;
    }
    EXPECT_EQ(failures, 0u);
    // The capped case again, pinned by its bits rather than by the expression used in the loop.
    uint16_t ip = 0;
    EXPECT_EQ(half_fract(0x8001, &ip), 0x3bff);
    EXPECT_EQ(ip, 0xbc00);
}

} // namespace
