#ifndef VEXA_LIR_NODEP_H
#define VEXA_LIR_NODEP_H

// What the node operations share inside the LIR core.

#include "compiler/lir/vexa_lir.h"

// Pinned nodes of these opcodes still go to the unused list when their last
// use goes: reads and lane operations whose effect may be dropped.
bool lirp_opcode_removable_unused(uint32_t opcode);

inline cmpbep_graph *lirp_node_graph(const lir_node *node)
{
    return node->block->function->node_graph;
}

inline bool lirp_in_block_list(const lir_node *node)
{
    return node->prev != nullptr || node->block->first_node == node;
}

// Block-list links. Unlinking a node that is in no list does nothing.
void lirp_unlink_from_block(lir_node *node);
// Appends the node at the end of the block with the next key and sets its
// block.
void lirp_append_to_block(lir_block *block, lir_node *node);
void lirp_unused_append(lir_node *node);
void lirp_unused_unlink(lir_node *node);

// The order repairs of one node inside its block: before its earliest
// dependent, after its latest dependency, each only when it is out of place.
void lirp_before_earliest_dependent(lir_node *node);
void lirp_after_latest_dependency(lir_node *node);

#endif
