// One lane of an address as a scalar expression, so that the alias queries
// compare vector addresses lane by lane and equal addresses built in
// different shapes look alike.

#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"

namespace {

lir_node *lirp_take_lane(lir_context *context, lir_node *node, uint32_t lane)
{
    if (lir_type_get_vector_width(node->type) < 2)
        return node;
    lir_swizzle row;
    lir_swizzle_single_lane(&row, lane);
    return lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(node->type, 1), lir_swizzle_low(&row),
                                lir_swizzle_high(&row), node);
}

// The lane an operand supplies: a scalar has only lane 0.
uint32_t lirp_operand_lane(const lir_node *operand, uint32_t lane)
{
    return lir_type_get_vector_width(operand->type) < 2 ? 0 : lane;
}

} // namespace

lir_node *lir_address_lane_expression(lir_context *context, lir_node *node, uint32_t lane, uint32_t depth)
{
    if (depth < 2)
        return node;
    if (!lir_op_is_lanewise(node) || lane >= 16)
        return lirp_take_lane(context, node, lane);
    const uint32_t operands = lir_node_num_operands(node);
    if (node->opcode == CMPBE_OP_SWIZZLE || node->opcode == CMPBE_OP_COMBINE) {
        const int32_t sel = node->payload.swizzle.sel[lane];
        if (node->opcode == CMPBE_OP_SWIZZLE && sel >= 0 && operands >= 1) {
            lir_node *source = lir_node_get_operand(node, 0);
            return lir_address_lane_expression(context, source, lirp_operand_lane(source, static_cast<uint32_t>(sel)),
                                               depth - 1);
        }
        if (node->opcode == CMPBE_OP_COMBINE && sel >= 0 && static_cast<uint32_t>(sel) < operands) {
            lir_node *source = lir_node_get_operand(node, static_cast<uint32_t>(sel));
            return lir_address_lane_expression(context, source, lirp_operand_lane(source, lane), depth - 1);
        }
        // An unused selector names no source lane.
        return lirp_take_lane(context, node, lane);
    }
    lir_node *lanes[16] = {};
    if (operands > 16)
        return lirp_take_lane(context, node, lane);
    bool same = lir_type_get_vector_width(node->type) < 2;
    for (uint32_t i = 0; i < operands; i++) {
        lir_node *operand = lir_node_get_operand(node, i);
        lanes[i] = lir_address_lane_expression(context, operand, lirp_operand_lane(operand, lane), depth - 1);
        if (lanes[i] == nullptr)
            return nullptr;
        same = same && lanes[i] == operand;
    }
    // A scalar over unchanged operands is its own lane: rebuilding it would
    // only make a twin.
    if (same)
        return node;
    lir_node *scalar = lir_node_new(node->block, node->opcode, lir_type_with_vector_width(node->type, 1));
    if (scalar == nullptr)
        return nullptr;
    scalar->payload = node->payload;
    for (uint32_t i = 0; i < operands; i++)
        if (!lir_node_add_operand(scalar, i, lanes[i]))
            return nullptr;
    return lir_simplify_and_fold_node(context, scalar);
}
