// Math built-ins: square roots, the exact remainders and the exact
// manipulations (sqrt, rsqrt, hypot, fmod, remainder, remquo, fdim, maxmag,
// minmag, nan, nextafter, ldexp, fract, modf), float and double, scalar and
// width-generic.

#ifndef VEXA_M_TYPE
#define VEXA_M_BODY "vexa_bifl_math_misc.cl"
#include "vexa_bifl_math_stamp.h"

// ldexp of a vector with one exponent for all lanes: a body per width, lane
// by lane (widening the exponent in a width-generic body would take a lane
// shuffle of the body's own width, which the width specialisation keeps).
#define M_LDEXP_SCALAR(F, N)                                                                                           \
    VEXA_M_OVL F##N ldexp(F##N x, int n)                                                                               \
    {                                                                                                                  \
        F##N r;                                                                                                        \
        _Pragma("unroll") for (int i = 0; i < N; ++i)((F *)&r)[i] = ldexp(((F *)&x)[i], n);                            \
        return r;                                                                                                      \
    }
#define M_LDEXP_WIDTHS(F)                                                                                              \
    M_LDEXP_SCALAR(F, 2)                                                                                               \
    M_LDEXP_SCALAR(F, 3)                                                                                               \
    M_LDEXP_SCALAR(F, 4)                                                                                               \
    M_LDEXP_SCALAR(F, 8)                                                                                               \
    M_LDEXP_SCALAR(F, 16)
M_LDEXP_WIDTHS(float)
M_LDEXP_WIDTHS(double)
#undef M_LDEXP_WIDTHS
#undef M_LDEXP_SCALAR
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

// |x| rem |y| for finite x, y != 0 and |x| >= |y|: the significands' long
// division, a few quotient bits per step, for the exponent difference. The
// remainder r is an integer in units of 2^(ey - bias - mant), below my (the
// divisor in the same units); q holds the quotient's low bits. Other
// operands give r = mx and q = 0 (the callers decide those cases).
VEXA_M_INL UT __bifl_m_rem_parts(FT x, FT y, UT *q, UT *divisor, IT *ey_out)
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
    UT qq = work ? mx / my : (UT)0;
    d = work ? d : (IT)0;
#if VEXA_M_DOUBLE
    const IT step = 11;
#else
    const IT step = 8;
#endif
    while (M_SMAX(d) > 0) {
        IT s = (d < step) ? d : step;
        IT on = d > (IT)0;
        UT shift = M_AS_UT(on ? s : (IT)0);
        UT shifted = r << shift;
        r = on ? shifted % my : r;
        // Only the low bits matter; the high ones may wrap.
        qq = on ? (qq << shift) + shifted / my : qq;
        d = d - (on ? s : (IT)0);
    }
    *q = qq;
    *divisor = my;
    *ey_out = ey;
    return r;
}

