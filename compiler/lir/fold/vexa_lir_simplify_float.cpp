// The simplifier's floating-point arithmetic rules: add, divide, multiply
// and negate, with the value-set identity they end with; the rules of the
// functions (reciprocal, absolute value, power, clamps, rounding, dot
// product, projections) are in vexa_lir_simplify_fmath.cpp. The gates are
// the target's finite_math, unsafe_math and signed_zeros.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_gen_query.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

// Every lane -0.0: only the sign bit set.
bool lirp_is_negative_zero(const lir_node *c)
{
    if (!lirs_is_const(c) || !lirs_is_float_type(c->type))
        return false;
    // Compares bits because -0.0 == 0.0 is true for floats. For 16-bit lanes the pattern is
    // 0x8000, the top bit alone.
    uint64_t sign = 1ull << (lirs_lane_bits(c->type) - 1);
    for (uint32_t i = 0; i < lirs_lanes(c); i++)
        if (lir_const_get_lane_bits(c, i) != sign)
            return false;
    return true;
}

bool lirp_is_positive_finite(const lir_node *c)
{
    uint32_t lanes = 0;
    // The lane count is an output the query requires; it is not used here.
    return lirs_is_const(c) && lir_const_is_positive_finite(c, &lanes);
}

lir_node *lirp_fneg(lir_context *context, const lir_node *at, lir_node *a)
{
    return lirs_unary(context, at, CMPBE_OP_FNEG, a->type, a);
}

// A copy of the node with operand 0 replaced, folded.
lir_node *lirp_fold_with_first(lir_context *context, lir_node *node, lir_node *first)
{
    // Works on a copy, so lirp_value_set_identity can try out values for operand 0 while the real
    // node stays as it is. The payload goes along because flags or immediates may affect the
    // folded result.
    lir_node *copy = lir_node_new(node->block, node->opcode, node->type);
    if (copy == nullptr)
        return nullptr;
    copy->payload = node->payload;
    uint32_t count = lir_node_num_operands(node);
    for (uint32_t i = 0; i < count; i++)
        if (!lir_node_add_operand(copy, i, i == 0 ? first : lirs_op(node, i)))
            return nullptr;
    return lir_simplify_and_fold_node(context, copy);
}

// The classes a value may take.
enum : uint32_t {
    LIRP_CAN_NAN = 1,
    LIRP_CAN_POS_INF = 2,
    LIRP_CAN_NEG_INF = 4,
    // Covers both signs of zero; lirp_value_set_identity adds the second sign itself when signed
    // zeros matter.
    LIRP_CAN_ZERO = 8,
    // Finite and not zero. This class has too many members to try one by one, so its presence
    // rules out the identity.
    LIRP_CAN_FINITE = 16,
    // All five bits, 1 + 2 + 4 + 8 + 16: nothing is known about the value.
    LIRP_CAN_ANY = 31
};

// Puts a lane into exactly one class. NaN is the one value that differs from itself, and beyond
// DBL_MAX in either direction there is just an infinity.
uint32_t lirp_lane_class(double v)
{
    if (v != v)
        return LIRP_CAN_NAN;
    if (v > DBL_MAX)
        return LIRP_CAN_POS_INF;
    if (v < -DBL_MAX)
        return LIRP_CAN_NEG_INF;
    return v == 0.0 ? LIRP_CAN_ZERO : LIRP_CAN_FINITE;
}

