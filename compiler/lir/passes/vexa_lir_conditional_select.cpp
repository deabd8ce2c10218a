// The conditional_select pass: small branches become straight-line code.
// First, two tests that together form a short-circuit `and` or `or` become
// one branch on the combined condition; then a branch whose sides are small
// and free of side effects and meet again in a join becomes one bitwise
// select per phi of the join, the join absorbing the branching block; and a
// side holding only an always-enabled guarded operation gets that operation
// moved in front of the branch under the branch condition.

#include "compiler/lir/passes/vexa_lir_conditional_select.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/passes/vexa_lir_block_merge.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"

namespace {

// Speculation budgets: compute shaders run wide, so their sides must be
// cheaper to execute unconditionally.
constexpr uint32_t lirp_budget_compute = 8;
constexpr uint32_t lirp_budget_other = 20;

// Address spaces a merged second test may read early: stage inputs, stage
// outputs and uniforms, which no other invocation writes.
bool lirp_early_load_space(uint32_t space)
{
    return space == 0 || space == 1 || space == 9;
}

lir_cfg_edge *lirp_first_succ(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

lir_cfg_edge *lirp_next_succ(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[1]);
}

lir_cfg_edge *lirp_first_pred(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[0]);
}

lir_cfg_edge *lirp_next_pred(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[0]);
}

lir_block *lirp_source(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[0]);
}

lir_block *lirp_target(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[1]);
}

// The false (first) and true (second) successor of a two-way block.
lir_block *lirp_false_succ(const lir_block *block)
{
    return lirp_target(lirp_first_succ(block));
}

lir_block *lirp_true_succ(const lir_block *block)
{
    return lirp_target(lirp_next_succ(lirp_first_succ(block)));
}

// A jump on a value with exactly two successor edges.
bool lirp_is_two_way(const lir_block *block)
{
    return block->term_kind == CMPBE_TERM_KIND_JUMP && lir_block_get_terminator_value(block) != nullptr &&
           lir_block_succ_count(block) == 2;
}

// The value of a phi arriving over the edge, or NULL.
lir_node *lirp_incoming_over(const lir_node *phi, const lir_cfg_edge *edge)
{
    for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 && u->cfg_edge == edge)
            return lir_use_source(u);
    return nullptr;
}

// The value of a phi arriving from the block, or NULL.
lir_node *lirp_incoming_from(const lir_node *phi, const lir_block *block)
{
    for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 && u->cfg_edge != nullptr && lirp_source(u->cfg_edge) == block)
            return lir_use_source(u);
    return nullptr;
}

// ---- short-circuit merging ----

struct lirp_merge_shape {
    lir_block *p;
    lir_block *b;
    lir_block *o;
    lir_block *j;
    // Arrangement (b): B is P's true successor, so the tests combine with
    // `and`; otherwise with `or`.
    bool is_and;
};

// Whether B's test may be merged into its only predecessor's.
bool lirp_merge_candidate(const lir_function *function, lir_block *b, uint64_t node_limit, lirp_merge_shape *shape)
{
    const lir_cfg *cfg = function->cfg;
    if (b == cfg->entry || b == cfg->exit || lir_block_pred_count(b) != 1)
        return false;
    lir_block *p = lirp_source(lirp_first_pred(b));
    if (p == b || !lirp_is_two_way(p) || !lirp_is_two_way(b))
        return false;
    const bool b_is_false = lirp_false_succ(p) == b;
    lir_block *o = b_is_false ? lirp_true_succ(p) : lirp_false_succ(p);
    if (o == b || o == p)
        return false;
    lir_block *j;
    if (b_is_false) {
        if (lirp_true_succ(b) != o)
            return false;
        j = lirp_false_succ(b);
    } else {
        if (lirp_false_succ(b) != o)
            return false;
        j = lirp_true_succ(b);
    }
    if (j == o || j == b || j == p)
        return false;
    // Both conditions must have the same lanes to combine.
    const lir_node *c1 = lir_block_get_terminator_value(p), *c2 = lir_block_get_terminator_value(b);
    if (lir_type_get_vector_width(c1->type) != lir_type_get_vector_width(c2->type))
        return false;
    for (const lir_node *n = b->first_node; n != nullptr; n = n->next) {
        if (lir_node_is_pinned(n))
            return false;
        if (n->opcode == CMPBE_OP_LOAD &&
            !lirp_early_load_space(lir_type_get_address_space(lir_node_get_operand(n, 0)->type)))
            return false;
    }
    // O must receive the same constant whichever test sent control to it.
    for (const lir_node_entry *e = o->phis; e != nullptr; e = e->next) {
        const lir_node *from_p = lirp_incoming_from(e->node, p), *from_b = lirp_incoming_from(e->node, b);
        if (from_p == nullptr || from_b == nullptr)
            continue;
        if (from_p->opcode != CMPBE_OP_CONSTANT || from_b->opcode != CMPBE_OP_CONSTANT ||
            !lir_const_lanes_equal(from_p, from_b))
            return false;
    }
    if (uint64_t(p->node_count) + b->node_count + o->node_count + j->node_count > node_limit)
        return false;
    *shape = {p, b, o, j, !b_is_false};
    return true;
}

