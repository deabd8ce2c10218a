// The math kernels shared by the families, stamped once per type (include
// vexa_bifl_math_type.h first). Arguments are assumed in the ranges stated;
// the callers deal with the special values.

#undef K
#undef M_MIN_NORMAL
#undef M_TWO_MANT
#undef M_LOG2E_HI
#undef M_LOG2E_LO
#define K(c) ((FT)(c))

// The smallest normal value, 2^mant, and log2(e) as a pair.
#if VEXA_M_DOUBLE
#define M_MIN_NORMAL 0x1p-1022
#define M_TWO_MANT 0x1p52
#define M_LOG2E_HI 0x1.71547652b82fep+0
#define M_LOG2E_LO 0x1.777d0ffda0d24p-56
#else
#define M_MIN_NORMAL 0x1p-126
#define M_TWO_MANT 0x1p23
#define M_LOG2E_HI 0x1.715476p+0
#define M_LOG2E_LO 0x1.4ae0cp-26
#endif

VEXA_M_INL IT __bifl_m_isnan(FT x)
{
    return x != x;
}

// The pair h + l times the constant pair ch + cl: the product's head, and
// its tail in *lo (not renormalised).
VEXA_M_INL FT __bifl_m_pair_mul(FT h, FT l, FT ch, FT cl, FT *lo)
{
    FT p = h * ch;
    *lo = __bifl_m_fma(h, ch, -p) + (h * cl + l * ch);
    return p;
}

// x * 2^n for any n, rounded once: the two factors are normal and the first
// product (|x| in [0.5, 2)) stays normal, so only the second one rounds.
VEXA_M_INL FT __bifl_m_scale(FT x, IT n)
{
    IT lim = (IT)(3 * M_BIAS);
    n = n > lim ? lim : n;
    n = n < -lim ? -lim : n;
    IT n1 = n >> 1;
    IT hi = (IT)M_BIAS, lo = (IT)(1 - M_BIAS);
    IT a1 = n1 > hi ? hi : (n1 < lo ? lo : n1);
    IT rest = n - a1;
    IT a2 = rest > hi ? hi : (rest < lo ? lo : rest);
    IT a3 = rest - a2;
    a3 = a3 > hi ? hi : (a3 < lo ? lo : a3);
    FT p1 = M_AS_FT(M_AS_UT(a1 + M_BIAS) << M_MANT);
    FT p2 = M_AS_FT(M_AS_UT(a2 + M_BIAS) << M_MANT);
    FT p3 = M_AS_FT(M_AS_UT(a3 + M_BIAS) << M_MANT);
    return x * p1 * p2 * p3;
}

// 2^f for |f| <= 0.5 (a little more is harmless): e^(f ln 2) by its Taylor
// series, one rounding at the end.
VEXA_M_INL FT __bifl_m_exp2_poly(FT f)
{
#if VEXA_M_DOUBLE
    FT p = K(0x1.816193166d0f9p-40);
    p = __bifl_m_fma(p, f, K(0x1.c3bd650fc2986p-36));
    p = __bifl_m_fma(p, f, K(0x1.e8cac7351bb25p-32));
    p = __bifl_m_fma(p, f, K(0x1.e4cf5158b8ecap-28));
    p = __bifl_m_fma(p, f, K(0x1.b5253d395e7c4p-24));
    p = __bifl_m_fma(p, f, K(0x1.62c0223a5c824p-20));
    p = __bifl_m_fma(p, f, K(0x1.ffcbfc588b0c7p-17));
#else
    FT p = K(0x1.ffcbfc588b0c7p-17);
#endif
    p = __bifl_m_fma(p, f, K(0x1.430912f86c787p-13));
    p = __bifl_m_fma(p, f, K(0x1.5d87fe78a6731p-10));
    p = __bifl_m_fma(p, f, K(0x1.3b2ab6fba4e77p-7));
    p = __bifl_m_fma(p, f, K(0x1.c6b08d704a0c0p-5));
    p = __bifl_m_fma(p, f, K(0x1.ebfbdff82c58fp-3));
    p = __bifl_m_fma(p, f, K(0x1.62e42fefa39efp-1));
    return __bifl_m_fma(p, f, K(1.0));
}

// e^r - 1 for |r| <= ln(2)/2 plus a little: r + r^2 (1/2 + r/6 + ...).
VEXA_M_INL FT __bifl_m_expm1_poly(FT r)
{
#if VEXA_M_DOUBLE
    FT p = K(0x1.6124613a86d09p-33);
    p = __bifl_m_fma(p, r, K(0x1.1eed8eff8d898p-29));
    p = __bifl_m_fma(p, r, K(0x1.ae64567f544e4p-26));
    p = __bifl_m_fma(p, r, K(0x1.27e4fb7789f5cp-22));
    p = __bifl_m_fma(p, r, K(0x1.71de3a556c734p-19));
    p = __bifl_m_fma(p, r, K(0x1.a01a01a01a01ap-16));
    p = __bifl_m_fma(p, r, K(0x1.a01a01a01a01ap-13));
#else
    FT p = K(0x1.a01a01a01a01ap-13);
#endif
    p = __bifl_m_fma(p, r, K(0x1.6c16c16c16c17p-10));
    p = __bifl_m_fma(p, r, K(0x1.1111111111111p-7));
    p = __bifl_m_fma(p, r, K(0x1.5555555555555p-5));
    p = __bifl_m_fma(p, r, K(0x1.5555555555555p-3));
    p = __bifl_m_fma(p, r, K(0.5));
    return __bifl_m_fma(r * r, p, r);
}

