#ifndef VEXA_LIR_CSE_H
#define VEXA_LIR_CSE_H

// What the cse_nodes pass is made of (lir_pass_cse_nodes, vexa_lir_pass.h):
// its state and the three steps that tests drive one by one.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

#define CSE_BUCKET_COUNT 28u
// A bucket takes nodes while it holds at most this many.
#define CSE_BUCKET_FILL_LIMIT 100u
// The user lists of merged uniform loads are followed this deep at most.
#define CSE_USER_DEPTH_LIMIT 6u
// The depth limits of the hash filter and the structural comparison.
#define CSE_HASH_DEPTH 4u
#define CSE_EQUAL_LIMIT 12u

// A {next, node} cell of the bucket and user lists.
struct cse_node_cell {
    cse_node_cell *next;
    lir_node *node;
};

// The nodes of one bucket: the first one added, then the others from the
// most recent back to the second.
struct cse_bucket {
    cse_node_cell *head;
    uint32_t count;
};

// One symbol and constant index read by uniform loads.
struct cse_load_group {
    cse_load_group *next;
    // The loads with the largest element size and the most lanes so far.
    lir_node *widest;
    lir_node *most_lanes;
    // The one load that replaces them all, once built.
    lir_node *combined;
    // The opcode-185 index; -1 for opcode 188.
    int32_t index;
    uint32_t opcode;
};

struct cse_state {
    lir_context *context;
    lir_function *function;
    cmpbep_pool *pool;
    // System values and qualifying uniform loads, in the order met.
    cmpbep_ptr_set unique;
    // Symbol -> its list of cse_load_group.
    cutils_ptrdict *symbols;
    // Value that replaced a uniform load -> cse_node_cell list of the
    // load's former users.
    cutils_ptrdict *merged_users;
    // Duplicate -> survivor, and the number of its entries.
    cutils_ptrdict *map;
    uint32_t map_count;
    // Duplicates whose survivor is pinned.
    cmpbep_ptr_set replaced_pinned;
    cse_bucket buckets[CSE_BUCKET_COUNT];
    // The block being bucketed, and the stamp of the address operand trees
    // already in its bucket 0.
    lir_block *block;
    uint32_t mark;
    // The explicit stack of the address operand walk.
    lir_node **stack;
    uint32_t stack_capacity;
};

// Fresh state over the function, every table from the pool. false when the
// pool is exhausted.
bool cse_state_init(cse_state *state, lir_context *context, lir_function *function, cmpbep_pool *pool);
// The node joins the bucket unless it is full; false when no list cell can
// be had.
bool cse_bucket_append(cse_state *state, uint32_t bucket, lir_node *node);
// The operand tree of an address from node on, within the block being
// bucketed (state->block), into bucket 0: each node once (state->mark),
// after its operands.
bool cse_collect_address_operands(cse_state *state, lir_node *node);
// Merges equal users down the lists as deep as they stay equal, below a
// survivor whose block dominates the others'; *deeper is left set when
// nothing was merged at this depth or below.
bool cse_merge_dominated_users(cse_state *state, cse_node_cell *users, uint32_t depth, bool *deeper);
// The bucket of a node by its opcode and operands, or -1 for none.
int32_t cse_bucket_of(const lir_node *node);

#endif