// The phis of J whose values B computed get rebuilt on P's edge, each
// operand added again by its source block (the first of several from P).
bool lirp_rebuild_join_phis(lir_context *context, cmpbep_pool *pool, const lirp_merge_shape &s,
                            const cmpbep_ptr_set *moved)
{
    uint32_t count = 0;
    for (lir_node_entry *e = s.j->phis; e != nullptr; e = e->next)
        count++;
    if (count == 0)
        return true;
    auto **old = static_cast<lir_node **>(cmpbep_pool_alloc(pool, count * sizeof(lir_node *)));
    if (old == nullptr)
        return false;
    uint32_t n = 0;
    for (lir_node_entry *e = s.j->phis; e != nullptr && n < count; e = e->next)
        old[n++] = e->node;
    for (uint32_t i = 0; i < n; i++) {
        lir_node *phi = old[i];
        bool uses_moved = false;
        for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr && !uses_moved; u = lir_use_next_in(u))
            uses_moved = cmpbep_ptr_set_contains(moved, lir_use_source(u)) != 0;
        if (!uses_moved)
            continue;
        lir_node *fresh = lir_node_new_phi(context, s.j, phi->type);
        if (fresh == nullptr)
            return false;
        bool p_added = false;
        for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u)) {
            if (u->incoming == 0 || u->cfg_edge == nullptr)
                continue;
            lir_block *from = lirp_source(u->cfg_edge);
            if (from == s.p) {
                if (p_added)
                    continue;
                p_added = true;
            }
            if (lir_phi_add_incoming(context, s.j, fresh, lir_use_source(u), from) == nullptr)
                return false;
        }
        lir_node_replace_uses(phi, fresh);
        lir_node_make_undef(phi);
    }
    return true;
}

