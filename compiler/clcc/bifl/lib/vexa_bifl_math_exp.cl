// Math built-ins: exponentials and logarithms (exp, exp2, exp10, expm1,
// log, log2, log10, log1p) and the hyperbolic functions on them (sinh,
// cosh, tanh), float and double, scalar and width-generic.

#ifndef VEXA_M_TYPE
#define VEXA_M_BODY "vexa_bifl_math_exp.cl"
#include "vexa_bifl_math_stamp.h"
#else
#include "vexa_bifl_math_type.h"
#include "vexa_bifl_math_kernels.h"

VEXA_M_OVL FT exp2(FT x)
{
    FT r = __bifl_m_exp2_ext(x, K(0.0));
    return __bifl_m_isnan(x) ? x : r;
}

// e^x 2^k (k is 0, or -1 for the halved form of sinh and cosh), and e^x - 1
// beside it: x = n ln 2 + r, |r| <= ln 2 / 2.
// over_half is the largest x with e^x / 2 finite (over + ln 2 rounds
// below it in float).
VEXA_M_INL FT __bifl_m_exp_parts(FT x, IT k, FT *em1)
{
#if VEXA_M_DOUBLE
    FT ch = K(0x1.62e42fefa39efp-1), cl = K(0x1.abc9e3b39803fp-56);
    FT c2 = K(0x1.71547652b82fep+0);
    FT over = K(0x1.62e42fefa39efp+9), under = K(-0x1.74910d52d3052p+9);
    FT over_half = K(0x1.633ce8fb9f87dp+9);
#else
    FT ch = K(0x1.62e43p-1), cl = K(-0x1.05c61p-29);
    FT c2 = K(0x1.715476p+0);
    FT over = K(0x1.62e42ep+6), under = K(-0x1.9fe368p+6);
    FT over_half = K(0x1.65a9f8p+6);
#endif
    FT n = __bifl_m_rint(x * c2);
    FT r = __bifl_m_fma(-n, ch, x);
    r = __bifl_m_fma(-n, cl, r);
    FT nc = __bifl_m_fabs(n) > K(2000.0) ? K(0.0) : n;
    // e^r - 1 = r + r^2 P(r), and e^r = 1 + that.
    FT e1 = __bifl_m_expm1_poly(r);
    FT q = K(1.0) + e1;
    // 2^n (1 + e1) - 1 = 2^n e1 + (2^n - 1); from 2^(mant + 2) on the -1
    // is lost in the rounding anyway.
    IT ni = M_TO_IT(nc);
    IT far = ni > (IT)(M_MANT + 1);
    FT sn = __bifl_m_scale(K(1.0), far ? (IT)0 : ni);
    FT y = __bifl_m_scale(q, ni + k);
    *em1 = (ni == (IT)0) ? e1 : (far ? __bifl_m_scale(q, ni) : __bifl_m_fma(sn, e1, sn - K(1.0)));
    y = x > (k == (IT)0 ? over : over_half) ? M_INF : y;
    y = x < under ? K(0.0) : y;
    return y;
}

VEXA_M_OVL FT exp(FT x)
{
    FT em1;
    FT y = __bifl_m_exp_parts(x, (IT)0, &em1);
    return __bifl_m_isnan(x) ? x : y;
}

VEXA_M_OVL FT exp10(FT x)
{
#if VEXA_M_DOUBLE
    FT c2 = K(0x1.a934f0979a371p+1);
    FT dh = K(0x1.34413509f79ffp-2), dl = K(-0x1.9dc1da994fd21p-59);
    FT lh = K(0x1.26bb1bbb55516p+1), ll = K(-0x1.f48ad494ea3e9p-53);
    FT over = K(0x1.34413509f79fep+8), under = K(-0x1.434e6420f4374p+8);
#else
    FT c2 = K(0x1.a934f0p+1);
    FT dh = K(0x1.344136p-2), dl = K(-0x1.ec10cp-27);
    FT lh = K(0x1.26bb1cp+1), ll = K(-0x1.12aabap-25);
    FT over = K(0x1.344134p+5), under = K(-0x1.69p+5);
#endif
    FT n = __bifl_m_rint(x * c2);
    FT r = __bifl_m_fma(-n, dh, x);
    r = __bifl_m_fma(-n, dl, r);
    // r ln 10 as a pair; e^(a + al) = e^a (1 + al).
    FT a = r * lh;
    FT al = __bifl_m_fma(r, lh, -a) + r * ll;
    FT p = __bifl_m_exp_poly(a);
    p = __bifl_m_fma(p, al, p);
    FT nc = __bifl_m_fabs(n) > K(2000.0) ? K(0.0) : n;
    FT y = __bifl_m_scale(p, M_TO_IT(nc));
    y = x > over ? M_INF : y;
    y = x < under ? K(0.0) : y;
    return __bifl_m_isnan(x) ? x : y;
}

