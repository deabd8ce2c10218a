// Math built-ins: sine, cosine and tangent (sin, cos, tan, sincos, sinpi,
// cospi, tanpi), float and double, scalar and width-generic, and the float
// short forms half_sin, half_cos, half_tan and native_tan. The argument is reduced modulo pi/2 to
// a pair (three-part pi/2 for moderate arguments, the bits of 2/pi for
// large ones), then the polynomial kernels on [-pi/4, pi/4].

#ifndef VEXA_M_TYPE
// 2/pi after the binary point, 32 bits a word, behind one word of zeros
// (the window of a moderately large argument starts before the point).
static constant uint __bifl_m_two_over_pi[41] = {
    0x00000000u, 0xa2f9836eu, 0x4e441529u, 0xfc2757d1u, 0xf534ddc0u, 0xdb629599u, 0x3c439041u, 0xfe5163abu,
    0xdebbc561u, 0xb7246e3au, 0x424dd2e0u, 0x06492eeau, 0x09d1921cu, 0xfe1deb1cu, 0xb129a73eu, 0xe88235f5u,
    0x2ebb4484u, 0xe99c7026u, 0xb45f7e41u, 0x3991d639u, 0x835339f4u, 0x9c845f8bu, 0xbdf9283bu, 0x1ff897ffu,
    0xde05980fu, 0xef2f118bu, 0x5a0a6d1fu, 0x6d367ecfu, 0x27cb09b7u, 0x4f463f66u, 0x9e5fea2du, 0x7527bac7u,
    0xebe5f17bu, 0x3d0739f7u, 0x8a5292eau, 0x6bfb5fb1u, 0x1f8d5d08u, 0x56033046u, 0xfc7b6babu, 0xf0cfbc20u,
    0x9af4361du};
#define VEXA_M_BODY "vexa_bifl_math_trig.cl"
#include "vexa_bifl_math_stamp.h"
#else
#include "vexa_bifl_math_type.h"
#include "vexa_bifl_math_kernels.h"

#if VEXA_M_DOUBLE
#define M_TRIG_LIMBS 7
#define M_TRIG_WORDS 33
#define M_TRIG_FAST 0x1p30
#define M_TRIG_FAST_BITS 0x41d0000000000000UL
#else
#define M_TRIG_LIMBS 4
#define M_TRIG_WORDS 6
#define M_TRIG_FAST 0x1p12
#define M_TRIG_FAST_BITS 0x45800000u
#endif

