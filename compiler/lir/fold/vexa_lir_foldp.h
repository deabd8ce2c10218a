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

// The size class the integer rules work at: the node's, the classes above
// 64 bits read as 64-bit lanes.
uint32_t lirp_fold_int_class(const lir_node *node);

// A lane rule: lanes a and b of operands 0 and 1 at the size class,
// zero-extended (b is 0 for a one-operand node); the result is cut to the
// lane width when built.
typedef uint64_t (*lirp_fold_rule)(uint64_t a, uint64_t b, uint32_t size_class);

// The rule over the node's lanes, operands and result at the size class.
lir_node *lirp_fold_binary(lir_context *context, lir_node *node, uint32_t size_class, lirp_fold_rule rule);

// The width pairs (operand 0's size class, the node's) a conversion
// defines.
enum lirp_fold_pairs { LIRP_FOLD_WIDER, LIRP_FOLD_NOT_NARROWER, LIRP_FOLD_NARROWER, LIRP_FOLD_EVERY_PAIR };

// A conversion lane rule: lane x of operand 0 zero-extended, its class and
// the result's; the result is cut to the result width when built.
typedef uint64_t (*lirp_fold_width_rule)(uint64_t x, uint32_t from_class, uint32_t to_class);

// Operand 0's lanes at its own class through the rule into lanes of the
// node's class. A pair outside `pairs` or a class above 64 bits would read
// or write a lane at a width other than its own: the node stays.
lir_node *lirp_fold_convert(lir_context *context, lir_node *node, lirp_fold_pairs pairs, lirp_fold_width_rule rule);

// The dispatcher's own folds. Lane-wise comparisons at the result's lane
// width: integer condition codes, or (not integer) bit-pattern equality
// for a zero immediate and inequality for any other.
lir_node *lirp_fold_lane_compare(lir_context *context, lir_node *node, bool integer);

// How a float comparison's lanes make the result.
enum lirp_fold_reduction_kind { LIRP_FOLD_REDUCE_NONE, LIRP_FOLD_REDUCE_ALL, LIRP_FOLD_REDUCE_ANY };

// Float comparisons by condition code on binary16, 32 or 64 lanes of the
// result's width, lane-wise or one answer in every lane (stopping at the
// deciding lane); 8-bit lanes have no float format and stay.
lir_node *lirp_fold_float_compare(lir_context *context, lir_node *node, lirp_fold_reduction_kind reduce);

// Boolean narrowing keeps the low bits; a pair that does not narrow stays.
lir_node *lirp_fold_bool_narrow(lir_context *context, lir_node *node);

// (operand 0 AND operand 2) OR (operand 1 AND NOT operand 2), lane-wise.
lir_node *lirp_fold_bit_select(lir_context *context, lir_node *node);

#endif
