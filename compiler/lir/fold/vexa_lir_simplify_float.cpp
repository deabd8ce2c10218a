// The simplifier's floating-point rules: add, divide, multiply, negate,
// reciprocal, absolute value, power, the maximum, minimum and clamp forms,
// rounding, the dot product and the projections of pure reads, with the
// value-set identity the add, negate and multiply rules end with. The
// gates are the target's finite_math, unsafe_math and signed_zeros.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "compiler/lir/gen/vexa_lir_gen_query.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_swizzle.h"

namespace {

uint32_t lirp_lanes(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

bool lirp_is_float_type(lir_type type)
{
    uint32_t size = lir_type_get_element_size(type);
    return lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64;
}

// c == v: a float constant whose every lane is v.
bool lirp_is_value(const lir_node *c, double v)
{
    return lirs_is_const(c) && lirp_is_float_type(c->type) && lir_const_is_float_splat(c, v);
}

// Every lane -0.0: only the sign bit set.
bool lirp_is_negative_zero(const lir_node *c)
{
    if (!lirs_is_const(c) || !lirp_is_float_type(c->type))
        return false;
    uint64_t sign = 1ull << (lirs_lane_bits(c->type) - 1);
    for (uint32_t i = 0; i < lirp_lanes(c); i++)
        if (lir_const_get_lane_bits(c, i) != sign)
            return false;
    return true;
}

bool lirp_is_positive_finite(const lir_node *c)
{
    uint32_t lanes = 0;
    return lirs_is_const(c) && lir_const_is_positive_finite(c, &lanes);
}

lir_node *lirp_float_const(lir_context *context, const lir_node *at, lir_type type, double value)
{
    return lir_build_float_const(context, at->block, lir_type_get_vector_width(type), lir_type_get_element_size(type),
                                 value);
}

lir_node *lirp_fmul(lir_context *context, const lir_node *at, lir_type type, lir_node *a, lir_node *b)
{
    return lirs_binary(context, at, CMPBE_OP_FMUL, type, a, b);
}

lir_node *lirp_fneg(lir_context *context, const lir_node *at, lir_node *a)
{
    return lirs_unary(context, at, CMPBE_OP_FNEG, a->type, a);
}

// A copy of the node with operand 0 replaced, folded.
lir_node *lirp_fold_with_first(lir_context *context, lir_node *node, lir_node *first)
{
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
    LIRP_CAN_ZERO = 8,
    LIRP_CAN_FINITE = 16,
    LIRP_CAN_ANY = 31
};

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
    Item stack[64];
    uint32_t top = 0, flags = 0;
    stack[top++] = Item{root, 0};
    while (top > 0 && flags != LIRP_CAN_ANY) {
        Item item = stack[--top];
        const lir_node *n = item.node;
        if (lirs_is_const(n) && lirp_is_float_type(n->type)) {
            for (uint32_t i = 0; i < lirp_lanes(n); i++)
                flags |= lirp_lane_class(lir_const_get_lane_float(n, i));
            continue;
        }
        uint32_t count = lir_node_num_operands(n);
        bool walks = item.depth < 5;
        uint32_t first = 0, last = 0;
        switch (n->opcode) {
        case CMPBE_OP_FTRUNC:
            flags |= LIRP_CAN_POS_INF | LIRP_CAN_ZERO | LIRP_CAN_NEG_INF;
            last = 1;
            break;
        case CMPBE_OP_FEXT:
        case CMPBE_OP_SWIZZLE:
            last = 1;
            break;
        case CMPBE_OP_SELECT:
            last = 2;
            break;
        case CMPBE_OP_COMBINE:
            last = count;
            break;
        default:
            walks = false;
        }
        if (!walks || count < last || top + (last - first) > 64) {
            flags = LIRP_CAN_ANY;
            break;
        }
        for (uint32_t i = first; i < last; i++)
            stack[top++] = Item{lirs_op(n, i), item.depth + 1};
    }
    return flags;
}

lir_node *lirp_value_set_identity(lir_context *context, lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (count == 0)
        return node;
    lir_node *x = lirs_op(node, 0);
    for (uint32_t i = 1; i < count; i++)
        if (!lirs_is_const(lirs_op(node, i)))
            return node;
    if (!lirp_is_float_type(x->type) || !lirp_is_float_type(node->type))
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
        lir_node *value = lirp_float_const(context, node, x->type, tests[t]);
        lir_node *expected = value == nullptr ? nullptr : lirp_float_const(context, node, node->type, tests[t]);
        lir_node *folded = expected == nullptr ? nullptr : lirp_fold_with_first(context, node, value);
        if (folded == nullptr)
            return nullptr;
        if (!lir_simplify_consts_equal(folded, expected, signed_zeros))
            return node;
    }
    return x;
}

