#ifndef VEXA_LIR_CLAMP_H
#define VEXA_LIR_CLAMP_H

// The wide-type test of the special-function callers and the float clamp
// builders.

#include "compiler/lir/vexa_lir.h"

// false for a node without a value; otherwise whether its type is wider
// than 128 bits.
bool lir_node_type_is_wide(const lir_node *node);
// CMPBE_OP_FCLAMP (x, lo, hi) of x's type in x's block, over constants of
// x's lanes and size class; NULL when a constant or the node cannot be made.
lir_node *lir_build_fclamp_const(lir_context *context, lir_node *x, double lo, double hi);
// CMPBE_OP_FMAX (x, 0.0) of x's type at the end of x's block, unchained.
lir_node *lir_build_fmax_zero(lir_context *context, lir_node *x);

#endif
