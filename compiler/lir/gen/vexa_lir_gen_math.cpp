// The float built-ins without an operation of their own, the float classes
// and bit casts, the out-parameter stores, and the route of every
// mathematical, integer, bit, matrix and derivative built-in to its
// expansion.

#include "compiler/lir/gen/vexa_lir_gen_math.h"

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// Turns built-in calls into LIR nodes, with lir_gen_math_builtin as the entry. It sends matrix and
// out-parameter built-ins to helpers that check their own operand counts, checks the count for the
// rest, and then calls one expansion by operation number. The expansions build their nodes one
// after another in the block, and a null from one step makes the following steps null too, so a
// chain needs few checks. Extra results leave through lir_gen_store_out_param, which finds the
// address behind the loaded out argument. Null stands for a failure and for an operation number
// without a route.
const uint32_t lir_gen_round_nearest = 3;

// Built-in identifiers.
const uint32_t lir_gen_op_asin = 80;
const uint32_t lir_gen_op_acos = 81;
const uint32_t lir_gen_op_pow = 84;
const uint32_t lir_gen_op_sqrt = 89;
const uint32_t lir_gen_op_min = 98;
const uint32_t lir_gen_op_max = 99;
const uint32_t lir_gen_op_clamp = 100;
const uint32_t lir_gen_op_mix = 101;
const uint32_t lir_gen_op_smoothstep = 103;
// lir_gen_math_builtin tests sinh to atanh, 152 to 157, as a range, so these values must stay
// contiguous.
const uint32_t lir_gen_op_sinh = 152;
const uint32_t lir_gen_op_cosh = 153;
const uint32_t lir_gen_op_tanh = 154;
const uint32_t lir_gen_op_asinh = 155;
const uint32_t lir_gen_op_acosh = 156;
const uint32_t lir_gen_op_atanh = 157;
// Also tested as a range, from here to lir_gen_op_uint_bits_to_float (160 to 165).
const uint32_t lir_gen_op_isnan = 160;
const uint32_t lir_gen_op_isinf = 161;
const uint32_t lir_gen_op_float_bits_to_int = 162;
const uint32_t lir_gen_op_float_bits_to_uint = 163;
const uint32_t lir_gen_op_int_bits_to_float = 164;
const uint32_t lir_gen_op_uint_bits_to_float = 165;
const uint32_t lir_gen_op_determinant = 178;
const uint32_t lir_gen_op_inverse = 179;
const uint32_t lir_gen_op_dfdx = 181;
const uint32_t lir_gen_op_dfdy = 182;
const uint32_t lir_gen_op_bitfield_extract = 195;
const uint32_t lir_gen_op_bitfield_insert = 196;
const uint32_t lir_gen_op_bitfield_reverse = 197;
const uint32_t lir_gen_op_bit_count = 198;
const uint32_t lir_gen_op_find_lsb = 199;
const uint32_t lir_gen_op_find_msb = 200;
const uint32_t lir_gen_op_frexp = 201;
const uint32_t lir_gen_op_ldexp = 202;
const uint32_t lir_gen_op_uadd_carry = 203;
const uint32_t lir_gen_op_usub_borrow = 204;
const uint32_t lir_gen_op_umul_extended = 205;
const uint32_t lir_gen_op_imul_extended = 206;
const uint32_t lir_gen_op_fma = 231;

// Keeps the lane count and replaces kind and lane size: four binary16 lanes asked for as 16-bit
// booleans give four 16-bit boolean lanes.
lir_type lir_gen_reshaped(lir_type type, uint32_t kind, uint32_t size_class)
{
    return lir_type_make(kind, size_class, lir_type_get_vector_width(type));
}

// The constant copies lane count and lane size from type, so it can be combined with a value of
// that type without a splat or a widening.
lir_node *lir_gen_float_splat(lir_context *context, lir_block *block, lir_type type, double value)
{
    return lir_build_float_const(context, block, lir_type_get_vector_width(type), lir_type_get_element_size(type),
                                 value);
}

// Accepts null and returns null, so nested calls can be checked once at the end.
lir_node *lir_gen_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a)
{
    return a != nullptr ? lir_node_new_unary(context, block, opcode, a->type, a) : nullptr;
}

