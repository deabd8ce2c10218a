// The simplifier's integer and bitwise rules: adds with the symbol and
// pointer forms, subtracts, multiplies, divides, shifts, the bitwise
// operations with the bit-reversal idiom, unsigned max and min, and the
// factoring of two like operations over a shared operand. The driver has
// put constants second and runs the partial-lane rule when a rule here
// answers the node.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

#include "compiler/lir/vexa_lir_const.h"

namespace {

uint32_t lirp_lanes(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

uint64_t lirp_lane_mask(uint32_t bits)
{
    return bits >= 64 ? ~0ull : (1ull << bits) - 1ull;
}

bool lirp_is_pow2(uint64_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// The lanes of a constant of at most 16 lanes, cut to the lane width.
bool lirp_const_lanes(const lir_node *c, uint64_t *out, uint32_t *count)
{
    if (!lirs_is_const(c) || lirp_lanes(c) == 0 || lirp_lanes(c) > 16)
        return false;
    uint64_t mask = lirp_lane_mask(lirs_lane_bits(c->type));
    *count = lirp_lanes(c);
    for (uint32_t i = 0; i < *count; i++)
        out[i] = lir_const_get_lane_bits(c, i) & mask;
    return true;
}

// Every lane of the constant equals the value cut to the lane width.
bool lirp_is_lane_splat(const lir_node *c, uint64_t value)
{
    uint64_t lanes[16];
    uint32_t n = 0;
    if (!lirp_const_lanes(c, lanes, &n))
        return false;
    uint64_t want = value & lirp_lane_mask(lirs_lane_bits(c->type));
    for (uint32_t i = 0; i < n; i++)
        if (lanes[i] != want)
            return false;
    return true;
}

// Two constants with the same lanes (the shift amounts of two shifts).
bool lirp_same_lanes(const lir_node *a, const lir_node *b)
{
    uint64_t la[16], lb[16];
    uint32_t na = 0, nb = 0;
    if (!lirp_const_lanes(a, la, &na) || !lirp_const_lanes(b, lb, &nb) || na != nb)
        return false;
    for (uint32_t i = 0; i < na; i++)
        if (la[i] != lb[i])
            return false;
    return true;
}

lir_node *lirp_strip_casts(lir_node *node)
{
    while (lirs_is(node, CMPBE_OP_BITCAST, 1))
        node = lirs_op(node, 0);
    return node;
}

// The value as the type: itself, or a bit cast of it.
lir_node *lirp_as_type(lir_context *context, const lir_node *at, lir_node *value, lir_type type)
{
    if (value->type == type)
        return value;
    return lirs_unary(context, at, CMPBE_OP_BITCAST, type, value);
}

lir_node *lirp_all_ones(lir_context *context, const lir_node *node)
{
    lir_type t = node->type;
    if (lir_type_get_kind(t) == LIR_TYPE_KIND_BOOL)
        return lir_build_bool_const(context, node->block, 1, lirp_lanes(node), lir_type_get_element_size(t));
    return lir_build_int_const_of_type(context, node->block, t, ~0ull);
}

lir_node *lirp_zero(lir_context *context, const lir_node *node)
{
    return lir_build_zero_const(context, node->block, node->type);
}

lir_node *lirp_lanes_const(lir_context *context, const lir_node *node, lir_type type, const uint64_t *lanes)
{
    return lir_build_const_from_lanes(context, node->block, type, lanes);
}

// A multiply by a constant whose lanes are powers of two up to 128.
bool lirp_is_small_pow2_multiply(const lir_node *node)
{
    if (!lirs_is(node, CMPBE_OP_MUL, 2))
        return false;
    uint64_t lanes[16];
    uint32_t n = 0;
    if (!lirp_const_lanes(lirs_op(node, 1), lanes, &n))
        return false;
    for (uint32_t i = 0; i < n; i++)
        if (!lirp_is_pow2(lanes[i]) || lanes[i] > 128)
            return false;
    return true;
}

bool lirp_is_bitwise_pair(const lir_node *node)
{
    return lirs_is(node, CMPBE_OP_AND, 2) || lirs_is(node, CMPBE_OP_OR, 2) || lirs_is(node, CMPBE_OP_XOR, 2);
}

uint32_t lirp_complement(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_AND:
        return CMPBE_OP_NAND;
    case CMPBE_OP_OR:
        return CMPBE_OP_NOR;
    case CMPBE_OP_XOR:
        return CMPBE_OP_XNOR;
    default:
        return opcode;
    }
}

// nand(z, z) with both operands the same after bit casts; z or NULL.
lir_node *lirp_self_nand(lir_node *node)
{
    lir_node *t = lirp_strip_casts(node);
    if (!lirs_is(t, CMPBE_OP_NAND, 2) || lirp_strip_casts(lirs_op(t, 0)) != lirp_strip_casts(lirs_op(t, 1)))
        return nullptr;
    return lirs_op(t, 0);
}

const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kI64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);

// sext64(trunc32(v)) of a 64-bit integer scalar.
lir_node *lirp_offset_within_32_bits(lir_context *context, const lir_node *at, lir_node *v)
{
    lir_node *low = lirs_unary(context, at, CMPBE_OP_TRUNC, kI32, v);
    return low == nullptr ? nullptr : lirs_unary(context, at, CMPBE_OP_SEXT, kI64, low);
}

bool lirp_is_wide_int_scalar(const lir_node *v)
{
    return v->type == kI64;
}

// Adds whose node is a pointer.
lir_node *lirp_pointer_add(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    bool base_add = lirs_is(x, CMPBE_OP_ADD, 2) && lir_type_get_kind(x->type) == LIR_TYPE_KIND_POINTER;
    if (lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_64) {
        if (!base_add)
            return node;
        lir_node *q = lirs_op(x, 1);
        lir_node *inner = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, y);
        return inner == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, lirs_op(x, 0), inner);
    }
    if (lirs_is(y, CMPBE_OP_ADD, 2)) {
        lir_node *px = lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, lirs_op(y, 0));
        return px == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, px, lirs_op(y, 1));
    }
    if (base_add) {
        lir_node *p = lirs_op(x, 0), *q = lirs_op(x, 1);
        if (lirs_is_const(q) && lirs_is_const(y)) {
            lir_node *inner = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, y);
            return inner == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, p, inner);
        }
        if (lirs_is_const(q)) {
            lir_node *py = lirs_binary(context, node, CMPBE_OP_ADD, node->type, p, y);
            return py == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, py, q);
        }
        if (lirp_is_small_pow2_multiply(y))
            return node;
        if (!lirp_is_small_pow2_multiply(q)) {
            if (q->type != y->type || !lirp_is_wide_int_scalar(y))
                return node;
            lir_node *sum = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, y);
            lir_node *offset = sum == nullptr ? nullptr : lirp_offset_within_32_bits(context, node, sum);
            return offset == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, p, offset);
        }
    }
    // A lone offset: LIR offsets come from 32-bit indices.
    if (y->opcode == CMPBE_OP_SEXT || y->opcode == CMPBE_OP_ZEXT || lirs_is_const(y) ||
        lirp_is_small_pow2_multiply(y) || !lirp_is_wide_int_scalar(y))
        return node;
    lir_node *offset = lirp_offset_within_32_bits(context, node, y);
    return offset == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, offset);
}

