// The GPU's instruction sequences of the Drovane intrinsics that constant
// folding reproduces step by step: sine and cosine of pi x, the cube root,
// the short exponentials, logarithms and square roots, and the power.

#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t kSign = 0x80000000u;
const uint32_t kZero = 0, kOne = 0x3f800000u, kMinusOne = 0xbf800000u;
// The NaNs the GPU makes of an invalid product and of an invalid sum.
const uint32_t kProductNan = 0x440000u, kSumNan = 0x480000u;

uint32_t neg(uint32_t a)
{
    return a ^ kSign;
}

uint32_t mag(uint32_t a)
{
    return a & ~kSign;
}

// The product rounded once, through its exact binary64 value.
uint32_t MUL(uint32_t a, uint32_t b)
{
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, (uint64_t)kProductNan << 29), 3);
}

uint32_t ADD(uint32_t a, uint32_t b)
{
    return softfloat_f32_add(a, b, 3, kSumNan);
}

uint32_t FMA(uint32_t a, uint32_t b, uint32_t c)
{
    return softfloat_f32_fma(a, b, c, 3, kProductNan, kSumNan);
}

// The scaled forms: the result times 2^n, rounded once.
uint32_t FMAS(uint32_t a, uint32_t b, uint32_t c, int32_t n)
{
    return softfloat_f32_fma_scaled(a, b, c, n, 3, kSumNan, kProductNan);
}

uint32_t FMAZ(uint32_t a, uint32_t b, uint32_t c, int32_t n)
{
    return softfloat_f32_fma_zero_safe_scaled(a, b, c, n, 3, kSumNan, kProductNan);
}

uint32_t MULS(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_mul_scaled(a, b, n, 3, kProductNan);
}

uint32_t MULZ(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_mul_zero_safe_scaled(a, b, n, 3, kProductNan);
}

uint32_t ADDS(uint32_t a, uint32_t b, int32_t n)
{
    return softfloat_f32_add_scaled(a, b, n, 3, kSumNan);
}

uint32_t LDEXP(uint32_t a, int32_t n)
{
    return softfloat_f32_ldexp(a, n, 3);
}

int32_t pattern(uint32_t a)
{
    return (int32_t)a;
}

// A table index held in the low bits of a above base, as the exponent step
// of the power-of-two scalings (an arithmetic shift).
int32_t indexStep(uint32_t a, uint32_t base)
{
    return (pattern(a) - (int32_t)base) >> 4;
}

} // namespace

uint32_t vexa_drovane_trigpi(uint32_t s, int sine)
{
    uint32_t as = mag(s);
    // |s| modulo 2, then its multiple of 1/32 in the low bits of c.
    uint32_t b = FMA(softfloat_f32_round_to_int(LDEXP(as, -1), 2), 0xc0000000u, as);
    uint32_t c = ADD(b, 0x48c00000u);
    uint32_t d = softfloat_sinpi_corr(c);
    uint32_t e = ADD(b, neg(ADD(c, 0xc8c00000u)));
    // pi x e with the table's correction (d - e) x 2^-24.
    uint32_t f = FMA(e, 0x40490fdbu, softfloat_f32_add_scaled(neg(e), d, -24, 3, kProductNan));
    uint32_t g = MUL(f, f);
    uint32_t h = MUL(g, 0x3daaa720u);
    uint32_t l = FMAS(g, h, neg(g), -1);
    uint32_t m = softfloat_sinpi_table(c);
    uint32_t o = ADD(f, neg(FMAS(f, h, kZero, 1)));
    uint32_t u = FMA(m, l, kZero);
    uint32_t v = softfloat_cospi_table(c);
    if (sine)
        return ADD(FMA(v, o, u), m) ^ (s & kSign);
    return ADD(FMA(m, neg(o), FMA(v, l, kZero)), v);
}

uint32_t vexa_drovane_cbrt(uint32_t s)
{
    uint32_t b = softfloat_f32_cbrt_approx(s);
    uint32_t c = MUL(b, softfloat_f32_cbrt_scale(s));
    int32_t d = softfloat_f32_cbrt_exp(s);
    int32_t f = 2 * d;
    uint32_t g = MULZ(s, MUL(c, c), f);
    uint32_t h = LDEXP(c, d);
    uint32_t l = MULS(MUL(h, h), 0x3eaaaaabu, -2 * d);
    uint32_t m = FMAS(g, neg(g), kZero, f);
    // One Newton step on g.
    return softfloat_f32_fma_zero_safe(l, FMA(g, m, LDEXP(s, f)), g, 3, kProductNan);
}

uint32_t vexa_drovane_half_exp(uint32_t s)
{
    // s log2(e) 2^-28 + 3 x 2^-10: the pattern's low bits hold 16 s log2(e).
    uint32_t b = softfloat_f32_min_num(softfloat_f32_max_num(FMA(s, 0x31b8aa3bu, 0x3b400000u), kZero), kOne);
    uint32_t c = softfloat_f32_clamp_unit(FMA(ADD(b, 0xbb400000u), 0xcd317210u, s));
    uint32_t d = softfloat_exp2_table(b);
    return softfloat_f32_max(s, softfloat_f32_clamp_nonneg(FMAS(c, d, d, indexStep(b, 0x3b400000u))));
}

