#ifndef VEXA_LIR_BUILTIN_H
#define VEXA_LIR_BUILTIN_H

// Folding of built-in function calls on constant arguments to the value
// the GPU computes. The front end's constants are binary64 patterns; codes
// are the front end's built-in function identifiers (15 is the division
// operator, 14 the multiplication operator with a matrix operand).

#include <stdint.h>

struct essl_type;

// x and y are narrowed to binary32 (nearest even), evaluated as the GPU
// does and widened back (x of the division stays binary64). The result type
// gives the precision of mod's steps; features are the hardware feature
// bits of the target. 0 for a code that is not folded here.
uint64_t essl_builtin_eval_scalar(const essl_type *result_type, uint32_t code, uint64_t x, uint64_t y,
                                  const uint32_t *features);

// The geometric and matrix built-ins on n-component operands a, b and c
// (each NULL when the built-in does not take it; matrices column by
// column). Every result is rounded to the precision of the result type.
// Returns the number of cells written: 0, with dst untouched, for a code
// that is not folded here or operand types that do not fit it.
uint32_t essl_builtin_eval_vector(const essl_type *result_type, uint32_t code, uint64_t *dst, uint32_t n,
                                  const uint64_t *a, const uint64_t *b, const uint64_t *c, const essl_type *a_type,
                                  const essl_type *b_type);

#endif
