// The folds the dispatcher makes itself rather than through an evaluator:
// lane-wise bit-pattern and integer comparisons, the float comparisons
// lane-wise and reduced, boolean narrowing, bitwise select and the
// derivative of a constant. Comparison lanes are read at the result's
// lane width.

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

uint64_t lirp_fold_truth(bool holds)
{
    return holds ? ~0ull : 0;
}

uint64_t lirp_fold_low_bits(uint64_t x, uint32_t, uint32_t)
{
    return x;
}

} // namespace

lir_node *lirp_fold_lane_compare(lir_context *context, lir_node *node, bool integer)
{
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    uint32_t code = node->payload.imm.value;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint64_t a = lirp_fold_operand_lane(node, 0, i, bytes), b = lirp_fold_operand_lane(node, 1, i, bytes);
        lanes[i] = lirp_fold_truth(integer ? lirp_eval_int_test(a, b, size_class, code) : (a == b) == (code == 0));
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lirp_fold_float_compare(lir_context *context, lir_node *node, lirp_fold_reduction_kind reduce)
{
    uint32_t size_class = lirp_eval_float_class(node);
    uint32_t n = lirp_fold_lane_count(node);
    if (size_class == 0 || n == 0)
        return node;
    uint32_t code = node->payload.imm.value;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    // all stops at the first lane that fails, any at the first that holds.
    bool answer = reduce == LIRP_FOLD_REDUCE_ALL;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t a = lirp_fold_operand_lane(node, 0, i, bytes), b = lirp_fold_operand_lane(node, 1, i, bytes);
        bool holds = size_class == LIR_SIZE_CLASS_16
                         ? lir_fold_lane_fcmp_16(code, static_cast<uint16_t>(a), static_cast<uint16_t>(b)) != 0
                         : lirp_eval_float_test(a, b, size_class, code);
        if (reduce == LIRP_FOLD_REDUCE_NONE) {
            lanes[i] = lirp_fold_truth(holds);
        } else if (holds != answer) {
            answer = holds;
            break;
        }
    }
    if (reduce != LIRP_FOLD_REDUCE_NONE)
        for (uint32_t i = 0; i < n; i++)
            lanes[i] = lirp_fold_truth(answer);
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lirp_fold_bool_narrow(lir_context *context, lir_node *node)
{
    // Equal widths and widening are not narrowings: the node stays.
    return lirp_fold_convert(context, node, LIRP_FOLD_NARROWER, lirp_fold_low_bits);
}

lir_node *lirp_fold_bit_select(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint64_t mask = lirp_fold_operand_lane(node, 2, i, bytes);
        lanes[i] =
            (lirp_fold_operand_lane(node, 0, i, bytes) & mask) | (lirp_fold_operand_lane(node, 1, i, bytes) & ~mask);
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lir_fold_derivative_zero(lir_context *context, lir_node *node)
{
    // +0 is all zero bits in every float format.
    const uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    return lirp_fold_build(context, node, lirp_fold_int_class(node), lanes);
}
