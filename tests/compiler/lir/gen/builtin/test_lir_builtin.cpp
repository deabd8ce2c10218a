// Built-in math on constants: the GPU's chains at their special operands,
// the target context, the scalar and vector entry points of the front end,
// and the narrowing and determinant steps they share with it.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <functional>
#include <vector>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/gen/builtin/vexa_lir_builtin.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Compares folded constants with expected results, mostly bit for bit and within a tolerance where
// the target's approximation shows. The softfloat_f32 chains take and return binary32 patterns,
// while the front end's entry points work on 64-bit cells holding a binary64 pattern or an
// integer; d and v convert between double and cell. Types are built by hand with scalar, vector
// and matrix, and the vector built-ins go through run, which also watches for a write past the
// expected results. The tests share no state, so each can run alone.
const uint32_t ONE = 0x3f800000, INF = 0x7f800000, NEG = 0x80000000;
const uint32_t HALF_PI = 0x3fc90fdb, PI = 0x40490fdb;

bool is_nan(uint32_t x)
{
    // Dropping the sign leaves exponent and fraction; above the infinity pattern the exponent is
    // all ones and the fraction nonzero. 0x7fc00000 qualifies, 0x7f800000 itself does not.
    return (x & 0x7fffffff) > INF;
}

// Gives the cell form of a double by copying its bits, which keeps the sign of a zero and a NaN's
// payload. A numeric cast would lose the fraction.
uint64_t d(double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    return u;
}

double v(uint64_t u)
{
    double x;
    memcpy(&x, &u, 8);
    return x;
}

// The call is held as a function so that it runs inside the checking loop, where a mismatch is
// reported next to its own label.
struct Case {
    const char *what;
    std::function<uint32_t()> call;
    uint32_t expected;
};

