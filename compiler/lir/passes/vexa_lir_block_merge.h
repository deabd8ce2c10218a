#ifndef VEXA_LIR_BLOCK_MERGE_H
#define VEXA_LIR_BLOCK_MERGE_H

// What the two block-merging passes share (optimize_basic_block_sequences
// in vexa_lir_block_sequences.cpp, optimize_basic_block_joins in
// vexa_lir_block_joins.cpp): moving one block's nodes behind another's with
// the side-effect order rebuilt over both.

#include "compiler/lir/vexa_lir.h"

// The pinned nodes of from and then of to, each set in block order, lose
// their ordering edges and get them back from a memory-order tracker; then
// every node of from but its phis moves to the end of to. false when the
// tracker runs out of memory.
bool lir_block_merge_nodes_into(cmpbep_pool *pool, lir_context *context, lir_block *from, lir_block *to);

// The number of predecessor and successor edges of a block.
uint32_t lir_block_pred_count(const lir_block *block);
uint32_t lir_block_succ_count(const lir_block *block);

#endif
