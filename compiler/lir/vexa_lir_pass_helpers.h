#ifndef VEXA_LIR_PASS_HELPERS_H
#define VEXA_LIR_PASS_HELPERS_H

// The side-effect ordering chain that re-threads the pinned nodes of merged
// blocks (the select passes use it). Flags come back false only when memory
// runs out.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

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
