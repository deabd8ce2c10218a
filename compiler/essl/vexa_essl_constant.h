#ifndef VEXA_ESSL_CONSTANT_H
#define VEXA_ESSL_CONSTANT_H

// Steps of constant evaluation that the built-in evaluators share with the
// front end. A constant cell is 64 bits: integers sign- or zero-extended,
// floats as binary64 patterns.

#include <stdint.h>

struct essl_type;

// The cell narrowed to its type's precision (a matrix by its column type):
// mediump floats through binary16, highp and unqualified ones through
// binary32 (nearest even, widened back exactly); mediump integers keep 16
// bits, others 32, extended by their signedness (unqualified ones always
// sign-extended). Other kinds are returned unchanged.
uint64_t essl_round_to_precision(uint64_t cell, const essl_type *type);

// Determinant of the order-n matrix whose columns start every 4 cells,
// expanded down the first column in binary64, nearest even.
uint64_t essl_determinant(const uint64_t *cells, uint32_t n);

#endif
