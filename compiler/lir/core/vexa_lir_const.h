#ifndef VEXA_LIR_CONST_H
#define VEXA_LIR_CONST_H

// LIR constants. A constant node (CMPBE_OP_CONSTANT) points to lane data in
// the compile pool, as many bytes as its type's size: lane i at offset i x
// element size, little-endian; integers in two's complement, floats as
// binary16/32/64 patterns for size classes 1, 2, 3, booleans 0 or all ones
// in the lane width. Doubles become narrower floats through the soft-float
// library, rounded to nearest even, never through the host's unit.
//
// A builder creates the node with lir_node_new in the block and then its
// lane data; it returns NULL when either fails, an already created node
// staying in the block and on the unused list. A lane read by size class
// takes any class above 3 as holding no value.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Every lane the value rounded to binary16 (size class 1) or binary32 (2),
// or the double's bits (3); any other class gives NULL without a node.
lir_node *lir_build_float_const(lir_context *context, lir_block *block, uint32_t lanes, uint32_t size_class,
                                double value);
// Every lane +infinity; classes other than 1 to 3 give NULL without a node.
lir_node *lir_build_float_infinity(lir_context *context, lir_block *block, uint32_t lanes, uint32_t size_class);
// Every lane the fill cut to the lane width; the type is kept as given.
lir_node *lir_build_int_const_of_type(lir_context *context, lir_block *block, lir_type type, uint64_t fill);
lir_node *lir_build_int_const(lir_context *context, lir_block *block, uint64_t fill, uint32_t lanes,
                              uint32_t size_class);
// Lane i is byte i negated in the lane width: 1 gives all ones, 0 gives 0.
// A class above 3 gives NULL without a node.
lir_node *lir_build_bool_const_from_bytes(lir_context *context, lir_block *block, const uint8_t *bytes, uint32_t lanes,
                                          uint32_t size_class);
// Every byte fill & 0xff, as lir_build_bool_const_from_bytes.
lir_node *lir_build_bool_const(lir_context *context, lir_block *block, uint32_t fill, uint32_t lanes,
                               uint32_t size_class);
// A copy of the type's size in bytes from source.
lir_node *lir_build_const_from_bytes(lir_context *context, lir_block *block, lir_type type, const void *source);
// Zero of the type's kind; a pointer's zero is an integer zero of the same
// shape that carries the pointer type.
lir_node *lir_build_zero_const(lir_context *context, lir_block *block, lir_type type);
lir_node *lir_build_zero_like(lir_context *context, lir_block *block, const lir_node *node);

// Lane i zero- or sign-extended; 0 for a class above 3. The opcode is not
// checked.
uint64_t lir_const_get_lane_bits(const lir_node *node, uint32_t i);
int64_t lir_const_get_lane_int(const lir_node *node, uint32_t i);
// Widened exactly; 0.0 for 8-bit lanes and classes above 3.
double lir_const_get_lane_float(const lir_node *node, uint32_t i);

// A boolean, integer or float constant whose lanes are all zero bits, so
// -0.0 is not zero.
bool lir_const_is_zero(const lir_node *node);
// Every lane non-zero (value non-zero) or every lane zero (value zero).
bool lir_const_is_bool_splat(const lir_node *node, uint32_t value);
// Every lane, sign-extended, equals the value.
bool lir_const_is_int_splat(const lir_node *node, int64_t value);
// Every lane equals the value as a double: a NaN lane never does, -0.0
// equals 0.0.
bool lir_const_is_float_splat(const lir_node *node, double value);
// bitwise: every lane has lane 0's bits (the opcode is not checked);
// otherwise a constant whose lanes all equal lane 0 as doubles. On true,
// out receives lane 0.
bool lir_const_get_float_splat(const lir_node *node, double *out, bool bitwise);
// Every lane of a has the bits of b's lane of the same index, each read by
// its own size class; false when b has fewer lanes. Types and opcodes are
// not checked.
bool lir_const_lanes_equal(const lir_node *a, const lir_node *b);

// Round to nearest, ties to even.
uint16_t lir_double_to_half_bits(double value);
uint32_t lir_double_to_float_bits(double value);
uint64_t lir_double_bits(double value);
// Exact widenings; the context is not used.
double lir_half_bits_to_double(lir_context *context, uint16_t bits);
double lir_float_bits_to_double(lir_context *context, uint32_t bits);

// The soft-float rounding mode of a conversion node's rounding immediate:
// 0 to 3 are themselves, anything else rounds toward zero (2).
uint32_t lir_rounding_mode_map(uint32_t immediate);

#endif
