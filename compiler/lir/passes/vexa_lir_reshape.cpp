// Reducing a boolean vector to one lane, bringing a value to another type's
// shape, and weighing an expression tree inside one block.

#include "compiler/lir/passes/vexa_lir_reshape.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"

namespace {

lir_node *lirp_simplified(lir_context *context, lir_node *built)
{
    return built != nullptr ? lir_simplify_and_fold_node(context, built) : nullptr;
}

// Values whose conversion costs nothing on its own: the conversion folds
// into the instruction that makes them.
bool lirp_is_cheap_source(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_FNEG:
    case CMPBE_OP_MUL:
    case CMPBE_OP_NEG:
    case CMPBE_OP_AND:
    case CMPBE_OP_ANDNOT:
    case CMPBE_OP_NAND:
    case CMPBE_OP_NOR:
    case CMPBE_OP_OR:
    case CMPBE_OP_ORNOT:
    case CMPBE_OP_XNOR:
    case CMPBE_OP_XOR:
    case CMPBE_OP_SMAX:
    case CMPBE_OP_SMIN:
    case CMPBE_OP_UMAX:
    case CMPBE_OP_UMIN:
    case CMPBE_OP_FABS:
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMIN:
    case CMPBE_OP_SELECT:
        return true;
    default:
        return opcode >= CMPBE_OP_BITCMP && opcode <= CMPBE_OP_ICMP_ANY;
    }
}

uint32_t lirp_own_weight(const lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (lir_op_is_conversion(node) && count > 0 && lirp_is_cheap_source(lir_node_get_operand(node, 0)->opcode))
        return 0;
    return count == 1 ? 3u : count == 2 ? 2u : 1u;
}

// The same weight by recursion, for when no visit mark is free.
uint32_t lirp_weight_recursive(lir_node *node, lir_block *block, uint32_t mark)
{
    if (cmpbep_graph_node_is_marked(&node->header, mark))
        return 0;
    cmpbep_graph_node_set_mark(&node->header, mark);
    if (node->block != block)
        return 0;
    uint32_t weight = lirp_own_weight(node);
    // A phi's incoming values are no operands: the tree ends at a phi.
    for (lir_use *edge = lir_node_first_operand_edge(node); edge != nullptr; edge = lir_use_next_in(edge))
        if (edge->incoming == 0)
            weight += lirp_weight_recursive(lir_use_source(edge), block, mark);
    return weight;
}

} // namespace

lir_node *lir_bool_reduce_lane0(lir_context *context, lir_node *value, uint32_t flag)
{
    lir_block *block = value->block;
    uint32_t lanes = lir_type_get_vector_width(value->type);
    uint32_t size_class = lir_type_get_element_size(value->type);
    if (lanes < 4) {
        lir_swizzle sel;
        lir_swizzle_identity_padded(&sel, lanes, 4);
        value =
            lirp_simplified(context, lir_node_new_swizzle(context, block, lir_type_with_vector_width(value->type, 4),
                                                          lir_swizzle_low(&sel), lir_swizzle_high(&sel), value));
        if (value == nullptr)
            return nullptr;
        lanes = 4;
    }
    // As many all-true lanes as the value has, so that a value of more than
    // four lanes is compared whole.
    lir_node *all_true = lir_build_bool_const(context, block, 1, lanes, size_class);
    if (all_true == nullptr)
        return nullptr;
    uint32_t opcode = flag != 0 ? CMPBE_OP_BITCMP_ANY : CMPBE_OP_BITCMP_ALL;
    lir_node *compare =
        lirp_simplified(context, lir_node_new_binary_imm(context, block, opcode, all_true->type, 0, value, all_true));
    if (compare == nullptr)
        return nullptr;
    lir_swizzle lane0;
    lir_swizzle_single_lane(&lane0, 0);
    return lir_node_new_swizzle(context, block, lir_type_with_vector_width(compare->type, 1), lir_swizzle_low(&lane0),
                                lir_swizzle_high(&lane0), compare);
}

lir_node *lir_convert_to_type(lir_context *context, lir_block *block, lir_node *value, lir_type target)
{
    uint32_t from = lir_type_get_element_size(value->type), to = lir_type_get_element_size(target);
    if (from != to) {
        uint32_t opcode = from < to ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW;
        lir_type type = lir_type_make(lir_type_get_kind(value->type), to, lir_type_get_vector_width(value->type));
        value = lirp_simplified(context, lir_node_new_unary(context, block, opcode, type, value));
        if (value == nullptr)
            return nullptr;
    }
    uint32_t lanes = lir_type_get_vector_width(target);
    if (lir_type_get_vector_width(value->type) != lanes) {
        lir_node *splat = lir_build_splat(context, value, lanes);
        value = lirp_simplified(context, splat);
    }
    return value;
}

uint32_t lir_expression_weight(lir_node *node, lir_block *block, uint32_t mark)
{
    if (node->block != block || cmpbep_graph_node_is_marked(&node->header, mark)) {
        cmpbep_graph_node_set_mark(&node->header, mark);
        return 0;
    }
    // An operand in the block comes before its users in the node list, so
    // one backward scan from the node meets every reached node after all
    // its users: each is stamped when first reached and weighed when the
    // scan passes it. No stack, however deep the tree.
    cmpbep_graph *graph = block->function->node_graph;
    uint32_t reached = cmpbep_graph_new_visit_mark(graph);
    if (reached == CMPBEP_GRAPH_NO_MARK)
        return lirp_weight_recursive(node, block, mark);
    cmpbep_graph_node_set_mark(&node->header, mark);
    cmpbep_graph_node_set_mark(&node->header, reached);
    uint32_t pending = 1, weight = 0;
    for (lir_node *n = node; n != nullptr && pending > 0; n = n->prev) {
        if (!cmpbep_graph_node_is_marked(&n->header, reached))
            continue;
        pending--;
        weight += lirp_own_weight(n);
        for (lir_use *edge = lir_node_first_operand_edge(n); edge != nullptr; edge = lir_use_next_in(edge)) {
            lir_node *operand = lir_use_source(edge);
            if (edge->incoming != 0 || cmpbep_graph_node_is_marked(&operand->header, mark))
                continue;
            cmpbep_graph_node_set_mark(&operand->header, mark);
            if (operand->block == block) {
                cmpbep_graph_node_set_mark(&operand->header, reached);
                pending++;
            }
        }
    }
    cmpbep_graph_release_visit_mark(graph, reached);
    return weight;
}