// Walks from `top` through swizzles to a node of the opcode whose operand
// `const_at` is a constant; that node or NULL.
lir_node *lirp_below_swizzles(lir_node *top, uint32_t opcode, uint32_t const_at)
{
    lir_node *t = top;
    while (lirs_is(t, CMPBE_OP_SWIZZLE, 1))
        t = lirs_op(t, 0);
    return lirs_is(t, opcode, 2) && lirs_is_const(lirs_op(t, const_at)) ? t : nullptr;
}

bool lirp_is_zero_minus(const lir_node *node)
{
    return lirs_is(node, CMPBE_OP_SUB, 2) && lir_simplify_is_zero_like(lirs_op(node, 0));
}

lir_node *lirp_add(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    bool pointer = lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER;
    if (y->opcode == CMPBE_OP_SYMBOL_INT_REF && x->opcode != CMPBE_OP_SYMBOL_INT_REF &&
        lir_type_get_kind(x->type) != LIR_TYPE_KIND_POINTER)
        return lirs_binary(context, node, CMPBE_OP_ADD, node->type, y, x);
    if (lirs_is(x, CMPBE_OP_ADD, 2) && lirs_op(x, 0)->opcode == CMPBE_OP_SYMBOL_INT_REF &&
        lirs_is_const(lirs_op(x, 1))) {
        lir_node *k = lirs_op(x, 1);
        lir_node *inner = lirs_binary(context, node, CMPBE_OP_ADD, k->type, k, y);
        return inner == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, lirs_op(x, 0), inner);
    }
    if (pointer) {
        lir_node *r = lirp_pointer_add(context, node);
        if (r != node)
            return r;
    }
    if (lir_simplify_is_zero_like(y))
        return lirp_as_type(context, node, x, node->type);
    if (lir_simplify_is_zero_like(x))
        return lirp_as_type(context, node, y, node->type);
    if (lirs_is_const(y)) {
        lir_node *sub = lirp_below_swizzles(x, CMPBE_OP_SUB, 0);
        if (sub != nullptr) {
            lir_node *rebuilt[2];
            if (!lir_simplify_rebuild_chain(context, x, sub, rebuilt))
                return nullptr;
            lir_node *sum = lirs_binary(context, node, CMPBE_OP_ADD, node->type, rebuilt[0], y);
            return sum == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_SUB, node->type, sum, rebuilt[1]);
        }
    }
    if (!pointer && lirp_is_zero_minus(x))
        return lirs_binary(context, node, CMPBE_OP_SUB, node->type, y, lirs_op(x, 1));
    if (!pointer && lirp_is_zero_minus(y))
        return lirs_binary(context, node, CMPBE_OP_SUB, node->type, x, lirs_op(y, 1));
    return lir_simplify_factor(context, node, 2, 0, CMPBE_OP_ADD, true);
}