bool lirp_merge(lir_context *context, cmpbep_pool *pool, lir_function *function, const lirp_merge_shape &s)
{
    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(pool, s.b, &nodes))
        return false;
    cmpbep_ptr_set moved;
    cmpbep_ptr_set_init(&moved, pool);
    for (uint32_t i = 0; i < nodes.count; i++) {
        lir_node *n = nodes.nodes[i];
        if (n->opcode == CMPBE_OP_PHI) {
            // B has one predecessor: its phis are their one value.
            lir_use *only = lir_node_first_operand_edge(n);
            if (only != nullptr)
                lir_node_replace_uses(n, lir_use_source(only));
            lir_node_make_undef(n);
            continue;
        }
        if (!cmpbep_ptr_set_insert(&moved, n))
            return false;
        lir_node_move_to_block_end(n, s.p);
    }

    lir_node *c1 = lir_block_get_terminator_value(s.p), *c2 = lir_block_get_terminator_value(s.b);
    const uint32_t k1 = lir_type_get_element_size(c1->type), k2 = lir_type_get_element_size(c2->type);
    if (k1 < k2)
        c1 = lir_node_new_unary(context, s.p, CMPBE_OP_BOOL_WIDEN, c2->type, c1);
    else if (k2 < k1)
        c2 = lir_node_new_unary(context, s.p, CMPBE_OP_BOOL_WIDEN, c1->type, c2);
    if (c1 == nullptr || c2 == nullptr)
        return false;
    lir_node *combined =
        lir_node_new_binary(context, s.p, s.is_and ? CMPBE_OP_AND : CMPBE_OP_OR, k1 < k2 ? c2->type : c1->type, c1, c2);
    if (combined == nullptr || !lir_block_set_terminator_value(s.p, combined))
        return false;

    lir_cfg_edge *p_to_b = lir_block_find_edge(s.p, s.b);
    lir_cfg_edge *b_to_j = lir_block_find_edge(s.b, s.j);
    // J's values from B now arrive over P's edge, which is about to lead to J.
    for (lir_node_entry *e = s.j->phis; e != nullptr; e = e->next)
        for (lir_use *u = lir_node_first_operand_edge(e->node); u != nullptr; u = lir_use_next_in(u))
            if (u->incoming != 0 && u->cfg_edge == b_to_j)
                u->cfg_edge = p_to_b;
    for (lir_cfg_edge *e = lirp_first_pred(s.j); e != nullptr;) {
        lir_cfg_edge *next = lirp_next_pred(e);
        if (lirp_source(e) == s.b)
            lir_cfg_remove_edge(e);
        e = next;
    }
    lir_cfg_edge_remove_phi_operands(p_to_b);
    cmpbep_graph_edge_set_end(&p_to_b->header, 1, &s.j->header);
    function->dominators_valid = 0;

    if (!lirp_rebuild_join_phis(context, pool, s, &moved))
        return false;
    lir_cfg_edge *b_to_o = lir_block_find_edge(s.b, s.o);
    if (b_to_o != nullptr)
        lir_cfg_edge_remove_phi_operands(b_to_o);
    return lir_block_delete(function->cfg, s.b);
}

// Phase 1; *merged tells whether anything was merged.
bool lirp_merge_short_circuits(lir_context *context, cmpbep_pool *pool, lir_function *function, uint64_t node_limit,
                               bool *merged)
{
    for (;;) {
        lir_block_iter iter;
        if (!lir_function_blocks_rpo_begin(pool, function, &iter))
            return false;
        bool restarted = false;
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr && !restarted; b = lir_block_iter_next(&iter)) {
            lirp_merge_shape shape;
            if (!lirp_merge_candidate(function, b, node_limit, &shape))
                continue;
            if (!lirp_merge(context, pool, function, shape))
                return false;
            *merged = true;
            restarted = true;
        }
        if (!restarted)
            return true;
    }
}

// ---- if-conversion ----

struct lirp_diamond {
    lir_block *q;
    // Q's false (T0) and true (T1) successors; a side block when the flag
    // beside it is set.
    lir_block *t0;
    lir_block *t1;
    bool side0;
    bool side1;
    lir_block *join;
};

bool lirp_entered_only_from(const lir_block *t, const lir_block *q)
{
    for (const lir_cfg_edge *e = lirp_first_pred(t); e != nullptr; e = lirp_next_pred(e))
        if (lirp_source(e) != q)
            return false;
    return true;
}

// A side block ends in a plain jump or the exit, is entered from one block
// only and has no phis.
bool lirp_side_acceptable(const lir_block *t)
{
    bool ends_plainly = lir_block_is_plain_jump(t) || t->term_kind == CMPBE_TERM_KIND_EXIT;
    if (!ends_plainly || t->phis != nullptr)
        return false;
    const lir_cfg_edge *first = lirp_first_pred(t);
    for (const lir_cfg_edge *e = first; e != nullptr; e = lirp_next_pred(e))
        if (lirp_source(e) != lirp_source(first))
            return false;
    return true;
}

// The join's edge over which control arrives on one side.
lir_cfg_edge *lirp_side_edge(const lirp_diamond &d, bool true_side)
{
    lir_block *t = true_side ? d.t1 : d.t0;
    if (true_side ? d.side1 : d.side0)
        return lir_block_find_edge(t, d.join);
    lir_cfg_edge *first = lirp_first_succ(d.q);
    return true_side ? lirp_next_succ(first) : first;
}

