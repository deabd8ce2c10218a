#ifndef VEXA_LIR_TEX_PASSES_H
#define VEXA_LIR_TEX_PASSES_H

// The services of the texture passes that tests and other passes may ask
// for on their own: the uniformity test of the texture rewrites and the
// full-precision rebuild of texture coordinates.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"
#include "cutils/vexa_cutils_dict.h"

// Whether the node computes the same value in every invocation: built from
// constants, symbol addresses, pointers and references and uniform reads
// (CMPBE_OP_MEM_194) alone, nothing pinned on the way. Positive answers
// are memoised with the mark on every node they covered. The walk follows
// operands through the nodes' first scratch words, not the machine stack.
bool lir_node_is_invocation_invariant(lir_node *node, uint32_t mark);

// One run of the full-precision rebuild: each node whose promotion is known
// carries the mark and holds its promotion in its first scratch word; the
// dictionary maps each rebuilt node to its 32-bit replacement.
struct lir_promotion_state {
    lir_context *context;
    cutils_ptrdict *rebuilt;
    uint32_t mark;
};

// The node to use where the node's value is wanted at 32-bit float
// precision: a 32-bit copy of the expression over the varyings it reads, or
// the node itself when nothing in it reads a narrow varying. NULL when
// memory ran out.
lir_node *lir_promote_to_full_precision(lir_promotion_state *state, lir_node *node);

#endif
