#ifndef VEXA_LIR_CFG_H
#define VEXA_LIR_CFG_H

// A function's control-flow graph beyond creation and edge addition
// (compiler/lir/vexa_lir.h): terminators, edge removal with the phi operands
// keyed by the edges, splitting and deleting blocks, the block iteration
// orders and the latch legalisation that gives every loop an edge to the
// exit.
//
// Phi operands are keyed by the CFG edge they come over, so an operation
// that moves an edge record keeps them; one that makes a new edge re-keys
// them. Every structural change clears the function's dominators_valid.
// Pointers come back NULL and flags false only when the pool is exhausted,
// or where said, when an expected edge is missing.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Walking a block's edges: predecessor edges run along the targets' in
// lists, successor edges along the sources' out lists.
inline lir_cfg_edge *lir_block_first_pred_edge(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[0]);
}

inline lir_cfg_edge *lir_block_first_succ_edge(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

inline lir_cfg_edge *lir_cfg_edge_next_pred(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[0]);
}

inline lir_cfg_edge *lir_cfg_edge_next_succ(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[1]);
}

inline lir_block *lir_cfg_edge_source(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[0]);
}

inline lir_block *lir_cfg_edge_target(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[1]);
}

// Removes every successor edge and stores kind. Kinds 1 and 2, and 3 with a
// value, branch on value: succs = [edge to target2 (taken 0), edge to
// target1 (taken 1)]. Kind 3 without a value jumps to target1. Kind 4 makes
// the block the exit, value its optional return-values node. Any other kind
// returns NULL with the edges gone and the kind stored.
lir_function *lir_block_set_terminator(lir_context *context, lir_block *block, uint32_t kind, lir_node *value,
                                       lir_block *target1, lir_block *target2);
bool lir_block_is_plain_jump(const lir_block *block);
// Unlinks the block and all its edges. Its nodes, the phi operands keyed by
// its edges and the CFG's entry and exit stay as they are: callers remove
// the nodes and operands first.
bool lir_block_delete(lir_cfg *cfg, lir_block *block);
// A removed first successor leaves the other with taken 0. Phi operands
// keyed by the edge stay.
void lir_cfg_remove_edge(lir_cfg_edge *edge);
// The operands keyed by the edge of every phi of its target; the values
// that lose a use may become unused. Whether anything was removed.
bool lir_cfg_edge_remove_phi_operands(lir_cfg_edge *edge);
// The uses keyed by the edge of every phi of its source, without unused
// updates. Whether anything was removed.
bool lir_cfg_edge_remove_phi_uses(lir_cfg_edge *edge);
// The phis of every successor of new_block: operands over an edge from
// old_block move to the edge new_block -> that successor, and payload block
// references to old_block become new_block. false, with the operand left
// on no edge, when new_block has no such edge.
bool lir_block_rekey_successor_phis(lir_block *old_block, lir_block *new_block);
// Moves every node behind node that node does not depend on, with the
// successor edges, terminator and control dependencies, into a new block
// that block jumps to. With fix_phis the successors' phis are re-keyed;
// NULL also when that finds an edge missing.
lir_block *lir_block_split(lir_block *block, lir_node *node, uint32_t fix_phis);
// Marks node and what it depends on in block: its operands there, their
// operands, and for pinned nodes their ordering predecessors there; a
// phi's incoming values are not followed. Nodes marked before are followed
// like those this call marks.
void lir_node_mark_block_dependencies(uint32_t mark, lir_node *node, lir_block *block);

// Block iteration. The post-order forms walk a fresh depth-first post-order
// of the blocks reachable from the entry; the list form every block from
// the newest to the oldest.
#define LIR_BLOCK_ITER_RPO 0u
#define LIR_BLOCK_ITER_PO 1u
#define LIR_BLOCK_ITER_LIST 2u

struct lir_block_iter {
    lir_block **blocks;
    lir_block *current;
    uint32_t count;
    uint32_t position;
    uint32_t mode;
};

bool lir_function_blocks_rpo_begin(cmpbep_pool *pool, lir_function *function, lir_block_iter *iter);
bool lir_function_blocks_po_begin(cmpbep_pool *pool, lir_function *function, lir_block_iter *iter);
void lir_function_blocks_list_begin(lir_function *function, lir_block_iter *iter);
// NULL at the end.
lir_block *lir_block_iter_next(lir_block_iter *iter);

// A jump latch whose every successor is a back-edge target (its post-order
// number is not smaller) gets an edge to the exit that is never taken;
// every other block is left alone. Reads po_number of the last numbering.
bool lir_block_legalize_latch(cmpbep_pool *pool, lir_function *function, lir_block *block);
// Makes the block branch on a constant true and adds its edge to the exit
// as the false successor, with an undef for every exit phi over it.
bool lir_block_add_fake_exit_edge(cmpbep_pool *pool, lir_function *function, lir_block *block);
// Values made outside the entry and exit blocks reach the exit's nodes
// through exit phis, so that a new predecessor of the exit can give them an
// undef.
bool lir_exit_block_route_outside_values(lir_context *context, lir_function *function, cmpbep_pool *pool);

#endif
