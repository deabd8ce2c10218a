// The loop_unroll pass: each innermost counted loop is replaced by a chain
// of copies of its body, fully (the chain runs once) or by two (the chain
// stays a loop, with one copy peeled in front for an odd count), so that
// the constant folding after it sees constant counters.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/passes/vexa_lir_loop_unroll.h"

namespace {

lir_block *lirp_source(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[0]);
}

lir_block *lirp_target(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[1]);
}

bool lirp_in_loop(const lir_loop *loop, const lir_block *block)
{
    return block == loop->header || cmpbep_ptr_set_contains(&loop->blocks, block) != 0;
}

// How often the loop's exit test runs, and the phi that drives it; no phi
// when the loop has no count.
bool lirp_trip_count(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, lir_block *latch,
                     lir_node **induction, int64_t *trip_count)
{
    int32_t count = 0;
    lir_node *phi = nullptr;
    // The shared counted-loop matchers give the count for every pass that
    // counts loops; what they refuse is counted by running the test.
    if (lir_loop_header_trip_count(loop, &phi, &count)) {
        *induction = phi;
        *trip_count = count;
        return true;
    }
    int32_t low = 0;
    int32_t high = 0;
    uint32_t strict = 0;
    if (lir_loop_match_counted(loop, latch, &phi, &low, &high, &strict)) {
        *induction = phi;
        *trip_count = static_cast<int64_t>(high) - low + (strict != 0 ? 0 : 1);
        return true;
    }
    uint32_t continued = 0;
    if (!lir_loop_simulate_trip_count(context, pool, loop, &continued, &phi))
        return false;
    // The evaluation counts the times the loop went on; the test ran once
    // more, when it left.
    *induction = phi;
    *trip_count = static_cast<int64_t>(continued) + 1;
    return true;
}

struct lirp_header_phi {
    lir_node *phi;
    lir_node *from_preheader;
    lir_node *from_latch;
};

lir_node *lirp_incoming_over(const lir_node *phi, const lir_cfg_edge *edge)
{
    for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 && u->cfg_edge == edge)
            return lir_use_source(u);
    return nullptr;
}

// The copies of the header phis take their values over edge: from the
// preheader, or what the previous copy passes over its latch.
bool lirp_enter_copy(lir_function *function, const lirp_header_phi *phis, uint32_t count, const cutils_ptrdict *map,
                     const cutils_ptrdict *previous, lir_cfg_edge *edge)
{
    for (uint32_t i = 0; i < count; i++) {
        auto *phi = static_cast<lir_node *>(lir_unroll_image(map, phis[i].phi));
        lir_node *value = previous == nullptr ? phis[i].from_preheader : phis[i].from_latch;
        if (previous != nullptr)
            value = lir_unroll_value(previous, value);
        if (phi == nullptr || value == nullptr || lir_phi_add_operand_on_edge(function, value, phi, edge) == nullptr)
            return false;
    }
    return true;
}

// Ends from with a jump to the header copy of map and feeds its phis.
bool lirp_chain(lir_context *context, lir_function *function, const lirp_header_phi *phis, uint32_t count,
                lir_block *from, const cutils_ptrdict *map, lir_block *header, const cutils_ptrdict *previous)
{
    auto *to = static_cast<lir_block *>(lir_unroll_image(map, header));
    if (to == nullptr || lir_block_set_terminator(context, from, CMPBE_TERM_KIND_JUMP, nullptr, to, nullptr) == nullptr)
        return false;
    lir_cfg_edge *edge = lir_block_find_edge(from, to);
    return edge != nullptr && lirp_enter_copy(function, phis, count, map, previous, edge);
}

// The preheader's edge now enters the header copy of map.
bool lirp_enter_from_preheader(lir_function *function, const lirp_header_phi *phis, uint32_t count, lir_cfg_edge *edge,
                               const cutils_ptrdict *map, lir_block *header)
{
    auto *to = static_cast<lir_block *>(lir_unroll_image(map, header));
    if (to == nullptr)
        return false;
    cmpbep_graph_edge_set_end(&edge->header, 1, &to->header);
    function->dominators_valid = 0;
    return lirp_enter_copy(function, phis, count, map, nullptr, edge);
}

// The copy of the exiting block branches on a constant that keeps it in
// the chain.
bool lirp_pin_exit(lir_context *context, const cmpbep_ptr_set *blocks, const cutils_ptrdict *map, lir_block *exiting)
{
    auto *copy = static_cast<lir_block *>(lir_unroll_image(map, exiting));
    const cmpbep_graph_edge *not_taken = exiting->cfg_edges.heads[1];
    while (not_taken != nullptr && reinterpret_cast<const lir_cfg_edge *>(not_taken)->taken != 0)
        not_taken = not_taken->next[1];
    if (copy == nullptr || not_taken == nullptr)
        return false;
    const bool false_leaves = cmpbep_ptr_set_contains(blocks, lirp_target(not_taken)) == 0;
    lir_node *stay = lir_build_bool_const(context, copy, false_leaves ? 1 : 0, 1, LIR_SIZE_CLASS_32);
    return stay != nullptr && lir_block_set_terminator_value(copy, stay);
}

} // namespace

