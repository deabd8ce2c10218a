#ifndef VEXA_LIR_EVAL_H
#define VEXA_LIR_EVAL_H

// The LIR evaluator: runs one function on the compile thread as an
// interpreter, bit-exactly as the GPU would compute it (floats as IEEE
// patterns through the soft-float library and the GPU models, never the
// host's unit), so that loop trip counts can be found by simulation.
//
// Values: up to 16 lanes of 8, 16, 32 or 64 bits, lane 0 first, little
// endian; booleans are all ones or zero at their lane width. While a run is
// active every node it reached holds its value buffer in its second scratch
// word; the buffer is the run's only when the node carries the run's visit
// mark, so buffers of earlier runs (and other walks' scratch data) are never
// read as values. Buffers live in the run's pool until it is released.
//
// Operands are read through operand views: pseudo constant nodes of the
// context (CMPBE_OP_CONSTANT, the operand's type, lanes = the operand's
// buffer), so every handler reads operands as it reads constants.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// At most this many operands can be viewed and values returned.
#define LIR_EVAL_MAX_VIEWS 16u

// A node the evaluator does not compute itself (it must write the node's
// value buffer before returning true), or the report of an evaluated node;
// false stops the run.
typedef bool (*lir_eval_callback)(lir_node *node, void *data);

// Runs the function, which takes no arguments, from its entry block for at
// most max_steps node evaluations. *incomplete is set at the start and
// cleared when the run reaches a return-values node or an exit or return
// terminator; a return-values node fills the first min(max_results, return
// count, 16) entries of results with pseudo constant nodes whose lanes are
// the returned values. Any other end (budget, a node nothing evaluates, a
// refused callback, another terminator kind, a missing edge or phi operand,
// an operand without a value of this run, no free visit mark, a cycle of
// blocks without nodes) leaves *incomplete set. false only when the pool is
// exhausted. One run per context at a time.
bool lir_eval_function(lir_context *context, cmpbep_pool *pool, lir_function *function, uint32_t max_results,
                       lir_node **results, int32_t max_steps, bool *incomplete, lir_eval_callback unhandled,
                       void *unhandled_data, lir_eval_callback after_node, void *after_node_data);

// Computes one node whose buffer is allocated and whose operands hold their
// values into its buffer; false when the operation is not evaluable here
// (the buffer is then untouched). The context's node under evaluation is
// the node during the call and NULL afterwards.
bool lir_eval_node(lir_context *context, lir_node *node);

// Operand i of the node presented in view slot i of the node's context;
// NULL when there is no such operand, it has no value buffer, i is 16 or
// more, or no run has made the views.
lir_node *lir_eval_operand_view(lir_node *node, uint32_t i);

// Copy the result type's lane count (at most 16) of 1-, 2-, 4- or 8-byte
// lanes into the buffer of *current, never past that buffer's end, and
// return *current (NULL when there is none).
lir_node *lir_eval_store_lanes_8(lir_node **current, lir_type type, const uint8_t *lanes);
lir_node *lir_eval_store_lanes_16(lir_node **current, lir_type type, const uint16_t *lanes);
lir_node *lir_eval_store_lanes_32(lir_node **current, lir_type type, const uint32_t *lanes);
lir_node *lir_eval_store_lanes_64(lir_node **current, lir_type type, const uint64_t *lanes);

// Handlers: (context, node) -> the node under evaluation when the value was
// written, NULL when it was not evaluated. Integers wrap; floats round to
// nearest even with default-NaN payload 0.
lir_node *lir_eval_iadd(lir_context *context, lir_node *node);
lir_node *lir_eval_isub(lir_context *context, lir_node *node);
lir_node *lir_eval_imul(lir_context *context, lir_node *node);
// Signed quotient toward zero; b = 0 gives all ones, the most negative value
// over -1 gives itself. 16- and 32-bit lanes whatever the node's type.
lir_node *lir_eval_sdiv_16(lir_context *context, lir_node *node);
lir_node *lir_eval_sdiv_32(lir_context *context, lir_node *node);
// binary16, 32, 64 by the node's size class; 8-bit lanes are not evaluated.
lir_node *lir_eval_fadd(lir_context *context, lir_node *node);
// The binary32 product is the exact one rounded once.
lir_node *lir_eval_fmul(lir_context *context, lir_node *node);
// The sign bit inverted, NaNs included.
lir_node *lir_eval_fneg(lir_context *context, lir_node *node);
// The GPU's reciprocal: binary16 and binary64 through their kernels,
// binary32 through the model of the context's target (one per lane); not
// evaluated for 8-bit lanes or when the model cannot be made.
lir_node *lir_eval_frcp(lir_context *context, lir_node *node);
// The GPU's inverse square root, binary32 (one model per node) and binary64;
// binary16 and 8-bit lanes are not evaluated.
lir_node *lir_eval_frsq(lir_context *context, lir_node *node);
// Exact widenings of operand 0's lanes, the node's lane count.
lir_node *lir_eval_fext_f16_f32(lir_context *context, lir_node *node);
lir_node *lir_eval_fext_f32_f64(lir_context *context, lir_node *node);

