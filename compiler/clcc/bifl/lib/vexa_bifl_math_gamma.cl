// Math built-ins: the error functions and the gamma functions (erf, erfc,
// lgamma, lgamma_r, tgamma), float and double, scalar and width-generic.
// The polynomials are Chebyshev interpolants of the functions named beside
// them, to well below half an ULP of the format.

#ifndef VEXA_M_TYPE
#define VEXA_M_BODY "vexa_bifl_math_gamma.cl"
#include "vexa_bifl_math_stamp.h"
#else
#include "vexa_bifl_math_type.h"
#include "vexa_bifl_math_kernels.h"

VEXA_M_OVL FT exp(FT);
VEXA_M_OVL FT log1p(FT);
VEXA_M_OVL FT sinpi(FT);

#undef M_ERFC_ZERO
#undef M_PI_HI
#if VEXA_M_DOUBLE
// From here on erfc is below the smallest subnormal.
#define M_ERFC_ZERO 28.0
#define M_PI_HI 0x1.921fb54442d18p+1
#else
#define M_ERFC_ZERO 11.0
#define M_PI_HI 0x1.921fb6p+1
#endif

// e^(-a^2) for a >= 0: a^2 as an exact pair, times log2(e) as a pair, into
// the paired exponential (zero once it is below the subnormals).
VEXA_M_INL FT __bifl_m_exp_neg_square(FT a)
{
    FT h = a * a;
    FT l = __bifl_m_fma(a, a, -h);
    FT pl;
    FT p = __bifl_m_pair_mul(h, l, K(M_LOG2E_HI), K(M_LOG2E_LO), &pl);
    return __bifl_m_exp2_ext(-p, -pl);
}

// erfc(a) for 0 <= a <= M_ERFC_ZERO: e^(-a^2) f(t) / (1 + 2a), with
// f(t) = (1 + 2a) e^(a^2) erfc(a) smooth in t = (a - 4) / (a + 4) over the
// whole half-line.
VEXA_M_INL FT __bifl_m_erfc_pos(FT a)
{
    FT t = (a - K(4.0)) / (a + K(4.0));
#if VEXA_M_DOUBLE
    FT p = K(-0x1.3ab58f87cfb03p-33);
    p = __bifl_m_fma(p, t, K(-0x1.24000f0a15ee9p-32));
    p = __bifl_m_fma(p, t, K(0x1.f5d7df6dfda90p-30));
    p = __bifl_m_fma(p, t, K(0x1.b34e17ed4ff9fp-29));
    p = __bifl_m_fma(p, t, K(-0x1.fcc3a5268653fp-27));
    p = __bifl_m_fma(p, t, K(-0x1.611fc8f45b510p-26));
    p = __bifl_m_fma(p, t, K(0x1.d98825ca9deb5p-24));
    p = __bifl_m_fma(p, t, K(0x1.4cb0ece36623dp-24));
    p = __bifl_m_fma(p, t, K(-0x1.baf5e74545cc2p-21));
    p = __bifl_m_fma(p, t, K(0x1.398374178fe8cp-22));
    p = __bifl_m_fma(p, t, K(0x1.7f2545048fbf3p-18));
    p = __bifl_m_fma(p, t, K(-0x1.78862b6b1e3abp-17));
    p = __bifl_m_fma(p, t, K(-0x1.9958e21c32f5cp-16));
    p = __bifl_m_fma(p, t, K(0x1.3be04c486a75ep-13));
    p = __bifl_m_fma(p, t, K(-0x1.a1df289a58f28p-13));
    p = __bifl_m_fma(p, t, K(-0x1.8d4a9b0690e08p-11));
    p = __bifl_m_fma(p, t, K(0x1.49c6728a1a0f0p-8));
    p = __bifl_m_fma(p, t, K(-0x1.096238838fb04p-6));
    p = __bifl_m_fma(p, t, K(0x1.3079edf67777bp-5));
    p = __bifl_m_fma(p, t, K(-0x1.0fb06dfe52605p-4));
    p = __bifl_m_fma(p, t, K(0x1.7fee004e1295bp-4));
    p = __bifl_m_fma(p, t, K(-0x1.9ddb23c3e89f3p-4));
    p = __bifl_m_fma(p, t, K(0x1.16ecefcfa5383p-4));
    p = __bifl_m_fma(p, t, K(0x1.f7f5df66fd6bap-7));
    p = __bifl_m_fma(p, t, K(-0x1.1df1ad154a28ep-3));
    p = __bifl_m_fma(p, t, K(0x1.3ba5916e9fd7fp+0));
#else
    FT p = K(-0x1.3baa6d905aa49p-17);
    p = __bifl_m_fma(p, t, K(0x1.dee71c438d778p-14));
    p = __bifl_m_fma(p, t, K(-0x1.c8e00ab7209ccp-13));
    p = __bifl_m_fma(p, t, K(-0x1.73be946f4bb19p-11));
    p = __bifl_m_fma(p, t, K(0x1.4a90cfbe277cap-8));
    p = __bifl_m_fma(p, t, K(-0x1.09eb9b2071893p-6));
    p = __bifl_m_fma(p, t, K(0x1.307151650d6fdp-5));
    p = __bifl_m_fma(p, t, K(-0x1.0fa48150d308ep-4));
    p = __bifl_m_fma(p, t, K(0x1.7feeb526ca3b8p-4));
    p = __bifl_m_fma(p, t, K(-0x1.9ddd1e2d451b0p-4));
    p = __bifl_m_fma(p, t, K(0x1.16ece498e3034p-4));
    p = __bifl_m_fma(p, t, K(0x1.f7f6dc02c4ca5p-7));
    p = __bifl_m_fma(p, t, K(-0x1.1df1ad06aa653p-3));
    p = __bifl_m_fma(p, t, K(0x1.3ba5916978b3cp+0));
#endif
    return __bifl_m_exp_neg_square(a) * (p / __bifl_m_fma(K(2.0), a, K(1.0)));
}

