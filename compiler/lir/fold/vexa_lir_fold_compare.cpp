// The folder's all-lane and any-lane comparison reductions and their lane
// tests. The integer condition codes are the evaluator's, so both give the
// GPU's answer by one rule.

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

// True is all ones rather than 1, so results can be combined with a plain bitwise and.
template <typename Lane> Lane lirp_fold_truth(bool holds)
{
    // The outer cast is needed for 16-bit lanes: ~ promotes its operand to int and gives -1, which
    // the cast brings back to 0xffff.
    return holds ? static_cast<Lane>(~static_cast<Lane>(0)) : static_cast<Lane>(0);
}

// The reduction at one lane width: every lane holds (all) or the first that
// holds (any); the last value examined is broadcast.
template <typename Lane, typename Pred>
lir_node *lirp_fold_reduce(lir_context *context, lir_node *node, Pred pred, bool all, uint32_t size_class)
{
    uint32_t n = lirp_fold_lane_count(node);
    // With no lanes or no lane test the node comes back as it was, not folded.
    if (n == 0 || pred == nullptr)
        return node;
    uint32_t imm = node->payload.imm.value;
    // All ones is the neutral start for the and below; the any form starts at false.
    Lane value = all ? lirp_fold_truth<Lane>(true) : 0;
    for (uint32_t i = 0; i < n; i++) {
        // Lanes are read at sizeof(Lane) but built at size_class, so a caller must pass two that
        // name the same width.
        Lane a = static_cast<Lane>(lirp_fold_operand_lane(node, 0, i, sizeof(Lane)));
        Lane b = static_cast<Lane>(lirp_fold_operand_lane(node, 1, i, sizeof(Lane)));
        Lane holds = pred(imm, a, b);
        if (all) {
            // This relies on pred returning all ones or zero. Two lanes answering 1 and 2 would
            // both be nonzero, yet their and would be 0.
            value = static_cast<Lane>(value & holds);
            if (value == 0)
                break;
        } else {
            // Overwriting loses nothing, since the loop goes on only while value is 0. Testing 5,
            // 7, 9 for equality with 1, 7, 8 gives 0 at lane 0 and all ones at lane 1, where it
            // stops.
            value = holds;
            if (value != 0)
                break;
        }
    }
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    // The one answer fills the n lanes of the result; array entries past n stay zero.
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = value;
    return lirp_fold_build(context, node, size_class, lanes);
}

} // namespace

uint16_t lir_fold_lane_eq_16(uint32_t flag, uint16_t a, uint16_t b)
{
    // The node's immediate arrives as flag: 0 tests for equality, any other value for inequality.
    // Raw bits are compared.
    return lirp_fold_truth<uint16_t>(flag == 0 ? a == b : a != b);
}

uint32_t lir_fold_lane_eq_32(uint32_t flag, uint32_t a, uint32_t b)
{
    return lirp_fold_truth<uint32_t>(flag == 0 ? a == b : a != b);
}

uint64_t lir_fold_lane_eq_64(uint32_t flag, uint64_t a, uint64_t b)
{
    return lirp_fold_truth<uint64_t>(flag == 0 ? a == b : a != b);
}

uint16_t lir_fold_lane_icmp_16(uint32_t code, uint16_t a, uint16_t b)
{
    // The lanes widen without sign, so 0xffff arrives as 65535; the size class tells the evaluator
    // how wide the lane really is.
    return lirp_fold_truth<uint16_t>(lirp_eval_int_test(a, b, LIR_SIZE_CLASS_16, code));
}

uint32_t lir_fold_lane_icmp_32(uint32_t code, uint32_t a, uint32_t b)
{
    return lirp_fold_truth<uint32_t>(lirp_eval_int_test(a, b, LIR_SIZE_CLASS_32, code));
}

uint64_t lir_fold_lane_icmp_64(uint32_t code, uint64_t a, uint64_t b)
{
    return lirp_fold_truth<uint64_t>(lirp_eval_int_test(a, b, LIR_SIZE_CLASS_64, code));
}

// In this and the wrappers below, the lane type, the predicate type and the size class must change
// together. Only the predicate type is deduced.
lir_node *lir_fold_cmp_all_16(lir_context *context, lir_node *node, lir_fold_lane_pred_16 pred)
{
    return lirp_fold_reduce<uint16_t>(context, node, pred, true, LIR_SIZE_CLASS_16);
}

lir_node *lir_fold_cmp_any_16(lir_context *context, lir_node *node, lir_fold_lane_pred_16 pred)
{
    return lirp_fold_reduce<uint16_t>(context, node, pred, false, LIR_SIZE_CLASS_16);
}

lir_node *lir_fold_cmp_all_32(lir_context *context, lir_node *node, lir_fold_lane_pred_32 pred)
{
    return lirp_fold_reduce<uint32_t>(context, node, pred, true, LIR_SIZE_CLASS_32);
}

lir_node *lir_fold_cmp_any_32(lir_context *context, lir_node *node, lir_fold_lane_pred_32 pred)
{
    return lirp_fold_reduce<uint32_t>(context, node, pred, false, LIR_SIZE_CLASS_32);
}

lir_node *lir_fold_cmp_all_64(lir_context *context, lir_node *node, lir_fold_lane_pred_64 pred)
{
    return lirp_fold_reduce<uint64_t>(context, node, pred, true, LIR_SIZE_CLASS_64);
}

lir_node *lir_fold_cmp_any_64(lir_context *context, lir_node *node, lir_fold_lane_pred_64 pred)
{
    return lirp_fold_reduce<uint64_t>(context, node, pred, false, LIR_SIZE_CLASS_64);
}