// The exact remainder of x / y with the sign of x.
VEXA_M_OVL FT fmod(FT x, FT y)
{
    UT ux = M_AS_UT(x) & M_ABS_MASK, uy = M_AS_UT(y) & M_ABS_MASK;
    UT q, my;
    IT ey;
    UT r = __bifl_m_rem_parts(x, y, &q, &my, &ey);
    // r 2^(ey - bias - mant) is exact in the format.
    FT v = __bifl_m_scale(M_UT_TO_FT(r), ey - (IT)(M_BIAS + M_MANT));
    v = M_COPYSIGN(v, x);
    v = (ux < uy) ? x : v;
    IT nan = (ux >= M_AS_UT(M_INF)) | (uy == (UT)0) | __bifl_m_isnan(y);
    v = nan ? M_NAN : v;
    v = (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : v;
    return v;
}

// x - n y for the integer n nearest x / y (the even one on a tie), exact,
// a zero with the sign of x; *quo gets n's low bits (at least seven) with
// the sign of x / y.
VEXA_M_INL FT __bifl_m_remquo(FT x, FT y, IT *quo)
{
    UT ux = M_AS_UT(x) & M_ABS_MASK, uy = M_AS_UT(y) & M_ABS_MASK;
    UT q, my;
    IT ey;
    UT r = __bifl_m_rem_parts(x, y, &q, &my, &ey);
    // Past half the divisor (or at half with n odd) n is one more and the
    // remainder my - r below zero; 2r < 2^(mant + 2) does not overflow.
    IT up = ((r << (UT)1) > my) | (((r << (UT)1) == my) & ((q & (UT)1) != (UT)0));
    FT mag = __bifl_m_scale(M_UT_TO_FT(up ? my - r : r), ey - (IT)(M_BIAS + M_MANT));
    FT v = up ? -mag : mag;
    q = up ? q + (UT)1 : q;
    // |x| < |y|: n is 0, or 1 past half of |y| (then |y| - |x| is exact).
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    IT small = ux < uy;
    IT past = ax > ay - ax;
    v = small ? (past ? ax - ay : ax) : v;
    q = small ? (past ? (UT)1 : (UT)0) : q;
    v = M_COPYSIGN(K(1.0), x) * v;
    v = (v == K(0.0)) ? M_COPYSIGN(K(0.0), x) : v;
    IT n = M_AS_IT(q & (UT)0x7f);
    n = ((M_AS_IT(M_AS_UT(x) ^ M_AS_UT(y))) < (IT)0) ? -n : n;
    IT nan = (ux >= M_AS_UT(M_INF)) | (uy == (UT)0) | __bifl_m_isnan(y);
    v = nan ? M_NAN : v;
    v = (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : v;
    // A finite x over an infinite y: x itself, n = 0.
    IT yinf = (uy == M_AS_UT(M_INF)) & (ux < M_AS_UT(M_INF));
    v = yinf ? x : v;
    n = (nan | yinf) ? (IT)0 : n;
    *quo = n;
    return v;
}

VEXA_M_OVL FT remainder(FT x, FT y)
{
    IT n;
    return __bifl_m_remquo(x, y, &n);
}

// sqrt(x^2 + y^2) of the operands scaled by the larger one's exponent, so
// that neither overflows nor underflows early; +inf when either is
// infinite, even beside a NaN.
VEXA_M_OVL FT hypot(FT x, FT y)
{
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    FT big = (ax > ay) ? ax : ay, small = (ax > ay) ? ay : ax;
    IT ok = (big > K(0.0)) & (big < M_INF);
    FT e;
    (void)__bifl_m_decompose(ok ? big : K(1.0), &e);
    IT k = M_TO_IT(e);
    FT a = __bifl_m_scale(ok ? big : K(1.0), -k), b = __bifl_m_scale(ok ? small : K(0.0), -k);
    FT s = __bifl_m_fma(a, a, b * b);
    FT r = __bifl_m_scale(sqrt(s), k);
    r = (big == K(0.0)) ? K(0.0) : r;
    r = (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
    return ((ax == M_INF) | (ay == M_INF)) ? M_INF : r;
}

VEXA_M_OVL FT fdim(FT x, FT y)
{
    FT r = (x > y) ? x - y : K(0.0);
    return (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
}

// fmax / fmin: a NaN operand gives the other one.
VEXA_M_INL FT __bifl_m_fmax(FT x, FT y)
{
    return ((x > y) | __bifl_m_isnan(y)) ? x : y;
}

VEXA_M_INL FT __bifl_m_fmin(FT x, FT y)
{
    return ((x < y) | __bifl_m_isnan(y)) ? x : y;
}

VEXA_M_OVL FT maxmag(FT x, FT y)
{
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    return (ax > ay) ? x : ((ay > ax) ? y : __bifl_m_fmax(x, y));
}

VEXA_M_OVL FT minmag(FT x, FT y)
{
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    return (ax < ay) ? x : ((ay < ax) ? y : __bifl_m_fmin(x, y));
}

// A quiet NaN carrying the code's low bits.
VEXA_M_OVL FT nan(UT code)
{
    return M_AS_FT(M_AS_UT(M_NAN) | (code & (M_FRAC_MASK >> 1)));
}

VEXA_M_OVL FT nextafter(FT x, FT y)
{
    IT ix = M_AS_IT(x);
    IT up = (x < y) == (x > K(0.0));
    FT r = M_AS_FT(up ? ix + (IT)1 : ix - (IT)1);
    r = (x == K(0.0)) ? M_COPYSIGN(M_AS_FT((UT)1), y) : r;
    r = (x == y) ? y : r;
    return (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
}

// x 2^n rounded once: the significand in [sqrt(1/2), sqrt(2)) scaled by
// its exponent plus n.
VEXA_M_OVL FT ldexp(FT x, NT n)
{
    FT ax = __bifl_m_fabs(x);
    IT finite = (ax > K(0.0)) & (ax < M_INF);
    FT e;
    FT m = __bifl_m_decompose(finite ? ax : K(1.0), &e);
    IT k = M_NT_TO_IT(n);
    IT lim = (IT)(4 * M_BIAS);
    k = (k > lim) ? lim : ((k < -lim) ? -lim : k);
    FT r = M_COPYSIGN(__bifl_m_scale(m, M_TO_IT(e) + k), x);
    return finite ? r : x + x;
}

// The pointer forms, one per address space.
#define M_POINTER_FORMS(space)                                                                                         \
    VEXA_M_OVL FT fract(FT x, space FT *iptr)                                                                          \
    {                                                                                                                  \
        FT fl = __bifl_m_floor(x);                                                                                     \
        FT r = x - fl;                                                                                                 \
        r = (r < K(M_FRACT_MAX)) ? r : K(M_FRACT_MAX);                                                                 \
        r = (__bifl_m_fabs(x) == M_INF) ? M_COPYSIGN(K(0.0), x) : r;                                                   \
        /* x - floor(x) turns -0 into +0; fract(+-0) keeps the sign. */                                                \
        r = (x == K(0.0)) ? x : r;                                                                                     \
        r = __bifl_m_isnan(x) ? x : r;                                                                                 \
        *iptr = fl;                                                                                                    \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_M_OVL FT remquo(FT x, FT y, space NT *quo)                                                                    \
    {                                                                                                                  \
        IT n;                                                                                                          \
        FT r = __bifl_m_remquo(x, y, &n);                                                                              \
        *quo = M_IT_TO_NT(n);                                                                                          \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_M_OVL FT modf(FT x, space FT *iptr)                                                                           \
    {                                                                                                                  \
        FT t = __bifl_m_trunc(x);                                                                                      \
        FT r = M_COPYSIGN(x - t, x);                                                                                   \
        r = (__bifl_m_fabs(x) == M_INF) ? M_COPYSIGN(K(0.0), x) : r;                                                   \
        r = __bifl_m_isnan(x) ? x : r;                                                                                 \
        *iptr = t;                                                                                                     \
        return r;                                                                                                      \
    }
#if VEXA_M_DOUBLE
#define M_FRACT_MAX 0x1.fffffffffffffp-1
#else
#define M_FRACT_MAX 0x1.fffffep-1
#endif
M_POINTER_FORMS(global)
M_POINTER_FORMS(local)
M_POINTER_FORMS(private)
M_POINTER_FORMS(generic)
#undef M_POINTER_FORMS
#undef M_FRACT_MAX

#endif