lir_node *lirp_fadd(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *c = lirs_op(node, 1);
    if ((!lirs_signed_zeros(context) && lirp_is_value(c, 0.0)) || lirp_is_negative_zero(c))
        return x;
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *sum = lirs_op(node, at), *neg = lirs_op(node, 1 - at);
        if (!lirs_is(neg, CMPBE_OP_FNEG, 1))
            continue;
        lir_node *z = lirs_op(neg, 0);
        if (lirs_unsafe_math(context) && lirs_is(sum, CMPBE_OP_FADD, 2)) {
            // (x + y) + (-z)
            if (z == lirs_op(sum, 0))
                return lirs_op(sum, 1);
            if (z == lirs_op(sum, 1))
                return lirs_op(sum, 0);
        }
        if (lirs_unsafe_math(context) && lirs_is(z, CMPBE_OP_FADD, 2)) {
            // v + (-(a + b))
            if (sum == lirs_op(z, 0))
                return lirp_fneg(context, node, lirs_op(z, 1));
            if (sum == lirs_op(z, 1))
                return lirp_fneg(context, node, lirs_op(z, 0));
        }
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
            if (lir_simplify_consts_equal(r[0], r[1], lirs_signed_zeros(context)))
                return r[0];
            return lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, r[0], r[1], lirs_op(sum, 2));
        }
    }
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
    if (lirp_is_value(y, 1.0))
        return x;
    if (lirp_is_value(x, 1.0) && lirs_is(y, CMPBE_OP_RCP, 1) && lirs_op(y, 0)->type == node->type)
        return lirs_op(y, 0);
    if (lirs_is_const(x) && lirs_is(y, CMPBE_OP_FDIV_TARGET, 2) && lir_simplify_consts_equal(x, lirs_op(y, 0), false) &&
        lirs_op(y, 1)->type == node->type)
        return lirs_op(y, 1);
    if (lirp_is_value(x, 1.0))
        return lirp_rcp(context, node, y);
    return node;
}

// A factor of the reciprocal-product rule: the value below an optional
// narrow, with the narrow's rounding immediate.
lir_node *lirp_below_narrow(lir_node *n, int32_t *rounding)
{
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
    for (uint32_t at = 0; at < 2; at++) {
        int32_t ra = -1, rb = -1;
        lir_node *a = lirp_below_narrow(lirs_op(node, at), &ra);
        lir_node *g = lirp_below_narrow(lirs_op(node, 1 - at), &rb);
        if (!lirp_is_rcp32(g) || !lirs_is(a, CMPBE_OP_FMUL, 2) || (ra >= 0 && rb >= 0 && ra != rb))
            continue;
        for (uint32_t k = 0; k < 2; k++) {
            lir_node *e = lirs_op(a, k), *f = lirs_op(a, 1 - k);
            if (!lirp_is_rcp32(f) || lirs_op(f, 0)->type != lirs_op(g, 0)->type || e->type != a->type ||
                f->type != a->type)
                continue;
            lir_node *fg = lirp_fmul(context, node, lirs_op(f, 0)->type, lirs_op(f, 0), lirs_op(g, 0));
            lir_node *r = fg == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_RCP, fg->type, fg);
            lir_node *product = r == nullptr ? nullptr : lirp_fmul(context, node, a->type, e, r);
            if (product == nullptr || product->type == node->type)
                return product;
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
    for (uint32_t i = 0; i < lirp_lanes(swizzle) && i < 16; i++) {
        int32_t s = swizzle->payload.swizzle.sel[i];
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
    if (lirp_lanes(node) < 2 || !lirs_is(inner, CMPBE_OP_FMUL, 2) || !lirs_is_const(c) ||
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
        memset(sel.sel, 0xff, sizeof sel.sel);
        sel.sel[0] = static_cast<int8_t>(lane);
        lir_node *hl =
            lirs_simplified(context, lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(h->type, 1),
                                                          lir_swizzle_low(&sel), lir_swizzle_high(&sel), h));
        lir_node *rl = hl == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_RCP, scalar, hl);
        lir_node *cl = rl == nullptr ? nullptr : lirp_float_const(context, node, scalar, value);
        lir_node *pl = cl == nullptr ? nullptr : lirp_fmul(context, node, scalar, rl, cl);
        lir_node *wide =
            pl == nullptr ? nullptr : lirs_simplified(context, lir_build_broadcast_lane(context, pl, node->type, 0));
        return wide == nullptr ? nullptr : lirp_fmul(context, node, node->type, g, wide);
    }
    return node;
}