// The result takes the type of a, and nothing is splatted or resized, so b must already match a in
// lanes and size.
lir_node *lir_gen_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, a->type, a, b) : nullptr;
}

// exp(x) and exp(-x), the halves of the hyperbolic functions.
bool lir_gen_exponentials(lir_context *context, lir_block *block, lir_node *x, lir_node **up, lir_node **down)
{
    *up = lir_gen_unary(context, block, CMPBE_OP_EXP, x);
    // Nothing more is built once exp(x) has failed. In that case down is null as well, so the
    // return value covers both halves.
    lir_node *negated = *up != nullptr ? lir_gen_unary(context, block, CMPBE_OP_FNEG, x) : nullptr;
    *down = lir_gen_unary(context, block, CMPBE_OP_EXP, negated);
    return *down != nullptr;
}

// Null in gives null out, because half is then not built and lir_gen_binary refuses the missing
// operand. Callers can therefore pass a sum or a logarithm unchecked.
lir_node *lir_gen_halved(lir_context *context, lir_block *block, lir_node *value)
{
    lir_node *half = value != nullptr ? lir_gen_float_splat(context, block, value->type, 0.5) : nullptr;
    return lir_gen_binary(context, block, CMPBE_OP_FMUL, value, half);
}

// log(x + sqrt(x x x + 1)); binary16 lanes are computed in binary32, whose
// range keeps x x x finite, and rounded back once.
lir_node *lir_gen_asinh(lir_context *context, lir_block *block, lir_node *x)
{
    const lir_type type = x->type;
    // The largest finite binary16 value is 65504, so squaring 300 would overflow to infinity
    // there, while binary32 holds 90000 exactly.
    const bool narrow = lir_type_get_element_size(type) == LIR_SIZE_CLASS_16;
    lir_node *wide = x;
    if (narrow) {
        wide = lir_node_new_unary(context, block, CMPBE_OP_FEXT,
                                  lir_gen_reshaped(type, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32), x);
        if (wide == nullptr)
            return nullptr;
    }
    lir_node *square = lir_gen_binary(context, block, CMPBE_OP_FMUL, wide, wide);
    lir_node *one = square != nullptr ? lir_gen_float_splat(context, block, wide->type, 1.0) : nullptr;
    lir_node *root =
        lir_gen_unary(context, block, CMPBE_OP_SQRT, lir_gen_binary(context, block, CMPBE_OP_FADD, square, one));
    lir_node *result =
        lir_gen_unary(context, block, CMPBE_OP_LOG, lir_gen_binary(context, block, CMPBE_OP_FADD, wide, root));
    // Without widening the result already has x's type, and after a failure there is nothing to
    // round back.
    if (!narrow || result == nullptr)
        return result;
    return lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, type, lir_gen_round_nearest, result);
}

bool lir_gen_is_signed(const essl_type *type)
{
    // A null type counts as signed, which covers a call whose child or type is not there.
    return type == nullptr || type->is_unsigned == 0;
}

lir_node *lir_gen_matrix_call(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    // The operands are the matrix columns, so the child count is also the matrix size: 2, 3 or 4.
    const uint32_t n = node->child_count;
    if (n < 2 || n > 4 || !lir_gen_operands_present(node, operands, n))
        return nullptr;
    if (node->op.number == lir_gen_op_determinant)
        return lir_gen_matrix_determinant(context, block, operands, n);
    // Entries past n stay null; n tells the joining node how many columns to take.
    lir_node *columns[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!lir_gen_matrix_inverse(context, block, operands, n, columns))
        return nullptr;
    return lir_node_new_op227(context, block, n, columns);
}