VEXA_M_OVL FT erfc(FT x)
{
    FT a = __bifl_m_fabs(x);
    FT e = __bifl_m_erfc_pos(a < K(M_ERFC_ZERO) ? a : K(M_ERFC_ZERO));
    FT y = (x < K(0.0)) ? K(2.0) - e : e;
    return __bifl_m_isnan(x) ? x : y;
}

// erf(x) = x g(x^2) below 1, g = erf(x) / x; 1 - erfc(|x|) from 1 on.
VEXA_M_OVL FT erf(FT x)
{
    FT a = __bifl_m_fabs(x);
    FT z = (a < K(1.0)) ? a * a : K(0.0);
#if VEXA_M_DOUBLE
    FT p = K(0x1.05ffd737fb32ep-34);
    p = __bifl_m_fma(p, z, K(-0x1.389d4f2641625p-30));
    p = __bifl_m_fma(p, z, K(0x1.f7b4bf3b13964p-27));
    p = __bifl_m_fma(p, z, K(-0x1.5f1ecb6f0764cp-23));
    p = __bifl_m_fma(p, z, K(0x1.b9df224ca4b97p-20));
    p = __bifl_m_fma(p, z, K(-0x1.f4d1e3183f7aep-17));
    p = __bifl_m_fma(p, z, K(0x1.f9a321d5b8e1ep-14));
    p = __bifl_m_fma(p, z, K(-0x1.c02db3dac435fp-11));
    p = __bifl_m_fma(p, z, K(0x1.565bcd0dbaa38p-8));
    p = __bifl_m_fma(p, z, K(-0x1.b82ce31284e00p-6));
    p = __bifl_m_fma(p, z, K(0x1.ce2f21a042b30p-4));
    p = __bifl_m_fma(p, z, K(-0x1.812746b0379e6p-2));
    p = __bifl_m_fma(p, z, K(0x1.20dd750429b6dp+0));
#else
    FT p = K(0x1.4a5690869d13fp-14);
    p = __bifl_m_fma(p, z, K(-0x1.a45087f1a200ap-11));
    p = __bifl_m_fma(p, z, K(0x1.541270c79ca2cp-8));
    p = __bifl_m_fma(p, z, K(-0x1.b7faba961c85ap-6));
    p = __bifl_m_fma(p, z, K(0x1.ce2d10ed44e09p-4));
    p = __bifl_m_fma(p, z, K(-0x1.81273e7a02443p-2));
    p = __bifl_m_fma(p, z, K(0x1.20dd74fece720p+0));
#endif
    FT small = x * p;
    FT big = M_COPYSIGN(K(1.0) - __bifl_m_erfc_pos(a < K(M_ERFC_ZERO) ? a : K(M_ERFC_ZERO)), x);
    FT y = (a < K(1.0)) ? small : big;
    return __bifl_m_isnan(x) ? x : y;
}