// +inf x clamp01(p), +inf x clamp(p, 0.0, hi): +inf where p > 0, else NaN.
lir_node *lirp_fmul_infinity_clamp(lir_context *context, lir_node *node, lir_node *x)
{
    lir_node *swizzle = nullptr;
    if (lirs_is(x, CMPBE_OP_SWIZZLE, 1)) {
        swizzle = x;
        x = lirs_op(x, 0);
    }
    lir_node *p = nullptr;
    if (lirs_is(x, CMPBE_OP_FSAT, 1)) {
        p = lirs_op(x, 0);
    } else if (lirs_is(x, CMPBE_OP_FCLAMP, 3)) {
        lir_node *low = lirs_op(x, 1), *high = lirs_op(x, 2);
        if (lirp_is_positive_finite(low))
            return lirp_float_const(context, node, node->type, INFINITY);
        if (lirp_is_value(low, 0.0) && lirp_is_positive_finite(high))
            p = lirs_op(x, 0);
    }
    if (p == nullptr)
        return node;
    // a x k > 0 exactly when a > 0 (but where a x k underflows). a + k > 0
    // does not follow from a > 0, so that sum is compared itself.
    if (lirs_is(p, CMPBE_OP_FMUL, 2) && lirp_is_positive_finite(lirs_op(p, 1)) && lirs_op(p, 0)->type == p->type)
        p = lirs_op(p, 0);
    lir_node *zero = lir_build_zero_const(context, node->block, p->type);
    lir_type mask = lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(p->type), lirp_lanes(p));
    lir_node *above =
        zero == nullptr
            ? nullptr
            : lirs_simplified(context, lir_node_new_binary_imm(context, node->block, CMPBE_OP_FCMP, mask, 13, p, zero));
    lir_node *inf = above == nullptr ? nullptr : lirp_float_const(context, node, p->type, INFINITY);
    lir_node *nan = inf == nullptr ? nullptr : lirp_float_const(context, node, p->type, NAN);
    lir_node *pick = nan == nullptr
                         ? nullptr
                         : lirs_simplified(context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, p->type,
                                                                         inf, nan, above));
    if (pick == nullptr || swizzle == nullptr)
        return pick;
    return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type,
                                                         lir_swizzle_low(&swizzle->payload.swizzle),
                                                         lir_swizzle_high(&swizzle->payload.swizzle), pick));
}

lir_node *lirp_fmul_rules(lir_context *context, lir_node *node)
{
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
        if (lirs_finite_math(context) && !lirs_signed_zeros(context) && lirp_is_value(c, 0.0))
            return c;
        if (x->type == node->type && lirp_is_value(c, 1.0))
            return x;
        if (x->type == node->type && lirp_is_value(c, -1.0))
            return lirp_fneg(context, node, x);
        if (lirp_is_value(c, INFINITY)) {
            lir_node *r = lirp_fmul_infinity_clamp(context, node, x);
            if (r != node)
                return r;
        }
    }
    return lirp_value_set_identity(context, node);
}

