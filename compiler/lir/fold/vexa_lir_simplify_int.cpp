// The simplifier's integer rules: adds with the symbol and pointer forms,
// subtracts, multiplies, divides, shifts, unsigned max and min, and the
// factoring of two like operations over a shared operand; the bitwise
// operations are in vexa_lir_simplify_bitwise.cpp. The driver has put
// constants second and runs the partial-lane rule when a rule here answers
// the node.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// Simplifies two-operand integer nodes by matching constants and nested operations. The dispatcher
// at the end switches on the opcode; bitwise opcodes go on to another function, and the others to
// a helper here. A helper answers the node itself when no rule applies, NULL when building a node
// failed, and otherwise the replacement. The order of the tests inside a helper matters, since
// later patterns often include earlier ones. Some rules feed others: subtracts of constants become
// adds, and most constant left shifts become multiplies, which is why the shift rules match both
// forms.
bool lirp_is_pow2(uint64_t v)
{
    // Clearing the lowest set bit leaves zero just for powers of two: 8 & 7 is 0, 12 & 11 is 8.
    // Zero would pass that test and is excluded first.
    return v != 0 && (v & (v - 1)) == 0;
}

// Two constants with the same lanes (the shift amounts of two shifts).
bool lirp_same_lanes(const lir_node *a, const lir_node *b)
{
    uint64_t la[16], lb[16];
    uint32_t na = 0, nb = 0;
    // Amounts are compared as stored, not modulo the lane width. On 32-bit lanes 33 and 1 count as
    // different, which at worst misses a rule.
    if (!lirs_const_lanes(a, la, &na) || !lirs_const_lanes(b, lb, &nb) || na != nb)
        return false;
    for (uint32_t i = 0; i < na; i++)
        if (la[i] != lb[i])
            return false;
    return true;
}

// The node supplies just the block to build in. The array needs one entry for each lane of the
// type.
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
    if (!lirs_const_lanes(lirs_op(node, 1), lanes, &n))
        return false;
    // A zero lane fails as well, as it is no power of two. The pointer rules use this to recognize
    // a scaled index and leave it in place.
    for (uint32_t i = 0; i < n; i++)
        if (!lirp_is_pow2(lanes[i]) || lanes[i] > 128)
            return false;
    return true;
}

const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kI64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);

// sext64(trunc32(v)) of a 64-bit integer scalar.
lir_node *lirp_offset_within_32_bits(lir_context *context, const lir_node *at, lir_node *v)
{
    // Leaves a value in the signed 32-bit range unchanged: -4 truncates to 0xFFFFFFFC and extends
    // back to -4. Anything wider loses its upper half, so this may be applied just to offsets
    // known to fit. Both result types are scalars, so v must be one too.
    lir_node *low = lirs_unary(context, at, CMPBE_OP_TRUNC, kI32, v);
    return low == nullptr ? nullptr : lirs_unary(context, at, CMPBE_OP_SEXT, kI64, low);
}

bool lirp_is_wide_int_scalar(const lir_node *v)
{
    // Compares the whole type, so 64-bit vectors and pointers are turned away.
    return v->type == kI64;
}

// Adds whose node is a pointer.
lir_node *lirp_pointer_add(lir_context *context, lir_node *node)
{
    // Keeps the pointer as the first operand and regroups the integer offsets around it. Constants
    // move outwards, scaled indices are left alone, and other 64-bit offsets are put in
    // sign-extended 32-bit form.
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    bool base_add = lirs_is(x, CMPBE_OP_ADD, 2) && lir_type_get_kind(x->type) == LIR_TYPE_KIND_POINTER;
    // Pointers that are not 64 bits wide have one rule: (p + q) + y becomes p + (q + y), which
    // gathers the offsets in a single integer add.
    if (lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_64) {
        if (!base_add)
            return node;
        lir_node *q = lirs_op(x, 1);
        lir_node *inner = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, y);
        return inner == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, lirs_op(x, 0), inner);
    }
    // x + (a + b) becomes (x + a) + b, so that the rules below meet the offsets one at a time.
    if (lirs_is(y, CMPBE_OP_ADD, 2)) {
        lir_node *px = lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, lirs_op(y, 0));
        return px == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, px, lirs_op(y, 1));
    }
    if (base_add) {
        lir_node *p = lirs_op(x, 0), *q = lirs_op(x, 1);
        // Two constant offsets merge: (p + 16) + 8 becomes p + 24.
        if (lirs_is_const(q) && lirs_is_const(y)) {
            lir_node *inner = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, y);
            return inner == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, p, inner);
        }
        // One constant offset trades places with y, giving (p + y) + q. With the constant
        // outermost, a further constant added later can merge with it.
        if (lirs_is_const(q)) {
            lir_node *py = lirs_binary(context, node, CMPBE_OP_ADD, node->type, p, y);
            return py == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, py, q);
        }
        if (lirp_is_small_pow2_multiply(y))
            return node;
        // With neither offset a scaled index, both are summed and added to p once. If q is a
        // scaled index, control falls through and y is treated as a lone offset on top of x.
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
    // The new offset is a sign extension, which the test above turns away, so the rule does not
    // apply again to its own result.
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
    // The form 0 - v in which a negation appears, for instance after the multiply by -1 below.
    return lirs_is(node, CMPBE_OP_SUB, 2) && lir_simplify_is_zero_like(lirs_op(node, 0));
}