// ln y for a positive finite y as hi + lo (the paired base-2 logarithm
// times ln 2 as a pair).
VEXA_M_INL FT __bifl_m_ln_pair(FT y, FT *lo)
{
    FT l2l;
    FT l2 = __bifl_m_log2_ext(y, &l2l);
#if VEXA_M_DOUBLE
    FT ch = K(0x1.62e42fefa39efp-1), cl = K(0x1.abc9e3b39803fp-56);
#else
    FT ch = K(0x1.62e43p-1), cl = K(-0x1.05c61p-29);
#endif
    FT pl;
    FT p = __bifl_m_pair_mul(l2, l2l, ch, cl, &pl);
    FT h = p + pl;
    *lo = pl - (h - p);
    return h;
}

VEXA_M_INL FT __bifl_m_ln(FT y)
{
    FT lo;
    FT hi = __bifl_m_ln_pair(y, &lo);
    return hi + lo;
}

// ln(gamma(y)) for 10 <= y < infinity as hi + lo: Stirling's
// (y - 1/2) ln y - y + ln(2 pi) / 2 and his series in 1/y, whose first
// neglected term is below the format's precision from 10 on.
VEXA_M_INL FT __bifl_m_lgamma_stirling(FT y, FT *lo)
{
    FT ll;
    FT lh = __bifl_m_ln_pair(y, &ll);
    // y (ln y - 1) - (ln y) / 2, so that only a result past the largest
    // finite value overflows; from 10 on each difference's error is exact.
    FT d = lh - K(1.0);
    FT dl = ((lh - d) - K(1.0)) + ll;
    FT p = y * d;
    FT pl = __bifl_m_fma(y, d, -p) + y * dl;
    FT h = K(0.5) * lh;
    FT s = p - h;
    FT sl = ((p - s) - h) + (pl - K(0.5) * ll);
    FT t = K(1.0) / y;
    FT z = t * t;
#if VEXA_M_DOUBLE
    FT r = K(-0x1.e4286cb0f5398p-6);
    r = __bifl_m_fma(r, z, K(0x1.a41a41a41a41ap-8));
    r = __bifl_m_fma(r, z, K(-0x1.f6ab0d9993c7dp-10));
    r = __bifl_m_fma(r, z, K(0x1.b951e2b18ff23p-11));
    r = __bifl_m_fma(r, z, K(-0x1.3813813813814p-11));
    r = __bifl_m_fma(r, z, K(0x1.a01a01a01a01ap-11));
    FT ch = K(0x1.d67f1c864beb5p-1), cl = K(-0x1.65b5a1b7ff5dfp-55);
#else
    FT r = K(0x1.a01a01a01a01ap-11);
    FT ch = K(0x1.d67f1cp-1), cl = K(0x1.0c97d694d252fp-26);
#endif
    r = __bifl_m_fma(r, z, K(-0x1.6c16c16c16c17p-9));
    r = __bifl_m_fma(r, z, K(0x1.5555555555555p-4));
    r = r * t;
    FT s2 = s + ch;
    FT sl2 = ((s - s2) + ch) + (sl + (r + cl));
    FT hi = s2 + sl2;
    *lo = sl2 - (hi - s2);
    // y (ln y - 1) beyond the largest finite value.
    return (p == M_INF) ? p : hi;
}

