// Math built-ins: square roots and the exact remainder (sqrt, rsqrt, fmod),
// float and double, scalar and width-generic.

#ifndef VEXA_M_TYPE
#define VEXA_M_BODY "vexa_bifl_math_misc.cl"
#include "vexa_bifl_math_stamp.h"
#else
#include "vexa_bifl_math_type.h"
#include "vexa_bifl_math_kernels.h"

#if VEXA_M_DOUBLE
// For a positive finite x: m in [1, 4) and k with x = m 4^k, and 1/sqrt(m)
// from the float inverse square root refined by two Newton steps.
VEXA_M_INL FT __bifl_m_rsqrt_parts(FT x, FT *m, IT *k)
{
    FT e;
    FT mm = __bifl_m_decompose(x, &e);
    IT ei = M_TO_IT(e);
    IT odd = (ei & (IT)1) != (IT)0;
    mm = odd ? mm * K(2.0) : mm;
    ei = odd ? ei - (IT)1 : ei;
    // mm in [sqrt(1/2), 2 sqrt(2)): twice it keeps [1, 4) but for the
    // lowest part, which the next line folds in.
    IT low = mm < K(1.0);
    mm = low ? mm * K(4.0) : mm;
    ei = low ? ei - (IT)2 : ei;
    *m = mm;
    *k = ei >> 1;
#if VEXA_M_VECTOR
    float5 f = __builtin_convertvector(mm, float5);
    FT r = __builtin_convertvector(__bifl_m_rsqrt(f), FT);
#else
    FT r = (FT)__bifl_m_rsqrt((float)mm);
#endif
    FT hm = K(0.5) * mm;
    r = r * __bifl_m_fma(-hm * r, r, K(1.5));
    r = r * __bifl_m_fma(-hm * r, r, K(1.5));
    return r;
}

// 2^k for a k in the exponent's range.
VEXA_M_INL FT __bifl_m_pow2(IT k)
{
    return M_AS_FT(M_AS_UT(k + (IT)M_BIAS) << M_MANT);
}

VEXA_M_INL FT __bifl_m_root_special(FT x, FT y)
{
    y = (x == K(0.0)) ? x : y;
    y = (x == M_INF) ? x : y;
    y = (x < K(0.0)) ? M_NAN : y;
    return __bifl_m_isnan(x) ? x : y;
}

// The correctly rounded root: s = m r, then one correction by the exact
// residual m - s^2.
VEXA_M_OVL FT sqrt(FT x)
{
    FT ok = ((x > K(0.0)) & (x < M_INF)) ? x : K(1.0);
    FT m;
    IT k;
    FT r = __bifl_m_rsqrt_parts(ok, &m, &k);
    FT s = m * r;
    FT d = __bifl_m_fma(-s, s, m);
    s = __bifl_m_fma(d, K(0.5) * r, s);
    return __bifl_m_root_special(x, s * __bifl_m_pow2(k));
}

VEXA_M_OVL FT rsqrt(FT x)
{
    FT ok = ((x > K(0.0)) & (x < M_INF)) ? x : K(1.0);
    FT m;
    IT k;
    FT r = __bifl_m_rsqrt_parts(ok, &m, &k);
    FT d = __bifl_m_fma(-m * r, r, K(1.0));
    r = __bifl_m_fma(K(0.5) * r, d, r);
    FT y = r * __bifl_m_pow2(-k);
    y = (x == K(0.0)) ? M_COPYSIGN(M_INF, x) : y;
    y = (x == M_INF) ? K(0.0) : y;
    y = (x < K(0.0)) ? M_NAN : y;
    return __bifl_m_isnan(x) ? x : y;
}
#else
VEXA_M_OVL FT sqrt(FT x)
{
    return __bifl_m_sqrt(x);
}

VEXA_M_OVL FT rsqrt(FT x)
{
    return __bifl_m_rsqrt(x);
}
#endif

// The exact remainder of x / y with the sign of x: the significands' long
// division, a few quotient bits per step, for the exponent difference.
VEXA_M_OVL FT fmod(FT x, FT y)
{
    UT ux = M_AS_UT(x) & M_ABS_MASK, uy = M_AS_UT(y) & M_ABS_MASK;
    IT ex = M_AS_IT(ux >> M_MANT), ey = M_AS_IT(uy >> M_MANT);
    // Subnormals have no hidden bit and the exponent of the smallest normal.
    UT hidden = (UT)1 << M_MANT;
    UT mx = (ux & M_FRAC_MASK) | ((ex != (IT)0) ? hidden : (UT)0);
    UT my = (uy & M_FRAC_MASK) | ((ey != (IT)0) ? hidden : (UT)0);
    ex = (ex == (IT)0) ? (IT)1 : ex;
    ey = (ey == (IT)0) ? (IT)1 : ey;
    my = (my == (UT)0) ? (UT)1 : my;
    IT d = ex - ey;
    IT work = (d >= (IT)0) & (ux < M_AS_UT(M_INF)) & (uy > (UT)0) & (uy <= M_AS_UT(M_INF));
    UT r = work ? mx % my : mx;
    d = work ? d : (IT)0;
#if VEXA_M_DOUBLE
    const IT step = 11;
#else
    const IT step = 8;
#endif
    while (M_SMAX(d) > 0) {
        IT s = (d < step) ? d : step;
        IT on = d > (IT)0;
        UT shifted = r << M_AS_UT(on ? s : (IT)0);
        r = on ? shifted % my : r;
        d = d - (on ? s : (IT)0);
    }
    // r 2^(ey - bias - mant) is exact in the format.
    FT v = __bifl_m_scale(M_UT_TO_FT(r), ey - (IT)(M_BIAS + M_MANT));
    v = M_COPYSIGN(v, x);
    v = (ux < uy) ? x : v;
    IT nan = (ux >= M_AS_UT(M_INF)) | (uy == (UT)0) | __bifl_m_isnan(y);
    v = nan ? M_NAN : v;
    v = (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : v;
    return v;
}

#endif
