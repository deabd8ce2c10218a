// The simplifier's rules of the float functions: reciprocal into rsqrt,
// absolute value, power by squaring and pow(1.0, y) in compute shaders,
// maximum, minimum and the three clamps, rounding, the dot product and the
// projections of pure reads.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

#include <math.h>
#include <string.h>

#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

// Rewrites one float function node into a simpler equivalent by matching the shape of its
// operands. The entry point at the end of the namespace switches on the opcode and hands the node
// to one helper, which matches, builds any new nodes in the node's own block and answers. The
// answer has three meanings throughout: the node itself when no rule applies, NULL when building a
// node failed, and otherwise the replacement value. Rules that could change a NaN, the sign of a
// zero or rounding first ask the context's math flags.
lir_node *lirp_rcp_rules(lir_context *context, lir_node *node)
{
    // Steps back up the walk, innermost first: swizzles and maxima with 0.
    lir_node *steps[2];
    uint32_t count = 0;
    // Each flag lets its kind of step be taken once. One swizzle and one maximum at most are
    // recorded, so the two slots of steps cannot overflow; a maximum found inside a widening
    // counts against the same flag.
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
            // Leaving the loop here keeps t at the widening, so the square root test below fails
            // and the node stays as it is.
            if (!lirs_is(inner, CMPBE_OP_FTRUNC, 1) || lirs_op(inner, 0)->type != t->type)
                break;
            narrowing_seen = true;
            if (max0 != nullptr) {
                max_seen = true;
                steps[count++] = max0;
            }
            // The widening and narrowing pair is dropped rather than recorded, since the types of
            // both ends were just found equal.
            t = lirs_op(inner, 0);
        } else {
            break;
        }
    }
    if (!lirs_is(t, CMPBE_OP_SQRT, 1))
        return node;
    lir_node *s = lirs_op(t, 0);
    lir_node *v = lirs_unary(context, node, CMPBE_OP_RSQRT, s->type, s);
    // Replays the recorded steps from the innermost outwards on top of the new rsqrt. For
    // rcp(swizzle(max0(sqrt(s)))) the steps are swizzle, max0, so max0 is applied first and the
    // result is swizzle(max0(rsqrt(s))).
    for (uint32_t k = count; v != nullptr && k-- > 0;) {
        lir_node *step = steps[k];
        if (step->opcode == CMPBE_OP_FSAT_POS) {
            v = lirs_unary(context, node, CMPBE_OP_FSAT_POS, v->type, v);
        } else {
            // The element type comes from the value built so far and just the lane count from the
            // old swizzle, because a dropped narrowing can leave the old swizzle with another
            // element size.
            lir_type type =
                lir_type_make(lir_type_get_kind(v->type), lir_type_get_element_size(v->type), lirs_lanes(step));
            v = lir_node_new_swizzle(context, node->block, type, lir_swizzle_low(&step->payload.swizzle),
                                     lir_swizzle_high(&step->payload.swizzle), v);
        }
    }
    if (v == nullptr)
        return nullptr;
    // The walk does not compare every type on its way, so a result of another type is discarded
    // here and the node kept.
    return v->type == node->type ? v : node;
}

