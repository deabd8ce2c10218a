#ifndef VEXA_LIR_PASS_HELPERS_H
#define VEXA_LIR_PASS_HELPERS_H

// Helpers of the LIR passes that the select and constant-table passes use:
// the node simplifier, boolean shape matching, the speculation cost of an
// expression inside one block, and the side-effect ordering chain that
// re-threads the pinned nodes of merged blocks. Pointers come back NULL and
// flags false only when memory runs out.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// The node that replaces node once simplified and folded, every use of node
// moved to it; node itself when nothing applies.
lir_node *lir_simplify_and_fold_node(lir_context *context, lir_node *node);

// value as a boolean of type's element size and lane count: bool_widen or
// bool_narrow to the size, then a splat to the lane count, each simplified.
// value itself when both already agree.
lir_node *lir_bool_match_type(lir_context *context, lir_block *block, lir_node *value, lir_type type);

// Cost units of node's expression tree inside block, each node counted once
// per mark: nodes already marked or in another block cost nothing and are
// not followed; a node costs 3 with one operand, 2 with two, 1 otherwise,
// and a conversion of a comparison, bitwise or other cheap producer costs
// nothing itself.
uint32_t lir_node_block_cost(lir_node *node, lir_block *block, uint32_t mark);

// Orders the side-effecting nodes added to it, in the order they are added:
// a read comes after the last write before it, a write after that write and
// every read since.
struct lir_order_chain {
    lir_context *context;
    cmpbep_pool *pool;
    lir_node *last_write;
    // Reads added since the last write.
    lir_node **reads;
    uint32_t read_count;
    uint32_t read_capacity;
};

void lir_order_chain_init(lir_order_chain *chain, lir_context *context, cmpbep_pool *pool);
// Drops the node's ordering predecessors and, when it has effects, orders
// it after the earlier nodes it may conflict with and records it.
bool lir_order_chain_add(lir_order_chain *chain, lir_node *node);

#endif