// e^r for the same r.
VEXA_M_INL FT __bifl_m_exp_poly(FT r)
{
    return K(1.0) + __bifl_m_expm1_poly(r);
}

// 2^(zh + zl), |zl| tiny beside zh: infinity from 2^max_exponent on (zh
// may round to it from below), zero below the smallest subnormal.
VEXA_M_INL FT __bifl_m_exp2_ext(FT zh, FT zl)
{
    FT n = __bifl_m_rint(zh);
    FT f = (zh - n) + zl;
#if VEXA_M_DOUBLE
    FT big = K(1100.0);
    FT over = K(1024.0), under = K(-1080.0);
#else
    FT big = K(160.0);
    FT over = K(128.0), under = K(-152.0);
#endif
    FT nc = n > big ? big : (n < -big ? -big : n);
    FT r = __bifl_m_scale(__bifl_m_exp2_poly(f), M_TO_IT(nc));
    r = ((zh > over) | ((zh == over) & (zl >= K(0.0)))) ? M_INF : r;
    r = zh < under ? K(0.0) : r;
    return r;
}

// m in [sqrt(1/2), sqrt(2)) and the exponent e with ax = m 2^e, for a
// positive finite ax (subnormals included).
VEXA_M_INL FT __bifl_m_decompose(FT ax, FT *e)
{
    IT sub = ax < K(M_MIN_NORMAL);
    FT xs = sub ? ax * K(M_TWO_MANT) : ax;
    UT u = M_AS_UT(xs);
    IT ex = M_AS_IT(u >> M_MANT) - (IT)M_BIAS;
    FT m = M_AS_FT((u & M_FRAC_MASK) | ((UT)M_BIAS << M_MANT));
#if VEXA_M_DOUBLE
    IT big = m > K(0x1.6a09e667f3bcdp+0);
#else
    IT big = m > K(0x1.6a09e6p+0);
#endif
    m = big ? m * K(0.5) : m;
    ex = ex + (big ? (IT)1 : (IT)0) - (sub ? (IT)M_MANT : (IT)0);
    *e = M_TO_FT(ex);
    return m;
}

// log(1 + f) for f = m - 1, m from __bifl_m_decompose: with s = f / (2 + f),
// log(1 + f) = f - (f^2/2 - s (f^2/2 + R(s^2))), R the tail of 2 atanh(s) / s.
VEXA_M_INL FT __bifl_m_log1p_kernel(FT f)
{
    FT s = f / (K(2.0) + f);
    FT z = s * s;
#if VEXA_M_DOUBLE
    FT R = K(2.0 / 21.0);
    R = __bifl_m_fma(R, z, K(2.0 / 19.0));
    R = __bifl_m_fma(R, z, K(2.0 / 17.0));
    R = __bifl_m_fma(R, z, K(2.0 / 15.0));
    R = __bifl_m_fma(R, z, K(2.0 / 13.0));
    R = __bifl_m_fma(R, z, K(2.0 / 11.0));
#else
    FT R = K(2.0 / 11.0);
#endif
    R = __bifl_m_fma(R, z, K(2.0 / 9.0));
    R = __bifl_m_fma(R, z, K(2.0 / 7.0));
    R = __bifl_m_fma(R, z, K(2.0 / 5.0));
    R = __bifl_m_fma(R, z, K(2.0 / 3.0));
    R = R * z;
    FT hfsq = K(0.5) * f * f;
    return f - (hfsq - s * (hfsq + R));
}

// log2(ax) as hi + lo to about twice the format's precision, for a
// positive finite ax: the power functions' logarithm.
VEXA_M_INL FT __bifl_m_log2_ext(FT ax, FT *lo)
{
    FT e;
    FT m = __bifl_m_decompose(ax, &e);
    FT f = m - K(1.0);
    FT t = K(2.0) + f;
    FT tl = f - (t - K(2.0));
    FT s = f / t;
    FT r = __bifl_m_fma(-s, t, f);
    r = __bifl_m_fma(-s, tl, r);
    FT sl = r / t;
    FT z = s * s;
#if VEXA_M_DOUBLE
    FT P = K(2.0 / 23.0);
    P = __bifl_m_fma(P, z, K(2.0 / 21.0));
    P = __bifl_m_fma(P, z, K(2.0 / 19.0));
    P = __bifl_m_fma(P, z, K(2.0 / 17.0));
    P = __bifl_m_fma(P, z, K(2.0 / 15.0));
    P = __bifl_m_fma(P, z, K(2.0 / 13.0));
    P = __bifl_m_fma(P, z, K(2.0 / 11.0));
#else
    FT P = K(2.0 / 11.0);
#endif
    P = __bifl_m_fma(P, z, K(2.0 / 9.0));
    P = __bifl_m_fma(P, z, K(2.0 / 7.0));
    P = __bifl_m_fma(P, z, K(2.0 / 5.0));
    P = __bifl_m_fma(P, z, K(2.0 / 3.0));
    FT T = s * z * P;
    // ln m = 2 s + 2 sl + T, renormalised.
    FT lh = K(2.0) * s;
    FT ll = __bifl_m_fma(K(2.0), sl, T);
    FT h = lh + ll;
    ll = ll - (h - lh);
    lh = h;
    // Times log2(e) as a pair.
    FT pl;
    FT p = __bifl_m_pair_mul(lh, ll, K(M_LOG2E_HI), K(M_LOG2E_LO), &pl);
    // Plus the exponent (exact), keeping the error of the sum.
    FT sh = e + p;
    FT bb = sh - e;
    FT err = (e - (sh - bb)) + (p - bb);
    FT sl2 = err + pl;
    FT hi = sh + sl2;
    *lo = sl2 - (hi - sh);
    return hi;
}
