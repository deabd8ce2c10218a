// The constant_fold_blocks pass: folds the values that steer control flow,
// flow into phis or are returned, drops the branch edges a constant
// condition never takes, deletes the blocks left unreachable and simplifies
// the phis whose operands agree. Values that only feed side effects are not
// visited. Forward and back edges are told apart by the post-order numbers
// of the runner's last dominator computation, which follows every pass.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

// While a node's operands are folded its first scratch word links to the
// node waiting for it and its second holds the operand index reached; once
// it carries the mark, the first holds its fold result. The walk needs no
// stack however deep the operand chain is.
lir_node *lirp_fold_link(const lir_node *node)
{
    return reinterpret_cast<lir_node *>(static_cast<uintptr_t>(node->scratch[0]));
}

void lirp_fold_set_link(lir_node *node, const lir_node *link)
{
    node->scratch[0] = reinterpret_cast<uintptr_t>(link);
}

bool lirp_fold_done(const lir_node *node, uint32_t mark)
{
    return cmpbep_graph_node_is_marked(&node->header, mark);
}

void lirp_fold_finish(lir_node *node, uint32_t mark, lir_node *result)
{
    lirp_fold_set_link(node, result);
    cmpbep_graph_node_set_mark(&node->header, mark);
}

lir_cfg_edge *lirp_fold_first_succ(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

lir_cfg_edge *lirp_fold_next_succ(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[1]);
}

lir_block *lirp_fold_edge_target(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[1]);
}

lir_block *lirp_fold_edge_source(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[0]);
}

// Folds the value and moves its uses to the result; false on failure.
bool lirp_fold_and_replace(lir_context *context, uint32_t mark, lir_node *value, lir_node **result)
{
    lir_node *folded = lir_fold_value_tree(context, mark, value);
    if (folded == nullptr)
        return false;
    lir_node_replace_uses(value, folded);
    if (result != nullptr)
        *result = folded;
    return true;
}

// The phi operands X sends over each of its successor edges.
bool lirp_fold_outgoing_phi_operands(lir_context *context, uint32_t mark, lir_block *x)
{
    for (lir_cfg_edge *e = lirp_fold_first_succ(x); e != nullptr; e = lirp_fold_next_succ(e)) {
        lir_block *target = lirp_fold_edge_target(e);
        if (target == nullptr)
            continue;
        for (lir_node_entry *p = target->phis; p != nullptr; p = p->next) {
            lir_use *use = lir_node_first_operand_edge(p->node);
            while (use != nullptr) {
                lir_use *next = lir_use_next_in(use);
                if (use->incoming != 0 && use->cfg_edge == e) {
                    lir_node *value = lir_use_source(use);
                    if (value == nullptr || !lirp_fold_and_replace(context, mark, value, nullptr))
                        return false;
                }
                use = next;
            }
        }
    }
    return true;
}

// A jump on a constant follows the edge whose taken flag is the constant's
// truth; when that edge leads forward the other one goes and X jumps
// unconditionally. A followed back edge drops nothing.
bool lirp_fold_decide_branch(lir_block *x)
{
    lir_node *value = lir_block_get_terminator_value(x);
    if (x->term_kind != CMPBE_TERM_KIND_JUMP || value == nullptr || value->opcode != CMPBE_OP_CONSTANT)
        return true;
    uint32_t truth = lir_const_get_lane_bits(value, 0) != 0 ? 1 : 0;
    lir_cfg_edge *followed = nullptr, *other = nullptr;
    for (lir_cfg_edge *e = lirp_fold_first_succ(x); e != nullptr; e = lirp_fold_next_succ(e)) {
        if (e->taken == truth && followed == nullptr)
            followed = e;
        else if (e->taken != truth && other == nullptr)
            other = e;
    }
    if (followed == nullptr || other == nullptr || lirp_fold_edge_target(followed)->po_number >= x->po_number)
        return true;
    lir_cfg_edge_remove_phi_operands(other);
    lir_cfg_remove_edge(other);
    return lir_block_set_terminator_value(x, nullptr);
}

// A phi whose operands are one value becomes that value; one of undefs
// only becomes an undef (the first operand when it lies in the phi's
// block, else a new one there). A mix of undefs and values stays.
bool lirp_fold_simplify_phis(lir_block *x)
{
    lir_node_entry *p = x->phis;
    while (p != nullptr) {
        lir_node_entry *next = p->next;
        lir_node *phi = p->node;
        lir_use *first = lir_node_first_operand_edge(phi);
        if (first != nullptr) {
            lir_node *value = lir_use_source(first);
            bool same = true, undefs = true;
            for (lir_use *u = first; u != nullptr; u = lir_use_next_in(u)) {
                same = same && lir_use_source(u) == value;
                undefs = undefs && lir_use_source(u)->opcode == CMPBE_OP_UNDEF;
            }
            if (same) {
                lir_node_replace_uses(phi, value);
            } else if (undefs) {
                lir_node *undef =
                    value->block == phi->block ? value : lir_node_new(phi->block, CMPBE_OP_UNDEF, phi->type);
                if (undef == nullptr)
                    return false;
                lir_node_replace_uses(phi, undef);
            }
        }
        p = next;
    }
    return true;
}