VEXA_M_OVL FT expm1(FT x)
{
    FT em1;
    (void)__bifl_m_exp_parts(x, (IT)0, &em1);
#if VEXA_M_DOUBLE
    FT over = K(0x1.62e42fefa39efp+9), low = K(-40.0), tiny = K(0x1p-54);
#else
    FT over = K(0x1.62e42ep+6), low = K(-18.0), tiny = K(0x1p-25);
#endif
    FT y = (x > over) ? M_INF : em1;
    y = (x < low) ? K(-1.0) : y;
    y = (__bifl_m_fabs(x) < tiny) ? x : y;
    return __bifl_m_isnan(x) ? x : y;
}

// sinh and cosh from e^|x| (halved through the exponent, so that the
// largest finite results do not overflow first), sinh near 0 from expm1.
VEXA_M_OVL FT sinh(FT x)
{
    FT ax = __bifl_m_fabs(x);
    FT em1;
    FT h = __bifl_m_exp_parts(ax, (IT)-1, &em1);
    FT small = K(0.5) * (em1 + em1 / (em1 + K(1.0)));
    FT big = h - K(0.25) / h;
    FT y = (ax < K(1.0)) ? small : big;
#if VEXA_M_DOUBLE
    y = (ax > K(40.0)) ? h : y;
    FT tiny = K(0x1p-27);
#else
    y = (ax > K(20.0)) ? h : y;
    FT tiny = K(0x1p-12);
#endif
    y = (ax < tiny) ? ax : y;
    y = M_COPYSIGN(y, x);
    return __bifl_m_isnan(x) ? x : y;
}

VEXA_M_OVL FT cosh(FT x)
{
    FT ax = __bifl_m_fabs(x);
    FT em1;
    FT h = __bifl_m_exp_parts(ax, (IT)-1, &em1);
    FT y = h + K(0.25) / h;
#if VEXA_M_DOUBLE
    y = (ax > K(40.0)) ? h : y;
#else
    y = (ax > K(20.0)) ? h : y;
#endif
    return __bifl_m_isnan(x) ? x : y;
}

// tanh: expm1(2|x|) / (expm1(2|x|) + 2), which is 1 from where the
// quotient rounds to it.
VEXA_M_OVL FT tanh(FT x)
{
    FT ax = __bifl_m_fabs(x);
#if VEXA_M_DOUBLE
    FT one = K(20.0), tiny = K(0x1p-27);
#else
    FT one = K(9.5), tiny = K(0x1p-12);
#endif
    FT a = (ax < one) ? ax : K(0.0);
    FT em1;
    (void)__bifl_m_exp_parts(a + a, (IT)0, &em1);
    FT y = em1 / (em1 + K(2.0));
    y = (ax >= one) ? K(1.0) : y;
    y = (ax < tiny) ? ax : y;
    y = M_COPYSIGN(y, x);
    return __bifl_m_isnan(x) ? x : y;
}

// The logarithms of x > 0 through the paired base-2 logarithm, with the
// special values OpenCL C defines for them: -inf at zeros, NaN below,
// +inf at +inf.
VEXA_M_INL FT __bifl_m_log_special(FT x, FT y)
{
    y = x == K(0.0) ? -M_INF : y;
    y = x < K(0.0) ? M_NAN : y;
    y = x == M_INF ? M_INF : y;
    return __bifl_m_isnan(x) ? x : y;
}

// A pair times a constant pair, rounded once more.
VEXA_M_INL FT __bifl_m_mul_pair(FT h, FT l, FT ch, FT cl)
{
    FT pl;
    FT p = __bifl_m_pair_mul(h, l, ch, cl, &pl);
    return p + pl;
}

VEXA_M_INL FT __bifl_m_log_arg(FT x)
{
    return ((x > K(0.0)) & (x < M_INF)) ? x : K(1.0);
}

VEXA_M_OVL FT log2(FT x)
{
    FT lo;
    FT hi = __bifl_m_log2_ext(__bifl_m_log_arg(x), &lo);
    return __bifl_m_log_special(x, hi + lo);
}

