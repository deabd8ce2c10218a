#ifndef VEXA_LIR_MATHFN_H
#define VEXA_LIR_MATHFN_H

// The built-in math functions as the GPU computes them: each is the GPU's
// instruction sequence written as a chain of soft-float steps (nearest even
// throughout), so that a folded call gives the GPU's bits, not the exact
// value. Binary32 patterns in and out. The NaNs the chains create are
// 0x7fc40000 (infinity times zero) and 0x7fc80000 (invalid sums).

#include <stdint.h>

struct drovane_eval_context;

uint32_t softfloat_f32_sin(uint32_t a);
uint32_t softfloat_f32_cos(uint32_t a);
uint32_t softfloat_f32_asin(uint32_t a);
uint32_t softfloat_f32_acos(uint32_t a);
uint32_t softfloat_f32_atan(uint32_t a);
uint32_t softfloat_f32_atan2(uint32_t y, uint32_t x);
// Arctangent, times 2 when `twice` is set.
uint32_t softfloat_f32_atan_core(uint32_t a, int twice);
uint32_t softfloat_f32_atan2_core(uint32_t y, uint32_t x, int twice);
uint32_t softfloat_f32_exp(uint32_t a);
uint32_t softfloat_f32_exp2(uint32_t a);
uint32_t softfloat_f32_log(uint32_t a);
uint32_t softfloat_f32_sqrt(uint32_t a);
uint32_t softfloat_f32_sinh(uint32_t a);
uint32_t softfloat_f32_cosh(uint32_t a);
uint32_t softfloat_f32_asinh(uint32_t a);
uint32_t softfloat_f32_acosh(uint32_t a);
// These divide with the target's reciprocal.
uint32_t softfloat_f32_tanh(uint32_t a, const drovane_eval_context *context);
uint32_t softfloat_f32_atanh(uint32_t a, const drovane_eval_context *context);

// The evaluation context of the GPU the hardware feature bits describe
// (Drovane when the family feature is set, else Sylmark; instruction table
// 2 from its feature; NULL reads as no feature), or NULL when memory ran
// out. The caller frees it with drovane_eval_context_free.
drovane_eval_context *softfloat_target_context_new(const uint32_t *features);

#endif