// Orders the operands first, then handles symbols, pointers and zeros, and at last regroups
// constants and negations. The symbol rules come before the pointer rules, so a symbol is already
// in front when those run.
lir_node *lirp_add(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    bool pointer = lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER;
    // Moves a symbol to the front. Requiring that x is not a symbol too keeps two symbols from
    // being swapped back and forth, and a pointer keeps its place as first operand.
    if (y->opcode == CMPBE_OP_SYMBOL_INT_REF && x->opcode != CMPBE_OP_SYMBOL_INT_REF &&
        lir_type_get_kind(x->type) != LIR_TYPE_KIND_POINTER)
        return lirs_binary(context, node, CMPBE_OP_ADD, node->type, y, x);
    // (symbol + k) + y becomes symbol + (k + y), which leaves the symbol outermost and lets k
    // merge with a constant y.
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
    // The remaining operand may differ in type from the sum, as when an integer is added to a zero
    // pointer, so it is converted to the node's type.
    if (lir_simplify_is_zero_like(y))
        return lirs_as_type(context, node, x, node->type);
    if (lir_simplify_is_zero_like(x))
        return lirs_as_type(context, node, y, node->type);
    // (c - v) + y becomes (c + y) - v, also with swizzles between: (5 - v) + 3 gives 8 - v. The
    // rebuilt pair holds the subtract's two operands with those swizzles applied, in their old
    // order.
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
    // (0 - a) + y is y - a, and below x + (0 - b) is x - b. Pointer sums are kept out, as their
    // first operand has to stay the base.
    if (!pointer && lirp_is_zero_minus(x))
        return lirs_binary(context, node, CMPBE_OP_SUB, node->type, y, lirs_op(x, 1));
    if (!pointer && lirp_is_zero_minus(y))
        return lirs_binary(context, node, CMPBE_OP_SUB, node->type, x, lirs_op(y, 1));
    return lir_simplify_factor(context, node, 2, 0, CMPBE_OP_ADD, true);
}

lir_node *lirp_sub(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    // x - c becomes x + (-c), so constants in subtracts reach the regrouping rules of the adds.
    // This holds for every c, since negation and addition wrap alike.
    if (lirs_is_const(y)) {
        lir_node *negated = lirs_unary(context, node, CMPBE_OP_NEG, y->type, y);
        return negated == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, negated);
    }
    if (lirs_is_const(x)) {
        // c1 - (c2 - y) and c1 - (y + c2), through swizzles.
        lir_node *inner = lirp_below_swizzles(y, CMPBE_OP_SUB, 0);
        // Position of the constant in the inner node: 0 for c2 - y, 1 for y + c2. The other
        // operand is then at 1 - c_at.
        uint32_t c_at = 0;
        if (inner == nullptr) {
            inner = lirp_below_swizzles(y, CMPBE_OP_ADD, 1);
            c_at = 1;
        }
        if (inner != nullptr) {
            lir_node *rebuilt[2];
            if (!lir_simplify_rebuild_chain(context, y, inner, rebuilt))
                return nullptr;
            // Both forms need c1 - c2 first. 10 - (4 - y) becomes 6 + y, and 10 - (y + 4) becomes
            // 6 - y, so the constant's position also selects the outer opcode.
            lir_node *k = lirs_binary(context, node, CMPBE_OP_SUB, node->type, x, rebuilt[c_at]);
            return k == nullptr ? nullptr
                                : lirs_binary(context, node, c_at == 0 ? CMPBE_OP_ADD : CMPBE_OP_SUB, node->type, k,
                                              rebuilt[1 - c_at]);
        }
    }
    // Subtracting a negation adds: x - (0 - b) is x + b.
    if (lirp_is_zero_minus(y))
        return lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, lirs_op(y, 1));
    return lir_simplify_factor(context, node, 2, 0, CMPBE_OP_SUB, true);
}

