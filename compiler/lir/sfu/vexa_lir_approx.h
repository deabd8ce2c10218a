#ifndef VEXA_LIR_APPROX_H
#define VEXA_LIR_APPROX_H

// The steps the GPU chains to evaluate transcendental functions: table
// lookups indexed by a few significand bits, piecewise-linear first
// approximations, argument reductions and range scalings. Binary32 patterns
// in and out unless said otherwise; every function is pure.

#include <stdint.h>

// Arctangent reference table: the binary16 ratio t(k) and the binary32
// arctangent of it, for ratio classes k = 0 to 17.
#define SOFTFLOAT_ATAN_CLASSES 18u
extern const uint16_t softfloat_atan_ratio[SOFTFLOAT_ATAN_CLASSES];
extern const uint32_t softfloat_atan_value[SOFTFLOAT_ATAN_CLASSES];
// 2^(i / 16), i = 0 to 15.
extern const uint32_t softfloat_exp2_fraction[16];
// sin(i pi / 32), i = 0 to 15 (entry 8 is never read), and the multiples of
// pi / 4 from -0.
extern const uint32_t softfloat_sin_steps[16];
extern const uint32_t softfloat_sin_quarters[4];
// -ln of the reference reciprocal of each logarithm code (12 to 19 unused),
// and the code of each value of the six top fraction bits.
extern const uint32_t softfloat_log_values[32];
extern const uint8_t softfloat_log_codes[64];

// Bits 16-31: t(k) of the class of (y, x); bits 0-15: the pre-scale
// exponent, read back as a signed 16-bit value (-32768 for an infinite
// operand, 16384 for two zeros, -32 and 32 for huge and tiny operands).
uint32_t softfloat_atan_setup(uint32_t y, uint32_t x);
// Finite nonzero y and x: 0 to 17.
uint32_t softfloat_atan_ratio_class(uint32_t y, uint32_t x);
uint32_t softfloat_atan_scale_y(uint32_t value, int32_t scale, int mode);
uint32_t softfloat_atan_scale_x(uint32_t value, int32_t scale, int mode);
uint32_t softfloat_atan_table(uint32_t y, uint32_t x);

// About 2 / significand, in (1, 2].
uint32_t softfloat_f32_rcp_approx(uint32_t a);
// About 1 / sqrt of softfloat_f32_sqrt_reduce(a); flag picks the NaN of a
// negative input (0x7fd00000 when set, 0x7fcc0000 when clear).
uint32_t softfloat_f32_rsqrt_approx(uint32_t a, int flag);
// Significand in [0.5, 1).
uint32_t softfloat_f32_frexp_mant(uint32_t a);
// a = r x 4^n with r in [0.25, 1): r, and n from softfloat_f32_sqrt_exp.
uint32_t softfloat_f32_sqrt_reduce(uint32_t a);
// Significand in [0.75, 1.5).
uint32_t softfloat_f32_log_reduce(uint32_t a);
int32_t softfloat_f32_rcp_exp(uint32_t a);
int32_t softfloat_f32_sqrt_exp(uint32_t a);
int32_t softfloat_f32_rsqrt_exp(uint32_t a);
int32_t softfloat_f32_log_exp(uint32_t a);
// Reference reciprocal r of the significand, and -ln r.
uint32_t softfloat_log_rcp_table(uint32_t a);
uint32_t softfloat_log_table(uint32_t a);
// 2^((pattern mod 16) / 16).
uint32_t softfloat_exp2_table(uint32_t a);
// Sine and cosine of the phase, in steps of pi / 32, held in the low six
// bits of a value in [2^19, 2^20).
uint32_t softfloat_sin_table(uint32_t a);
uint32_t softfloat_cos_table(uint32_t a);
// [-1, 1]; a NaN gives -1.0.
uint32_t softfloat_f32_clamp_unit(uint32_t a);
// a from +0 to +infinity, else +0.
uint32_t softfloat_f32_clamp_nonneg(uint32_t a);
// Binary16 reciprocal as the GPU computes it.
uint32_t softfloat_f16_rcp(uint32_t a);

// ---- The steps only the Drovane instruction evaluators use.

// frexp's exponent (0 for zeros, infinities and NaNs) and significand in
// [0.5, 1) (zeros and infinities unchanged, NaNs quietened); binary16 in the
// low bits of a word.
int32_t softfloat_f32_frexp_exp(uint32_t a);
int32_t softfloat_f64_frexp_exp(uint64_t a);
int32_t softfloat_f16_frexp_exp(uint32_t h);
uint64_t softfloat_f64_frexp_mant(uint64_t a);
uint32_t softfloat_f16_frexp_mant(uint32_t h);
// Binary16 inverse square root in the scheme of softfloat_f16_rcp; flag
// picks the NaN of a negative input as for softfloat_f32_rsqrt_approx.
uint32_t softfloat_f16_rsqrt(uint32_t h, int flag);
// The cube root's parts: a segment approximation of the significand's
// reciprocal cube root, a scale by the exponent's residue modulo 3, and the
// exponent step.
uint32_t softfloat_f32_cbrt_approx(uint32_t a);
uint32_t softfloat_f32_cbrt_scale(uint32_t a);
int32_t softfloat_f32_cbrt_exp(uint32_t a);
// -log2 of softfloat_log_rcp_table's reference reciprocal, its leading part
// and the remainder word (0 outside (0, +infinity)).
uint32_t softfloat_log2_table(uint32_t a);
uint32_t softfloat_log2_table_hi(uint32_t a);
uint32_t softfloat_log2_table_lo(uint32_t a);
// softfloat_exp2_table scaled by 2^-64.
uint32_t softfloat_exp2_table_scaled(uint32_t a);
// Sine and cosine of a phase in steps of pi / 32 held in the low bits of the
// pattern, and the sine's correction term.
uint32_t softfloat_sinpi_table(uint32_t a);
uint32_t softfloat_cospi_table(uint32_t a);
uint32_t softfloat_sinpi_corr(uint32_t a);
// The power functions' special cases (kind 0 pow, 1 pow with an integer
// exponent, 2 powr, 3 pown; an integer y is read as signed): an action word
// that is the result, or a marker (0x7fa00000 or 0xffa00000 with a signed
// 16-bit correction) for softfloat_pow_finish to apply to the computed
// power. Any other kind gives 0.
uint32_t softfloat_pow_special(uint32_t kind, uint32_t x, uint32_t y);
// The computed power v under the action word w; overflow_flag makes an
// infinite w the largest finite value, nan_flag a NaN result 0.
uint32_t softfloat_pow_finish(uint32_t v, uint32_t w, int overflow_flag, int nan_flag);
int32_t softfloat_i32_add_sat(int32_t a, int32_t b);

#endif