// The built-ins whose extra results go through out parameters; the slots
// are the values of the out arguments.
lir_node *lir_gen_out_builtin(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    const uint32_t op = node->op.number;
    // Local copies, because operands is const while the helpers take a slot by address and may
    // write to it.
    lir_node *slots[2] = {nullptr, nullptr};
    switch (op) {
    case lir_gen_op_frexp:
        if (!lir_gen_operands_present(node, operands, 2))
            return nullptr;
        slots[0] = operands[1];
        return lir_gen_frexp(context, block, operands[0], &slots[0]);
    case lir_gen_op_uadd_carry:
    case lir_gen_op_usub_borrow:
        if (!lir_gen_operands_present(node, operands, 3))
            return nullptr;
        slots[0] = operands[2];
        return op == lir_gen_op_uadd_carry ? lir_gen_uadd_carry(context, block, operands[0], operands[1], &slots[0])
                                           : lir_gen_usub_borrow(context, block, operands[0], operands[1], &slots[0]);
    // Reached for the two extended multiplications. They have two out arguments, in GLSL the high
    // word and then the low word.
    default:
        if (!lir_gen_operands_present(node, operands, 4))
            return nullptr;
        slots[0] = operands[2];
        slots[1] = operands[3];
        // The call's own type is void: the built-in says the signedness.
        return lir_gen_mul_extended(context, block, op == lir_gen_op_imul_extended, operands[0], operands[1], &slots[0],
                                    &slots[1]);
    }
}

} // namespace

// A slot works in two ways. If it is null, the value itself is handed back through it and nothing
// is stored. If it holds a node, that node is the loaded out argument, and its first operand is
// the address to store to. False means that the value, a usable address or one of the new nodes is
// missing.
bool lir_gen_store_out_param(lir_context *context, lir_block *block, bool is_signed, lir_node *value, lir_node **slot)
{
    if (value == nullptr)
        return false;
    if (*slot == nullptr) {
        *slot = value;
        return true;
    }
    lir_node *held = *slot;
    // The operand count is tested first, because a node without operands has no operand 0 to ask
    // for.
    lir_node *address = lir_node_num_operands(held) != 0 ? lir_node_get_operand(held, 0) : nullptr;
    // Only a load names a place to store to.
    if (address == nullptr || lir_type_get_kind(address->type) != LIR_TYPE_KIND_POINTER)
        return false;
    const lir_type type = held->type;
    const uint32_t want = lir_type_get_element_size(type);
    const uint32_t have = lir_type_get_element_size(value->type);
    // The value is fitted to the lane size of the variable, keeping its own kind and lane count. A
    // 16-bit value for a 32-bit variable is extended as is_signed says; a 32-bit value for a
    // 16-bit variable is truncated, where signedness plays no part.
    if (want != have) {
        const uint32_t opcode = have > want ? CMPBE_OP_TRUNC : is_signed ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT;
        value = lir_node_new_unary(context, block, opcode,
                                   lir_gen_reshaped(value->type, lir_type_get_kind(value->type), want), value);
        if (value == nullptr)
            return false;
    }
    return lir_build_store(context, block, CMPBE_OP_STORE, type, 1, 0, address, value) != nullptr;
}

// Returns value itself when the size already fits, so the result is not necessarily a new node.
// When 16 bits widen to 32, is_signed decides the meaning of the top bit: 0xFFFD becomes -3 with
// it and 65533 without.
lir_node *lir_gen_resize_int(lir_context *context, lir_block *block, uint32_t size_class, bool is_signed,
                             lir_node *value)
{
    if (value == nullptr)
        return nullptr;
    const uint32_t have = lir_type_get_element_size(value->type);
    if (have == size_class)
        return value;
    const uint32_t opcode = have > size_class ? CMPBE_OP_TRUNC : is_signed ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT;
    return lir_node_new_unary(context, block, opcode,
                              lir_gen_reshaped(value->type, lir_type_get_kind(value->type), size_class), value);
}

lir_node *lir_gen_is_nan(lir_context *context, lir_block *block, lir_node *value)
{
    // The boolean lanes keep the lane size of the value, the same shape that the isinf case
    // returns.
    return lir_build_unary(context, block, CMPBE_OP_ISNAN,
                           lir_gen_reshaped(value->type, LIR_TYPE_KIND_BOOL, lir_type_get_element_size(value->type)),
                           value);
}

lir_node *lir_gen_min_max(lir_context *context, lir_block *block, bool maximum, bool is_signed, lir_node *a,
                          lir_node *b)
{
    const lir_type type = b->type;
    const uint32_t lanes = lir_type_get_vector_width(type);
    a = lir_build_splat(context, a, lanes);
    b = a != nullptr ? lir_build_splat(context, b, lanes) : nullptr;
    if (b == nullptr)
        return nullptr;
    // The float test comes before the signed one. is_signed stands for a missing unsigned flag, so
    // it can be true for a float call and would otherwise pick an integer operation.
    uint32_t opcode = maximum ? CMPBE_OP_UMAX : CMPBE_OP_UMIN;
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT)
        opcode = maximum ? CMPBE_OP_FMAX : CMPBE_OP_FMIN;
    else if (is_signed)
        opcode = maximum ? CMPBE_OP_SMAX : CMPBE_OP_SMIN;
    return lir_node_new_binary(context, block, opcode, type, a, b);
}

