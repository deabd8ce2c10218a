// The folder's common result building, lane loops and width-pair
// conversion, and its integer arithmetic and float negation evaluators.

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/fold/vexa_lir_foldp.h"

// A result of 0 tells the evaluators to leave the node. The limits match the fixed storage they
// use: LIR_FOLD_MAX_LANES lanes of at most 8 bytes each.
uint32_t lirp_fold_lane_count(const lir_node *node)
{
    uint32_t n = lir_type_get_vector_width(node->type);
    uint32_t bytes = lir_type_get_size_bytes(node->type);
    // The byte size is checked as well as the count, since a few very wide lanes could overrun the
    // buffer in lirp_fold_build.
    if (n > LIR_FOLD_MAX_LANES || bytes > LIR_FOLD_MAX_LANES * 8)
        return 0;
    return n;
}

uint64_t lirp_fold_operand_lane(const lir_node *node, uint32_t index, uint32_t i, uint32_t bytes)
{
    // A mistyped node may lack the operand: its lanes read as 0.
    lir_use *edge = lir_node_get_operand_edge(node, index);
    if (edge == nullptr)
        return 0;
    return lirp_eval_view_lane(lir_use_source(edge), i, bytes);
}

// Lane i goes to byte offset i times the lane width, so size_class has to match the element width
// of the node's type. Only the low bytes of each 64-bit lane are copied, which relies on a
// little-endian host and lets rules leave stray high bits.
lir_node *lirp_fold_build(lir_context *context, const lir_node *node, uint32_t size_class, const uint64_t *lanes)
{
    uint8_t buffer[LIR_FOLD_MAX_LANES * 8];
    // Bytes that no lane covers, such as the fourth slot of a 3-lane vector, must be zero and not
    // leftover stack contents.
    memset(buffer, 0, sizeof(buffer));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_fold_lane_count(node);
    for (uint32_t i = 0; i < n; i++)
        memcpy(buffer + static_cast<size_t>(i) * bytes, &lanes[i], bytes);
    return lir_build_const_from_bytes(context, node->block, node->type, buffer);
}

// Rules for one operand also run through here: they ignore their second argument, which reads as 0
// when the node has no operand 1.
lir_node *lirp_fold_binary(lir_context *context, lir_node *node, uint32_t size_class, lirp_fold_rule rule)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] =
            rule(lirp_fold_operand_lane(node, 0, i, bytes), lirp_fold_operand_lane(node, 1, i, bytes), size_class);
    return lirp_fold_build(context, node, size_class, lanes);
}

uint32_t lirp_fold_int_class(const lir_node *node)
{
    return lirp_eval_lane_class(lir_type_get_element_size(node->type));
}

// The source is read at its own width and the result written at the node's; the rule gets both
// classes. The order tests below rely on size classes growing with width.
lir_node *lirp_fold_convert(lir_context *context, lir_node *node, lirp_fold_pairs pairs, lirp_fold_width_rule rule)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    uint32_t n = lirp_fold_lane_count(node);
    if (edge == nullptr || n == 0)
        return node;
    lir_node *source = lir_use_source(edge);
    uint32_t from = lir_type_get_element_size(source->type);
    uint32_t to = lir_type_get_element_size(node->type);
    // A wider lane would not fit the 64-bit values that rules take and return.
    if (from > LIR_SIZE_CLASS_64 || to > LIR_SIZE_CLASS_64)
        return node;
    bool defined = false;
    switch (pairs) {
    case LIRP_FOLD_WIDER:
        defined = to > from;
        break;
    case LIRP_FOLD_NOT_NARROWER:
        defined = to >= from;
        break;
    case LIRP_FOLD_NARROWER:
        defined = to < from;
        break;
    case LIRP_FOLD_EVERY_PAIR:
        defined = true;
        break;
    }
    if (!defined)
        return node;
    uint32_t from_bytes = lir_size_class_bytes(from);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(source, i, from_bytes), from, to);
    return lirp_fold_build(context, node, to, lanes);
}

namespace {

// The sum is not cut to the lane width here; storing it does that. For 8-bit lanes 200 + 100 is
// 0x12c, and 0x2c, or 44, is kept.
uint64_t lirp_fold_add_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a + b;
}

uint64_t lirp_fold_sub_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a - b;
}

// The low bits of a product are the same for signed and unsigned lanes, so one rule serves both.
uint64_t lirp_fold_mul_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a * b;
}

// The shift binds tighter than the xor, so only the sign bit flips: 0x3f800000 becomes 0xbf800000.
// Zeros and NaNs change sign in the same way.
uint64_t lirp_fold_fneg_lane(uint64_t a, uint64_t, uint32_t size_class)
{
    return a ^ 1ull << (8 * lir_size_class_bytes(size_class) - 1);
}

} // namespace

lir_node *lir_fold_iadd(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_add_lane);
}

lir_node *lir_fold_isub(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_sub_lane);
}

lir_node *lir_fold_imul(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_mul_lane);
}

// Division depends on the sign, unlike the three operations above, so it has separate signed and
// unsigned rules. No divisor is tested here; a zero one reaches the rule.
lir_node *lir_fold_sdiv(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_eval_sdiv_lane);
}

lir_node *lir_fold_udiv(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_eval_udiv_lane);
}

lir_node *lir_fold_fneg(lir_context *context, lir_node *node)
{
    // There is no 8-bit float: such a node is mistyped and stays.
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return node;
    return lirp_fold_binary(context, node, size_class, lirp_fold_fneg_lane);
}
