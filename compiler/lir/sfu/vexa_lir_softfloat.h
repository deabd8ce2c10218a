#ifndef VEXA_LIR_SOFTFLOAT_H
#define VEXA_LIR_SOFTFLOAT_H

// Software floating point on raw IEEE 754 patterns: binary16 in the low 16
// bits of a 32-bit word (upper argument bits ignored, result upper bits
// zero), binary32 in a 32-bit word, binary64 in a 64-bit word. Constant
// folding computes with these so that a folded value is the GPU's value bit
// for bit, whatever the host's rounding state. Nothing is flushed to zero.
//
// Modes (softfloat_round_mode): 0 toward +infinity, 1 toward -infinity,
// 2 toward zero, 3 nearest even, 4 nearest away, 5 round to odd (additions
// and binary64 multiplication only). A mode outside what a function accepts
// asserts in debug builds and is taken as mode 2 otherwise.
//
// Payload arguments: an operation that makes a NaN from non-NaN operands
// returns the payload ORed with the format's quiet NaN.

#include <stdint.h>

typedef int softfloat_round_mode;

// Comparisons: 1 or 0; any NaN operand gives 0, +0 and -0 are equal.
int softfloat_f16_eq(uint32_t a, uint32_t b);
int softfloat_f32_eq(uint32_t a, uint32_t b);
int softfloat_f64_eq(uint64_t a, uint64_t b);
int softfloat_f16_lt(uint32_t a, uint32_t b);
int softfloat_f32_lt(uint32_t a, uint32_t b);
int softfloat_f64_lt(uint64_t a, uint64_t b);
int softfloat_f16_le(uint32_t a, uint32_t b);
int softfloat_f32_le(uint32_t a, uint32_t b);
int softfloat_f64_le(uint64_t a, uint64_t b);
// Total order: NaNs ordered by sign and payload, -0 < +0.
int softfloat_f32_total_le(uint32_t a, uint32_t b);

// NaN-propagating minimum and maximum.
uint32_t softfloat_f16_min(uint32_t a, uint32_t b);
uint32_t softfloat_f32_min(uint32_t a, uint32_t b);
uint64_t softfloat_f64_min(uint64_t a, uint64_t b);
uint32_t softfloat_f16_max(uint32_t a, uint32_t b);
uint32_t softfloat_f32_max(uint32_t a, uint32_t b);
uint64_t softfloat_f64_max(uint64_t a, uint64_t b);
// A single NaN operand is ignored.
uint32_t softfloat_f32_min_num(uint32_t a, uint32_t b);
uint32_t softfloat_f32_max_num(uint32_t a, uint32_t b);
uint64_t softfloat_f64_min_num(uint64_t a, uint64_t b);
uint64_t softfloat_f64_max_num(uint64_t a, uint64_t b);
// The NaN a two-operand binary32 operation returns (at least one of a, b is
// a NaN), not yet quietened.
uint32_t softfloat_f32_pick_nan(uint32_t a, uint32_t b);

// Conversions between formats; narrowings take modes 0 to 4.
uint32_t softfloat_f16_to_f32(uint32_t value);
uint64_t softfloat_f32_to_f64(uint32_t value);
uint32_t softfloat_f32_to_f16(uint32_t value, softfloat_round_mode mode);
uint32_t softfloat_f64_to_f32(uint64_t value, softfloat_round_mode mode);
uint32_t softfloat_f64_to_f16(uint64_t value, softfloat_round_mode mode);

// Integral value in the same format, modes 0 to 4.
uint32_t softfloat_f16_round_to_int(uint32_t value, softfloat_round_mode mode);
uint32_t softfloat_f32_round_to_int(uint32_t value, softfloat_round_mode mode);
uint64_t softfloat_f64_round_to_int(uint64_t value, softfloat_round_mode mode);

// Saturating conversions to integers, modes 0 to 4; NaN gives 0. 16-bit
// results come sign- or zero-extended in 32 bits.
int32_t softfloat_f16_to_i16(uint32_t value, softfloat_round_mode mode);
int32_t softfloat_f32_to_i32(uint32_t value, softfloat_round_mode mode);
int64_t softfloat_f64_to_i64(uint64_t value, softfloat_round_mode mode);
uint32_t softfloat_f16_to_u16(uint32_t value, softfloat_round_mode mode);
uint32_t softfloat_f32_to_u32(uint32_t value, softfloat_round_mode mode);
uint64_t softfloat_f64_to_u64(uint64_t value, softfloat_round_mode mode);

