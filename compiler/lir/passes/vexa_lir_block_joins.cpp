// optimize_basic_block_joins: a block that only jumps on to a join block
// goes away when that is safe and cheap. Its computations move into the
// join, and the values the join's phis take from it move into its
// predecessors (one copy per predecessor edge), so that every predecessor
// reaches the join directly.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/passes/vexa_lir_block_merge.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"

namespace {

// What the phis of the join may take from the jump block at most, in
// expression weight.
constexpr uint32_t lirp_join_weight_limit = 3;

// A value and the block it is to end up in.
struct lirp_pending_move {
    lir_node *node;
    lir_block *block;
};

struct lirp_join {
    lir_pass_state *state;
    lir_block *g;
    lir_block *f;
    // G's only predecessor, when values the join takes from G use other
    // values of G: G's nodes then go there first.
    lir_block *p;
};

bool lirp_source_is(const lir_use *use, const lir_block *block)
{
    return use->incoming != 0 && use->cfg_edge != nullptr && lir_cfg_edge_source(use->cfg_edge) == block;
}

bool lirp_has_pinned(const lir_block *block)
{
    for (const lir_node *n = block->first_node; n != nullptr; n = n->next)
        if (lir_node_is_pinned(n))
            return true;
    return false;
}

// Step 1: G jumps to a join F, its side effects may move, and its phis
// only feed F's phis over the edge from G.
lir_block *lirp_join_target(const lir_block *g)
{
    if (g->term_kind != CMPBE_TERM_KIND_JUMP || lir_block_succ_count(g) != 1)
        return nullptr;
    lir_block *f = lir_cfg_edge_target(lir_block_first_succ_edge(g));
    if (f == g || lir_block_pred_count(f) < 2)
        return nullptr;
    for (const lir_node *n = g->first_node; n != nullptr; n = n->next)
        if (lir_node_is_pinned(n) && (!lir_op_is_relocatable(n) || lir_op_writes_memory(n)))
            return nullptr;
    if (g->phis != nullptr && f->phis == nullptr)
        return nullptr;
    for (const lir_node_entry *q = g->phis; q != nullptr; q = q->next)
        for (const lir_use *u = lir_node_first_use(q->node); u != nullptr; u = lir_use_next_out(u)) {
            const lir_node *user = lir_use_target(u);
            if (user->opcode != CMPBE_OP_PHI || user->block != f || !lirp_source_is(u, g))
                return nullptr;
        }
    return f;
}

bool lirp_shares_predecessor(const lir_block *g, const lir_block *f)
{
    for (lir_cfg_edge *e = lir_block_first_pred_edge(g); e != nullptr; e = lir_cfg_edge_next_pred(e))
        if (lir_block_find_edge(lir_cfg_edge_source(e), f) != nullptr)
            return true;
    return false;
}

// Steps 2 and 3 under one mark of the values F's phis take from G.
bool lirp_operands_allow(lirp_join *join, uint32_t mark)
{
    lir_block *g = join->g;
    lir_block *f = join->f;
    const bool shared = lirp_shares_predecessor(g, f);
    for (lir_node_entry *q = f->phis; q != nullptr; q = q->next)
        for (lir_use *u = lir_node_first_operand_edge(q->node); u != nullptr; u = lir_use_next_in(u)) {
            if (u->incoming == 0 || u->cfg_edge == nullptr)
                continue;
            lir_node *v = lir_use_source(u);
            if (v->block == g)
                cmpbep_graph_node_set_mark(&v->header, mark);
            lir_block *from = lir_cfg_edge_source(u->cfg_edge);
            if (from != g) {
                // Only forward edges: a back edge would carry a value round
                // the loop that G's predecessors cannot supply.
                if (from->po_number <= f->po_number)
                    return false;
                continue;
            }
            if (shared || (v->block == g && lir_node_is_pinned(v)))
                return false;
            for (lir_use *o = lir_node_first_operand_edge(v); o != nullptr; o = lir_use_next_in(o)) {
                if (lir_use_source(o)->block != g)
                    continue;
                lir_cfg_edge *only = lir_block_first_pred_edge(g);
                if (only == nullptr || lir_cfg_edge_next_pred(only) != nullptr || lirp_has_pinned(g))
                    return false;
                join->p = lir_cfg_edge_source(only);
            }
        }
    for (lir_node *n = g->first_node; n != nullptr; n = n->next) {
        if (n->opcode == CMPBE_OP_PHI)
            continue;
        for (lir_use *o = lir_node_first_operand_edge(n); o != nullptr; o = lir_use_next_in(o)) {
            lir_node *x = lir_use_source(o);
            if (cmpbep_graph_node_is_marked(&x->header, mark))
                return false;
            if (x->block != g && !lir_block_dominates(x->block, f))
                return false;
        }
    }
    return true;
}

// Step 4: the cost of computing on every path what F's phis take from G.
uint32_t lirp_incoming_weight(lir_block *g, const lir_block *f, uint32_t mark)
{
    uint32_t sum = 0;
    for (lir_node_entry *q = f->phis; q != nullptr; q = q->next)
        for (lir_use *u = lir_node_first_operand_edge(q->node); u != nullptr; u = lir_use_next_in(u))
            if (lirp_source_is(u, g))
                sum += lir_expression_weight(lir_use_source(u), g, mark);
    return sum;
}

bool lirp_mergeable(lirp_join *join)
{
    cmpbep_graph *graph = join->g->function->node_graph;
    uint32_t mark = cmpbep_graph_new_visit_mark(graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    bool ok = lirp_operands_allow(join, mark);
    cmpbep_graph_release_visit_mark(graph, mark);
    if (!ok)
        return false;
    mark = cmpbep_graph_new_visit_mark(graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    uint32_t weight = lirp_incoming_weight(join->g, join->f, mark);
    cmpbep_graph_release_visit_mark(graph, mark);
    return weight <= lirp_join_weight_limit;
}

// Step 6c for one operand of a phi of F coming in from G.
bool lirp_route_operand(lirp_join *join, lir_node *q, lir_use *u, cmpbep_ptr_array *moves)
{
    lir_function *function = join->g->function;
    lir_node *v = lir_use_source(u);
    if (v->opcode == CMPBE_OP_PHI && v->block == join->g) {
        // The edges into G become edges into F: V's operands come in over
        // them directly.
        for (lir_use *w = lir_node_first_operand_edge(v); w != nullptr; w = lir_use_next_in(w))
            if (w->incoming != 0 && lir_phi_add_operand_on_edge(function, lir_use_source(w), q, w->cfg_edge) == nullptr)
                return false;
        lir_use_remove(u);
        if (lir_node_first_use(v) == nullptr)
            lir_node_make_undef(v);
        return true;
    }
    lir_cfg_edge *first = lir_block_first_pred_edge(join->g);
    if (first == nullptr) {
        lir_use_remove(u);
        return true;
    }
    u->cfg_edge = first;
    const bool local = v->block == join->g;
    if (local) {
        auto *move = static_cast<lirp_pending_move *>(cmpbep_pool_alloc(moves->pool, sizeof(lirp_pending_move)));
        if (move == nullptr || !cmpbep_ptr_array_push(moves, move))
            return false;
        *move = {v, lir_cfg_edge_source(first)};
    }
    for (lir_cfg_edge *e = lir_cfg_edge_next_pred(first); e != nullptr; e = lir_cfg_edge_next_pred(e)) {
        lir_node *value = v;
        if (local) {
            value = lir_node_clone(v);
            if (value == nullptr)
                return false;
            lir_node_move_to_block_end(value, lir_cfg_edge_source(e));
        }
        if (lir_phi_add_operand_on_edge(function, value, q, e) == nullptr)
            return false;
    }
    return true;
}

// Step 6f: a predecessor of F whose branch now has both edges on one block
// keeps the second as a plain jump.
void lirp_fold_double_edges(lir_block *f)
{
    lir_cfg_edge *e = lir_block_first_pred_edge(f);
    while (e != nullptr) {
        lir_block *p = lir_cfg_edge_source(e);
        lir_cfg_edge *first = lir_block_first_succ_edge(p);
        lir_cfg_edge *second = first != nullptr ? lir_cfg_edge_next_succ(first) : nullptr;
        if (p->term_kind != CMPBE_TERM_KIND_JUMP || second == nullptr ||
            lir_cfg_edge_target(first) != lir_cfg_edge_target(second)) {
            e = lir_cfg_edge_next_pred(e);
            continue;
        }
        lir_cfg_edge_remove_phi_operands(first);
        lir_cfg_remove_edge(first);
        // Cannot fail: no new holder is made for no value.
        lir_block_set_terminator_value(p, nullptr);
        // F's predecessor list changed under the walk.
        e = lir_block_first_pred_edge(f);
    }
}

bool lirp_merge(lirp_join *join)
{
    lir_pass_state *state = join->state;
    lir_block *g = join->g;
    lir_block *f = join->f;
    lir_cfg *cfg = g->function->cfg;
    if (join->p != nullptr && !lir_block_merge_nodes_into(state->scratch_pool, state->context, g, join->p))
        return false;
    f->entry_link = g->entry_link;

    cmpbep_ptr_array moves;
    if (!cmpbep_ptr_array_init(&moves, state->scratch_pool, 4))
        return false;
    for (lir_node_entry *q = f->phis; q != nullptr; q = q->next) {
        // The operands added for G's predecessors must not be routed again.
        cmpbep_ptr_array from_g;
        if (!cmpbep_ptr_array_init(&from_g, state->scratch_pool, 2))
            return false;
        for (lir_use *u = lir_node_first_operand_edge(q->node); u != nullptr; u = lir_use_next_in(u))
            if (lirp_source_is(u, g) && !cmpbep_ptr_array_push(&from_g, u))
                return false;
        for (uint32_t i = 0; i < from_g.count; i++)
            if (!lirp_route_operand(join, q->node, static_cast<lir_use *>(from_g.items[i]), &moves))
                return false;
    }
    for (uint32_t i = 0; i < moves.count; i++) {
        const lirp_pending_move *move = static_cast<const lirp_pending_move *>(moves.items[i]);
        lir_node_move_to_block_end(move->node, move->block);
    }
    if (!lir_block_merge_nodes_into(state->scratch_pool, state->context, g, f))
        return false;

    lir_cfg_edge *out = lir_block_find_edge(g, f);
    if (out != nullptr) {
        lir_cfg_edge_remove_phi_operands(out);
        lir_cfg_remove_edge(out);
    }
    lir_cfg_edge *e = lir_block_first_pred_edge(g);
    while (e != nullptr) {
        lir_cfg_edge *next = lir_cfg_edge_next_pred(e);
        lir_cfg_edge_remove_phi_operands(e);
        cmpbep_graph_edge_set_end(&e->header, 1, &f->header);
        e = next;
    }
    lirp_fold_double_edges(f);
    // G's phis are left without operands and uses; they go with the sweep,
    // from F, so that no node names the deleted block.
    lir_node_entry *q = g->phis;
    while (q != nullptr) {
        lir_node *phi = q->node;
        q = q->next;
        lir_node_make_undef(phi);
        lir_node_move_to_block_end(phi, f);
    }
    return lir_block_delete(cfg, g);
}

} // namespace

int lir_pass_optimize_basic_block_joins(lir_pass_state *state)
{
    if (lir_pass_function_is_trivial(state))
        return 1;
    lir_function *function = state->function;
    cmpbep_pool *pool = state->scratch_pool;
    lir_cfg *cfg = function->cfg;
    // 1024 when the module does not say.
    const uint64_t limit = lir_metadata_get_int(state->module->metadata, "max_nodes_in_bb");
    // The post-order numbers and dominators of the function as it comes
    // in; merging a jump block into its join changes no dominance between
    // the blocks that remain.
    if (!lir_function_compute_dominators(state->context->pool, function))
        return 0;
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(pool, function, &iter))
        return 0;
    cmpbep_ptr_set deleted;
    cmpbep_ptr_set_init(&deleted, pool);
    for (lir_block *g = lir_block_iter_next(&iter); g != nullptr; g = lir_block_iter_next(&iter)) {
        if (g == cfg->entry || cmpbep_ptr_set_contains(&deleted, g))
            continue;
        lirp_join join = {state, g, lirp_join_target(g), nullptr};
        if (join.f == nullptr || !lirp_mergeable(&join))
            continue;
        if (join.f->node_count + uint64_t(g->node_count) > limit)
            continue;
        if (!cmpbep_ptr_set_insert(&deleted, g) || !lirp_merge(&join))
            return 0;
    }
    function->dominators_valid = 0;
    return lir_function_compute_dominators(state->context->pool, function) ? 1 : 0;
}