lir_node *lirp_sub(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lirs_is_const(y)) {
        lir_node *negated = lirs_unary(context, node, CMPBE_OP_NEG, y->type, y);
        return negated == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, negated);
    }
    if (lirs_is_const(x)) {
        // c1 - (c2 - y) and c1 - (y + c2), through swizzles.
        lir_node *inner = lirp_below_swizzles(y, CMPBE_OP_SUB, 0);
        uint32_t c_at = 0;
        if (inner == nullptr) {
            inner = lirp_below_swizzles(y, CMPBE_OP_ADD, 1);
            c_at = 1;
        }
        if (inner != nullptr) {
            lir_node *rebuilt[2];
            if (!lir_simplify_rebuild_chain(context, y, inner, rebuilt))
                return nullptr;
            lir_node *k = lirs_binary(context, node, CMPBE_OP_SUB, node->type, x, rebuilt[c_at]);
            return k == nullptr ? nullptr
                                : lirs_binary(context, node, c_at == 0 ? CMPBE_OP_ADD : CMPBE_OP_SUB, node->type, k,
                                              rebuilt[1 - c_at]);
        }
    }
    if (lirp_is_zero_minus(y))
        return lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, lirs_op(y, 1));
    return lir_simplify_factor(context, node, 2, 0, CMPBE_OP_SUB, true);
}

// The value sign-extended to the node's element size when narrower.
lir_node *lirp_sext_to(lir_context *context, const lir_node *node, lir_node *v)
{
    if (lir_type_get_element_size(v->type) >= lir_type_get_element_size(node->type))
        return v;
    return lirs_unary(context, node, CMPBE_OP_SEXT, lir_type_with_vector_width(node->type, lirp_lanes(v)), v);
}

lir_node *lirp_mul(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *c = lirs_op(node, 1);
    if (!lirs_is_const(c))
        return node;
    if (lir_simplify_is_zero_like(c))
        return c;
    if (lir_simplify_is_splat(c, 1))
        return x;
    if (lir_simplify_is_splat(c, -1)) {
        lir_node *zero = lirp_zero(context, node);
        return zero == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_SUB, node->type, zero, x);
    }
    uint64_t lanes[16];
    uint32_t n = 0;
    if (!lirp_const_lanes(c, lanes, &n))
        return node;
    uint32_t size = lir_type_get_element_size(node->type);
    uint32_t bits = lirs_lane_bits(node->type);
    bool all_pow2 = true;
    for (uint32_t i = 0; i < n; i++)
        all_pow2 = all_pow2 && lirp_is_pow2(lanes[i]);
    if (size == LIR_SIZE_CLASS_8 && all_pow2) {
        uint64_t amounts[16];
        for (uint32_t i = 0; i < n; i++)
            amounts[i] = lir_floor_log2(lanes[i]);
        lir_node *k = lirp_lanes_const(context, node, c->type, amounts);
        return k == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_SHL, node->type, x, k);
    }
    if ((x->opcode == CMPBE_OP_ZEXT || x->opcode == CMPBE_OP_SEXT) && lir_node_num_operands(x) == 1) {
        lir_node *v = lirs_op(x, 0);
        uint32_t from = lir_type_get_element_size(v->type);
        if (from + 1 == size && lirp_lanes(v) == lirp_lanes(node) &&
            lirp_is_lane_splat(c, 1ull << lirs_lane_bits(v->type)))
            return lirs_unary(context, node, CMPBE_OP_WIDEN_HIGH, node->type, v);
    }
    if (all_pow2 && lirs_is(x, CMPBE_OP_SHL, 2)) {
        uint64_t shifts[16], amounts[16];
        uint32_t m = 0;
        bool fits = lirp_const_lanes(lirs_op(x, 1), shifts, &m) && m == n;
        for (uint32_t i = 0; fits && i < n; i++) {
            amounts[i] = lir_floor_log2(lanes[i]) + shifts[i] % bits;
            fits = amounts[i] < bits;
        }
        if (fits) {
            lir_node *k = lirp_lanes_const(context, node, lirs_op(x, 1)->type, amounts);
            return k == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_SHL, node->type, lirs_op(x, 0), k);
        }
    }
    lir_node *sum = x;
    if (lirs_is(sum, CMPBE_OP_SEXT, 1))
        sum = lirs_op(sum, 0);
    if (lirs_is(sum, CMPBE_OP_ADD, 2) && lir_type_get_kind(node->type) == LIR_TYPE_KIND_INT &&
        lir_type_get_kind(sum->type) == LIR_TYPE_KIND_INT) {
        uint32_t k_at = lirs_is_const(lirs_op(sum, 1)) ? 1 : lirs_is_const(lirs_op(sum, 0)) ? 0 : 2;
        if (k_at < 2 && lirp_lanes(sum) == lirp_lanes(node)) {
            lir_node *k = lirp_sext_to(context, node, lirs_op(sum, k_at));
            lir_node *y = k == nullptr ? nullptr : lirp_sext_to(context, node, lirs_op(sum, 1 - k_at));
            lir_node *yc = y == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_MUL, node->type, y, c);
            lir_node *ck = yc == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_MUL, node->type, c, k);
            return ck == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, yc, ck);
        }
    }
    return node;
}