// The value set of a node, walking narrows, widens, swizzles, selects and
// combines at most five levels deep.
uint32_t lirp_value_set(const lir_node *root)
{
    struct Item {
        const lir_node *node;
        uint32_t depth;
    };
    // A fixed work list in place of recursion. An expression that would need more than 64 pending
    // entries is treated as unknown.
    Item stack[64];
    uint32_t top = 0, flags = 0;
    stack[top++] = Item{root, 0};
    // Stops early once every class is possible, since further nodes cannot add anything.
    while (top > 0 && flags != LIRP_CAN_ANY) {
        Item item = stack[--top];
        const lir_node *n = item.node;
        // Constants are the leaves of the walk: each lane adds its class, and the depth limit does
        // not apply to them.
        if (lirs_is_const(n) && lirs_is_float_type(n->type)) {
            for (uint32_t i = 0; i < lirs_lanes(n); i++)
                flags |= lirp_lane_class(lir_const_get_lane_float(n, i));
            continue;
        }
        uint32_t count = lir_node_num_operands(n);
        // The root has depth 0, so nodes at depths 0 to 4 are expanded and one at depth 5 has to
        // be a constant.
        bool walks = item.depth < 5;
        uint32_t first = 0, last = 0;
        switch (n->opcode) {
        case CMPBE_OP_FTRUNC:
            // Narrowing can overflow to an infinity or underflow to zero, so these classes are
            // added to whatever the operand can be. A narrowed 1e300 is an example of the first.
            flags |= LIRP_CAN_POS_INF | LIRP_CAN_ZERO | LIRP_CAN_NEG_INF;
            last = 1;
            break;
        case CMPBE_OP_FEXT:
        case CMPBE_OP_SWIZZLE:
            last = 1;
            break;
        case CMPBE_OP_SELECT:
            // Operands 0 and 1 are the two values; operand 2 is the condition and adds nothing to
            // the result's set.
            last = 2;
            break;
        case CMPBE_OP_COMBINE:
            last = count;
            break;
        default:
            walks = false;
        }
        if (!walks || count < last || top + (last - first) > 64) {
            // An unknown opcode, too much depth, missing operands or a full list all give the
            // widest set. It includes the finite class, so the caller then keeps its node.
            flags = LIRP_CAN_ANY;
            break;
        }
        for (uint32_t i = first; i < last; i++)
            stack[top++] = Item{lirs_op(n, i), item.depth + 1};
    }
    return flags;
}

// Replaces a node by its first operand when the operation cannot change any value that operand may
// take. With the finite class excluded, just infinities, NaN and zeros remain, so each is put in
// place of the operand, folded and compared with itself. Example: a select between +inf and 0.0,
// times 2.0, is the select itself if signed zeros are off, as inf x 2 = inf and 0 x 2 = 0. With
// 1.0 added instead, 0 becomes 1 and the node stays.
lir_node *lirp_value_set_identity(lir_context *context, lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (count == 0)
        return node;
    lir_node *x = lirs_op(node, 0);
    // Every other operand has to be constant, or the trial copies could not be folded to
    // constants.
    for (uint32_t i = 1; i < count; i++)
        if (!lirs_is_const(lirs_op(node, i)))
            return node;
    if (!lirs_is_float_type(x->type) || !lirs_is_float_type(node->type))
        return node;
    uint32_t flags = lirp_value_set(x);
    if ((flags & LIRP_CAN_FINITE) != 0)
        return node;
    bool signed_zeros = lirs_signed_zeros(context);
    double tests[5];
    uint32_t n = 0;
    if (flags & LIRP_CAN_POS_INF)
        tests[n++] = INFINITY;
    if (flags & LIRP_CAN_NEG_INF)
        tests[n++] = -INFINITY;
    if (flags & LIRP_CAN_NAN)
        tests[n++] = NAN;
    if (flags & LIRP_CAN_ZERO) {
        tests[n++] = 0.0;
        if (signed_zeros)
            tests[n++] = -0.0;
    }
    for (uint32_t t = 0; t < n; t++) {
        lir_node *value = lirs_float_const(context, node, x->type, tests[t]);
        // The expected value is built in the type of the node, because that is the type of the
        // folded copy it is compared with.
        lir_node *expected = value == nullptr ? nullptr : lirs_float_const(context, node, node->type, tests[t]);
        lir_node *folded = expected == nullptr ? nullptr : lirp_fold_with_first(context, node, value);
        if (folded == nullptr)
            return nullptr;
        // One value that changes is enough to keep the node. A copy that did not fold to a
        // constant fails here too, and with signed zeros on, a float zero lane never passes the
        // comparison.
        if (!lir_simplify_consts_equal(folded, expected, signed_zeros))
            return node;
    }
    return x;
}