bool lirp_sides_convertible(const lirp_diamond &d)
{
    const lir_block *sides[2] = {d.side0 ? d.t0 : nullptr, d.side1 ? d.t1 : nullptr};
    for (const lir_block *t : sides) {
        if (t == nullptr)
            continue;
        for (const lir_node *n = t->first_node; n != nullptr; n = n->next)
            if (lir_node_is_pinned(n) || lir_op_is_texture(n))
                return false;
    }
    // A select needs values with lanes, one arriving over either side.
    const lir_cfg_edge *true_edge = lirp_side_edge(d, true), *false_edge = lirp_side_edge(d, false);
    for (const lir_node_entry *e = d.join->phis; e != nullptr; e = e->next) {
        if (lirp_incoming_over(e->node, true_edge) == nullptr || lirp_incoming_over(e->node, false_edge) == nullptr)
            return false;
        uint32_t kind = lir_type_get_kind(e->node->type), lanes = lir_type_get_vector_width(e->node->type);
        if (kind == LIR_TYPE_KIND_NONE || lanes == 0 || lanes > 16 ||
            lir_type_get_element_size(e->node->type) > LIR_SIZE_CLASS_64)
            return false;
    }
    return true;
}

// Both sides' costs below the budget: the phi operands each side computes
// are counted inside that side, every node once.
bool lirp_within_budget(lir_function *function, const lirp_diamond &d, uint32_t budget)
{
    uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    uint32_t cost_a = 0, cost_b = 0;
    for (const lir_node_entry *e = d.join->phis; e != nullptr && cost_a < budget && cost_b < budget; e = e->next) {
        uint32_t index = 0;
        for (lir_use *u = lir_node_first_operand_edge(e->node); u != nullptr && index < 2;
             u = lir_use_next_in(u), index++) {
            if (u->incoming == 0 || u->cfg_edge == nullptr)
                continue;
            lir_block *from = lirp_source(u->cfg_edge);
            bool from_side = (d.side0 && from == d.t0) || (d.side1 && from == d.t1);
            if (!from_side)
                continue;
            uint32_t cost = lir_expression_weight(lir_use_source(u), from, mark);
            if (index == 0)
                cost_a += cost;
            else
                cost_b += cost;
        }
    }
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    return cost_a < budget && cost_b < budget;
}

bool lirp_move_block_nodes(cmpbep_pool *pool, lir_block *from, lir_block *to)
{
    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(pool, from, &nodes))
        return false;
    for (uint32_t i = 0; i < nodes.count; i++)
        lir_node_move_to_block_end(nodes.nodes[i], to);
    return true;
}

