#ifndef VEXA_LIR_SIMPLIFY_H
#define VEXA_LIR_SIMPLIFY_H

// The one per-node simplifier of LIR and the late expansion it applies
// first. Whoever builds a node and wants it in canonical form hands it to
// lir_simplify_and_fold_node and continues with the node that comes back.

#include "compiler/lir/vexa_lir.h"

// Expansion, then constant folding, then the algebraic rules. Returns the
// node standing for the given one (the node itself when nothing changed);
// when that is another node, every use of the given one has already moved
// to it. NULL only when building a node failed.
lir_node *lir_simplify_and_fold_node(lir_context *context, lir_node *node);

// Rewrites a compound operation (divide, subtract, integer negate, the
// 16-bit forms of acos, asin, atan and atan2, degrees, radians, mod, mix,
// smoothstep, step, cross, distance, faceforward, reflect, refract) into
// basic operations in the node's block. Returns the replacement (simplified
// as it was built, except for mix), the node itself when no rule applies,
// NULL when building a node failed. It moves no uses.
lir_node *lir_expand_node(lir_context *context, lir_node *node);

#endif