lir_node *lirp_negate(lir_context *context, const lir_node *node, lir_node *v)
{
    return lirs_unary(context, node, CMPBE_OP_NEG, node->type, v);
}

lir_node *lirp_divide(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    bool is_signed = node->opcode == CMPBE_OP_SDIV;
    if (lir_simplify_is_splat(y, 1))
        return x;
    if (is_signed && lir_simplify_is_splat(y, -1))
        return lirp_negate(context, node, x);
    if (!lirs_is(y, node->opcode, 2) || !lirs_is_const(x) || !lirs_is_const(lirs_op(y, 0)))
        return node;
    lir_node *inner = lirs_op(y, 0), *z = lirs_op(y, 1);
    bool outer_one = lir_simplify_is_splat(x, 1), inner_one = lir_simplify_is_splat(inner, 1);
    bool outer_minus = is_signed && lir_simplify_is_splat(x, -1);
    bool inner_minus = is_signed && lir_simplify_is_splat(inner, -1);
    if ((outer_one && inner_one) || (outer_minus && inner_minus))
        return z;
    if ((outer_one && inner_minus) || (outer_minus && inner_one))
        return lirp_negate(context, node, z);
    return node;
}

// Right shifts by half the lane: the upper half extended.
lir_node *lirp_shift_half(lir_context *context, lir_node *node, lir_node *x, uint32_t opcode)
{
    uint32_t size = lir_type_get_element_size(node->type);
    lir_type half = lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirp_lanes(node));
    lir_node *upper = lirs_unary(context, node, CMPBE_OP_NARROW_HIGH, half, x);
    return upper == nullptr ? nullptr : lirs_unary(context, node, opcode, node->type, upper);
}

// (r << d) >>arith d, also with r x 2^d, d half the lane: the low half
// sign-extended.
lir_node *lirp_shift_sign_extend(lir_context *context, lir_node *node, lir_node *x, lir_node *q, uint32_t half_bits)
{
    lir_node *r = nullptr;
    if (lirs_is(x, CMPBE_OP_SHL, 2) && lirp_same_lanes(lirs_op(x, 1), q))
        r = lirs_op(x, 0);
    else if (lirs_is(x, CMPBE_OP_MUL, 2) && lirp_is_lane_splat(lirs_op(x, 1), 1ull << half_bits))
        r = lirs_op(x, 0);
    if (r == nullptr)
        return node;
    uint32_t size = lir_type_get_element_size(node->type);
    lir_type half = lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirp_lanes(node));
    lir_node *low = lirs_unary(context, node, CMPBE_OP_TRUNC, half, r);
    return low == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_SEXT, node->type, low);
}

