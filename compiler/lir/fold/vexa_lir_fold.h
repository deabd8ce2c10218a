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

// Width conversions that lay the bits out anew, from operand 0's lane
// width to the node's: widen_high puts the lane in the top bits of a wider
// one, int_to_bool gives all ones for a non-zero lane (every pair), sext
// and zext extend to a wider width (zext also copies at the same width),
// bitcast copies the bytes. Other width pairs, classes above 64 bits and
// a bitcast whose two sizes differ are mistyped and stay unfolded.
lir_node *lir_fold_widen_high(lir_context *context, lir_node *node);
lir_node *lir_fold_int_to_bool(lir_context *context, lir_node *node);
lir_node *lir_fold_sext(lir_context *context, lir_node *node);
lir_node *lir_fold_zext(lir_context *context, lir_node *node);
lir_node *lir_fold_bitcast(lir_context *context, lir_node *node);

// Lane selections, lanes as bit patterns of the node's width. The swizzle
// (selector bytes: an operand-0 lane, -1 for an unused lane, which repeats
// the first used selector's lane, or lane 0) returns operand 0 itself when
// nothing moves and the types agree. combine takes lane i of the operand
// that selector i names. extract_dyn takes the lane of operand 0 named by
// lane 0 of operand 1, unsigned, modulo the lane count (a 3-lane vector
// wraps the index at 4 first). A selector naming no lane or no operand
// leaves the node unfolded.
lir_node *lir_fold_swizzle(lir_context *context, lir_node *node);
lir_node *lir_fold_combine(lir_context *context, lir_node *node);
lir_node *lir_fold_extract_dyn(lir_context *context, lir_node *node);

// Signed and unsigned maximum and minimum; an operand 1 of exactly one
// lane bounds every lane. The signed clamp x > lo ? min(x, hi) : lo, lane
// by lane, at every width 8 to 64 bits.
lir_node *lir_fold_smax(lir_context *context, lir_node *node);
lir_node *lir_fold_smin(lir_context *context, lir_node *node);
lir_node *lir_fold_umax(lir_context *context, lir_node *node);
lir_node *lir_fold_umin(lir_context *context, lir_node *node);
lir_node *lir_fold_iclamp(lir_context *context, lir_node *node);

// Shifts by the count modulo the lane width, lane by lane; the counts of
// leading sign bits (the sign bit included), leading zeros and set bits.
lir_node *lir_fold_ashr(lir_context *context, lir_node *node);
lir_node *lir_fold_lshr(lir_context *context, lir_node *node);
lir_node *lir_fold_shl(lir_context *context, lir_node *node);
lir_node *lir_fold_cls(lir_context *context, lir_node *node);
lir_node *lir_fold_clz(lir_context *context, lir_node *node);
lir_node *lir_fold_popcount(lir_context *context, lir_node *node);

