#ifndef VEXA_LIR_FOLDP_H
#define VEXA_LIR_FOLDP_H

// What the folder's lane evaluators share.

#include <stdint.h>

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/fold/vexa_lir_fold.h"

// The most lanes a folded constant has.
#define LIR_FOLD_MAX_LANES 16u

// The node's lane count, or 0 when its type is wider than the 16-lane
// result buffer (a mistyped node, left unfolded).
uint32_t lirp_fold_lane_count(const lir_node *node);

// Lane i of constant operand `index` read as `bytes` bytes, zero-extended;
// lanes past the end of the operand read as 0.
uint64_t lirp_fold_operand_lane(const lir_node *node, uint32_t index, uint32_t i, uint32_t bytes);

// The lanes packed at the size class (0 to 3) into a zero-filled 16-lane
// buffer, each cut to the lane width, and built as a constant of the node's
// type in the node's block; NULL when it cannot be allocated.
lir_node *lirp_fold_build(lir_context *context, const lir_node *node, uint32_t size_class, const uint64_t *lanes);

#endif
