#ifndef VEXA_ESSL_CONSTANT_H
#define VEXA_ESSL_CONSTANT_H

// Constant cells and their evaluation. Every scalar of a front-end constant
// is a 64-bit cell: integers sign-extended (signed) or zero-extended
// (unsigned), booleans 0 or 1, floats as binary64 patterns even for mediump
// and highp values. Every floating-point step goes through the soft-float
// library with an explicit rounding mode, so a folded value is the GPU's
// value bit for bit whatever the host's rounding state.

#include <stdint.h>

struct essl_node;
struct essl_type;

// ---- cells from host values, and back ----

uint64_t essl_scalar_from_float(double value);
uint64_t essl_scalar_from_int(int64_t value);
// 1 for any non-zero value.
uint64_t essl_scalar_from_bool(int value);
// The binary32 value widened exactly.
uint64_t essl_scalar_from_f32_bits(uint32_t bits);

// The column type of a matrix type; any other type itself.
const essl_type *essl_type_skip_matrix(const essl_type *type);
// A float cell toward zero, saturating, NaN 0; other cells unchanged.
int64_t essl_constant_as_int(const essl_type *type, uint64_t cell);
// A float cell is true when it differs from 0.0 (-0.0 false, NaN true).
int essl_constant_as_bool(const essl_type *type, uint64_t cell);

// The cell of source_type converted to the conversion node's type.
uint64_t essl_constant_convert(const essl_node *conversion, uint64_t cell, const essl_type *source_type);
// The same conversion to a type given directly.
uint64_t essl_constant_convert_to(const essl_type *destination, uint64_t cell, const essl_type *source_type);

// ---- narrowing ----

// The cell narrowed to its type's precision (a matrix by its column type):
// mediump floats through binary16, highp and unqualified ones through
// binary32 (nearest even, widened back exactly); mediump integers keep 16
// bits, others 32, extended by their signedness (unqualified ones always
// sign-extended). Other kinds are returned unchanged.
uint64_t essl_round_to_precision(uint64_t cell, const essl_type *type);

// Determinant of the order-n matrix whose columns start every 4 cells,
// expanded down the first column in binary64, nearest even.
uint64_t essl_determinant(const uint64_t *cells, uint32_t n);

// ---- operators and built-in functions on cells ----

// One component of an operator or a component-wise built-in (by the
// syntax tree's operator numbers) on cells a, b and c (0 where not taken).
// operand_type decides between float and integer arithmetic (the result type
// when NULL), third_type tells mix a boolean selector; the result is
// narrowed to result_type's precision. features are the target's hardware
// feature words (NULL: none) for the functions computed as the GPU's
// special-function unit does. Operators not evaluated here give 0.
uint64_t essl_eval_scalar_op(const essl_type *result_type, uint32_t op, uint64_t a, uint64_t b, uint64_t c,
                             const essl_type *operand_type, const essl_type *third_type, const uint32_t *features);

// Operators and built-ins on whole values: the n cells of argument 1 in x
// and the cells of arguments 2 to 4 in y, z and w (NULL where not taken).
// Whole-value comparisons take any n and write one cell; every other
// operator reads at most 16 cells of each argument and writes at most 32.
// Returns the number of cells written to out, 0 for an operator not
// evaluated here or arguments that do not fit it.
uint32_t essl_eval_vector_op(const essl_type *result_type, uint32_t op, uint64_t *out, uint32_t n, const uint64_t *x,
                             const uint64_t *y, const uint64_t *z, const uint64_t *w, const essl_type *x_type,
                             const essl_type *y_type);

#endif
