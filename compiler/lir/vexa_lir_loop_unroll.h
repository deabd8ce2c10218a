#ifndef VEXA_LIR_LOOP_UNROLL_H
#define VEXA_LIR_LOOP_UNROLL_H

// The choice the loop unroller makes for one innermost counted loop: unroll
// fully, by two (the loop stays a loop, with one copy peeled in front when
// the trip count is odd and the loop exits at its latch), or not at all.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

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

#endif