// A large finite ax (at least M_TRIG_FAST): ax 2/pi modulo 4 from the
// significand times the window of 2/pi its exponent picks, as the
// quadrant and the fraction in [-1/2, 1/2) of a quarter turn, in radians.
VEXA_M_INL FT __bifl_m_reduce_large(FT ax, FT *yl, IT *q)
{
    UT u = M_AS_UT(ax);
    IT e = M_AS_IT(u >> M_MANT) - (IT)M_BIAS;
    WT m = M_TO_WT((u & M_FRAC_MASK) | ((UT)1 << M_MANT));
    WT ml = m & (WT)0xffffffffu, mh = m >> 32;
    // The window starts at bit e - mant - 1 of 2/pi (weight 2^-1 is bit 1),
    // bit 31 of the padded table.
    IT pos = e - (IT)(M_MANT + 1) + (IT)31;
    IT k = pos >> 5;
    WT sh = M_TO_WT(M_AS_UT(pos & (IT)31));
    WT t[M_TRIG_LIMBS + 1];
#pragma unroll
    for (int i = 0; i <= M_TRIG_LIMBS; ++i)
        t[i] = (WT)0;
    // Unrolled, the words are constants: no lane reads a table. The one
    // window that k names is taken by a mask, not by a choice: a chain of
    // choices on k would become a switch, whose jump table needs an
    // indirect branch.
#pragma unroll
    for (int j = 0; j < M_TRIG_WORDS; ++j) {
#if VEXA_M_VECTOR
        WT pick = __builtin_astype(__builtin_convertvector(k == (IT)j, SWT), WT);
#else
        WT pick = (WT)0 - (WT)(k == (IT)j);
#endif
#pragma unroll
        for (int i = 0; i <= M_TRIG_LIMBS; ++i)
            t[i] |= (WT)__bifl_m_two_over_pi[j + i] & pick;
    }
    WT w[M_TRIG_LIMBS + 1];
#pragma unroll
    for (int i = 0; i < M_TRIG_LIMBS; ++i)
        w[i] = (((t[i] << 32) | t[i + 1]) >> ((WT)32 - sh)) & (WT)0xffffffffu;
    w[M_TRIG_LIMBS] = (WT)0;
    // The product modulo 2^(32 limbs), column by column from the low end.
    WT p[M_TRIG_LIMBS + 1];
    WT carry = (WT)0;
#pragma unroll
    for (int c = M_TRIG_LIMBS - 1; c >= 0; --c) {
        WT a = ml * w[c], b = mh * w[c + 1];
        WT low = (a & (WT)0xffffffffu) + (b & (WT)0xffffffffu) + carry;
        p[c] = low & (WT)0xffffffffu;
        carry = (low >> 32) + (a >> 32) + (b >> 32);
    }
    p[M_TRIG_LIMBS] = (WT)0;
    // Two quadrant bits, then 128 fraction bits (f1, f2); f1 read as
    // signed is the fraction less one from a half on.
    WT f1 = (p[0] << 34) | (p[1] << 2) | (p[2] >> 30);
    WT f2 = (p[2] << 34) | (p[3] << 2) | (p[4] >> 30);
    WT quad = ((p[0] >> 30) + (f1 >> 63)) & (WT)3;
    *q = M_WT_TO_IT(quad);
    SWT v = __builtin_astype(f1, SWT) >> 2;
    WT f2s = ((f1 & (WT)3) << 62) | (f2 >> 2);
    FT hi = M_SWT_TO_FT(v);
#if VEXA_M_VECTOR
    SWT rem = v - __builtin_convertvector(hi, SWT);
#else
    SWT rem = v - (SWT)hi;
#endif
    FT lo = M_SWT_TO_FT(rem) + M_WT_TO_FT(f2s) * K(0x1p-64);
    hi = hi * K(0x1p-62);
    lo = lo * K(0x1p-62);
#if VEXA_M_DOUBLE
    FT ph = K(0x1.921fb54442d18p+0), pl = K(0x1.1a62633145c07p-54);
#else
    FT ph = K(0x1.921fb6p+0), pl = K(-0x1.777a5cp-25);
#endif
    FT yh = hi * ph;
    FT ylo = __bifl_m_fma(hi, ph, -yh) + (hi * pl + lo * ph);
    FT y = yh + ylo;
    *yl = ylo - (y - yh);
    return y;
}

// ax - n pi/2 for a finite ax: the pair and the quadrant n mod 4.
VEXA_M_INL FT __bifl_m_reduce(FT ax, FT *yl, IT *q)
{
#if VEXA_M_DOUBLE
    FT c1 = K(0x1.921fb54442d18p+0), c2 = K(0x1.1a62633145c07p-54), c3 = K(-0x1.f1976b7ed8fbcp-110);
    FT inv = K(0x1.45f306dc9c883p-1);
#else
    FT c1 = K(0x1.921fb6p+0), c2 = K(-0x1.777a5cp-25), c3 = K(-0x1.ee59dap-50);
    FT inv = K(0x1.45f306p-1);
#endif
    IT large = ax >= K(M_TRIG_FAST);
    FT small = large ? K(0.0) : ax;
    FT n = __bifl_m_rint(small * inv);
    FT r1 = __bifl_m_fma(-n, c1, small);
    FT t = -n * c2;
    FT te = __bifl_m_fma(-n, c2, -t);
    FT s = r1 + t;
    FT bb = s - r1;
    FT lo = ((r1 - (s - bb)) + (t - bb)) + te - n * c3;
    FT y = s + lo;
    FT ylo = lo - (y - s);
    IT quad = M_TO_IT(n) & (IT)3;
    if (M_UMAX(M_AS_UT(ax)) >= M_TRIG_FAST_BITS) {
        FT bl;
        IT bq;
        FT bh = __bifl_m_reduce_large(large ? ax : K(M_TRIG_FAST), &bl, &bq);
        y = large ? bh : y;
        ylo = large ? bl : ylo;
        quad = large ? bq : quad;
    }
    *yl = ylo;
    *q = quad;
    return y;
}

