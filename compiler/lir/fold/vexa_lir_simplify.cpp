// The per-node simplifier and the simplify_nodes pass, which runs its three
// stages over every node of a function block by block.

#include "compiler/lir/fold/vexa_lir_simplify.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_fold.h"

lir_node *lir_simplify_and_fold_node(lir_context *context, lir_node *node)
{
    lir_node *expanded = lir_expand_node(context, node);
    if (expanded == nullptr)
        return nullptr;
    if (expanded != node) {
        // The expansion simplified what it built; nothing more runs on it.
        lir_node_replace_uses(node, expanded);
        return expanded;
    }
    lir_node *result = lir_fold_constant_node(context, node);
    if (result == nullptr)
        return nullptr;
    if (result == node) {
        result = lir_simplify_node(context, node);
        if (result == nullptr)
            return nullptr;
    }
    if (result != node)
        lir_node_replace_uses(node, result);
    return result;
}

namespace {

bool lirp_is_bool_resize(const lir_node *node)
{
    return node->opcode == CMPBE_OP_BOOL_WIDEN || node->opcode == CMPBE_OP_BOOL_NARROW;
}

// A branch on a chain of boolean resizes branches on the value the chain
// starts from: the resizes only change the lane width of the same truth.
bool lirp_skip_condition_resizes(lir_block *block)
{
    if (block->term_kind != CMPBE_TERM_KIND_JUMP)
        return true;
    lir_node *value = lir_block_get_terminator_value(block);
    if (value == nullptr || !lirp_is_bool_resize(value))
        return true;
    while (lirp_is_bool_resize(value) && lir_node_num_operands(value) > 0)
        value = lir_node_get_operand(value, 0);
    return lir_block_set_terminator_value(block, value);
}

bool lirp_simplify_block(lir_pass_state *state, lir_block *block)
{
    if (!lirp_skip_condition_resizes(block))
        return false;
    // Nodes the stages build are not visited: they were simplified as they
    // were made.
    lir_node_snapshot snapshot;
    if (!lir_block_collect_nodes(state->scratch_pool, block, &snapshot))
        return false;
    for (uint32_t i = 0; i < snapshot.count; i++)
        if (lir_simplify_and_fold_node(state->context, snapshot.nodes[i]) == nullptr)
            return false;
    return lir_function_remove_unused_nodes(block->function);
}

} // namespace

int lir_pass_simplify_nodes(lir_pass_state *state)
{
    lir_context *context = state->context;
    // Cleared while the pass runs, so that the builders keep undefined
    // values undefined; on failure it stays cleared.
    lir_context_set_ir_state(context, LIR_IR_STATE_LATE_EXPANDED, 0);
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, state->function, &iter))
        return 0;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        if (!lirp_simplify_block(state, block))
            return 0;
    if (context->late_expansion)
        lir_context_set_ir_state(context, LIR_IR_STATE_LATE_EXPANDED, 1);
    return 1;
}
