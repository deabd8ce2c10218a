// Operators and built-in functions on constant cells, computed as the GPU
// computes them: binary64 soft-float steps in the modes the GPU uses, the
// transcendental and geometric functions through its special-function
// model, and every result narrowed to the precision of its type.

#include <string.h>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/lir/gen/builtin/vexa_lir_builtin.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/lir/sfu/vexa_lir_yuv.h"

namespace {

// An enumerator without a value is one more than the one before, so OP_MIN is 98 and OP_CLAMP 100.
// The numbers are those the folder passes in from a node's operator, and several tests below use
// ranges of them, so inserting a name in the middle shifts its successors and changes what those
// ranges cover.
enum {
    OP_RADIANS = 75,
    OP_DEGREES,
    OP_SIN,
    OP_INVERSESQRT = 90,
    OP_ABS_INT,
    OP_ABS_FLOAT,
    OP_SIGN,
    OP_FLOOR,
    OP_CEIL,
    OP_FRACT,
    OP_MOD,
    OP_MIN,
    OP_MAX,
    OP_CLAMP,
    OP_MIX,
    OP_STEP,
    OP_SMOOTHSTEP,
    OP_ROUND,
    OP_LENGTH,
    OP_MATRIX_COMP_MULT = 113,
    OP_ANY = 121,
    OP_ALL,
    OP_SINH = 152,
    OP_ATANH = 157,
    OP_ROUND_EVEN,
    OP_ISNAN = 160,
    OP_ISINF,
    OP_FLOAT_BITS_TO_INT,
    OP_FLOAT_BITS_TO_UINT,
    OP_INT_BITS_TO_FLOAT,
    OP_UINT_BITS_TO_FLOAT,
    OP_PACK_SNORM_2X16,
    OP_UNPACK_SNORM_2X16,
    OP_PACK_UNORM_2X16,
    OP_UNPACK_UNORM_2X16,
    OP_PACK_HALF_2X16,
    OP_UNPACK_HALF_2X16,
    OP_PACK_SNORM_4X8,
    OP_UNPACK_SNORM_4X8,
    OP_PACK_UNORM_4X8,
    OP_UNPACK_UNORM_4X8,
    OP_OUTER_PRODUCT,
    OP_INVERSE = 179,
    OP_TRUNC,
    OP_DFDX,
    OP_FWIDTH = 183,
    OP_RGB_2_YUV = 191,
    OP_YUV_2_RGB,
    OP_BITFIELD_EXTRACT = 195,
    OP_BITFIELD_INSERT,
    OP_BITFIELD_REVERSE,
    OP_BIT_COUNT,
    OP_FIND_LSB,
    OP_FIND_MSB,
    OP_LDEXP = 202,
    OP_PACKED_FMA_2X16 = 244,
    OP_PACKED_NARROW_32_TO_16,
    OP_PACKED_NARROW_32_TO_8,
    OP_PACKED_SUB_2X16,
    OP_PACKED_SWIZZLE_2X16,
    OP_PACKED_ZERO_EXTEND_16_TO_32,
    OP_PACKED_ZERO_EXTEND_8_TO_32,
};

// Cells hold floats as binary64 bit patterns in a uint64_t. These constants are such patterns, so
// they can be combined with cells by bit operations or handed to the soft-float routines, but not
// used in host arithmetic.
const uint64_t kSign = 1ull << 63;
const uint64_t kExp64 = 0x7ff0000000000000ull;
const uint64_t kOne = 0x3ff0000000000000ull;
const uint64_t kThree = 0x4008000000000000ull;
const uint64_t kPiOver180 = 0x3F91DF46A2529D39ull;
const uint64_t k180OverPi = 0x404CA5DC1A63C1F8ull;

// The three helpers pass the same rounding mode, 3, which is also the mode roundEven uses. Keeping
// every step in one mode makes a chain of them give the same bits on every host.
uint64_t add(uint64_t a, uint64_t b)
{
    return softfloat_f64_add(a, b, 3, 0);
}

// Subtraction is addition with the sign bit of b flipped, so it rounds exactly as add does.
uint64_t sub(uint64_t a, uint64_t b)
{
    return softfloat_f64_add(a, b ^ kSign, 3, 0);
}

uint64_t mul(uint64_t a, uint64_t b)
{
    return softfloat_f64_mul(a, b, 3, 0);
}

// With the sign cleared, infinity is exactly kExp64, and a pattern above it has a non-zero
// fraction under the full exponent, which is a NaN.
bool is_nan(uint64_t a)
{
    return (a & ~kSign) > kExp64;
}

bool is_float(const essl_type *type)
{
    return type != nullptr && type->kind == ESSL_TYPE_FLOAT;
}

// Shifts count modulo the lane width of the precision.
uint32_t shift_mask(uint32_t precision)
{
    static const uint32_t masks[4] = {31, 31, 15, 31};
    return precision < 4 ? masks[precision] : 31;
}

// min and max compare the lanes the GPU has: 16 bits under mediump, else 32.
int64_t lane_value(uint64_t cell, const essl_type *type)
{
    // The casts drop the bits above the lane before the comparison, so leftovers of wider
    // arithmetic do not count. A signed mediump cell 0x18000 is compared as 0x8000, that is
    // -32768.
    bool is_unsigned = type->is_unsigned != 0;
    if (type->precision == ESSL_PRECISION_MEDIUM)
        return is_unsigned ? (int64_t)(uint16_t)cell : (int64_t)(int16_t)cell;
    return is_unsigned ? (int64_t)(uint32_t)cell : (int64_t)(int32_t)cell;
}

// Signed or unsigned order of two integer cells.
bool int_less(uint64_t a, uint64_t b, bool is_unsigned)
{
    return is_unsigned ? a < b : (int64_t)a < (int64_t)b;
}

uint64_t eval_integer(uint32_t op, uint64_t a, uint64_t b, uint64_t c, const essl_type *rt)
{
    // Integer cells are computed in 64 bits, where unsigned arithmetic wraps without undefined
    // behaviour. The caller narrows the result afterwards, so a sum or product may leave the range
    // of its type here.
    bool is_unsigned = rt != nullptr && rt->is_unsigned != 0;
    switch (op) {
    case ESSL_OP_NEGATE:
        return 0 - a;
    case ESSL_OP_ADD:
        return a + b;
    case ESSL_OP_SUBTRACT:
        return a - b;
    case ESSL_OP_MULTIPLY:
        return a * b;
    case ESSL_OP_DIVIDE:
    case ESSL_OP_REMAINDER: {
        bool divide = op == ESSL_OP_DIVIDE;
        // The host traps or is undefined on a zero divisor, so this test must come before the
        // divisions. Quotient and remainder both become all ones.
        if (b == 0)
            return ~0ull;
        if (is_unsigned && rt->precision != 0)
            return divide ? a / b : a % b;
        // The one signed quotient that does not fit traps on the host.
        if ((int64_t)b == -1)
            return divide ? 0 - a : 0;
        return divide ? (uint64_t)((int64_t)a / (int64_t)b) : (uint64_t)((int64_t)a % (int64_t)b);
    }
    case ESSL_OP_SHIFT_LEFT:
    case ESSL_OP_SHIFT_RIGHT: {
        // The mask of 63 keeps the host shift defined, and the lane mask then wraps the count.
        // Under the precision with mask 15, a count of 17 shifts by 17 & 15 = 1.
        uint32_t count = (uint32_t)b & 63 & shift_mask(rt != nullptr ? rt->precision : 0);
        if (op == ESSL_OP_SHIFT_LEFT)
            return a << count;
        return is_unsigned ? a >> count : (uint64_t)((int64_t)a >> count);
    }
    case OP_ABS_INT:
        return (int64_t)a < 0 ? 0 - a : a;
    case OP_SIGN:
        return (int64_t)a < 0 ? ~0ull : a != 0;
    case OP_MIN:
    case OP_MAX: {
        // The lanes only decide which operand wins; the whole cell is returned. For OP_MAX a
        // smaller a makes the test below false and selects b. On a tie min returns b and max
        // returns a.
        bool a_less = rt != nullptr ? lane_value(a, rt) < lane_value(b, rt) : (int64_t)a < (int64_t)b;
        return (op == OP_MIN) == a_less ? a : b;
    }
    case OP_CLAMP:
        // The lower bound is tested first and wins when the bounds cross: clamping 5 between 8 and
        // 2 gives 8, not 2.
        if (int_less(a, b, is_unsigned))
            return b;
        return int_less(c, a, is_unsigned) ? c : a;
    default:
        return 0;
    }
}

uint64_t eval_float(uint32_t op, uint64_t a, uint64_t b, uint64_t c, const essl_type *rt, const essl_type *third_type,
                    const uint32_t *features)
{
    switch (op) {
    case ESSL_OP_NEGATE:
        return a ^ kSign;
    case ESSL_OP_ADD:
        return add(a, b);
    case ESSL_OP_SUBTRACT:
        return sub(a, b);
    case ESSL_OP_MULTIPLY:
        return mul(a, b);
    case ESSL_OP_DIVIDE:
    case OP_MOD:
        // Division and mod go through the special-function model, which may depend on the GPU's
        // features, and not through a plain binary64 division.
        return essl_builtin_eval_scalar(rt, op, a, b, features);
    case ESSL_OP_REMAINDER:
    case ESSL_OP_SHIFT_LEFT:
    case ESSL_OP_SHIFT_RIGHT:
        return 0;
    case OP_RADIANS:
        return mul(a, kPiOver180);
    case OP_DEGREES:
        return mul(a, k180OverPi);
    case OP_ABS_FLOAT:
        return a & ~kSign;
    case OP_SIGN:
        // Both comparisons are false for a NaN and for either zero, so those give +0.
        return softfloat_f64_lt(a, 0) ? (kOne | kSign) : softfloat_f64_lt(0, a) ? kOne : 0;
    case OP_FLOOR:
        // The second argument selects the direction: 0 up, 1 down, 2 toward zero, 3 to nearest
        // with ties to even. Mode 4 is the one round() takes.
        return softfloat_f64_round_to_int(a, 1);
    case OP_CEIL:
        return softfloat_f64_round_to_int(a, 0);
    case OP_ROUND:
        return softfloat_f64_round_to_int(a, 4);
    case OP_ROUND_EVEN:
        return softfloat_f64_round_to_int(a, 3);
    case OP_TRUNC:
        return softfloat_f64_round_to_int(a, 2);
    case OP_FRACT:
        // An infinity is caught first, because infinity minus its own floor would be a NaN; its
        // fraction is 0 instead. For -1.25 the floor is -2, so the result is 0.75.
        return (a & ~kSign) == kExp64 ? 0 : sub(a, softfloat_f64_round_to_int(a, 1));
    case OP_MIN:
        return softfloat_f64_min_num(a, b);
    case OP_MAX:
        return softfloat_f64_max_num(a, b);
    case OP_CLAMP:
        // A NaN compares false with both bounds and would pass through unchanged, so it is sent to
        // the lower bound explicitly.
        if (is_nan(a) || softfloat_f64_lt(a, b))
            return b;
        return softfloat_f64_lt(c, a) ? c : a;
    case OP_MIX:
        // With a bool selector the cell c is a truth value and not a weight, so one operand is
        // picked whole. Blending would turn an infinity in the operand not chosen into a NaN.
        if (third_type != nullptr && essl_type_skip_matrix(third_type)->kind == ESSL_TYPE_BOOL)
            return c != 0 ? b : a;
        // The weight form is (1 - c) * a + b * c, with each step rounded. Rewriting it as a + c *
        // (b - a) could change the last bits.
        return add(mul(sub(kOne, c), a), mul(b, c));
    case OP_STEP:
        // Here a is the edge and b the value. The test is value < edge, so a value on the edge
        // gives 1, and so does a NaN.
        return softfloat_f64_lt(b, a) ? 0 : kOne;
    case OP_SMOOTHSTEP: {
        // The position of c between the edges is clamped to 0 and 1, then put through (3 - 2t) * t
        // * t. Edges 0 and 4 with c = 1 give t = 0.25 and 2.5 * 0.0625 = 0.15625.
        uint64_t t = softfloat_f64_div(sub(c, a), sub(b, a), 3, 0);
        if (softfloat_f64_lt(t, 0))
            return 0;
        if (softfloat_f64_lt(kOne, t))
            return kOne;
        return mul(sub(kThree, add(t, t)), mul(t, t));
    }
    default:
        // The remaining functions of one or two operands are recognised by their number range and
        // evaluated by the model. An operator outside both ranges gives 0.
        if ((op >= OP_SIN && op <= OP_INVERSESQRT) || (op >= OP_SINH && op <= OP_ATANH))
            return essl_builtin_eval_scalar(rt, op, a, b, features);
        return 0;
    }
}

// The binary32 pattern of a float cell; a NaN keeps its sign and the top of
// its payload, and stays a NaN.
uint32_t float_bits(uint64_t a)
{
    // Numbers are rounded from binary64 to binary32; only NaNs need their fields moved by hand.
    if (!is_nan(a))
        return softfloat_f64_to_f32(a, 3);
    // The shift by 29 takes the upper 23 of the 52 fraction bits. If they are all zero the pattern
    // would read as infinity, so the top fraction bit is set instead.
    uint32_t payload = (uint32_t)(a >> 29) & 0x7fffff;
    return (uint32_t)(a >> 32 & 0x80000000u) | 0x7f800000u | (payload != 0 ? payload : 0x400000u);
}

} // namespace