bool lir_unroll_select(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, lir_unroll_plan *plan,
                       bool *chosen)
{
    *chosen = false;
    lir_block *header = loop->header;
    lir_function *function = header->function;
    uint32_t preds = 0;
    for (const cmpbep_graph_edge *e = header->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
        preds++;
    if (preds != 2)
        return true;
    lir_block *idom = lir_block_tree_idom(header);
    lir_block *preheader = nullptr;
    lir_block *latch = nullptr;
    for (const cmpbep_graph_edge *e = header->cfg_edges.heads[0]; e != nullptr; e = e->next[0]) {
        if (lirp_source(e) == idom && preheader == nullptr)
            preheader = lirp_source(e);
        else
            latch = lirp_source(e);
    }
    if (preheader == nullptr || latch == nullptr || lirp_in_loop(loop, preheader) || !lirp_in_loop(loop, latch))
        return true;
    lir_cfg_edge *from_preheader = lir_block_find_edge(preheader, header);
    lir_cfg_edge *from_latch = lir_block_find_edge(latch, header);
    if (from_preheader == nullptr || from_latch == nullptr)
        return true;
    // Every header phi must say what it takes on entry and per iteration.
    for (lir_node_entry *p = header->phis; p != nullptr; p = p->next)
        if (lirp_incoming_over(p->node, from_preheader) == nullptr ||
            lirp_incoming_over(p->node, from_latch) == nullptr)
            return true;
    // The copies are made of jumps and branches; any other end stays.
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->blocks);
    for (lir_block *b = header; b != nullptr; b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it)))
        if (b->term_kind != CMPBE_TERM_KIND_BRD && b->term_kind != CMPBE_TERM_KIND_BRND &&
            b->term_kind != CMPBE_TERM_KIND_JUMP)
            return true;

    lir_block *exiting = nullptr;
    lir_block *target = nullptr;
    if (!lir_loop_find_single_exit(loop, &exiting, &target))
        exiting = nullptr;
    lir_node *induction = nullptr;
    int64_t trip_count = 0;
    if (!lirp_trip_count(context, pool, loop, latch, &induction, &trip_count))
        return false;
    if (induction == nullptr || trip_count - 1 == 0)
        return true;

    lir_unroll_cost cost{};
    // Out of memory in the walk only leaves this loop alone.
    if (!lir_unroll_measure(pool, loop, induction, &cost))
        return true;
    const bool integer = lir_type_get_kind(induction->type) == LIR_TYPE_KIND_INT;
    lir_unroll_choice choice = lir_unroll_decide(&cost, trip_count, lir_unroll_threshold(context), exiting != nullptr,
                                                 exiting == latch, integer);
    // A full chain ends in the function's exit.
    if (choice.copies == 0 || (choice.partial == 0 && function->cfg->exit == nullptr))
        return true;
    *plan = {loop, preheader, latch, exiting, induction, trip_count, choice};
    *chosen = true;
    return true;
}