bool lirp_fold_reachable_block(lir_context *context, uint32_t mark, lir_block *x, cmpbep_ptr_set *reachable)
{
    if (!lirp_fold_outgoing_phi_operands(context, mark, x))
        return false;
    lir_node *value = lir_block_get_terminator_value(x);
    if (value != nullptr) {
        lir_node *folded = nullptr;
        if (!lirp_fold_and_replace(context, mark, value, &folded) || !lir_block_set_terminator_value(x, folded))
            return false;
    }
    if (!lirp_fold_decide_branch(x))
        return false;
    for (lir_cfg_edge *e = lirp_fold_first_succ(x); e != nullptr; e = lirp_fold_next_succ(e))
        if (lirp_fold_edge_target(e) != nullptr && !cmpbep_ptr_set_insert(reachable, lirp_fold_edge_target(e)))
            return false;
    return lirp_fold_simplify_phis(x);
}

bool lirp_fold_unreachable_block(lir_function *function, lir_block *x)
{
    for (lir_cfg_edge *e = lirp_fold_first_succ(x); e != nullptr; e = lirp_fold_next_succ(e))
        lir_cfg_edge_remove_phi_operands(e);
    while (x->phis != nullptr)
        lir_node_make_undef(x->phis->node);
    if (x == function->cfg->exit)
        return true;
    for (lir_node *n = x->first_node; n != nullptr; n = n->next)
        lir_node_make_undef(n);
    lir_node *old = lir_block_get_terminator_value(x);
    if (!lir_block_set_terminator_value(x, nullptr))
        return false;
    if (old != nullptr)
        lir_node_update_unused_state(old);
    // Every reachable predecessor becomes a jump to its remaining successor.
    for (cmpbep_graph_edge *g = x->cfg_edges.heads[0]; g != nullptr; g = g->next[0]) {
        lir_cfg_edge *edge = reinterpret_cast<lir_cfg_edge *>(g);
        lir_block *p = lirp_fold_edge_source(edge);
        if (p == x)
            continue;
        if (lir_block_get_terminator_value(p) != nullptr && !lir_block_set_terminator_value(p, nullptr))
            continue;
        if (edge->taken == 0)
            for (lir_cfg_edge *e = lirp_fold_first_succ(p); e != nullptr; e = lirp_fold_next_succ(e))
                if (e != edge)
                    e->taken = 0;
    }
    return lir_block_delete(function->cfg, x);
}

} // namespace

lir_node *lir_fold_value_tree(lir_context *context, uint32_t mark, lir_node *root)
{
    if (lirp_fold_done(root, mark))
        return lirp_fold_link(root);
    lir_node *node = root;
    lirp_fold_set_link(node, nullptr);
    node->scratch[1] = 0;
    for (;;) {
        lir_node *result = nullptr;
        if (node->opcode == CMPBE_OP_PHI) {
            // A phi's operands are folded over their edges, not here; a
            // phi of one operand stands for it.
            lir_use *only = lir_node_first_operand_edge(node);
            result = node;
            if (only != nullptr && lir_use_next_in(only) == nullptr) {
                result = lir_use_source(only);
                lir_node_make_undef(node);
            }
        } else {
            uint32_t count = lir_node_num_operands(node);
            uint32_t k = static_cast<uint32_t>(node->scratch[1]);
            bool descended = false;
            for (; k < count; k++) {
                lir_use *edge = lir_node_get_operand_edge(node, k);
                if (edge == nullptr)
                    continue;
                lir_node *value = lir_use_source(edge);
                if (!lirp_fold_done(value, mark)) {
                    // Fold the operand first; this index is looked at again
                    // when it is done.
                    node->scratch[1] = k;
                    lirp_fold_set_link(value, node);
                    value->scratch[1] = 0;
                    node = value;
                    descended = true;
                    break;
                }
                lir_node_replace_uses(value, lirp_fold_link(value));
            }
            if (descended)
                continue;
            result = lir_fold_constant_node(context, node);
            if (result == nullptr)
                return nullptr;
        }
        lir_node *waiting = lirp_fold_link(node);
        lirp_fold_finish(node, mark, result);
        if (node == root)
            return result;
        node = waiting;
    }
}

int lir_pass_constant_fold_blocks(lir_pass_state *state)
{
    // Restructuring the CFG of one block has nothing to drop.
    if (lir_pass_function_is_trivial(state))
        return 1;
    lir_context *context = state->context;
    lir_function *function = state->function;
    lir_cfg *cfg = function->cfg;
    cmpbep_ptr_set reachable;
    cmpbep_ptr_set_init(&reachable, state->scratch_pool);
    if (!cmpbep_ptr_set_insert(&reachable, cfg->entry))
        return 0;
    uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return 0;
    lir_block_iter iter;
    bool ok = lir_function_blocks_rpo_begin(state->scratch_pool, function, &iter);
    for (lir_block *x = ok ? lir_block_iter_next(&iter) : nullptr; ok && x != nullptr; x = lir_block_iter_next(&iter))
        ok = cmpbep_ptr_set_contains(&reachable, x) ? lirp_fold_reachable_block(context, mark, x, &reachable)
                                                    : lirp_fold_unreachable_block(function, x);
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    return ok ? 1 : 0;
}
