#ifndef VEXA_LIR_GEN_GUARD_H
#define VEXA_LIR_GEN_GUARD_H

// The guard that keeps helper invocations of fragment shaders from writing
// memory on GPUs that would let them.

#include "compiler/lir/vexa_lir.h"

// Operands of the widest node the guard wraps.
#define LIR_GEN_GUARD_MAX_OPERANDS 16u

// The node itself when no guard applies (not a fragment shader, no memory
// write, or a GPU without hardware issue 8), else what replaces it: the call
// of the shape's wrapper (made on first need and shared), or the call's
// result for a node that also reads; the node becomes an undef. The SPIR-V
// back end's module gets "gfx.needs_side_effect_guard". NULL when the pool
// is exhausted.
lir_node *lir_gen_side_effect_guard(lir_context *context, lir_node *node);

#endif