uint64_t essl_eval_scalar_op(const essl_type *result_type, uint32_t op, uint64_t a, uint64_t b, uint64_t c,
                             const essl_type *operand_type, const essl_type *third_type, const uint32_t *features)
{
    const essl_type *rt = essl_type_skip_matrix(result_type);
    // Integer or float arithmetic is chosen by the operand type, since the result type may differ
    // from it, as in a conversion of float bits to int. Without an operand type the result type
    // serves for both.
    const essl_type *ot = essl_type_skip_matrix(operand_type != nullptr ? operand_type : result_type);
    bool f = is_float(ot);
    uint64_t r;
    switch (op) {
    case ESSL_OP_LOGICAL_NOT:
        // Truth values are returned at once as 0 or 1 and skip the narrowing at the end, which is
        // for cells of the result type's precision.
        return a == 0;
    case ESSL_OP_UNARY_PLUS:
        r = a;
        break;
    case ESSL_OP_INT_EQUAL:
        return a == b;
    case ESSL_OP_INT_NOT_EQUAL:
        return a != b;
    case ESSL_OP_SINT_LESS:
        return (int64_t)a < (int64_t)b;
    case ESSL_OP_SINT_LESS_EQUAL:
        return (int64_t)a <= (int64_t)b;
    case ESSL_OP_SINT_GREATER_EQUAL:
        return (int64_t)a >= (int64_t)b;
    case ESSL_OP_SINT_GREATER:
        return (int64_t)a > (int64_t)b;
    case ESSL_OP_UINT_LESS:
        return a < b;
    case ESSL_OP_UINT_LESS_EQUAL:
        return a <= b;
    case ESSL_OP_UINT_GREATER_EQUAL:
        return a >= b;
    case ESSL_OP_UINT_GREATER:
        return a > b;
    case ESSL_OP_FLOAT_LESS:
        return softfloat_f64_lt(a, b);
    case ESSL_OP_FLOAT_LESS_EQUAL:
        return softfloat_f64_le(a, b);
    case ESSL_OP_FLOAT_EQUAL:
        return softfloat_f64_eq(a, b);
    case ESSL_OP_FLOAT_NOT_EQUAL:
        return !softfloat_f64_eq(a, b);
    case ESSL_OP_FLOAT_GREATER_EQUAL:
        // Negating a less-than would make an unordered pair count as greater or equal, so NaNs are
        // excluded by hand. The same holds for the greater-than below.
        return !softfloat_f64_lt(a, b) && !is_nan(a) && !is_nan(b);
    case ESSL_OP_FLOAT_GREATER:
        return !softfloat_f64_le(a, b) && !is_nan(a) && !is_nan(b);
    case ESSL_OP_LOGICAL_AND:
        return a != 0 && b != 0;
    case ESSL_OP_LOGICAL_OR:
        return a != 0 || b != 0;
    case ESSL_OP_LOGICAL_XOR:
    case ESSL_OP_BIT_XOR:
        r = a ^ b;
        break;
    case ESSL_OP_BIT_AND:
        r = a & b;
        break;
    case ESSL_OP_BIT_OR:
        r = a | b;
        break;
    case ESSL_OP_BIT_NOT:
        // The complement also sets the bits above a 32-bit value; the final narrowing brings the
        // cell back to the form its type requires.
        r = ~a;
        break;
    case OP_ISNAN:
        return is_nan(a);
    case OP_ISINF:
        return (a & ~kSign) == kExp64;
    case OP_FLOAT_BITS_TO_INT:
        // The bits are sign-extended to keep the signed cell form: -1.0 has the pattern 0xbf800000
        // and gives the cell 0xffffffffbf800000. The unsigned case below leaves the upper half
        // zero.
        r = (uint64_t)(int64_t)(int32_t)float_bits(a);
        break;
    case OP_FLOAT_BITS_TO_UINT:
        r = float_bits(a);
        break;
    case OP_INT_BITS_TO_FLOAT:
    case OP_UINT_BITS_TO_FLOAT: {
        uint32_t bits = (uint32_t)a;
        // A NaN pattern keeps its payload, which narrowing would quieten.
        if ((bits & 0x7fffffffu) > 0x7f800000u)
            return (uint64_t)(bits >> 31) << 63 | kExp64 | (uint64_t)(bits & 0x7fffffu) << 29;
        // Patterns other than NaNs, infinities and zeros included, widen to binary64 without loss.
        r = softfloat_f32_to_f64(bits);
        break;
    }
    // A constant has the same value in neighbouring pixels, so each derivative, and the sum of
    // their magnitudes, is zero whatever the operand.
    case OP_DFDX:
    case OP_DFDX + 1:
    case OP_FWIDTH:
        return 0;
    default:
        r = f ? eval_float(op, a, b, c, rt, third_type, features) : eval_integer(op, a, b, c, rt);
        break;
    }
    return essl_round_to_precision(r, result_type);
}