// The reduction of 0 < y < 10 (others are taken as 2): y = 2 + t + n with
// |t| <= 1/2 and the integer n from -2 to 8. Returns t; *lg2 is
// ln(gamma(2 + t)) and *prod (2 + t)(3 + t)...(1 + t + n) (1 for n <= 0).
VEXA_M_INL FT __bifl_m_gamma_reduce(FT y, FT *n, FT *lg2, FT *prod)
{
    FT ys = ((y > K(0.0)) & (y < K(10.0))) ? y : K(2.0);
    // rint(y) and y are within a factor of 2 from 1.5 on, and y - 1 is
    // exact from 0.5 on: t is exact.
    FT r = __bifl_m_rint(ys);
    FT t = ys - r;
    *n = r - K(2.0);
    // ln(gamma(2 + t)) / t.
#if VEXA_M_DOUBLE
    FT p = K(-0x1.1be56b7e101c6p-23);
    p = __bifl_m_fma(p, t, K(0x1.2b4bb069ee6a9p-22));
    p = __bifl_m_fma(p, t, K(-0x1.d06b46182e294p-22));
    p = __bifl_m_fma(p, t, K(0x1.edf317afe0c72p-21));
    p = __bifl_m_fma(p, t, K(-0x1.125408d7ee6ebp-19));
    p = __bifl_m_fma(p, t, K(0x1.2640a5e8ab73ep-18));
    p = __bifl_m_fma(p, t, K(-0x1.3cb5f201754a6p-17));
    p = __bifl_m_fma(p, t, K(0x1.5806d7786fbc2p-16));
    p = __bifl_m_fma(p, t, K(-0x1.78de85fa0bf74p-15));
    p = __bifl_m_fma(p, t, K(0x1.a127dd231f4b2p-14));
    p = __bifl_m_fma(p, t, K(-0x1.d3fd4bda4f97bp-13));
    p = __bifl_m_fma(p, t, K(0x1.0b36af3424c50p-11));
    p = __bifl_m_fma(p, t, K(-0x1.38ac5c2c96006p-10));
    p = __bifl_m_fma(p, t, K(0x1.7add6eae5b8fdp-9));
    p = __bifl_m_fma(p, t, K(-0x1.e404fc218ecffp-8));
    p = __bifl_m_fma(p, t, K(0x1.51322ac7d7fd2p-6));
    p = __bifl_m_fma(p, t, K(-0x1.13e001a557607p-4));
    p = __bifl_m_fma(p, t, K(0x1.4a34cc4a60fa7p-2));
    p = __bifl_m_fma(p, t, K(0x1.b0ee6072093cep-2));
#else
    FT p = K(-0x1.06bbbb01345b2p-12);
    p = __bifl_m_fma(p, t, K(0x1.2af9d3c384fd6p-11));
    p = __bifl_m_fma(p, t, K(-0x1.374ac1c1c000ap-10));
    p = __bifl_m_fma(p, t, K(0x1.7956cdb139eddp-9));
    p = __bifl_m_fma(p, t, K(-0x1.e40b30a6a7349p-8));
    p = __bifl_m_fma(p, t, K(0x1.5135980983cc6p-6));
    p = __bifl_m_fma(p, t, K(-0x1.13dfffc6e4e09p-4));
    p = __bifl_m_fma(p, t, K(0x1.4a34cb422d1eap-2));
    p = __bifl_m_fma(p, t, K(0x1.b0ee6072093cep-2));
#endif
    *lg2 = t * p;
    FT q = K(1.0);
#define M_GAMMA_FACTOR(i) q = (*n > K(i)) ? q * (t + K(2 + i)) : q;
    M_GAMMA_FACTOR(0)
    M_GAMMA_FACTOR(1)
    M_GAMMA_FACTOR(2)
    M_GAMMA_FACTOR(3)
    M_GAMMA_FACTOR(4)
    M_GAMMA_FACTOR(5)
    M_GAMMA_FACTOR(6)
    M_GAMMA_FACTOR(7)
#undef M_GAMMA_FACTOR
    *prod = q;
    return t;
}

// ln|gamma(y)| for a positive finite y.
VEXA_M_INL FT __bifl_m_lgamma_pos(FT y)
{
    IT big = y >= K(10.0);
    FT lo;
    FT st = __bifl_m_lgamma_stirling(big ? y : K(10.0), &lo);
    FT n, lg2, prod;
    FT t = __bifl_m_gamma_reduce(y, &n, &lg2, &prod);
    // n <= -1: gamma(2 + t) / (1 + t); n = -2: also / t (y = t).
    FT low = log1p(t) + __bifl_m_ln(n == K(-2.0) ? t : K(1.0));
    FT l = (n <= K(-1.0)) ? lg2 - low : lg2 + __bifl_m_ln(prod);
    return big ? st : l;
}

// gamma(y) for a positive finite y: below 10 by the reduction, from 10 on
// e^(Stirling's pair) (infinity past the largest finite result).
VEXA_M_INL FT __bifl_m_tgamma_pos(FT y)
{
    IT big = y >= K(10.0);
    FT lo;
    FT st = __bifl_m_lgamma_stirling(big ? y : K(10.0), &lo);
    FT zl;
    FT zh = __bifl_m_pair_mul(st, lo, K(M_LOG2E_HI), K(M_LOG2E_LO), &zl);
    FT g_big = __bifl_m_exp2_ext(zh, zl);
    FT n, lg2, prod;
    FT t = __bifl_m_gamma_reduce(y, &n, &lg2, &prod);
    FT d = (n <= K(-1.0)) ? (K(1.0) + t) * ((n == K(-2.0)) ? t : K(1.0)) : K(1.0);
    FT g = exp(lg2) * prod / d;
    return big ? g_big : g;
}