// Conversions with a float lane, under the node's rounding immediate
// mapped by lir_rounding_mode_map (0 toward +infinity, 1 toward -infinity,
// 2 toward zero, 3 nearest even; anything else toward zero). No 8-bit
// float lanes: such an operand (or integer-to-float result) is not
// evaluated.
// Exact binary16 to binary64 widening.
lir_node *lir_eval_fext_f16_f64(lir_context *context, lir_node *node);
// Narrowings; not evaluated unless the operand has the named format.
lir_node *lir_eval_fnarrow_f32_f16(lir_context *context, lir_node *node);
lir_node *lir_eval_fnarrow_f64_f16(lir_context *context, lir_node *node);
lir_node *lir_eval_fnarrow_f64_f32(lir_context *context, lir_node *node);
// All ones where the lane is neither +0 nor -0 (NaNs are true), at every
// result lane size.
lir_node *lir_eval_float_to_bool(lir_context *context, lir_node *node);
// Saturating, NaN gives 0: converted in the wider of the operand's format
// and the result's (the operand widened exactly), then clamped to the
// result's range.
lir_node *lir_eval_ftosi(lir_context *context, lir_node *node);
lir_node *lir_eval_ftoui(lir_context *context, lir_node *node);
// The operand lane sign- or zero-extended, converted in the wider of its
// integer format (8-bit as 16-bit) and the result's float format, then
// narrowed to the result's under the same mode (rounded twice).
lir_node *lir_eval_sitofp(lir_context *context, lir_node *node);
lir_node *lir_eval_uitofp(lir_context *context, lir_node *node);

// Float lanes of the node's format (binary16, 32, 64; not evaluated for
// 8-bit lanes); NaNs are told by their bits and passed on unchanged.
// The sign bit cleared.
lir_node *lir_eval_fabs(lir_context *context, lir_node *node);
// The larger lane, a NaN operand yielding the other operand (a on a tie of
// equal values or zeros).
lir_node *lir_eval_fmax(lir_context *context, lir_node *node);
// The larger lane, a NaN operand (a first) yielding itself.
lir_node *lir_eval_fmax_nan(lir_context *context, lir_node *node);
// The smaller lane, a NaN operand yielding the other operand (b on a tie).
lir_node *lir_eval_fmin(lir_context *context, lir_node *node);
// Rounded toward +infinity to an integral value; NaNs come back quiet.
lir_node *lir_eval_ceil(lir_context *context, lir_node *node);
// Operand 0 times 2 to the power of operand 1's signed lane, nearest even
// (CMPBE_OP_LDEXP) or toward zero (CMPBE_OP_LDEXP_RTZ); binary16 and
// binary32 lanes only.
lir_node *lir_eval_ldexp(lir_context *context, lir_node *node);
// The special-function unit model (sfu_eval, modifier 3) on binary32
// lanes, which is what the GPU computes; other lane formats are not
// evaluated. sfu_unary takes SFU_CODE_EXP2, SFU_CODE_LOG2 or SFU_CODE_SQRT
// (any other code is not evaluated); pow runs the pow stage and its finish.
lir_node *lir_eval_sfu_unary(lir_context *context, lir_node *node, int32_t code);
lir_node *lir_eval_sfu_binary(lir_context *context, lir_node *node);

