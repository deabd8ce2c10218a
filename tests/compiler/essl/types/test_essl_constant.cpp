// Constant cells: conversions between scalar types with the destination's
// rounding and narrowing, operators and component-wise built-ins on single
// cells, and the whole-value built-ins and comparisons.

#include <gtest/gtest.h>

#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace {

const uint32_t MEDIUM = ESSL_PRECISION_MEDIUM;
const uint32_t HIGH = ESSL_PRECISION_HIGH;

// A float cell holds a binary64 pattern whatever the precision of its type. A highp or mediump
// value is the double equal to the rounded binary32 or binary16 value.
uint64_t f(double v)
{
    return essl_scalar_from_float(v);
}

// A signed cell is sign-extended to 64 bits, so -2 is 0xfffffffffffffffe. Unsigned cells are
// zero-extended instead, which is why unsigned rows below use plain literals such as 0xffffffffu.
uint64_t i(int64_t v)
{
    return essl_scalar_from_int(v);
}

// The binary32 pattern as a cell.
uint64_t s(uint32_t bits)
{
    return essl_scalar_from_f32_bits(bits);
}

const uint64_t NAN64 = 0x7ff8000000000000ull;
// Also serves as the sign mask: INF64 | NEG_ZERO is minus infinity.
const uint64_t NEG_ZERO = 1ull << 63;
const uint64_t INF64 = 0x7ff0000000000000ull;

// Short makers for the types the tables need. Their default precision is highp; passing 0 gives a
// float type without a precision, whose values are not narrowed on conversion.
class EsslConstant : public essl_test::StoreTest {
  protected:
    essl_type *fl(uint32_t precision = HIGH, uint32_t size = 1)
    {
        return essl_type_get_basic(&store, ESSL_TYPE_FLOAT, size, precision);
    }
    essl_type *in(uint32_t precision = HIGH, uint32_t size = 1)
    {
        return essl_type_get_basic(&store, ESSL_TYPE_INT, size, precision);
    }
    essl_type *un(uint32_t precision = HIGH, uint32_t size = 1)
    {
        return essl_type_store_get(&store, ESSL_TYPE_INT, size, precision, 1);
    }
    essl_type *bo(uint32_t size = 1) { return essl_type_get_basic(&store, ESSL_TYPE_BOOL, size, 0); }
    // An integer type without a precision.
    essl_type *bare_int()
    {
        // Works on a clone, because the store returns the same type object for equal requests.
        // Clearing the precision in place would change what in() returns as well.
        essl_type *t = essl_type_clone(&pool, in());
        t->precision = 0;
        return t;
    }
    essl_type *bare_uint()
    {
        essl_type *t = essl_type_clone(&pool, un());
        t->precision = 0;
        return t;
    }
};

