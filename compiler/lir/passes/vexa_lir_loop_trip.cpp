// Loop trip counts by evaluation: each exit condition's operand cone is
// copied into a four-block function that counts how often the condition
// lets the loop go on, and the evaluator runs it under a small budget.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/eval/vexa_lir_eval.h"

namespace {

constexpr int32_t kSimfBudget = 128;
// Levels of operands that may be copied, counting the condition itself. For i < 5 with i = phi(0,
// i + 1) the compare is entered at 4, the phi at 3, the add at 2 and its constant at 1, so it just
// fits.
constexpr uint32_t kConeDepth = 4;
constexpr lir_type kCounterType = 0x10202u;
constexpr lir_type kBoolType = 0x10201u;

// Meaningful only for a node the current cone walk has copied. For any other node scratch[0] holds
// whatever was last stored there.
lir_node *copy_of(const lir_node *node)
{
    return reinterpret_cast<lir_node *>(static_cast<uintptr_t>(node->scratch[0]));
}

lir_block *edge_target(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[1]);
}

// Null when no outgoing edge carries that taken value; in_set counts such a null as outside the
// loop.
lir_block *first_target(const lir_block *block, uint32_t taken)
{
    for (const cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        if (reinterpret_cast<const lir_cfg_edge *>(e)->taken == taken)
            return edge_target(e);
    return nullptr;
}

bool in_set(const cmpbep_ptr_set *set, const lir_block *block)
{
    return block != nullptr && cmpbep_ptr_set_contains(set, block) != 0;
}

// B0 -> B1; B1 counts K and goes on to B2 while the condition (for now an
// undefined D) holds, else to B3, which returns K; B2 adds 1 and goes back.
bool build_simf(lir_simf_state *s)
{
    lir_context *c = s->context;
    lir_type ret = kCounterType;
    s->simf = lir_function_new(c, 1, &ret, "simf", 0, 0, nullptr);
    if (s->simf == nullptr)
        return false;
    for (lir_block *&b : s->blocks) {
        b = lir_block_new(c, s->simf);
        if (b == nullptr)
            return false;
    }
    lir_block *b0 = s->blocks[0];
    lir_block *b1 = s->blocks[1];
    lir_block *b2 = s->blocks[2];
    lir_block *b3 = s->blocks[3];
    // Stands in as the branch value so that B1 can be terminated before the copied condition
    // exists; lir_loop_simulate_trip_count replaces it.
    lir_node *undef = lir_node_new_unchained(c, b0, CMPBE_OP_UNDEF, kBoolType);
    lir_node *zero = lir_build_int_const(c, b0, 0, 1, 2);
    lir_node *one = lir_build_int_const(c, b0, 1, 1, 2);
    if (undef == nullptr || zero == nullptr || one == nullptr)
        return false;
    if (lir_block_set_terminator(c, b0, CMPBE_TERM_KIND_JUMP, nullptr, b1, nullptr) == nullptr ||
        lir_block_set_terminator(c, b1, CMPBE_TERM_KIND_JUMP, undef, b2, b3) == nullptr ||
        lir_block_set_terminator(c, b2, CMPBE_TERM_KIND_JUMP, nullptr, b1, nullptr) == nullptr)
        return false;
    // K is 0 on entry from B0 and grows by 1 each time round through B2. A condition that holds
    // five times and then fails returns 5.
    lir_node *k = lir_node_new_phi(c, b1, kCounterType);
    lir_node *next = k != nullptr ? lir_node_new(b2, CMPBE_OP_ADD, kCounterType) : nullptr;
    if (next == nullptr || !lir_node_add_operand(next, 0, k) || !lir_node_add_operand(next, 1, one))
        return false;
    if (lir_phi_add_incoming(c, b1, k, zero, b0) == nullptr || lir_phi_add_incoming(c, b1, k, next, b2) == nullptr)
        return false;
    return lir_block_make_exit(c, b3, 1, &k) != nullptr;
}

} // namespace

// Copies the node and, recursively, its operands into the counting function. False means that
// building failed. An unsupported cone returns true with give_up set and its copies incomplete, so
// give_up must be tested before any copy is used.
bool lir_simf_clone_cone(lir_simf_state *state, lir_node *node, uint32_t depth)
{
    // A node reached twice keeps its first copy. This also ends the cycle from a phi through its
    // step value back to the phi.
    if (cmpbep_graph_node_is_marked(&node->header, state->mark))
        return true;
    cmpbep_graph_node_set_mark(&node->header, state->mark);
    if (depth == 0) {
        state->give_up = 1;
        return true;
    }
    bool is_phi = node->opcode == CMPBE_OP_PHI;
    lir_node *copy;
    if (is_phi) {
        // Only one phi can be modelled, and it must sit in the loop's header, because B1 plays the
        // header's part and has just the edges from B0 and B2.
        if (state->phi != nullptr || node->block != state->loop->header) {
            state->give_up = 1;
            return true;
        }
        state->phi = node;
        copy = lir_node_new_phi(state->context, state->blocks[1], node->type);
    } else {
        // Values from outside the loop are computed once in B0; those from inside go to B1 and are
        // computed again each round.
        lir_block *into = in_set(state->loop_blocks, node->block) ? state->blocks[1] : state->blocks[0];
        copy = lir_node_new(into, node->opcode, node->type);
    }
    if (copy == nullptr)
        return false;
    // Recorded before the operands are visited, so that a cycle leading back here finds the copy.
    node->scratch[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(copy));
    if (is_phi) {
        // The sources are copied but not attached here: the caller does that, since each must
        // first be matched to B0 or B2.
        for (const lir_use *u = lir_node_first_operand_edge(node); u != nullptr; u = lir_use_next_in(u)) {
            if (!lir_simf_clone_cone(state, lir_use_source(u), depth - 1))
                return false;
            if (state->give_up != 0)
                return true;
        }
        return true;
    }
    uint32_t count = lir_node_num_operands(node);
    for (uint32_t i = 0; i < count; i++) {
        if (!lir_simf_clone_cone(state, lir_node_get_operand(node, i), depth - 1))
            return false;
        if (state->give_up != 0)
            return true;
    }
    // A separate loop, because every operand needs its copy first and a give-up above leaves some
    // without one.
    for (uint32_t i = 0; i < count; i++)
        if (!lir_node_add_operand(copy, i, copy_of(lir_node_get_operand(node, i))))
            return false;
    copy->payload = node->payload;
    return true;
}

