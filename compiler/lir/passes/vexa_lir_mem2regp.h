#ifndef VEXA_LIR_MEM2REGP_H
#define VEXA_LIR_MEM2REGP_H

// What the two halves of mem2reg share: the access collection and copy
// rewriting (vexa_lir_mem2reg.cpp) and the SSA construction over the slices
// (vexa_lir_mem2reg_ssa.cpp). Every record lives in the pass pool. A node's
// record hangs in scratch[0] and a block's in its scratch pointer, valid only
// while the node or block carries the walker's visitation mark.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

#define MEM2REG_CANDIDATE 0u
#define MEM2REG_NOT_PROMOTABLE 1u
#define MEM2REG_PROMOTED 2u

// Bytes [first, last] of an alloca, at most 16 of them, that become one SSA
// value of type (0 until an access gives one).
struct mem2reg_slice {
    mem2reg_slice *next;
    uint32_t first;
    uint32_t last;
    lir_type type;
    // Bit of the slice in the liveness vectors.
    uint32_t index;
    // Stores into the slice, then the stores bound so far.
    int32_t count;
    int32_t fill;
    // Stores plus phis, then the depth of the value stack.
    int32_t defs;
    int32_t depth;
    // The stores, then the value stack (defs + 1 entries).
    lir_node **items;
    // The last block whose accesses were weighed, and the slice's earliest
    // load or full store in it.
    lir_block *seen_block;
    lir_node *earliest;
};

struct mem2reg_alloca_state {
    uint32_t state;
    // Sorted by first byte, never overlapping.
    mem2reg_slice *slices;
};

// A load, store or phi of a promoted slice, with the bytes it covers.
struct mem2reg_access {
    mem2reg_slice *slice;
    uint32_t first;
    uint32_t last;
    // A load or full store: its node and the next such access of its block.
    lir_node *node;
    mem2reg_access *next_in_block;
};

struct mem2reg_block_state {
    // One bit per slice: read before any full store in the block, fully
    // stored in the block, live into the block.
    uint64_t *use;
    uint64_t *def;
    uint64_t *live_in;
    // The loads and full stores of the block, which decide its use bits
    // once every access is bound. A list rather than a dictionary per block:
    // a block's table outweighed the rest of its record many times over.
    mem2reg_access *accesses;
    uint8_t in_worklist;
    uint8_t visited;
    uint32_t undo_height;
};

struct mem2reg_walker {
    lir_context *context;
    lir_function *function;
    cmpbep_pool *pool;
    // Memory-copy node -> mem2reg_copy.
    cutils_ptrdict *copies;
    uint32_t node_mark;
    uint32_t block_mark;
    // Stores (generated ones included) and phis.
    uint32_t defs;
    uint32_t slice_count;
    // Every load and store bound to a slice in this iteration.
    cmpbep_ptr_array accesses;
    // The blocks holding a load or full store of a slice.
    cmpbep_ptr_array access_blocks;
};

inline bool mem2reg_has_record(const mem2reg_walker *w, const lir_node *node)
{
    return cmpbep_graph_node_is_marked(&node->header, w->node_mark);
}

inline void *mem2reg_record(const lir_node *node)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(node->scratch[0]));
}

inline void mem2reg_set_record(mem2reg_walker *w, lir_node *node, void *record)
{
    cmpbep_graph_node_set_mark(&node->header, w->node_mark);
    node->scratch[0] = reinterpret_cast<uintptr_t>(record);
}

// The slice that holds all of [first, last], or NULL.
mem2reg_slice *mem2reg_find_slice(mem2reg_slice *slices, uint32_t first, uint32_t last);
mem2reg_block_state *mem2reg_block_state_get(mem2reg_walker *w, lir_block *block);
// Sets each block's use bits from its bound accesses: a slice is used when
// its earliest load or full store in the block is a load.
void mem2reg_mark_uses(mem2reg_walker *w);
// Liveness, phi placement and renaming of every slice of the promoted
// allocas. false when memory runs out or an invariant breaks.
bool mem2reg_build_ssa(mem2reg_walker *w, mem2reg_alloca_state *const *promoted, uint32_t count);

#endif