lir_node *lirp_shift(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *q = lirs_op(node, 1);
    uint32_t op = node->opcode;
    uint32_t size = lir_type_get_element_size(node->type);
    uint32_t bits = lirs_lane_bits(node->type);
    if (lir_simplify_is_zero_like(x) && x->type == node->type)
        return x;
    uint64_t amounts[16];
    uint32_t n = 0;
    bool constant = lirp_const_lanes(q, amounts, &n);
    if (constant) {
        bool whole = true;
        for (uint32_t i = 0; i < n; i++)
            whole = whole && amounts[i] % bits == 0;
        if (whole && x->type == node->type)
            return x;
    }
    bool half = constant && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64 && lirp_is_lane_splat(q, bits / 2);
    if (half && op == CMPBE_OP_ASHR) {
        // Before the upper-half rule, whose pattern includes this one.
        lir_node *r = lirp_shift_sign_extend(context, node, x, q, bits / 2);
        if (r != node)
            return r;
    }
    if (half && op != CMPBE_OP_SHL)
        return lirp_shift_half(context, node, x, op == CMPBE_OP_ASHR ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT);
    if (constant && lirs_is(x, op, 2)) {
        uint64_t inner[16];
        uint32_t m = 0;
        bool fits = lirp_const_lanes(lirs_op(x, 1), inner, &m) && m == n;
        for (uint32_t i = 0; fits && i < n; i++)
            fits = amounts[i] % bits + inner[i] % bits < bits;
        if (fits) {
            lir_node *sum = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, lirs_op(x, 1));
            return sum == nullptr ? nullptr : lirs_binary_raw(context, node, op, node->type, lirs_op(x, 0), sum);
        }
    }
    if (constant && op == CMPBE_OP_SHL && (lirs_is(x, CMPBE_OP_ASHR, 2) || lirs_is(x, CMPBE_OP_LSHR, 2)) &&
        lirp_same_lanes(lirs_op(x, 1), q)) {
        uint64_t masks[16];
        for (uint32_t i = 0; i < n; i++)
            masks[i] = (~0ull << (amounts[i] % bits)) & lirp_lane_mask(bits);
        lir_node *k = lirp_lanes_const(context, node, node->type, masks);
        return k == nullptr ? nullptr : lirs_binary_raw(context, node, CMPBE_OP_AND, node->type, lirs_op(x, 0), k);
    }
    if (constant && op == CMPBE_OP_SHL && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64) {
        uint64_t factors[16];
        for (uint32_t i = 0; i < n; i++)
            factors[i] = 1ull << (amounts[i] % bits);
        lir_node *k = lirp_lanes_const(context, node, node->type, factors);
        return k == nullptr ? nullptr : lirs_binary_raw(context, node, CMPBE_OP_MUL, node->type, x, k);
    }
    if (constant && op == CMPBE_OP_LSHR) {
        bool matches = false;
        if (lirs_is(x, CMPBE_OP_SHL, 2)) {
            matches = lirp_same_lanes(lirs_op(x, 1), q);
        } else if (lirs_is(x, CMPBE_OP_MUL, 2)) {
            uint64_t factors[16];
            uint32_t m = 0;
            matches = lirp_const_lanes(lirs_op(x, 1), factors, &m) && m == n;
            for (uint32_t i = 0; matches && i < n; i++)
                matches = amounts[i] < bits && factors[i] == 1ull << amounts[i];
        }
        if (matches) {
            uint64_t masks[16];
            for (uint32_t i = 0; i < n; i++)
                masks[i] = lirp_lane_mask(bits) >> (amounts[i] % bits);
            lir_node *k = lirp_lanes_const(context, node, node->type, masks);
            return k == nullptr ? nullptr : lirs_binary_raw(context, node, CMPBE_OP_AND, node->type, lirs_op(x, 0), k);
        }
        if (lirs_is(x, CMPBE_OP_ASHR, 2) && lirp_is_lane_splat(q, bits - 1))
            return lirs_binary_raw(context, node, CMPBE_OP_LSHR, node->type, lirs_op(x, 0), q);
    }
    if (lirs_is(q, CMPBE_OP_AND, 2)) {
        uint64_t masks[16];
        uint32_t m = 0;
        uint64_t low = lirp_lane_mask(lir_floor_log2(bits));
        bool covers = lirp_const_lanes(lirs_op(q, 1), masks, &m);
        for (uint32_t i = 0; covers && i < m; i++)
            covers = (masks[i] & low) == low;
        if (covers)
            return lirs_binary_raw(context, node, op, node->type, x, lirs_op(q, 0));
    }
    return node;
}

