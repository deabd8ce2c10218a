// Math built-ins: powers (pow, powr, pown, rootn, cbrt), float and double, and
// the float forms the replacement pass redirects pown and powr to under
// fast math (__pown_fast, __pown_fast_ftz, __powr_fast, __powr_fast_ftz)
// with the precise __pown_strict, and half_powr and native_powr. All are 2^(y log2 |x|) with the
// logarithm and the product carried as pairs, then the special values
// OpenCL C defines for each.

#ifndef VEXA_M_TYPE
#define VEXA_M_BODY "vexa_bifl_math_pow.cl"
#include "vexa_bifl_math_stamp.h"
#else
#include "vexa_bifl_math_type.h"
#include "vexa_bifl_math_kernels.h"

// |x|^(yh + yl) for a positive finite ax and a finite y.
VEXA_M_INL FT __bifl_m_pow_core(FT ax, FT yh, FT yl)
{
    FT lo;
    FT hi = __bifl_m_log2_ext(ax, &lo);
    // (yh + yl)(hi + lo) with both leading products exact.
    FT p1 = yh * hi, p2 = yl * hi;
    FT e1 = __bifl_m_fma(yh, hi, -p1), e2 = __bifl_m_fma(yl, hi, -p2);
    FT zh = p1 + p2;
    FT bb = zh - p1;
    FT zl = ((p1 - (zh - bb)) + (p2 - bb)) + (e1 + e2) + (yh + yl) * lo;
    FT s = zh + zl;
    zl = zl - (s - zh);
    // Far beyond the range (or infinite), zh alone decides.
    IT huge = __bifl_m_fabs(zh) > K(0x1p20);
    return __bifl_m_exp2_ext(huge ? zh : s, huge ? K(0.0) : zl);
}

VEXA_M_INL FT __bifl_m_pow_arg(FT ax)
{
    return ((ax > K(0.0)) & (ax < M_INF)) ? ax : K(1.0);
}

