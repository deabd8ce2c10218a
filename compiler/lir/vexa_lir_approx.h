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

#endif