lir_node *lirp_and(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return y;
    if (lir_simplify_is_all_ones(y))
        return x;
    uint32_t size = lir_type_get_element_size(node->type);
    if (lir_type_get_kind(node->type) == LIR_TYPE_KIND_INT && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64 &&
        lirp_is_lane_splat(y, lirp_lane_mask(lirs_lane_bits(node->type) / 2))) {
        lir_node *low =
            lirs_unary(context, node, CMPBE_OP_TRUNC, lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirp_lanes(node)), x);
        return low == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_ZEXT, node->type, low);
    }
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *z = lirp_self_nand(lirs_op(node, at));
        if (z == nullptr)
            continue;
        lir_node *cast = lirp_as_type(context, node, z, node->type);
        return cast == nullptr ? nullptr
                               : lirs_binary(context, node, CMPBE_OP_ANDNOT, node->type, lirs_op(node, 1 - at), cast);
    }
    struct Factoring {
        uint32_t class_id, mode, opcode;
        bool commuted;
    };
    const Factoring rows[] = {{3, 1, CMPBE_OP_OR, true},
                              {3, 2, CMPBE_OP_AND, true},
                              {4, 1, CMPBE_OP_OR, false},
                              {5, 0, CMPBE_OP_AND, false},
                              {1, 0, CMPBE_OP_AND, true}};
    for (const Factoring &f : rows) {
        lir_node *r = lir_simplify_factor(context, node, f.class_id, f.mode, f.opcode, f.commuted);
        if (r != node)
            return r;
    }
    return node;
}

lir_node *lirp_andnot(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return x;
    if (lir_simplify_is_all_ones(y))
        return lirp_zero(context, node);
    if (lir_simplify_is_zero_like(x))
        return x;
    return lir_simplify_factor(context, node, 5, 0, CMPBE_OP_ANDNOT, false);
}

uint32_t lirp_negated_compare_opcode(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_BITCMP_ALL:
        return CMPBE_OP_BITCMP_ANY;
    case CMPBE_OP_BITCMP_ANY:
        return CMPBE_OP_BITCMP_ALL;
    case CMPBE_OP_FCMP_ALL:
        return CMPBE_OP_FCMP_ANY;
    case CMPBE_OP_FCMP_ANY:
        return CMPBE_OP_FCMP_ALL;
    case CMPBE_OP_ICMP_ALL:
        return CMPBE_OP_ICMP_ANY;
    case CMPBE_OP_ICMP_ANY:
        return CMPBE_OP_ICMP_ALL;
    default:
        return opcode;
    }
}

lir_node *lirp_nand(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (x == y && x->opcode >= CMPBE_OP_BITCMP && x->opcode <= CMPBE_OP_ICMP_ANY && lir_node_num_operands(x) == 2) {
        uint32_t code = x->payload.imm.value;
        uint32_t negated = LIR_SIMPLIFY_NO_CODE;
        if (code < 12)
            negated = lir_simplify_negate_code(code);
        else if (code < 16 && lirs_finite_math(context))
            negated = 27 - code;
        if (negated != LIR_SIMPLIFY_NO_CODE) {
            lir_node *r = lirs_binary_raw(context, node, lirp_negated_compare_opcode(x->opcode), node->type,
                                          lirs_op(x, 0), lirs_op(x, 1));
            if (r == nullptr)
                return nullptr;
            r->payload = x->payload;
            r->payload.imm.value = negated;
            return r;
        }
    }
    if (lir_simplify_is_zero_like(x) || lir_simplify_is_zero_like(y))
        return lirp_all_ones(context, node);
    if (lir_simplify_is_all_ones(x))
        return lirs_binary_raw(context, node, CMPBE_OP_NAND, node->type, y, y);
    if (lir_simplify_is_all_ones(y))
        return lirs_binary_raw(context, node, CMPBE_OP_NAND, node->type, x, x);
    lir_node *u = lirp_strip_casts(x), *v = lirp_strip_casts(y);
    if (lirp_is_bitwise_pair(u) && lirs_is(v, u->opcode, 2) &&
        (u == v || (lirp_strip_casts(lirs_op(u, 0)) == lirp_strip_casts(lirs_op(v, 0)) &&
                    lirp_strip_casts(lirs_op(u, 1)) == lirp_strip_casts(lirs_op(v, 1))))) {
        lir_node *r = lirs_binary(context, node, lirp_complement(u->opcode), u->type, lirs_op(u, 0), lirs_op(u, 1));
        return r == nullptr ? nullptr : lirp_as_type(context, node, r, node->type);
    }
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_NAND, false);
}

lir_node *lirp_self_nand_of(lir_context *context, const lir_node *node, lir_node *x)
{
    return lirs_binary(context, node, CMPBE_OP_NAND, node->type, x, x);
}

lir_node *lirp_nor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return lirp_self_nand_of(context, node, x);
    if (lir_simplify_is_all_ones(y))
        return lirp_zero(context, node);
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_NOR, false);
}

// ---- the bit-reversal idiom of a 32-bit scalar ----

struct lirp_reversal_stage_row {
    uint32_t shift, multiplier, low, high;
};

