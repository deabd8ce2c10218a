// The GPU's instruction sequences of the built-in math functions.

#include "compiler/lir/sfu/vexa_lir_mathfn.h"

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// The functions split an argument into a table step and a small remainder, evaluate a short
// polynomial on the remainder and join the two with fused steps. Arcsine and arccosine end in the
// arctangent core, and the hyperbolic functions and their inverses are built on the exponential,
// logarithm and square root here. The small helpers fix the rounding argument and NaN payloads, so
// the chains should go through them. Only the functions that divide by a general reciprocal take a
// context, since that step depends on the target.
const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u, kHalf = 0x3f000000u;
const uint32_t kProductNan = 0x440000u, kSumNan = 0x480000u;
// ISA_implements_instructions_table2.
const uint32_t kFeatureTable2 = 48;

uint32_t neg(uint32_t x)
{
    return x ^ kSign;
}

uint32_t abs32(uint32_t x)
{
    return x & ~kSign;
}

uint32_t fma(uint32_t a, uint32_t b, uint32_t c)
{
    return softfloat_f32_fma(a, b, c, 3, kProductNan, kSumNan);
}

uint32_t add(uint32_t a, uint32_t b)
{
    return softfloat_f32_add(a, b, 3, kSumNan);
}

uint32_t mul(uint32_t a, uint32_t b)
{
    // The payload is shifted by 29, the difference between the 52 and 23 fraction bits, so that it
    // sits in the right place after narrowing.
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, (uint64_t)kProductNan << 29), 3);
}

uint32_t fma_s(uint32_t a, uint32_t b, uint32_t c, int32_t n)
{
    // The sum's payload comes first here and the product's first in fma above; the two callees are
    // given them in different orders.
    return softfloat_f32_fma_scaled(a, b, c, n, 3, kSumNan, kProductNan);
}

uint32_t mul_s(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_mul_scaled(a, b, n, 3, kProductNan);
}

uint32_t add_s(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_add_scaled(a, b, n, 3, kSumNan);
}

uint32_t mulz_s(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_mul_zero_safe_scaled(a, b, n, 3, kProductNan);
}

uint32_t fmaz_s(uint32_t a, uint32_t b, uint32_t c, int32_t n)
{
    return softfloat_f32_fma_zero_safe_scaled(a, b, c, n, 3, kSumNan, kProductNan);
}

uint32_t half(uint32_t v)
{
    return mul(v, kHalf);
}

// The exponent step n of the power-of-two chains: the table index sits in
// the low bits of b above `base`.
int32_t exponent_step(uint32_t b, uint32_t base)
{
    // The difference is made signed before the shift, so the step rounds down for negative
    // exponents too. An offset of 37 gives 2 and an offset of -5 gives -1.
    return (int32_t)(b - base) >> 4;
}

} // namespace

uint32_t softfloat_f32_cos(uint32_t a)
{
    // Adding 1.5 x 2^19 rounds a (2 / pi) to a multiple of 1/16 quarter-turn, and r is what
    // remains in radians. For a = 1 the multiple is 0.625 and r about 0.01825.
    uint32_t b = fma(a, 0x3f22f983u, 0x49400000u);
    uint32_t r = fma(add(b, 0xc9400000u), 0xbfc90fdbu, a);
    uint32_t s = softfloat_sin_table(b), c = softfloat_cos_table(b);
    // The angle-sum formula with short series: cos a is about c - r s - c r^2 / 2. The exponent
    // argument -1 supplies the half.
    uint32_t h = mul(mul_s(r, r, -1), neg(c));
    return add(fma(r, neg(s), h), c);
}

uint32_t softfloat_f32_sin(uint32_t a)
{
    uint32_t b = fma(a, 0x3f22f983u, 0x49400000u);
    uint32_t r = fma(add(b, 0xc9400000u), 0xbfc90fdbu, a);
    uint32_t s = softfloat_sin_table(b), c = softfloat_cos_table(b);
    uint32_t h = mul(mul_s(r, r, -1), neg(s));
    // The correction r c - s r^2 / 2 is built negated, clamped to [-1, 1] and negated back before
    // it joins the table value.
    return add(neg(softfloat_f32_clamp_unit(fma(r, neg(c), neg(h)))), s);
}