// Per bit: operand 0 where operand 2 has a 1, operand 1 where it has a 0;
// 8-, 16-, 32- and 64-bit lanes whatever the node's type.
lir_node *lir_eval_bitselect_8(lir_context *context, lir_node *node);
lir_node *lir_eval_bitselect_16(lir_context *context, lir_node *node);
lir_node *lir_eval_bitselect_32(lir_context *context, lir_node *node);
lir_node *lir_eval_bitselect_64(lir_context *context, lir_node *node);
// The operand's bytes read as the node's lanes; bytes past the operand's
// value read as zero. Not evaluated for a size class above 64 bits.
lir_node *lir_eval_bitcast(lir_context *context, lir_node *node);
// All ones where the operand lane is non-zero, at a wider lane size; not
// evaluated when the node's lanes are not wider.
lir_node *lir_eval_bool_widen(lir_context *context, lir_node *node);
// 1.0 where the operand lane is non-zero, else +0.0, in the node's float
// format (binary16, 32 or 64); operand lanes of any size.
lir_node *lir_eval_bool_to_float(lir_context *context, lir_node *node);
// Bit-pattern comparators of the lane reductions: all ones when a = b
// (flag 0) or a != b (any other flag), else 0.
typedef uint32_t (*lir_eval_cmp32)(uint32_t flag, uint32_t a, uint32_t b);
typedef uint64_t (*lir_eval_cmp64)(uint32_t flag, uint64_t a, uint64_t b);
uint32_t lir_eval_lane_eq_32(uint32_t flag, uint32_t a, uint32_t b);
uint64_t lir_eval_lane_eq_64(uint32_t flag, uint64_t a, uint64_t b);
// Every result lane: all ones when the comparator (flag = the node's
// immediate) holds for every lane pair of 64-bit lanes, else 0.
lir_node *lir_eval_cmp_all_64(lir_context *context, lir_node *node, lir_eval_cmp64 compare);
// Every result lane: the comparator's mask of the first 32-bit lane pair
// for which it holds, else 0.
lir_node *lir_eval_cmp_any_32(lir_context *context, lir_node *node, lir_eval_cmp32 compare);
// The screen-space derivative: every lane 0.
lir_node *lir_eval_zero(lir_context *context, lir_node *node);

// Lane-width conversions of operand 0. Each serves the (operand, result)
// lane-size pairs of its path table; any other pair is a mistyped node and
// is not evaluated. Where a path's result size differs from the node's own,
// the path's lanes are written.
// 1 / all ones where the operand lane is non-zero: every pair.
lir_node *lir_eval_bool_to_int(lir_context *context, lir_node *node);
lir_node *lir_eval_int_to_bool(lir_context *context, lir_node *node);
// The low bits of a wider operand lane.
lir_node *lir_eval_bool_narrow(lir_context *context, lir_node *node);
lir_node *lir_eval_itrunc(lir_context *context, lir_node *node);
// The wider signed operand lane clamped to the result's signed range.
lir_node *lir_eval_sat_narrow_s(lir_context *context, lir_node *node);
// To wider lanes; zero extension also copies lanes of equal size.
lir_node *lir_eval_sext(lir_context *context, lir_node *node);
lir_node *lir_eval_zext(lir_context *context, lir_node *node);

// Lane i of operand 0 named by selector byte i; a negative byte takes the
// lane of the first byte that is not -1 when that is not negative, else
// lane 0. An identity selection (as many lanes as the operand, every byte
// -1 or its own lane) copies the lanes unchanged. Not evaluated when a byte
// names a lane at or past the operand's lane count.
lir_node *lir_eval_swizzle(lir_context *context, lir_node *node);
// Lane i of operand k, k the selector byte i; not evaluated when the node
// has no operand k (a negative k, or 16 and more, included).
lir_node *lir_eval_combine(lir_context *context, lir_node *node);
// Operand 0 shifted right arithmetically by operand 1 modulo the lane width.
lir_node *lir_eval_ashr(lir_context *context, lir_node *node);
// The number of leading bits equal to the sign bit, the sign bit included.
lir_node *lir_eval_cls(lir_context *context, lir_node *node);

