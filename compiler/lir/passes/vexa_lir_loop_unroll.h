#ifndef VEXA_LIR_LOOP_UNROLL_H
#define VEXA_LIR_LOOP_UNROLL_H

// The choice the loop unroller makes for one innermost counted loop: unroll
// fully, by two (the loop stays a loop, with one copy peeled in front when
// the trip count is odd and the loop exits at its latch), or not at all.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"
#include "cutils/vexa_cutils_dict.h"

struct lir_loop;

// Full unrolling makes at most this many copies, whatever the cost says,
// so that a shader cannot make the compiler build a huge body.
#define LIR_UNROLL_MAX_FULL_COPIES 256u
// Unrolling by two only for bodies of at most this many counted nodes.
#define LIR_UNROLL_MAX_PARTIAL_NODES 39u

struct lir_unroll_cost {
    // Nodes that count, foldable loads, other foldable nodes.
    uint32_t nodes;
    uint32_t foldable_loads;
    uint32_t foldable_other;
};

struct lir_unroll_choice {
    // 0: leave the loop alone.
    uint32_t copies;
    uint8_t peel;
    uint8_t partial;
};

// 165 on Drovane GPUs, else 565 with aggressive unrolling, else 165.
uint32_t lir_unroll_threshold(const lir_context *context);

// The choice for a loop of trip_count iterations. exiting_known: the loop
// has a single exit; exits_at_latch: that exit leaves from the latch;
// integer_counter: the induction phi's type is an integer.
lir_unroll_choice lir_unroll_decide(const lir_unroll_cost *cost, int64_t trip_count, uint32_t threshold,
                                    bool exiting_known, bool exits_at_latch, bool integer_counter);

// Counts the nodes of the loop's blocks (the header and its members) that
// unrolled copies keep: nodes become free when they are constant once the
// induction phi is, uniform loads at such an index among them (unless the
// symbol says "disallow_rmu"). false when memory runs out.
bool lir_unroll_measure(cmpbep_pool *pool, const lir_loop *loop, lir_node *induction, lir_unroll_cost *cost);

// A loop the unroller chose, with what the copies need to know of it.
struct lir_unroll_plan {
    const lir_loop *loop;
    // The header's predecessor outside the loop, and the one inside.
    lir_block *preheader;
    lir_block *latch;
    // NULL when the loop has not exactly one exit.
    lir_block *exiting;
    lir_node *induction;
    // How often the loop's exit test runs: the copies a full unrolling
    // needs.
    int64_t trip_count;
    lir_unroll_choice choice;
};

// Whether the loop is unrolled, and how (*chosen false: it stays). false
// when memory runs out or a trip count cannot be evaluated. Needs current
// dominator tree records.
bool lir_unroll_select(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, lir_unroll_plan *plan,
                       bool *chosen);
// Unrolls every innermost loop of the current function the cost rule
// allows; false when memory runs out.
bool lir_unroll_loops(lir_pass_state *state);
// Replaces the planned loop by its copies; false when memory runs out.
bool lir_unroll_apply(lir_context *context, cmpbep_pool *pool, const lir_unroll_plan *plan);

// One copy of the loop (blocks is the loop's block set, its header
// included): every block and node gets a copy recorded in map, edges back
// to the header go to continuation, edges leaving the loop keep their
// targets and give each phi of exit_phis one more incoming value. The
// copies of the header's phis get no incoming values.
bool lir_unroll_copy_loop(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, const cmpbep_ptr_set *blocks,
                          cutils_ptrdict *map, lir_block *continuation, const cmpbep_ptr_set *exit_phis);
// The block and node copies of one copy, in dominator-tree order from
// block through its tree children inside blocks.
bool lir_unroll_clone_blocks(lir_context *context, cmpbep_pool *pool, cutils_ptrdict *map, lir_block *block,
                             const cmpbep_ptr_set *blocks);
// The copy map's image of a node or block; NULL when it has none.
void *lir_unroll_image(const cutils_ptrdict *map, const void *key);
// The copy of a value, or the value itself when it has none (made outside
// the loop).
lir_node *lir_unroll_value(const cutils_ptrdict *map, lir_node *value);
// Deletes the loop's blocks (set blocks) with their edges and the phi
// operands their exits gave; their nodes become undefined values first.
bool lir_unroll_delete_loop(lir_function *function, const cmpbep_ptr_set *blocks);

#endif