// Integers to floating point, modes 0 to 4; 16-bit arguments are read from
// the low 16 bits.
uint32_t softfloat_i16_to_f16(int32_t value, softfloat_round_mode mode);
uint32_t softfloat_i32_to_f32(int32_t value, softfloat_round_mode mode);
uint64_t softfloat_i64_to_f64(int64_t value, softfloat_round_mode mode);
uint32_t softfloat_u16_to_f16(uint32_t value, softfloat_round_mode mode);
uint32_t softfloat_u32_to_f32(uint32_t value, softfloat_round_mode mode);
uint64_t softfloat_u64_to_f64(uint64_t value, softfloat_round_mode mode);

// Rounded to odd: an inexact result is truncated toward zero with its last
// significand bit set (binary64 overflow gives the largest finite value).
uint32_t softfloat_f64_to_f32_odd(uint64_t value);
uint64_t softfloat_i64_to_f64_odd(int64_t value);
uint64_t softfloat_u64_to_f64_odd(uint64_t value);

// Arithmetic. Subtraction is addition of b with its sign bit flipped; a
// binary32 product under a mode is softfloat_f64_to_f32 of the exact
// softfloat_f32_mul_to_f64.
uint32_t softfloat_f16_add(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload);
uint32_t softfloat_f32_add(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload);
uint64_t softfloat_f64_add(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload);
uint64_t softfloat_f64_mul(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload);
uint32_t softfloat_f16_mul(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload);
// a / b rounded once, modes 0 to 4; 0 / 0 and infinity / infinity give the
// quiet NaN with the payload and the sign of the quotient.
uint64_t softfloat_f64_div(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload);
// Exact products; the binary64 payload is a binary32 payload shifted left
// by 29.
uint32_t softfloat_f16_mul_to_f32(uint32_t a, uint32_t b, uint32_t payload);
uint64_t softfloat_f32_mul_to_f64(uint32_t a, uint32_t b, uint64_t payload);
// Binary64 sum rounded once to binary32, and binary32 sum rounded once to
// binary16 (binary16 payload), modes 0 to 4.
uint32_t softfloat_f64_add_to_f32(uint64_t a, uint64_t b, softfloat_round_mode mode, uint32_t payload);
uint32_t softfloat_f32_add_to_f16(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload);
// a x b + c rounded once, modes 0 to 4. Of NaN operands: the greater
// quietened NaN of a and b, against c quietened (c on a tie). Payloads are
// in the result's format (binary16 for the binary16 form).
uint32_t softfloat_f32_fma(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t product_payload,
                           uint32_t sum_payload);
uint32_t softfloat_f16_fma(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t product_payload,
                           uint32_t sum_payload);
uint64_t softfloat_f64_fma(uint64_t a, uint64_t b, uint64_t c, softfloat_round_mode mode, uint64_t product_payload,
                           uint64_t sum_payload);
// a x b + c with a zero factor making the product the signed zero (sign a
// XOR sign b) whatever the other factor; one payload for product and sum.
uint32_t softfloat_f32_fma_zero_safe(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t payload);

// value x 2^n rounded, modes 0 to 4.
uint32_t softfloat_f16_ldexp(uint32_t value, int32_t n, softfloat_round_mode mode);
uint32_t softfloat_f32_ldexp(uint32_t value, int32_t n, softfloat_round_mode mode);
uint64_t softfloat_f64_ldexp(uint64_t value, int32_t n, softfloat_round_mode mode);

// Binary16 value x 2^14 as binary32 (exact).
uint32_t softfloat_f16_to_f32_scaled(uint32_t value);
// Scaled binary32 forms, rounded once; n is clamped to -512..512.
uint32_t softfloat_f32_mul_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode,
                                  uint32_t product_payload);
// Zero times infinity returns a.
uint32_t softfloat_f32_mul_zero_safe_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode,
                                            uint32_t product_payload);
uint32_t softfloat_f32_add_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode, uint32_t sum_payload);
uint32_t softfloat_f32_fma_scaled(uint32_t a, uint32_t b, uint32_t c, int32_t n, softfloat_round_mode mode,
                                  uint32_t sum_payload, uint32_t product_payload);
// A zero factor makes the product zero whatever the other factor.
uint32_t softfloat_f32_fma_zero_safe_scaled(uint32_t a, uint32_t b, uint32_t c, int32_t n, softfloat_round_mode mode,
                                            uint32_t sum_payload, uint32_t product_payload);

#endif