uint32_t vexa_drovane_half_exp2(uint32_t s)
{
    uint32_t b = softfloat_f32_min_num(softfloat_f32_max_num(ADDS(s, 0x43200000u, -96), kZero), kOne);
    // A subnormal whose pattern is 16 (s + 160) rounded, and what is left.
    uint32_t c = LDEXP(b, -49);
    uint32_t d = FMA(0x58000000u, neg(c), b);
    uint32_t e = softfloat_exp2_table_scaled(c);
    return softfloat_f32_max(s, softfloat_f32_clamp_nonneg(MULS(e, FMA(d, 0x3f316afeu, 0x0f800000u), indexStep(c, 0))));
}

uint32_t vexa_drovane_half_log(uint32_t s)
{
    uint32_t b = softfloat_f32_log_reduce(s);
    uint32_t c = FMA(b, softfloat_log_rcp_table(s), kMinusOne);
    uint32_t d = softfloat_log_table(s);
    uint32_t e = MUL(softfloat_i32_to_f32(softfloat_f32_log_exp(s), 3), 0x3fb17218u);
    return ADD(ADD(c, d), FMAZ(c, neg(c), e, -1));
}

uint32_t vexa_drovane_half_log2(uint32_t s)
{
    int32_t k = softfloat_f32_log_exp(s);
    uint32_t b = softfloat_f32_log_reduce(s);
    uint32_t d = FMAZ(b, softfloat_log_rcp_table(s), kMinusOne, -1);
    uint32_t e = softfloat_log2_table(s);
    uint32_t f = FMA(d, neg(d), d);
    return ADD(FMA(f, 0x4038aa3bu, e), softfloat_i32_to_f32(k, 3));
}

uint32_t vexa_drovane_half_rsqrt(uint32_t s)
{
    return LDEXP(softfloat_f32_rsqrt_approx(s, 0), softfloat_f32_rsqrt_exp(s));
}

uint32_t vexa_drovane_half_sqrt(uint32_t s)
{
    return MULZ(s, softfloat_f32_rsqrt_approx(s, 0), softfloat_f32_rsqrt_exp(s));
}

uint32_t vexa_drovane_power(uint32_t x, uint32_t y, uint32_t kind)
{
    // log2 |x| as a high part t and a low part lo.
    uint32_t c = mag(x);
    uint32_t d = softfloat_f32_log_reduce(c);
    uint32_t e = FMA(d, softfloat_log_rcp_table(c), kMinusOne);
    uint32_t f = softfloat_log2_table_hi(c);
    int32_t k = softfloat_f32_log_exp(c);
    uint32_t g = FMA(e, 0x3e4ccccdu, 0xbe800000u);
    uint32_t l = FMA(e, g, 0x3eaaaaabu);
    uint32_t o = FMA(e, l, 0xbf000000u);
    uint32_t r = ADD(softfloat_i32_to_f32(k, 3), f);
    uint32_t t = FMA(e, 0x3fb8aa3bu, r);
    uint32_t u = ADD(t, neg(r));
    uint32_t v = FMA(u, o, 0x32a57060u);
    uint32_t w = softfloat_log2_table_lo(c);
    uint32_t lo = FMA(e, v, ADD(FMA(e, 0x3fb8aa3bu, neg(u)), w));
    // y log2 |x|: its integer part ni and the fraction z.
    uint32_t q = ADD(FMA(t, y, 0x4b400000u), 0xcb400000u);
    uint32_t rem = FMA(t, y, neg(q));
    int32_t ni = softfloat_f32_to_i32(q, 3);
    uint32_t z = FMA(lo, y, rem);
    uint32_t sp = softfloat_pow_special(kind, x, y);
    // 2^z from a table step j in sixteenths and a polynomial in the rest.
    uint32_t j = softfloat_f32_clamp_nonneg(ADDS(z, 0x49400000u, 0));
    uint32_t s2 = ADD(z, neg(ADDS(j, 0xc9400000u, 0)));
    uint32_t p2 = FMA(s2, 0x3d635635u, 0x3e75fffau);
    uint32_t tj = softfloat_exp2_table(j);
    uint32_t p1 = MUL(s2, FMA(s2, p2, 0x3f317218u));
    int32_t n = softfloat_i32_add_sat(indexStep(j, 0x49400000u), ni);
    return softfloat_pow_finish(softfloat_f32_clamp_nonneg(FMAS(p1, tj, tj, n)), sp, 0, 0);
}

uint32_t vexa_drovane_sqrt_f16(uint32_t h)
{
    if ((h & 0x7fffu) == 0)
        return h & 0xffffu;
    return softfloat_f16_mul(h, softfloat_f16_rsqrt(h, 0), 3, 0x220);
}