lir_node *lirp_rcp_rules(lir_context *context, lir_node *node)
{
    // Steps back up the walk, innermost first: swizzles and maxima with 0.
    lir_node *steps[2];
    uint32_t count = 0;
    bool swizzle_seen = false, max_seen = false, narrowing_seen = false;
    lir_node *t = lirs_op(node, 0);
    for (;;) {
        if (!swizzle_seen && lirs_is(t, CMPBE_OP_SWIZZLE, 1)) {
            swizzle_seen = true;
            steps[count++] = t;
            t = lirs_op(t, 0);
        } else if (!max_seen && lirs_is(t, CMPBE_OP_FSAT_POS, 1)) {
            max_seen = true;
            steps[count++] = t;
            t = lirs_op(t, 0);
        } else if (!narrowing_seen && lirs_unsafe_math(context) && lirs_is(t, CMPBE_OP_FEXT, 1)) {
            // widen(narrow(v)), or widen(max0(narrow(v))), stands for v.
            lir_node *inner = lirs_op(t, 0);
            lir_node *max0 = nullptr;
            if (!max_seen && lirs_is(inner, CMPBE_OP_FSAT_POS, 1)) {
                max0 = inner;
                inner = lirs_op(inner, 0);
            }
            if (!lirs_is(inner, CMPBE_OP_FTRUNC, 1) || lirs_op(inner, 0)->type != t->type)
                break;
            narrowing_seen = true;
            if (max0 != nullptr) {
                max_seen = true;
                steps[count++] = max0;
            }
            t = lirs_op(inner, 0);
        } else {
            break;
        }
    }
    if (!lirs_is(t, CMPBE_OP_SQRT, 1))
        return node;
    lir_node *s = lirs_op(t, 0);
    lir_node *v = lirs_unary(context, node, CMPBE_OP_RSQRT, s->type, s);
    for (uint32_t k = count; v != nullptr && k-- > 0;) {
        lir_node *step = steps[k];
        if (step->opcode == CMPBE_OP_FSAT_POS) {
            v = lirs_unary(context, node, CMPBE_OP_FSAT_POS, v->type, v);
        } else {
            lir_type type =
                lir_type_make(lir_type_get_kind(v->type), lir_type_get_element_size(v->type), lirp_lanes(step));
            v = lir_node_new_swizzle(context, node->block, type, lir_swizzle_low(&step->payload.swizzle),
                                     lir_swizzle_high(&step->payload.swizzle), v);
        }
    }
    if (v == nullptr)
        return nullptr;
    return v->type == node->type ? v : node;
}

lir_node *lirp_pow(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lirp_is_value(x, 1.0) && x->type == node->type) {
        bool compute = context->target != nullptr && context->target->kind == LIR_SHADER_COMPUTE;
        if (!compute || lirs_finite_math(context))
            return x;
        const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
        if (node->type != f32 || y->type != f32)
            return node;
        // A NaN where y is an infinity or NaN, as the hardware's pow gives.
        const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
        const lir_type b32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
        uint32_t nan_bits = 0x7F800001u;
        lir_node *bits = lirs_unary(context, node, CMPBE_OP_BITCAST, i32, y);
        lir_node *mask =
            bits == nullptr ? nullptr : lir_build_int_const_of_type(context, node->block, i32, 0x7F800000u);
        lir_node *exponent = mask == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_AND, i32, bits, mask);
        lir_node *all_ones =
            exponent == nullptr ? nullptr : lir_build_int_const_of_type(context, node->block, i32, 0x7F800000u);
        lir_node *special = all_ones == nullptr
                                ? nullptr
                                : lirs_simplified(context, lir_node_new_binary_imm(context, node->block, CMPBE_OP_ICMP,
                                                                                   b32, 0, exponent, all_ones));
        lir_node *nan = special == nullptr ? nullptr : lir_build_const_from_bytes(context, node->block, f32, &nan_bits);
        return nan == nullptr ? nullptr
                              : lirs_simplified(context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT,
                                                                              f32, nan, x, special));
    }
    double e = 0.0;
    if (!lirs_is_const(y) || !lirp_is_float_type(y->type) || !lir_const_get_float_splat(y, &e, false) ||
        x->type != node->type)
        return node;
    if (e == 0.0)
        return lirp_float_const(context, node, node->type, 1.0);
    if (e == 1.0)
        return x;
    auto mul = [&](lir_node *a, lir_node *b) {
        return a == nullptr || b == nullptr ? nullptr : lirp_fmul(context, node, node->type, a, b);
    };
    lir_node *x2 = nullptr;
    switch (static_cast<int>(e == floor(e) && e <= 16.0 ? e : -1.0)) {
    case 2:
        return mul(x, x);
    case 3:
        return mul(mul(x, x), x);
    case 4:
        x2 = mul(x, x);
        return mul(x2, x2);
    case 5:
        x2 = mul(x, x);
        return mul(x2, mul(x2, x));
    case 6: {
        lir_node *x3 = mul(mul(x, x), x);
        return mul(x3, x3);
    }
    case 8:
    case 16: {
        lir_node *v = x;
        for (uint32_t k = 0; k < (e == 8.0 ? 3u : 4u); k++)
            v = mul(v, v);
        return v;
    }
    default:
        return node;
    }
}