bool lirp_convert(lir_context *context, cmpbep_pool *temp, lir_function *function, const lirp_diamond &d)
{
    lir_block *q = d.q, *jn = d.join;
    lir_node *condition = lir_block_get_terminator_value(q);

    // One select per phi of the join.
    lir_cfg_edge *true_edge = lirp_side_edge(d, true), *false_edge = lirp_side_edge(d, false);
    lir_node_snapshot phis;
    uint32_t phi_count = 0;
    for (lir_node_entry *e = jn->phis; e != nullptr; e = e->next)
        phi_count++;
    phis.count = 0;
    phis.nodes =
        phi_count != 0 ? static_cast<lir_node **>(cmpbep_pool_alloc(temp, phi_count * sizeof(lir_node *))) : nullptr;
    if (phi_count != 0 && phis.nodes == nullptr)
        return false;
    for (lir_node_entry *e = jn->phis; e != nullptr && phis.count < phi_count; e = e->next)
        phis.nodes[phis.count++] = e->node;
    for (uint32_t i = 0; i < phis.count; i++) {
        lir_node *phi = phis.nodes[i];
        lir_node *on_true = lirp_incoming_over(phi, true_edge), *on_false = lirp_incoming_over(phi, false_edge);
        if (on_true == nullptr || on_false == nullptr)
            return false;
        lir_node *mask = lir_convert_to_type(context, jn, condition, phi->type);
        if (mask == nullptr)
            return false;
        lir_node *select = lir_node_new_ternary(context, jn, CMPBE_OP_SELECT, phi->type, on_true, on_false, mask);
        if (select == nullptr)
            return false;
        lir_node_replace_uses(phi, select);
        lir_node_make_undef(phi);
    }

    if (!lir_block_set_terminator_value(q, nullptr))
        return false;
    lir_node_update_unused_state(condition);

    for (lir_cfg_edge *e = lirp_first_pred(jn); e != nullptr;) {
        lir_cfg_edge *next = lirp_next_pred(e);
        lir_cfg_edge_remove_phi_uses(e);
        lir_cfg_remove_edge(e);
        e = next;
    }
    for (lir_cfg_edge *e = lirp_first_pred(q); e != nullptr;) {
        lir_cfg_edge *next = lirp_next_pred(e);
        cmpbep_graph_edge_set_end(&e->header, 1, &jn->header);
        e = next;
    }
    function->dominators_valid = 0;

    lir_order_tracker tracker;
    lir_order_tracker_init(&tracker, context, temp);
    lir_block *ordered[2] = {q, jn};
    for (lir_block *b : ordered)
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            if (lir_node_is_pinned(n) && !lir_order_tracker_add(&tracker, n))
                return false;

    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(temp, q, &nodes))
        return false;
    for (uint32_t i = 0; i < nodes.count; i++) {
        lir_node *n = nodes.nodes[i];
        if (n->opcode == CMPBE_OP_PHI) {
            // The edges that entered Q enter the join now: the same edge
            // records key the new phi's values.
            lir_node *fresh = lir_node_new_phi(context, jn, n->type);
            if (fresh == nullptr)
                return false;
            for (lir_use *u = lir_node_first_operand_edge(n); u != nullptr; u = lir_use_next_in(u))
                if (u->incoming != 0 &&
                    lir_phi_add_operand_on_edge(function, lir_use_source(u), fresh, u->cfg_edge) == nullptr)
                    return false;
            lir_node_replace_uses(n, fresh);
            lir_node_make_undef(n);
        } else if (lir_node_is_pinned(n)) {
            lir_node_pin_to_block_end(n, jn);
        } else {
            lir_node_move_to_block_end(n, jn);
        }
    }
    jn->cdeps = q->cdeps;
    q->cdeps = nullptr;
    q->phis = nullptr;

    if ((d.side1 && !lirp_move_block_nodes(temp, d.t1, jn)) || (d.side0 && !lirp_move_block_nodes(temp, d.t0, jn)))
        return false;
    if ((d.side1 && !lir_cfg_delete_block_with_phis(function->cfg, d.t1)) ||
        (d.side0 && !lir_cfg_delete_block_with_phis(function->cfg, d.t0)))
        return false;
    if (function->cfg->entry == q)
        function->cfg->entry = jn;
    return lir_cfg_delete_block_with_phis(function->cfg, q);
}

// Finds the join of Q's branch; false when the two sides do not meet in
// one step.
bool lirp_find_join(lirp_diamond *d)
{
    lir_cfg_edge *s0 = lirp_first_succ(d->t0), *s1 = lirp_first_succ(d->t1);
    lir_block *after0 = s0 != nullptr ? lirp_target(s0) : nullptr;
    lir_block *after1 = s1 != nullptr ? lirp_target(s1) : nullptr;
    d->side0 = d->side1 = false;
    if (d->t0 == d->t1) {
        d->join = d->t0;
    } else if (d->t0 == after1) {
        d->join = d->t0;
        d->side1 = true;
    } else if (d->t1 == after0) {
        d->join = d->t1;
        d->side0 = true;
    } else if (after0 != nullptr && after0 == after1) {
        d->join = after0;
        d->side0 = d->side1 = true;
    } else {
        return false;
    }
    return true;
}