VEXA_M_OVL FT log(FT x)
{
    FT lo;
    FT hi = __bifl_m_log2_ext(__bifl_m_log_arg(x), &lo);
#if VEXA_M_DOUBLE
    FT y = __bifl_m_mul_pair(hi, lo, K(0x1.62e42fefa39efp-1), K(0x1.abc9e3b39803fp-56));
#else
    FT y = __bifl_m_mul_pair(hi, lo, K(0x1.62e43p-1), K(-0x1.05c61p-29));
#endif
    return __bifl_m_log_special(x, y);
}

VEXA_M_OVL FT log10(FT x)
{
    FT lo;
    FT hi = __bifl_m_log2_ext(__bifl_m_log_arg(x), &lo);
#if VEXA_M_DOUBLE
    FT y = __bifl_m_mul_pair(hi, lo, K(0x1.34413509f79ffp-2), K(-0x1.9dc1da994fd21p-59));
#else
    FT y = __bifl_m_mul_pair(hi, lo, K(0x1.344136p-2), K(-0x1.ec10cp-27));
#endif
    return __bifl_m_log_special(x, y);
}

// log(1 + x): u = 1 + x rounded, log u as a pair plus the rounding's share
// c / u (c is exact: u - 1, or u - x from 2 on, loses nothing).
VEXA_M_OVL FT log1p(FT x)
{
    FT u = K(1.0) + x;
    FT ok = ((u > K(0.0)) & (u < M_INF)) ? u : K(1.0);
    FT c = (ok >= K(2.0) ? K(1.0) - (ok - x) : x - (ok - K(1.0))) / ok;
    FT lo;
    FT hi = __bifl_m_log2_ext(ok, &lo);
#if VEXA_M_DOUBLE
    FT ch = K(0x1.62e42fefa39efp-1), cl = K(0x1.abc9e3b39803fp-56);
    FT tiny = K(0x1p-54);
#else
    FT ch = K(0x1.62e43p-1), cl = K(-0x1.05c61p-29);
    FT tiny = K(0x1p-25);
#endif
    FT p = hi * ch;
    FT pl = __bifl_m_fma(hi, ch, -p) + (hi * cl + lo * ch) + c;
    FT y = p + pl;
    y = __bifl_m_fabs(x) < tiny ? x : y;
    y = x == K(-1.0) ? -M_INF : y;
    y = x < K(-1.0) ? M_NAN : y;
    y = x == M_INF ? M_INF : y;
    return __bifl_m_isnan(x) ? x : y;
}

// The inverse hyperbolic functions on log1p (log of 2|x| from where x^2
// would lose the rest).
VEXA_M_OVL FT sqrt(FT);

VEXA_M_INL FT __bifl_m_root(FT x)
{
#if VEXA_M_DOUBLE
    return sqrt(x);
#else
    return __bifl_m_sqrt(x);
#endif
}

#if VEXA_M_DOUBLE
#define M_HYP_BIG 0x1p28
#define M_HYP_LN2 0x1.62e42fefa39efp-1
#else
#define M_HYP_BIG 0x1p13
#define M_HYP_LN2 0x1.62e43p-1
#endif

VEXA_M_OVL FT asinh(FT x)
{
    FT ax = __bifl_m_fabs(x);
    IT big = ax > K(M_HYP_BIG);
    FT a = big ? K(1.0) : ax;
    FT z = a * a;
    FT small = log1p(a + z / (K(1.0) + __bifl_m_root(K(1.0) + z)));
    FT y = big ? log(ax) + K(M_HYP_LN2) : small;
    y = (ax == M_INF) ? ax : y;
    y = M_COPYSIGN(y, x);
    return __bifl_m_isnan(x) ? x : y;
}

VEXA_M_OVL FT acosh(FT x)
{
    IT big = x > K(M_HYP_BIG);
    FT a = (big | !(x >= K(1.0))) ? K(1.0) : x;
    FT t = a - K(1.0);
    FT small = log1p(t + __bifl_m_root(t * (a + K(1.0))));
    FT y = big ? log(x) + K(M_HYP_LN2) : small;
    y = (x == M_INF) ? x : y;
    y = (x < K(1.0)) ? M_NAN : y;
    return __bifl_m_isnan(x) ? x : y;
}

VEXA_M_OVL FT atanh(FT x)
{
    FT ax = __bifl_m_fabs(x);
    FT a = (ax < K(1.0)) ? ax : K(0.0);
    FT y = K(0.5) * log1p((a + a) / (K(1.0) - a));
    y = (ax == K(1.0)) ? M_INF : y;
    y = (ax > K(1.0)) ? M_NAN : y;
    y = M_COPYSIGN(y, x);
    return __bifl_m_isnan(x) ? x : y;
}

#undef M_HYP_BIG
#undef M_HYP_LN2

#endif