// Handles a base of 1.0 first, then constant exponents that are the same in each lane. Small whole
// exponents become chains of multiplies; others leave the node alone.
lir_node *lirp_pow(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lirs_is_value(x, 1.0) && x->type == node->type) {
        // Outside compute shaders, or when values may be assumed finite, pow(1.0, y) is simply
        // 1.0. Otherwise a non-finite y has to be told apart at run time, which is done for 32-bit
        // scalars.
        bool compute = context->target != nullptr && context->target->kind == LIR_SHADER_COMPUTE;
        if (!compute || lirs_finite_math(context))
            return x;
        const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
        if (node->type != f32 || y->type != f32)
            return node;
        // A NaN where y is an infinity or NaN, as the hardware's pow gives.
        const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
        const lir_type b32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
        // All exponent bits set with a nonzero mantissa, hence a NaN; with a zero mantissa the
        // same exponent would be an infinity.
        uint32_t nan_bits = 0x7F800001u;
        lir_node *bits = lirs_unary(context, node, CMPBE_OP_BITCAST, i32, y);
        // The mask keeps the eight exponent bits of y, and they are all ones exactly for
        // infinities and NaNs. For y = 2.0 the bits 0x40000000 stay 0x40000000 and x is the
        // result; for an infinity they give 0x7F800000 and the NaN is chosen.
        lir_node *mask =
            bits == nullptr ? nullptr : lir_build_int_const_of_type(context, node->block, i32, 0x7F800000u);
        lir_node *exponent = mask == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_AND, i32, bits, mask);
        lir_node *all_ones =
            exponent == nullptr ? nullptr : lir_build_int_const_of_type(context, node->block, i32, 0x7F800000u);
        lir_node *non_finite =
            all_ones == nullptr ? nullptr
                                : lirs_simplified(context, lir_node_new_binary_imm(context, node->block, CMPBE_OP_ICMP,
                                                                                   b32, 0, exponent, all_ones));
        lir_node *nan =
            non_finite == nullptr ? nullptr : lir_build_const_from_bytes(context, node->block, f32, &nan_bits);
        // The select takes its two values first and the condition last.
        return nan == nullptr ? nullptr
                              : lirs_simplified(context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT,
                                                                              f32, nan, x, non_finite));
    }
    double e = 0.0;
    if (!lirs_is_const(y) || !lirs_is_float_type(y->type) || !lir_const_get_float_splat(y, &e, false) ||
        x->type != node->type)
        return node;
    // Tested before any multiply chain, so x is not looked at: the result is 1.0 for every base.
    if (e == 0.0)
        return lirs_float_const(context, node, node->type, 1.0);
    if (e == 1.0)
        return x;
    // Passes a NULL operand through, so the nested products below need no checks of their own when
    // a build fails.
    auto mul = [&](lir_node *a, lir_node *b) {
        return a == nullptr || b == nullptr ? nullptr : lirs_fmul(context, node, node->type, a, b);
    };
    lir_node *x2 = nullptr;
    // A fractional or NaN exponent, or one above 16, is turned into -1 before the conversion to
    // int and so reaches the default: 2.5 and 17.0 both keep the pow. Whole values without a case,
    // such as 7, end there too.
    switch (static_cast<int>(e == floor(e) && e <= 16.0 ? e : -1.0)) {
    case 2:
        return mul(x, x);
    case 3:
        return mul(mul(x, x), x);
    case 4:
        x2 = mul(x, x);
        return mul(x2, x2);
    case 5:
        // Sharing the square keeps this at three multiplies: x2, x2 * x, and their product.
        x2 = mul(x, x);
        return mul(x2, mul(x2, x));
    case 6: {
        lir_node *x3 = mul(mul(x, x), x);
        return mul(x3, x3);
    }
    case 8:
    case 16: {
        // Repeated squaring: three rounds give x^2, x^4, x^8, and a fourth gives x^16.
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
    // The constant is looked for as the second operand alone, so min(1.0, r) does not match.
    return lirs_is(p, CMPBE_OP_FMIN, 2) && lirs_is_value(lirs_op(p, 1), 1.0) ? lirs_op(p, 0) : nullptr;
}

// Builds the clamp directly on r, skipping the minimum or maximum between, provided r already has
// the node's type.
lir_node *lirp_clamp_of(lir_context *context, lir_node *node, uint32_t opcode, lir_node *r)
{
    if (r->type != node->type)
        return node;
    return lirs_unary(context, node, opcode, node->type, r);
}

// Recognizes a maximum and a minimum nested in either order as one clamp, to [0, 1] or to [-1, 1].
// A maximum with 0 alone becomes FSAT_POS, which the minimum branch recognizes later as the inner
// half of a clamp.
lir_node *lirp_max_min(lir_context *context, lir_node *node)
{
    lir_node *p = lirs_op(node, 0), *c = lirs_op(node, 1);
    bool finite = lirs_finite_math(context);
    if (node->opcode == CMPBE_OP_FMAX) {
        lir_node *r = lirp_below_min_one(p);
        if (lirs_is_value(c, 0.0)) {
            // This nesting needs finite math because of NaN. Where min and max return their other
            // operand for a NaN, max(min(NaN, 1), 0) is 1, while min(max(NaN, 0), 1) is 0, so the
            // two orders are not interchangeable.
            if (finite && r != nullptr)
                return lirp_clamp_of(context, node, CMPBE_OP_FSAT, r);
            if (p->type != node->type)
                return node;
            return lir_node_new_unary(context, node->block, CMPBE_OP_FSAT_POS, node->type, p);
        }
        if (lirs_is_value(c, -1.0) && finite && r != nullptr)
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT_SIGNED, r);
        return node;
    }
    if (!lirs_is_value(c, 1.0))
        return node;
    if (lirs_is(p, CMPBE_OP_FMAX, 2)) {
        lir_node *low = lirs_op(p, 1);
        if (lirs_is_value(low, 0.0))
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT, lirs_op(p, 0));
        if (lirs_is_value(low, -1.0))
            return lirp_clamp_of(context, node, CMPBE_OP_FSAT_SIGNED, lirs_op(p, 0));
    }
    // The maximum with 0 may already have been rewritten by the branch above, so min(FSAT_POS(r),
    // 1.0) has to be matched as well as the plain maximum.
    if (lirs_is(p, CMPBE_OP_FSAT_POS, 1))
        return lirp_clamp_of(context, node, CMPBE_OP_FSAT, lirs_op(p, 0));
    return node;
}

// x, or the operand of a swizzle x.
lir_node *lirp_under_swizzle(lir_node *x)
{
    return lirs_is(x, CMPBE_OP_SWIZZLE, 1) ? lirs_op(x, 0) : x;
}

// Drops a clamp whose operand is already in range. The same clamp twice is redundant, and a value
// in [0, 1] lies within the ranges of all three, so FSAT_SIGNED(FSAT(v)) is FSAT(v). Looking
// through a swizzle is sound because picking lanes does not change their range.
lir_node *lirp_clamps(lir_context *, lir_node *node)
{
    lir_node *x = lirs_op(node, 0);
    lir_node *t = lirp_under_swizzle(x);
    if ((t->opcode == node->opcode || t->opcode == CMPBE_OP_FSAT) && x->type == node->type)
        return x;
    return node;
}

// Operations whose results are whole numbers, so that rounding them again changes nothing.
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

// Moves a rounding below a swizzle, or drops it when its operand is already whole.
lir_node *lirp_rounding(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0);
    // A swizzle with fewer lanes than its source stays below the rounding, since moving it would
    // round lanes nobody asked for. With a two-lane y, floor(y.xyxy) becomes floor(y).xyxy and
    // rounds two lanes instead of four.
    if (node->opcode != CMPBE_OP_SIGN && lirs_is(x, CMPBE_OP_SWIZZLE, 1) &&
        lirs_lanes(x) >= lirs_lanes(lirs_op(x, 0))) {
        lir_node *y = lirs_op(x, 0);
        lir_node *inner = lir_node_new_unary(context, node->block, node->opcode, y->type, y);
        if (inner == nullptr)
            return nullptr;
        // Copied before folding, which may look at it and may answer with a different node.
        inner->payload = node->payload;
        inner = lir_simplify_and_fold_node(context, inner);
        return inner == nullptr
                   ? nullptr
                   : lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(&x->payload.swizzle),
                                          lir_swizzle_high(&x->payload.swizzle), inner);
    }
    uint32_t under = lirp_under_swizzle(x)->opcode;
    if (x->type == node->type) {
        // Sign is narrower than the roundings: a whole number such as 3.0 still has to become 1.0,
        // so just operands limited to -1, 0 and 1 pass unchanged.
        if (node->opcode == CMPBE_OP_SIGN) {
            if (under == CMPBE_OP_BOOL_TO_FLOAT || under == CMPBE_OP_SIGN)
                return x;
            return node;
        }
        if (lirp_is_integral(under))
            return x;
    }
    return node->opcode == CMPBE_OP_SIGN ? node : lir_simplify_value_set_identity(context, node);
}