namespace {

bool cells_equal(uint64_t a, uint64_t b, bool as_float)
{
    // Float equality differs from equality of bits in two cases: +0 equals -0, and a NaN does not
    // equal itself.
    return as_float ? softfloat_f64_eq(a, b) != 0 : a == b;
}

// Whole-value equality; NULL cells never come with n > 0.
uint64_t compare_all(uint32_t op, uint32_t n, const uint64_t *x, const uint64_t *y, const essl_type *x_type)
{
    // as_float chooses how cells are compared and want_equal which outcome yields 1. Not-equal is
    // the exact inverse of equal, so a NaN in any compared cell makes a float not-equal true.
    bool as_float;
    bool want_equal;
    switch (op) {
    case ESSL_OP_ALL_NOT_EQUAL_INT:
    case ESSL_OP_ALL_EQUAL_INT:
        as_float = false;
        want_equal = op == ESSL_OP_ALL_EQUAL_INT;
        break;
    case ESSL_OP_ALL_EQUAL_ARRAY:
    case ESSL_OP_ALL_NOT_EQUAL_ARRAY: {
        // An array operator does not tell the cell form, so it comes from the innermost element
        // type; without a type the cells are compared as floats.
        uint32_t kind = x_type != nullptr ? essl_type_get_innermost_kind(x_type) : ESSL_TYPE_FLOAT;
        as_float = kind != ESSL_TYPE_INT && kind != ESSL_TYPE_BOOL;
        want_equal = op == ESSL_OP_ALL_EQUAL_ARRAY;
        break;
    }
    default:
        as_float = true;
        want_equal = op == ESSL_OP_ALL_EQUAL_FLOAT || op == ESSL_OP_ALL_EQUAL_MATRIX;
        break;
    }
    bool equal = true;
    // The loop stops at the first difference. With n = 0 it never runs and the values count as
    // equal.
    for (uint32_t i = 0; i < n && equal; i++)
        equal = cells_equal(x[i], y[i], as_float);
    return equal == want_equal;
}

uint32_t round_to_u32(uint64_t v, uint64_t lo, uint64_t scale, bool is_signed)
{
    // A NaN takes the lower bound.
    if (is_nan(v) || softfloat_f64_lt(v, lo))
        v = lo;
    else if (softfloat_f64_lt(kOne, v))
        v = kOne;
    // The value is clamped before it is scaled, so the integer fits its lane. An 8-bit signed lane
    // turns -1.0 into -127, returned as 0xffffff81 for the caller to mask.
    v = softfloat_f64_round_to_int(softfloat_f64_mul(v, scale, 3, 0), 4);
    return is_signed ? (uint32_t)softfloat_f64_to_i64(v, 3) : (uint32_t)softfloat_f64_to_u64(v, 3);
}

// packSnorm and packUnorm: `count` lanes of `width` bits.
uint64_t pack_norm(const uint64_t *x, uint32_t count, uint32_t width, bool is_signed)
{
    // The row is chosen by signedness and the column by width, with any width but 16 read as 8.
    static const uint64_t scales[2][2] = {
        {0x406fe00000000000ull /* 255 */, 0x40efffe000000000ull /* 65535 */},
        {0x405fc00000000000ull /* 127 */, 0x40dfffc000000000ull /* 32767 */},
    };
    uint64_t scale = scales[is_signed][width == 16];
    uint64_t lo = is_signed ? (kOne | kSign) : 0;
    // The mask is needed for negative lanes, whose upper bits are ones and would overwrite the
    // lanes above. Signed 16-bit lanes 1.0 and -1.0 become 0x7fff and 0x8001, packed as
    // 0x80017fff. Lane 0 takes the lowest bits.
    uint32_t mask = (1u << width) - 1, r = 0;
    for (uint32_t k = 0; k < count; k++)
        r |= (round_to_u32(x[k], lo, scale, is_signed) & mask) << (k * width);
    return r;
}

// unpackSnorm and unpackUnorm of the lanes of one 32-bit word.
uint32_t unpack_norm(uint64_t *out, uint64_t word, uint32_t width, bool is_signed)
{
    // These are the binary32 patterns of 1/255, 1/65535, 1/127 and 1/32767. The lane is multiplied
    // by the rounded reciprocal, which need not give the same last bit as a division.
    static const uint32_t factors[2][2] = {{0x3b808081u, 0x37800080u}, {0x3c010204u, 0x38000100u}};
    uint32_t factor = factors[is_signed][width == 16];
    uint32_t count = 32 / width, mask = (1u << width) - 1;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t lane = ((uint32_t)word >> (k * width)) & mask;
        // Shifting the lane to the top of the word and back copies its sign bit downwards: the
        // 8-bit lane 0x81 becomes -127.
        int32_t value = is_signed ? (int32_t)(lane << (32 - width)) >> (32 - width) : (int32_t)lane;
        uint32_t v = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(softfloat_i32_to_f32(value, 3), factor, 0), 3);
        // A signed lane has one more negative value than positive ones: 0x80 is -128, and -128/127
        // lies below -1, so the result is clamped. Unsigned lanes skip the clamp.
        if (is_signed) {
            const uint32_t minus_one = 0xbf800000u, one = 0x3f800000u;
            if ((v & 0x7fffffffu) > 0x7f800000u || softfloat_f32_lt(v, minus_one))
                v = minus_one;
            else if (softfloat_f32_lt(one, v))
                v = one;
        }
        out[k] = softfloat_f32_to_f64(v);
    }
    return count;
}

