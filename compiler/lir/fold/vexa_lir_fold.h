#ifndef VEXA_LIR_FOLD_H
#define VEXA_LIR_FOLD_H

// The constant folder's lane evaluators. Each takes a node whose operands
// are all constants and returns a new constant in the node's block holding
// the value the GPU would compute, bit-exactly (lanes as bit patterns, never
// through the host's float unit). The node and its operands are never
// changed; replacing the node's uses is the caller's business. An evaluator
// returns the node itself when it declines to fold it, and NULL only when
// the constant cannot be allocated.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Integer arithmetic wraps in the node's lane width (8 to 64 bits).
lir_node *lir_fold_iadd(lir_context *context, lir_node *node);
lir_node *lir_fold_isub(lir_context *context, lir_node *node);
lir_node *lir_fold_imul(lir_context *context, lir_node *node);
// Division: b = 0 gives all ones; signed, the most negative value over -1
// gives itself, otherwise the quotient is truncated toward zero. 64-bit
// lanes divide at 64 bits by the same rules.
lir_node *lir_fold_sdiv(lir_context *context, lir_node *node);
lir_node *lir_fold_udiv(lir_context *context, lir_node *node);
// The float sign bit inverted, NaNs and zeros included (16 to 64 bits).
lir_node *lir_fold_fneg(lir_context *context, lir_node *node);

// A lane test: (the node's immediate, lane a, lane b) -> all ones of the lane
// width when it holds, else 0.
typedef uint16_t (*lir_fold_lane_pred_16)(uint32_t imm, uint16_t a, uint16_t b);
typedef uint32_t (*lir_fold_lane_pred_32)(uint32_t imm, uint32_t a, uint32_t b);
typedef uint64_t (*lir_fold_lane_pred_64)(uint32_t imm, uint64_t a, uint64_t b);

// Bit-pattern equality (immediate 0) or inequality (any other immediate).
uint16_t lir_fold_lane_eq_16(uint32_t flag, uint16_t a, uint16_t b);
uint32_t lir_fold_lane_eq_32(uint32_t flag, uint32_t a, uint32_t b);
uint64_t lir_fold_lane_eq_64(uint32_t flag, uint64_t a, uint64_t b);
// Integer comparison by condition code: 0 =, 1 !=, 2-5 signed >=, >, <=, <,
// 6-8 unsigned >=, >, <=, any other code unsigned <.
uint16_t lir_fold_lane_icmp_16(uint32_t code, uint16_t a, uint16_t b);
uint32_t lir_fold_lane_icmp_32(uint32_t code, uint32_t a, uint32_t b);
uint64_t lir_fold_lane_icmp_64(uint32_t code, uint64_t a, uint64_t b);

// The reductions: the test over operand lanes 0 to n - 1 (every lane holds,
// or some lane does), the answer broadcast to every result lane. Lanes after
// the deciding one are not examined.
lir_node *lir_fold_cmp_all_16(lir_context *context, lir_node *node, lir_fold_lane_pred_16 pred);
lir_node *lir_fold_cmp_any_16(lir_context *context, lir_node *node, lir_fold_lane_pred_16 pred);
lir_node *lir_fold_cmp_all_32(lir_context *context, lir_node *node, lir_fold_lane_pred_32 pred);
lir_node *lir_fold_cmp_any_32(lir_context *context, lir_node *node, lir_fold_lane_pred_32 pred);
lir_node *lir_fold_cmp_all_64(lir_context *context, lir_node *node, lir_fold_lane_pred_64 pred);
lir_node *lir_fold_cmp_any_64(lir_context *context, lir_node *node, lir_fold_lane_pred_64 pred);

// Width conversions from operand 0's lane width to the node's. A non-zero
// source lane is one with any bit set. bool_widen folds only widenings and
// the narrowings only narrowings; other width pairs are mistyped nodes and
// are returned unfolded. bool_to_int folds every pair.
lir_node *lir_fold_bool_widen(lir_context *context, lir_node *node);
lir_node *lir_fold_bool_to_int(lir_context *context, lir_node *node);
lir_node *lir_fold_itrunc(lir_context *context, lir_node *node);
lir_node *lir_fold_narrow_high(lir_context *context, lir_node *node);
lir_node *lir_fold_sat_narrow_s(lir_context *context, lir_node *node);
lir_node *lir_fold_sat_narrow_u(lir_context *context, lir_node *node);

// The folder's dispatcher: the node unchanged when an operand is not a
// constant, the opcode is 220 or above or has no evaluator here; otherwise
// the evaluator's result.
lir_node *lir_fold_constant_node(lir_context *context, lir_node *node);

#endif