// The value sign-extended to the node's element size when narrower.
lir_node *lirp_sext_to(lir_context *context, const lir_node *node, lir_node *v)
{
    // Compares element sizes alone and keeps v's own lane count in the extended type.
    if (lir_type_get_element_size(v->type) >= lir_type_get_element_size(node->type))
        return v;
    return lirs_unary(context, node, CMPBE_OP_SEXT, lir_type_with_vector_width(node->type, lirs_lanes(v)), v);
}

// Every rule needs a constant second operand. Trivial factors come first, then forms that turn
// into shifts or widenings, and last the distribution over a sum.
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
        lir_node *zero = lirs_zero(context, node);
        return zero == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_SUB, node->type, zero, x);
    }
    uint64_t lanes[16];
    uint32_t n = 0;
    if (!lirs_const_lanes(c, lanes, &n))
        return node;
    uint32_t size = lir_type_get_element_size(node->type);
    uint32_t bits = lirs_lane_bits(node->type);
    bool all_pow2 = true;
    for (uint32_t i = 0; i < n; i++)
        all_pow2 = all_pow2 && lirp_is_pow2(lanes[i]);
    // For 8-bit lanes a shift is the preferred form. The shift rules turn constant left shifts
    // into multiplies for 16 to 64 bits but leave 8 bits out, so the two rewrites do not undo each
    // other.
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
        // Size classes are consecutive, so from + 1 means twice the width. A 16-bit v extended to
        // 32 bits and multiplied by 65536 ends up in the upper half over zeros. The extension bits
        // are pushed out, so sign and zero extension give the same result.
        if (from + 1 == size && lirs_lanes(v) == lirs_lanes(node) &&
            lirs_is_lane_splat(c, 1ull << lirs_lane_bits(v->type)))
            return lirs_unary(context, node, CMPBE_OP_WIDEN_HIGH, node->type, v);
    }
    if (all_pow2 && lirs_is(x, CMPBE_OP_SHL, 2)) {
        uint64_t shifts[16], amounts[16];
        uint32_t m = 0;
        // (v << s) * 2^k becomes v << (s + k), as (v << 3) * 4 becomes v << 5. The sum has to stay
        // below the lane width in every lane: shift amounts count modulo that width, so 20 + 20 on
        // 32 bits would shift by 8 instead of clearing the lane.
        bool fits = lirs_const_lanes(lirs_op(x, 1), shifts, &m) && m == n;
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
        // Finds which operand of the sum is constant; 2 means neither.
        uint32_t k_at = lirs_is_const(lirs_op(sum, 1)) ? 1 : lirs_is_const(lirs_op(sum, 0)) ? 0 : 2;
        if (k_at < 2 && lirs_lanes(sum) == lirs_lanes(node)) {
            lir_node *k = lirp_sext_to(context, node, lirs_op(sum, k_at));
            lir_node *y = k == nullptr ? nullptr : lirp_sext_to(context, node, lirs_op(sum, 1 - k_at));
            // Distributes the multiply: (y + 3) * 4 becomes y * 4 + 12. The constant ends up in
            // the outer add, where the add rules can merge it with others.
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

// Handles divisors of 1 and -1, and a division of 1 or -1 by another such quotient. The -1 forms
// are limited to signed division, because those bits are the largest value when unsigned.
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
    // 1 / (1 / z) has a nonzero inner quotient just for z of 1, or -1 when signed, and then the
    // result is z. For any other z the outer division would be by zero.
    if ((outer_one && inner_one) || (outer_minus && inner_minus))
        return z;
    // With unlike signs the result is -z: for z = 1, 1 / (-1 / 1) is -1.
    if ((outer_one && inner_minus) || (outer_minus && inner_one))
        return lirp_negate(context, node, z);
    return node;
}

// Right shifts by half the lane: the upper half extended.
lir_node *lirp_shift_half(lir_context *context, lir_node *node, lir_node *x, uint32_t opcode)
{
    // One size class down is half the width. On 32 bits, 0xFFFE1234 >> 16 takes the upper half
    // 0xFFFE, and the caller's opcode extends it to 0xFFFFFFFE for an arithmetic shift or
    // 0x0000FFFE for a logical one.
    uint32_t size = lir_type_get_element_size(node->type);
    lir_type half = lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirs_lanes(node));
    lir_node *upper = lirs_unary(context, node, CMPBE_OP_NARROW_HIGH, half, x);
    return upper == nullptr ? nullptr : lirs_unary(context, node, opcode, node->type, upper);
}