uint32_t softfloat_f32_atan2_core(uint32_t y, uint32_t x, int twice)
{
    uint32_t w = softfloat_atan_setup(y, x);
    // The low half is a signed scale exponent and needs the sign extension; the high half is the
    // binary16 tangent t of the table angle.
    int32_t s = (int16_t)(w & 0xffffu);
    uint32_t t = softfloat_f16_to_f32(w >> 16);
    uint32_t sy = abs32(softfloat_atan_scale_y(y, s, 3)), sx = abs32(softfloat_atan_scale_x(x, s, 3));
    uint32_t den = fma(sy, t, sx), num = fma(t, neg(sx), sy);
    uint32_t m = softfloat_f32_frexp_mant(den), q0 = softfloat_f32_rcp_approx(den);
    uint32_t q = fma(fmaz_s(m, neg(q0), kOne, 0), q0, q0);
    // (y - t x) / (x + t y).
    uint32_t z = mul_s(num, q, softfloat_f32_rcp_exp(den));
    uint32_t base = softfloat_atan_table(y, x);
    // Magnitudes were used so far, so a negative x is handled by subtracting pi and dropping the
    // sign at the end: y = 1, x = -1 gives pi/4 - pi, whose magnitude is 3 pi/4. Comparing with -0
    // leaves a zero x of either sign out of this.
    base = add(base, softfloat_f32_lt(x, kSign) ? 0xc0490fdbu : 0);
    uint32_t z2 = mul(z, z);
    uint32_t p = fma(z2, fma(z2, 0x3e4b2a00u, 0xbeaaaaabu), kOne);
    // p z is the series z - z^3 / 3 + ... for the remaining angle; doubling inside the fused step
    // avoids a second rounding.
    uint32_t r = fma_s(p, z, base, twice ? 1 : 0);
    return (y & kSign) | abs32(r);
}

uint32_t softfloat_f32_atan_core(uint32_t a, int twice)
{
    return softfloat_f32_atan2_core(a, kOne, twice);
}

uint32_t softfloat_f32_atan(uint32_t a)
{
    return softfloat_f32_atan_core(a, 0);
}

uint32_t softfloat_f32_atan2(uint32_t y, uint32_t x)
{
    return softfloat_f32_atan2_core(y, x, 0);
}

uint32_t softfloat_f32_asin(uint32_t a)
{
    // Uses asin a = 2 atan(a / (1 + sqrt(1 - a^2))). For a = 0.5 the ratio is about 0.268 and the
    // result pi/6.
    uint32_t b = fma(a, neg(a), kOne);
    uint32_t c = softfloat_f32_rsqrt_approx(b, 0), d = softfloat_f32_sqrt_reduce(b);
    uint32_t e = mulz_s(d, c, 0);
    uint32_t f = fma_s(e, e, neg(d), -1);
    // sqrt(1 - a^2).
    uint32_t g = fmaz_s(abs32(c), neg(f), e, softfloat_f32_sqrt_exp(b));
    return softfloat_f32_atan2_core(a, add(g, kOne), 1);
}

uint32_t softfloat_f32_acos(uint32_t a)
{
    // The tiny addend keeps b away from zero at a = +-1.
    uint32_t b = add(fma(a, neg(a), kOne), 0x20000000u);
    uint32_t c = softfloat_f32_rsqrt_approx(b, 0), d = softfloat_f32_sqrt_reduce(b);
    uint32_t e = fmaz_s(d, neg(mul(c, c)), kOne, -1);
    // 1 / sqrt(b).
    uint32_t f = fmaz_s(e, c, c, softfloat_f32_rsqrt_exp(b));
    // Uses acos a = 2 atan((1 - a) / sqrt(1 - a^2)). At a = 1 the factor f stays finite, so the
    // argument is 0 rather than infinity times zero.
    return softfloat_f32_atan_core(fma(neg(f), a, f), 1);
}

uint32_t softfloat_f32_exp(uint32_t a)
{
    // The constants are 1 / ln 2 and 1.5 x 2^19, both scaled by 2^-28, and the two clamps together
    // hold b in [0, 1]. For a = 1, n is 23/16 and c about 0.0036, so the exponent step is 1 and
    // the table step 7.
    uint32_t b = softfloat_f32_clamp_nonneg(softfloat_f32_clamp_unit(fma(a, 0x31b8aa3bu, 0x3b400000u)));
    uint32_t c = softfloat_f32_clamp_unit(fma_s(add(b, 0xbb400000u), 0xcd317218u, a, 0));
    uint32_t d = fma(c, 0x3e2aaacdu, 0x3f00010eu), e = softfloat_exp2_table(b);
    uint32_t g = fma(c, mul(c, d), c);
    uint32_t h = fma_s(g, e, e, exponent_step(b, 0x3b400000u));
    return softfloat_f32_max(a, softfloat_f32_clamp_nonneg(h));
}

