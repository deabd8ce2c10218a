#ifndef VEXA_LIR_SFU_H
#define VEXA_LIR_SFU_H

// Model of the GPU's special-function unit, so that constant operands of its
// instructions fold to the bits the hardware produces. Values are binary32
// patterns unless said otherwise; every function is pure.
//
// The kernels follow the hardware's integer steps over the unit's tables:
// a table of cubic interpolations (sfu_table), the fixed-point logarithm's
// (sfu_log_table), the quarter-turn sine's (sfu_sine_table), the
// arctangent's (sfu_atan_table) and the argument reduction's
// (sfu_reduce_table). They are shared by every folder so that the front
// end, LIR and LLVM agree on each bit.

#include <stdint.h>

// c3 cubic, c2 quadratic, c1 slope, c0 the value at argument 0.
struct sfu_table_entry {
    int64_t c3, c2, c1, c0;
};
#define SFU_TABLE_ENTRIES 320u
// 0-63 reciprocal, 64-127 inverse square root, 128-191 power of two,
// 192-255 square root, 256-303 cube root; 304-319 the segment factors of
// the Drovane instruction table's logarithm.
extern const sfu_table_entry sfu_table[SFU_TABLE_ENTRIES];

// x: 20-bit argument (higher bits ignored).
int64_t sfu_table_interp(uint32_t x, uint32_t entry);

// Records of the fixed-point logarithm's cubic (103 and 123 unused).
struct sfu_log_entry {
    int32_t k0, k1, k2;
    int64_t k3;
};
#define SFU_LOG_TABLE_ENTRIES 127u
extern const sfu_log_entry sfu_log_table[SFU_LOG_TABLE_ENTRIES];
// Quarter-turn sine records {k0, k1, k2, k3} (as c3, c2, c1, c0).
extern const sfu_table_entry sfu_sine_table[64];
// Arctangent records {k0, k1, k2, k3} (as c3, c2, c1, c0): radians, then
// units of pi.
extern const sfu_table_entry sfu_atan_table[2][38];
// Per biased exponent E: {low, middle, high} words of floor(2^(E - 56) x
// 2 / pi) modulo 2^96 (E = 255: zero).
extern const uint32_t sfu_reduce_table[256][3];

uint32_t sfu_rcp(uint32_t x);
uint32_t sfu_rsqrt(uint32_t x);
uint32_t sfu_sqrt(uint32_t x);
uint32_t sfu_cbrt(uint32_t x);
uint32_t sfu_exp2(uint32_t x);
// 2^(n + f / 2^32); v is the value the exponent came from.
uint32_t sfu_exp2_fixed(uint32_t f, uint32_t n, uint32_t v);
// Two-step square root: first step, then the last-place correction
// (modifier 0-3 picks the direction).
void sfu_sqrt_setup(uint32_t record[4], uint32_t x);
uint32_t sfu_sqrt_refine(uint32_t modifier, uint32_t x, uint32_t estimate);

// log2 |x| x 2^55 (x finite and nonzero; zero reads as the smallest
// subnormal's binade), and log2 x as binary32.
int64_t sfu_log2_fixed(uint32_t x);
uint32_t sfu_log2(uint32_t x);

// x (2 / pi) 2^62 modulo 2^64: a quarter-turn fraction in bits 0-61, the
// quadrant in bits 62-63. Infinities, NaNs and magnitudes below 2^-12 come
// back as their pattern (a word of at most 0xffffffff).
uint64_t sfu_trig_reduce(uint32_t x);
// sin(pi / 2 t) of a quarter-turn fraction t in bits 0-61 (the lowest ten
// are ignored; the callers strip the quadrant bits).
uint32_t sfu_sin_quarter(uint64_t t);
uint32_t sfu_sinpi(uint32_t x);
uint32_t sfu_cospi(uint32_t x);
// Sine and cosine of a word of sfu_trig_reduce.
uint32_t sfu_sin_phase(uint64_t phase);
uint32_t sfu_cos_phase(uint64_t phase);

// Arctangent first step: {octant code (8-15 radians, 16-23 half-turns),
// +0, reciprocal of the larger magnitude, the smaller magnitude}; the
// second step takes the ratio (the binary32 product of words 2 and 3).
void sfu_atan2_setup(uint32_t y, uint32_t x, uint32_t record[4]);
void sfu_atan2pi_setup(uint32_t y, uint32_t x, uint32_t record[4]);
uint32_t sfu_atan_finish(uint32_t s, uint32_t ratio);
uint32_t sfu_atan_finish_mul(uint32_t s, uint32_t p, uint32_t q);

// Division: {1, a, b, reciprocal of b}, both rescaled by one power of two
// when one is tiny, huge or subnormal; the second step takes the estimate
// a x reciprocal and moves it to the quotient rounded by the modifier (0-3).
// Powers: {code, operand, factor, factor}, the second step reading the
// integer product of the factors (|y log2 x| x 2^55); code 0 records carry
// the settled value in word 1, which sfu_eval hands on (sfu_exp_finish
// gives +0 for any code but 32-35 and 43-46, 0 included).
void sfu_div_setup(uint32_t record[4], uint32_t a, uint32_t b);
uint32_t sfu_div_finish(uint32_t modifier, uint32_t value, uint32_t a1, uint32_t a2);
uint32_t sfu_div_finish_mul(uint32_t modifier, uint32_t a1, uint32_t a2, uint32_t a3);
// The general case of pow's and powr's first step, on binary32 patterns
// (a positive, finite, neither 0 nor 1; b finite, 2^-32 <= |b| <= 2^31,
// none of 2, -1, 0.5, -0.5): {0, the result, 0, 0} when the product
// overflows, else {32 for 2^x or 33 for 2^-x (34, 35 negated with
// `negate`), b, |b|'s significand with its leading one at bit 31, |log2 a|
// scaled by b's exponent}, x being the product of the last two over 2^55.
struct gpu_pow_intermediate {
    uint32_t code;
    uint32_t value;
    uint32_t operand0;
    uint32_t operand1;
};
gpu_pow_intermediate gpu_pow_prepare_exp2(bool negate, uint32_t a, uint32_t b);
void sfu_pow_setup(uint32_t record[4], uint32_t x, uint32_t y);
void sfu_pown_setup(int32_t n, uint32_t record[4], uint32_t x);
void sfu_powr_setup(uint32_t record[4], uint32_t x, uint32_t y);
uint32_t sfu_exp_finish(uint32_t s, uint32_t a, uint32_t b0, uint32_t b1);
uint32_t sfu_exp_finish_mul(uint32_t s, uint32_t a1, uint32_t a2, uint32_t a3);

// Function codes of sfu_eval.
#define SFU_CODE_LOG2 16
#define SFU_CODE_EXP2 21
#define SFU_CODE_POW 23
#define SFU_CODE_SQRT 30
#define SFU_CODE_FLUT_IT2 32

// Evaluates function code `code` on the four-word records a and b into out
// (unless the code leaves it unchanged); modifier 0-3. Returns 0. A code,
// secondary code or modifier the unit does not have is a compiler defect:
// the model prints it and ends the process with status 1.
int sfu_eval(int32_t code, const uint32_t a[4], const uint32_t b[4], uint32_t out[4], uint32_t modifier);

// Binary64 first approximations over the same table.
uint64_t softfloat_f64_rsqrt_approx(uint64_t a);
uint64_t softfloat_f64_rcp_approx(uint64_t a);

#endif
