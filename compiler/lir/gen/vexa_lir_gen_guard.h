#ifndef VEXA_LIR_GEN_GUARD_H
#define VEXA_LIR_GEN_GUARD_H

// The guard that keeps helper invocations of fragment shaders from writing
// memory on GPUs that would let them.

#include "compiler/lir/vexa_lir.h"

// The node itself when no guard applies, else what replaces it: the call of
// the guarded copy, or its result. NULL when the pool is exhausted.
lir_node *lir_gen_side_effect_guard(lir_context *context, lir_node *node);

// Test hook of the stand-in: when set, it answers for the guard.
extern lir_node *(*lir_gen_side_effect_guard_standin_hook)(lir_context *context, lir_node *node);

#endif
