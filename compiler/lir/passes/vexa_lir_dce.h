#ifndef VEXA_LIR_DCE_H
#define VEXA_LIR_DCE_H

// Lane liveness for dead-code removal: the demanded-lane mask every node
// carries in bits 1 to 16 of its flags word (bit i + 1 for lane i), cleared
// from the roots of the blocks, propagated from users to operands by
// operation, and the rewrite of a live node to the lanes that are demanded.
// Everything fails only when a worklist push or a node creation fails;
// masks already changed then stay changed.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// The scratch state of one dead-code walk: the worklist is the pass's,
// grown in its scratch pool, and every operation pops it back to the height
// it found.
struct lir_dce_walk {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *function;
    cmpbep_ptr_array worklist;
};

bool lir_dce_walk_init(lir_dce_walk *walk, lir_context *context, cmpbep_pool *pool, lir_function *function);

// The node's demanded lanes, and the mask of all its lanes (1 for a type
// without lanes).
uint32_t lir_dce_get_mask(const lir_node *node);
void lir_dce_set_mask(lir_node *node, uint32_t mask);
uint32_t lir_dce_full_mask(const lir_node *node);

// Clears the masks of every node reachable from the blocks' roots (the
// terminator value, the extra values, the phis and the pinned nodes); the
// function's live_count becomes the number of nodes cleared.
bool lir_dce_reset_function(lir_context *context, lir_dce_walk *walk, lir_function *function);
bool lir_dce_reset_from(lir_node *start, uint32_t mark, lir_function *function, cmpbep_ptr_array *worklist);

// The node's demand reaches its operands, theirs their operands, until
// nothing grows.
bool lir_dce_propagate(lir_node *node, lir_dce_walk *walk);

// Rewrites the tree under the node to the lanes its users demand, operands
// first, each node once per walk (visited under one mark, its replacement
// in scratch[0] under the other). Returns what stands for the node (the
// node itself when nothing changed), NULL on failure; *changed is raised by
// any rebuild.
lir_node *lir_dce_narrow_node(lir_context *context, lir_dce_walk *walk, uint32_t visited_mark, uint32_t recorded_mark,
                              lir_node *node, bool *changed);
// A swizzle forgets the selectors of lanes nobody demands; a combine keeps
// only the operands that feed a demanded lane.
lir_node *lir_dce_narrow_lane_select(lir_context *context, cmpbep_ptr_array *worklist, lir_node *node, bool *changed);

// The loads and stores through the alloca's address and the adds on it;
// *escapes is raised (and the walk ends) when the address is stored or
// used any other way. false when a set cannot grow.
bool lir_dce_collect_alloca_accesses(lir_node *alloca, bool *escapes, cmpbep_ptr_set *loads, cmpbep_ptr_set *stores);

// The operations the narrowing can rebuild on fewer lanes. Not the core's
// lir_op_is_lanewise: the special functions and a few others count only up
// to four lanes, and swizzles and combines not at all.
bool lir_dce_op_is_lanewise(const lir_node *node);

#endif