// (r << d) >>arith d, also with r x 2^d, d half the lane: the low half
// sign-extended.
lir_node *lirp_shift_sign_extend(lir_context *context, lir_node *node, lir_node *x, lir_node *q, uint32_t half_bits)
{
    // The multiply has to be matched as well, because constant left shifts of these widths are
    // rewritten into multiplies. On 32 bits, r = 0x00018005 shifted left and back by 16 gives
    // 0xFFFF8005, the sign extension of its low half 0x8005.
    lir_node *r = nullptr;
    if (lirs_is(x, CMPBE_OP_SHL, 2) && lirp_same_lanes(lirs_op(x, 1), q))
        r = lirs_op(x, 0);
    else if (lirs_is(x, CMPBE_OP_MUL, 2) && lirs_is_lane_splat(lirs_op(x, 1), 1ull << half_bits))
        r = lirs_op(x, 0);
    if (r == nullptr)
        return node;
    uint32_t size = lir_type_get_element_size(node->type);
    lir_type half = lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirs_lanes(node));
    lir_node *low = lirs_unary(context, node, CMPBE_OP_TRUNC, half, r);
    return low == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_SEXT, node->type, low);
}

// Shift amounts count modulo the lane width throughout, and the rules reduce them that way before
// using them. Specific patterns run ahead of the general ones that would hide them.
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
    bool constant = lirs_const_lanes(q, amounts, &n);
    if (constant) {
        bool whole = true;
        // An amount that is a multiple of the width shifts by nothing: a 32-bit shift by 32 is x.
        // Every lane has to agree.
        for (uint32_t i = 0; i < n; i++)
            whole = whole && amounts[i] % bits == 0;
        if (whole && x->type == node->type)
            return x;
    }
    // 8-bit lanes are left out, as they have no size class of half their width.
    bool half = constant && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64 && lirs_is_lane_splat(q, bits / 2);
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
        bool fits = lirs_const_lanes(lirs_op(x, 1), inner, &m) && m == n;
        // Two shifts of the same kind merge while their reduced amounts add up to less than the
        // width: 3 and 4 become 7. On 32 bits, 20 and 20 stay apart, since 40 would be taken as 8.
        for (uint32_t i = 0; fits && i < n; i++)
            fits = amounts[i] % bits + inner[i] % bits < bits;
        if (fits) {
            lir_node *sum = lirs_binary(context, node, CMPBE_OP_ADD, q->type, q, lirs_op(x, 1));
            return sum == nullptr ? nullptr : lirs_binary_raw(context, node, op, node->type, lirs_op(x, 0), sum);
        }
    }
    // Shifting right and back left by the same amount clears the low bits: for 4 on 32 bits the
    // mask is 0xFFFFFFF0. Either right shift will do, because the bits in which they differ are
    // pushed out again. This has to precede the rewrite into a multiply below, which would take
    // the node first.
    if (constant && op == CMPBE_OP_SHL && (lirs_is(x, CMPBE_OP_ASHR, 2) || lirs_is(x, CMPBE_OP_LSHR, 2)) &&
        lirp_same_lanes(lirs_op(x, 1), q)) {
        uint64_t masks[16];
        for (uint32_t i = 0; i < n; i++)
            masks[i] = (~0ull << (amounts[i] % bits)) & lirs_lane_mask(bits);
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
            matches = lirs_const_lanes(lirs_op(x, 1), factors, &m) && m == n;
            // The range test comes first so that 1ull is not shifted by 64 or more, which the
            // language leaves undefined.
            for (uint32_t i = 0; matches && i < n; i++)
                matches = amounts[i] < bits && factors[i] == 1ull << amounts[i];
        }
        if (matches) {
            uint64_t masks[16];
            for (uint32_t i = 0; i < n; i++)
                masks[i] = lirs_lane_mask(bits) >> (amounts[i] % bits);
            lir_node *k = lirp_lanes_const(context, node, node->type, masks);
            return k == nullptr ? nullptr : lirs_binary_raw(context, node, CMPBE_OP_AND, node->type, lirs_op(x, 0), k);
        }
        // An arithmetic shift keeps the sign bit in place, and a logical shift by the width less
        // one extracts just that bit, so the inner shift has no effect on the result.
        if (lirs_is(x, CMPBE_OP_ASHR, 2) && lirs_is_lane_splat(q, bits - 1))
            return lirs_binary_raw(context, node, CMPBE_OP_LSHR, node->type, lirs_op(x, 0), q);
    }
    if (lirs_is(q, CMPBE_OP_AND, 2)) {
        uint64_t masks[16];
        uint32_t m = 0;
        // The amount bits that matter: for 32-bit lanes the low five, 31. Masking an amount with
        // 31 or 63 changes nothing and is dropped, while a mask of 15 loses bit 4 and stays.
        uint64_t low = lirs_lane_mask(lir_floor_log2(bits));
        bool covers = lirs_const_lanes(lirs_op(q, 1), masks, &m);
        for (uint32_t i = 0; covers && i < m; i++)
            covers = (masks[i] & low) == low;
        if (covers)
            return lirs_binary_raw(context, node, op, node->type, x, lirs_op(q, 0));
    }
    return node;
}

} // namespace