bool lir_unroll_apply(lir_context *context, cmpbep_pool *pool, const lir_unroll_plan *plan)
{
    const lir_loop *loop = plan->loop;
    lir_block *header = loop->header;
    lir_function *function = header->function;
    lir_cfg *cfg = function->cfg;
    const bool partial = plan->choice.partial != 0;

    // Values of the loop that later code uses reach it through the exit
    // blocks' phis, which every copy can feed.
    if (!lir_function_compute_dom_trees(pool, function, true) || !lir_loop_repair_outside_uses(context, loop, pool) ||
        !lir_exit_block_route_outside_values(context, function, pool) || !lir_function_remove_unused_nodes(function))
        return false;

    cmpbep_ptr_set blocks;
    cmpbep_ptr_set exit_phis;
    cmpbep_ptr_set_init(&blocks, pool);
    cmpbep_ptr_set_init(&exit_phis, pool);
    if (!lir_loop_collect_blocks(&blocks, loop))
        return false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &blocks);
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it)))
        for (const cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
            lir_block *to = lirp_target(e);
            if (to == nullptr || cmpbep_ptr_set_contains(&blocks, to) != 0)
                continue;
            for (lir_node_entry *p = to->phis; p != nullptr; p = p->next)
                if (cmpbep_ptr_set_insert(&exit_phis, p->node) == 0)
                    return false;
        }

    lir_cfg_edge *from_preheader = lir_block_find_edge(plan->preheader, header);
    lir_cfg_edge *from_latch = lir_block_find_edge(plan->latch, header);
    if (from_preheader == nullptr || from_latch == nullptr)
        return false;
    uint32_t phi_count = 0;
    for (lir_node_entry *p = header->phis; p != nullptr; p = p->next)
        phi_count++;
    auto *phis = static_cast<lirp_header_phi *>(cmpbep_pool_alloc(pool, (phi_count + 1) * sizeof(lirp_header_phi)));
    if (phis == nullptr)
        return false;
    uint32_t i = 0;
    for (lir_node_entry *p = header->phis; p != nullptr; p = p->next, i++) {
        phis[i] = {p->node, lirp_incoming_over(p->node, from_preheader), lirp_incoming_over(p->node, from_latch)};
        if (phis[i].from_preheader == nullptr || phis[i].from_latch == nullptr)
            return false;
    }

    const cutils_ptrdict *previous = nullptr;
    lir_block *continuation = nullptr;
    if (plan->choice.peel != 0) {
        cutils_ptrdict *map = cmpbep_ptrdict_new(pool);
        continuation = map != nullptr ? lir_block_new(context, function) : nullptr;
        if (continuation == nullptr ||
            !lir_unroll_copy_loop(context, pool, loop, &blocks, map, continuation, &exit_phis) ||
            !lirp_enter_from_preheader(function, phis, phi_count, from_preheader, map, header))
            return false;
        previous = map;
    }
    const cutils_ptrdict *first = nullptr;
    const uint32_t copies = plan->choice.copies;
    for (uint32_t j = 0; j < copies; j++) {
        cutils_ptrdict *map = cmpbep_ptrdict_new(pool);
        lir_block *next = map != nullptr ? lir_block_new(context, function) : nullptr;
        if (next == nullptr || !lir_unroll_copy_loop(context, pool, loop, &blocks, map, next, &exit_phis))
            return false;
        const bool entered = previous == nullptr
                                 ? lirp_enter_from_preheader(function, phis, phi_count, from_preheader, map, header)
                                 : lirp_chain(context, function, phis, phi_count, continuation, map, header, previous);
        if (!entered)
            return false;
        // Only one copy of a pair may leave: the second at the latch, the
        // first elsewhere (where the odd count ends).
        const bool at_latch = plan->exiting == plan->latch;
        if (partial && ((j + 1 < copies && at_latch) || (j + 1 == copies && !at_latch)) &&
            !lirp_pin_exit(context, &blocks, map, plan->exiting))
            return false;
        if (first == nullptr)
            first = map;
        previous = map;
        continuation = next;
    }

    if (partial) {
        if (!lirp_chain(context, function, phis, phi_count, continuation, first, header, previous))
            return false;
    } else {
        lir_block *exit = cfg->exit;
        if (lir_block_set_terminator(context, continuation, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr)
            return false;
        lir_cfg_edge *edge = lir_block_find_edge(continuation, exit);
        if (edge == nullptr)
            return false;
        for (lir_node_entry *p = exit->phis; p != nullptr; p = p->next) {
            lir_node *undef = lir_node_new_unchained(context, continuation, CMPBE_OP_UNDEF, p->node->type);
            if (undef == nullptr || lir_phi_add_operand_on_edge(function, undef, p->node, edge) == nullptr)
                return false;
        }
    }
    return lir_unroll_delete_loop(function, &blocks);
}

bool lir_unroll_loops(lir_pass_state *state)
{
    lir_context *context = state->context;
    lir_function *function = state->function;
    cmpbep_pool *pool = state->scratch_pool != nullptr ? state->scratch_pool : context->pool;
    if (!lir_function_compute_dom_trees(pool, function, true))
        return false;
    lir_loop *root = lir_function_compute_loops(pool, pool, function);
    if (root == nullptr)
        return false;
    cmpbep_ptr_set leaves;
    cmpbep_ptr_set_init(&leaves, pool);
    bool ok = lir_loop_collect_leaf_loops(root, &leaves);
    bool changed = false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &leaves);
    while (ok) {
        auto *loop = static_cast<const lir_loop *>(cmpbep_ptr_set_iter_next(&it));
        if (loop == nullptr)
            break;
        // Unrolling a loop makes and deletes blocks: the tree records the
        // next choice reads are made again.
        if (changed && !lir_function_compute_dom_trees(pool, function, true)) {
            ok = false;
            break;
        }
        lir_unroll_plan plan{};
        bool chosen = false;
        ok = lir_unroll_select(context, pool, loop, &plan, &chosen);
        if (ok && chosen) {
            ok = lir_unroll_apply(context, pool, &plan);
            changed = true;
            state->changed = 1;
        }
    }
    // The loop records live in the scratch pool and die with it.
    function->loops = nullptr;
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next)
        reinterpret_cast<lir_block *>(g)->loop = nullptr;
    lir_function_invalidate_dom_trees(function);
    return ok;
}

int lir_pass_loop_unroll(lir_pass_state *state)
{
    lir_function *function = state->function;
    if (function == nullptr || function->cfg == nullptr || function->cfg->block_count < 2)
        return 1;
    return lir_unroll_loops(state) ? 1 : 0;
}