uint32_t f32_of(uint64_t cell)
{
    return softfloat_f64_to_f32(cell, 3);
}

uint32_t yuv_convert(uint64_t *out, const uint64_t *x, const uint64_t *y, bool to_yuv)
{
    // The matrix has three rows of four: the factors of the three input components, then an
    // offset. The first cell of y selects the conversion.
    double m[12];
    cmpbep_yuv_conversion_matrix(m, (uint32_t)y[0], to_yuv, 8);
    for (uint32_t k = 0; k < 3; k++) {
        uint64_t s = 0;
        for (uint32_t j = 0; j < 3; j++) {
            // Both factors and the product are rounded to binary32, while the sums run in
            // binary64. Moving a rounding step would change the last bits.
            uint64_t p = softfloat_f32_to_f64(softfloat_f64_to_f32(
                softfloat_f32_mul_to_f64(f32_of(x[j]), f32_of(essl_scalar_from_float(m[k * 4 + j])), 0), 3));
            s = j == 0 ? p : add(s, p);
        }
        out[k] = add(s, essl_scalar_from_float(m[k * 4 + 3]));
    }
    return 3;
}

uint32_t bitfield_extract(uint32_t value, uint32_t offset, uint32_t bits, bool is_signed)
{
    // Zero bits need their own exit: the masked shift of 32 below would become 0 and return the
    // shifted value instead of an empty field.
    if (bits == 0)
        return 0;
    // The field is moved to the top of the word and then down to bit 0, which drops the bits on
    // both sides. For 0xabcd with offset 4 and 8 bits, the left shift by 20 gives 0xbcd00000 and
    // the right shift by 24 gives 0xbc, or -68 when signed.
    uint32_t v = value << ((32u - (offset + bits)) & 31);
    uint32_t shift = (32u - bits) & 31;
    return is_signed ? (uint32_t)((int32_t)v >> shift) : v >> shift;
}