const lirp_reversal_stage_row kReversalStages[4] = {{1, 2, 0x55555555u, 0xAAAAAAAAu},
                                                    {2, 4, 0x33333333u, 0xCCCCCCCCu},
                                                    {4, 0x10, 0x0F0F0F0Fu, 0xF0F0F0F0u},
                                                    {8, 0x100, 0x00FF00FFu, 0xFF00FF00u}};
const uint32_t kHalfSwapStage = 4;

bool lirp_is_word(const lir_node *c, uint32_t value)
{
    return lirs_is_const(c) && lirp_lanes(c) == 1 && (lir_const_get_lane_bits(c, 0) & 0xffffffffu) == value;
}

// opcode(v, constant value): v, or NULL.
lir_node *lirp_with_word(lir_node *node, uint32_t opcode, uint32_t value)
{
    return lirs_is(node, opcode, 2) && lirp_is_word(lirs_op(node, 1), value) ? lirs_op(node, 0) : nullptr;
}

// One stage of the idiom: the value it reads and its row (kHalfSwapStage
// for the half swap); NULL when the node is no stage.
lir_node *lirp_reversal_stage(lir_node *node, uint32_t *stage)
{
    if (!lirs_is(node, CMPBE_OP_OR, 2))
        return nullptr;
    for (uint32_t first = 0; first < 2; first++) {
        lir_node *a = lirs_op(node, first), *b = lirs_op(node, 1 - first);
        lir_node *v = lirp_with_word(a, CMPBE_OP_MUL, 0x10000u);
        if (v != nullptr && lirs_is(b, CMPBE_OP_ZEXT, 1) && lirs_is(lirs_op(b, 0), CMPBE_OP_NARROW_HIGH, 1) &&
            lirs_op(lirs_op(b, 0), 0) == v) {
            *stage = kHalfSwapStage;
            return v;
        }
        for (uint32_t s = 0; s < 4; s++) {
            const lirp_reversal_stage_row &row = kReversalStages[s];
            // (v * m) & high | (v >> shift) & low
            lir_node *m = lirp_with_word(a, CMPBE_OP_AND, row.high);
            lir_node *r = lirp_with_word(b, CMPBE_OP_AND, row.low);
            lir_node *va = m != nullptr ? lirp_with_word(m, CMPBE_OP_MUL, row.multiplier) : nullptr;
            lir_node *vb = r != nullptr ? lirp_with_word(r, CMPBE_OP_LSHR, row.shift) : nullptr;
            if (va == nullptr || va != vb) {
                // (v & low) * m | (v & high) >> shift
                m = lirp_with_word(a, CMPBE_OP_MUL, row.multiplier);
                r = lirp_with_word(b, CMPBE_OP_LSHR, row.shift);
                va = m != nullptr ? lirp_with_word(m, CMPBE_OP_AND, row.low) : nullptr;
                vb = r != nullptr ? lirp_with_word(r, CMPBE_OP_AND, row.high) : nullptr;
            }
            if (va != nullptr && va == vb) {
                *stage = s;
                return va;
            }
        }
    }
    return nullptr;
}

lir_node *lirp_bit_reverse(lir_context *context, lir_node *node)
{
    if (node->type != kI32)
        return node;
    lir_node *v = node;
    uint32_t seen = 0, order[5];
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t stage = 0;
        lir_node *next = lirp_reversal_stage(v, &stage);
        if (next == nullptr || (seen & (1u << stage)) != 0)
            return node;
        seen |= 1u << stage;
        order[k] = stage;
        v = next;
    }
    if (order[0] != kHalfSwapStage && order[4] != kHalfSwapStage)
        return node;
    return lir_node_new_unary(context, v->block, CMPBE_OP_BITREVERSE, v->type, v);
}

lir_node *lirp_or(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *z = lirp_self_nand(lirs_op(node, at));
        if (z == nullptr)
            continue;
        lir_node *cast = lirp_as_type(context, node, z, node->type);
        return cast == nullptr ? nullptr
                               : lirs_binary(context, node, CMPBE_OP_ORNOT, node->type, lirs_op(node, 1 - at), cast);
    }
    if (lir_simplify_is_all_ones(y) || lir_simplify_is_zero_like(x))
        return y;
    if (lir_simplify_is_zero_like(y) || lir_simplify_is_all_ones(x))
        return x;
    lir_node *reversed = lirp_bit_reverse(context, node);
    if (reversed != node)
        return reversed;
    if (lirs_is(x, CMPBE_OP_MUL, 2)) {
        uint64_t c[16], k[16];
        uint32_t nc = 0, nk = 0;
        bool below = lirp_const_lanes(lirs_op(x, 1), c, &nc) && lirp_const_lanes(y, k, &nk) && nc == nk;
        for (uint32_t i = 0; below && i < nc; i++)
            below = c[i] != 0 && k[i] < (c[i] & (~c[i] + 1));
        if (below)
            return lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, y);
    }
    lir_node *r = lir_simplify_factor(context, node, 5, 0, CMPBE_OP_OR, false);
    if (r != node)
        return r;
    return lir_simplify_factor(context, node, 0, 0, CMPBE_OP_OR, true);
}