// Evaluates each exit and keeps the smallest count with the phi that drives it. True does not mean
// a count was found: minimum stays 0xffffffff if no exit was evaluated. Giving up on an exit
// resets phi to null but leaves the minimum from earlier exits. False is for failed steps.
bool lir_loop_simulate_trip_count(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, uint32_t *minimum,
                                  lir_node **phi)
{
    *minimum = 0xffffffffu;
    *phi = nullptr;
    cmpbep_ptr_set set;
    cmpbep_ptr_set_init(&set, pool);
    // The header must be in the set, or a branch back to it would look like an exit.
    if (!lir_loop_collect_body_blocks(loop, &set) || cmpbep_ptr_set_insert(&set, loop->header) == 0)
        return false;
    lir_function *function = loop->header->function;
    bool trees = false;

    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &set);
    while (lir_block *e = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        lir_node *cond = lir_block_get_terminator_value(e);
        // A constant condition is passed over before its edges are examined, so an edge it never
        // takes is not treated as an exit.
        if (cond == nullptr || cond->opcode == CMPBE_OP_CONSTANT)
            continue;
        lir_block *taken = first_target(e, 1);
        lir_block *not_taken = first_target(e, 0);
        if (in_set(&set, taken) && in_set(&set, not_taken))
            continue;
        // Built at most once, and only when a real exit turns up.
        if (!trees) {
            if (!lir_function_compute_dom_trees(pool, function, true))
                return false;
            trees = true;
        }
        // The count is one per iteration only if the test runs whenever the header does; a test
        // that some iterations skip cannot be counted this way.
        if (!lir_block_control_equivalent(loop->header, e)) {
            *phi = nullptr;
            return true;
        }

        lir_simf_state state{};
        state.context = context;
        state.pool = pool;
        state.loop_blocks = &set;
        state.loop = loop;
        if (!build_simf(&state))
            return false;
        // A fresh mark for each exit, so that copies made for an earlier exit's function are not
        // reused.
        state.mark = cmpbep_graph_new_visit_mark(function->node_graph);
        if (state.mark == CMPBEP_GRAPH_NO_MARK) {
            *phi = nullptr;
            return true;
        }
        bool copied = lir_simf_clone_cone(&state, cond, kConeDepth);
        // Released before the result is looked at, so every outcome gives the mark back. The
        // copies stay readable through scratch[0].
        cmpbep_graph_release_visit_mark(function->node_graph, state.mark);
        if (!copied)
            return false;
        if (state.give_up != 0) {
            *phi = nullptr;
            return true;
        }
        if (state.phi != nullptr) {
            lir_node *phi_copy = copy_of(state.phi);
            for (const lir_use *u = lir_node_first_operand_edge(state.phi); u != nullptr; u = lir_use_next_in(u)) {
                lir_block *from = reinterpret_cast<lir_block *>(u->cfg_edge->header.ends[0]);
                // A value arriving from inside the loop comes in along B2, the initial one along
                // B0. For phi(0, i + 1), 0 is paired with B0 and i + 1 with B2.
                lir_block *pred = in_set(&set, from) ? state.blocks[2] : state.blocks[0];
                if (lir_phi_add_incoming(context, state.blocks[1], phi_copy, copy_of(lir_use_source(u)), pred) ==
                    nullptr)
                    return false;
            }
        }
        lir_node *test = copy_of(cond);
        if (!in_set(&set, taken)) {
            // The taken edge leaves: the loop goes on while the test fails.
            lir_node *negated = lir_node_new(state.blocks[1], CMPBE_OP_NAND, test->type);
            if (negated == nullptr || !lir_node_add_operand(negated, 0, test) ||
                !lir_node_add_operand(negated, 1, test))
                return false;
            test = negated;
        }
        if (!lir_block_set_terminator_value(state.blocks[1], test))
            return false;
        lir_node *result = nullptr;
        // Starts as true, so a count is accepted only once the evaluator has cleared it.
        bool unfinished = true;
        if (!lir_eval_function(context, pool, state.simf, 1, &result, kSimfBudget, &unfinished, nullptr, nullptr,
                               nullptr, nullptr))
            return false;
        // A condition without a phi that holds once holds each round, so its evaluation can end
        // only by running out of budget.
        if (unfinished || result == nullptr) {
            *phi = nullptr;
            return true;
        }
        uint32_t count = static_cast<uint32_t>(lir_const_get_lane_bits(result, 0));
        // On equal counts the exit visited first keeps its phi. Exits giving 7 and then 4 leave 4
        // and the second exit's phi, which is null if that condition uses none.
        if (count < *minimum) {
            *minimum = count;
            *phi = state.phi;
        }
    }
    return true;
}