uint32_t bitfield_insert(uint32_t base, uint32_t insert, uint32_t offset, uint32_t bits)
{
    // The mask is built in 64 bits so that a width of 32 yields all ones; a 32-bit shift by 32
    // would be undefined. Inserting 5 into 0xffff at offset 8 with 4 bits gives 0xf5ff.
    uint32_t mask = (uint32_t)((1ull << (bits & 63)) - 1);
    uint32_t shift = offset & 31;
    return ((insert & mask) << shift) | (base & ~(mask << shift));
}

uint32_t find_msb(uint32_t v, bool is_signed)
{
    // For a negative number the highest zero bit is wanted, which is the highest one bit of the
    // complement: -8 becomes 7 and gives 2. Both 0 and signed -1 end up as 0 here and return -1,
    // since __builtin_clz is undefined for 0.
    if (is_signed && (v >> 31) != 0)
        v = ~v;
    return v == 0 ? ~0u : 31u - (uint32_t)__builtin_clz(v);
}

uint32_t reverse_bits(uint32_t v)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < 32; i++)
        r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// x x 2^e on the binary32 value of x, built from its fields as the GPU
// does; results below the normal range are truncated.
uint64_t ldexp_cell(uint64_t x, int64_t e)
{
    uint32_t v = f32_of(x);
    uint32_t mag = v & 0x7fffffffu, sign = v & 0x80000000u;
    // Zeros, infinities and NaNs do not change under scaling, and their exponent fields could not
    // be adjusted like those of other numbers.
    if (mag == 0 || mag >= 0x7f800000u)
        return x;
    int64_t field = (int64_t)(mag >> 23);
    // A subnormal scaled up has no field to add to: it is brought to normal
    // form first, exactly.
    if (field == 0 && e > 0)
        return softfloat_f32_to_f64(softfloat_f32_ldexp(v, e > 1000 ? 1000 : (int32_t)e, 3));
    // For a normal number scaling only adds e to the exponent field. A field of 255 or more is
    // overflow and becomes infinity with the sign of x.
    int64_t nf = field + e;
    if (nf >= 255)
        return softfloat_f32_to_f64(sign | 0x7f800000u);
    if (nf >= 1)
        return softfloat_f32_to_f64(sign | (uint32_t)nf << 23 | (mag & 0x7fffffu));
    // Below the normal range the implicit leading one must be written out before shifting. For 1.0
    // and e = -127 the new field is 0, the shift is 1 and 0x800000 becomes 0x400000, which is
    // 2^-127.
    uint32_t significand = field != 0 ? (mag & 0x7fffffu) | 0x800000u : mag;
    int64_t shift = field != 0 ? 1 - nf : -nf;
    // A shift of 32 or more is undefined on the host. Stopping at 31 loses nothing, because the
    // significand has at most 24 bits and is already 0 by then.
    shift = shift < 0 ? 0 : shift > 31 ? 31 : shift;
    return softfloat_f32_to_f64(sign | significand >> shift);
}