lir_node *lirp_fadd(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *c = lirs_op(node, 1);
    // Adding -0.0 returns x for every x. Adding +0.0 does not, since -0.0 + +0.0 is +0.0, so that
    // case needs signed zeros to be off.
    if ((!lirs_signed_zeros(context) && lirs_is_value(c, 0.0)) || lirp_is_negative_zero(c))
        return x;
    // Operand order is not fixed for two variable operands, so the negation is looked for on both
    // sides.
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *sum = lirs_op(node, at), *neg = lirs_op(node, 1 - at);
        if (!lirs_is(neg, CMPBE_OP_FNEG, 1))
            continue;
        lir_node *z = lirs_op(neg, 0);
        // Cancelling needs unsafe math because the inner sum may already have been rounded: in
        // doubles (1e30 + 1) - 1e30 gives 0, while the rule gives 1.
        if (lirs_unsafe_math(context) && lirs_is(sum, CMPBE_OP_FADD, 2)) {
            // (x + y) + (-z)
            if (z == lirs_op(sum, 0))
                return lirs_op(sum, 1);
            if (z == lirs_op(sum, 1))
                return lirs_op(sum, 0);
        }
        // The mirrored case, with the sum below the negation: a + (-(a + b)) leaves -b, and b +
        // (-(a + b)) leaves -a.
        if (lirs_unsafe_math(context) && lirs_is(z, CMPBE_OP_FADD, 2)) {
            // v + (-(a + b))
            if (sum == lirs_op(z, 0))
                return lirp_fneg(context, node, lirs_op(z, 1));
            if (sum == lirs_op(z, 1))
                return lirp_fneg(context, node, lirs_op(z, 0));
        }
        // v + (-v) is not simply zero, as an infinite or NaN v gives NaN. When v selects between
        // two constants, each can be worked out by itself: select(inf, 2.0, cond) becomes
        // select(NaN, 0.0, cond). This needs no unsafe math.
        if (z == sum && lirs_is(sum, CMPBE_OP_SELECT, 3) && lirs_is_const(lirs_op(sum, 0)) &&
            lirs_is_const(lirs_op(sum, 1))) {
            lir_node *r[2];
            for (uint32_t k = 0; k < 2; k++) {
                lir_node *ck = lirs_op(sum, k);
                lir_node *negated = lirp_fneg(context, node, ck);
                r[k] = negated == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_FADD, ck->type, ck, negated);
                if (r[k] == nullptr)
                    return nullptr;
            }
            // If both arms come out the same, the condition no longer matters and one of them is
            // the answer.
            if (lir_simplify_consts_equal(r[0], r[1], lirs_signed_zeros(context)))
                return r[0];
            return lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, r[0], r[1], lirs_op(sum, 2));
        }
    }
    // The more general and more costly matches come last, after the direct patterns have failed.
    lir_node *r = lirp_value_set_identity(context, node);
    if (r != node)
        return r;
    r = lir_match_bool_blend(context, node);
    return r == node ? node : lirs_simplified(context, r);
}

lir_node *lirp_rcp(lir_context *context, const lir_node *node, lir_node *y)
{
    return lirs_unary(context, node, CMPBE_OP_RCP, node->type, y);
}

lir_node *lirp_fdiv(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lirs_is_value(y, 1.0))
        return x;
    // 1 / rcp(z) is z. This has to come before the rule that turns 1 / y into rcp(y), which would
    // otherwise match first and wrap one reciprocal in another.
    if (lirs_is_value(x, 1.0) && lirs_is(y, CMPBE_OP_RCP, 1) && lirs_op(y, 0)->type == node->type)
        return lirs_op(y, 0);
    // c / (c / z) is z, for example 6 / (6 / z). The type test makes sure that z can stand in for
    // the node directly.
    if (lirs_is_const(x) && lirs_is(y, CMPBE_OP_FDIV_TARGET, 2) && lir_simplify_consts_equal(x, lirs_op(y, 0), false) &&
        lirs_op(y, 1)->type == node->type)
        return lirs_op(y, 1);
    if (lirs_is_value(x, 1.0))
        return lirp_rcp(context, node, y);
    return node;
}

// A factor of the reciprocal-product rule: the value below an optional
// narrow, with the narrow's rounding immediate.
lir_node *lirp_below_narrow(lir_node *n, int32_t *rounding)
{
    // The immediate is handed back so that a rebuilt product can be narrowed in the same way. -1
    // means that there was no narrow, which is why the caller tests for values of 0 and up.
    if (lirs_is(n, CMPBE_OP_FTRUNC, 1)) {
        *rounding = static_cast<int32_t>(n->payload.imm.value);
        return lirs_op(n, 0);
    }
    *rounding = -1;
    return n;
}

