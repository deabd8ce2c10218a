#ifndef VEXA_LIR_DOM_H
#define VEXA_LIR_DOM_H

// Dominance over a function's control-flow graph, in two forms that passes
// use side by side: post-order numbers, immediate dominators and frontiers
// in the blocks themselves, guarded by the function's dominators_valid; and
// tree records per block holding both dominators and post-dominators with
// frontiers and children, whose valid bytes only their users reset. Both
// use the iterative algorithm on depth-first post-order numbers, and every
// walk keeps its own stack, so deep graphs cannot exhaust the call stack.
//
// Unreachable blocks are tolerated: they keep post-order number -1 (no tree
// index), no immediate dominator, and are skipped as predecessors.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// One direction of a block's tree record: 0 dominators, 1 post-dominators.
struct lir_dom_tree_half {
    // Post-order index of the walk in that direction; -1 when it did not
    // reach the block.
    int32_t index;
    // The walk's start block points to itself.
    lir_block *idom;
    cmpbep_ptr_set frontier;
    // Blocks whose idom this block is.
    cmpbep_ptr_set children;
};

struct lir_dom_tree_record {
    lir_dom_tree_half half[2];
};

// Numbers the blocks reachable from the entry in finishing order (entry
// highest), fills po_blocks and po_count, and gives every other block -1.
bool lir_cfg_number_postorder(lir_cfg *cfg, cmpbep_pool *pool);
lir_block *lir_block_common_dominator(lir_block *a, lir_block *b);
// Nothing to do while dominators_valid is set; false without a CFG.
bool lir_function_compute_dominators(cmpbep_pool *pool, lir_function *function);
bool lir_block_dominates(const lir_block *a, const lir_block *b);
// po_count sets indexed by post-order number: the dominator-tree children of
// the block of that number, in post-order slot order. Needs current
// dominators.
cmpbep_ptr_set *lir_cfg_dom_children(cmpbep_pool *pool, const lir_cfg *cfg);

// Tree records for every block; post-dominators from the exit when asked.
bool lir_function_compute_dom_trees(cmpbep_pool *pool, lir_function *function, bool with_post_dominators);
void lir_function_invalidate_dom_trees(lir_function *function);
// NULL for a block without a record.
lir_block *lir_block_tree_idom(const lir_block *block);
lir_block *lir_block_tree_ipdom(const lir_block *block);
cmpbep_ptr_set *lir_block_tree_frontier(const lir_block *block);
cmpbep_ptr_set *lir_block_tree_children(const lir_block *block);
bool lir_block_tree_dominates(const lir_block *a, const lir_block *b);
// a dominates b and b post-dominates a.
bool lir_block_control_equivalent(const lir_block *a, const lir_block *b);

#endif