uint32_t packed_halves(uint32_t x, uint32_t y, uint32_t z, uint32_t op)
{
    uint32_t r = 0;
    for (uint32_t h = 0; h < 32; h += 16) {
        uint32_t a = (x >> h) & 0xffff, b = (y >> h) & 0xffff, c = (z >> h) & 0xffff;
        // The largest case, 0xffff * 0xffff + 0xffff, is 0xffff0000 and still fits 32 bits. The
        // mask below keeps only the low 16, so neither a carry nor a borrow reaches the other
        // half.
        uint32_t v = op == OP_PACKED_FMA_2X16 ? a * b + c : a - b;
        r |= (v & 0xffff) << h;
    }
    return r;
}

uint32_t packed_swizzle(uint32_t x, uint32_t s)
{
    uint32_t lo = x & 0xffff, hi = x >> 16;
    // The lowest four bits of s choose the source of the low half and the next four that of the
    // high half, non-zero meaning the upper half of x. With s = 1, 0x00010002 becomes 0x00020001.
    return ((s & 0xf) != 0 ? hi : lo) | (((s >> 4) & 0xf) != 0 ? hi : lo) << 16;
}

uint32_t count_of(const essl_type *type, uint32_t fallback)
{
    if (type == nullptr)
        return fallback;
    // The result stays between 1 and 16, so ny - 1 is a valid index wherever eval_whole repeats
    // the last lane of a shorter operand.
    uint64_t n = essl_type_get_scalar_count(type);
    return n == 0 ? 1 : n > 16 ? 16 : (uint32_t)n;
}

