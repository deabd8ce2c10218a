#ifndef VEXA_LIR_GEN_MATH_H
#define VEXA_LIR_GEN_MATH_H

// The built-in functions of the shading language that no single LIR
// operation computes, or whose operation depends on signedness, expanded
// into short node sequences in the given block; also the matrix
// determinant and inverse and the rotated derivatives. Each answers the
// call's value, or NULL when a node cannot be made (the nodes made so far
// stay in the block).
//
// An out-parameter slot receives an extra result: an empty slot takes the
// value itself; a slot holding a value (the load of the output argument,
// whose operand 0 is its address) receives a store of the value instead.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

struct essl_node;

// The LIR value of an out argument's slot: empty, or the argument's load.
bool lir_gen_store_out_param(lir_context *context, lir_block *block, bool is_signed, lir_node *value, lir_node **slot);
// The integer value with lanes of the size class, truncated or extended by
// the flag; the value itself when its lanes already have that size.
lir_node *lir_gen_resize_int(lir_context *context, lir_block *block, uint32_t size_class, bool is_signed,
                             lir_node *value);
// isnan: a boolean of the value's lane size and count.
lir_node *lir_gen_is_nan(lir_context *context, lir_block *block, lir_node *value);

lir_node *lir_gen_min_max(lir_context *context, lir_block *block, bool maximum, bool is_signed, lir_node *a,
                          lir_node *b);
lir_node *lir_gen_clamp(lir_context *context, lir_block *block, bool is_signed, lir_node *x, lir_node *lo,
                        lir_node *hi);
// A boolean selector takes y's lanes where it is set.
lir_node *lir_gen_mix(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node *a);
lir_node *lir_gen_smoothstep(lir_context *context, lir_block *block, lir_node *edge0, lir_node *edge1, lir_node *x);
lir_node *lir_gen_fma(lir_context *context, lir_block *block, lir_node *a, lir_node *b, lir_node *c);
lir_node *lir_gen_pow(lir_context *context, lir_block *block, lir_node *x, lir_node *y);
lir_node *lir_gen_sqrt(lir_context *context, lir_block *block, lir_node *x);
lir_node *lir_gen_frexp(lir_context *context, lir_block *block, lir_node *x, lir_node **exponent);
lir_node *lir_gen_ldexp(lir_context *context, lir_block *block, lir_node *x, lir_node *exponent);

lir_node *lir_gen_uadd_carry(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node **carry);
lir_node *lir_gen_usub_borrow(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node **borrow);
// Lanes up to 32 bits: the double-width product is returned; 64-bit lanes:
// the low word.
lir_node *lir_gen_mul_extended(lir_context *context, lir_block *block, bool is_signed, lir_node *x, lir_node *y,
                               lir_node **msb, lir_node **lsb);
lir_node *lir_gen_bitfield_extract(lir_context *context, lir_block *block, bool is_signed, lir_node *value,
                                   lir_node *offset, lir_node *bits);
lir_node *lir_gen_bitfield_insert(lir_context *context, lir_block *block, lir_node *base, lir_node *insert,
                                  lir_node *offset, lir_node *bits);
lir_node *lir_gen_bitfield_reverse(lir_context *context, lir_block *block, lir_node *value);
// bitCount, findLSB and findMSB answer 16-bit lanes.
lir_node *lir_gen_bit_count(lir_context *context, lir_block *block, lir_node *value);
lir_node *lir_gen_find_lsb(lir_context *context, lir_block *block, lir_node *value);
lir_node *lir_gen_find_msb(lir_context *context, lir_block *block, bool is_signed, lir_node *value);

// isnan, isinf and the bit casts, by the node's operator; NULL for another.
lir_node *lir_gen_float_class_and_bits(lir_context *context, lir_block *block, const essl_node *node, lir_node *x);
// asin, acos and the hyperbolic functions and their inverses by the node's
// operator; any other is acos.
lir_node *lir_gen_inverse_trig_hyperbolic(lir_context *context, lir_block *block, const essl_node *node, lir_node *x);

// The matrix as n columns of n float lanes, n 2 to 4: a one-lane value.
lir_node *lir_gen_matrix_determinant(lir_context *context, lir_block *block, lir_node *const *columns, uint32_t n);
// The n columns of the inverse into out; false on failure, out then partly
// written. A singular matrix is not checked for.
bool lir_gen_matrix_inverse(lir_context *context, lir_block *block, lir_node *const *columns, uint32_t n,
                            lir_node **out);

// dFdx or dFdy by the call's operator: the hardware's two derivatives
// rotated by the surface rotation's 2x2 matrix.
lir_node *lir_gen_builtin_derivative(lir_context *context, lir_block *block, const essl_node *call, lir_node *value);
// The derivative node with the immediates (1, 0, 2, 1 - first, 1 - second).
lir_node *lir_gen_derivative_node(lir_context *context, lir_block *block, lir_type type, lir_node *value, bool first,
                                  bool second);

#endif
