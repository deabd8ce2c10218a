#ifndef VEXA_ESSL_BIGINT_H
#define VEXA_ESSL_BIGINT_H

// Arbitrary-precision integers in two's complement for the exact conversion
// of number literals. Words are 32 bits, least significant first; the sign
// is the top bit of the last word, and every operation that can change the
// length trims the words that only repeat the sign. Arrays come from the
// pool and are never freed one by one, so a conversion runs on a scratch
// pool of its own. Operations return 0 or NULL only when the pool ran out.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"

struct essl_bigint {
    uint32_t *words;
    uint32_t count;
    // Words allocated; growing within it needs no copy.
    uint32_t capacity;
};

// Two zero words.
essl_bigint *essl_bigint_new(cmpbep_pool *pool);
// Sets the word count; growing sign-extends the value, shrinking zeroes the
// dropped words.
int essl_bigint_resize(cmpbep_pool *pool, essl_bigint *value, uint32_t count);
void essl_bigint_trim(essl_bigint *value);
int essl_bigint_set_i64(cmpbep_pool *pool, essl_bigint *value, int64_t number);
int essl_bigint_negate(cmpbep_pool *pool, essl_bigint *value);
// value += addend.
int essl_bigint_add(cmpbep_pool *pool, essl_bigint *value, const essl_bigint *addend);
// *greater = a > b.
int essl_bigint_greater(cmpbep_pool *pool, const essl_bigint *a, const essl_bigint *b, int *greater);
int essl_bigint_shift_left(cmpbep_pool *pool, essl_bigint *value, uint32_t bits);
// Arithmetic: a shift of 32 times the word count or more leaves the sign.
int essl_bigint_shift_right(cmpbep_pool *pool, essl_bigint *value, uint32_t bits);
// A new integer; *sticky is 1 when a 1 bit was shifted out.
essl_bigint *essl_bigint_shift_right_sticky(cmpbep_pool *pool, const essl_bigint *value, uint32_t bits, int *sticky);
// ORs a non-negative value into the low word, after a shift made room.
int essl_bigint_or_small(cmpbep_pool *pool, essl_bigint *value, uint32_t small);
// The product; an operand that is the one-word zero is itself the result.
essl_bigint *essl_bigint_mul(cmpbep_pool *pool, const essl_bigint *a, const essl_bigint *b);
// value = value * factor + addend, for a non-negative value; one digit of a
// decimal text costs one pass over the words.
int essl_bigint_mul_small_add(cmpbep_pool *pool, essl_bigint *value, uint32_t factor, uint32_t addend);
// Quotient of non-negative integers, divisor not zero; *inexact is 1 when the
// remainder is not zero.
essl_bigint *essl_bigint_divide(cmpbep_pool *pool, const essl_bigint *dividend, const essl_bigint *divisor,
                                int *inexact);
// Bits of a non-negative value without leading zeros; 0 for zero.
uint32_t essl_bigint_bit_length(const essl_bigint *value);
int essl_bigint_is_zero(const essl_bigint *value);
// The low 64 bits.
uint64_t essl_bigint_low64(const essl_bigint *value);

#endif