VEXA_M_OVL FT tgamma(FT x)
{
    FT y = -x;
    // x > 0.
    FT pos = __bifl_m_tgamma_pos(((x > K(0.0)) & (x < M_INF)) ? x : K(1.0));
    // -1 < x < 0: gamma(1 + x) / x.
    FT near = __bifl_m_tgamma_pos(((x > K(-1.0)) & (x < K(0.0))) ? K(1.0) + x : K(1.0)) / x;
    // x <= -1: -pi / (y sinpi(y) gamma(y)); from y = 10 on gamma(y) =
    // 2^(zh + zl) would overflow or the quotient underflow, so the scaling
    // by 2^rint(zh) comes last, after the other factors.
    FT ya = ((y >= K(1.0)) & (y < M_INF)) ? y : K(1.5);
    FT s = sinpi(ya);
    FT mid = -K(M_PI_HI) / (ya * s * __bifl_m_tgamma_pos(ya < K(10.0) ? ya : K(1.5)));
    FT lo;
    FT st = __bifl_m_lgamma_stirling(ya < K(10.0) ? K(10.0) : ya, &lo);
    FT zl;
    FT zh = __bifl_m_pair_mul(st, lo, K(M_LOG2E_HI), K(M_LOG2E_LO), &zl);
    zh = -zh;
    zl = -zl;
    // Far below the subnormals the pair's low part need not be a fraction:
    // the result is a zero of the quotient's sign there.
    FT k = __bifl_m_rint(zh);
    IT gone = k < K(-3000.0);
    FT m = __bifl_m_exp2_poly(gone ? K(0.0) : (zh - k) + zl);
    FT far = __bifl_m_scale(m * (-K(M_PI_HI) / (ya * s)), M_TO_IT(gone ? K(-3000.0) : k));
    FT r = (ya < K(10.0)) ? mid : far;
    // Poles and the special values.
    r = (s == K(0.0)) ? M_NAN : r;
    r = (x > K(-1.0)) ? near : r;
    r = (x > K(0.0)) ? pos : r;
    r = (x == K(0.0)) ? K(1.0) / x : r;
    r = (x == M_INF) ? x : r;
    r = (x == -M_INF) ? M_NAN : r;
    return __bifl_m_isnan(x) ? x : r;
}

// ln|gamma(x)| and the sign of gamma(x); at the poles (the zeros and the
// negative integers) gamma has no sign and OpenCL C asks for 0.
VEXA_M_INL FT __bifl_m_lgamma_sign(FT x, IT *sign)
{
    FT y = -x;
    FT ax = __bifl_m_fabs(x);
    FT pos = __bifl_m_lgamma_pos(((ax > K(0.0)) & (ax < M_INF)) ? ax : K(1.0));
    // -1 < x < 0: ln gamma(1 + x) - ln(-x).
    FT near = __bifl_m_lgamma_pos(((x > K(-1.0)) & (x < K(0.0))) ? K(1.0) + x : K(1.0)) -
              __bifl_m_ln(((x > K(-1.0)) & (x < K(0.0))) ? y : K(1.0));
    // x <= -1: ln(pi / (y |sinpi(y)|)) - ln gamma(y).
    FT ya = ((y >= K(1.0)) & (y < M_INF)) ? y : K(1.5);
    FT s = sinpi(ya);
    FT q = K(M_PI_HI) / (ya * __bifl_m_fabs(s));
    FT refl = __bifl_m_ln(q) - pos;
    FT r = (x > K(-1.0)) ? near : refl;
    r = (x > K(0.0)) ? pos : r;
    IT neg_sign = ((x < K(0.0)) & (x > K(-1.0))) | ((x <= K(-1.0)) & (s > K(0.0)));
    r = ((x <= K(-1.0)) & (s == K(0.0))) ? M_INF : r;
    r = (x == K(0.0)) ? M_INF : r;
    r = (ax == M_INF) ? M_INF : r;
    IT pole = ((x <= K(-1.0)) & (s == K(0.0))) | (x == K(0.0));
    *sign = pole ? (IT)0 : neg_sign ? (IT)-1 : (IT)1;
    return __bifl_m_isnan(x) ? x : r;
}

VEXA_M_OVL FT lgamma(FT x)
{
    IT sign;
    return __bifl_m_lgamma_sign(x, &sign);
}

#define M_LGAMMA_R(space)                                                                                              \
    VEXA_M_OVL FT lgamma_r(FT x, space NT *signp)                                                                      \
    {                                                                                                                  \
        IT sign;                                                                                                       \
        FT r = __bifl_m_lgamma_sign(x, &sign);                                                                         \
        *signp = M_IT_TO_NT(sign);                                                                                     \
        return r;                                                                                                      \
    }
M_LGAMMA_R(global)
M_LGAMMA_R(local)
M_LGAMMA_R(private)
M_LGAMMA_R(generic)
#undef M_LGAMMA_R

#endif