lir_node *lir_gen_clamp(lir_context *context, lir_block *block, bool is_signed, lir_node *x, lir_node *lo, lir_node *hi)
{
    const lir_type type = lo->type;
    const uint32_t lanes = lir_type_get_vector_width(type);
    x = lir_build_splat(context, x, lanes);
    lo = x != nullptr ? lir_build_splat(context, lo, lanes) : nullptr;
    hi = lo != nullptr ? lir_build_splat(context, hi, lanes) : nullptr;
    // One test is enough: a failed splat of x or lo leaves hi null.
    if (hi == nullptr)
        return nullptr;
    // As in lir_gen_min_max, the float kind overrides the integer choice, whatever is_signed says.
    uint32_t opcode = is_signed ? CMPBE_OP_SCLAMP : CMPBE_OP_UCLAMP;
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT)
        opcode = CMPBE_OP_FCLAMP;
    return lir_node_new_ternary(context, block, opcode, type, x, lo, hi);
}

lir_node *lir_gen_mix(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node *a)
{
    const lir_type type = x->type;
    // GLSL has a form of mix with a boolean a, which picks whole components instead of blending.
    // The kind of a tells the two apart.
    const bool selector = lir_type_get_kind(a->type) == LIR_TYPE_KIND_BOOL;
    const uint32_t size_class = lir_type_get_element_size(type);
    // A 16-bit a can come with 32-bit x and y. It is widened to x's lane size by the operation
    // that fits its kind, and it keeps its own lane count.
    if (lir_type_get_element_size(a->type) < size_class) {
        a = lir_node_new_unary(context, block, selector ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_FEXT,
                               lir_gen_reshaped(a->type, lir_type_get_kind(a->type), size_class), a);
        if (a == nullptr)
            return nullptr;
    }
    // Where a is true, GLSL's mix gives y, hence y before x in the select. The blend below keeps
    // the order x, y.
    if (selector)
        return lir_node_new_ternary(context, block, CMPBE_OP_SELECT, type, y, x, a);
    return lir_node_new_ternary(context, block, CMPBE_OP_MIX, type, x, y, a);
}

lir_node *lir_gen_smoothstep(lir_context *context, lir_block *block, lir_node *edge0, lir_node *edge1, lir_node *x)
{
    const lir_type type = x->type;
    const uint32_t lanes = lir_type_get_vector_width(type);
    // The edges can be scalars while x is a vector, so they are broadcast to x's width. Testing
    // edge0 is enough because GLSL gives both edges the same type.
    if (lir_type_get_vector_width(edge0->type) < lanes) {
        edge0 = lir_build_splat(context, edge0, lanes);
        edge1 = edge0 != nullptr ? lir_build_splat(context, edge1, lanes) : nullptr;
        if (edge1 == nullptr)
            return nullptr;
    }
    // Builds t = clamp((x - edge0) / (edge1 - edge0), 0, 1) and then t * t * (3 - 2 * t). With
    // edges 0 and 4 and x = 1, t is 0.25, w is 3 - 0.5 = 2.5, q is 0.0625 and the result is
    // 0.15625.
    lir_node *d0 = lir_node_new_binary(context, block, CMPBE_OP_FSUB, type, x, edge0);
    lir_node *d1 =
        d0 != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FSUB, edge0->type, edge1, edge0) : nullptr;
    lir_node *t0 = d1 != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FDIV, type, d0, d1) : nullptr;
    // The constants take x's lane count, whatever the edges had.
    lir_node *zero = t0 != nullptr ? lir_gen_float_splat(context, block, type, 0.0) : nullptr;
    lir_node *one = zero != nullptr ? lir_gen_float_splat(context, block, type, 1.0) : nullptr;
    lir_node *two = one != nullptr ? lir_gen_float_splat(context, block, type, 2.0) : nullptr;
    lir_node *three = two != nullptr ? lir_gen_float_splat(context, block, type, 3.0) : nullptr;
    // Testing three covers t0 and the other constants, since each was built on condition that the
    // one before it succeeded.
    lir_node *t =
        three != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_FCLAMP, type, t0, zero, one) : nullptr;
    lir_node *u = lir_gen_binary(context, block, CMPBE_OP_FMUL, t, two);
    lir_node *w = lir_gen_binary(context, block, CMPBE_OP_FSUB, three, u);
    lir_node *q = w != nullptr ? lir_gen_binary(context, block, CMPBE_OP_FMUL, t, t) : nullptr;
    return lir_gen_binary(context, block, CMPBE_OP_FMUL, q, w);
}