// The two-operand bitwise operations on raw lane bits at the node's lane
// width (classes above 64 bits as 64-bit lanes); andnot and ornot
// complement operand 1. Complements stay within the lane width.
lir_node *lir_fold_bitwise_and(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_andnot(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_nand(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_nor(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_or(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_ornot(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_xnor(lir_context *context, lir_node *node);
lir_node *lir_fold_bitwise_xor(lir_context *context, lir_node *node);

// Float lanes (binary16, 32 or 64 by the node's class; 8-bit lanes have no
// float format and stay unfolded). fadd rounds to nearest even with the
// canonical default NaN. frcp is the GPU's reciprocal: binary16 by the
// half-precision model, binary32 by the instruction model of the compile's
// target made afresh for every lane (NULL when it cannot be made), binary64
// by the special-function unit's. fabs clears the sign bit. fmax and fmin
// ignore a NaN operand, fmax_nan returns it, NaNs keep their bits; a tie
// (+0 against -0 too) gives operand 0 for the maxima, operand 1 for fmin.
lir_node *lir_fold_fadd(lir_context *context, lir_node *node);
lir_node *lir_fold_frcp(lir_context *context, lir_node *node);
lir_node *lir_fold_fabs(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax(lir_context *context, lir_node *node);
lir_node *lir_fold_fmax_nan(lir_context *context, lir_node *node);
lir_node *lir_fold_fmin(lir_context *context, lir_node *node);

// Float multiply, roundings, scaling, clamps and the dot product, lane by
// lane in the node's format (binary16, 32 or 64 by its class; 8-bit lanes
// and classes above 64 bits stay unfolded), with the evaluator's rules: the
// product rounded to nearest even (a binary32 one computed exactly first),
// default NaNs of payload 0. The roundings to an integral value are toward
// +infinity (ceil), -infinity (floor), nearest even, nearest away from zero
// and toward zero (trunc); NaNs come back quiet, zeros keep their sign.
lir_node *lir_fold_float_mul(lir_context *context, lir_node *node);
lir_node *lir_fold_float_ceil(lir_context *context, lir_node *node);
lir_node *lir_fold_float_floor(lir_context *context, lir_node *node);
lir_node *lir_fold_float_round_even(lir_context *context, lir_node *node);
lir_node *lir_fold_float_round_away(lir_context *context, lir_node *node);
lir_node *lir_fold_float_trunc(lir_context *context, lir_node *node);
// Operand 0 times 2 to the operand 1 lane, toward zero for ldexp_rtz and to
// nearest even for ldexp: binary16 with the exponent lane read unsigned
// (0 to 65535), binary32 with it read signed; 64-bit lanes stay.
lir_node *lir_fold_float_ldexp(lir_context *context, lir_node *node);
// max(x, +0), min(max(x, +0), 1) and min(max(x, -1), 1) through the
// NaN-propagating maximum and minimum, which order -0 below +0: a NaN lane
// gives itself made quiet, -0 gives +0 at a zero bound.
lir_node *lir_fold_float_max_zero(lir_context *context, lir_node *node);
lir_node *lir_fold_float_saturate(lir_context *context, lir_node *node);
lir_node *lir_fold_float_clamp_signed(lir_context *context, lir_node *node);
// Lane 0 of the result: from +0, for each lane of operand 0 in order, the
// sum plus the product of the two operands' lanes, each product and each
// partial sum rounded to nearest even; the other lanes are +0. binary16 and
// binary32 only.
lir_node *lir_fold_float_dot(lir_context *context, lir_node *node);

// The transcendental functions as the GPU computes them, binary32 lanes
// only (binary16 and 64-bit ones stay unfolded): exp2, log2 and sqrt by
// the special-function unit model's code (SFU_CODE_EXP2, _LOG2, _SQRT; any
// other code leaves the node), pow by its two steps, the base as it is.
lir_node *lir_fold_sfu_unary(lir_context *context, lir_node *node, int32_t code);
lir_node *lir_fold_float_pow(lir_context *context, lir_node *node);
// The inverse square root: binary32 lanes by the instruction model of the
// compile's target, one model for the node (NULL when it cannot be made,
// and when the constant cannot; the model is released either way), binary64
// lanes by the special-function unit's estimate; other lanes stay.
lir_node *lir_fold_float_rsqrt(lir_context *context, lir_node *node);

// The binary16 lane test of fcmp by condition code: 10 =, 11 != (true when
// unordered), 12 >=, 13 > (false when unordered), 14 <=, any other <;
// 0xFFFF when it holds, else 0.
uint16_t lir_fold_lane_fcmp_16(uint32_t code, uint16_t a, uint16_t b);

// Conversions with a float side, by the soft-float library; the rounding
// immediate (modes through lir_rounding_mode_map) serves float_narrow, the
// float-to-integer conversions, which saturate at the lane's range (NaN
// gives 0), and the integer-to-float ones, which reach a narrower float
// through the wider format with a rounding at each step. float_widen and
// float_narrow fold only pairs that widen or narrow; a float side of 8 bits
// or above 64 leaves the node.
lir_node *lir_fold_float_widen(lir_context *context, lir_node *node);
lir_node *lir_fold_float_narrow(lir_context *context, lir_node *node);
lir_node *lir_fold_bool_to_float(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_bool(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_sint(lir_context *context, lir_node *node);
lir_node *lir_fold_float_to_uint(lir_context *context, lir_node *node);
lir_node *lir_fold_sint_to_float(lir_context *context, lir_node *node);
lir_node *lir_fold_uint_to_float(lir_context *context, lir_node *node);

// The derivative of a constant: +0 in every lane of the node's type, the
// operand not read.
lir_node *lir_fold_derivative_zero(lir_context *context, lir_node *node);

// The folder's dispatcher: the node unchanged when an operand is not a
// constant, the opcode is 220 or above or has no evaluator here; otherwise
// the evaluator's result.
lir_node *lir_fold_constant_node(lir_context *context, lir_node *node);

// The node standing for the value once its operand tree is folded: the
// node itself, an existing value or a new constant; NULL when the folder
// failed. Operands are folded first (any block, depth unbounded, no
// machine stack used) and their uses moved to their results; each node is
// folded once per visit mark, its result memoised in its scratch word.
// A phi is not looked into: one of a single operand stands for it and is
// made an undef.
lir_node *lir_fold_value_tree(lir_context *context, uint32_t mark, lir_node *node);

// The algebraic rules of node simplification: a cheaper node computing the
// same value (an operand, a constant or a new node), the node itself when
// no rule applies, NULL when building a node failed. It moves no uses.
lir_node *lir_simplify_node(lir_context *context, lir_node *node);

#endif