TEST(LirMathfn, SpecialOperandsThroughTheChains)
{
    // Expected values are whole patterns, so the sign of a zero and the payload of a NaN count
    // too. Quietening sets the top fraction bit and keeps the rest: 0x7f800001 becomes 0x7fc00001.
    const Case cases[] = {
        {"atan(+inf)", [] { return softfloat_f32_atan(INF); }, HALF_PI},
        {"atan(-inf)", [] { return softfloat_f32_atan(0xff800000); }, HALF_PI | NEG},
        {"atan2(1, 0)", [] { return softfloat_f32_atan2(ONE, 0); }, HALF_PI},
        {"atan2(+0, -1)", [] { return softfloat_f32_atan2(0, 0xbf800000); }, PI},
        {"atan2(-0, -1)", [] { return softfloat_f32_atan2(NEG, 0xbf800000); }, PI | NEG},
        {"atan2(-0, -0)", [] { return softfloat_f32_atan2(NEG, NEG); }, NEG},
        {"atan2(+0, +0)", [] { return softfloat_f32_atan2(0, 0); }, 0},
        {"atan(0)", [] { return softfloat_f32_atan(0); }, 0},
        {"exp(+inf)", [] { return softfloat_f32_exp(INF); }, INF},
        {"exp(-inf)", [] { return softfloat_f32_exp(0xff800000); }, 0},
        {"exp(NaN) quietened", [] { return softfloat_f32_exp(0x7f800001); }, 0x7fc00001},
        {"exp(0)", [] { return softfloat_f32_exp(0); }, ONE},
        {"exp(100) overflows", [] { return softfloat_f32_exp(0x42c80000); }, INF},
        {"exp2(+inf)", [] { return softfloat_f32_exp2(INF); }, INF},
        {"exp2(3)", [] { return softfloat_f32_exp2(0x40400000); }, 0x41000000},
        {"exp2(-200)", [] { return softfloat_f32_exp2(0xc3480000); }, 0},
        {"sqrt(-0)", [] { return softfloat_f32_sqrt(NEG); }, NEG},
        {"sqrt(+0)", [] { return softfloat_f32_sqrt(0); }, 0},
        {"sqrt(+inf)", [] { return softfloat_f32_sqrt(INF); }, INF},
        {"sqrt(4)", [] { return softfloat_f32_sqrt(0x40800000); }, 0x40000000},
        {"log(+0)", [] { return softfloat_f32_log(0); }, 0xff800000},
        {"log(-1)", [] { return softfloat_f32_log(0xbf800000); }, 0x7fd80000},
        {"log(1)", [] { return softfloat_f32_log(ONE); }, 0},
        {"log(+inf)", [] { return softfloat_f32_log(INF); }, INF},
        {"sin(0)", [] { return softfloat_f32_sin(0); }, 0},
        {"cos(0)", [] { return softfloat_f32_cos(0); }, ONE},
        {"cos(inf) carries the table's NaN", [] { return softfloat_f32_cos(INF); }, 0x7fdc0000},
        {"sinh(0)", [] { return softfloat_f32_sinh(0); }, 0},
        {"cosh(0)", [] { return softfloat_f32_cosh(0); }, ONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // For these operands only the NaN class is required, not a particular payload. 0x40000000 is
    // 2.0, outside the domain of asin.
    EXPECT_TRUE(is_nan(softfloat_f32_sqrt(0xbf800000)));
    EXPECT_TRUE(is_nan(softfloat_f32_sin(0x7fc00000)));
    EXPECT_TRUE(is_nan(softfloat_f32_asin(0x40000000)));
    // atan(2^100) is close to pi/2 (its operands are scaled down first).
    uint32_t big = softfloat_f32_atan(0x71800000);
    // Neighbouring floats of one sign have consecutive patterns, so the difference counts
    // representable steps; two are allowed. Taking the smaller from the larger keeps the unsigned
    // subtraction from wrapping.
    EXPECT_LE(big > HALF_PI ? big - HALF_PI : HALF_PI - big, 2u);
    // The doubling flag of the core.
    EXPECT_EQ(softfloat_f32_atan_core(ONE, 1), softfloat_f32_ldexp(softfloat_f32_atan(ONE), 1, 3));
}

TEST(LirMathfn, InverseAndHyperbolicFunctionsNearTheirValues)
{
    struct Approx {
        const char *what;
        std::function<uint32_t()> call;
        double expected;
    } cases[] = {
        {"asin(0.5)", [] { return softfloat_f32_asin(0x3f000000); }, 0.52359877559829887},
        {"asin(-1)", [] { return softfloat_f32_asin(0xbf800000); }, -1.5707963267948966},
        {"acos(0.5)", [] { return softfloat_f32_acos(0x3f000000); }, 1.0471975511965976},
        {"acos(-1)", [] { return softfloat_f32_acos(0xbf800000); }, 3.1415926535897931},
        {"acos(1)", [] { return softfloat_f32_acos(ONE); }, 0.0},
        {"atan2(-1, -1)", [] { return softfloat_f32_atan2(0xbf800000, 0xbf800000); }, -2.3561944901923448},
        {"sinh(1)", [] { return softfloat_f32_sinh(ONE); }, 1.1752011936438014},
        {"cosh(-2)", [] { return softfloat_f32_cosh(0xc0000000); }, 3.7621956910836314},
        {"tanh(0.5)", [] { return softfloat_f32_tanh(0x3f000000, nullptr); }, 0.46211715726000974},
        {"asinh(1)", [] { return softfloat_f32_asinh(ONE); }, 0.88137358701954305},
        {"acosh(2)", [] { return softfloat_f32_acosh(0x40000000); }, 1.3169578969248166},
        {"atanh(0.5)", [] { return softfloat_f32_atanh(0x3f000000, nullptr); }, 0.54930614433405489},
    };
    for (const Approx &c : cases) {
        uint32_t r = c.call();
        float f;
        // The chain returns a pattern, so its bits are copied into a float; converting the integer
        // would give its numeric value instead.
        memcpy(&f, &r, 4);
        // The tolerance is absolute near zero and grows with the magnitude: 4e-7 for acos(1),
        // whose expected value is 0, and about 1.9e-6 for cosh(-2), expected near 3.762.
        EXPECT_NEAR(f, c.expected, 4e-7 * (1 + (c.expected < 0 ? -c.expected : c.expected))) << c.what;
    }
}

TEST(LirMathfn, TargetContextFromTheFeatureBits)
{
    // The third row sets both features to show that table2 does not disturb the choice of
    // architecture.
    struct Row {
        bool drovane, table2;
        uint32_t arch;
    } rows[] = {
        {true, false, DROVANE_EVAL_ARCH_DROVANE},
        {false, false, DROVANE_EVAL_ARCH_SYLMARK},
        {true, true, DROVANE_EVAL_ARCH_DROVANE},
    };
    for (const Row &r : rows) {
        // Declared inside the loop so that each row starts from cleared bits and none set by the
        // row before remains.
        uint32_t features[HWFEAT_FEATURE_WORDS] = {};
        hwfeat_set_feature(features, HWFEAT_FAMILY_DROVANE, r.drovane);
        hwfeat_set_feature(features, 48, r.table2);
        drovane_eval_context *c = softfloat_target_context_new(features);
        // A fatal check, because the next lines read through the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->arch, r.arch);
        EXPECT_EQ(c->table2 != 0, r.table2);
        drovane_eval_context_free(c);
    }
    // Null feature words are accepted and give the same context as words with both features clear:
    // the Sylmark architecture without table2.
    drovane_eval_context *none = softfloat_target_context_new(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->arch, DROVANE_EVAL_ARCH_SYLMARK);
    EXPECT_EQ(none->table2, 0);
    drovane_eval_context_free(none);
    // Freeing null must be harmless.
    drovane_eval_context_free(nullptr);
}

// Scalar types of the front end, made by hand.
essl_type scalar(uint32_t kind, uint32_t precision, bool is_unsigned = false)
{
    // Value initialisation clears the fields not set below, so a type carries no stray element
    // pointer or count.
    essl_type t{};
    t.kind = kind;
    t.vector_size = 1;
    t.precision = precision;
    t.is_unsigned = is_unsigned;
    return t;
}

TEST(LirBuiltin, ScalarCodes)
{
    uint32_t features[HWFEAT_FEATURE_WORDS] = {};
    hwfeat_set_feature(features, HWFEAT_FAMILY_DROVANE, 1);
    essl_type high = scalar(ESSL_TYPE_FLOAT, 3), medium = scalar(ESSL_TYPE_FLOAT, 2);
    // Cells are binary64, but the atan2 row expects 3.1415927410125732, the binary32 value of pi
    // widened, while division of 0.1 by 1 must return 0.1 unrounded. The mod rows follow x - y *
    // floor(x / y): -1 - 3 * (-1) = 2. One-operand codes get 0 for y.
    struct Row {
        const char *what;
        const essl_type *type;
        uint32_t code;
        double x, y, expected;
    } rows[] = {
        {"unknown code", &high, 200, 2.0, 3.0, 0.0},
        {"division by 4", &high, 15, 3.0, 4.0, 0.75},
        {"division keeps x in binary64", &high, 15, 0.1, 1.0, 0.1},
        {"sqrt(16)", &high, 89, 16.0, 0.0, 4.0},
        {"sqrt(-0)", &high, 89, -0.0, 0.0, -0.0},
        {"exp2(-2)", &high, 87, -2.0, 0.0, 0.25},
        {"log(1)", &high, 86, 1.0, 0.0, 0.0},
        {"atan2(+0, -1)", &high, 83, 0.0, -1.0, 3.1415927410125732},
        {"pow(2, 10)", &high, 84, 2.0, 10.0, 1024.0},
        {"pow(5, 0)", &high, 84, 5.0, 0.0, 1.0},
        {"pow of a negative base is pow(+0, y)", &high, 84, -2.0, 2.0, 0.0},
        {"pow(-2, -1) as pow(+0, -1)", &high, 84, -2.0, -1.0, HUGE_VAL},
        {"inversesqrt(4)", &high, 90, 4.0, 0.0, 0.5},
        {"log2(8)", &high, 88, 8.0, 0.0, 3.0},
        {"mod(7.5, 2)", &high, 97, 7.5, 2.0, 1.5},
        {"mod(-1, 3)", &high, 97, -1.0, 3.0, 2.0},
        {"mod(5, 2.5) medium", &medium, 97, 5.0, 2.5, 0.0},
        {"sinh(0)", &high, 152, 0.0, 0.0, 0.0},
        {"tanh(0)", &high, 154, 0.0, 0.0, 0.0},
    };
    // Comparing cells rather than doubles makes sqrt(-0) prove its sign, since -0.0 == 0.0 would
    // hold for doubles.
    for (const Row &r : rows)
        EXPECT_EQ(essl_builtin_eval_scalar(r.type, r.code, d(r.x), d(r.y), features), d(r.expected)) << r.what;
    // tan divides the sine by the cosine with the target's reciprocal.
    EXPECT_NEAR(v(essl_builtin_eval_scalar(&high, 79, d(0.5), 0, features)), 0.54630248984379048, 5e-7);
    // A NaN divisor.
    uint64_t nan = essl_builtin_eval_scalar(&high, 15, d(1.0), 0x7ff8000000000000ull, features);
    // A NaN is the one value unequal to itself, so this accepts whichever payload comes back.
    EXPECT_NE(v(nan), v(nan));
}

essl_type vector(uint32_t size, uint32_t precision = 3)
{
    essl_type t = scalar(ESSL_TYPE_FLOAT, precision);
    t.vector_size = (uint8_t)size;
    return t;
}

essl_type matrix(essl_type *column, uint32_t columns)
{
    essl_type t{};
    t.kind = ESSL_TYPE_MATRIX;
    // The column type is held by pointer, so it must outlive the matrix; the tests keep both as
    // locals of the same scope. The matrix's own precision stays 0, leaving the column as the
    // place to find it.
    t.element = column;
    t.size.count = columns;
    t.vector_size = column->vector_size;
    return t;
}

// Runs one vector built-in over doubles.
std::vector<double> run(uint32_t code, uint32_t n, std::vector<double> a, std::vector<double> b, std::vector<double> c,
                        const essl_type *result, const essl_type *at, const essl_type *bt, size_t results)
{
    // The output starts filled with a marker value that the tests do not expect as a result. With
    // 16 cells and one needed after the results, a caller may ask for at most 15, which rules out
    // a full 4x4 result.
    std::vector<uint64_t> ua, ub, uc, out(16, d(-12345.0));
    for (double x : a)
        ua.push_back(d(x));
    for (double x : b)
        ub.push_back(d(x));
    for (double x : c)
        uc.push_back(d(x));
    // An empty list is passed as a null pointer, which is how a test leaves an operand out. In
    // each call here n is the length of the first list.
    essl_builtin_eval_vector(result, code, out.data(), n, ua.empty() ? nullptr : ua.data(),
                             ub.empty() ? nullptr : ub.data(), uc.empty() ? nullptr : uc.data(), at, bt);
    std::vector<double> r;
    for (size_t i = 0; i < results; i++)
        r.push_back(v(out[i]));
    // Only the first cell after the results is examined. With 0 results that is cell 0, so the
    // check then means that nothing was written at the start.
    EXPECT_EQ(v(out[results]), -12345.0) << "code " << code << " wrote past its results";
    return r;
}

TEST(LirBuiltin, GeometricCodes)
{
    essl_type f = scalar(ESSL_TYPE_FLOAT, 3), v3 = vector(3), v2 = vector(2);
    using V = std::vector<double>;
    // These lists are compared as doubles, so a zero of either sign matches, unlike in the scalar
    // test.
    EXPECT_EQ(run(105, 2, {3, 4}, {}, {}, &f, &v2, nullptr, 1), V({5}));
    // The difference is (0, -4, 3), of length 5.
    EXPECT_EQ(run(106, 3, {1, 2, 3}, {1, 6, 0}, {}, &f, &v3, &v3, 1), V({5}));
    EXPECT_EQ(run(107, 3, {1, 2, 3}, {4, -5, 6}, {}, &f, &v3, &v3, 1), V({12}));
    EXPECT_EQ(run(108, 3, {1, 0, 0}, {0, 1, 0}, {}, &v3, &v3, &v3, 3), V({0, 0, 1}));
    // A zero vector has no direction; zeros are expected instead of the NaN that 0 / 0 would give.
    EXPECT_EQ(run(109, 3, {0, 0, 0}, {}, {}, &v3, &v3, nullptr, 3), V({0, 0, 0}));
    // The expected numbers are 0.6 and 0.8 rounded to binary32, as a highp result is.
    EXPECT_EQ(run(109, 2, {3, 4}, {}, {}, &v2, &v2, nullptr, 2), V({0.60000002384185791, 0.80000001192092896}));
    // faceforward(N, I, Nref): N when dot(Nref, I) < 0.
    EXPECT_EQ(run(110, 2, {1, 2}, {1, 0}, {-1, 0}, &v2, &v2, &v2, 2), V({1, 2}));
    // Here dot(Nref, I) is 1, not negative, so N comes back negated.
    EXPECT_EQ(run(110, 2, {1, 2}, {1, 0}, {1, 0}, &v2, &v2, &v2, 2), V({-1, -2}));
    // I - 2 * dot(N, I) * N with the dot product -1 gives (1, -1) + 2 * (0, 1) = (1, 1).
    EXPECT_EQ(run(111, 2, {1, -1}, {0, 1}, {}, &v2, &v2, &v2, 2), V({1, 1}));
    // refract: total internal reflection gives zeros.
    EXPECT_EQ(run(112, 2, {0.8, -0.6}, {0, 1}, {1.5}, &v2, &v2, &v2, 2), V({0, 0}));
    // With a ratio of 1 the ray goes straight on. The case before has 1 - 2.25 * (1 - 0.36) =
    // -0.44 under the square root, hence its zeros.
    EXPECT_EQ(run(112, 2, {0, -1}, {0, 1}, {1.0}, &v2, &v2, &v2, 2), V({0, -1}));
    // A mediump result is rounded through binary16.
    essl_type m2 = vector(2, 2);
    // The product is taken lane by lane: 0.1 becomes its nearest binary16 value, while 1.5 is
    // exact there and stays.
    EXPECT_EQ(run(113, 2, {0.1, 3}, {1, 0.5}, {}, &m2, &m2, &m2, 2), V({0.0999755859375, 1.5}));
}

TEST(LirBuiltin, MatrixCodes)
{
    essl_type c2 = vector(2), c3 = vector(3), v2 = vector(2), v3 = vector(3);
    // Names count columns first, as GLSL does: m2x3 is two columns of three rows, so it takes the
    // three-lane column type.
    essl_type m2 = matrix(&c2, 2), m3 = matrix(&c3, 3), m2x3 = matrix(&c3, 2), m3x2 = matrix(&c2, 3);
    using V = std::vector<double>;
    // Column-major: A = [1 3; 2 4], B = [5 7; 6 8]; A B = [23 31; 34 46].
    EXPECT_EQ(run(14, 4, {1, 2, 3, 4}, {5, 6, 7, 8}, {}, &m2, &m2, &m2, 4), V({23, 34, 31, 46}));
    // Matrix times vector sums the columns weighted by the lanes: (1, 2) + (3, 4) = (4, 6).
    EXPECT_EQ(run(14, 4, {1, 2, 3, 4}, {1, 1}, {}, &v2, &m2, &v2, 2), V({4, 6}));
    // The same code with the vector on the left takes its dot product with each column, 1 + 2 and
    // 3 + 4; the operand types tell the two apart.
    EXPECT_EQ(run(14, 2, {1, 1}, {1, 2, 3, 4}, {}, &v2, &v2, &m2, 2), V({3, 7}));
    // A 3-row, 2-column matrix times a 2-row, 3-column one.
    EXPECT_EQ(run(14, 6, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 1, 1, 1}, {}, &m3, &m2x3, &m3x2, 9),
              V({1, 2, 3, 4, 5, 6, 5, 7, 9}));
    // Each column is the first vector scaled by one lane of the second: (1, 2, 3) times 10, then
    // times 20.
    EXPECT_EQ(run(176, 3, {1, 2, 3}, {10, 20}, {}, &m2x3, &v3, &v2, 6), V({10, 20, 30, 20, 40, 60}));
    EXPECT_EQ(run(177, 6, {1, 2, 3, 4, 5, 6}, {}, {}, &m3x2, &m2x3, nullptr, 6), V({1, 4, 2, 5, 3, 6}));
    // The rows are (2, 1, 1), (0, 3, 1) and (1, 2, 2), giving 8 + 1 - 3 = 6. A determinant fills
    // one cell only, which the marker after it confirms.
    EXPECT_EQ(run(178, 9, {2, 0, 1, 1, 3, 2, 1, 1, 2}, {}, {}, &c3, &m3, nullptr, 1), V({6}));
    // inverse([4 2; 7 6]) x [4 2; 7 6] is close to the identity (the
    // reciprocal of the determinant is the unit's approximation).
    std::vector<double> a = {4, 7, 2, 6};
    std::vector<double> inv = run(179, 4, a, {}, {}, &m2, &m2, nullptr, 4);
    // The determinant is 4 * 6 - 2 * 7 = 10, so the inverse is near {0.6, -0.7, -0.2, 0.4} by
    // columns. This element is 0.6 * 4 - 0.2 * 7 = 1; the next three complete the product.
    EXPECT_NEAR(inv[0] * a[0] + inv[2] * a[1], 1.0, 1e-5);
    EXPECT_NEAR(inv[1] * a[0] + inv[3] * a[1], 0.0, 1e-5);
    EXPECT_NEAR(inv[0] * a[2] + inv[2] * a[3], 0.0, 1e-5);
    EXPECT_NEAR(inv[1] * a[2] + inv[3] * a[3], 1.0, 1e-5);
    // A code that is not folded here, and a matrix code on a vector,
    // write nothing.
    run(180, 4, a, a, {}, &m2, &m2, &m2, 0);
    run(178, 2, {1, 2}, {}, {}, &c2, &v2, nullptr, 0);
    // Missing operands write nothing either.
    run(107, 2, {1, 2}, {}, {}, &c2, &v2, &v2, 0);
    // Code 112 needs its third operand, the ratio, which is null here.
    run(112, 2, {1, 2}, {1, 2}, {}, &v2, &v2, &v2, 0);
}

TEST(LirBuiltin, RoundingToPrecision)
{
    // Precision 2 is mediump, 3 highp and 0 unqualified; 7 is none of these and tests the path
    // that leaves a float as it is.
    essl_type fm = scalar(ESSL_TYPE_FLOAT, 2), fh = scalar(ESSL_TYPE_FLOAT, 3), f0 = scalar(ESSL_TYPE_FLOAT, 0);
    essl_type f7 = scalar(ESSL_TYPE_FLOAT, 7), im = scalar(ESSL_TYPE_INT, 2), ih = scalar(ESSL_TYPE_INT, 3);
    essl_type um = scalar(ESSL_TYPE_INT, 2, true), uh = scalar(ESSL_TYPE_INT, 3, true);
    essl_type u0 = scalar(ESSL_TYPE_INT, 0, true), b = scalar(ESSL_TYPE_BOOL, 3), col = vector(2, 2);
    // The matrix has precision 0 of its own, so a result rounded to binary16 can only come from
    // the column's precision.
    essl_type mat = matrix(&col, 2);
    struct Row {
        const char *what;
        // A float cell holds a binary64 pattern, an int or bool cell the integer itself. Mediump
        // keeps 16 bits: 32768 is 0x8000 and sign-extends to -32768, and 0x10005 unsigned leaves
        // 5. As a float, 70000 exceeds binary16's largest finite value, 65504, and becomes
        // infinity.
        uint64_t cell;
        const essl_type *type;
        uint64_t expected;
    } rows[] = {
        {"mediump float", d(0.1), &fm, d(0.0999755859375)},
        {"highp float", d(0.1), &fh, d(0.10000000149011612)},
        {"unqualified float", d(0.1), &f0, d(0.10000000149011612)},
        {"other precision keeps binary64", d(0.1), &f7, d(0.1)},
        {"mediump float overflow", d(70000.0), &fm, d(HUGE_VAL)},
        {"mediump matrix through its column", d(0.1), &mat, d(0.0999755859375)},
        {"mediump int wraps", 32768, &im, (uint64_t)-32768},
        {"highp int keeps 32 bits", 32768, &ih, 32768},
        {"highp int sign-extends", 0xffffffffull, &ih, (uint64_t)-1},
        {"mediump uint", 0x10005, &um, 5},
        {"highp uint zero-extends", 0x1ffffffffull, &uh, 0xffffffffull},
        // An unsigned cell stays zero-extended before its precision is known.
        {"unqualified uint zero-extends", 0x1ffffffffull, &u0, 0xffffffffull},
        {"bool unchanged", 0x100000001ull, &b, 0x100000001ull},
    };
    for (const Row &r : rows)
        EXPECT_EQ(essl_round_to_precision(r.cell, r.type), r.expected) << r.what;
}

TEST(LirBuiltin, Determinants)
{
    // Columns of 4 cells.
    auto det = [](std::initializer_list<double> columns, uint32_t n) {
        // Columns lie four cells apart whatever n is, and the cells that a smaller matrix does not
        // use stay zero.
        uint64_t cells[16] = {};
        size_t i = 0;
        for (double x : columns) {
            // Values arrive column by column and are spread to the fixed stride: with n = 3, value
            // 5 is column 1, row 2, and goes to cell 6 rather than 5.
            cells[(i / n) * 4 + i % n] = d(x);
            i++;
        }
        return v(essl_determinant(cells, n));
    };
    EXPECT_EQ(det({-3}, 1), -3);
    // The columns are (1, 2) and (3, 4): 1 * 4 - 3 * 2 = -2.
    EXPECT_EQ(det({1, 2, 3, 4}, 2), -2);
    EXPECT_EQ(det({2, 0, 1, 1, 3, 2, 1, 1, 2}, 3), 6);
    EXPECT_EQ(det({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}, 4), 16);
    // A swap of two rows.
    EXPECT_EQ(det({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 4), -1);
    // 2 + 16 - 21 = -3. A last value of 9 would make the columns dependent and the determinant 0,
    // so 10 keeps the case telling.
    EXPECT_EQ(det({1, 2, 3, 4, 5, 6, 7, 8, 10}, 3), -3);
}

} // namespace