bool lirp_is_rcp32(const lir_node *n)
{
    return lirs_is(n, CMPBE_OP_RCP, 1) && lir_type_get_element_size(n->type) == LIR_SIZE_CLASS_32;
}

// (e x rcp(f)) x rcp(g) -> e x rcp(f x g).
lir_node *lirp_fmul_reciprocals(lir_context *context, lir_node *node)
{
    // Tries both operand orders. Either factor may sit below a narrow, but if both do and their
    // rounding differs, no single narrow could replace them and the pair is skipped.
    for (uint32_t at = 0; at < 2; at++) {
        int32_t ra = -1, rb = -1;
        lir_node *a = lirp_below_narrow(lirs_op(node, at), &ra);
        lir_node *g = lirp_below_narrow(lirs_op(node, 1 - at), &rb);
        if (!lirp_is_rcp32(g) || !lirs_is(a, CMPBE_OP_FMUL, 2) || (ra >= 0 && rb >= 0 && ra != rb))
            continue;
        for (uint32_t k = 0; k < 2; k++) {
            lir_node *e = lirs_op(a, k), *f = lirs_op(a, 1 - k);
            // f and g must share a type to be multiplied, and e and rcp(f) must have the type of
            // the product, so the new nodes need no extra conversion.
            if (!lirp_is_rcp32(f) || lirs_op(f, 0)->type != lirs_op(g, 0)->type || e->type != a->type ||
                f->type != a->type)
                continue;
            // One reciprocal takes the place of two. With e = 12, f = 2 and g = 3, the product 12
            // x 1/2 x 1/3 becomes 12 x rcp(6), which is 2.
            lir_node *fg = lirs_fmul(context, node, lirs_op(f, 0)->type, lirs_op(f, 0), lirs_op(g, 0));
            lir_node *r = fg == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_RCP, fg->type, fg);
            lir_node *product = r == nullptr ? nullptr : lirs_fmul(context, node, a->type, e, r);
            // Covers failure as well as the case without a narrow; past this line the product
            // still has to be narrowed to the node's type.
            if (product == nullptr || product->type == node->type)
                return product;
            // Takes the rounding of whichever factor was narrowed; if both were, the check above
            // has made them equal. With neither, 3 is used.
            uint32_t rounding = ra >= 0 ? static_cast<uint32_t>(ra) : rb >= 0 ? static_cast<uint32_t>(rb) : 3u;
            return lirs_simplified(
                context, lir_node_new_unary_imm(context, node->block, CMPBE_OP_FTRUNC, node->type, rounding, product));
        }
    }
    return node;
}

// The one lane a swizzle repeats in all its lanes, or -1.
int32_t lirp_repeated_lane(const lir_node *swizzle)
{
    int32_t lane = -1;
    for (uint32_t i = 0; i < lirs_lanes(swizzle) && i < 16; i++) {
        int32_t s = swizzle->payload.swizzle.sel[i];
        // A negative selector names no source lane, so a single one rejects the swizzle. {2, 2, 2,
        // 2} gives 2, while {2, 2, 3, 2} and {2, -1, 2, 2} give -1.
        if (s < 0 || (lane >= 0 && s != lane))
            return -1;
        lane = s;
    }
    return lane;
}