// sin(y + yl) and cos(y + yl) for |y| <= pi/4 (Taylor series).
VEXA_M_INL FT __bifl_m_sin_kernel(FT y, FT yl)
{
    FT z = y * y;
#if VEXA_M_DOUBLE
    FT p = K(-1.0 / 121645100408832000.0);
    p = __bifl_m_fma(p, z, K(1.0 / 355687428096000.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 1307674368000.0));
    p = __bifl_m_fma(p, z, K(1.0 / 6227020800.0));
#else
    FT p = K(1.0 / 6227020800.0);
#endif
    p = __bifl_m_fma(p, z, K(-1.0 / 39916800.0));
    p = __bifl_m_fma(p, z, K(1.0 / 362880.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 5040.0));
    p = __bifl_m_fma(p, z, K(1.0 / 120.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 6.0));
    // y + yl (1 - z/2) + y z p
    FT tail = __bifl_m_fma(y * z, p, yl * (K(1.0) - K(0.5) * z));
    return y + tail;
}

VEXA_M_INL FT __bifl_m_cos_kernel(FT y, FT yl)
{
    FT z = y * y;
#if VEXA_M_DOUBLE
    FT p = K(-1.0 / 6402373705728000.0);
    p = __bifl_m_fma(p, z, K(1.0 / 20922789888000.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 87178291200.0));
    p = __bifl_m_fma(p, z, K(1.0 / 479001600.0));
#else
    FT p = K(1.0 / 479001600.0);
#endif
    p = __bifl_m_fma(p, z, K(-1.0 / 3628800.0));
    p = __bifl_m_fma(p, z, K(1.0 / 40320.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 720.0));
    p = __bifl_m_fma(p, z, K(1.0 / 24.0));
    // 1 - z/2 rounded to w, then what w lost, the series' rest and the
    // tail's -y yl.
    FT hz = K(0.5) * z;
    FT w = K(1.0) - hz;
    return w + (((K(1.0) - w) - hz) + __bifl_m_fma(z * z, p, -y * yl));
}

// The reduced argument of x (NaN for infinities and NaN), and the sine and
// cosine of it.
VEXA_M_INL void __bifl_m_sincos(FT x, FT *s, FT *c, IT *q)
{
    FT ax = __bifl_m_fabs(x);
    FT yl;
    FT y = __bifl_m_reduce(ax < M_INF ? ax : K(0.0), &yl, q);
    *s = __bifl_m_sin_kernel(y, yl);
    *c = __bifl_m_cos_kernel(y, yl);
}

// The sine and cosine of the quadrant q's argument from the kernels'.
VEXA_M_INL FT __bifl_m_quadrant_sin(FT s, FT c, IT q)
{
    FT r = ((q & (IT)1) != (IT)0) ? c : s;
    return ((q & (IT)2) != (IT)0) ? -r : r;
}

VEXA_M_INL FT __bifl_m_quadrant_cos(FT s, FT c, IT q)
{
    FT r = ((q & (IT)1) != (IT)0) ? s : c;
    return (((q + (IT)1) & (IT)2) != (IT)0) ? -r : r;
}

