#ifndef VEXA_LIR_PASS_H
#define VEXA_LIR_PASS_H

// The LIR pass runner and what it hands a per-function pass.

#include "compiler/lir/vexa_lir.h"

// The compile context, a temporary pool the runner made for this pass run,
// and the function the pass works on.
struct lir_pass_record {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *function;
};

// A per-function pass: false fails the compile.
typedef bool (*lir_pass_function)(lir_pass_record *record);

// What the runner needs of the compile.
struct lir_pass_run_state {
    lir_context *context;
};

// Whether the function's CFG held at most one block in its last computed
// order.
bool lir_pass_function_is_single_block(const lir_pass_record *record);

// Runs the entries of the list in order, each when its predicate is NULL
// or accepts the compile, stopping with false when a pass fails. A pass is
// found by its name; a per-function pass runs on every function of the
// module with a record, the function's unused nodes are removed after each
// call and the dominators of every function recomputed after the pass.
bool lir_run_pass_list(lir_pass_run_state *state, lir_gles_pass_list list);

#endif