// (rcp(swizzle(h)) x g) x c with the swizzle repeating lane l of h:
// g x broadcast(rcp(h.l) x c).
lir_node *lirp_fmul_broadcast_reciprocal(lir_context *context, lir_node *node)
{
    lir_node *inner = lirs_op(node, 0), *c = lirs_op(node, 1);
    double value = 0.0;
    // The constant must be second and hold one value in all lanes, since it is folded into a
    // scalar. A scalar node has nothing to gain and is left out.
    if (lirs_lanes(node) < 2 || !lirs_is(inner, CMPBE_OP_FMUL, 2) || !lirs_is_const(c) ||
        !lir_const_get_float_splat(c, &value, true))
        return node;
    for (uint32_t k = 0; k < 2; k++) {
        lir_node *r = lirs_op(inner, k), *g = lirs_op(inner, 1 - k);
        if (!lirs_is(r, CMPBE_OP_RCP, 1) || !lirs_is(lirs_op(r, 0), CMPBE_OP_SWIZZLE, 1))
            continue;
        lir_node *swizzle = lirs_op(r, 0);
        int32_t lane = lirp_repeated_lane(swizzle);
        lir_node *h = lirs_op(swizzle, 0);
        if (lane < 0 || g->type != node->type)
            continue;
        lir_type scalar = lir_type_with_vector_width(r->type, 1);
        lir_swizzle sel;
        // Filling with 0xff sets every selector to -1; lane 0 alone is then pointed at the
        // repeated lane, which extracts it as a scalar.
        memset(sel.sel, 0xff, sizeof sel.sel);
        sel.sel[0] = static_cast<int8_t>(lane);
        lir_node *hl =
            lirs_simplified(context, lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(h->type, 1),
                                                          lir_swizzle_low(&sel), lir_swizzle_high(&sel), h));
        lir_node *rl = hl == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_RCP, scalar, hl);
        lir_node *cl = rl == nullptr ? nullptr : lirs_float_const(context, node, scalar, value);
        // The reciprocal and the constant meet as scalars and are broadcast once. With h.l = 4 and
        // c = 2 this is 0.25 x 2 = 0.5, so the node becomes g x 0.5.
        lir_node *pl = cl == nullptr ? nullptr : lirs_fmul(context, node, scalar, rl, cl);
        lir_node *wide =
            pl == nullptr ? nullptr : lirs_simplified(context, lir_build_broadcast_lane(context, pl, node->type, 0));
        return wide == nullptr ? nullptr : lirs_fmul(context, node, node->type, g, wide);
    }
    return node;
}

// +inf x clamp01(p), +inf x clamp(p, 0.0, hi): +inf where p > 0, else NaN.
lir_node *lirp_fmul_infinity_clamp(lir_context *context, lir_node *node, lir_node *x)
{
    lir_node *swizzle = nullptr;
    // A swizzle merely moves lanes, so it is set aside here, the clamp below it is handled, and
    // the swizzle is applied to the result at the end.
    if (lirs_is(x, CMPBE_OP_SWIZZLE, 1)) {
        swizzle = x;
        x = lirs_op(x, 0);
    }
    lir_node *p = nullptr;
    if (lirs_is(x, CMPBE_OP_FSAT, 1)) {
        p = lirs_op(x, 0);
    } else if (lirs_is(x, CMPBE_OP_FCLAMP, 3)) {
        lir_node *low = lirs_op(x, 1), *high = lirs_op(x, 2);
        // With a lower bound above zero the clamped value is positive, so the product is +inf in
        // every lane, whatever the swizzle does. That is why this returns a constant of the node's
        // type directly.
        if (lirp_is_positive_finite(low))
            return lirs_float_const(context, node, node->type, INFINITY);
        // The upper bound must be above zero: otherwise a positive p would be clamped to zero or
        // less and its product would not be +inf.
        if (lirs_is_value(low, 0.0) && lirp_is_positive_finite(high))
            p = lirs_op(x, 0);
    }
    if (p == nullptr)
        return node;
    // a x k > 0 exactly when a > 0 (but where a x k underflows). a + k > 0
    // does not follow from a > 0, so that sum is compared itself.
    if (lirs_is(p, CMPBE_OP_FMUL, 2) && lirp_is_positive_finite(lirs_op(p, 1)) && lirs_op(p, 0)->type == p->type)
        p = lirs_op(p, 0);
    lir_node *zero = lir_build_zero_const(context, node->block, p->type);
    // The mask has the lane count and element size of p, not of the node, because the select is
    // built below the swizzle.
    lir_type mask = lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(p->type), lirs_lanes(p));
    lir_node *above =
        zero == nullptr
            ? nullptr
            : lirs_simplified(context, lir_node_new_binary_imm(context, node->block, CMPBE_OP_FCMP, mask, 13, p, zero));
    lir_node *inf = above == nullptr ? nullptr : lirs_float_const(context, node, p->type, INFINITY);
    lir_node *nan = inf == nullptr ? nullptr : lirs_float_const(context, node, p->type, NAN);
    // The select takes the value for true first, the value for false second and the mask last:
    // +inf where p is above zero, NaN elsewhere, as inf x 0 is NaN.
    lir_node *pick = nan == nullptr
                         ? nullptr
                         : lirs_simplified(context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, p->type,
                                                                         inf, nan, above));
    // Also the way out on failure: pick is nullptr if any step above failed.
    if (pick == nullptr || swizzle == nullptr)
        return pick;
    return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type,
                                                         lir_swizzle_low(&swizzle->payload.swizzle),
                                                         lir_swizzle_high(&swizzle->payload.swizzle), pick));
}

