#ifndef VEXA_LIR_ORDER_TRACKER_H
#define VEXA_LIR_ORDER_TRACKER_H

// Recomputes the ordering edges of a block's side effects. The ordered nodes
// are added in program order; each one gets an edge from exactly the earlier
// nodes it conflicts with that no other edge already orders before it. In
// chain mode every ordered node simply follows the one added before it.
// Flags come back false only when memory runs out.

#include <stdint.h>

#include "compiler/lir/core/vexa_lir_gen_query.h"
#include "compiler/lir/vexa_lir.h"

#define LIR_ORDER_TRACKER_CONFLICTS 0u
#define LIR_ORDER_TRACKER_CHAIN 1u

struct lir_order_cell {
    lir_node *node;
    lir_order_cell *next;
};

struct lir_order_tracker {
    cmpbep_pool *pool;
    // Earlier nodes that no later node is ordered after yet, newest first.
    lir_order_cell *frontier;
    // Conflicting nodes found behind the frontier for the node being added.
    lir_order_cell *candidates;
    lir_order_cell *candidates_tail;
    lir_context *context;
    // The alias queries with their cache of address forms; made on the
    // first memory test.
    lir_mem_query address_cache;
    uint8_t address_cache_ready;
    lir_node *current;
    lir_node *last;
    // The "seen" and "covered" marks of one addition.
    uint32_t seen;
    uint32_t covered;
    uint32_t mode;
    // The walk's stack, reused between additions.
    lir_node **stack;
    uint8_t *stack_covered;
    uint32_t stack_capacity;
};

// Conflict mode, nothing added yet; also starts over for a new block.
void lir_order_tracker_init(lir_order_tracker *tracker, lir_context *context, cmpbep_pool *pool);
void lir_order_tracker_set_chain_mode(lir_order_tracker *tracker);
// Drops the node's ordering edges and, when it is ordered, orders it.
bool lir_order_tracker_add(lir_order_tracker *tracker, lir_node *node);
// Walks the ordering predecessors of node under the marks of the current
// addition, collecting conflicting nodes that nothing covers yet.
bool lir_order_tracker_walk_predecessors(lir_order_tracker *tracker, lir_node *node, bool covered);

// Whether the tracker orders the node at all.
bool lir_order_tracker_is_ordered(const lir_node *node);
// Whether later must stay behind earlier.
bool lir_order_conflicts(lir_order_tracker *tracker, lir_node *earlier, lir_node *later);
bool lir_op_is_special_io(const lir_node *node);
bool lir_barrier_conflicts(const lir_node *a, const lir_node *b);
bool lir_tile_access_conflicts(const lir_node *earlier, const lir_node *later);
// Whether two memory accesses may touch the same bytes; the lane-0 address
// expressions it builds are cached in the tracker. Without the cache the
// answer is yes.
bool lir_order_tracker_memory_conflict(lir_order_tracker *tracker, lir_node *a, lir_node *b);
// base = address, no index, offset 0 unless address adds to a pointer: a
// constant (offset), an addition of a constant (index and offset) or
// anything else (index).
void lir_address_decompose(lir_node *address, lir_node **base, lir_node **index, int64_t *offset);
// Lane lane of node as a one-lane expression: through swizzles and combines
// to the lane's source, lane-wise operations rebuilt on one lane over their
// operands' lanes (depth - 1) and simplified, anything else as a swizzle of
// the lane (a scalar as itself); below depth 2, node itself. NULL when
// memory runs out.
lir_node *lir_address_lane_expression(lir_context *context, lir_node *node, uint32_t lane, uint32_t depth);

#endif