lir_node *lir_gen_fma(lir_context *context, lir_block *block, lir_node *a, lir_node *b, lir_node *c)
{
    // The operands go in without a splat or a resize, so b and c must already match a, whose type
    // the result takes.
    return lir_node_new_ternary(context, block, CMPBE_OP_FMA, a->type, a, b, c);
}

lir_node *lir_gen_pow(lir_context *context, lir_block *block, lir_node *x, lir_node *y)
{
    return lir_node_new_binary(context, block, CMPBE_OP_POW, x->type, x, y);
}

lir_node *lir_gen_sqrt(lir_context *context, lir_block *block, lir_node *x)
{
    return lir_node_new_unary(context, block, CMPBE_OP_SQRT, x->type, x);
}

lir_node *lir_gen_frexp(lir_context *context, lir_block *block, lir_node *x, lir_node **exponent)
{
    const uint32_t size_class = lir_type_get_element_size(x->type);
    // Significand and exponent are two separate operations on the same x. The exponent comes out
    // as integers of x's lane size, and the store then fits it to the variable.
    lir_node *significand = lir_node_new_unary(context, block, CMPBE_OP_FREXP_MANT,
                                               lir_gen_reshaped(x->type, LIR_TYPE_KIND_FLOAT, size_class), x);
    lir_node *power = significand != nullptr
                          ? lir_node_new_unary(context, block, CMPBE_OP_FREXP_EXP,
                                               lir_gen_reshaped(x->type, LIR_TYPE_KIND_INT, size_class), x)
                          : nullptr;
    // The significand is handed back once the exponent has been delivered; a failed store fails
    // the whole call.
    return lir_gen_store_out_param(context, block, false, power, exponent) ? significand : nullptr;
}

lir_node *lir_gen_ldexp(lir_context *context, lir_block *block, lir_node *x, lir_node *exponent)
{
    // The exponent is signed: a narrower one keeps its sign.
    exponent = lir_gen_resize_int(context, block, lir_type_get_element_size(x->type), true, exponent);
    // Both operands now have the same lane size. The test also covers a missing exponent, because
    // lir_gen_resize_int passes null through.
    return exponent != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_LDEXP, x->type, x, exponent) : nullptr;
}

lir_node *lir_gen_float_class_and_bits(lir_context *context, lir_block *block, const essl_node *node, lir_node *x)
{
    const lir_type type = x->type;
    const uint32_t size_class = lir_type_get_element_size(type);
    switch (node->op.number) {
    case lir_gen_op_isnan:
        return lir_gen_is_nan(context, block, x);
    // Taking the magnitude first lets a single comparison with positive infinity match both
    // infinities.
    case lir_gen_op_isinf: {
        lir_node *magnitude = lir_node_new_unary(context, block, CMPBE_OP_FABS, type, x);
        lir_node *infinity = magnitude != nullptr
                                 ? lir_build_float_infinity(context, block, lir_type_get_vector_width(type), size_class)
                                 : nullptr;
        return infinity != nullptr ? lir_node_new_binary_imm2(context, block, CMPBE_OP_FCMP,
                                                              lir_gen_reshaped(type, LIR_TYPE_KIND_BOOL, size_class),
                                                              LIR_CMP_FEQ, magnitude, infinity)
                                   : nullptr;
    }
    // The signed and unsigned forms share a case because the bits are the same: 1.0 gives
    // 0x3F800000 either way. A bitcast keeps the total width, so x needs 32-bit lanes.
    case lir_gen_op_float_bits_to_int:
    case lir_gen_op_float_bits_to_uint:
        return lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                  lir_gen_reshaped(type, LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32), x);
    // The reverse cast, again the same for both signs: the integer 0x3F800000 becomes 1.0.
    case lir_gen_op_int_bits_to_float:
    case lir_gen_op_uint_bits_to_float:
        return lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                  lir_gen_reshaped(type, LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32), x);
    default:
        return nullptr;
    }
}

