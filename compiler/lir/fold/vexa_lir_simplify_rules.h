#ifndef VEXA_LIR_SIMPLIFY_RULES_H
#define VEXA_LIR_SIMPLIFY_RULES_H

// What the algebraic simplifier's rule groups share: the condition-code
// tables, the constant predicates, the lane rules the driver and the other
// groups call, and the hooks of the groups the driver dispatches to. Every
// rule has the shape (context, node) -> node: a replacement, the node
// itself when it does not apply, NULL when building a node failed. A rule
// never moves uses.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// The answer of a condition-code table where no code applies.
#define LIR_SIMPLIFY_NO_CODE 16u

// The code of the negated comparison (codes 0 to 11; 12 to 15 and above
// give LIR_SIMPLIFY_NO_CODE).
uint32_t lir_simplify_negate_code(uint32_t code);
// The code that holds with the operands swapped (codes 0 to 15).
uint32_t lir_simplify_mirror_code(uint32_t code);
// The code that holds when one side is negated: the mirror, except that
// the unsigned codes have none.
uint32_t lir_simplify_negated_operand_code(uint32_t code);

// Constant predicates; false for any node that is not a constant.
bool lir_simplify_is_zero_like(const lir_node *node);
bool lir_simplify_is_all_ones(const lir_node *node);
bool lir_simplify_is_splat(const lir_node *node, int64_t value);
// Mode 0: the same node, or constants with equal lanes; mode 1: both
// constants are zero-like; mode 2: both are all ones.
bool lir_simplify_same_value(const lir_node *a, const lir_node *b, uint32_t mode);
// Lane-wise equality of two constants of the same shape: integer lanes
// sign-extended, float lanes as values with two NaNs equal. zero_sensitive:
// a float lane that is zero makes them unequal.
bool lir_simplify_consts_equal(const lir_node *a, const lir_node *b, bool zero_sensitive);
// Class 0 and, 1 or, 2 integer multiply, 3 integer equality, 4 integer
// greater-or-equal (signed or unsigned), 5 a shift, 6 and above the
// arithmetic shift right.
bool lir_simplify_op_in_class(uint32_t opcode, uint32_t immediate, uint32_t class_id);

// The index of the highest set bit; 0 for 0 and 1.
uint32_t lir_floor_log2(uint64_t value);

// A constant of the type whose lane i is lanes[i] cut to the element size;
// NULL when it cannot be built.
lir_node *lir_build_const_from_lanes(lir_context *context, lir_block *block, lir_type type, const uint64_t *lanes);

// ---- swizzle, combine and partial-lane rules ----

lir_node *lir_simplify_insert(lir_context *context, lir_node *node);
lir_node *lir_simplify_swizzle(lir_context *context, lir_node *node);
lir_node *lir_simplify_combine(lir_context *context, lir_node *node);
// The lanes of the combine traced to their sources and regrouped; the node
// itself when nothing changes.
lir_node *lir_simplify_combine_flatten(lir_context *context, lir_node *node);
// OP(x, combine(K, y)) with K neutral or absorbing for OP: OP computed on
// y's lanes only.
lir_node *lir_simplify_partial_lanes(lir_context *context, lir_node *node);
// From `top` down through swizzles and float negations to the binary node
// `bottom`: its operands rebuilt through the chain's swizzles into
// out[0] and out[1]. false when a node cannot be built.
bool lir_simplify_rebuild_chain(lir_context *context, lir_node *top, lir_node *bottom, lir_node **out);

// OUTER(P, Q) with P and Q two-operand nodes of one opcode of the class
// whose second operands are the same value (mode as for
// lir_simplify_same_value): INNER(opcode(P.0, Q.0), P.1), INNER being P's
// operation. commuted also tries the shared operand at the other
// positions. Neither node is simplified; the node itself when it does not
// apply.
lir_node *lir_simplify_factor(lir_context *context, lir_node *node, uint32_t class_id, uint32_t mode, uint32_t opcode,
                              bool commuted);
// A node whose operands after the first are constants and whose first
// operand can only be zero or an infinity or NaN, when it gives that value
// back for each of them: its first operand; else the node itself.
lir_node *lir_simplify_value_set_identity(lir_context *context, lir_node *node);

// ---- the hooks of the other rule groups ----

// Conversions (32-50), then their follow-up rules for 43, 50 and 35.
lir_node *lir_simplify_conversion(lir_context *context, lir_node *node);
lir_node *lir_simplify_conversion_followup(lir_context *context, lir_node *node);
// Integer and bitwise arithmetic.
lir_node *lir_simplify_integer(lir_context *context, lir_node *node);
// Floating point.
lir_node *lir_simplify_float(lir_context *context, lir_node *node);
// Comparisons, select and lane extract.
lir_node *lir_simplify_compare(lir_context *context, lir_node *node);
// Bit casts and phis.
lir_node *lir_simplify_bitcast_phi(lir_context *context, lir_node *node);
// Loads and stores.
lir_node *lir_simplify_memory(lir_context *context, lir_node *node);

// ---- comparison, conversion, bit-cast, phi and memory rules ----

// A comparison of a node with itself on integers or booleans: a boolean
// splat, true for equality and the or-equal orders.
lir_node *lir_simplify_cmp_same_operands(lir_context *context, lir_node *node);
// cmp(-r, 0) or cmp(0 - r, 0), either side: the comparison of r with the
// code for a negated side (built, not simplified).
lir_node *lir_simplify_cmp_negated_operand(lir_context *context, lir_node *node);
// The node's low `bits` bits are known zero in every lane.
bool lir_simplify_low_bits_zero(const lir_node *node, uint32_t bits);
lir_node *lir_simplify_bitcast(lir_context *context, lir_node *node);
// The web of 32-bit phis the node belongs to carries only 16-bit values.
// false also when no visit mark is free.
bool lir_simplify_phi_is_narrowable(lir_context *context, lir_node *phi);
lir_node *lir_simplify_phi_narrow(lir_context *context, lir_node *node);
lir_node *lir_simplify_load_constant(lir_context *context, lir_node *node);
lir_node *lir_simplify_store(lir_context *context, lir_node *node);

#endif