// min(r, 1.0): r, or NULL.
lir_node *lirp_below_min_one(lir_node *p)
{
    return lirs_is(p, CMPBE_OP_FMIN, 2) && lirp_is_value(lirs_op(p, 1), 1.0) ? lirs_op(p, 0) : nullptr;
}

lir_node *lirp_clamp_of(lir_context *context, lir_node *node, uint32_t opcode, lir_node *r)
{
    if (r->type != node->type)
        return node;
    return lirs_unary(context, node, opcode, node->type, r);
}

lir_node *lirp_max_min(lir_context *context, lir_node *node)
{
    lir_node *p = lirs_op(node, 0), *c = lirs_op(node, 1);
    bool finite = lirs_finite_math(context);
    if (node->opcode == CMPBE_OP_FMAX) {
        lir_node *r = lirp_below_min_one(p);
        if (lirp_is_value(c, 0.0)) {
            if (finite && r != nullptr)
                return lirp_clamp_of(context, node, CMPBE_OP_FSAT, r);
            if (p->type != node->type)
                return node;
            return lir_node_new_unary(context, node->block, CMPBE_OP_FSAT_POS, node->type, p);
        }
        if (lirp_is_value(c, -1.0) && finite && r != nullptr)
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT_SIGNED, r);
        return node;
    }
    if (!lirp_is_value(c, 1.0))
        return node;
    if (lirs_is(p, CMPBE_OP_FMAX, 2)) {
        lir_node *low = lirs_op(p, 1);
        if (lirp_is_value(low, 0.0))
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT, lirs_op(p, 0));
        if (lirp_is_value(low, -1.0))
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT_SIGNED, lirs_op(p, 0));
    }
    if (lirs_is(p, CMPBE_OP_FSAT_POS, 1))
        return lirp_clamp_of(context, node, CMPBE_OP_FSAT, lirs_op(p, 0));
    return node;
}

// x, or the operand of a swizzle x.
lir_node *lirp_under_swizzle(lir_node *x)
{
    return lirs_is(x, CMPBE_OP_SWIZZLE, 1) ? lirs_op(x, 0) : x;
}

lir_node *lirp_clamps(lir_context *, lir_node *node)
{
    lir_node *x = lirs_op(node, 0);
    lir_node *t = lirp_under_swizzle(x);
    if ((t->opcode == node->opcode || t->opcode == CMPBE_OP_FSAT) && x->type == node->type)
        return x;
    return node;
}

bool lirp_is_integral(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_ROUND_ZERO:
    case CMPBE_OP_BOOL_TO_FLOAT:
    case CMPBE_OP_CEIL:
    case CMPBE_OP_FLOOR:
    case CMPBE_OP_ROUND:
    case CMPBE_OP_SIGN:
    case CMPBE_OP_SINT_TO_FLOAT:
    case CMPBE_OP_UINT_TO_FLOAT:
        return true;
    default:
        return false;
    }
}

