#ifndef VEXA_LIR_PASS_H
#define VEXA_LIR_PASS_H

// What a per-function LIR pass is handed by the pass runner.

#include "compiler/lir/vexa_lir.h"

// The compile context, a temporary pool the runner made for this pass run,
// and the function the pass works on.
struct lir_pass_record {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *function;
};

// Whether the function's CFG held at most one block in its last computed
// order.
bool lir_pass_function_is_single_block(const lir_pass_record *record);

#endif