lir_node *lir_gen_inverse_trig_hyperbolic(lir_context *context, lir_block *block, const essl_node *node, lir_node *x)
{
    const lir_type type = x->type;
    lir_node *up = nullptr;
    lir_node *down = nullptr;
    switch (node->op.number) {
    case lir_gen_op_asin:
        return lir_node_new_unary(context, block, CMPBE_OP_ASIN, type, x);
    case lir_gen_op_sinh:
    case lir_gen_op_cosh:
        // For x = ln 2 the exponentials are 2 and 0.5, so sinh is 1.5 / 2 = 0.75 and cosh is 2.5 /
        // 2 = 1.25.
        if (!lir_gen_exponentials(context, block, x, &up, &down))
            return nullptr;
        return lir_gen_halved(context, block,
                              lir_gen_binary(context, block,
                                             node->op.number == lir_gen_op_sinh ? CMPBE_OP_FSUB : CMPBE_OP_FADD, up,
                                             down));
    case lir_gen_op_tanh: {
        if (!lir_gen_exponentials(context, block, x, &up, &down))
            return nullptr;
        // The halves of sinh and cosh cancel in the quotient, so the raw difference and sum are
        // divided: 1.5 / 2.5 = 0.6 for x = ln 2. Each has its own statement because C++ does not
        // fix the order in which call arguments are evaluated, and that order would decide the
        // order of the nodes.
        lir_node *difference = lir_gen_binary(context, block, CMPBE_OP_FSUB, up, down);
        lir_node *sum = difference != nullptr ? lir_gen_binary(context, block, CMPBE_OP_FADD, up, down) : nullptr;
        return lir_gen_binary(context, block, CMPBE_OP_FDIV_TARGET, difference, sum);
    }
    case lir_gen_op_asinh:
        return lir_gen_asinh(context, block, x);
    // Computes log(x + sqrt(x * x - 1)), which is defined for x of 1 and above. At x = 1 the root
    // is 0 and the logarithm of 1 gives 0.
    case lir_gen_op_acosh: {
        lir_node *square = lir_gen_binary(context, block, CMPBE_OP_FMUL, x, x);
        lir_node *one = square != nullptr ? lir_gen_float_splat(context, block, type, 1.0) : nullptr;
        lir_node *root =
            lir_gen_unary(context, block, CMPBE_OP_SQRT, lir_gen_binary(context, block, CMPBE_OP_FSUB, square, one));
        return lir_gen_unary(context, block, CMPBE_OP_LOG, lir_gen_binary(context, block, CMPBE_OP_FADD, root, x));
    }
    // Computes half of log((1 + x) / (1 - x)), defined between -1 and 1. For x = 0.5 the ratio is
    // 1.5 / 0.5 = 3 and the result is about 0.549.
    case lir_gen_op_atanh: {
        lir_node *one = lir_gen_float_splat(context, block, type, 1.0);
        lir_node *below = lir_gen_binary(context, block, CMPBE_OP_FSUB, one, x);
        lir_node *above = below != nullptr ? lir_gen_binary(context, block, CMPBE_OP_FADD, one, x) : nullptr;
        lir_node *ratio = lir_gen_binary(context, block, CMPBE_OP_FDIV, above, below);
        return lir_gen_halved(context, block, lir_gen_unary(context, block, CMPBE_OP_LOG, ratio));
    }
    // acos is what remains here: the caller sends asin, acos and the hyperbolic range, and the
    // others have cases of their own.
    default:
        return lir_node_new_unary(context, block, CMPBE_OP_ACOS, type, x);
    }
}

