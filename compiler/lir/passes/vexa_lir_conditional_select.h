#ifndef VEXA_LIR_CONDITIONAL_SELECT_H
#define VEXA_LIR_CONDITIONAL_SELECT_H

// The conditional_select pass (lir_pass_conditional_select, declared with
// the other passes in compiler/lir/core/vexa_lir_pass.h) and the steps it is
// built of. false only when memory runs out; the function may then be left
// half rewritten.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Short-circuit merging, then if-conversion of the function.
bool lir_conditional_select_function(lir_context *context, cmpbep_pool *pool, lir_function *function);

// When side block t of q's branch holds nothing but one conditional
// operation (opcode 27 or 29) that is always enabled, the operation moves
// into q under q's branch condition (negated when t is the false target,
// t_is_false_target non-zero). An opcode 29 left with nothing to do in t
// also makes q's branch constant, so that t is never entered, and sets
// *branch_decided.
bool lir_select_hoist_guarded_op(lir_context *context, lir_block *q, lir_block *t, uint32_t t_is_false_target,
                                 bool *branch_decided);

// Drops the incoming values of the block's phis, then deletes the block. A
// NULL block is ignored.
bool lir_cfg_delete_block_with_phis(lir_cfg *cfg, lir_block *block);

#endif