bool is_comparison(uint32_t op)
{
    // Struct equality is left out because the members may mix float and integer cells, which
    // compare_all cannot tell apart. The folder compares structs member by member.
    return op >= ESSL_OP_ALL_NOT_EQUAL_INT && op <= ESSL_OP_ALL_NOT_EQUAL_ARRAY && op != ESSL_OP_ALL_EQUAL_STRUCT &&
           op != ESSL_OP_ALL_NOT_EQUAL_STRUCT;
}

// The whole-value built-ins computed here; results not yet narrowed.
uint32_t eval_whole(uint32_t op, uint64_t *r, uint32_t n, const uint64_t *x, const uint64_t *y, const uint64_t *z,
                    const uint64_t *w, const essl_type *x_type, const essl_type *y_type)
{
    // Unlike most operators, the bit functions take their signedness from the first operand: it
    // decides sign extension and which bit findMSB looks for. A missing type counts as signed.
    const essl_type *xt = essl_type_skip_matrix(x_type);
    bool x_signed = xt == nullptr || !xt->is_unsigned;
    uint32_t ny = count_of(y_type, n);
    switch (op) {
    case OP_ANY:
    case OP_ALL: {
        bool any = false, all = true;
        for (uint32_t i = 0; i < n; i++) {
            bool t = essl_constant_as_bool(x_type, x[i]) != 0;
            any = any || t;
            all = all && t;
        }
        r[0] = op == OP_ANY ? any : all;
        return 1;
    }
    case OP_PACK_SNORM_2X16:
    case OP_PACK_UNORM_2X16:
        // A count of 0 tells the caller that nothing was computed. Operands that are too short end
        // here and in the like tests below, before their cells are read.
        if (n < 2)
            return 0;
        r[0] = pack_norm(x, 2, 16, op == OP_PACK_SNORM_2X16);
        return 1;
    case OP_PACK_SNORM_4X8:
    case OP_PACK_UNORM_4X8:
        if (n < 4)
            return 0;
        r[0] = pack_norm(x, 4, 8, op == OP_PACK_SNORM_4X8);
        return 1;
    case OP_UNPACK_SNORM_2X16:
    case OP_UNPACK_UNORM_2X16:
        return unpack_norm(r, x[0], 16, op == OP_UNPACK_SNORM_2X16);
    case OP_UNPACK_SNORM_4X8:
    case OP_UNPACK_UNORM_4X8:
        return unpack_norm(r, x[0], 8, op == OP_UNPACK_SNORM_4X8);
    case OP_PACK_HALF_2X16:
        if (n < 2)
            return 0;
        r[0] = softfloat_f32_to_f16(f32_of(x[0]), 3) | softfloat_f32_to_f16(f32_of(x[1]), 3) << 16;
        return 1;
    case OP_UNPACK_HALF_2X16:
        for (uint32_t k = 0; k < 2; k++)
            r[k] = softfloat_f32_to_f64(softfloat_f16_to_f32((uint32_t)(x[0] >> (16 * k)) & 0xffff));
        return 2;
    case OP_RGB_2_YUV:
    case OP_YUV_2_RGB:
        if (n < 3 || y == nullptr)
            return 0;
        return yuv_convert(r, x, y, op == OP_RGB_2_YUV);
    case OP_BITFIELD_EXTRACT:
        if (y == nullptr || z == nullptr)
            return 0;
        for (uint32_t i = 0; i < n; i++)
            r[i] = bitfield_extract((uint32_t)x[i], (uint32_t)y[0], (uint32_t)z[0], x_signed);
        return n;
    case OP_BITFIELD_INSERT:
        if (y == nullptr || z == nullptr || w == nullptr)
            return 0;
        for (uint32_t i = 0; i < n; i++)
            r[i] = bitfield_insert((uint32_t)x[i], (uint32_t)y[i < ny ? i : ny - 1], (uint32_t)z[0], (uint32_t)w[0]);
        return n;
    case OP_BITFIELD_REVERSE:
    case OP_BIT_COUNT:
    case OP_FIND_LSB:
    case OP_FIND_MSB:
        for (uint32_t i = 0; i < n; i++) {
            uint32_t v = (uint32_t)x[i];
            uint32_t result = op == OP_BITFIELD_REVERSE ? reverse_bits(v)
                              : op == OP_BIT_COUNT      ? (uint32_t)__builtin_popcount(v)
                              : op == OP_FIND_LSB       ? (v == 0 ? ~0u : (uint32_t)__builtin_ctz(v))
                                                        : find_msb(v, x_signed);
            // The counts and positions are sign-extended so that the "no bit" answer of -1 is a
            // proper negative cell. A reversed word is a bit pattern and stays zero-extended until
            // it is narrowed.
            r[i] = op == OP_BITFIELD_REVERSE ? result : (uint64_t)(int64_t)(int32_t)result;
        }
        return n;
    case OP_LDEXP:
        if (y == nullptr)
            return 0;
        for (uint32_t i = 0; i < n; i++)
            r[i] = ldexp_cell(x[i], (int64_t)y[i < ny ? i : ny - 1]);
        return n;
    case OP_PACKED_FMA_2X16:
    case OP_PACKED_SUB_2X16:
        if (y == nullptr || (op == OP_PACKED_FMA_2X16 && z == nullptr))
            return 0;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t yi = (uint32_t)y[i < ny ? i : ny - 1];
            uint32_t zi = op == OP_PACKED_FMA_2X16 ? (uint32_t)z[i] : 0;
            r[i] = packed_halves((uint32_t)x[i], yi, zi, op);
        }
        return n;
    case OP_PACKED_SWIZZLE_2X16:
        if (y == nullptr)
            return 0;
        for (uint32_t i = 0; i < n; i++)
            r[i] = packed_swizzle((uint32_t)x[i], (uint32_t)y[i < ny ? i : ny - 1]);
        return n;
    case OP_PACKED_NARROW_32_TO_16:
        // Pairs of lanes are joined with the first one in the low half; an odd lane at the end is
        // dropped.
        for (uint32_t j = 0; j < n / 2; j++)
            r[j] = (x[2 * j] & 0xffff) | (x[2 * j + 1] & 0xffff) << 16;
        return n / 2;
    case OP_PACKED_NARROW_32_TO_8:
        if (n < 4)
            return 0;
        r[0] = (x[0] & 0xff) | (x[1] & 0xff) << 8 | (x[2] & 0xff) << 16 | (x[3] & 0xff) << 24;
        return 1;
    case OP_PACKED_ZERO_EXTEND_16_TO_32:
        // Each lane yields two, the low half first. With n at most 16 this writes up to 32 cells,
        // which sets the size of the caller's buffer.
        for (uint32_t i = 0; i < n; i++) {
            r[2 * i] = x[i] & 0xffff;
            r[2 * i + 1] = (x[i] >> 16) & 0xffff;
        }
        return 2 * n;
    case OP_PACKED_ZERO_EXTEND_8_TO_32:
        for (uint32_t k = 0; k < 4; k++)
            r[k] = (x[0] >> (8 * k)) & 0xff;
        return 4;
    default:
        return 0;
    }
}

} // namespace