VEXA_M_OVL FT sin(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincos(x, &s, &c, &q);
    FT r = __bifl_m_quadrant_sin(s, c, q);
    r = (x < K(0.0)) ? -r : r;
    r = (x == K(0.0)) ? x : r;
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

VEXA_M_OVL FT cos(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincos(x, &s, &c, &q);
    FT r = __bifl_m_quadrant_cos(s, c, q);
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

VEXA_M_OVL FT tan(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincos(x, &s, &c, &q);
    IT odd = (q & (IT)1) != (IT)0;
    FT r = odd ? -c / s : s / c;
    r = (x < K(0.0)) ? -r : r;
    r = (x == K(0.0)) ? x : r;
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

#define M_SINCOS_SPACE(space)                                                                                          \
    VEXA_M_OVL FT sincos(FT x, space FT *c)                                                                            \
    {                                                                                                                  \
        *c = cos(x);                                                                                                   \
        return sin(x);                                                                                                 \
    }
M_SINCOS_SPACE(global)
M_SINCOS_SPACE(local)
M_SINCOS_SPACE(private)
M_SINCOS_SPACE(generic)
#undef M_SINCOS_SPACE

// The pi-scaled forms: x = n/2 + r exactly (|r| <= 1/4), then the kernels
// at r pi as a pair.
VEXA_M_INL void __bifl_m_sincospi(FT x, FT *s, FT *c, IT *q)
{
    FT ax = __bifl_m_fabs(x);
    // From 2^(mant + 1) on every value is an even integer: r = 0, q = 0.
    ax = (ax < K(2.0) * K(M_TWO_MANT)) ? ax : K(0.0);
    FT n = __bifl_m_rint(ax + ax);
    FT r = ax - K(0.5) * n;
    FT quad = n - K(4.0) * __bifl_m_floor(n * K(0.25));
    *q = M_TO_IT(quad);
#if VEXA_M_DOUBLE
    FT ph = K(0x1.921fb54442d18p+1), pl = K(0x1.1a62633145c07p-53);
#else
    FT ph = K(0x1.921fb6p+1), pl = K(-0x1.777a5cp-24);
#endif
    FT yh = r * ph;
    FT yl = __bifl_m_fma(r, ph, -yh) + r * pl;
    FT y = yh + yl;
    yl = yl - (y - yh);
    *s = __bifl_m_sin_kernel(y, yl);
    *c = __bifl_m_cos_kernel(y, yl);
}

VEXA_M_OVL FT sinpi(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincospi(x, &s, &c, &q);
    FT r = __bifl_m_quadrant_sin(s, c, q);
    r = (x < K(0.0)) ? -r : r;
    r = (r == K(0.0)) ? M_COPYSIGN(K(0.0), x) : r;
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

VEXA_M_OVL FT cospi(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincospi(x, &s, &c, &q);
    FT r = __bifl_m_quadrant_cos(s, c, q);
    r = (r == K(0.0)) ? K(0.0) : r;
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

VEXA_M_OVL FT tanpi(FT x)
{
    FT s, c;
    IT q;
    __bifl_m_sincospi(x, &s, &c, &q);
    IT odd = (q & (IT)1) != (IT)0;
    FT r = odd ? -c / s : s / c;
    // At integers +0 for even, -0 for odd ones; at halves +inf after an
    // even integer, -inf after an odd one (then odd in x).
    IT exact = s == K(0.0);
    r = (exact & !odd) ? (((q & (IT)2) != (IT)0) ? K(-0.0) : K(0.0)) : r;
    r = (exact & odd) ? ((q == (IT)1) ? M_INF : -M_INF) : r;
    r = (M_AS_IT(x) < (IT)0) ? -r : r;
    return (__bifl_m_fabs(x) < M_INF) ? r : M_NAN;
}

// atan(t) for t >= 0: 1/t past 1 (then pi/2 less), then t past tan(pi/12)
// moved to (t sqrt(3) - 1) / (t + sqrt(3)) (then pi/6 more), then the odd
// series on |v| <= tan(pi/12). The result as a pair, for atanpi.
VEXA_M_INL FT __bifl_m_atan_pos(FT t, FT *lo)
{
#if VEXA_M_DOUBLE
    FT s3 = K(0x1.bb67ae8584caap+0), t12 = K(0x1.126145e9ecd56p-2);
    FT p6h = K(0x1.0c152382d7366p-1), p6l = K(-0x1.ee6913347c2a6p-55);
    FT p2h = K(0x1.921fb54442d18p+0), p2l = K(0x1.1a62633145c07p-54);
#else
    FT s3 = K(0x1.bb67aep+0), t12 = K(0x1.126146p-2);
    FT p6h = K(0x1.0c1524p-1), p6l = K(-0x1.f4a327p-27);
    FT p2h = K(0x1.921fb6p+0), p2l = K(-0x1.777a5cp-25);
#endif
    IT inv = t > K(1.0);
    FT u = inv ? K(1.0) / t : t;
    IT mid = u > t12;
    FT v = mid ? __bifl_m_fma(u, s3, K(-1.0)) / (u + s3) : u;
    FT z = v * v;
#if VEXA_M_DOUBLE
    FT p = K(-1.0 / 31.0);
    p = __bifl_m_fma(p, z, K(1.0 / 29.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 27.0));
    p = __bifl_m_fma(p, z, K(1.0 / 25.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 23.0));
    p = __bifl_m_fma(p, z, K(1.0 / 21.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 19.0));
    p = __bifl_m_fma(p, z, K(1.0 / 17.0));
#else
    FT p = K(1.0 / 17.0);
#endif
    p = __bifl_m_fma(p, z, K(-1.0 / 15.0));
    p = __bifl_m_fma(p, z, K(1.0 / 13.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 11.0));
    p = __bifl_m_fma(p, z, K(1.0 / 9.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 7.0));
    p = __bifl_m_fma(p, z, K(1.0 / 5.0));
    p = __bifl_m_fma(p, z, K(-1.0 / 3.0));
    FT a = v;
    FT al = v * z * p;
    // + pi/6
    FT h = mid ? p6h + a : a;
    FT l = mid ? ((p6h - h) + a) + (al + p6l) : al;
    // pi/2 -
    FT h2 = inv ? p2h - h : h;
    FT l2 = inv ? ((p2h - h2) - h) + (p2l - l) : l;
    FT r = h2 + l2;
    *lo = l2 - (r - h2);
    return r;
}

VEXA_M_OVL FT atan(FT x)
{
    FT lo;
    FT r = __bifl_m_atan_pos(__bifl_m_fabs(x), &lo);
    r = M_COPYSIGN(r, x);
    return __bifl_m_isnan(x) ? x : r;
}

VEXA_M_OVL FT atanpi(FT x)
{
    FT lo;
    FT h = __bifl_m_atan_pos(__bifl_m_fabs(x), &lo);
#if VEXA_M_DOUBLE
    FT ih = K(0x1.45f306dc9c883p-2), il = K(-0x1.6b01ec5417056p-56);
#else
    FT ih = K(0x1.45f306p-2), il = K(0x1.b93910p-27);
#endif
    FT p = h * ih;
    FT r = p + (__bifl_m_fma(h, ih, -p) + (h * il + lo * ih));
    r = M_COPYSIGN(r, x);
    return __bifl_m_isnan(x) ? x : r;
}

// atan2 through the ratio of the smaller magnitude to the larger one, in
// [0, 1] (the angle then reflected: pi/2 less when |y| > |x|, pi less for a
// negative x), which also gives every special value OpenCL C defines for
// atan2; whole and quarter turns are added in the unit of the
// result (radians, or half turns for atan2pi) as pairs.
VEXA_M_INL FT __bifl_m_atan2(FT y, FT x, FT uh, FT ul, FT quarter, FT whole_h, FT whole_l, int per_pi)
{
    FT ax = __bifl_m_fabs(x), ay = __bifl_m_fabs(y);
    FT mx = (ax > ay) ? ax : ay, mn = (ax > ay) ? ay : ax;
    FT t = (mx == K(0.0)) ? K(0.0) : (((ax == M_INF) & (ay == M_INF)) ? K(1.0) : mn / mx);
    FT lo;
    FT h = __bifl_m_atan_pos(t, &lo);
    // In the result's unit: times 1/pi for atan2pi.
    FT p = h * uh;
    FT pl = __bifl_m_fma(h, uh, -p) + (h * ul + lo * uh);
    h = per_pi ? p + pl : h;
    lo = per_pi ? pl - ((p + pl) - p) : lo;
    IT swap = ay > ax;
    FT h1 = swap ? quarter - h : h;
    FT l1 = swap ? ((quarter - h1) - h) - lo : lo;
    IT neg = M_AS_IT(x) < (IT)0;
    FT h2 = neg ? whole_h - h1 : h1;
    FT l2 = neg ? (((whole_h - h2) - h1) + (whole_l - l1)) : l1;
    FT r = M_COPYSIGN(h2 + l2, y);
    return (__bifl_m_isnan(x) | __bifl_m_isnan(y)) ? x + y : r;
}

VEXA_M_OVL FT atan2(FT y, FT x)
{
#if VEXA_M_DOUBLE
    FT p2 = K(0x1.921fb54442d18p+0), ph = K(0x1.921fb54442d18p+1), pl = K(0x1.1a62633145c07p-53);
#else
    FT p2 = K(0x1.921fb6p+0), ph = K(0x1.921fb6p+1), pl = K(-0x1.777a5cp-24);
#endif
    return __bifl_m_atan2(y, x, K(1.0), K(0.0), p2, ph, pl, 0);
}

VEXA_M_OVL FT atan2pi(FT y, FT x)
{
#if VEXA_M_DOUBLE
    FT ih = K(0x1.45f306dc9c883p-2), il = K(-0x1.6b01ec5417056p-56);
#else
    FT ih = K(0x1.45f306p-2), il = K(0x1.b93910p-27);
#endif
    return __bifl_m_atan2(y, x, ih, il, K(0.5), K(1.0), K(0.0), 1);
}

// asin and acos through atan2 of the sine and cosine: sqrt((1 - x)(1 + x))
// is the other one.
VEXA_M_OVL FT sqrt(FT);

VEXA_M_INL FT __bifl_m_cofunction(FT x)
{
    FT c = (K(1.0) - x) * (K(1.0) + x);
#if VEXA_M_DOUBLE
    return sqrt(c);
#else
    return __bifl_m_sqrt(c);
#endif
}

VEXA_M_OVL FT asin(FT x)
{
    FT r = atan2(x, __bifl_m_cofunction(x));
    return (__bifl_m_fabs(x) > K(1.0)) ? M_NAN : r;
}

VEXA_M_OVL FT acos(FT x)
{
    FT r = atan2(__bifl_m_cofunction(x), x);
    return (__bifl_m_fabs(x) > K(1.0)) ? M_NAN : r;
}

VEXA_M_OVL FT asinpi(FT x)
{
    FT r = atan2pi(x, __bifl_m_cofunction(x));
    return (__bifl_m_fabs(x) > K(1.0)) ? M_NAN : r;
}

VEXA_M_OVL FT acospi(FT x)
{
    FT r = atan2pi(__bifl_m_cofunction(x), x);
    return (__bifl_m_fabs(x) > K(1.0)) ? M_NAN : r;
}

#if !VEXA_M_DOUBLE
// The half_ forms are the full ones: the target's short sine and cosine
// lose the relative accuracy half_ asks for near their zeros. native_tan
// (accuracy the implementation's) takes the short ones.
VEXA_M_OVL FT half_sin(FT x)
{
    return sin(x);
}

VEXA_M_OVL FT half_cos(FT x)
{
    return cos(x);
}

VEXA_M_OVL FT half_tan(FT x)
{
    return tan(x);
}

VEXA_M_OVL FT native_tan(FT x)
{
    return __bifl_m_sin_fast(x) / __bifl_m_cos_fast(x);
}
#endif

#undef M_TRIG_LIMBS
#undef M_TRIG_WORDS
#undef M_TRIG_FAST
#undef M_TRIG_FAST_BITS
#endif
