// MPFR references and ULP errors for the math built-ins' tests.

#include "bifl_math_reference.h"

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

// Measures how far a computed float, double or half lies from an MPFR value, and builds the
// argument lists the tests run on. The bifl_error_* helpers load the arguments into 200-bit
// numbers, which hold a float or double exactly, call the MPFR function and pass its result to the
// bifl_ulp_error_* function of the format. That one decides whether the exact value overflows the
// format, then withOverflow and ulpError produce the number. No state outlives a call, so equal
// arguments give equal sample lists.
const mpfr_prec_t kPrecision = 200;

// Ties an mpfr_t to a scope, so that every return path frees it. Objects stay local and are lent
// out as v; a copy would share the limbs and clear them twice.
struct Mp {
    mpfr_t v;
    Mp() { mpfr_init2(v, kPrecision); }
    ~Mp() { mpfr_clear(v); }
};

// |got - exact| / 2^(max(binade, min_exp) - digits + 1).
double ulpError(mpfr_srcptr got, mpfr_srcptr exact, int digits, int min_exp)
{
    if (mpfr_nan_p(exact))
        return mpfr_nan_p(got) ? 0.0 : INFINITY;
    if (mpfr_nan_p(got))
        return INFINITY;
    if (mpfr_inf_p(exact) || mpfr_inf_p(got))
        return mpfr_equal_p(got, exact) ? 0.0 : INFINITY;
    if (mpfr_zero_p(exact)) {
        if (!mpfr_zero_p(got))
            return INFINITY;
        return mpfr_signbit(got) == mpfr_signbit(exact) ? 0.0 : INFINITY;
    }
    // mpfr_get_exp puts the significand in [1/2, 1), so 1.0 has exponent 1 and binade 0, and a
    // float difference is scaled by 2^23. Clamping at min_exp keeps the subnormal spacing: for
    // float the scale stops at 2^(23 + 126) = 2^149 however small exact is.
    long binade = mpfr_get_exp(exact) - 1;
    if (binade < min_exp)
        binade = min_exp;
    Mp diff;
    mpfr_sub(diff.v, got, exact, MPFR_RNDN);
    mpfr_abs(diff.v, diff.v, MPFR_RNDN);
    mpfr_mul_2si(diff.v, diff.v, digits - 1 - binade, MPFR_RNDN);
    return mpfr_get_d(diff.v, MPFR_RNDN);
}

// Overflow: an exact value beyond the format's largest finite one by half
// an ULP or more rounds to infinity, which is what a result must then be.
double withOverflow(mpfr_srcptr got_mp, mpfr_srcptr exact, int digits, int min_exp, double rounded)
{
    // Only an infinite result is settled here. A finite one falls through and is measured in the
    // exact value's binade: FLT_MAX against 2^128 is 2^104 off, and with an ULP of 2^105 there the
    // error is 0.5.
    if (isinf(rounded) && !mpfr_inf_p(exact)) {
        if (mpfr_inf_p(got_mp))
            return mpfr_signbit(got_mp) == (rounded < 0) ? 0.0 : INFINITY;
    }
    return ulpError(got_mp, exact, digits, min_exp);
}

} // namespace

double bifl_ulp_error_f(float got, mpfr_srcptr exact)
{
    Mp g;
    mpfr_set_flt(g.v, got, MPFR_RNDN);
    double d = mpfr_get_d(exact, MPFR_RNDN);
    float rounded = (float)d;
    // A double above FLT_MAX counts as overflow even where the cast brings it back to FLT_MAX, so
    // an infinity of the right sign then has error 0.
    if (isfinite(d) && fabs(d) > FLT_MAX && !isinf(rounded))
        rounded = d > 0 ? INFINITY : -INFINITY;
    return withOverflow(g.v, exact, 24, -126, rounded);
}

double bifl_ulp_error_d(double got, mpfr_srcptr exact)
{
    Mp g;
    mpfr_set_d(g.v, got, MPFR_RNDN);
    return withOverflow(g.v, exact, 53, -1022, mpfr_get_d(exact, MPFR_RNDN));
}

double bifl_ulp_error_h(float got, mpfr_srcptr exact)
{
    Mp g;
    mpfr_set_flt(g.v, got, MPFR_RNDN);
    // Half's largest finite value is 65504; from 65520 on an exact value
    // rounds to infinity.
    double d = mpfr_get_d(exact, MPFR_RNDN);
    double rounded = fabs(d) >= 65520.0 ? copysign(INFINITY, d) : d;
    return withOverflow(g.v, exact, 11, -14, rounded);
}