VEXA_M_OVL FT pow(FT x, FT y)
{
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    IT yint = __bifl_m_rint(y) == y;
    FT yhalf = y * K(0.5);
    IT yodd = yint & (__bifl_m_rint(yhalf) != yhalf);
    IT xneg = x < K(0.0);
    FT r = __bifl_m_pow_core(__bifl_m_pow_arg(ax), ay < M_INF ? y : K(0.0), K(0.0));
    r = (xneg & yodd) ? -r : r;
    r = (xneg & !yint) ? M_NAN : r;
    IT xz = x == K(0.0);
    r = (xz & (y < K(0.0))) ? (yodd ? M_COPYSIGN(M_INF, x) : M_INF) : r;
    r = (xz & (y > K(0.0))) ? (yodd ? x : K(0.0)) : r;
    IT xi = ax == M_INF;
    r = (xi & (y < K(0.0))) ? ((xneg & yodd) ? K(-0.0) : K(0.0)) : r;
    r = (xi & (y > K(0.0))) ? ((xneg & yodd) ? -M_INF : M_INF) : r;
    r = (ay == M_INF) ? ((ax == K(1.0)) ? K(1.0) : (((ax < K(1.0)) == (y < K(0.0))) ? M_INF : K(0.0))) : r;
    r = (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
    r = (y == K(0.0)) ? K(1.0) : r;
    return (x == K(1.0)) ? K(1.0) : r;
}

VEXA_M_OVL FT powr(FT x, FT y)
{
    FT ay = __bifl_m_fabs(y);
    FT r = __bifl_m_pow_core(__bifl_m_pow_arg(x), ay < M_INF ? y : K(0.0), K(0.0));
    IT xz = x == K(0.0), xi = x == M_INF, yz = y == K(0.0), yi = ay == M_INF;
    r = yi ? (((x < K(1.0)) == (y < K(0.0))) ? M_INF : K(0.0)) : r;
    r = xz ? ((y < K(0.0)) ? M_INF : K(0.0)) : r;
    r = xi ? ((y < K(0.0)) ? K(0.0) : M_INF) : r;
    r = yz ? ((xz | xi) ? M_NAN : K(1.0)) : r;
    r = (x == K(1.0)) ? (yi ? M_NAN : K(1.0)) : r;
    r = (x < K(0.0)) ? M_NAN : r;
    return (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
}

// The sign of an integer power or root r of x (odd: of an odd exponent or
// degree), and its values at zeros (neg: a negative exponent or degree).
VEXA_M_INL FT __bifl_m_int_power_signs(FT x, FT r, IT odd, IT neg)
{
    r = (odd & (x < K(0.0))) ? -r : r;
    return (x == K(0.0)) ? (neg ? (odd ? M_COPYSIGN(M_INF, x) : M_INF) : (odd ? x : K(0.0))) : r;
}

// x^n for the exponent n as a pair (exact in both formats).
VEXA_M_INL FT __bifl_m_pown(FT x, NT n)
{
    IT ni = M_NT_TO_IT(n);
    FT yh = M_TO_FT(ni & (IT)~0xff);
    FT yl = M_TO_FT(ni & (IT)0xff);
    IT odd = (ni & (IT)1) != (IT)0;
    FT ax = __bifl_m_fabs(x);
    FT r = __bifl_m_pow_core(__bifl_m_pow_arg(ax), yh, yl);
    IT neg = ni < (IT)0;
    r = __bifl_m_int_power_signs(x, r, odd, neg);
    r = (ax == M_INF) ? (neg ? (odd ? M_COPYSIGN(K(0.0), x) : K(0.0)) : (odd ? x : M_INF)) : r;
    r = __bifl_m_isnan(x) ? x + x : r;
    return (ni == (IT)0) ? K(1.0) : r;
}

VEXA_M_OVL FT pown(FT x, NT n)
{
    return __bifl_m_pown(x, n);
}

VEXA_M_OVL FT rootn(FT x, NT n)
{
    IT ni = M_NT_TO_IT(n);
    FT nf = M_TO_FT(ni);
    FT nz = (ni == (IT)0) ? K(1.0) : nf;
    FT yh = K(1.0) / nz;
    FT yl = __bifl_m_fma(-yh, nz, K(1.0)) / nz;
    IT odd = (ni & (IT)1) != (IT)0;
    FT ax = __bifl_m_fabs(x);
    FT r = __bifl_m_pow_core(__bifl_m_pow_arg(ax), yh, yl);
    IT neg = ni < (IT)0;
    r = __bifl_m_int_power_signs(x, r, odd, neg);
    r = (ax == M_INF) ? (neg ? M_COPYSIGN(K(0.0), x) : x) : r;
    r = ((x < K(0.0)) & !odd) ? M_NAN : r;
    r = (ni == (IT)0) ? M_NAN : r;
    return __bifl_m_isnan(x) ? x + x : r;
}

// The cube root: |x|^(1/3) with 1/3 as a pair, the sign of x.
VEXA_M_OVL FT cbrt(FT x)
{
#if VEXA_M_DOUBLE
    FT th = K(0x1.5555555555555p-2), tl = K(0x1.5555555555555p-56);
#else
    FT th = K(0x1.555556p-2), tl = K(-0x1.555556p-27);
#endif
    FT ax = __bifl_m_fabs(x);
    FT r = M_COPYSIGN(__bifl_m_pow_core(__bifl_m_pow_arg(ax), th, tl), x);
    r = ((ax == K(0.0)) | (ax == M_INF)) ? x : r;
    return __bifl_m_isnan(x) ? x + x : r;
}

#if !VEXA_M_DOUBLE
// Fast math: the target's short base-2 exponential and logarithm.
VEXA_M_INL FT __bifl_m_flush(FT x)
{
    return (__bifl_m_fabs(x) < K(0x1p-126)) ? M_COPYSIGN(K(0.0), x) : x;
}

VEXA_M_INL FT __bifl_m_pown_fast(FT x, NT n)
{
    IT ni = M_NT_TO_IT(n);
    FT r = __bifl_m_exp2_fast(M_TO_FT(ni) * __bifl_m_log2_fast(__bifl_m_fabs(x)));
    r = (((ni & (IT)1) != (IT)0) & (M_AS_IT(x) < (IT)0)) ? -r : r;
    return (ni == (IT)0) ? K(1.0) : r;
}

VEXA_M_INL FT __bifl_m_powr_fast(FT x, FT y)
{
    FT r = __bifl_m_exp2_fast(y * __bifl_m_log2_fast(x));
    return (y == K(0.0)) ? K(1.0) : r;
}

VEXA_M_OVL FT __pown_fast(FT x, NT n)
{
    return __bifl_m_pown_fast(x, n);
}

VEXA_M_OVL FT __pown_fast_ftz(FT x, NT n)
{
    return __bifl_m_flush(__bifl_m_pown_fast(__bifl_m_flush(x), n));
}

VEXA_M_OVL FT __powr_fast(FT x, FT y)
{
    return __bifl_m_powr_fast(x, y);
}

VEXA_M_OVL FT __powr_fast_ftz(FT x, FT y)
{
    return __bifl_m_flush(__bifl_m_powr_fast(__bifl_m_flush(x), __bifl_m_flush(y)));
}

// half_powr is the full powr (the short sequence misses half_'s limit near
// the range's ends); native_powr is the short one.
VEXA_M_OVL FT half_powr(FT x, FT y)
{
    return powr(x, y);
}

VEXA_M_OVL FT native_powr(FT x, FT y)
{
    return __bifl_m_powr_fast(x, y);
}

VEXA_M_OVL FT __pown_strict(FT x, NT n)
{
    return __bifl_m_pown(x, n);
}
#endif

#endif