// One branching block of phase 2; *converted receives the diamond when it
// was converted.
bool lirp_if_convert_block(lir_context *context, cmpbep_pool *pool, lir_function *function, lir_block *q,
                           uint64_t node_limit, uint32_t budget, lirp_diamond *converted)
{
    if (!lirp_is_two_way(q))
        return true;
    lirp_diamond d{};
    d.q = q;
    d.t0 = lirp_false_succ(q);
    d.t1 = lirp_true_succ(q);
    if (q == d.t0 || q == d.t1)
        return true;
    bool decided = false;
    if (!lirp_find_join(&d) || d.join == q) {
        // Without a join only the guarded operations move, and only out of
        // a target that nothing but Q enters: otherwise the operation would
        // be lost on the other ways in.
        if (lirp_entered_only_from(d.t1, q) && !lir_select_hoist_guarded_op(context, q, d.t1, 0, &decided))
            return false;
        return decided || !lirp_entered_only_from(d.t0, q) ||
               lir_select_hoist_guarded_op(context, q, d.t0, 1, &decided);
    }
    bool possible = true;
    if (d.side0 && !lirp_side_acceptable(d.t0)) {
        d.side0 = false;
        possible = false;
    }
    if (d.side1 && !lirp_side_acceptable(d.t1)) {
        d.side1 = false;
        possible = false;
    }
    uint64_t nodes = uint64_t(q->node_count) + d.join->node_count + (d.side0 ? d.t0->node_count : 0) +
                     (d.side1 ? d.t1->node_count : 0);
    possible = possible && nodes <= node_limit && lir_block_pred_count(d.join) == 2;
    if (d.side1) {
        if (!lir_select_hoist_guarded_op(context, q, d.t1, 0, &decided))
            return false;
        if (decided)
            return true;
    }
    if (d.side0) {
        if (!lir_select_hoist_guarded_op(context, q, d.t0, 1, &decided))
            return false;
        if (decided)
            return true;
    }
    if (!possible || !lirp_sides_convertible(d) || !lirp_within_budget(function, d, budget))
        return true;
    cmpbep_pool temp;
    if (!cmpbep_pool_init(&temp, 0, cmpbep_pool_get_allocator(pool)))
        return false;
    bool ok = lirp_convert(context, &temp, function, d);
    cmpbep_pool_destroy(&temp);
    *converted = d;
    return ok;
}

// The guarded operation of a side block: the one node besides constants and
// undefs, when it is an opcode 27 or 29 with at least the enable and two
// value operands.
lir_node *lirp_guarded_op(const lir_block *t)
{
    lir_node *found = nullptr;
    for (lir_node *n = t->first_node; n != nullptr; n = n->next) {
        if (n->opcode == CMPBE_OP_UNDEF || n->opcode == CMPBE_OP_CONSTANT)
            continue;
        if (found != nullptr)
            return nullptr;
        found = n;
    }
    if (found == nullptr || (found->opcode != CMPBE_OP_EFFECT_27 && found->opcode != CMPBE_OP_EFFECT_29) ||
        lir_node_num_operands(found) < 3)
        return nullptr;
    return found;
}

// A value operand of the moved operation: what the side block made is
// copied into Q; anything else already dominates Q and is used as it is.
lir_node *lirp_operand_for(lir_node *value, const lir_block *t, lir_block *q)
{
    if (value->block != t)
        return value;
    lir_node *copy = lir_node_clone(value);
    if (copy != nullptr)
        lir_node_move_to_block_end(copy, q);
    return copy;
}

} // namespace

bool lir_cfg_delete_block_with_phis(lir_cfg *cfg, lir_block *block)
{
    if (block == nullptr)
        return true;
    for (lir_node_entry *e = block->phis; e != nullptr; e = e->next) {
        lir_use *u = lir_node_first_operand_edge(e->node);
        while (u != nullptr) {
            lir_use *next = lir_use_next_in(u);
            lir_use_remove(u);
            u = next;
        }
    }
    return lir_block_delete(cfg, block);
}