lir_node *lirp_ornot(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return lirp_all_ones(context, node);
    if (lir_simplify_is_all_ones(y))
        return x;
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_ORNOT, false);
}

lir_node *lirp_xnor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return lirp_self_nand_of(context, node, x);
    if (lir_simplify_is_all_ones(y))
        return x;
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_XNOR, false);
}

lir_node *lirp_xor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    for (uint32_t at = 0; at < 2; at++) {
        if (!lir_simplify_is_all_ones(lirs_op(node, 1 - at)))
            continue;
        lir_node *t = lirs_op(node, at);
        if (lirp_is_bitwise_pair(t))
            return lirs_binary(context, node, lirp_complement(t->opcode), node->type, lirs_op(t, 0), lirs_op(t, 1));
        return lirs_binary(context, t, CMPBE_OP_NAND, node->type, t, t);
    }
    if (lir_simplify_is_zero_like(y))
        return x;
    if (lir_simplify_is_zero_like(x))
        return y;
    return lir_simplify_factor(context, node, 5, 0, CMPBE_OP_XOR, false);
}

} // namespace

lir_node *lir_simplify_factor(lir_context *context, lir_node *node, uint32_t class_id, uint32_t mode, uint32_t opcode,
                              bool commuted)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_node *p = lirs_op(node, 0), *q = lirs_op(node, 1);
    if (lir_node_num_operands(p) != 2 || lir_node_num_operands(q) != 2 || p->opcode != q->opcode ||
        !lir_simplify_op_in_class(p->opcode, p->payload.imm.value, class_id))
        return node;
    if ((class_id == 3 || class_id == 4) && p->payload.imm.value != q->payload.imm.value)
        return node;
    // The shared operand's position in P and in Q: the plain form first.
    static const uint8_t kShared[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    uint32_t tries = commuted ? 4 : 1;
    for (uint32_t t = 0; t < tries; t++) {
        lir_node *r = lirs_op(p, kShared[t][0]), *s = lirs_op(q, kShared[t][1]);
        if (!lir_simplify_same_value(r, s, mode))
            continue;
        lir_node *a = lirs_op(p, 1u - kShared[t][0]), *b = lirs_op(q, 1u - kShared[t][1]);
        lir_node *combined = lirs_binary_raw(context, node, opcode, a->type, a, b);
        lir_node *inner =
            combined == nullptr ? nullptr : lirs_binary_raw(context, node, p->opcode, p->type, combined, r);
        if (inner == nullptr)
            return nullptr;
        inner->payload = p->payload;
        return inner;
    }
    return node;
}

lir_node *lir_simplify_integer(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    switch (node->opcode) {
    case CMPBE_OP_ADD:
        return lirp_add(context, node);
    case CMPBE_OP_SUB:
        return lirp_sub(context, node);
    case CMPBE_OP_MUL:
        return lirp_mul(context, node);
    case CMPBE_OP_SDIV:
    case CMPBE_OP_UDIV:
        return lirp_divide(context, node);
    case CMPBE_OP_ASHR:
    case CMPBE_OP_LSHR:
    case CMPBE_OP_SHL:
        return lirp_shift(context, node);
    case CMPBE_OP_AND:
        return lirp_and(context, node);
    case CMPBE_OP_ANDNOT:
        return lirp_andnot(context, node);
    case CMPBE_OP_NAND:
        return lirp_nand(context, node);
    case CMPBE_OP_NOR:
        return lirp_nor(context, node);
    case CMPBE_OP_OR:
        return lirp_or(context, node);
    case CMPBE_OP_ORNOT:
        return lirp_ornot(context, node);
    case CMPBE_OP_XNOR:
        return lirp_xnor(context, node);
    case CMPBE_OP_XOR:
        return lirp_xor(context, node);
    case CMPBE_OP_UMAX:
        if (lir_simplify_is_zero_like(lirs_op(node, 1)))
            return lirs_op(node, 0);
        return lir_simplify_is_zero_like(lirs_op(node, 0)) ? lirs_op(node, 1) : node;
    case CMPBE_OP_UMIN:
        return lir_simplify_is_zero_like(lirs_op(node, 1)) ? lirs_op(node, 1) : node;
    default:
        return node;
    }
}