// Pulls a shared operand out of two like operations: (a * r) - (b * r) becomes (a - b) * r with
// the subtract as opcode. The caller names the class of inner operations the identity holds for
// and may pass commuted just when those operations allow their operands to swap.
lir_node *lir_simplify_factor(lir_context *context, lir_node *node, uint32_t class_id, uint32_t mode, uint32_t opcode,
                              bool commuted)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_node *p = lirs_op(node, 0), *q = lirs_op(node, 1);
    if (lir_node_num_operands(p) != 2 || lir_node_num_operands(q) != 2 || p->opcode != q->opcode ||
        !lir_simplify_op_in_class(p->opcode, p->payload.imm.value, class_id))
        return node;
    // The result carries the payload of P alone, so in these classes both sides have to agree on
    // the immediate.
    if ((class_id == 3 || class_id == 4) && p->payload.imm.value != q->payload.imm.value)
        return node;
    // The shared operand's position in P and in Q: the plain form first.
    static const uint8_t kShared[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    uint32_t tries = commuted ? 4 : 1;
    for (uint32_t t = 0; t < tries; t++) {
        // The first matching pair of positions wins. Without commuted just {1, 1} is tried, with
        // the shared value second on both sides.
        lir_node *r = lirs_op(p, kShared[t][0]), *s = lirs_op(q, kShared[t][1]);
        if (!lir_simplify_same_value(r, s, mode))
            continue;
        lir_node *a = lirs_op(p, 1u - kShared[t][0]), *b = lirs_op(q, 1u - kShared[t][1]);
        // The operand from P stays on the left, which matters when the outer operation is a
        // subtract.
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

// Entry point of the integer rules. The operand count is checked once here, so the helpers may
// read operands 0 and 1 without testing.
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
    case CMPBE_OP_ANDNOT:
    case CMPBE_OP_NAND:
    case CMPBE_OP_NOR:
    case CMPBE_OP_OR:
    case CMPBE_OP_ORNOT:
    case CMPBE_OP_XNOR:
    case CMPBE_OP_XOR:
        return lir_simplify_bitwise(context, node);
    case CMPBE_OP_UMAX:
        // Zero is the smallest unsigned value, so the maximum with it is the other operand.
        if (lir_simplify_is_zero_like(lirs_op(node, 1)))
            return lirs_op(node, 0);
        return lir_simplify_is_zero_like(lirs_op(node, 0)) ? lirs_op(node, 1) : node;
    case CMPBE_OP_UMIN:
        // The minimum with zero is that zero. It is looked for in second place, where constants
        // stand.
        return lir_simplify_is_zero_like(lirs_op(node, 1)) ? lirs_op(node, 1) : node;
    default:
        return node;
    }
}