int bifl_mpfr_rsqrt(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd)
{
    // The return value 0 is MPFR's ternary value for an exact result, which the infinity is.
    if (mpfr_zero_p(x) && mpfr_signbit(x)) {
        mpfr_set_inf(r, -1);
        return 0;
    }
    return mpfr_rec_sqrt(r, x, rnd);
}

int bifl_mpfr_lgamma(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd)
{
    // MPFR delivers the sign of gamma separately; it is dropped so that the signature fits
    // bifl_mpfr_unary.
    int sign;
    return mpfr_lgamma(r, &sign, x, rnd);
}

double bifl_error_unary_f(bifl_mpfr_unary fn, float x, float got)
{
    Mp a, r;
    mpfr_set_flt(a.v, x, MPFR_RNDN);
    fn(r.v, a.v, MPFR_RNDN);
    return bifl_ulp_error_f(got, r.v);
}

double bifl_error_unary_d(bifl_mpfr_unary fn, double x, double got)
{
    Mp a, r;
    mpfr_set_d(a.v, x, MPFR_RNDN);
    fn(r.v, a.v, MPFR_RNDN);
    return bifl_ulp_error_d(got, r.v);
}

double bifl_error_binary_f(bifl_mpfr_binary fn, float x, float y, float got)
{
    Mp a, b, r;
    mpfr_set_flt(a.v, x, MPFR_RNDN);
    mpfr_set_flt(b.v, y, MPFR_RNDN);
    fn(r.v, a.v, b.v, MPFR_RNDN);
    return bifl_ulp_error_f(got, r.v);
}

double bifl_error_binary_d(bifl_mpfr_binary fn, double x, double y, double got)
{
    Mp a, b, r;
    mpfr_set_d(a.v, x, MPFR_RNDN);
    mpfr_set_d(b.v, y, MPFR_RNDN);
    fn(r.v, a.v, b.v, MPFR_RNDN);
    return bifl_ulp_error_d(got, r.v);
}

namespace {

// A 64-bit xorshift step. The state must not be zero, since zero maps to itself.
uint64_t next(uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

std::vector<float> bifl_samples_f(unsigned count, float range)
{
    // These 28 values come first and tests index them as xs[0] to xs[27], so a change of length
    // must be carried over there. Each turn of the loop adds two samples, for 28 + 2 * count in
    // all.
    std::vector<float> v = {0.0f,
                            -0.0f,
                            INFINITY,
                            -INFINITY,
                            NAN,
                            FLT_TRUE_MIN,
                            -FLT_TRUE_MIN,
                            FLT_MIN,
                            -FLT_MIN,
                            FLT_MAX,
                            -FLT_MAX,
                            1.0f,
                            -1.0f,
                            0.5f,
                            -0.5f,
                            2.0f,
                            -2.0f,
                            3.0f,
                            -3.0f,
                            0x1.fffffep-127f,
                            -0x1.fffffep-127f,
                            0x1p-149f * 3,
                            100.0f,
                            -100.0f,
                            1e10f,
                            -1e10f,
                            1e30f,
                            -1e30f};
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (unsigned i = 0; i < count; ++i) {
        // Random bits make the exponents about equally likely, and bring in further NaNs and
        // infinities.
        uint32_t bits = (uint32_t)next(state);
        float f;
        memcpy(&f, &bits, 4);
        v.push_back(f);
        // The top 53 bits times 2^-53 give u in [0, 1), so 2u - 1 lies in [-1, 1): u = 0.75 with
        // range 100 gives 50.
        double u = (double)(next(state) >> 11) * 0x1p-53;
        v.push_back((float)((2 * u - 1) * range));
    }
    return v;
}

std::vector<double> bifl_samples_d(unsigned count, double range)
{
    // There are 27 values here, one fewer than for float, and the tests rely on that number too.
    std::vector<double> v = {0.0,
                             -0.0,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             DBL_TRUE_MIN,
                             -DBL_TRUE_MIN,
                             DBL_MIN,
                             -DBL_MIN,
                             DBL_MAX,
                             -DBL_MAX,
                             1.0,
                             -1.0,
                             0.5,
                             -0.5,
                             2.0,
                             -2.0,
                             3.0,
                             -3.0,
                             0x1.fffffffffffffp-1023,
                             -0x1.fffffffffffffp-1023,
                             100.0,
                             -100.0,
                             1e10,
                             -1e10,
                             1e300,
                             -1e300};
    uint64_t state = 0x2545f4914f6cdd1dull;
    for (unsigned i = 0; i < count; ++i) {
        uint64_t bits = next(state);
        double d;
        memcpy(&d, &bits, 8);
        v.push_back(d);
        double u = (double)(next(state) >> 11) * 0x1p-53;
        v.push_back((2 * u - 1) * range);
    }
    return v;
}
