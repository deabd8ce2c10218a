// The power built-ins against MPFR (pow, powr, pown, rootn: 16 ULP), over
// sampled pairs and every pair of special values, and the fast forms the
// replacement pass redirects to.

#include "bifl_math_reference.h"

#include "vexa_bifl_host.h"

#include <gtest/gtest.h>

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <string>

// One use declares four host functions: the scalar float and double forms under the given mangled
// names, and two array forms whose symbol is built from the name, so pow yields cl_pow_f,
// cl_pow_d, lanes_pow_f and lanes_pow_d. The last line carries its own semicolon, so the uses
// below have none.
#define MATH_BINARY(name, f, d)                                                                                        \
    VEXA_BIFL_HOST_FUNCTION(float, cl_##name##_f, f, float, float);                                                    \
    VEXA_BIFL_HOST_FUNCTION(double, cl_##name##_d, d, double, double);                                                 \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_f, "lanes_" #name "_f", const float *, const float *, float *);       \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_d, "lanes_" #name "_d", const double *, const double *, double *);
// Same four declarations for built-ins with an integer exponent: the second argument is int in
// both precisions, and the array forms read it from a const int array.
#define MATH_INT(name, f, d)                                                                                           \
    VEXA_BIFL_HOST_FUNCTION(float, cl_##name##_f, f, float, int);                                                      \
    VEXA_BIFL_HOST_FUNCTION(double, cl_##name##_d, d, double, int);                                                    \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_f, "lanes_" #name "_f", const float *, const int *, float *);         \
    VEXA_BIFL_HOST_FUNCTION(void, lanes_##name##_d, "lanes_" #name "_d", const double *, const int *, double *);

// The strings are Itanium-mangled names, so the letters after the name must agree with the
// declared parameters: ff and dd for two floats or doubles, fi and di for an int exponent.
MATH_BINARY(pow, "_Z3powff", "_Z3powdd")
MATH_BINARY(powr, "_Z4powrff", "_Z4powrdd")
MATH_INT(pown, "_Z4pownfi", "_Z4powndi")
MATH_INT(rootn, "_Z5rootnfi", "_Z5rootndi")
VEXA_BIFL_HOST_FUNCTION(float, cl_pown_fast, "_Z11__pown_fastfi", float, int);
VEXA_BIFL_HOST_FUNCTION(float, cl_pown_fast_ftz, "_Z15__pown_fast_ftzfi", float, int);
VEXA_BIFL_HOST_FUNCTION(float, cl_powr_fast, "_Z11__powr_fastff", float, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_powr_fast_ftz, "_Z15__powr_fast_ftzff", float, float);
// Held to bit-for-value equality with cl_pown_f further down, unlike the fast forms, which get a
// tolerance.
VEXA_BIFL_HOST_FUNCTION(float, cl_pown_strict, "_Z13__pown_strictfi", float, int);
VEXA_BIFL_HOST_FUNCTION(float, cl_half_powr, "_Z9half_powrff", float, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_native_powr, "_Z11native_powrff", float, float);
VEXA_BIFL_HOST_FUNCTION(float, cl_half_sin, "_Z8half_sinf", float);
VEXA_BIFL_HOST_FUNCTION(float, cl_half_cos, "_Z8half_cosf", float);
VEXA_BIFL_HOST_FUNCTION(float, cl_half_tan, "_Z8half_tanf", float);
VEXA_BIFL_HOST_FUNCTION(float, cl_native_tan, "_Z10native_tanf", float);

namespace {

// Takes a signed root, so the negative exponents of kExponents reach MPFR unchanged.
int mpfrRootn(mpfr_ptr r, mpfr_srcptr x, long n, mpfr_rnd_t rnd)
{
    return mpfr_rootn_si(r, x, n, rnd);
}

int mpfrPown(mpfr_ptr r, mpfr_srcptr x, long n, mpfr_rnd_t rnd)
{
    return mpfr_pow_si(r, x, n, rnd);
}

// The exponent is long, as in MPFR's _si functions; each int, INT_MIN included, widens to it
// without loss.
typedef int (*mpfr_int_fn)(mpfr_ptr, mpfr_srcptr, long, mpfr_rnd_t);

// Error of got in ULP against a 200-bit reference. A float converts to 200 bits exactly, so the
// only rounding in the reference is that of fn, far below a float's 24 bits.
double errorIntF(mpfr_int_fn fn, float x, int n, float got)
{
    mpfr_t a, r;
    // The argument list is variadic and ends at a null mpfr_ptr. The cast is needed: a bare 0
    // would be passed as an int, which need not have a pointer's size.
    mpfr_inits2(200, a, r, (mpfr_ptr)0);
    mpfr_set_flt(a, x, MPFR_RNDN);
    fn(r, a, n, MPFR_RNDN);
    double e = bifl_ulp_error_f(got, r);
    mpfr_clears(a, r, (mpfr_ptr)0);
    return e;
}

double errorIntD(mpfr_int_fn fn, double x, int n, double got)
{
    mpfr_t a, r;
    mpfr_inits2(200, a, r, (mpfr_ptr)0);
    mpfr_set_d(a, x, MPFR_RNDN);
    fn(r, a, n, MPFR_RNDN);
    double e = bifl_ulp_error_d(got, r);
    mpfr_clears(a, r, (mpfr_ptr)0);
    return e;
}

// Hexadecimal floating point is exact, so the printed arguments of a failing case can be pasted
// back to reproduce it. Floats widen to double without change.
std::string show(double x)
{
    char b[64];
    snprintf(b, sizeof b, "%a", x);
    return b;
}

// Stricter than == for zeros, as +0 and -0 differ in their bits, and looser for NaNs, where any
// two match whatever their payload or sign.
bool sameBits(double a, double b)
{
    return memcmp(&a, &b, 8) == 0 || (isnan(a) && isnan(b));
}

bool sameBits(float a, float b)
{
    return memcmp(&a, &b, 4) == 0 || (isnan(a) && isnan(b));
}

// Exponents: the special ones of pow (halves, integers odd and even, huge)
// and samples near 1 and over the whole range.
std::vector<float> exponentsF()
{
    // The extras go at the end because the tests read the special values from the front of this
    // list. 0x1.fffffep23f is 16777215, the largest odd float; from 0x1p24f upwards every float is
    // an even integer, so the group straddles the point where a negative base stops giving
    // negative powers.
    std::vector<float> v = bifl_samples_f(3000, 40);
    const float extra[] = {0.5f, -0.5f, 1.5f, -1.5f, 7.0f, -7.0f, 8.0f, 0x1p24f, 0x1p24f + 2, 0x1.fffffep23f, 1e30f};
    v.insert(v.end(), extra, extra + sizeof extra / sizeof extra[0]);
    return v;
}

std::vector<double> exponentsD()
{
    // The same boundary for doubles: 0x1.fffffffffffffp52 is 2^53 - 1, the largest odd double, and
    // 0x1p53 and its successor are even.
    std::vector<double> v = bifl_samples_d(2000, 300);
    const double extra[] = {0.5, -0.5, 1.5, -1.5, 7.0, -7.0, 8.0, 0x1p53, 0x1p53 + 2, 0x1.fffffffffffffp52, 1e300};
    v.insert(v.end(), extra, extra + sizeof extra / sizeof extra[0]);
    return v;
}

// OpenCL C gives powr a NaN for every NaN argument, also powr(1, NaN),
// which MPFR's powr makes 1.
double binaryError(const char *name, bifl_mpfr_binary fn, float x, float y, float got)
{
    // Only powr takes this path; pow with a NaN argument is still judged by MPFR. A wrong result
    // returns INFINITY, which fails any ULP limit.
    if (strcmp(name, "powr") == 0 && (isnan(x) || isnan(y)))
        return isnan(got) ? 0 : INFINITY;
    return bifl_error_binary_f(fn, x, y, got);
}

double binaryError(const char *name, bifl_mpfr_binary fn, double x, double y, double got)
{
    if (strcmp(name, "powr") == 0 && (isnan(x) || isnan(y)))
        return isnan(got) ? 0 : INFINITY;
    return bifl_error_binary_d(fn, x, y, got);
}

// One row per built-in under test. A single MPFR function serves both precisions, since the error
// helpers do the conversion to and from float or double.
struct Binary {
    const char *name;
    float (*f)(float, float);
    double (*d)(double, double);
    void (*lanes_f)(const float *, const float *, float *);
    void (*lanes_d)(const double *, const double *, double *);
    bifl_mpfr_binary reference;
};

const Binary kBinary[] = {
    {"pow", cl_pow_f, cl_pow_d, lanes_pow_f, lanes_pow_d, mpfr_pow},
    {"powr", cl_powr_f, cl_powr_d, lanes_powr_f, lanes_powr_d, mpfr_powr},
};

class MathPower : public ::testing::TestWithParam<Binary> {};

TEST_P(MathPower, FloatWithin16Ulp)
{
    const Binary &b = GetParam();
    std::vector<float> xs = bifl_samples_f(6000, 8);
    std::vector<float> ys = exponentsF();
    unsigned failures = 0;
    double worst = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t k = 0; k < 6; ++k) {
            // Each x meets six exponents spread over the list by the strides 7 and 1013: i = 2, k
            // = 3 gives 14 + 3039 = 3053, then reduced by the list's size.
            float x = xs[i], y = ys[(i * 7 + k * 1013) % ys.size()];
            // The k < 1 test runs the sweep once for each x instead of six times, giving 28 * 28 =
            // 784 pairs. It relies on both lists having their special values in the first 28
            // places.
            if (i < 28 && k < 1) // every special value against every special one
                for (size_t j = 0; j < 28; ++j) {
                    float got = b.f(x, ys[j]);
                    double e = binaryError(b.name, b.reference, x, ys[j], got);
                    // Written as !(e <= 16) so that a NaN error also fails. The counter advances
                    // only on a failure, so it holds the full total while just the first eight are
                    // printed.
                    if (!(e <= 16) && failures++ < 8)
                        ADD_FAILURE() << b.name << "(" << show(x) << ", " << show(ys[j]) << ") = " << show(got);
                }
            float got = b.f(x, y);
            double e = binaryError(b.name, b.reference, x, y, got);
            // A NaN error never compares greater and so leaves worst alone; the failure count is
            // what catches it.
            worst = e > worst ? e : worst;
            if (!(e <= 16) && failures++ < 8)
                ADD_FAILURE() << b.name << "(" << show(x) << ", " << show(y) << ") = " << show(got) << ": " << e;
        }
    EXPECT_EQ(failures, 0u);
    EXPECT_LE(worst, 16);
}

TEST_P(MathPower, DoubleWithin16Ulp)
{
    const Binary &b = GetParam();
    std::vector<double> xs = bifl_samples_d(3000, 8);
    std::vector<double> ys = exponentsD();
    unsigned failures = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t k = 0; k < 4; ++k) {
            double x = xs[i], y = ys[(i * 7 + k * 1013) % ys.size()];
            // The double list is swept over its first 27 entries, not 28 as for float, giving 729
            // pairs.
            if (i < 27 && k < 1)
                for (size_t j = 0; j < 27; ++j) {
                    double got = b.d(x, ys[j]);
                    double e = binaryError(b.name, b.reference, x, ys[j], got);
                    if (!(e <= 16) && failures++ < 8)
                        ADD_FAILURE() << b.name << "(" << show(x) << ", " << show(ys[j]) << ") = " << show(got);
                }
            double got = b.d(x, y);
            double e = binaryError(b.name, b.reference, x, y, got);
            if (!(e <= 16) && failures++ < 8)
                ADD_FAILURE() << b.name << "(" << show(x) << ", " << show(y) << ") = " << show(got) << ": " << e;
        }
    EXPECT_EQ(failures, 0u);
}

TEST_P(MathPower, WidthGenericFormMatchesScalarLaneForLane)
{
    const Binary &b = GetParam();
    std::vector<float> xs = bifl_samples_f(500, 8), ys = exponentsF();
    // Steps through whole groups of five and drops a shorter tail, as the array form reads five
    // elements from each pointer.
    for (size_t i = 0; i + 5 <= xs.size(); i += 5) {
        float out[5];
        // The modulus is five short of the size so that all five exponents stay in bounds: with 20
        // exponents the start is at most 14 and the last one read is 18. The list must hold more
        // than five. The scalar call below repeats the same index.
        b.lanes_f(&xs[i], &ys[i % (ys.size() - 5)], out);
        for (int l = 0; l < 5; ++l)
            ASSERT_TRUE(sameBits(out[l], b.f(xs[i + l], ys[i % (ys.size() - 5) + l]))) << b.name << " " << i + l;
    }
    std::vector<double> ds = bifl_samples_d(500, 8), es = exponentsD();
    for (size_t i = 0; i + 5 <= ds.size(); i += 5) {
        double out[5];
        b.lanes_d(&ds[i], &es[i % (es.size() - 5)], out);
        for (int l = 0; l < 5; ++l)
            ASSERT_TRUE(sameBits(out[l], b.d(ds[i + l], es[i % (es.size() - 5) + l]))) << b.name << " " << i + l;
    }
}

// The row's name becomes the test's suffix, as in Bifl/MathPower.FloatWithin16Ulp/pow, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bifl, MathPower, ::testing::ValuesIn(kBinary),
                         [](const ::testing::TestParamInfo<Binary> &info) { return std::string(info.param.name); });

// 0x1000001 is 2^24 + 1, odd but not a float: converted to float it becomes 2^24, which is even,
// and a negative base would lose its sign. INT_MIN has no positive counterpart in int, so negating
// it overflows.
const int kExponents[] = {0,   1,    -1,  2,    -2,   3,     -3,        5,          -7,      10,      24,    -24,
                          100, -100, 149, -149, 1000, -1000, 0x1000001, -0x1000001, INT_MAX, INT_MIN, 12345, -54321};

struct IntForm {
    const char *name;
    float (*f)(float, int);
    double (*d)(double, int);
    void (*lanes_f)(const float *, const int *, float *);
    void (*lanes_d)(const double *, const int *, double *);
    mpfr_int_fn reference;
};

const IntForm kIntForms[] = {
    {"pown", cl_pown_f, cl_pown_d, lanes_pown_f, lanes_pown_d, mpfrPown},
    {"rootn", cl_rootn_f, cl_rootn_d, lanes_rootn_f, lanes_rootn_d, mpfrRootn},
};

class MathIntPower : public ::testing::TestWithParam<IntForm> {};

TEST_P(MathIntPower, FloatAndDoubleWithin16Ulp)
{
    const IntForm &p = GetParam();
    std::vector<float> xs = bifl_samples_f(1500, 4);
    std::vector<double> ds = bifl_samples_d(1000, 4);
    unsigned failures = 0;
    // Every exponent is tried with every sample here, rather than by strides. Floats and doubles
    // share one failure counter, so at most eight messages appear for both together.
    for (int n : kExponents) {
        for (float x : xs) {
            float got = p.f(x, n);
            if (!(errorIntF(p.reference, x, n, got) <= 16) && failures++ < 8)
                ADD_FAILURE() << p.name << "(" << show(x) << ", " << n << ") = " << show(got);
        }
        for (double x : ds) {
            double got = p.d(x, n);
            if (!(errorIntD(p.reference, x, n, got) <= 16) && failures++ < 8)
                ADD_FAILURE() << p.name << "(" << show(x) << ", " << n << ") = " << show(got);
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST_P(MathIntPower, WidthGenericFormMatchesScalarLaneForLane)
{
    const IntForm &p = GetParam();
    std::vector<float> xs = bifl_samples_f(200, 4);
    std::vector<double> ds = bifl_samples_d(200, 4);
    const size_t ne = sizeof kExponents / sizeof kExponents[0];
    for (size_t i = 0; i + 5 <= xs.size(); i += 5) {
        int ns[5];
        // Neighbouring entries give the lanes different signs and parities. The index wraps at 24:
        // at i = 20 the lanes get INT_MAX, INT_MIN, 12345, -54321 and 0.
        for (int l = 0; l < 5; ++l)
            ns[l] = kExponents[(i + l) % ne];
        float out[5];
        double dout[5];
        p.lanes_f(&xs[i], ns, out);
        // The loop is bounded by the float list, so the double index is wrapped on its own to stay
        // within ds.
        p.lanes_d(&ds[i % (ds.size() - 5)], ns, dout);
        for (int l = 0; l < 5; ++l) {
            ASSERT_TRUE(sameBits(out[l], p.f(xs[i + l], ns[l]))) << p.name << " " << i + l;
            ASSERT_TRUE(sameBits(dout[l], p.d(ds[i % (ds.size() - 5) + l], ns[l]))) << p.name << " " << i + l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bifl, MathIntPower, ::testing::ValuesIn(kIntForms),
                         [](const ::testing::TestParamInfo<IntForm> &info) { return std::string(info.param.name); });

// The fast forms: the short exponential and logarithm, so only roughly
// right, but with the sign of odd powers, x^0 = 1 and, for the _ftz forms,
// subnormal arguments and results flushed to zero.
TEST(MathFastPower, ShapesOfTheFastForms)
{
    const struct {
        float x;
        int n;
        float expected;
    } cases[] = {{2.0f, 10, 1024.0f}, {-2.0f, 3, -8.0f}, {-2.0f, 4, 16.0f},     {3.0f, -2, 1.0f / 9},
                 {0.5f, 0, 1.0f},     {-5.0f, 0, 1.0f},  {1.5f, 7, 17.0859375f}};
    for (const auto &c : cases) {
        // The tolerance is relative, 0.1 percent of the result: 2^10 may be off by 1.024.
        EXPECT_NEAR(cl_pown_fast(c.x, c.n), c.expected, fabsf(c.expected) * 1e-3f) << c.x << "^" << c.n;
        EXPECT_NEAR(cl_pown_fast_ftz(c.x, c.n), c.expected, fabsf(c.expected) * 1e-3f) << c.x << "^" << c.n;
        EXPECT_EQ(cl_pown_strict(c.x, c.n), cl_pown_f(c.x, c.n)) << c.x << "^" << c.n;
        // powr is defined only for bases that are not negative, so the rows with a negative x skip
        // it. The exponents are small enough to be exact as floats.
        if (c.x > 0) {
            EXPECT_NEAR(cl_powr_fast(c.x, (float)c.n), c.expected, fabsf(c.expected) * 1e-3f);
            EXPECT_NEAR(cl_powr_fast_ftz(c.x, (float)c.n), c.expected, fabsf(c.expected) * 1e-3f);
        }
    }
    // A subnormal base is zero to the flushing forms: 0^3 = 0, 0^-1 = inf.
    EXPECT_EQ(cl_pown_fast_ftz(1e-40f, 3), 0.0f);
    EXPECT_EQ(cl_pown_fast_ftz(1e-40f, -1), INFINITY);
    // The flush must keep the sign: -1e-40 becomes -0, and an odd negative power of -0 is
    // -infinity.
    EXPECT_EQ(cl_pown_fast_ftz(-1e-40f, -1), -INFINITY);
    // A subnormal result is flushed too.
    EXPECT_EQ(cl_powr_fast_ftz(0x1p-70f, 2.0f), 0.0f);
}

// The half_ forms within OpenCL's 8192 ULP over their range (|x| <= 2^16
// for the trigonometric ones; here a sample of moderate arguments), on the
// target's short sequences.
TEST(MathHalfForms, WithinTheirLimit)
{
    std::vector<float> xs = bifl_samples_f(3000, 100);
    unsigned failures = 0;
    for (float x : xs) {
        // The negated comparison drops NaN as well as infinities and large values, which also
        // keeps the index computed from x below small.
        if (!(fabsf(x) <= 100) || x == 0)
            continue;
        struct {
            const char *name;
            float got;
            bifl_mpfr_unary ref;
        } rows[] = {{"half_sin", cl_half_sin(x), mpfr_sin},
                    {"half_cos", cl_half_cos(x), mpfr_cos},
                    {"half_tan", cl_half_tan(x), mpfr_tan}};
        for (const auto &r : rows)
            if (!(bifl_error_unary_f(r.ref, x, r.got) <= 8192) && failures++ < 8)
                ADD_FAILURE() << r.name << "(" << show(x) << ") = " << show(r.got);
        // Picks an exponent from the same samples by the size of x: 3.5 * 7 = 24.5 selects entry
        // 24. With |x| at most 100 the product stays within 700, so the cast is well defined.
        float y = xs[(size_t)(fabsf(x) * 7) % xs.size()];
        if (x > 0 && fabsf(y) <= 10 && y != 0) {
            if (!(bifl_error_binary_f(mpfr_powr, x, y, cl_half_powr(x, y)) <= 8192) && failures++ < 8)
                ADD_FAILURE() << "half_powr(" << show(x) << ", " << show(y) << ")";
            float p = cl_powr_f(x, y);
            // native_powr is compared with cl_powr_f, not MPFR, to within 1 percent. The bounds
            // leave out results near overflow and underflow, where a relative tolerance means
            // little.
            if (isfinite(p) && fabsf(p) > 1e-30f && fabsf(p) < 1e30f) {
                EXPECT_NEAR(cl_native_powr(x, y), p, fabsf(p) * 1e-2f) << x << " " << y;
            }
        }
        // native_tan: the short sequences, roughly tan away from its poles.
        if (fabsf(x) < 1.2f) {
            // The bound is absolute near zero and grows with the tangent: close to x = 1.2, where
            // tan is about 2.57, it allows about 0.0036.
            EXPECT_NEAR(cl_native_tan(x), tanf(x), 1e-3f * (1 + fabsf(tanf(x)))) << x;
        }
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace
