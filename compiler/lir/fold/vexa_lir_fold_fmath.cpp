// The folder's roundings to an integral value, scaling by a power of two,
// fixed-range clamps and dot product. The lane rules are the evaluator's,
// so a folded constant has the bits the evaluator computes; lanes are
// binary16, binary32 or binary64 patterns by the node's class, and a class
// without a float format (8 bits, above 64) leaves the node.

#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

constexpr softfloat_round_mode kTowardPositive = 0;
constexpr softfloat_round_mode kTowardNegative = 1;
constexpr softfloat_round_mode kTowardZero = 2;
constexpr softfloat_round_mode kNearestEven = 3;
constexpr softfloat_round_mode kNearestAway = 4;

// Operand 0's lanes in the node's float format through the rule.
lir_node *lirp_fold_float_unary(lir_context *context, lir_node *node, lirp_eval_float_rule rule, int32_t arg)
{
    uint32_t size_class = lirp_eval_float_class(node);
    uint32_t n = lirp_fold_lane_count(node);
    if (size_class == 0 || n == 0)
        return node;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_fold_operand_lane(node, 0, i, bytes), size_class, arg);
    return lirp_fold_build(context, node, size_class, lanes);
}

} // namespace

lir_node *lir_fold_float_ceil(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_round_lane, kTowardPositive);
}

lir_node *lir_fold_float_floor(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_round_lane, kTowardNegative);
}

lir_node *lir_fold_float_round_even(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_round_lane, kNearestEven);
}

lir_node *lir_fold_float_round_away(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_round_lane, kNearestAway);
}

lir_node *lir_fold_float_trunc(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_round_lane, kTowardZero);
}

lir_node *lir_fold_float_max_zero(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_clamp_lane, LIR_EVAL_CLAMP_POSITIVE);
}

lir_node *lir_fold_float_saturate(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_clamp_lane, LIR_EVAL_CLAMP_UNIT);
}

lir_node *lir_fold_float_clamp_signed(lir_context *context, lir_node *node)
{
    return lirp_fold_float_unary(context, node, lirp_eval_clamp_lane, LIR_EVAL_CLAMP_SIGNED);
}

lir_node *lir_fold_float_ldexp(lir_context *context, lir_node *node)
{
    // The binary64 form has no GPU result: the evaluator does not compute
    // it either.
    uint32_t size_class = lirp_eval_float_class(node);
    uint32_t n = lirp_fold_lane_count(node);
    if (size_class == 0 || size_class == LIR_SIZE_CLASS_64 || n == 0)
        return node;
    softfloat_round_mode mode = node->opcode == CMPBE_OP_LDEXP_RTZ ? kTowardZero : kNearestEven;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        // The exponent lane is read zero-extended: a binary16 one is
        // unsigned (0xffff scales by 2^65535), a binary32 one signed.
        int32_t scale = static_cast<int32_t>(lirp_fold_operand_lane(node, 1, i, bytes));
        lanes[i] = lirp_eval_ldexp_lane(lirp_fold_operand_lane(node, 0, i, bytes), scale, size_class, mode);
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lir_fold_float_dot(lir_context *context, lir_node *node)
{
    // A binary64 sum would be read as binary32 terms: left, as the
    // evaluator leaves it.
    uint32_t size_class = lirp_eval_float_class(node);
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    if ((size_class != LIR_SIZE_CLASS_16 && size_class != LIR_SIZE_CLASS_32) || edge == nullptr ||
        lirp_fold_lane_count(node) == 0)
        return node;
    // The terms are operand 0's lanes; more than a constant holds is a
    // mistyped node.
    uint32_t terms = lir_type_get_vector_width(lir_use_source(edge)->type);
    if (terms > LIR_FOLD_MAX_LANES)
        return node;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < terms; i++)
        sum = lirp_eval_dot_step(sum, static_cast<uint32_t>(lirp_fold_operand_lane(node, 0, i, bytes)),
                                 static_cast<uint32_t>(lirp_fold_operand_lane(node, 1, i, bytes)), size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    lanes[0] = sum;
    return lirp_fold_build(context, node, size_class, lanes);
}