lir_node *lirp_rounding(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0);
    if (node->opcode != CMPBE_OP_SIGN && lirs_is(x, CMPBE_OP_SWIZZLE, 1) &&
        lirp_lanes(x) >= lirp_lanes(lirs_op(x, 0))) {
        lir_node *y = lirs_op(x, 0);
        lir_node *inner = lir_node_new_unary(context, node->block, node->opcode, y->type, y);
        if (inner == nullptr)
            return nullptr;
        inner->payload = node->payload;
        inner = lir_simplify_and_fold_node(context, inner);
        return inner == nullptr
                   ? nullptr
                   : lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(&x->payload.swizzle),
                                          lir_swizzle_high(&x->payload.swizzle), inner);
    }
    uint32_t under = lirp_under_swizzle(x)->opcode;
    if (x->type == node->type) {
        if (node->opcode == CMPBE_OP_SIGN) {
            if (under == CMPBE_OP_BOOL_TO_FLOAT || under == CMPBE_OP_SIGN)
                return x;
            return node;
        }
        if (lirp_is_integral(under))
            return x;
    }
    return node->opcode == CMPBE_OP_SIGN ? node : lirp_value_set_identity(context, node);
}

// Whether lane `lane` of the node is known to be zero.
bool lirp_lane_is_zero(lir_node *node, uint32_t lane)
{
    for (uint32_t steps = 0; steps < 64; steps++) {
        if (lirs_is_const(node))
            return lane < lirp_lanes(node) && lirp_is_float_type(node->type) &&
                   lir_const_get_lane_float(node, lane) == 0.0;
        if (lirs_is(node, CMPBE_OP_FABS, 1)) {
            node = lirs_op(node, 0);
            continue;
        }
        if (node->opcode != CMPBE_OP_SWIZZLE && node->opcode != CMPBE_OP_COMBINE)
            return false;
        int32_t s = lane < 16 ? node->payload.swizzle.sel[lane] : -1;
        if (s < 0)
            return false;
        if (node->opcode == CMPBE_OP_SWIZZLE) {
            if (lir_node_num_operands(node) != 1)
                return false;
            lane = static_cast<uint32_t>(s);
            node = lirs_op(node, 0);
        } else {
            if (static_cast<uint32_t>(s) >= lir_node_num_operands(node))
                return false;
            node = lirs_op(node, static_cast<uint32_t>(s));
        }
    }
    return false;
}

// Every user clamps away the sign of a zero: clamp01, max with 0, or a
// clamp whose low bound has no negative lane.
bool lirp_users_drop_zero_sign(const lir_node *node)
{
    uint32_t users = lir_node_num_uses(node);
    for (uint32_t i = 0; i < users; i++) {
        const lir_node *u = lir_node_get_user(node, i);
        if (u->opcode == CMPBE_OP_FSAT || u->opcode == CMPBE_OP_FSAT_POS)
            continue;
        if (u->opcode != CMPBE_OP_FCLAMP || lir_node_num_operands(u) != 3 || !lirs_is_const(lirs_op(u, 1)))
            return false;
        const lir_node *low = lirs_op(u, 1);
        for (uint32_t k = 0; k < lirp_lanes(low); k++)
            if (lir_const_get_lane_float(low, k) < 0.0)
                return false;
    }
    return true;
}

