// The folder's common result building and its integer arithmetic and float
// negation evaluators.

#include <string.h>

#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/vexa_lir_const.h"

uint32_t lirp_fold_lane_count(const lir_node *node)
{
    uint32_t n = lir_type_get_vector_width(node->type);
    uint32_t bytes = lir_type_get_size_bytes(node->type);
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

lir_node *lirp_fold_build(lir_context *context, const lir_node *node, uint32_t size_class, const uint64_t *lanes)
{
    uint8_t buffer[LIR_FOLD_MAX_LANES * 8];
    memset(buffer, 0, sizeof(buffer));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_fold_lane_count(node);
    for (uint32_t i = 0; i < n; i++)
        memcpy(buffer + static_cast<size_t>(i) * bytes, &lanes[i], bytes);
    return lir_build_const_from_bytes(context, node->block, node->type, buffer);
}

namespace {

typedef uint64_t (*lirp_fold_rule)(uint64_t a, uint64_t b, uint32_t size_class);

// Operands 0 and 1 read at the size class, the rule per lane.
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

// Every lane width the wrapping rules serve; classes above 64 bits are read
// as 64-bit lanes.
uint32_t lirp_fold_int_class(const lir_node *node)
{
    return lirp_eval_lane_class(lir_type_get_element_size(node->type));
}

uint64_t lirp_fold_add_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a + b;
}

uint64_t lirp_fold_sub_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a - b;
}

uint64_t lirp_fold_mul_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a * b;
}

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