// Bit counts, logical shifts and the two-operand bitwise forms of 8-, 16-,
// 32- and 64-bit lanes by the node's size. Shift counts are taken modulo the
// lane width; clz of a zero lane is the lane width.
lir_node *lir_eval_clz(lir_context *context, lir_node *node);
lir_node *lir_eval_popcount(lir_context *context, lir_node *node);
lir_node *lir_eval_lshr(lir_context *context, lir_node *node);
lir_node *lir_eval_shl(lir_context *context, lir_node *node);
lir_node *lir_eval_and(lir_context *context, lir_node *node);
lir_node *lir_eval_andnot(lir_context *context, lir_node *node);
lir_node *lir_eval_nand(lir_context *context, lir_node *node);
lir_node *lir_eval_nor(lir_context *context, lir_node *node);
lir_node *lir_eval_or(lir_context *context, lir_node *node);
lir_node *lir_eval_ornot(lir_context *context, lir_node *node);
lir_node *lir_eval_xnor(lir_context *context, lir_node *node);
lir_node *lir_eval_xor(lir_context *context, lir_node *node);
// Signed clamp of operand 0 between operands 1 and 2: the low bound when
// x <= lo, else the smaller of x and hi (so lo wins when the bounds cross);
// every lane size, 8-bit lanes included.
lir_node *lir_eval_iclamp(lir_context *context, lir_node *node);
// One lane: lane k of operand 0, k from lane 0 of operand 1 read unsigned,
// modulo operand 0's lane count (a 3-lane vector wraps the index at 4
// first, then at 3).
lir_node *lir_eval_extract_dyn(lir_context *context, lir_node *node);

// Roundings to an integral value in the node's float format (binary16, 32,
// 64; 8-bit lanes are not evaluated): NaNs come back quiet, zeros keep
// their sign.
lir_node *lir_eval_floor(lir_context *context, lir_node *node);
lir_node *lir_eval_trunc(lir_context *context, lir_node *node);
lir_node *lir_eval_round_even(lir_context *context, lir_node *node);
lir_node *lir_eval_round_away(lir_context *context, lir_node *node);
// The fixed-range clamps through the NaN-propagating maximum and minimum:
// a NaN lane stays that NaN made quiet, -0 gives +0 at a zero bound.
enum lir_eval_clamp : uint32_t {
    // [+0, 1]
    LIR_EVAL_CLAMP_UNIT,
    // [+0, +infinity]
    LIR_EVAL_CLAMP_POSITIVE,
    // [-1, 1]
    LIR_EVAL_CLAMP_SIGNED,
};
// Operand 0's lanes clamped in the float format of the size class (1 to 3;
// any other is not evaluated).
lir_node *lir_eval_fclamp_lanes(lir_context *context, lir_node *node, uint32_t size_class, lir_eval_clamp clamp);
lir_node *lir_eval_fsat_f16(lir_context *context, lir_node *node);
lir_node *lir_eval_fclamp_pos_f32(lir_context *context, lir_node *node);
lir_node *lir_eval_fsat_signed_f16(lir_context *context, lir_node *node);
// One lane: the sum from +0 over operand 0's lanes of a x b, every product
// and partial sum rounded to nearest even (binary32 products exact, then
// rounded once); binary16 and binary32 only.
lir_node *lir_eval_fdot(lir_context *context, lir_node *node);
// The other lanes times the GPU's reciprocal (as lir_eval_frcp computes it)
// of lane 1, 2 or 3, that lane 1.0, in the node's float format; not
// evaluated where lir_eval_frcp is not.
lir_node *lir_eval_project(lir_context *context, lir_node *node, uint32_t lane);

// Comparisons by the node's immediate, all ones or 0 per lane at the node's
// lane size. cmp_bits: bit patterns equal (0) or not (otherwise). icmp:
// codes 0 eq, 1 ne, 2 to 5 signed ge gt le lt, 6 to 8 unsigned ge gt le,
// anything else unsigned lt. fcmp (binary16, 32, 64): 10 eq, 11 ne, 12 ge,
// 13 gt, 14 le, anything else lt; a NaN makes all but ne false. The _all
// and _any forms write the one answer (in every lane / in some lane) to
// every lane.
lir_node *lir_eval_cmp_bits(lir_context *context, lir_node *node);
lir_node *lir_eval_icmp(lir_context *context, lir_node *node);
lir_node *lir_eval_icmp_all(lir_context *context, lir_node *node);
lir_node *lir_eval_icmp_any(lir_context *context, lir_node *node);
lir_node *lir_eval_fcmp(lir_context *context, lir_node *node);
lir_node *lir_eval_fcmp_all(lir_context *context, lir_node *node);
lir_node *lir_eval_fcmp_any(lir_context *context, lir_node *node);

#endif