lir_node *lirp_dot(lir_context *context, lir_node *node)
{
    lir_node *a = lirs_op(node, 0), *b = lirs_op(node, 1);
    uint32_t n = lirp_lanes(a);
    if (n == 1 && lirp_lanes(b) == 1)
        return lirp_fmul(context, node, node->type, a, b);
    if (n <= 16 && lirp_lanes(b) == n) {
        lir_swizzle keep;
        memset(keep.sel, 0xff, sizeof keep.sel);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++)
            if (!lirp_lane_is_zero(b, i) && !lirp_lane_is_zero(a, i))
                keep.sel[kept++] = static_cast<int8_t>(i);
        if (kept == 0)
            return lirp_float_const(context, node, node->type, 0.0);
        if (kept < n) {
            lir_node *sa = lirs_simplified(
                context, lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(a->type, kept),
                                              lir_swizzle_low(&keep), lir_swizzle_high(&keep), a));
            lir_node *sb =
                sa == nullptr
                    ? nullptr
                    : lirs_simplified(
                          context, lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(b->type, kept),
                                                        lir_swizzle_low(&keep), lir_swizzle_high(&keep), b));
            return sb == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_DOT, node->type, sa, sb);
        }
    }
    if (lirs_unsafe_math(context) && lirs_is(a, CMPBE_OP_FMUL, 2) && lirs_is_const(lirs_op(a, 1)) && lirs_is_const(b)) {
        lir_node *k = lirp_fmul(context, node, b->type, lirs_op(a, 1), b);
        return k == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_DOT, node->type, lirs_op(a, 0), k);
    }
    bool na = lirs_is(a, CMPBE_OP_FNEG, 1), nb = lirs_is(b, CMPBE_OP_FNEG, 1);
    if (na && nb)
        return lirs_binary_raw(context, node, CMPBE_OP_DOT, node->type, lirs_op(a, 0), lirs_op(b, 0));
    if ((na || nb) && (!lirs_signed_zeros(context) || lirp_users_drop_zero_sign(node))) {
        lir_node *d =
            lirs_binary_raw(context, node, CMPBE_OP_DOT, node->type, na ? lirs_op(a, 0) : a, nb ? lirs_op(b, 0) : b);
        return d == nullptr ? nullptr : lir_node_new_unary(context, node->block, CMPBE_OP_FNEG, node->type, d);
    }
    return node;
}

// A projection of a swizzle, in place, of a single-use pure read moves
// below the swizzle.
lir_node *lirp_projection(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0);
    if (!lirs_is(x, CMPBE_OP_SWIZZLE, 1) ||
        !lir_swizzle_is_identity_or_unused(lir_swizzle_low(&x->payload.swizzle), lir_swizzle_high(&x->payload.swizzle)))
        return node;
    lir_node *q = lirs_op(x, 0);
    if (q->opcode != CMPBE_OP_PURE_READ_F || lirp_lanes(q) < lirp_lanes(x) || lir_node_num_uses(q) != 1 ||
        lir_node_num_uses(x) != 1)
        return node;
    lir_node *moved = lir_node_new_unary(context, node->block, node->opcode, q->type, q);
    if (moved == nullptr)
        return nullptr;
    moved->payload = node->payload;
    return lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(&x->payload.swizzle),
                                lir_swizzle_high(&x->payload.swizzle), moved);
}

} // namespace

lir_node *lir_simplify_value_set_identity(lir_context *context, lir_node *node)
{
    return lirp_value_set_identity(context, node);
}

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
        if (lirs_is(x, CMPBE_OP_FNEG, 1) && lirs_op(x, 0)->type == node->type)
            return lirs_op(x, 0);
        return lirp_value_set_identity(context, node);
    }
    case CMPBE_OP_RCP:
        return lirp_rcp_rules(context, node);
    case CMPBE_OP_FABS: {
        lir_node *x = lirs_op(node, 0);
        if (lirs_is(x, CMPBE_OP_FABS, 1))
            return x;
        if (lirs_is(x, CMPBE_OP_FNEG, 1))
            return lirs_unary(context, node, CMPBE_OP_FABS, node->type, lirs_op(x, 0));
        return node;
    }
    case CMPBE_OP_POW:
        return count == 2 ? lirp_pow(context, node) : node;
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMIN:
        return count == 2 ? lirp_max_min(context, node) : node;
    case CMPBE_OP_FSAT:
    case CMPBE_OP_FSAT_POS:
    case CMPBE_OP_FSAT_SIGNED:
        return lirp_clamps(context, node);
    case CMPBE_OP_CEIL:
    case CMPBE_OP_FLOOR:
    case CMPBE_OP_ROUND:
    case CMPBE_OP_ROUND_ZERO:
    case CMPBE_OP_SIGN:
        return lirp_rounding(context, node);
    case CMPBE_OP_DOT:
        return count == 2 ? lirp_dot(context, node) : node;
    case CMPBE_OP_PROJECT_Y:
    case CMPBE_OP_PROJECT_Z:
    case CMPBE_OP_PROJECT_W:
        return lirp_projection(context, node);
    default:
        return node;
    }
}