// Whether lane `lane` of the node is known to be zero.
bool lirp_lane_is_zero(lir_node *node, uint32_t lane)
{
    // Follows one lane down to a constant. The step limit bounds the walk on long chains, and
    // giving up answers false, which merely loses a simplification.
    for (uint32_t steps = 0; steps < 64; steps++) {
        if (lirs_is_const(node))
            return lane < lirs_lanes(node) && lirs_is_float_type(node->type) &&
                   lir_const_get_lane_float(node, lane) == 0.0;
        // The absolute value of a lane is zero exactly when the lane is, so the walk goes on with
        // the same lane.
        if (lirs_is(node, CMPBE_OP_FABS, 1)) {
            node = lirs_op(node, 0);
            continue;
        }
        if (node->opcode != CMPBE_OP_SWIZZLE && node->opcode != CMPBE_OP_COMBINE)
            return false;
        // A negative selector marks an unused lane, about which nothing is known.
        int32_t s = lane < 16 ? node->payload.swizzle.sel[lane] : -1;
        if (s < 0)
            return false;
        if (node->opcode == CMPBE_OP_SWIZZLE) {
            if (lir_node_num_operands(node) != 1)
                return false;
            // In a swizzle the selector names a lane of the operand: with selectors {2, 0}, lane 0
            // continues as lane 2.
            lane = static_cast<uint32_t>(s);
            node = lirs_op(node, 0);
        } else {
            if (static_cast<uint32_t>(s) >= lir_node_num_operands(node))
                return false;
            // In a combine the selector names an operand instead, and the lane number stays the
            // same.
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
        for (uint32_t k = 0; k < lirs_lanes(low); k++)
            if (lir_const_get_lane_float(low, k) < 0.0)
                return false;
    }
    return true;
}

// Tries in turn a plain multiply for single lanes, removal of zero lanes, merging of constant
// factors and removal of negations.
lir_node *lirp_dot(lir_context *context, lir_node *node)
{
    lir_node *a = lirs_op(node, 0), *b = lirs_op(node, 1);
    uint32_t n = lirs_lanes(a);
    if (n == 1 && lirs_lanes(b) == 1)
        return lirs_fmul(context, node, node->type, a, b);
    if (n <= 16 && lirs_lanes(b) == n) {
        lir_swizzle keep;
        // Sets every selector to -1, unused; the kept lanes are then packed at the front.
        memset(keep.sel, 0xff, sizeof keep.sel);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++)
            if (!lirp_lane_is_zero(b, i) && !lirp_lane_is_zero(a, i))
                keep.sel[kept++] = static_cast<int8_t>(i);
        if (kept == 0)
            return lirs_float_const(context, node, node->type, 0.0);
        // Both operands get the same selection, so their lanes still pair up. For b = (1, 0, 2,
        // 0), lanes 0 and 2 are kept and a two-lane dot product of a.xz with (1, 2) remains.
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
    // dot(v * k, b) becomes dot(v, k * b), with both constants in one product. This changes the
    // order of rounding, hence the unsafe math flag.
    if (lirs_unsafe_math(context) && lirs_is(a, CMPBE_OP_FMUL, 2) && lirs_is_const(lirs_op(a, 1)) && lirs_is_const(b)) {
        lir_node *k = lirs_fmul(context, node, b->type, lirs_op(a, 1), b);
        return k == nullptr ? nullptr : lirs_binary(context, node, CMPBE_OP_DOT, node->type, lirs_op(a, 0), k);
    }
    bool na = lirs_is(a, CMPBE_OP_FNEG, 1), nb = lirs_is(b, CMPBE_OP_FNEG, 1);
    // Two negations cancel in each lane's product, so this holds without any math flag.
    if (na && nb)
        return lirs_binary_raw(context, node, CMPBE_OP_DOT, node->type, lirs_op(a, 0), lirs_op(b, 0));
    // Pulling out a single negation can flip the sign of a zero sum. With a = (1, -1) and b = (1,
    // 1), dot(-a, b) is -1 + 1 = +0, but -dot(a, b) is -0.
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
    // Both the read and the swizzle must have no other user; otherwise the old pair would stay
    // alive beside the new one. The read may be wider than the swizzle, as the projection is
    // rebuilt at the read's full type.
    if (q->opcode != CMPBE_OP_PURE_READ_F || lirs_lanes(q) < lirs_lanes(x) || lir_node_num_uses(q) != 1 ||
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

// Entry point for the float functions. The operand count is checked here, so the two-operand
// helpers may read operands 0 and 1 freely.
lir_node *lir_simplify_float_functions(lir_context *context, lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (count == 0)
        return node;
    switch (node->opcode) {
    case CMPBE_OP_RCP:
        return lirp_rcp_rules(context, node);
    case CMPBE_OP_FABS: {
        lir_node *x = lirs_op(node, 0);
        if (lirs_is(x, CMPBE_OP_FABS, 1))
            return x;
        // The sign is discarded anyway, so abs(-v) is rebuilt as abs(v).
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