lir_node *lir_gen_math_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const uint32_t op = node->op.number;
    // Taken from the type of the call's result, which in GLSL has the signedness of the operands
    // for min, max, clamp and bitfieldExtract, the routes that use it.
    const bool is_signed = lir_gen_is_signed(node->type);
    // These are routed before the arity test because it does not describe them: a matrix call has
    // one operand per column, and the out-parameter calls count their slots too.
    switch (op) {
    case lir_gen_op_determinant:
    case lir_gen_op_inverse:
        return lir_gen_matrix_call(context, block, node, operands);
    case lir_gen_op_frexp:
    case lir_gen_op_uadd_carry:
    case lir_gen_op_usub_borrow:
    case lir_gen_op_umul_extended:
    case lir_gen_op_imul_extended:
        return lir_gen_out_builtin(context, block, node, operands);
    default:
        break;
    }
    // The number of operands that the expansion will read. An operation not named here counts as
    // unary, including one without a route, which then reaches the final return.
    const uint32_t arity =
        op == lir_gen_op_clamp || op == lir_gen_op_mix || op == lir_gen_op_smoothstep || op == lir_gen_op_fma ||
                op == lir_gen_op_bitfield_extract
            ? 3
        : op == lir_gen_op_bitfield_insert                                                               ? 4
        : op == lir_gen_op_pow || op == lir_gen_op_min || op == lir_gen_op_max || op == lir_gen_op_ldexp ? 2
                                                                                                         : 1;
    // The cases below index v without further tests, so a case that reads v[n] needs an arity of
    // at least n + 1 above.
    if (!lir_gen_operands_present(node, operands, arity))
        return nullptr;
    lir_node *const *v = operands;
    switch (op) {
    case lir_gen_op_pow:
        return lir_gen_pow(context, block, v[0], v[1]);
    case lir_gen_op_sqrt:
        return lir_gen_sqrt(context, block, v[0]);
    case lir_gen_op_min:
    case lir_gen_op_max:
        return lir_gen_min_max(context, block, op == lir_gen_op_max, is_signed, v[0], v[1]);
    case lir_gen_op_clamp:
        return lir_gen_clamp(context, block, is_signed, v[0], v[1], v[2]);
    case lir_gen_op_mix:
        return lir_gen_mix(context, block, v[0], v[1], v[2]);
    case lir_gen_op_smoothstep:
        return lir_gen_smoothstep(context, block, v[0], v[1], v[2]);
    case lir_gen_op_fma:
        return lir_gen_fma(context, block, v[0], v[1], v[2]);
    case lir_gen_op_ldexp:
        return lir_gen_ldexp(context, block, v[0], v[1]);
    // Both axes share one route; node goes along because its operation number tells which of them
    // was called.
    case lir_gen_op_dfdx:
    case lir_gen_op_dfdy:
        return lir_gen_builtin_derivative(context, block, node, v[0]);
    case lir_gen_op_bitfield_extract:
        return lir_gen_bitfield_extract(context, block, is_signed, v[0], v[1], v[2]);
    case lir_gen_op_bitfield_insert:
        return lir_gen_bitfield_insert(context, block, v[0], v[1], v[2], v[3]);
    case lir_gen_op_bitfield_reverse:
        return lir_gen_bitfield_reverse(context, block, v[0]);
    case lir_gen_op_bit_count:
        return lir_gen_bit_count(context, block, v[0]);
    case lir_gen_op_find_lsb:
        return lir_gen_find_lsb(context, block, v[0]);
    case lir_gen_op_find_msb:
        // The result is an int for either argument: the argument says
        // whether its sign bits count.
        return lir_gen_find_msb(
            context, block, lir_gen_is_signed(node->children[0] != nullptr ? node->children[0]->type : nullptr), v[0]);
    default:
        break;
    }
    // Both tests here go by range, so a new identifier placed inside one is sent to that helper
    // without further notice. The class and bits helper returns null for a number it does not
    // know, but the trigonometric one would build an ACOS.
    if (op >= lir_gen_op_isnan && op <= lir_gen_op_uint_bits_to_float)
        return lir_gen_float_class_and_bits(context, block, node, v[0]);
    if (op == lir_gen_op_asin || op == lir_gen_op_acos || (op >= lir_gen_op_sinh && op <= lir_gen_op_atanh))
        return lir_gen_inverse_trig_hyperbolic(context, block, node, v[0]);
    return nullptr;
}