uint32_t essl_eval_vector_op(const essl_type *result_type, uint32_t op, uint64_t *out, uint32_t n, const uint64_t *x,
                             const uint64_t *y, const uint64_t *z, const uint64_t *w, const essl_type *x_type,
                             const essl_type *y_type)
{
    // Comparisons come before the limit of 16 cells, because arrays may be longer and compare_all
    // needs no buffer. Null operands pass only when n is 0.
    if (is_comparison(op)) {
        if (n != 0 && (x == nullptr || y == nullptr))
            return 0;
        out[0] = compare_all(op, n, x, y, x_type);
        return 1;
    }
    if (x == nullptr || n == 0 || n > 16)
        return 0;
    // Products, the functions from length to matrixCompMult and the matrix functions belong to the
    // special-function model. What it returns is passed on as it is, without the narrowing below.
    if (op == ESSL_OP_MULTIPLY || (op >= OP_LENGTH && op <= OP_MATRIX_COMP_MULT) ||
        (op >= OP_OUTER_PRODUCT && op <= OP_INVERSE))
        return essl_builtin_eval_vector(result_type, op, out, n, x, y, z, x_type, y_type);
    // Results are gathered here first, so writing out cannot disturb operands that are still to be
    // read. The caller's out needs room for as many cells as the operator returns, up to 32.
    uint64_t r[32];
    uint32_t count = eval_whole(op, r, n, x, y, z, w, x_type, y_type);
    for (uint32_t i = 0; i < count; i++) {
        // ldexp hands zeros, infinities and NaNs back unchanged.
        bool keep = op == OP_LDEXP && (r[i] & ~kSign) >= kExp64;
        out[i] = keep ? r[i] : essl_round_to_precision(r[i], result_type);
    }
    return count;
}