lir_node *lirp_fmul_rules(lir_context *context, lir_node *node)
{
    // Both rules change how often and where the result is rounded, so they need unsafe math. They
    // run first, before the rules for single constants.
    if (lirs_unsafe_math(context)) {
        lir_node *r = lirp_fmul_reciprocals(context, node);
        if (r != node)
            return r;
        r = lirp_fmul_broadcast_reciprocal(context, node);
        if (r != node)
            return r;
    }
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *c = lirs_op(node, 1 - at), *x = lirs_op(node, at);
        if (!lirs_is_const(c) || c->type != node->type)
            continue;
        // x x 0 is 0 only if x is neither infinite nor NaN, and -1 x 0 is -0.0, so both the finite
        // and the signed-zero option have to permit it.
        if (lirs_finite_math(context) && !lirs_signed_zeros(context) && lirs_is_value(c, 0.0))
            return c;
        if (x->type == node->type && lirs_is_value(c, 1.0))
            return x;
        if (x->type == node->type && lirs_is_value(c, -1.0))
            return lirp_fneg(context, node, x);
        // No option is needed here, as the rewrite keeps the NaN that inf x 0 produces.
        if (lirs_is_value(c, INFINITY)) {
            lir_node *r = lirp_fmul_infinity_clamp(context, node, x);
            if (r != node)
                return r;
        }
    }
    return lirp_value_set_identity(context, node);
}

} // namespace

// Makes the identity available outside the unnamed namespace, with the same results: operand 0,
// the unchanged node, or nullptr on failure.
lir_node *lir_simplify_value_set_identity(lir_context *context, lir_node *node)
{
    return lirp_value_set_identity(context, node);
}

// Entry point for the float group that lirp_dispatch calls. Add, divide and multiply read operands
// 0 and 1 without a check of their own, so their count is tested here; a node with an unexpected
// count is returned unchanged.
lir_node *lir_simplify_float(lir_context *context, lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (count == 0)
        return node;
    switch (node->opcode) {
    case CMPBE_OP_FADD:
        return count == 2 ? lirp_fadd(context, node) : node;
    case CMPBE_OP_FDIV_TARGET:
        return count == 2 ? lirp_fdiv(context, node) : node;
    case CMPBE_OP_FMUL:
        return count == 2 ? lirp_fmul_rules(context, node) : node;
    case CMPBE_OP_FNEG: {
        lir_node *x = lirs_op(node, 0);
        // -(-x) is x with no rounding involved, so no option is needed, but the types must agree
        // for x to replace the node.
        if (lirs_is(x, CMPBE_OP_FNEG, 1) && lirs_op(x, 0)->type == node->type)
            return lirs_op(x, 0);
        // A negation keeps NaN as it is, and zero too when signed zeros are off, so an operand
        // limited to those values can replace its own negation. An infinity changes sign and fails
        // the test.
        return lirp_value_set_identity(context, node);
    }
    case CMPBE_OP_RCP:
    case CMPBE_OP_FABS:
    case CMPBE_OP_POW:
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMIN:
    case CMPBE_OP_FSAT:
    case CMPBE_OP_FSAT_POS:
    case CMPBE_OP_FSAT_SIGNED:
    case CMPBE_OP_CEIL:
    case CMPBE_OP_FLOOR:
    case CMPBE_OP_ROUND:
    case CMPBE_OP_ROUND_ZERO:
    case CMPBE_OP_SIGN:
    case CMPBE_OP_DOT:
    case CMPBE_OP_PROJECT_Y:
    case CMPBE_OP_PROJECT_Z:
    case CMPBE_OP_PROJECT_W:
        return lir_simplify_float_functions(context, node);
    default:
        return node;
    }
}