bool lir_select_hoist_guarded_op(lir_context *context, lir_block *q, lir_block *t, uint32_t t_is_false_target,
                                 bool *branch_decided)
{
    lir_node *g = lirp_guarded_op(t);
    if (g == nullptr)
        return true;
    lir_node *enable = lir_node_get_operand(g, 0);
    if (enable->opcode != CMPBE_OP_CONSTANT || !lir_const_is_bool_splat(enable, 1))
        return true;
    lir_node *condition = lir_block_get_terminator_value(q);
    if (t_is_false_target != 0) {
        lir_node *negated = lir_node_new_unary(context, q, CMPBE_OP_NOT, condition->type, condition);
        if (negated == nullptr || (condition = lir_simplify_and_fold_node(context, negated)) == nullptr)
            return false;
    }
    lir_node_set_operand(g, 0, condition);
    lir_function *function = q->function;
    for (lir_node *n = q->first_node; n != nullptr; n = n->next)
        if (n != g && lir_node_is_pinned(n) && lir_node_first_order_succ(n) == nullptr &&
            lir_node_add_order_edge(function, n, g) == nullptr)
            return false;
    lir_node_pin_to_block_end(g, q);

    lir_node *first = lir_node_get_operand(g, 1), *second = lir_node_get_operand(g, 2);
    const bool nothing_left = g->opcode == CMPBE_OP_EFFECT_29 && first->opcode == CMPBE_OP_CONSTANT &&
                              second->opcode == CMPBE_OP_CONSTANT && lir_const_is_int_splat(first, 0) &&
                              lir_const_is_int_splat(second, 0);
    lir_node *first_copy = lirp_operand_for(first, t, q);
    if (first_copy == nullptr)
        return false;
    lir_node_set_operand(g, 1, first_copy);
    lir_node *second_copy = second == first ? first_copy : lirp_operand_for(second, t, q);
    if (second_copy == nullptr)
        return false;
    lir_node_set_operand(g, 2, second_copy);

    if (!nothing_left)
        return true;
    // T is never entered now: the branch always takes the other edge.
    lir_node *old = lir_block_get_terminator_value(q);
    lir_node *decided = lir_build_bool_const(context, q, t_is_false_target != 0 ? 0xff : 0, 1, LIR_SIZE_CLASS_16);
    if (decided == nullptr || !lir_block_set_terminator_value(q, decided))
        return false;
    lir_node_update_unused_state(old);
    *branch_decided = true;
    return true;
}

bool lir_conditional_select_function(lir_context *context, cmpbep_pool *pool, lir_function *function)
{
    const uint64_t node_limit = lir_metadata_get_int(context->module->metadata, "max_nodes_in_bb");
    const uint32_t budget = context->target != nullptr && context->target->kind == LIR_SHADER_COMPUTE
                                ? lirp_budget_compute
                                : lirp_budget_other;
    bool merged = false;
    if (!lirp_merge_short_circuits(context, pool, function, node_limit, &merged))
        return false;
    if (merged && !lir_function_compute_dominators(pool, function))
        return false;

    lir_block_iter iter;
    if (!lir_function_blocks_po_begin(pool, function, &iter))
        return false;
    // Blocks a conversion deleted may still stand further on in the walk.
    cmpbep_ptr_set deleted;
    cmpbep_ptr_set_init(&deleted, pool);
    bool changed = false;
    for (lir_block *q = lir_block_iter_next(&iter); q != nullptr; q = lir_block_iter_next(&iter)) {
        if (cmpbep_ptr_set_contains(&deleted, q))
            continue;
        lirp_diamond converted{};
        if (!lirp_if_convert_block(context, pool, function, q, node_limit, budget, &converted))
            return false;
        if (converted.q == nullptr)
            continue;
        changed = true;
        lir_block *gone_blocks[3] = {converted.q, converted.side0 ? converted.t0 : nullptr,
                                     converted.side1 ? converted.t1 : nullptr};
        for (lir_block *gone : gone_blocks)
            if (gone != nullptr && !cmpbep_ptr_set_insert(&deleted, gone))
                return false;
    }
    if (changed) {
        function->dominators_valid = 0;
        return lir_function_compute_dominators(pool, function);
    }
    return true;
}

int lir_pass_conditional_select(lir_pass_state *state)
{
    if (lir_pass_function_is_trivial(state))
        return 1;
    return lir_conditional_select_function(state->context, state->scratch_pool, state->function) ? 1 : 0;
}
