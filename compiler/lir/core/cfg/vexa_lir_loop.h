#ifndef VEXA_LIR_LOOP_H
#define VEXA_LIR_LOOP_H

// A function's loop-nesting forest (Havlak's algorithm, which tells
// irreducible loops apart), the block collections the passes walk, the
// single-exit search and the counted-loop matchers. NULL and false mean the
// pool is exhausted, or for the matchers that the pattern is not there.
//
// Blocks the entry does not reach get no number: they are skipped as
// predecessors and belong to no loop (their loop field is NULL).

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

#define LIR_LOOP_KIND_ROOT 0u
#define LIR_LOOP_KIND_REDUCIBLE 1u
#define LIR_LOOP_KIND_IRREDUCIBLE 2u

struct lir_loop {
    uint32_t kind;
    // The entry block for the root.
    lir_block *header;
    // Blocks whose innermost loop this is, without its own header; the
    // headers of directly nested loops are members.
    cmpbep_ptr_set blocks;
    uint32_t depth;
    lir_loop *parent;
    cmpbep_ptr_set children;
};

// Follows parents to the representative and points every entry on the way
// at it; iterative, so long chains cannot exhaust the call stack.
uint32_t lir_loop_uf_find(uint32_t *parents, uint32_t i);
// Records and their sets come from record_pool, the per-block arrays from
// scratch_pool. Stores the root in the function's loops.
lir_loop *lir_function_compute_loops(cmpbep_pool *record_pool, cmpbep_pool *scratch_pool, lir_function *function);
void lir_loop_assign_depths(lir_loop *loop, uint32_t depth);
bool lir_block_in_loop(const lir_block *block);
// Members of the nested loops (each child's subtree first), then the loop's
// own members; the loop's own header is left out.
bool lir_loop_collect_body_blocks(const lir_loop *loop, cmpbep_ptr_set *set);
// As above with every header, the loop's own last.
bool lir_loop_collect_blocks(cmpbep_ptr_set *set, const lir_loop *loop);
// Reducible loops without children in the subtree, the given loop last.
bool lir_loop_collect_leaf_loops(const lir_loop *loop, cmpbep_ptr_set *set);
// The one edge leaving the loop, from the header or a member; edges on
// constant conditions that never go that way do not count.
bool lir_loop_find_single_exit(const lir_loop *loop, lir_block **exiting, lir_block **target);
// i = low; i (<|<=|!=) high; i += 1 (or counting down by 1) with the test
// in exiting on the phi's next value, for 0 <= low <= high <= 127: the
// body runs high - low times, once more when not strict. The test must
// leave the loop, and where the loop goes on while it holds it must bound
// the counter's direction. Every pass that counts loops uses this and the
// header count below.
bool lir_loop_match_counted(const lir_loop *loop, const lir_block *exiting, lir_node **phi, int32_t *low, int32_t *high,
                            uint32_t *strict);
// A header leaving on phi >= bound (signed or unsigned, 32 bits): how often
// the test runs, 1 when the start is already at or past the bound, else
// ceil((bound - start) / step) + 1; no count for a step that does not move
// the counter up or for a counter that wraps before the bound.
bool lir_loop_header_trip_count(const lir_loop *loop, lir_node **phi, int32_t *count);
// Gives every block of the iterated dominance frontier of block (tree
// records) that has no scratch phi yet a phi of type, recorded as its
// scratch and in created.
bool lir_block_place_frontier_phis(lir_context *context, cutils_ptrdict *created, lir_type type, lir_block *block);
// After the loop's blocks were changed (unrolled, duplicated), values made
// in the loop and used outside it reach those uses through phis on the
// exit edges and their frontiers again. Needs current dominator tree
// records; uses the blocks' scratch pointers.
bool lir_loop_repair_outside_uses(lir_context *context, const lir_loop *loop, cmpbep_pool *pool);

// Trip counts by running each exit condition, copied into a throw-away
// counting function, in the evaluator.
struct lir_simf_state {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *simf;
    // Pre-header, loop head (where the condition runs), latch, exit.
    lir_block *blocks[4];
    // The one loop-header phi of the condition's cone.
    lir_node *phi;
    uint8_t give_up;
    uint32_t mark;
    const cmpbep_ptr_set *loop_blocks;
    const lir_loop *loop;
};

// Copies node and its operands, depth levels deep, into the state's
// function; each copied node's scratch[0] points at its copy. A second
// phi, a phi outside the header or a cone too deep sets give_up.
bool lir_simf_clone_cone(lir_simf_state *state, lir_node *node, uint32_t depth);
// How many times the loop continues before its earliest exit, and the
// header phi driving that exit's test; a NULL phi means no count (an exit
// that cannot be copied or run in 128 steps, or one that does not run on
// every iteration). false only when the pool is exhausted or the evaluator
// fails. Recomputes the dominator and post-dominator tree records of the
// loop's function (their valid bytes are advisory); nothing else of that
// function changes but the copied nodes' scratch[0].
bool lir_loop_simulate_trip_count(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, uint32_t *minimum,
                                  lir_node **phi);

#endif