uint32_t softfloat_f32_exp2(uint32_t a)
{
    // The scale is 2^-64 here, so both the base of exponent_step and the constant taken off again
    // differ from those in the exponential above. No context is taken: this chain runs with or
    // without table 2.
    uint32_t b = softfloat_f32_clamp_nonneg(softfloat_f32_clamp_unit(add_s(a, 0x49400000u, -64)));
    uint32_t c = softfloat_f32_clamp_unit(add(a, neg(add_s(b, 0xa9400000u, 64))));
    uint32_t d = fma(c, 0x3d635635u, 0x3e75fffau), e = softfloat_exp2_table(b);
    uint32_t h = fma_s(mul(c, fma(d, c, 0x3f317218u)), e, e, exponent_step(b, 0x29400000u));
    return softfloat_f32_max(a, softfloat_f32_clamp_nonneg(h));
}

uint32_t softfloat_f32_log(uint32_t a)
{
    uint32_t m = softfloat_f32_log_reduce(a);
    // c = m r - 1 is the small remainder, and ln a = k ln 2 + d + ln(1 + c). The last line adds
    // the polynomial for ln(1 + c) to the rest.
    uint32_t c = fma(m, softfloat_log_rcp_table(a), 0xbf800000u), d = softfloat_log_table(a);
    uint32_t e = fma(c, 0x3eab3200u, 0xbf0003f0u), g = fma(c, e, kOne);
    uint32_t k = softfloat_i32_to_f32(softfloat_f32_log_exp(a), 3);
    return fma(c, g, fma(k, 0x3f317218u, d));
}

uint32_t softfloat_f32_sqrt(uint32_t a)
{
    uint32_t b = softfloat_f32_rsqrt_approx(a, 0), c = softfloat_f32_sqrt_reduce(a);
    // d = c b estimates the root and (d^2 - c) / 2 its error, which b turns into a correction.
    // With c = 2 and b = 0.7, d is 1.4, e is -0.02 and the result 1.414. The zero-safe forms keep
    // a zero times an infinite estimate from becoming a NaN.
    uint32_t d = mulz_s(c, b, 0);
    uint32_t e = fma_s(d, d, neg(c), -1);
    return fmaz_s(abs32(b), neg(e), d, softfloat_f32_sqrt_exp(a));
}

uint32_t softfloat_f32_sinh(uint32_t a)
{
    return half(add(softfloat_f32_exp(a), neg(softfloat_f32_exp(neg(a)))));
}

uint32_t softfloat_f32_cosh(uint32_t a)
{
    return half(add(softfloat_f32_exp(a), softfloat_f32_exp(neg(a))));
}

uint32_t softfloat_f32_tanh(uint32_t a, const drovane_eval_context *context)
{
    uint32_t p = softfloat_f32_exp(a), m = softfloat_f32_exp(neg(a));
    // Dividing by multiplying with the target's reciprocal means the last bits can depend on
    // table2.
    return mul(add(p, neg(m)), drovane_eval_rcp(add(p, m), context));
}

uint32_t softfloat_f32_asinh(uint32_t a)
{
    // ln(a + sqrt(a^2 + 1)), with a^2 + 1 formed in one rounding.
    return softfloat_f32_log(add(softfloat_f32_sqrt(fma(a, a, kOne)), a));
}

uint32_t softfloat_f32_acosh(uint32_t a)
{
    return softfloat_f32_log(add(softfloat_f32_sqrt(fma(a, a, neg(kOne))), a));
}

uint32_t softfloat_f32_atanh(uint32_t a, const drovane_eval_context *context)
{
    // Half the logarithm of (1 + a) / (1 - a): a = 0.5 gives a quotient of 3 and a result of about
    // 0.549.
    uint32_t q = mul(add(kOne, a), drovane_eval_rcp(add(kOne, neg(a)), context));
    return half(softfloat_f32_log(q));
}

drovane_eval_context *softfloat_target_context_new(const uint32_t *features)
{
    // No feature set reads as a GPU without features.
    static const uint32_t none[HWFEAT_FEATURE_WORDS] = {};
    if (features == nullptr)
        features = none;
    drovane_eval_context *context = nullptr;
    // The status can be ignored because a failed allocation stores NULL in context, which is what
    // the caller tests.
    drovane_eval_context_new(!hwfeat_has_feature(features, HWFEAT_FAMILY_DROVANE),
                             hwfeat_has_feature(features, kFeatureTable2), &context);
    return context;
}
