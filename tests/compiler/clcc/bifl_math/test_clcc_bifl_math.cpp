// The math built-ins, built for the host, against MPFR: every result within
// OpenCL 2.1's ULP limit for its function, float and double; the
// width-generic forms give the scalar forms' bits in every lane.

#include "bifl_math_reference.h"

#include "vexa_bifl_host.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include <string>

// Checks the scalar and lane forms of the math built-ins on the host. The macros declare each
// built-in under a C++ name; the kUnary table joins the one-argument ones to an MPFR function, an
// ULP limit and a sample range, and the parameterized MathUnary tests run over its rows. Functions
// with two arguments, output pointers or exact results have tests of their own. Throughout,
// samples go through the scalar form, the result is judged by MPFR or the C library, and the lane
// form is then compared with the scalar form bit for bit.
#define MATH_UNARY(name, f, d)                                                                                         \
    VEXA_BIFL_HOST_FUNCTION(float, cl_##name##_f, f, float);                                                           \
    VEXA_BIFL_HOST_FUNCTION(double, cl_##name##_d, d, double);                                                         \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_f, "lanes_" #name "_f", const float *, float *);                      \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_d, "lanes_" #name "_d", const double *, double *);

// The strings are Itanium-mangled symbols: in _Z5exp10f the 5 is the length of exp10 and the f its
// float parameter, so a new row needs the right length and suffix. The first argument is pasted
// into the cl_ and lanes_ names, which UNARY_ROW builds again from the same word.
MATH_UNARY(exp, "_Z3expf", "_Z3expd")
MATH_UNARY(exp2, "_Z4exp2f", "_Z4exp2d")
MATH_UNARY(exp10, "_Z5exp10f", "_Z5exp10d")
MATH_UNARY(log, "_Z3logf", "_Z3logd")
MATH_UNARY(log2, "_Z4log2f", "_Z4log2d")
MATH_UNARY(log10, "_Z5log10f", "_Z5log10d")
MATH_UNARY(log1p, "_Z5log1pf", "_Z5log1pd")
MATH_UNARY(sqrt, "_Z4sqrtf", "_Z4sqrtd")
MATH_UNARY(sin, "_Z3sinf", "_Z3sind")
MATH_UNARY(cos, "_Z3cosf", "_Z3cosd")
MATH_UNARY(tan, "_Z3tanf", "_Z3tand")
MATH_UNARY(sinpi, "_Z5sinpif", "_Z5sinpid")
MATH_UNARY(expm1, "_Z5expm1f", "_Z5expm1d")
MATH_UNARY(cbrt, "_Z4cbrtf", "_Z4cbrtd")
MATH_UNARY(atan, "_Z4atanf", "_Z4atand")
MATH_UNARY(asinh, "_Z5asinhf", "_Z5asinhd")
MATH_UNARY(acosh, "_Z5acoshf", "_Z5acoshd")
MATH_UNARY(atanh, "_Z5atanhf", "_Z5atanhd")
MATH_UNARY(asin, "_Z4asinf", "_Z4asind")
MATH_UNARY(acos, "_Z4acosf", "_Z4acosd")
MATH_UNARY(asinpi, "_Z6asinpif", "_Z6asinpid")
MATH_UNARY(acospi, "_Z6acospif", "_Z6acospid")
MATH_UNARY(atanpi, "_Z6atanpif", "_Z6atanpid")
VEXA_BIFL_HOST_FUNCTION(float, cl_hypot_f, "_Z5hypotff", float, float);
// The suffix repeats the type letter for each parameter, dd for two doubles. MATH_UNARY can't
// declare such functions, so their lane forms come from LANES_BINARY_DECLARE.
VEXA_BIFL_HOST_FUNCTION(double, cl_hypot_d, "_Z5hypotdd", double, double);
MATH_UNARY(sinh, "_Z4sinhf", "_Z4sinhd")
MATH_UNARY(cosh, "_Z4coshf", "_Z4coshd")
MATH_UNARY(tanh, "_Z4tanhf", "_Z4tanhd")
MATH_UNARY(cospi, "_Z5cospif", "_Z5cospid")
MATH_UNARY(tanpi, "_Z5tanpif", "_Z5tanpid")
VEXA_BIFL_HOST_FUNCTION(float, cl_fdim_f, "_Z4fdimff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_fdim_d, "_Z4fdimdd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_maxmag_f, "_Z6maxmagff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_minmag_d, "_Z6minmagdd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_nextafter_f, "_Z9nextafterff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_nextafter_d, "_Z9nextafterdd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_ldexp_f, "_Z5ldexpfi", float, int);
VEXA_BIFL_HOST_FUNCTION(double, cl_ldexp_d, "_Z5ldexpdi", double, int);
// The payload has the width of the result: j is a 32-bit unsigned int for float, m the 64-bit
// unsigned long for double.
VEXA_BIFL_HOST_FUNCTION(float, cl_nan_f, "_Z3nanj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(double, cl_nan_d, "_Z3nanm", uint64_t);
// PU3AS4f is a pointer to float in address space 4. Each address space is its own overload and
// symbol, though the host passes an ordinary pointer to each. Here fract covers spaces 4 and 1,
// modf the private one and space 3.
VEXA_BIFL_HOST_FUNCTION(float, cl_fract_f, "_Z5fractfPU3AS4f", float, float *);
VEXA_BIFL_HOST_FUNCTION(double, cl_fract_d, "_Z5fractdPU3AS1d", double, double *);
VEXA_BIFL_HOST_FUNCTION(float, cl_modf_f, "_Z4modffPf", float, float *);
VEXA_BIFL_HOST_FUNCTION(double, cl_modf_d, "_Z4modfdPU3AS3d", double, double *);
// Declares lane forms that read two arrays and write a third. The callers below hand over five
// elements per array.
#define LANES_BINARY_DECLARE(name)                                                                                     \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_f, "lanes_" #name "_f", const float *, const float *, float *);       \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_d, "lanes_" #name "_d", const double *, const double *, double *);
LANES_BINARY_DECLARE(fdim)
LANES_BINARY_DECLARE(maxmag)
LANES_BINARY_DECLARE(minmag)
LANES_BINARY_DECLARE(nextafter)
LANES_BINARY_DECLARE(hypot)
LANES_BINARY_DECLARE(atan2)
LANES_BINARY_DECLARE(atan2pi)
VEXA_BIFL_HOST_FUNCTION(float, cl_atan2_f, "_Z5atan2ff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_atan2_d, "_Z5atan2dd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_atan2pi_f, "_Z7atan2piff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_atan2pi_d, "_Z7atan2pidd", double, double);
// The exponent is an int array here, one for each lane; the forms that share one exponent are
// declared by LDEXP_SCALAR_DECLARE.
VEXA_BIFL_HOST_FUNCTION(void, lanes_ldexp_f, "lanes_ldexp_f", const float *, const int *, float *);
VEXA_BIFL_HOST_FUNCTION(float, cl_minmag_f, "_Z6minmagff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_maxmag_d, "_Z6maxmagdd", double, double);
// The sine is returned and the cosine stored through the pointer. The four declarations take one
// pointer space each: generic, global and private for float, local for double.
VEXA_BIFL_HOST_FUNCTION(float, cl_sincos_generic_f, "_Z6sincosfPU3AS4f", float, float *);
VEXA_BIFL_HOST_FUNCTION(float, cl_sincos_global_f, "_Z6sincosfPU3AS1f", float, float *);
VEXA_BIFL_HOST_FUNCTION(float, cl_sincos_private_f, "_Z6sincosfPf", float, float *);
VEXA_BIFL_HOST_FUNCTION(double, cl_sincos_local_d, "_Z6sincosdPU3AS3d", double, double *);
MATH_UNARY(rsqrt, "_Z5rsqrtf", "_Z5rsqrtd")
MATH_UNARY(erf, "_Z3erff", "_Z3erfd")
MATH_UNARY(erfc, "_Z4erfcf", "_Z4erfcd")
MATH_UNARY(tgamma, "_Z6tgammaf", "_Z6tgammad")
MATH_UNARY(lgamma, "_Z6lgammaf", "_Z6lgammad")
VEXA_BIFL_HOST_FUNCTION(float, cl_fmod_f, "_Z4fmodff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_fmod_d, "_Z4fmoddd", double, double);
VEXA_BIFL_HOST_FUNCTION(void, lanes_fmod_f, "lanes_fmod_f", const float *, const float *, float *);
VEXA_BIFL_HOST_FUNCTION(void, lanes_fmod_d, "lanes_fmod_d", const double *, const double *, double *);

namespace {

// One row of the test table. The scalar and lane pointers must belong to the same function,
// because the lane test takes the scalar results as its reference. The name also becomes part of a
// GoogleTest name, so it must be unique in the table and made of letters, digits and underscores.
struct Unary {
    const char *name;
    float (*f)(float);
    double (*d)(double);
    void (*lanes_f)(const float *, float *);
    void (*lanes_d)(const double *, double *);
    bifl_mpfr_unary reference;
    // Largest accepted errors in ULPs, compared with <=, so an error equal to the limit passes.
    double limit_f, limit_d;
    // Half-width of the uniform samples, passed to bifl_samples_f and bifl_samples_d. It has no
    // effect on the special values and the random bit patterns in the same list.
    float range_f;
    double range_d;
};

// Builds a row from the bare name: exp gives the string "exp" and the functions cl_exp_f,
// cl_exp_d, lanes_exp_f and lanes_exp_d. MATH_UNARY must have declared that name before.
#define UNARY_ROW(name, mp, lf, ld, rf, rd)                                                                            \
    {                                                                                                                  \
#name, cl_##name##_f, cl_##name##_d, lanes_##name##_f, lanes_##name##_d, mp, lf, ld, rf, rd                    \
    }

// The ranges are wide enough to cross the edges of a function. For exp, 100 passes float's
// overflow near 88.7 and 800 double's near 709.8; 1.2 for asin, acos and atanh steps outside [-1,
// 1], where NaN is the answer. The tanh ranges 12 and 25 reach arguments whose result rounds to 1.
// A row added here gets all three MathUnary tests. lgamma has no row, as its error near its zeros
// is measured differently, by lgammaError.
const Unary kUnary[] = {
    UNARY_ROW(exp, mpfr_exp, 3, 3, 100, 800),
    UNARY_ROW(exp2, mpfr_exp2, 3, 3, 160, 1100),
    UNARY_ROW(exp10, mpfr_exp10, 3, 3, 45, 330),
    UNARY_ROW(log, mpfr_log, 3, 3, 1e6f, 1e6),
    UNARY_ROW(log2, mpfr_log2, 3, 3, 4, 4),
    UNARY_ROW(log10, mpfr_log10, 3, 3, 1e3f, 1e3),
    UNARY_ROW(log1p, mpfr_log1p, 2, 2, 2, 2),
    UNARY_ROW(sin, mpfr_sin, 4, 4, 1e5f, 1e5),
    UNARY_ROW(cos, mpfr_cos, 4, 4, 1e5f, 1e5),
    UNARY_ROW(tan, mpfr_tan, 5, 5, 1e5f, 1e5),
    UNARY_ROW(sinpi, mpfr_sinpi, 4, 4, 1e3f, 1e3),
    UNARY_ROW(expm1, mpfr_expm1, 3, 3, 100, 800),
    UNARY_ROW(cbrt, mpfr_cbrt, 2, 2, 1e6f, 1e6),
    UNARY_ROW(atan, mpfr_atan, 5, 5, 10, 10),
    UNARY_ROW(asinh, mpfr_asinh, 4, 4, 100, 100),
    UNARY_ROW(acosh, mpfr_acosh, 4, 4, 100, 100),
    UNARY_ROW(atanh, mpfr_atanh, 5, 5, 1.2f, 1.2),
    UNARY_ROW(asin, mpfr_asin, 4, 4, 1.2f, 1.2),
    UNARY_ROW(acos, mpfr_acos, 4, 4, 1.2f, 1.2),
    UNARY_ROW(asinpi, mpfr_asinpi, 5, 5, 1.2f, 1.2),
    UNARY_ROW(acospi, mpfr_acospi, 5, 5, 1.2f, 1.2),
    UNARY_ROW(atanpi, mpfr_atanpi, 5, 5, 10, 10),
    UNARY_ROW(sinh, mpfr_sinh, 4, 4, 100, 800),
    UNARY_ROW(cosh, mpfr_cosh, 4, 4, 100, 800),
    UNARY_ROW(tanh, mpfr_tanh, 5, 5, 12, 25),
    UNARY_ROW(cospi, mpfr_cospi, 4, 4, 1e3f, 1e3),
    UNARY_ROW(tanpi, mpfr_tanpi, 6, 6, 1e3f, 1e3),
    // Correctly rounded for double: within half an ULP.
    UNARY_ROW(sqrt, mpfr_sqrt, 3, 0.5, 1e6f, 1e6),
    UNARY_ROW(rsqrt, bifl_mpfr_rsqrt, 2, 2, 1e6f, 1e6),
    // The gamma function: the reflection from -1 down, Stirling's series
    // from 10 up, the recurrence between.
    UNARY_ROW(erf, mpfr_erf, 16, 16, 6, 8),
    UNARY_ROW(erfc, mpfr_erfc, 16, 16, 12, 30),
    UNARY_ROW(tgamma, mpfr_gamma, 16, 16, 45, 200),
};

// Shows the value in hex, which is exact, and with 17 digits, which are enough to read the same
// double back. A float argument widens to double without change.
std::string show(double x)
{
    char b[64];
    snprintf(b, sizeof b, "%a (%.17g)", x, x);
    return b;
}

// Tells +0 from -0, which == would not, but takes any two NaNs as equal whatever their sign and
// payload. A test that cares about a NaN's payload must compare the integers itself.
bool sameBits(float a, float b)
{
    return memcmp(&a, &b, 4) == 0 || (isnan(a) && isnan(b));
}

bool sameBits(double a, double b)
{
    return memcmp(&a, &b, 8) == 0 || (isnan(a) && isnan(b));
}

// Carries no state; it exists so that TEST_P can hand each kUnary row to the three tests below.
class MathUnary : public ::testing::TestWithParam<Unary> {};

// Every sample within the limit; the worst error is reported.
template <typename T>
void checkUnary(const Unary &u, const std::vector<T> &xs, T (*fn)(T), double (*error)(bifl_mpfr_unary, T, T),
                double limit)
{
    // The samples are run one by one through fn and error. A NaN error replaces worst and then
    // stays there, because no later e compares greater than NaN, and the final EXPECT_LE fails on
    // it.
    double worst = 0;
    T worst_x = 0;
    unsigned failures = 0;
    for (T x : xs) {
        T got = fn(x);
        double e = error(u.reference, x, got);
        if (e > worst || isnan(e)) {
            worst = e;
            worst_x = x;
        }
        // Written as !(e <= limit) so that a NaN error counts as a failure. The counter moves only
        // when the limit is missed, and just the first five misses print a message; the check
        // after the loop still reports the worst one.
        if (!(e <= limit) && failures++ < 5)
            ADD_FAILURE() << u.name << "(" << show(x) << ") = " << show(got) << ": " << e << " ulp";
    }
    EXPECT_LE(worst, limit) << u.name << " worst at " << show(worst_x);
}

TEST_P(MathUnary, FloatWithinLimit)
{
    const Unary &u = GetParam();
    // A count of 40000 gives 28 + 2 * 40000 = 80028 arguments, half of them spread over the
    // exponents and half over [-range_f, range_f].
    checkUnary<float>(u, bifl_samples_f(40000, u.range_f), u.f, bifl_error_unary_f, u.limit_f);
}

TEST_P(MathUnary, DoubleWithinLimit)
{
    const Unary &u = GetParam();
    // Here 27 + 2 * 20000 = 40027 arguments are checked.
    checkUnary<double>(u, bifl_samples_d(20000, u.range_d), u.d, bifl_error_unary_d, u.limit_d);
}

TEST_P(MathUnary, WidthGenericFormMatchesScalarLaneForLane)
{
    const Unary &u = GetParam();
    std::vector<float> xs = bifl_samples_f(2000, u.range_f);
    // The lane form takes five elements at a time, so the list is padded to a multiple of five;
    // otherwise the last group would read past its end. With count 2000 there are 4028 samples,
    // and two fillers make 4030.
    while (xs.size() % 5)
        xs.push_back(1.0f);
    for (size_t i = 0; i < xs.size(); i += 5) {
        float out[5];
        // The lane form reads xs[i] to xs[i + 4]. Neighbouring samples differ widely, so special
        // values and ordinary ones share a group and a lane that disturbs its neighbours shows up.
        u.lanes_f(&xs[i], out);
        for (int l = 0; l < 5; ++l)
            ASSERT_TRUE(sameBits(out[l], u.f(xs[i + l]))) << u.name << " lane " << l << " of " << show(xs[i + l]);
    }
    std::vector<double> ds = bifl_samples_d(1000, u.range_d);
    // 27 + 2 * 1000 = 2027 samples need three fillers to reach 2030.
    while (ds.size() % 5)
        ds.push_back(1.0);
    for (size_t i = 0; i < ds.size(); i += 5) {
        double out[5];
        u.lanes_d(&ds[i], out);
        for (int l = 0; l < 5; ++l)
            ASSERT_TRUE(sameBits(out[l], u.d(ds[i + l]))) << u.name << " lane " << l << " of " << show(ds[i + l]);
    }
}

// Instantiates the three tests for each row. The generator returns the row's name, so a case reads
// Bifl/MathUnary.FloatWithinLimit/exp and can be filtered by function.
INSTANTIATE_TEST_SUITE_P(Bifl, MathUnary, ::testing::ValuesIn(kUnary),
                         [](const ::testing::TestParamInfo<Unary> &info) { return std::string(info.param.name); });

// The arguments nearest to multiples of pi/2 (the reduction's hardest: the
// most cancellation), small and huge.
TEST(MathTrig, NearMultiplesOfHalfPi)
{
    // The rows are looked up by name, so the test uses the table's own limits and references and
    // does not depend on the order of kUnary. A row that isn't found stays null and stops the test
    // at the ASSERT_NE.
    const Unary *rows[3] = {nullptr, nullptr, nullptr};
    for (const Unary &u : kUnary)
        for (int i = 0; i < 3; ++i)
            if (strcmp(u.name, (const char *[]){"sin", "cos", "tan"}[i]) == 0)
                rows[i] = &u;
    unsigned failures = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(rows[i], nullptr);
        const Unary &u = *rows[i];
        // k grows by more than a third each turn, which covers 1 to 3e6 in a few dozen steps. The
        // scales are powers of two and change the exponent alone.
        for (double k = 1; k < 3e6; k = k * 1.37 + 1) {
            for (double scale : {1.0, 0x1p40, 0x1p90, 0x1p600}) {
                double xd = k * scale * 1.5707963267948966;
                float xf = (float)xd;
                // Both neighbours are tried as well as the value itself, since one step in the
                // argument can change how much cancels in the reduction.
                for (float x : {xf, nextafterf(xf, 0), nextafterf(xf, INFINITY)}) {
                    // With the scale 2^600 the float is infinite and is skipped, but its neighbour
                    // toward 0 is FLT_MAX and is still checked. The double loop needs no such
                    // test: 3e6 * 2^600 is far below DBL_MAX.
                    if (!isfinite(x))
                        continue;
                    float got = u.f(x);
                    if (!(bifl_error_unary_f(u.reference, x, got) <= u.limit_f) && failures++ < 8)
                        ADD_FAILURE() << u.name << "(" << show(x) << ") = " << show(got);
                }
                for (double x : {xd, nextafter(xd, 0), nextafter(xd, INFINITY)}) {
                    double got = u.d(x);
                    if (!(bifl_error_unary_d(u.reference, x, got) <= u.limit_d) && failures++ < 8)
                        ADD_FAILURE() << u.name << "(" << show(x) << ") = " << show(got);
                }
            }
        }
        // A known hard double: 6381956970095103 * 2^797.
        double hard = ldexp(6381956970095103.0, 797);
        // The integer lies below 2^53, so it is exact as a double and ldexp merely moves its
        // exponent.
        double got = u.d(hard);
        EXPECT_LE(bifl_error_unary_d(u.reference, hard, got), u.limit_d) << u.name;
    }
    // The counter runs over sin, cos and tan together. Messages stop after eight, so this check is
    // what gives the full number of misses.
    EXPECT_EQ(failures, 0u);
}

// sincos is sin and cos at once, through every pointer's space.
TEST(MathTrig, SincosIsSinAndCos)
{
    for (float x : bifl_samples_f(200, 100)) {
        // A separate cosine for each pointer space, so that one overload's store can't stand in
        // for another's.
        float c1 = 0, c2 = 0, c3 = 0;
        EXPECT_TRUE(sameBits(cl_sincos_generic_f(x, &c1), cl_sin_f(x))) << x;
        EXPECT_TRUE(sameBits(cl_sincos_global_f(x, &c2), cl_sin_f(x))) << x;
        EXPECT_TRUE(sameBits(cl_sincos_private_f(x, &c3), cl_sin_f(x))) << x;
        // c1 is compared with cos and the other two with c1, which ties all three to cl_cos_f. A
        // NaN cosine, as for an infinite x, matches through sameBits.
        EXPECT_TRUE(sameBits(c1, cl_cos_f(x)) && sameBits(c2, c1) && sameBits(c3, c1)) << x;
    }
    for (double x : bifl_samples_d(200, 100)) {
        double c = 0;
        EXPECT_TRUE(sameBits(cl_sincos_local_d(x, &c), cl_sin_d(x))) << x;
        EXPECT_TRUE(sameBits(c, cl_cos_d(x))) << x;
    }
}

// The exact functions against the host's C library (exact as well) or their
// definition.
TEST(MathExact, ManipulationsAreExact)
{
    std::vector<float> xs = bifl_samples_f(5000, 100);
    std::vector<double> ds = bifl_samples_d(3000, 100);
    // Exponents around the edges of float: 126 and 149 are the distances from 1 down to the
    // smallest normal and subnormal, and 2^20 lies far outside both formats, where an exponent
    // added without clamping would go wrong.
    const int ns[] = {0, 1, -1, 20, -20, 126, -126, 149, -149, 200, -300, 1 << 20, -(1 << 20)};
    for (size_t i = 0; i < xs.size(); ++i) {
        // The list has 10028 entries and 31 shares no factor with that, so y runs through every
        // sample once in another order, and each value serves once as x and once as y.
        float x = xs[i], y = xs[(i * 31 + 7) % xs.size()];
        EXPECT_TRUE(sameBits(cl_fdim_f(x, y), fdimf(x, y))) << x << " " << y;
        EXPECT_TRUE(sameBits(cl_nextafter_f(x, y), nextafterf(x, y))) << x << " " << y;
        // fmax: a NaN operand gives the other one.
        float fmx = isnan(x) ? y : isnan(y) ? x : (x > y ? x : y);
        // The larger magnitude wins; equal magnitudes and NaN fail both comparisons and take fmx.
        // For 3 and -3 that gives 3. For two zeros neither is greater, so fmx is y and its sign is
        // the one expected.
        float mm = fabsf(x) > fabsf(y) ? x : fabsf(y) > fabsf(x) ? y : fmx;
        EXPECT_TRUE(sameBits(cl_maxmag_f(x, y), mm)) << x << " " << y;
        int n = ns[i % (sizeof ns / sizeof ns[0])];
        EXPECT_TRUE(sameBits(cl_ldexp_f(x, n), ldexpf(x, n))) << x << " " << n;
        float ip = 0, ipm = 0;
        float fr = cl_fract_f(x, &ip);
        // Infinities and NaN are left out because x - floorf(x) has no use as a reference there;
        // FractAndModfOfSpecialValues covers them.
        if (isfinite(x)) {
            EXPECT_EQ(ip, floorf(x)) << x;
            // The cap matters for tiny negative x: for -2^-30 the floor is -1 and x + 1 rounds to
            // 1.0f, which fminf brings down to the largest float below 1.
            EXPECT_EQ(fr, fminf(x - floorf(x), 0x1.fffffep-1f)) << x;
        }
        float mf = cl_modf_f(x, &ipm);
        float ref_i;
        float ref = modff(x, &ref_i);
        // Fraction and integer part are compared with their sign of zero, so modf(-3) must give -0
        // and -3.
        EXPECT_TRUE(sameBits(mf, ref) && sameBits(ipm, ref_i)) << x;
    }
    for (size_t i = 0; i < ds.size(); ++i) {
        double x = ds[i], y = ds[(i * 31 + 7) % ds.size()];
        EXPECT_TRUE(sameBits(cl_fdim_d(x, y), fdim(x, y))) << x << " " << y;
        EXPECT_TRUE(sameBits(cl_nextafter_d(x, y), nextafter(x, y))) << x << " " << y;
        // The mirror of the float case: the smaller magnitude wins, and ties and NaN fall to the
        // smaller value or the operand that isn't NaN.
        double fmn = isnan(x) ? y : isnan(y) ? x : (x < y ? x : y);
        double mm = fabs(x) < fabs(y) ? x : fabs(y) < fabs(x) ? y : fmn;
        EXPECT_TRUE(sameBits(cl_minmag_d(x, y), mm)) << x << " " << y;
        // Eight times the float exponents reach double's edges: 126 becomes 1008 and -149 becomes
        // -1192, below the smallest subnormal's -1074.
        int n = ns[i % (sizeof ns / sizeof ns[0])] * 8;
        EXPECT_TRUE(sameBits(cl_ldexp_d(x, n), ldexp(x, n))) << x << " " << n;
        double ip = 0, ipm = 0;
        double fr = cl_fract_d(x, &ip);
        if (isfinite(x)) {
            EXPECT_EQ(ip, floor(x)) << x;
            EXPECT_EQ(fr, fmin(x - floor(x), 0x1.fffffffffffffp-1)) << x;
        }
        double ref_i;
        double ref = modf(x, &ref_i);
        double mf = cl_modf_d(x, &ipm);
        EXPECT_TRUE(sameBits(mf, ref) && sameBits(ipm, ref_i)) << x;
    }
    // The width-generic forms, lane for lane.
    struct {
        // Each entry pairs a lane form with the scalar form that serves as its reference, so
        // hypot, atan2 and atan2pi can be checked here too although they aren't exact.
        void (*lf)(const float *, const float *, float *);
        float (*f)(float, float);
        void (*ld)(const double *, const double *, double *);
        double (*d)(double, double);
    } forms[] = {{lanes_fdim_f, cl_fdim_f, lanes_fdim_d, cl_fdim_d},
                 {lanes_maxmag_f, cl_maxmag_f, lanes_maxmag_d, cl_maxmag_d},
                 {lanes_minmag_f, cl_minmag_f, lanes_minmag_d, cl_minmag_d},
                 {lanes_nextafter_f, cl_nextafter_f, lanes_nextafter_d, cl_nextafter_d},
                 {lanes_hypot_f, cl_hypot_f, lanes_hypot_d, cl_hypot_d},
                 {lanes_atan2_f, cl_atan2_f, lanes_atan2_d, cl_atan2_d},
                 {lanes_atan2pi_f, cl_atan2pi_f, lanes_atan2pi_d, cl_atan2pi_d}};
    // Five samples are the x lanes and the next five the y lanes. Since i advances by five, a
    // group is y in one turn and x in the next. The bound i + 10 <= 400 keeps both inside the
    // lists.
    for (const auto &form : forms)
        for (size_t i = 0; i + 10 <= 400; i += 5) {
            float fo[5];
            double dout[5];
            form.lf(&xs[i], &xs[i + 5], fo);
            form.ld(&ds[i], &ds[i + 5], dout);
            for (int l = 0; l < 5; ++l) {
                EXPECT_TRUE(sameBits(fo[l], form.f(xs[i + l], xs[i + 5 + l]))) << i + l;
                EXPECT_TRUE(sameBits(dout[l], form.d(ds[i + l], ds[i + 5 + l]))) << i + l;
            }
        }
    // The lanes get neighbouring entries of ns, so one call mixes small, overflowing and
    // underflowing exponents.
    for (size_t i = 0; i + 5 <= 400; i += 5) {
        int n5[5];
        for (int l = 0; l < 5; ++l)
            n5[l] = ns[(i + l) % (sizeof ns / sizeof ns[0])];
        float fo[5];
        lanes_ldexp_f(&xs[i], n5, fo);
        for (int l = 0; l < 5; ++l)
            EXPECT_TRUE(sameBits(fo[l], cl_ldexp_f(xs[i + l], n5[l]))) << i + l;
    }
    // fract keeps below 1: the largest float under 1 for -tiny.
    float ip;
    // EXPECT_EQ is enough here, as neither expected value is a zero or a NaN.
    EXPECT_EQ(cl_fract_f(-0x1p-30f, &ip), 0x1.fffffep-1f);
    EXPECT_EQ(ip, -1.0f);
    float q = cl_nan_f(0x1234u);
    uint32_t qb;
    memcpy(&qb, &q, 4);
    // The bits are compared because NaN equals nothing and sameBits accepts any NaN. 0x7fc00000 is
    // a float's exponent field with the quiet bit set, and the payload 0x1234 fills the low bits.
    EXPECT_EQ(qb, 0x7fc01234u);
    double qd = cl_nan_d(0x1234u);
    uint64_t qdb;
    memcpy(&qdb, &qd, 8);
    // For double the exponent field and quiet bit are 0x7ff8 at the top, with the payload again in
    // the low bits.
    EXPECT_EQ(qdb, 0x7ff8000000001234ull);
}

// hypot within 4 ULP, over pairs of samples (every binade, so also the
// overflowing squares) and the special values.
TEST(MathHypot, Within4Ulp)
{
    std::vector<float> xs = bifl_samples_f(20000, 1e4f);
    std::vector<double> ds = bifl_samples_d(10000, 1e4);
    unsigned failures = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        // 7919 is prime and doesn't divide the list's 40028 entries, so y visits each sample once.
        // Pairs of random bit patterns usually differ widely in exponent, and the uniform ones
        // supply operands of similar size.
        float x = xs[i], y = xs[(i * 7919 + 13) % xs.size()];
        float got = cl_hypot_f(x, y);
        if (!(bifl_error_binary_f(mpfr_hypot, x, y, got) <= 4) && failures++ < 8)
            ADD_FAILURE() << "hypot(" << show(x) << ", " << show(y) << ") = " << show(got);
    }
    for (size_t i = 0; i < ds.size(); ++i) {
        double x = ds[i], y = ds[(i * 7919 + 13) % ds.size()];
        double got = cl_hypot_d(x, y);
        if (!(bifl_error_binary_d(mpfr_hypot, x, y, got) <= 4) && failures++ < 8)
            ADD_FAILURE() << "hypot(" << show(x) << ", " << show(y) << ") = " << show(got);
    }
    // An infinity wins over NaN in hypot, in either position. The plain comparison also fails if
    // NaN comes back.
    EXPECT_EQ(cl_hypot_f(INFINITY, NAN), INFINITY);
    EXPECT_EQ(cl_hypot_d(NAN, -INFINITY), INFINITY);
    EXPECT_EQ(failures, 0u);
}

// atan2 within 6 ULP and atan2pi within 6, over sampled pairs and every
// pair of special values (the quadrants, zeros and infinities).
TEST(MathAtan2, Within6Ulp)
{
    std::vector<float> xs = bifl_samples_f(10000, 10);
    std::vector<double> ds = bifl_samples_d(6000, 10);
    unsigned failures = 0;
    // Each x meets two partners: a sample from elsewhere in the list, and one of the 28 special
    // values that bifl_samples_f puts first. The 28 must follow the length of that list.
    for (size_t i = 0; i < xs.size(); ++i)
        for (float y : {xs[(i * 7919 + 13) % xs.size()], xs[i % 28]}) {
            float x = xs[i];
            // The first argument is the ordinate, for the built-in and for mpfr_atan2 alike, so y
            // comes before x in each call.
            if (!(bifl_error_binary_f(mpfr_atan2, y, x, cl_atan2_f(y, x)) <= 6) && failures++ < 8)
                ADD_FAILURE() << "atan2(" << show(y) << ", " << show(x) << ") = " << show(cl_atan2_f(y, x));
            if (!(bifl_error_binary_f(mpfr_atan2pi, y, x, cl_atan2pi_f(y, x)) <= 6) && failures++ < 8)
                ADD_FAILURE() << "atan2pi(" << show(y) << ", " << show(x) << ") = " << show(cl_atan2pi_f(y, x));
        }
    for (size_t i = 0; i < ds.size(); ++i)
        for (double y : {ds[(i * 7919 + 13) % ds.size()], ds[i % 27]}) {
            double x = ds[i];
            if (!(bifl_error_binary_d(mpfr_atan2, y, x, cl_atan2_d(y, x)) <= 6) && failures++ < 8)
                ADD_FAILURE() << "atan2(" << show(y) << ", " << show(x) << ") = " << show(cl_atan2_d(y, x));
            if (!(bifl_error_binary_d(mpfr_atan2pi, y, x, cl_atan2pi_d(y, x)) <= 6) && failures++ < 8)
                ADD_FAILURE() << "atan2pi(" << show(y) << ", " << show(x) << ") = " << show(cl_atan2pi_d(y, x));
        }
    EXPECT_EQ(failures, 0u);
}

// fmod is exact: every result is the MPFR remainder itself, over pairs of
// samples, every pair of special values and operands far apart in size.
TEST(MathFmod, ExactForFloatAndDouble)
{
    std::vector<float> xs = bifl_samples_f(20000, 1e4f);
    std::vector<double> ds = bifl_samples_d(10000, 1e4);
    unsigned failures = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        float x = xs[i], y = xs[(i * 7919 + 13) % xs.size()];
        for (float yy : {y, xs[i % 28]}) {
            float got = cl_fmod_f(x, yy);
            // The test is for an error of exactly 0, not for a small one: a remainder always fits
            // the operands' format, so there is nothing to round. A zero must also carry the right
            // sign, since ulpError gives infinity otherwise.
            if (bifl_error_binary_f(mpfr_fmod, x, yy, got) != 0 && failures++ < 8)
                ADD_FAILURE() << "fmod(" << show(x) << ", " << show(yy) << ") = " << show(got);
        }
    }
    for (size_t i = 0; i < ds.size(); ++i) {
        double x = ds[i], y = ds[(i * 7919 + 13) % ds.size()];
        for (double yy : {y, ds[i % 27]}) {
            double got = cl_fmod_d(x, yy);
            if (bifl_error_binary_d(mpfr_fmod, x, yy, got) != 0 && failures++ < 8)
                ADD_FAILURE() << "fmod(" << show(x) << ", " << show(yy) << ") = " << show(got);
        }
    }
    EXPECT_EQ(failures, 0u);
    // The quotient 2^276 / 3 has 275 bits, so the reduction can't be done in one division. As
    // 2^276 leaves 1 when divided by 3, the remainder is 2^-149, the smallest subnormal.
    EXPECT_EQ(cl_fmod_f(0x1p127f, 0x1p-149f * 3), fmodf(0x1p127f, 0x1p-149f * 3));
    // Here 2^2097 leaves 2 when divided by 3, so the result is 2 * 2^-1074 = 2^-1073.
    EXPECT_EQ(cl_fmod_d(0x1p1023, 0x1p-1074 * 3), fmod(0x1p1023, 0x1p-1074 * 3));
    // The lanes need reductions of different length in one call: 5.5 by 2 is short, 1e30 by 7 is
    // long, 3 by infinity returns 3, and -0 must stay -0.
    float fo[5], fa[5] = {5.5f, -7.0f, 1e30f, 3.0f, -0.0f}, fb[5] = {2.0f, 3.0f, 7.0f, INFINITY, 1.0f};
    lanes_fmod_f(fa, fb, fo);
    double dout[5], da[5] = {5.5, -7.0, 1e300, 3.0, -0.0}, db[5] = {2.0, 3.0, 7.0, INFINITY, 1.0};
    lanes_fmod_d(da, db, dout);
    for (int l = 0; l < 5; ++l) {
        EXPECT_TRUE(sameBits(fo[l], cl_fmod_f(fa[l], fb[l]))) << l;
        EXPECT_TRUE(sameBits(dout[l], cl_fmod_d(da[l], db[l]))) << l;
    }
}

} // namespace

namespace {

// Every pair of the special arguments (zeros of both signs, infinities, NaN,
// subnormals, extremes, small integers): the quadrants and signed zeros of
// atan2, hypot's infinity over NaN, fmod's NaN for a zero divisor and its
// signed zero dividends, and the exact functions against the C library.
TEST(MathSpecialPairs, EveryPairOfSpecialValues)
{
    // A count of 0 leaves just the special values, and the range isn't used then. That makes 28 *
    // 28 = 784 float pairs and 27 * 27 = 729 double pairs.
    const std::vector<float> all_f = bifl_samples_f(0, 1);
    const std::vector<double> all_d = bifl_samples_d(0, 1);
    unsigned failures = 0;
    // The caller works out ok, so one helper serves both ULP limits and bit comparisons. Floats
    // arrive widened to double, which changes no value, and messages stop after twelve.
    auto report = [&failures](bool ok, const char *name, double x, double y, double got) {
        if (!ok && failures++ < 12)
            ADD_FAILURE() << name << "(" << show(x) << ", " << show(y) << ") = " << show(got);
    };
    for (float x : all_f)
        for (float y : all_f) {
            // The arguments are passed in order, so x is atan2's ordinate here. As the loops take
            // each pair both ways round, both roles are covered.
            report(bifl_error_binary_f(mpfr_atan2, x, y, cl_atan2_f(x, y)) <= 6, "atan2f", x, y, cl_atan2_f(x, y));
            report(bifl_error_binary_f(mpfr_atan2pi, x, y, cl_atan2pi_f(x, y)) <= 6, "atan2pif", x, y,
                   cl_atan2pi_f(x, y));
            report(bifl_error_binary_f(mpfr_hypot, x, y, cl_hypot_f(x, y)) <= 4, "hypotf", x, y, cl_hypot_f(x, y));
            report(bifl_error_binary_f(mpfr_fmod, x, y, cl_fmod_f(x, y)) == 0, "fmodf", x, y, cl_fmod_f(x, y));
            report(sameBits(cl_fdim_f(x, y), fdimf(x, y)), "fdimf", x, y, cl_fdim_f(x, y));
            report(sameBits(cl_nextafter_f(x, y), nextafterf(x, y)), "nextafterf", x, y, cl_nextafter_f(x, y));
        }
    for (double x : all_d)
        for (double y : all_d) {
            report(bifl_error_binary_d(mpfr_atan2, x, y, cl_atan2_d(x, y)) <= 6, "atan2", x, y, cl_atan2_d(x, y));
            report(bifl_error_binary_d(mpfr_atan2pi, x, y, cl_atan2pi_d(x, y)) <= 6, "atan2pi", x, y,
                   cl_atan2pi_d(x, y));
            report(bifl_error_binary_d(mpfr_hypot, x, y, cl_hypot_d(x, y)) <= 4, "hypot", x, y, cl_hypot_d(x, y));
            report(bifl_error_binary_d(mpfr_fmod, x, y, cl_fmod_d(x, y)) == 0, "fmod", x, y, cl_fmod_d(x, y));
            report(sameBits(cl_fdim_d(x, y), fdim(x, y)), "fdim", x, y, cl_fdim_d(x, y));
            report(sameBits(cl_nextafter_d(x, y), nextafter(x, y)), "nextafter", x, y, cl_nextafter_d(x, y));
        }
    EXPECT_EQ(failures, 0u);
}

// The signs the special values carry, spelled out: atan2 of signed zeros,
// fmod of signed zeros, nextafter stepping across zero.
TEST(MathSpecialPairs, SignedZeroResults)
{
    // Float results are stored as doubles, which keeps value and sign of zero, so one table and
    // one sameBits serve both formats. The expected pi for float is rounded to float first, as the
    // double M_PI is not a value atan2's float form can return.
    const struct {
        double got, expected;
    } cases[] = {
        {cl_atan2_f(0.0f, -0.0f), (double)(float)M_PI},
        {cl_atan2_f(-0.0f, -0.0f), -(double)(float)M_PI},
        {cl_atan2_f(-0.0f, 0.0f), -0.0},
        {cl_atan2_d(0.0, 0.0), 0.0},
        {cl_atan2_d(-0.0, -1.0), -M_PI},
        {cl_atan2pi_d(-0.0, -0.0), -1.0},
        {cl_atan2pi_f(0.0f, -2.0f), 1.0},
        {cl_fmod_f(-0.0f, 3.0f), -0.0},
        {cl_fmod_d(-0.0, INFINITY), -0.0},
        {cl_fmod_d(0.0, -5.0), 0.0},
        {cl_nextafter_f(0.0f, -1.0f), -0x1p-149},
        {cl_nextafter_f(-0.0f, 1.0f), 0x1p-149},
        {cl_nextafter_f(0x1p-149f, -1.0f), 0.0},
        {cl_nextafter_f(-0x1p-149f, 1.0f), -0.0},
        {cl_nextafter_d(0.0, -1.0), -0x1p-1074},
        {cl_nextafter_d(-0x1p-1074, 0.0), -0.0},
        {cl_nextafter_d(0.0, -0.0), -0.0},
        {cl_nextafter_f(-0.0f, 0.0f), 0.0},
    };
    // Equality would accept -0 for 0, and the sign is the point of these cases: nextafter between
    // equal zeros returns its second argument, so stepping from 0 to -0 gives -0.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_TRUE(sameBits(cases[i].got, cases[i].expected))
            << "case " << i << ": " << show(cases[i].got) << " for " << show(cases[i].expected);
    // The last value becomes 0 when cast to float, so that call checks fmod(0, 0), which is NaN as
    // well.
    for (double x : {1.0, 5.0, (double)INFINITY, 0x1p-1074})
        EXPECT_TRUE(isnan(cl_fmod_d(x, 0.0)) && isnan(cl_fmod_d(-x, -0.0)) && isnan(cl_fmod_f((float)x, 0.0f))) << x;
}

// fract and modf of zeros, infinities and NaN: fract(+-0) = +-0 with
// *iptr = +-0, fract(+-inf) = +-0 with *iptr = +-inf, NaN for NaN; modf(+-inf)
// = +-0 with *iptr = +-inf.
TEST(MathSpecialPairs, FractAndModfOfSpecialValues)
{
    const double values[] = {0.0, -0.0, INFINITY, -INFINITY};
    for (double x : values) {
        // An infinity leaves a zero with its own sign as fraction, and a zero is its own fraction.
        double expected = isinf(x) ? copysign(0.0, x) : x;
        // The outputs start at 7, which is none of the expected values, so a form that fails to
        // store is noticed.
        float ipf = 7;
        double ipd = 7, ipm = 7;
        float ipmf = 7;
        EXPECT_TRUE(sameBits(cl_fract_f((float)x, &ipf), (float)expected)) << x;
        EXPECT_TRUE(sameBits(ipf, (float)x)) << x;
        EXPECT_TRUE(sameBits(cl_fract_d(x, &ipd), expected)) << x;
        EXPECT_TRUE(sameBits(ipd, x)) << x;
        EXPECT_TRUE(sameBits(cl_modf_d(x, &ipm), expected) && sameBits(ipm, x)) << x;
        EXPECT_TRUE(sameBits(cl_modf_f((float)x, &ipmf), (float)expected) && sameBits(ipmf, (float)x)) << x;
    }
    float ip = 0;
    // The stored integer part must be NaN too, not just the returned fraction.
    EXPECT_TRUE(isnan(cl_fract_f(NAN, &ip)) && isnan(ip));
    double ipd = 0;
    EXPECT_TRUE(isnan(cl_fract_d(-NAN, &ipd)) && isnan(ipd));
    // Just below an integer, fract stays below 1.
    EXPECT_LT(cl_fract_f(-0x1p-149f, &ip), 1.0f);
    // x + 1 rounds to 1.0 for the smallest negative subnormal, so the result stays below 1 only if
    // the built-in caps it. The integer part is -1, the floor, and not 0 as truncation would give.
    EXPECT_LT(cl_fract_d(-0x1p-1074, &ipd), 1.0);
    EXPECT_EQ(ipd, -1.0);
}

} // namespace

namespace {

// Finds a table row by name. An unknown name records a failure but returns the first row, so the
// caller always holds a valid reference and the test goes on.
const Unary &unaryRow(const char *name)
{
    for (const Unary &u : kUnary)
        if (strcmp(u.name, name) == 0)
            return u;
    ADD_FAILURE() << "no row " << name;
    return kUnary[0];
}

// Around the arguments where the exponentials overflow to infinity or fall
// into the subnormals and to zero: a run of consecutive floats and doubles
// on both sides of each threshold, each within the function's limit.
TEST(MathExpBoundaries, NearOverflowAndUnderflow)
{
    // For large |x|, sinh and cosh are about e^|x| / 2, so they overflow ln 2 later than exp does:
    // for float near 88.72 + 0.69 = 89.42. Negated, the same value is the edge on the other side.
    const long double ln2 = logl(2.0L);
    const struct {
        const char *name;
        // Two arguments per format around which runs are made. For exp, exp2 and exp10 they are
        // where the result reaches the largest finite value and the smallest subnormal. For expm1
        // the second lies where the result has rounded to -1, as e^-20 is far below float's
        // spacing there. Long double keeps the logarithms accurate until the cast below.
        long double f_thresholds[2], d_thresholds[2];
    } rows[] = {
        {"exp", {logl(FLT_MAX), logl(FLT_TRUE_MIN)}, {logl(DBL_MAX), logl(DBL_TRUE_MIN)}},
        {"exp2", {128.0L, -149.0L}, {1024.0L, -1074.0L}},
        {"exp10", {log10l(FLT_MAX), log10l(FLT_TRUE_MIN)}, {log10l(DBL_MAX), log10l(DBL_TRUE_MIN)}},
        {"expm1", {logl(FLT_MAX), -20.0L}, {logl(DBL_MAX), -40.0L}},
        {"sinh", {logl(FLT_MAX) + ln2, -logl(FLT_MAX) - ln2}, {logl(DBL_MAX) + ln2, -logl(DBL_MAX) - ln2}},
        {"cosh", {logl(FLT_MAX) + ln2, -logl(FLT_MAX) - ln2}, {logl(DBL_MAX) + ln2, -logl(DBL_MAX) - ln2}},
        // Where erfc falls below the smallest subnormal and tgamma passes
        // the largest finite value.
        {"erfc", {10.054194928818095L, 1.0L}, {27.226017111108364L, 1.0L}},
        {"tgamma", {35.040098411526430L, 10.0L}, {171.62437695630272L, 10.0L}},
    };
    unsigned failures = 0;
    for (const auto &row : rows) {
        const Unary &u = unaryRow(row.name);
        for (long double t : row.f_thresholds) {
            // Both walks start at the threshold and move apart one representable value at a time.
            // Near 88.7 floats are 2^-17 apart, so 3000 steps cover about 0.023 on either side.
            float up = (float)t, down = up;
            for (int i = 0; i < 3000; ++i, up = nextafterf(up, INFINITY), down = nextafterf(down, -INFINITY))
                for (float x : {up, down}) {
                    float got = u.f(x);
                    // Past the overflow point an infinite result has error 0, because
                    // bifl_ulp_error_f treats the exact value as rounding to infinity. An infinity
                    // returned too early gets an infinite error and fails.
                    if (!(bifl_error_unary_f(u.reference, x, got) <= u.limit_f) && failures++ < 8)
                        ADD_FAILURE() << u.name << "f(" << show(x) << ") = " << show(got);
                }
        }
        for (long double t : row.d_thresholds) {
            // Doubles near 709.8 are 2^-43 apart, so this run stays within about 3.4e-10 of the
            // threshold.
            double up = (double)t, down = up;
            for (int i = 0; i < 3000; ++i, up = nextafter(up, INFINITY), down = nextafter(down, -INFINITY))
                for (double x : {up, down}) {
                    double got = u.d(x);
                    if (!(bifl_error_unary_d(u.reference, x, got) <= u.limit_d) && failures++ < 8)
                        ADD_FAILURE() << u.name << "(" << show(x) << ") = " << show(got);
                }
        }
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace

// remquo is declared for four pointer spaces, two with each format; on the host the int pointer is
// an ordinary one. Its lane form returns the remainders and the quotients in separate arrays.
VEXA_BIFL_HOST_FUNCTION(float, cl_remainder_f, "_Z9remainderff", float, float);
VEXA_BIFL_HOST_FUNCTION(double, cl_remainder_d, "_Z9remainderdd", double, double);
VEXA_BIFL_HOST_FUNCTION(float, cl_remquo_private_f, "_Z6remquoffPi", float, float, int *);
VEXA_BIFL_HOST_FUNCTION(float, cl_remquo_global_f, "_Z6remquoffPU3AS1i", float, float, int *);
VEXA_BIFL_HOST_FUNCTION(double, cl_remquo_generic_d, "_Z6remquoddPU3AS4i", double, double, int *);
VEXA_BIFL_HOST_FUNCTION(double, cl_remquo_local_d, "_Z6remquoddPU3AS3i", double, double, int *);
LANES_BINARY_DECLARE(remainder)
VEXA_BIFL_HOST_FUNCTION(void, lanes_remquo_f, "lanes_remquo_f", const float *, const float *, float *, int *);
VEXA_BIFL_HOST_FUNCTION(void, lanes_remquo_d, "lanes_remquo_d", const double *, const double *, double *, int *);

namespace {

// MPFR's remainder and its quotient's low seven bits with the sign of x / y;
// the error of r, and whether quo is right (unchecked for a NaN result).
template <typename T> bool remquoMatches(T x, T y, T r, int quo, bool *quo_ok)
{
    // 200 bits hold the remainder exactly, since it fits the format of x and y. The three numbers
    // are set up and cleared together, and nothing returns in between.
    mpfr_t a, b, e;
    mpfr_inits2(200, a, b, e, (mpfr_ptr)0);
    mpfr_set_d(a, (double)x, MPFR_RNDN);
    mpfr_set_d(b, (double)y, MPFR_RNDN);
    long q = 0;
    mpfr_remquo(e, &q, a, b, MPFR_RNDN);
    double err = sizeof(T) == 4 ? bifl_ulp_error_f((float)r, e) : bifl_ulp_error_d((double)r, e);
    // The mask is applied to the magnitude and the sign put back afterwards: a quotient of -130
    // gives 130 & 127 = 2 and so -2. When the low seven bits are all zero, as for 128, the
    // expected value is 0 and the sign is lost.
    long low = (q < 0 ? -q : q) & 0x7f;
    *quo_ok = isnan(r) || quo == (q < 0 ? -low : low);
    mpfr_clears(a, b, e, (mpfr_ptr)0);
    return err == 0;
}

// remainder and remquo are exact (x - n y, n nearest x / y, the even one on a
// tie) over sampled pairs, every pair of special values, ties and operands
// far apart; remquo's quotient bits and sign; every pointer space; the
// width-generic forms lane for lane.
TEST(MathRemainder, ExactWithQuotientBits)
{
    std::vector<float> xs = bifl_samples_f(10000, 1e4f);
    std::vector<double> ds = bifl_samples_d(6000, 1e4);
    // Pairs with a quotient halfway between integers, where the even one is taken: 5 / 2 = 2.5
    // gives 2 and 7 / 2 = 3.5 gives 4. Exact multiples and -0 check the sign of a zero remainder.
    const float ties_f[][2] = {
        {5.0f, 2.0f}, {7.0f, 2.0f},  {-5.0f, 2.0f}, {3.0f, -2.0f}, {0x1p127f, 3.0f}, {0x1.8p-148f, 0x1p-149f},
        {2.5f, 1.0f}, {-0.0f, 1.0f}, {6.0f, 3.0f},  {-6.0f, 3.0f}};
    unsigned failures = 0;
    auto checkF = [&failures](float x, float y) {
        // 99 marks a quotient that was never stored.
        int q1 = 99, q2 = 99;
        float r = cl_remquo_private_f(x, y, &q1);
        float r2 = cl_remquo_global_f(x, y, &q2);
        bool quo_ok = false;
        // The order of the terms matters: remquoMatches writes quo_ok, which the next term reads.
        // The quotients of the two pointer spaces are compared only when the remainder isn't NaN,
        // and remainder itself must give the same bits as remquo.
        bool ok = remquoMatches<float>(x, y, r, q1, &quo_ok) && quo_ok && sameBits(r, r2) && (isnan(r) || q1 == q2) &&
                  sameBits(cl_remainder_f(x, y), r);
        if (!ok && failures++ < 8)
            ADD_FAILURE() << "remquo(" << show(x) << ", " << show(y) << ") = " << show(r) << ", " << q1;
    };
    auto checkD = [&failures](double x, double y) {
        int q1 = 99, q2 = 99;
        double r = cl_remquo_generic_d(x, y, &q1);
        double r2 = cl_remquo_local_d(x, y, &q2);
        bool quo_ok = false;
        bool ok = remquoMatches<double>(x, y, r, q1, &quo_ok) && quo_ok && sameBits(r, r2) && (isnan(r) || q1 == q2) &&
                  sameBits(cl_remainder_d(x, y), r);
        if (!ok && failures++ < 8)
            ADD_FAILURE() << "remquo(" << show(x) << ", " << show(y) << ") = " << show(r) << ", " << q1;
    };
    for (size_t i = 0; i < xs.size(); ++i)
        checkF(xs[i], xs[(i * 7919 + 13) % xs.size()]);
    for (size_t i = 0; i < ds.size(); ++i)
        checkD(ds[i], ds[(i * 7919 + 13) % ds.size()]);
    // The first 28 floats and 27 doubles are the special values, so these loops take each of their
    // pairs in both orders.
    for (size_t i = 0; i < 28; ++i)
        for (size_t j = 0; j < 28; ++j)
            checkF(xs[i], xs[j]);
    for (size_t i = 0; i < 27; ++i)
        for (size_t j = 0; j < 27; ++j)
            checkD(ds[i], ds[j]);
    for (const auto &t : ties_f) {
        checkF(t[0], t[1]);
        checkD(t[0], t[1]);
    }
    // Operands about 2100 binades apart force the longest reductions, once with a power of two and
    // once with a full significand.
    checkD(0x1p1023, 0x1p-1074 * 3);
    checkD(-0x1.fffffffffffffp1023, 0x1.8p-1070);
    EXPECT_EQ(failures, 0u);
    // Spelled out: the even quotient on ties, a zero with the sign of x.
    int q = 0;
    // 5 - 2 * 2 = 1 with the tie 2.5 going to 2. In the next case 7 / -2 = -3.5 goes to -4, which
    // leaves 7 - 8 = -1.
    EXPECT_EQ(cl_remquo_private_f(5.0f, 2.0f, &q), 1.0f);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(cl_remquo_private_f(7.0f, -2.0f, &q), -1.0f);
    EXPECT_EQ(q, -4);
    EXPECT_TRUE(sameBits(cl_remainder_d(-6.0, 3.0), -0.0));
    EXPECT_TRUE(isnan(cl_remainder_f(INFINITY, 1.0f)) && isnan(cl_remainder_d(1.0, 0.0)));
    // An infinite divisor leaves x as it is, the nearest quotient being 0.
    EXPECT_EQ(cl_remainder_d(3.0, INFINITY), 3.0);

    for (size_t i = 0; i + 10 <= 500; i += 5) {
        float fo[5];
        int fq[5], dq[5];
        double dout[5];
        lanes_remquo_f(&xs[i], &xs[i + 5], fo, fq);
        lanes_remquo_d(&ds[i], &ds[i + 5], dout, dq);
        float ro[5];
        lanes_remainder_f(&xs[i], &xs[i + 5], ro);
        for (int l = 0; l < 5; ++l) {
            // sq takes the float quotient first and the double one after, so the float lanes must
            // be checked before the second call overwrites it.
            int sq = 0;
            float r = cl_remquo_private_f(xs[i + l], xs[i + 5 + l], &sq);
            EXPECT_TRUE(sameBits(fo[l], r) && sameBits(ro[l], r) && (isnan(r) || fq[l] == sq)) << i + l;
            double rd = cl_remquo_generic_d(ds[i + l], ds[i + 5 + l], &sq);
            EXPECT_TRUE(sameBits(dout[l], rd) && (isnan(rd) || dq[l] == sq)) << i + l;
        }
    }
}

} // namespace

// The four lgamma_r symbols cover the four spaces of the sign pointer, two for each format. They
// return lgamma's value and store the sign of gamma.
VEXA_BIFL_HOST_FUNCTION(float, cl_lgamma_r_private_f, "_Z8lgamma_rfPi", float, int *);
VEXA_BIFL_HOST_FUNCTION(float, cl_lgamma_r_global_f, "_Z8lgamma_rfPU3AS1i", float, int *);
VEXA_BIFL_HOST_FUNCTION(double, cl_lgamma_r_local_d, "_Z8lgamma_rdPU3AS3i", double, int *);
VEXA_BIFL_HOST_FUNCTION(void, lanes_lgamma_r_f, "lanes_lgamma_r_f", const float *, float *, int *);
VEXA_BIFL_HOST_FUNCTION(void, lanes_lgamma_r_d, "lanes_lgamma_r_d", const double *, double *, int *);
VEXA_BIFL_HOST_FUNCTION(double, cl_lgamma_r_generic_d, "_Z8lgamma_rdPU3AS4i", double, int *);

namespace {

// lgamma's error in ULPs, but in ULPs of 1 where the result is below 1
// left of -2: there lgamma has its zeros, which the reflection
// ln(pi / |x sinpi(x)|) - lgamma(-x) reaches by cancellation, so the
// error is bounded absolutely.
template <typename T> double lgammaError(T x, T got)
{
    mpfr_t a, r;
    mpfr_inits2(200, a, r, (mpfr_ptr)0);
    mpfr_set_d(a, (double)x, MPFR_RNDN);
    int sign;
    mpfr_lgamma(r, &sign, a, MPFR_RNDN);
    double e = sizeof(T) == 4 ? bifl_ulp_error_f((float)got, r) : bifl_ulp_error_d((double)got, r);
    // Where |r| is below 1 its own ULP shrinks with it: at 2^-10 a float's is 2^-33, while the
    // measure used here stays at 2^-23. The isfinite test keeps an infinite error, so a NaN or
    // infinite result in this region still fails.
    if (x < -2 && mpfr_cmpabs_ui(r, 1) < 0 && isfinite(e)) {
        mpfr_t g;
        mpfr_init2(g, 200);
        mpfr_set_d(g, (double)got, MPFR_RNDN);
        mpfr_sub(g, g, r, MPFR_RNDN);
        mpfr_abs(g, g, MPFR_RNDN);
        // 2^-23 and 2^-52 are the ULPs of 1 for float and double, so this scaling turns the
        // absolute difference into that unit.
        mpfr_mul_2si(g, g, sizeof(T) == 4 ? 23 : 52, MPFR_RNDN);
        e = mpfr_get_d(g, MPFR_RNDN);
        mpfr_clear(g);
    }
    mpfr_clears(a, r, (mpfr_ptr)0);
    return e;
}

// Each x: lgamma within 16 ULP (lgammaError's measure), both lgamma_r forms
// the same value with the C library's sign, but 0 at the poles (the zeros
// and the negative integers), where OpenCL C has gamma without a sign; the
// worst error.
template <typename T>
double checkLgamma(const std::vector<T> &xs, T (*lg)(T), T (*lg_r1)(T, int *), T (*lg_r2)(T, int *),
                   T (*reference_r)(T, int *), unsigned &failures)
{
    double worst = 0;
    for (T x : xs) {
        // 7 is no valid sign, so a form that doesn't store one fails the comparison.
        int s1 = 7, s2 = 7, ref_sign = 7;
        T got = lg(x);
        double e = lgammaError(x, got);
        // Once worst is NaN it stays so, since later errors don't compare greater than NaN.
        worst = e > worst || isnan(e) ? e : worst;
        T r1 = lg_r1(x, &s1);
        T r2 = lg_r2(x, &s2);
        (void)reference_r(x, &ref_sign);
        // x == 0 takes in both zeros. -infinity equals its own floor, so isfinite has to exclude
        // it; there the C library's sign stands. Floats from 2^23 up in magnitude are integers, so
        // the large negative ones are all poles.
        if (x == 0 || (x < 0 && isfinite(x) && x == floor(x)))
            ref_sign = 0;
        bool ok = e <= 16 && sameBits(r1, got) && sameBits(r2, got) && s1 == ref_sign && s2 == ref_sign;
        if (!ok && failures++ < 8)
            ADD_FAILURE() << "lgamma(" << show(x) << ") = " << show(got) << ": " << e << " ulp, sign " << s1 << " for "
                          << ref_sign;
    }
    return worst;
}

// lgamma and lgamma_r within 16 ULP over the samples, the special values,
// the poles and a run of values on both sides of the overflow; lgamma_r's
// sign as C gives it but 0 at the poles, in every space; the
// width-generic form lane for lane.
TEST(MathGamma, LgammaWithinLimitAndSign)
{
    std::vector<float> xs = bifl_samples_f(40000, 1e3f);
    std::vector<double> ds = bifl_samples_d(20000, 1e3);
    // Added by hand because random samples seldom hit them exactly: poles, the zeros at 1 and 2,
    // and points between poles where gamma's sign changes from one interval to the next.
    for (float x : {0x1.895f1cp+121f, -1.0f, -2.0f, -100.0f, -0x1p30f, 1.0f, 2.0f, -2.5f, -3.5f, -0.5f})
        xs.push_back(x);
    for (double x : {0x1.d2e8e3cae4b2dp+1013, -1.0, -2.0, -171.0, -0x1p60, 1.0, 2.0, -2.5, -0.5})
        ds.push_back(x);
    // Near 4.085e36, x (ln x - 1) reaches FLT_MAX, so lgamma overflows there although x itself is
    // far from the limit. The second start value plays the same part for double.
    float fup = 4.0850033658668733e36f, fdown = fup;
    double dup = 2.5599833278516385e305, ddown = dup;
    for (int i = 0; i < 2000; ++i) {
        // The assignment inside push_back moves the walk on, so each turn stores the next
        // neighbour; the start value itself isn't stored.
        xs.push_back(fup = nextafterf(fup, INFINITY));
        xs.push_back(fdown = nextafterf(fdown, 0));
        ds.push_back(dup = nextafter(dup, INFINITY));
        ds.push_back(ddown = nextafter(ddown, 0));
    }
    unsigned failures = 0;
    // The two runs share the failure counter, so the eight messages are for float and double
    // together. The worst errors are shown only if the check after them fails.
    double worst_f =
        checkLgamma<float>(xs, cl_lgamma_f, cl_lgamma_r_private_f, cl_lgamma_r_global_f, lgammaf_r, failures);
    double worst_d =
        checkLgamma<double>(ds, cl_lgamma_d, cl_lgamma_r_local_d, cl_lgamma_r_generic_d, lgamma_r, failures);
    EXPECT_EQ(failures, 0u) << "worst " << worst_f << " (float), " << worst_d << " (double)";
    // Spelled out: the poles, the infinities, the zeros at 1 and 2.
    for (double x : {0.0, -0.0, -1.0, -3.0, -1e300, (double)INFINITY, -(double)INFINITY}) {
        EXPECT_EQ(cl_lgamma_d(x), INFINITY) << x;
        EXPECT_EQ(cl_lgamma_f((float)x), INFINITY) << x;
    }
    // Both zeros of lgamma must come out as +0; an ULP limit alone would not show the expected
    // value this plainly.
    EXPECT_TRUE(sameBits(cl_lgamma_d(1.0), 0.0) && sameBits(cl_lgamma_f(2.0f), 0.0f));
    int sign = 7;
    // The sign is 0 at a pole, for zeros and negative integers alike; -2^60 below checks one too
    // large to have neighbours that aren't integers.
    cl_lgamma_r_private_f(-0.0f, &sign);
    EXPECT_EQ(sign, 0);
    cl_lgamma_r_global_f(-3.0f, &sign);
    EXPECT_EQ(sign, 0);
    cl_lgamma_r_generic_d(-0x1p60, &sign);
    EXPECT_EQ(sign, 0);
    cl_lgamma_r_local_d(-(double)INFINITY, &sign);
    EXPECT_EQ(sign, 1);
    cl_lgamma_r_local_d(-0.5, &sign);
    // Gamma is negative between -1 and 0 and positive between -2 and -1, so -0.5 and -1.5 must
    // give opposite signs.
    EXPECT_EQ(sign, -1);
    cl_lgamma_r_local_d(-1.5, &sign);
    EXPECT_EQ(sign, 1);

    // The first 2000 samples are enough for 400 groups, and they include the special values at the
    // front of the lists.
    for (size_t i = 0; i + 5 <= 2000; i += 5) {
        float fo[5];
        double dout[5];
        lanes_lgamma_f(&xs[i], fo);
        lanes_lgamma_d(&ds[i], dout);
        for (int l = 0; l < 5; ++l) {
            EXPECT_TRUE(sameBits(fo[l], cl_lgamma_f(xs[i + l]))) << show(xs[i + l]);
            EXPECT_TRUE(sameBits(dout[l], cl_lgamma_d(ds[i + l]))) << show(ds[i + l]);
        }
    }
    // The width-generic lgamma_r: each lane's value and sign as the scalar
    // form's, with poles, negative and positive gamma side by side.
    const float fx[10] = {-3.0f, -0.5f, -1.5f, 0.0f, 2.5f, -0.0f, -2.5f, -0x1p30f, -INFINITY, NAN};
    const double dx[10] = {-1.0, -2.5, 0.0, -3.5, 7.0, -0x1p60, -0.25, -0.0, INFINITY, -171.5};
    // Two groups of five from each array of ten. The inputs are ordered so that neighbouring lanes
    // need different signs.
    for (int group = 0; group < 2; ++group) {
        float fo[5];
        double dout[5];
        int fs[5], dsg[5];
        lanes_lgamma_r_f(&fx[5 * group], fo, fs);
        lanes_lgamma_r_d(&dx[5 * group], dout, dsg);
        for (int l = 0; l < 5; ++l) {
            int f_sign = 7, d_sign = 7;
            EXPECT_TRUE(sameBits(fo[l], cl_lgamma_r_private_f(fx[5 * group + l], &f_sign))) << fx[5 * group + l];
            EXPECT_TRUE(sameBits(dout[l], cl_lgamma_r_local_d(dx[5 * group + l], &d_sign))) << dx[5 * group + l];
            // The scalar call above has filled f_sign, so the signs can be compared only after the
            // values. They are compared for the NaN lane too.
            EXPECT_EQ(fs[l], f_sign) << fx[5 * group + l];
            EXPECT_EQ(dsg[l], d_sign) << dx[5 * group + l];
        }
    }
}

// The special values of erf, erfc and tgamma: tgamma is NaN at the negative
// integers and -infinity, an infinity of x's sign at the zeros; below the
// largest negative arguments it is a zero of the right sign.
TEST(MathGamma, SpecialValues)
{
    // Exact values are asked for here, where the table's limit of 16 ULP would let a near miss
    // through: tgamma(5) must be 24 and not a neighbour. At -200.5 gamma is negative and too small
    // for a double, so -0 is expected; one interval further, at -201.5, it is +0.
    const struct {
        double got, expected;
    } cases[] = {
        {cl_erf_f(INFINITY), 1.0},         {cl_erf_d(-INFINITY), -1.0},    {cl_erf_f(-0.0f), -0.0},
        {cl_erfc_d(INFINITY), 0.0},        {cl_erfc_f(-INFINITY), 2.0},    {cl_erfc_d(30.0), 0.0},
        {cl_erfc_d(-30.0), 2.0},           {cl_tgamma_f(0.0f), INFINITY},  {cl_tgamma_d(-0.0), -INFINITY},
        {cl_tgamma_d(INFINITY), INFINITY}, {cl_tgamma_d(172.0), INFINITY}, {cl_tgamma_f(36.0f), INFINITY},
        {cl_tgamma_d(1.0), 1.0},           {cl_tgamma_f(5.0f), 24.0},      {cl_tgamma_d(-0x1.8p60 - 0.0), NAN},
        {cl_tgamma_d(-200.5), -0.0},       {cl_tgamma_d(-201.5), 0.0},     {cl_tgamma_f(-50.5f), -0.0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_TRUE(sameBits(cases[i].got, cases[i].expected))
            << "case " << i << ": " << show(cases[i].got) << " for " << show(cases[i].expected);
    // The larger values are integers in both formats, so the cast to float still lands on a pole.
    for (double x : {-1.0, -2.0, -170.0, -1e10, -0x1p52, -(double)INFINITY}) {
        EXPECT_TRUE(isnan(cl_tgamma_d(x))) << x;
        EXPECT_TRUE(isnan(cl_tgamma_f((float)x))) << x;
    }
}

} // namespace

// Declares the float and double forms for vector width N, with one int exponent for all lanes. N
// is pasted into both the C++ name and the symbol.
#define LDEXP_SCALAR_DECLARE(N)                                                                                        \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_ldexp_scalar_float##N, "lanes_ldexp_scalar_float" #N, const float *, int,      \
                            float *);                                                                                  \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_ldexp_scalar_double##N, "lanes_ldexp_scalar_double" #N, const double *, int,   \
                            double *);
LDEXP_SCALAR_DECLARE(2)
LDEXP_SCALAR_DECLARE(3)
LDEXP_SCALAR_DECLARE(4)
LDEXP_SCALAR_DECLARE(8)
LDEXP_SCALAR_DECLARE(16)

namespace {

// ldexp of a vector with one exponent: every lane is the scalar ldexp of
// that lane with the same exponent, at every width, for exponents that
// overflow, underflow into the subnormals and past them.
TEST(MathExact, LdexpVectorWithScalarExponent)
{
    // The width says how many results of a form are valid; both function pointers in a row belong
    // to that width.
    const struct {
        int width;
        void (*f)(const float *, int, float *);
        void (*d)(const double *, int, double *);
    } widths[] = {{2, lanes_ldexp_scalar_float2, lanes_ldexp_scalar_double2},
                  {3, lanes_ldexp_scalar_float3, lanes_ldexp_scalar_double3},
                  {4, lanes_ldexp_scalar_float4, lanes_ldexp_scalar_double4},
                  {8, lanes_ldexp_scalar_float8, lanes_ldexp_scalar_double8},
                  {16, lanes_ldexp_scalar_float16, lanes_ldexp_scalar_double16}};
    std::vector<float> xs = bifl_samples_f(200, 100);
    std::vector<double> ds = bifl_samples_d(200, 100);
    // Exponents such as 300 and -1100 go beyond one format but not always the other: 2^300
    // overflows a float and is an ordinary double, while 2^-1100 is below the smallest subnormal
    // of both.
    for (const auto &w : widths)
        for (int n : {0, 1, -1, 100, -140, 300, -1100, 2000})
            for (size_t i = 0; i + 16 <= 400; i += 16) {
                // The buffers have room for the widest form. Groups start 16 samples apart at
                // every width, so a form of width 3 is checked on the first three of each group.
                float fo[16];
                double dout[16];
                w.f(&xs[i], n, fo);
                w.d(&ds[i], n, dout);
                for (int l = 0; l < w.width; ++l) {
                    // The reference is the C library's ldexp and not the scalar built-in, so these
                    // forms are checked on their own and not just for agreement.
                    EXPECT_TRUE(sameBits(fo[l], ldexpf(xs[i + l], n))) << w.width << " " << show(xs[i + l]) << " " << n;
                    EXPECT_TRUE(sameBits(dout[l], ldexp(ds[i + l], n)))
                        << w.width << " " << show(ds[i + l]) << " " << n;
                }
            }
}

} // namespace