TEST_F(EsslConstant, CellsFromHostValuesAndBack)
{
    EXPECT_EQ(essl_scalar_from_float(1.5), 0x3ff8000000000000ull);
    EXPECT_EQ(essl_scalar_from_int(-2), 0xfffffffffffffffeull);
    // A nonzero host value becomes exactly 1, so boolean cells can be compared as numbers.
    EXPECT_EQ(essl_scalar_from_bool(7), 1u);
    EXPECT_EQ(essl_scalar_from_bool(0), 0u);
    EXPECT_EQ(essl_scalar_from_f32_bits(0x3dcccccd), f((double)0.1f));
    // Compares pointers, not contents: the column type must be the store's own vec2. A type that
    // is no matrix comes back unchanged.
    EXPECT_EQ(essl_type_skip_matrix(mat(3, 2)), vec(2));
    EXPECT_EQ(essl_type_skip_matrix(vec(3)), vec(3));

    // Float to integer truncates toward zero, NaN gives 0 and 1e300 stops at the largest int64_t.
    EXPECT_EQ(essl_constant_as_int(fl(), f(2.9)), 2);
    EXPECT_EQ(essl_constant_as_int(fl(), f(-2.9)), -2);
    EXPECT_EQ(essl_constant_as_int(fl(), NAN64), 0);
    EXPECT_EQ(essl_constant_as_int(fl(), f(1e300)), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(essl_constant_as_int(in(), i(-7)), -7);
    // The truth test is by value, not by bits. -0.0 has its sign bit set and is still false, while
    // NaN differs from zero and is true. 0.5 is true because nothing is truncated to an integer
    // first.
    EXPECT_FALSE(essl_constant_as_bool(fl(), NEG_ZERO));
    EXPECT_TRUE(essl_constant_as_bool(fl(), NAN64));
    EXPECT_TRUE(essl_constant_as_bool(mat(2, 2), f(0.5)));
    EXPECT_TRUE(essl_constant_as_bool(in(), i(-1)));
    EXPECT_FALSE(essl_constant_as_bool(bo(), 0));
}

// Two rules meet here. From float, the value is truncated and then held at the ends of the
// destination's range: 70000.5 gives 32767 in mediump int, and negative values give 0 in unsigned
// types. From integer, the low bits are kept and the rest dropped: 65537 gives 1 in mediump uint,
// and 0xffffffff gives -1 in mediump int. Ties in conversions to float go to even, so 2049 becomes
// 2048 in mediump and 16777217 becomes 16777216 in highp.
TEST_F(EsslConstant, ConversionsRoundAndNarrowToTheDestination)
{
    struct Case {
        const char *what;
        essl_type *from, *to;
        uint64_t cell, expected;
    } cases[] = {
        {"70000.5 to mediump int saturates", fl(), in(MEDIUM), f(70000.5), i(32767)},
        {"70000.5 to mediump uint saturates", fl(), un(MEDIUM), f(70000.5), i(65535)},
        {"-70000.5 to mediump int saturates", fl(), in(MEDIUM), f(-70000.5), i(-32768)},
        {"-3.7 to highp uint", fl(), un(), f(-3.7), 0},
        {"-3.7 to highp int", fl(), in(), f(-3.7), i(-3)},
        {"3e9 to highp uint keeps its value", fl(), un(), f(3e9), 3000000000u},
        {"1e10 to highp int saturates", fl(), in(), f(1e10), i(2147483647)},
        {"NaN to highp int", fl(), in(), NAN64, 0},
        {"2^40 + 0.5 to an int without precision", fl(), bare_int(), f(1099511627776.5), i(1099511627776)},
        {"2^24 + 1 to highp float", in(), fl(), i(16777217), f(16777216.0)},
        {"2049 to mediump float", in(), fl(MEDIUM), i(2049), f(2048.0)},
        {"highp uint 2^32 - 1 to float", un(), fl(), 0xffffffffu, f(4294967296.0)},
        {"0.1 to highp float", fl(0), fl(), f(0.1), s(0x3dcccccd)},
        {"0.1 to mediump float", fl(), fl(MEDIUM), f(0.1), f(0.0999755859375)},
        {"0.1 to a float without precision", fl(), fl(0), f(0.1), f(0.1)},
        {"mediump int -1 to highp uint", in(MEDIUM), un(), i(-1), 4294967295u},
        {"highp uint 2^32 - 1 to mediump int", un(), in(MEDIUM), 0xffffffffu, i(-1)},
        {"highp int 65537 to mediump uint", in(), un(MEDIUM), i(65537), 1},
        {"highp int -1 to an int without precision", in(), bare_int(), i(-1), i(-1)},
        // Unsigned cells hold 32 bits zero-extended before their precision is known too.
        {"highp int -1 to a uint without precision", in(), bare_uint(), i(-1), 0xffffffffu},
        {"-3.7 to a uint without precision", fl(), bare_uint(), f(-3.7), 0},
        {"1e10 to a uint without precision saturates", fl(), bare_uint(), f(1e10), 0xffffffffu},
        {"true to float", bo(), fl(), 1, f(1.0)},
        {"false to float", bo(), fl(), 0, 0},
        {"true to int", bo(), in(), 1, 1},
        {"-0.0 to bool", fl(), bo(), NEG_ZERO, 0},
        {"NaN to bool", fl(), bo(), NAN64, 1},
        {"int 2 to bool", in(), bo(), i(2), 1},
        {"matrix cells convert by their column type", mat(2, 2), in(), f(2.5), i(2)},
    };
    // The function takes the destination type first and the source type last, the reverse of the
    // order in the table.
    for (const Case &c : cases)
        EXPECT_EQ(essl_constant_convert_to(c.to, c.cell, c.from), c.expected) << c.what;

    // The conversion node supplies the destination.
    essl_node *conversion = essl_node_new_type_convert(&pool, ESSL_OP_PRECISION_CONVERT, nullptr, fl());
    ASSERT_NE(conversion, nullptr);
    // The node was made with a highp float type. Replacing its type shows that
    // essl_constant_convert reads the destination from the node: 70000.5 ends at the mediump
    // limit.
    conversion->type = in(MEDIUM);
    EXPECT_EQ(essl_constant_convert(conversion, f(70000.5), fl()), i(32767));
}

// One call of essl_eval_scalar_op. result decides how the value is narrowed, operand how a and b
// are read; they differ for comparisons, which give a bool from numbers. Unused operand cells are
// 0. Built-ins are given by operator number, and the text in what says which one a row means.
struct ScalarCase {
    const char *what;
    essl_type *result;
    uint32_t op;
    uint64_t a, b, c;
    essl_type *operand;
    // The type of c, needed by mix alone, where a bool there selects and a float blends.
    essl_type *third;
    uint64_t expected;
};

// Division truncates toward zero and the remainder takes the sign of the dividend: 7 / -2 is -3
// with remainder 1, and -7 % 2 is -1. A divisor of 0 gives a cell of all ones, -1 or 0xffffffff,
// for both operators. The most negative 64-bit cell divided by -1 has no representable quotient,
// and doing it with the host's signed division would be undefined; the result is 0.
TEST_F(EsslConstant, IntegerOperators)
{
    essl_type *bare = bare_int();
    // Results wrap to the width of the result type: 300 * 300 is 90000, which leaves 24464 in 16
    // bits. Shift counts are masked with the width less one, so 17 acts as 1 in mediump and 33 as
    // 1 in highp, and a type without precision masks with 31. Operands are narrowed too: 0x10000
    // is 0 in a 16-bit lane, so mediump max with 1 gives 1.
    const ScalarCase cases[] = {
        {"7 / -2 truncates", in(), ESSL_OP_DIVIDE, i(7), i(-2), 0, in(), nullptr, i(-3)},
        {"7 % -2", in(), ESSL_OP_REMAINDER, i(7), i(-2), 0, in(), nullptr, i(1)},
        {"-7 % 2", in(), ESSL_OP_REMAINDER, i(-7), i(2), 0, in(), nullptr, i(-1)},
        {"division by 0", in(), ESSL_OP_DIVIDE, i(5), 0, 0, in(), nullptr, i(-1)},
        {"remainder by 0", in(), ESSL_OP_REMAINDER, i(5), 0, 0, in(), nullptr, i(-1)},
        {"unsigned division by 0", un(), ESSL_OP_DIVIDE, 5, 0, 0, un(), nullptr, 0xffffffffu},
        {"unsigned division", un(), ESSL_OP_DIVIDE, 0xfffffffeu, 2, 0, un(), nullptr, 0x7fffffffu},
        {"unsigned remainder", un(), ESSL_OP_REMAINDER, 0xffffffffu, 10, 0, un(), nullptr, 5},
        {"the most negative cell / -1", bare, ESSL_OP_DIVIDE, 1ull << 63, i(-1), 0, bare, nullptr, 0},
        {"the most negative cell % -1", bare, ESSL_OP_REMAINDER, 1ull << 63, i(-1), 0, bare, nullptr, 0},
        {"mediump 32767 + 1 wraps", in(MEDIUM), ESSL_OP_ADD, i(32767), i(1), 0, in(MEDIUM), nullptr, i(-32768)},
        {"highp 32767 + 1", in(), ESSL_OP_ADD, i(32767), i(1), 0, in(), nullptr, i(32768)},
        {"highp 2^31 - 1 + 1 wraps", in(), ESSL_OP_ADD, i(2147483647), i(1), 0, in(), nullptr, i(-2147483648LL)},
        {"mediump uint 65535 + 1 wraps", un(MEDIUM), ESSL_OP_ADD, 65535, 1, 0, un(MEDIUM), nullptr, 0},
        {"unsigned 0 - 1", un(), ESSL_OP_SUBTRACT, 0, 1, 0, un(), nullptr, 0xffffffffu},
        {"mediump 300 * 300", in(MEDIUM), ESSL_OP_MULTIPLY, i(300), i(300), 0, in(MEDIUM), nullptr, i(24464)},
        {"negation", in(), ESSL_OP_NEGATE, i(5), 0, 0, in(), nullptr, i(-5)},
        {"mediump shift by 17 shifts by 1", in(MEDIUM), ESSL_OP_SHIFT_LEFT, i(1), i(17), 0, in(MEDIUM), nullptr, i(2)},
        {"highp shift by 33 shifts by 1", in(), ESSL_OP_SHIFT_LEFT, i(1), i(33), 0, in(), nullptr, i(2)},
        {"shift into the sign bit", in(), ESSL_OP_SHIFT_LEFT, i(1), i(31), 0, in(), nullptr, i(-2147483648LL)},
        {"shift without precision masks 31", bare, ESSL_OP_SHIFT_LEFT, i(1), i(32), 0, bare, nullptr, i(1)},
        {"signed shift right is arithmetic", in(), ESSL_OP_SHIFT_RIGHT, i(-7), i(1), 0, in(), nullptr, i(-4)},
        {"unsigned shift right is logical", un(), ESSL_OP_SHIFT_RIGHT, 0x80000000u, 31, 0, un(), nullptr, 1},
        {"bitwise not of mediump uint 0", un(MEDIUM), ESSL_OP_BIT_NOT, 0, 0, 0, un(MEDIUM), nullptr, 0xffff},
        {"bitwise not of highp int 0", in(), ESSL_OP_BIT_NOT, 0, 0, 0, in(), nullptr, i(-1)},
        {"bitwise and", in(), ESSL_OP_BIT_AND, i(12), i(10), 0, in(), nullptr, i(8)},
        {"bitwise or", in(), ESSL_OP_BIT_OR, i(12), i(10), 0, in(), nullptr, i(14)},
        {"bitwise xor", in(), ESSL_OP_BIT_XOR, i(12), i(10), 0, in(), nullptr, i(6)},
        {"signed less", bo(), ESSL_OP_SINT_LESS, i(-1), i(1), 0, in(), nullptr, 1},
        {"unsigned less", bo(), ESSL_OP_UINT_LESS, 0xffffffffu, 1, 0, un(), nullptr, 0},
        {"signed greater-equal", bo(), ESSL_OP_SINT_GREATER_EQUAL, i(3), i(3), 0, in(), nullptr, 1},
        {"unsigned greater", bo(), ESSL_OP_UINT_GREATER, 0xffffffffu, 1, 0, un(), nullptr, 1},
        {"integer equal", bo(), ESSL_OP_INT_EQUAL, i(3), i(3), 0, in(), nullptr, 1},
        {"integer not equal", bo(), ESSL_OP_INT_NOT_EQUAL, i(3), i(3), 0, in(), nullptr, 0},
        {"logical and", bo(), ESSL_OP_LOGICAL_AND, 1, 0, 0, bo(), nullptr, 0},
        {"logical or", bo(), ESSL_OP_LOGICAL_OR, 1, 0, 0, bo(), nullptr, 1},
        {"logical xor", bo(), ESSL_OP_LOGICAL_XOR, 1, 1, 0, bo(), nullptr, 0},
        {"logical not", bo(), ESSL_OP_LOGICAL_NOT, 0, 0, 0, bo(), nullptr, 1},
        {"abs", in(), 91, i(-5), 0, 0, in(), nullptr, i(5)},
        {"sign of a negative", in(), 93, i(-9), 0, 0, in(), nullptr, i(-1)},
        {"sign of zero", in(), 93, 0, 0, 0, in(), nullptr, 0},
        {"min", in(), 98, i(-1), i(1), 0, in(), nullptr, i(-1)},
        {"unsigned min", un(), 98, 0xffffffffu, 1, 0, un(), nullptr, 1},
        {"max", in(), 99, i(-1), i(1), 0, in(), nullptr, i(1)},
        {"mediump max compares 16-bit lanes", in(MEDIUM), 99, 0x10000, i(1), 0, in(MEDIUM), nullptr, i(1)},
        {"clamp inside", in(), 100, i(-5), i(-10), i(10), in(), nullptr, i(-5)},
        {"clamp below", in(), 100, i(-50), i(-10), i(10), in(), nullptr, i(-10)},
        {"clamp above", in(), 100, i(50), i(-10), i(10), in(), nullptr, i(10)},
        {"unsigned clamp", un(), 100, 0xffffffffu, 1, 9, un(), nullptr, 9},
    };
    // EXPECT_EQ lets the loop go on after a wrong row, so one run shows the whole set of failures
    // by name.
    for (const ScalarCase &c : cases)
        EXPECT_EQ(essl_eval_scalar_op(c.result, c.op, c.a, c.b, c.c, c.operand, c.third, nullptr), c.expected)
            << c.what;
}

TEST_F(EsslConstant, FloatOperatorsAndBuiltins)
{
    // Mediump float arithmetic rounds as binary16. 1 + 2^-11 lies halfway between 1 and the next
    // value and goes to the even one, 1. 65504 + 16 lies halfway between the largest finite value
    // and 65536, and becomes infinity.
    essl_type *m = fl(MEDIUM);
    // min and max prefer a number to a NaN and order -0 below +0, unlike the comparison operators,
    // which treat the zeros as equal. That makes clamp(NaN, 0, 1) come out as 0. In the mix rows
    // with a bool selector, the cell 1 means true, not a blend weight. The bit casts move a NaN's
    // payload unchanged: the lowest binary32 fraction bit is bit 29 of the cell, so
    // 0x7ff0000020000000 and 0x7f800001 match, and a signalling NaN is not made quiet.
    const ScalarCase cases[] = {
        {"highp 0.1 + 0.2", fl(), ESSL_OP_ADD, f(0.1), f(0.2), 0, fl(), nullptr, s(0x3e99999a)},
        {"mediump 1 + 2^-11 ties to even", m, ESSL_OP_ADD, f(1.0), f(0.00048828125), 0, m, nullptr, f(1.0)},
        {"mediump 65504 + 16 overflows", m, ESSL_OP_ADD, f(65504.0), f(16.0), 0, m, nullptr, INF64},
        {"subtraction", fl(), ESSL_OP_SUBTRACT, f(1.0), f(0.25), 0, fl(), nullptr, f(0.75)},
        {"multiplication", fl(), ESSL_OP_MULTIPLY, f(1.5), f(-2.0), 0, fl(), nullptr, f(-3.0)},
        {"division by a power of two", fl(), ESSL_OP_DIVIDE, f(3.0), f(4.0), 0, fl(), nullptr, f(0.75)},
        {"negation flips the sign of zero", fl(), ESSL_OP_NEGATE, 0, 0, 0, fl(), nullptr, NEG_ZERO},
        {"unary plus", fl(), ESSL_OP_UNARY_PLUS, f(2.5), 0, 0, fl(), nullptr, f(2.5)},
        {"less", bo(), ESSL_OP_FLOAT_LESS, f(1.0), f(2.0), 0, fl(), nullptr, 1},
        {"less with NaN", bo(), ESSL_OP_FLOAT_LESS, NAN64, f(2.0), 0, fl(), nullptr, 0},
        {"less-equal of -0 and +0", bo(), ESSL_OP_FLOAT_LESS_EQUAL, NEG_ZERO, 0, 0, fl(), nullptr, 1},
        {"equal -0 and +0", bo(), ESSL_OP_FLOAT_EQUAL, NEG_ZERO, 0, 0, fl(), nullptr, 1},
        {"not equal with NaN", bo(), ESSL_OP_FLOAT_NOT_EQUAL, NAN64, NAN64, 0, fl(), nullptr, 1},
        {"greater-equal on equal values", bo(), ESSL_OP_FLOAT_GREATER_EQUAL, f(2.0), f(2.0), 0, fl(), nullptr, 1},
        {"greater-equal with NaN", bo(), ESSL_OP_FLOAT_GREATER_EQUAL, NAN64, f(2.0), 0, fl(), nullptr, 0},
        {"greater", bo(), ESSL_OP_FLOAT_GREATER, f(3.0), f(2.0), 0, fl(), nullptr, 1},
        {"greater with NaN", bo(), ESSL_OP_FLOAT_GREATER, f(3.0), NAN64, 0, fl(), nullptr, 0},
        {"radians(180)", fl(), 75, f(180.0), 0, 0, fl(), nullptr, s(0x40490fdb)},
        {"degrees(pi)", fl(), 76, f(M_PI), 0, 0, fl(), nullptr, f(180.0)},
        {"abs(-0.0)", fl(), 92, NEG_ZERO, 0, 0, fl(), nullptr, 0},
        {"sign(-0.0)", fl(), 93, NEG_ZERO, 0, 0, fl(), nullptr, 0},
        {"sign(NaN)", fl(), 93, NAN64, 0, 0, fl(), nullptr, 0},
        {"sign(-3)", fl(), 93, f(-3.0), 0, 0, fl(), nullptr, f(-1.0)},
        {"floor(-1.5)", fl(), 94, f(-1.5), 0, 0, fl(), nullptr, f(-2.0)},
        {"ceil(-1.5)", fl(), 95, f(-1.5), 0, 0, fl(), nullptr, f(-1.0)},
        {"round(2.5) away from zero", fl(), 104, f(2.5), 0, 0, fl(), nullptr, f(3.0)},
        {"roundEven(2.5)", fl(), 158, f(2.5), 0, 0, fl(), nullptr, f(2.0)},
        {"trunc(-1.7)", fl(), 180, f(-1.7), 0, 0, fl(), nullptr, f(-1.0)},
        {"fract(-1.25)", fl(), 96, f(-1.25), 0, 0, fl(), nullptr, f(0.75)},
        {"fract(inf)", fl(), 96, INF64, 0, 0, fl(), nullptr, 0},
        {"min ignores a NaN", fl(), 98, NAN64, f(2.0), 0, fl(), nullptr, f(2.0)},
        {"min orders -0 below +0", fl(), 98, 0, NEG_ZERO, 0, fl(), nullptr, NEG_ZERO},
        {"max orders +0 above -0", fl(), 99, NEG_ZERO, 0, 0, fl(), nullptr, 0},
        {"clamp(NaN, 0, 1)", fl(), 100, NAN64, 0, f(1.0), fl(), nullptr, 0},
        {"clamp(2, 0, 1)", fl(), 100, f(2.0), 0, f(1.0), fl(), nullptr, f(1.0)},
        {"clamp(0.5, 0, 1)", fl(), 100, f(0.5), 0, f(1.0), fl(), nullptr, f(0.5)},
        {"mix(1, 3, 0.25)", fl(), 101, f(1.0), f(3.0), f(0.25), fl(), fl(), f(1.5)},
        {"mix with a true selector", fl(), 101, f(1.0), f(3.0), 1, fl(), bo(), f(3.0)},
        {"mix with a false selector", fl(), 101, f(1.0), f(3.0), 0, fl(), bo(), f(1.0)},
        {"step below the edge", fl(), 102, f(1.0), f(0.5), 0, fl(), nullptr, 0},
        {"step at the edge", fl(), 102, f(1.0), f(1.0), 0, fl(), nullptr, f(1.0)},
        {"smoothstep midway", fl(), 103, 0, f(1.0), f(0.5), fl(), nullptr, f(0.5)},
        {"smoothstep below", fl(), 103, 0, f(1.0), f(-1.0), fl(), nullptr, 0},
        {"smoothstep above", fl(), 103, 0, f(1.0), f(2.0), fl(), nullptr, f(1.0)},
        {"isnan", bo(), 160, NAN64, 0, 0, fl(), nullptr, 1},
        {"isinf", bo(), 161, INF64 | NEG_ZERO, 0, 0, fl(), nullptr, 1},
        {"isinf of a finite value", bo(), 161, f(1e300), 0, 0, fl(), nullptr, 0},
        {"floatBitsToInt(-2.0)", in(), 162, f(-2.0), 0, 0, fl(), nullptr, i((int32_t)0xc0000000)},
        {"floatBitsToUint(1.0)", un(), 163, f(1.0), 0, 0, fl(), nullptr, 0x3f800000},
        {"floatBitsToUint keeps a NaN's payload", un(), 163, 0x7ff0000020000000ull, 0, 0, fl(), nullptr, 0x7f800001},
        {"intBitsToFloat(0x3f800000)", fl(), 164, i(0x3f800000), 0, 0, in(), nullptr, f(1.0)},
        {"uintBitsToFloat of a signalling NaN", fl(), 165, 0xff800001u, 0, 0, un(), nullptr, 0xfff0000020000000ull},
        {"dFdx", fl(), 181, f(3.0), 0, 0, fl(), nullptr, 0},
        {"fwidth(1.0)", fl(), 183, f(1.0), 0, 0, fl(), nullptr, 0},
        {"sqrt(4)", fl(), 89, f(4.0), 0, 0, fl(), nullptr, f(2.0)},
        {"an operator without a value", fl(), 120, f(1.0), 0, 0, fl(), nullptr, 0},
    };
    // The edges of step and smoothstep come first and x last. For smoothstep(0, 1, 0.5) that gives
    // 0.25 * (3 - 1) = 0.5.
    for (const ScalarCase &c : cases)
        EXPECT_EQ(essl_eval_scalar_op(c.result, c.op, c.a, c.b, c.c, c.operand, c.third, nullptr), c.expected)
            << c.what;
}

TEST_F(EsslConstant, ResultsDoNotDependOnTheHostRoundingMode)
{
    // The host's mode is changed on purpose: every step is soft float.
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    // With the host rounding upward, a native 1 + 1e-20 would give the next double above 1. Soft
    // float rounds to nearest and returns 1.
    uint64_t sum = essl_eval_scalar_op(fl(0), ESSL_OP_ADD, f(1.0), f(1e-20), 0, fl(0), nullptr, nullptr);
    uint64_t mixed = essl_eval_scalar_op(fl(0), 101, f(0.1), f(0.7), f(0.3), fl(0), fl(0), nullptr);
    uint64_t smooth = essl_eval_scalar_op(fl(0), 103, 0, f(3.0), f(1.0), fl(0), nullptr, nullptr);
    // Restored before the expected values are worked out, since those use the host's own
    // arithmetic.
    fesetround(FE_TONEAREST);
    EXPECT_EQ(sum, f(1.0));
    // volatile makes the compiler load these values at run time, after the mode is restored,
    // instead of folding the expressions beforehand. The order of operations copies the
    // evaluator's, because another order could round differently.
    volatile double t = 0.3, x = 0.1, y = 0.7;
    EXPECT_EQ(mixed, s(softfloat_f64_to_f32(f((1.0 - t) * x + y * t), 3)));
    // For smoothstep(0, 3, 1) the parameter t is 1/3, and the expected value is (3 - 2t) * t * t,
    // with 2t formed as t + t.
    volatile double third = 1.0 / 3.0;
    EXPECT_EQ(smooth, s(softfloat_f64_to_f32(f((3.0 - (third + third)) * (third * third)), 3)));
}

// One call of essl_eval_vector_op with up to four operands, x to w, as lists of cells. An empty
// operand list means the operand is absent. An empty expected list means that the evaluator must
// return no cells.
struct VectorCase {
    const char *what;
    essl_type *result;
    uint32_t op;
    std::vector<uint64_t> x, y, z, w;
    essl_type *x_type, *y_type;
    std::vector<uint64_t> expected;
};

// Runs a case and returns the cells the evaluator reports. The count passed in is that of x alone,
// so the other operands must be as long as the operator needs; a bitfieldExtract row passes one
// offset for two values.
std::vector<uint64_t> eval(const VectorCase &c)
{
    auto ptr = [](const std::vector<uint64_t> &v) { return v.empty() ? nullptr : v.data(); };
    // The filler makes a cell that was counted but never written stand out in the comparison. 32
    // cells are enough for the 16 of a 4x4 matrix.
    std::vector<uint64_t> out(32, 0xdeadu);
    uint32_t n = essl_eval_vector_op(c.result, c.op, out.data(), static_cast<uint32_t>(c.x.size()), ptr(c.x), ptr(c.y),
                                     ptr(c.z), ptr(c.w), c.x_type, c.y_type);
    out.resize(n);
    return out;
}

// The first component goes to the lowest bits. Signed packing scales by 32767 or 127 and unsigned
// by 65535 or 255, with ties away from zero: 0.5 * 255 = 127.5 becomes 0x80, and -0.5 * 127 =
// -63.5 becomes -64, or 0xc0. Unpacking -32768 would give slightly less than -1, so it is clamped
// to -1.
TEST_F(EsslConstant, PackingBuiltins)
{
    // One third in binary32, the unpacked value of byte 0x55, since 85 / 255 is 1/3.
    const uint64_t third = s(0x3eaaaaab);
    const VectorCase cases[] = {
        {"packSnorm2x16(-1, 1)", un(), 166, {f(-1.0), f(1.0)}, {}, {}, {}, vec(2), nullptr, {0x7fff8001}},
        {"packSnorm2x16 clamps, NaN to -1", un(), 166, {NAN64, f(2.0)}, {}, {}, {}, vec(2), nullptr, {0x7fff8001}},
        {"packUnorm2x16 rounds ties away", un(), 168, {f(0.5), f(1.0)}, {}, {}, {}, vec(2), nullptr, {0xffff8000}},
        {"packUnorm4x8(0.5)", un(), 174, {f(0.5), f(0.5), f(0.5), f(0.5)}, {}, {}, {}, vec(4), nullptr, {0x80808080}},
        {"packSnorm4x8", un(), 172, {f(-1.0), 0, f(1.0), f(-0.5)}, {}, {}, {}, vec(4), nullptr, {0xc07f0081}},
        {"packHalf2x16", un(), 170, {f(1.0), f(-2.0)}, {}, {}, {}, vec(2), nullptr, {0xc0003c00}},
        {"unpackSnorm2x16", vec(2), 167, {0x7fff8001}, {}, {}, {}, un(), nullptr, {f(-1.0), f(1.0)}},
        {"unpackSnorm2x16 clamps -32768", vec(2), 167, {0x00008000}, {}, {}, {}, un(), nullptr, {f(-1.0), 0}},
        {"unpackUnorm2x16", vec(2), 169, {0xffff0000}, {}, {}, {}, un(), nullptr, {0, f(1.0)}},
        {"unpackUnorm4x8", vec(4), 175, {0x80ff0055}, {}, {}, {}, un(), nullptr, {third, 0, f(1.0), s(0x3f008081)}},
        {"unpackSnorm4x8 clamps -128", vec(4), 173, {0x7f000080}, {}, {}, {}, un(), nullptr, {f(-1.0), 0, 0, f(1.0)}},
        {"unpackHalf2x16", vec(2), 171, {0xc0003c00}, {}, {}, {}, un(), nullptr, {f(1.0), f(-2.0)}},
    };
    for (const VectorCase &c : cases)
        EXPECT_EQ(eval(c), c.expected) << c.what;
}

// The signed extract copies the top bit of the field upward, so four one bits give -1, while the
// unsigned one gives 15. findMSB looks for the highest 0 bit of a negative number: -2 gives 0, and
// -1 has none and gives -1. Extracting 0 bits and inserting 32 are the edge cases where a mask
// made by a plain shift goes wrong.
TEST_F(EsslConstant, BitAndPackedBuiltins)
{
    const uint64_t minus_one = i(-1);
    // The packed operators treat the 16-bit halves apart, with no carry or borrow between them.
    // packedFma2x16 gives 3 * 5 - 1 = 14 in the low half and 2 * 4 + 1 = 9 in the high half.
    // packedSub2x16 leaves the high 1 alone although the low half goes from 0 to 0xffff.
    const VectorCase cases[] = {
        {"bitfieldExtract(-1, 4, 4) for int", in(), 195, {minus_one}, {4}, {4}, {}, in(), in(), {minus_one}},
        {"bitfieldExtract(-1, 4, 4) for uint", un(), 195, {0xffffffffu}, {4}, {4}, {}, un(), in(), {15}},
        {"bitfieldExtract of 0 bits", in(), 195, {minus_one}, {3}, {0}, {}, in(), in(), {0}},
        {"bitfieldExtract of a vector", un(2), 195, {0xf0, 0xab00}, {8}, {8}, {}, un(2), in(), {0, 0xab}},
        {"bitfieldInsert", un(), 196, {0}, {0xf}, {4}, {4}, un(), un(), {0xf0}},
        {"bitfieldInsert of 32 bits", un(), 196, {0xffffffffu}, {0x1234}, {0}, {32}, un(), un(), {0x1234}},
        {"bitfieldReverse", un(), 197, {1}, {}, {}, {}, un(), nullptr, {0x80000000u}},
        {"bitCount", in(), 198, {0xff00ff}, {}, {}, {}, un(), nullptr, {16}},
        {"findLSB(0)", in(), 199, {0}, {}, {}, {}, in(), nullptr, {minus_one}},
        {"findLSB(8)", in(), 199, {8}, {}, {}, {}, in(), nullptr, {3}},
        {"findMSB(-1)", in(), 200, {minus_one}, {}, {}, {}, in(), nullptr, {minus_one}},
        {"findMSB(-2)", in(), 200, {i(-2)}, {}, {}, {}, in(), nullptr, {0}},
        {"findMSB(0)", in(), 200, {0}, {}, {}, {}, in(), nullptr, {minus_one}},
        {"findMSB of a high uint", in(), 200, {0x80000000u}, {}, {}, {}, un(), nullptr, {31}},
        {"packedFma2x16", un(), 244, {0x00020003}, {0x00040005}, {0x0001ffff}, {}, un(), un(), {0x0009000e}},
        {"packedSub2x16", un(), 247, {0x00010000}, {0x00000001}, {}, {}, un(), un(), {0x0001ffff}},
        {"packedSwizzle2x16", un(), 248, {0x12345678}, {0x01}, {}, {}, un(), un(), {0x56781234}},
        {"packedNarrow32To16", un(), 245, {0x11112222, 0x33334444}, {}, {}, {}, un(2), nullptr, {0x44442222}},
        {"packedNarrow32To8", un(), 246, {1, 2, 3, 0x104}, {}, {}, {}, un(4), nullptr, {0x04030201}},
        {"packedZeroExtend16To32", un(2), 249, {0xaaaabbbb}, {}, {}, {}, un(), nullptr, {0xbbbb, 0xaaaa}},
        {"packedZeroExtend8To32", un(4), 250, {0x04030201}, {}, {}, {}, un(), nullptr, {1, 2, 3, 4}},
    };
    for (const VectorCase &c : cases)
        EXPECT_EQ(eval(c), c.expected) << c.what;
}

// Subnormal results are kept: 2^-130 is 2^19 steps of 2^-149, the pattern 0x00080000. Bits below
// the last step are cut off, not rounded. 0x3fffffff scaled by 2^-127 is 8388607.5 steps and gives
// 0x007fffff, where rounding to nearest would reach the first normal number.
TEST_F(EsslConstant, Ldexp)
{
    // The NaN row sets the lowest bit of the binary64 cell, which binary32 cannot hold. The bit
    // survives just if the operand is returned without going through binary32.
    const VectorCase cases[] = {
        {"ldexp(1, -130) is subnormal", fl(), 202, {f(1.0)}, {i(-130)}, {}, {}, fl(), in(), {s(0x00080000)}},
        {"ldexp(1, 200) overflows", fl(), 202, {f(1.0)}, {i(200)}, {}, {}, fl(), in(), {INF64}},
        {"ldexp(-1, 200) overflows negative", fl(), 202, {f(-1.0)}, {i(200)}, {}, {}, fl(), in(), {INF64 | NEG_ZERO}},
        {"ldexp(-1.5, 1)", fl(), 202, {f(-1.5)}, {i(1)}, {}, {}, fl(), in(), {f(-3.0)}},
        {"ldexp(1, -150) underflows to zero", fl(), 202, {f(1.0)}, {i(-150)}, {}, {}, fl(), in(), {0}},
        {"ldexp truncates below the normal range",
         fl(),
         202,
         {s(0x3fffffff)},
         {i(-127)},
         {},
         {},
         fl(),
         in(),
         {s(0x007fffff)}},
        {"ldexp of a subnormal, down", fl(), 202, {s(0x00000010)}, {i(-2)}, {}, {}, fl(), in(), {s(0x00000004)}},
        {"ldexp of a subnormal, up", fl(), 202, {s(0x00000001)}, {i(149)}, {}, {}, fl(), in(), {f(1.0)}},
        {"ldexp keeps a NaN", fl(), 202, {NAN64 | 1}, {i(3)}, {}, {}, fl(), in(), {NAN64 | 1}},
        {"ldexp keeps -0", fl(), 202, {NEG_ZERO}, {i(3)}, {}, {}, fl(), in(), {NEG_ZERO}},
        {"ldexp of a vector",
         fl(MEDIUM, 2),
         202,
         {f(1.0), f(3.0)},
         {i(1), i(-1)},
         {},
         {},
         fl(MEDIUM, 2),
         in(MEDIUM, 2),
         {f(2.0), f(1.5)}},
    };
    for (const VectorCase &c : cases)
        EXPECT_EQ(eval(c), c.expected) << c.what;
}

// Equality over whole values gives a single bool. Floats compare by value, so -0 equals +0 and NaN
// equals nothing, itself included. Integers compare by their bits.
TEST_F(EsslConstant, WholeValueComparisonsAndTruthTests)
{
    // Array rows use one operator for both kinds of element, so the evaluator has to find the
    // scalar type inside the array to choose between comparing bits and comparing values.
    essl_type *ints = essl_type_new_array(&pool, in(), 3);
    essl_type *floats = essl_type_new_array(&pool, fl(), 2);
    // With no cells, equal is true and not-equal is false, so the two stay opposites. lessThan has
    // no evaluator here and returns no cells, which is different from returning false.
    const VectorCase cases[] = {
        {"ivec2 equal", bo(), ESSL_OP_ALL_EQUAL_INT, {1, 2}, {1, 2}, {}, {}, in(2), in(2), {1}},
        {"ivec2 not equal", bo(), ESSL_OP_ALL_NOT_EQUAL_INT, {1, 2}, {1, 3}, {}, {}, in(2), in(2), {1}},
        {"vec2 with -0 and +0 equal",
         bo(),
         ESSL_OP_ALL_EQUAL_FLOAT,
         {0, f(1)},
         {NEG_ZERO, f(1)},
         {},
         {},
         vec(2),
         vec(2),
         {1}},
        {"NaN is never equal", bo(), ESSL_OP_ALL_EQUAL_FLOAT, {NAN64}, {NAN64}, {}, {}, vec(1), vec(1), {0}},
        {"NaN differs", bo(), ESSL_OP_ALL_NOT_EQUAL_FLOAT, {NAN64}, {NAN64}, {}, {}, vec(1), vec(1), {1}},
        {"matrices equal",
         bo(),
         ESSL_OP_ALL_EQUAL_MATRIX,
         {f(1), 0, 0, f(1)},
         {f(1), 0, 0, f(1)},
         {},
         {},
         mat(2, 2),
         mat(2, 2),
         {1}},
        {"matrices not equal",
         bo(),
         ESSL_OP_ALL_NOT_EQUAL_MATRIX,
         {f(1), 0, 0, f(1)},
         {f(1), 0, 0, f(2)},
         {},
         {},
         mat(2, 2),
         mat(2, 2),
         {1}},
        {"int arrays compare bits", bo(), ESSL_OP_ALL_EQUAL_ARRAY, {1, 2, 3}, {1, 2, 3}, {}, {}, ints, ints, {1}},
        {"float arrays compare values",
         bo(),
         ESSL_OP_ALL_EQUAL_ARRAY,
         {0, f(2)},
         {NEG_ZERO, f(2)},
         {},
         {},
         floats,
         floats,
         {1}},
        {"arrays differ", bo(), ESSL_OP_ALL_NOT_EQUAL_ARRAY, {0, f(2)}, {0, f(3)}, {}, {}, floats, floats, {1}},
        {"nothing to compare is equal", bo(), ESSL_OP_ALL_EQUAL_FLOAT, {}, {}, {}, {}, vec(1), vec(1), {1}},
        {"nothing to compare is not unequal", bo(), ESSL_OP_ALL_NOT_EQUAL_INT, {}, {}, {}, {}, in(), in(), {0}},
        {"any", bo(), 121, {0, 1}, {}, {}, {}, bo(2), nullptr, {1}},
        {"all", bo(), 122, {1, 0}, {}, {}, {}, bo(2), nullptr, {0}},
        {"all(true, true)", bo(), 122, {1, 1}, {}, {}, {}, bo(2), nullptr, {1}},
        {"a float -0 is false", bo(), 121, {NEG_ZERO}, {}, {}, {}, vec(1), nullptr, {0}},
        {"no evaluator for lessThan", bo(2), 114, {f(1), f(1)}, {f(2), f(2)}, {}, {}, vec(2), vec(2), {}},
    };
    for (const VectorCase &c : cases)
        EXPECT_EQ(eval(c), c.expected) << c.what;
}

// Matrices are stored column by column. The cells 1, 2, 3, 4 are the columns (1, 2) and (3, 4), so
// the product with (1, 1) is (4, 6), the determinant is 1 * 4 - 3 * 2 = -2, and the transpose
// swaps the middle two cells.
TEST_F(EsslConstant, GeometricAndMatrixBuiltinsGoThroughTheGpuModel)
{
    // The last row passes 17 cells per operand, one more than the 16 the evaluator takes, and
    // expects an empty result instead of a truncated sum.
    const VectorCase cases[] = {
        {"dot", fl(), 107, {f(1), f(2), f(3)}, {f(4), f(5), f(6)}, {}, {}, vec(3), vec(3), {f(32)}},
        {"matrix times vector",
         vec(2),
         ESSL_OP_MULTIPLY,
         {f(1), f(2), f(3), f(4)},
         {f(1), f(1)},
         {},
         {},
         mat(2, 2),
         vec(2),
         {f(4), f(6)}},
        {"determinant", fl(), 178, {f(1), f(2), f(3), f(4)}, {}, {}, {}, mat(2, 2), nullptr, {f(-2)}},
        {"transpose",
         mat(2, 2),
         177,
         {f(1), f(2), f(3), f(4)},
         {},
         {},
         {},
         mat(2, 2),
         nullptr,
         {f(1), f(3), f(2), f(4)}},
        {"more than 16 cells",
         fl(),
         107,
         std::vector<uint64_t>(17, f(1)),
         std::vector<uint64_t>(17, f(1)),
         {},
         {},
         vec(4),
         vec(4),
         {}},
    };
    for (const VectorCase &c : cases)
        EXPECT_EQ(eval(c), c.expected) << c.what;
}

// The reverse of f(): reads the cell's bits as a double. memcpy does this without breaking the
// aliasing rules.
double v(uint64_t cell)
{
    double d;
    memcpy(&d, &cell, 8);
    return d;
}

TEST_F(EsslConstant, YuvConversions)
{
    // White in narrow-range BT.601 is Y = 235/255 and neutral chroma 128/255,
    // up to the binary32 steps.
    std::vector<uint64_t> yuv = eval({"rgb_2_yuv", vec(3), 191, {f(1), f(1), f(1)}, {0}, {}, {}, vec(3), nullptr, {}});
    // Stops the test before the indexing below if the evaluator returned too few cells.
    ASSERT_EQ(yuv.size(), 3u);
    EXPECT_NEAR(v(yuv[0]), 235.0 / 255.0, 2e-7);
    EXPECT_NEAR(v(yuv[1]), 128.0 / 255.0, 2e-7);
    EXPECT_NEAR(v(yuv[2]), 128.0 / 255.0, 2e-7);
    // Every result is a binary32 value.
    for (uint64_t cell : yuv)
        EXPECT_EQ(s(softfloat_f64_to_f32(cell, 3)), cell);

    // Full-range BT.601 back to RGB of a mid grey.
    std::vector<uint64_t> rgb =
        eval({"yuv_2_rgb", vec(3), 192, {f(0.5), f(0.5), f(0.5)}, {1}, {}, {}, vec(3), nullptr, {}});
    ASSERT_EQ(rgb.size(), 3u);
    // Neutral chroma is 128/255, not 0.5, so this grey picks up a small offset: 0.5 - 128/255 is
    // about -0.00196, which puts red near 0.49725 and blue near 0.49653.
    EXPECT_NEAR(v(rgb[0]), 0.5 + 1.402 * (0.5 - 128.0 / 255.0), 1e-6);
    EXPECT_NEAR(v(rgb[2]), 0.5 + 1.772 * (0.5 - 128.0 / 255.0), 1e-6);
    // The standards differ.
    std::vector<uint64_t> bt709 =
        eval({"yuv_2_rgb", vec(3), 192, {f(0.5), f(0.5), f(0.5)}, {3}, {}, {}, vec(3), nullptr, {}});
    // Checks just that the selector has an effect, not the values of the other standard.
    EXPECT_NE(bt709, rgb);
}

TEST_F(EsslConstant, NarrowingAndDeterminantSharedWithTheMatrixBuiltins)
{
    EXPECT_EQ(essl_round_to_precision(f(0.1), fl()), s(0x3dcccccd));
    // Integer narrowing wraps and does not saturate, unlike the conversion from float: 70000 -
    // 65536 is 4464.
    EXPECT_EQ(essl_round_to_precision(i(70000), in(MEDIUM)), i(4464));
    EXPECT_EQ(essl_round_to_precision(i(-1), un()), 0xffffffffu);
    // Without a precision, integers are still brought to 32 bits here: the unsigned type clears
    // the upper half, and the signed type below copies bit 31 into it.
    EXPECT_EQ(essl_round_to_precision(0xffffffff80000000ull, bare_uint()), 0x80000000u);
    EXPECT_EQ(essl_round_to_precision(0x80000000u, bare_int()), i(INT32_MIN));
    // Columns start 4 cells apart even for a 3x3 matrix, so the fourth cell of a column is
    // padding. The diagonal 2, 3, 4 gives 24; packing the columns tightly would make the function
    // read the wrong cells.
    uint64_t m[16] = {f(2), f(0), f(0), 0, f(0), f(3), f(0), 0, f(0), f(0), f(4), 0};
    EXPECT_EQ(essl_determinant(m, 3), f(24));
}

} // namespace
