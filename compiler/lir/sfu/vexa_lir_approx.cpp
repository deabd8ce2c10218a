// Special-function approximation steps and their tables.

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

// Computes single steps of division, roots, logarithms, powers of two, sines and arctangents on
// raw bit patterns with integer arithmetic. Most functions settle zeros, infinities and NaNs
// first, then split the input with sfup_effective_exponent and use the top fraction bits to choose
// a table entry or a line segment. Steps that come in pairs, such as a reduced significand and its
// exponent, must split the input in the same way, or the recombined result is off by a power of
// two. The arctangent steps likewise share one ratio class, so that the ratio and its arctangent
// belong together.
const uint16_t softfloat_atan_ratio[SOFTFLOAT_ATAN_CLASSES] = {
    0x2800, 0x2a00, 0x2c00, 0x2e00, 0x3000, 0x3200, 0x3400, 0x3600, 0x3800,
    0x3a00, 0x3c00, 0x3e00, 0x4000, 0x4200, 0x4400, 0x4600, 0x4800, 0x0000,
};

const uint32_t softfloat_atan_value[SOFTFLOAT_ATAN_CLASSES] = {
    0x3cffeaae, 0x3d3fdc0c, 0x3d7faade, 0x3dbf70c1, 0x3dfeadd5, 0x3e3dcbda, 0x3e7adbb0, 0x3eb7b0ca, 0x3eed6338,
    0x3f24bc7d, 0x3f490fdb, 0x3f7b985f, 0x3f8db70d, 0x3f9fe0bb, 0x3fa9b465, 0x3fb3ec43, 0x3fb924fe, 0x00000000,
};

const uint32_t softfloat_exp2_fraction[16] = {
    0x3f800000, 0x3f85aac3, 0x3f8b95c2, 0x3f91c3d3, 0x3f9837f0, 0x3f9ef532, 0x3fa5fed7, 0x3fad583f,
    0x3fb504f3, 0x3fbd08a4, 0x3fc5672a, 0x3fce248c, 0x3fd744fd, 0x3fe0ccdf, 0x3feac0c7, 0x3ff5257d,
};

const uint32_t softfloat_sin_steps[16] = {
    0x00000000, 0x3dc8bd36, 0x3e47c5c2, 0x3e94a031, 0x3ec3ef15, 0x3ef15aea, 0x3f0e39da, 0x3f226799,
    0x00000000, 0x3f45e403, 0x3f54db31, 0x3f61c598, 0x3f6c835e, 0x3f74fa0b, 0x3f7b14be, 0x3f7ec46d,
};

const uint32_t softfloat_sin_quarters[4] = {0x80000000, 0x3f3504f3, 0x3f800000, 0x3f3504f3};

const uint32_t softfloat_log_values[32] = {
    0x00000000, 0xbcfc14d8, 0xbd785186, 0xbdb78694, 0xbdf1383b, 0xbe14aa98, 0xbe2ff984, 0xbe4a92d5,
    0xbe647fbe, 0xbe7dc8c3, 0xbe8b3ae5, 0xbc7e0546, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x3c8102b3, 0x3ed7a94b, 0x3ebfd7d2, 0x3ea91570,
    0x3e934b11, 0x3e7cc8e3, 0x3e549f6a, 0x3e2dfa03, 0x3e08bc74, 0x3dc99af3, 0x3d842cc6, 0x3d020aec,
};

// Codes 0 to 11 stand for reciprocals of at least 1 and 20 to 31 for those below 1. The change
// from 21 to 10 at index 32 has to match the point where softfloat_f32_log_reduce halves the
// significand.
const uint8_t softfloat_log_codes[64] = {
    0,  20, 31, 30, 30, 29, 29, 29, 28, 28, 27, 27, 27, 26, 26, 26, 25, 25, 25, 25, 24, 24,
    24, 23, 23, 23, 23, 22, 22, 22, 22, 21, 10, 10, 10, 9,  9,  8,  8,  8,  7,  7,  6,  6,
    6,  5,  5,  5,  4,  4,  4,  3,  3,  3,  3,  2,  2,  2,  1,  1,  1,  1,  11, 0,
};

namespace {

const uint32_t kOne = 0x3f800000u;

// Segment words: base in bits 18-31, even-segment slope in bits 9-17,
// odd-segment slope in bits 0-8.
const uint32_t rcp_segments[17] = {
    0x0003e600, 0xf0eb71d3, 0xe393199e, 0xd792c574, 0xccca7d50, 0xc30a4532, 0xba321114, 0xb211e100, 0xaaa9bcea,
    0xa3d198d8, 0x9d9180c4, 0x97b160b8, 0x924948aa, 0x8d41349e, 0x88891c94, 0x8421088c, 0x80000084,
};

const uint32_t rsqrt_segments[33] = {
    0x0001f400, 0xf859c8f0, 0xf159a4dc, 0xeaf188c8, 0xe4f968ba, 0xdf7950ac, 0xda5138a2, 0xd5812098, 0xd109148c,
    0xccd10484, 0xc8d0f07e, 0xc510e878, 0xc180d870, 0xbe28d06a, 0xbaf8c864, 0xb7e8bc60, 0xb509645a, 0xafa144a8,
    0xaaa9289c, 0xa621148e, 0xa1e8fc84, 0x9e00ec7c, 0x9a60dc72, 0x96f8cc6c, 0x93d0c464, 0x90d0b85e, 0x8e00ac58,
    0x8b58a454, 0x88d89c4e, 0x8678944a, 0x84308848, 0x82108844, 0x80000040,
};

bool is_zero(uint32_t x)
{
    return (x & 0x7fffffffu) == 0;
}

bool is_special(uint32_t x)
{
    return is_zero(x) || (x & 0x7f800000u) == 0x7f800000u;
}

// The piecewise-linear step shared by the reciprocal and the inverse square
// root: segment index i (0 to 63) and 13-bit position t.
uint32_t piecewise(const uint32_t *segments, uint32_t i, uint32_t t)
{
    // A word serves the two segments that meet at its base: the even one starts there and the odd
    // one ends there. For i = 15 and i = 16 alike this picks word 8.
    uint32_t w = segments[(i + 1) >> 1];
    uint32_t base = w >> 18;
    // Bases count in units of 1/8192, so 1.0 is 0x2000. The 14-bit field cannot hold 2.0, which is
    // 0x4000 and is stored as 0; the clear top bit reveals it.
    if (!(base & (1u << 13)))
        base += 0x4000u;
    uint32_t slope;
    if (i & 1) {
        slope = w & 0x1ffu;
        // Steps back from the end of the odd segment to its start, because t spans 8192 and the
        // base is shifted by 12 bits: 8192 * slope is 2 * slope in base units.
        base += 2 * slope;
    } else {
        slope = (w >> 9) & 0x1ffu;
    }
    uint32_t y = (base << 12) - slope * t;
    return ((y >> 2) & 0x7fffffu) | ((y & (1u << 26)) ? 128u : 127u) << 23;
}

uint32_t ratio_class_of(uint32_t y, uint32_t x)
{
    bool ynan = sfup_is_nan(y), xnan = sfup_is_nan(x);
    bool yinf = sfup_is_inf(y), xinf = sfup_is_inf(x);
    if (ynan || xnan)
        return 17;
    // Testing y for zero before x gives 0/0 the zero class 17 instead of the top class 16.
    if (is_zero(y) || (!yinf && xinf))
        return 17;
    if ((yinf && !xinf) || is_zero(x))
        return 16;
    if (yinf && xinf)
        return 10;
    return softfloat_atan_ratio_class(y, x);
}

} // namespace

uint32_t softfloat_atan_ratio_class(uint32_t y, uint32_t x)
{
    uint32_t fy, fx;
    int32_t ey = sfup_effective_exponent(y, &fy), ex = sfup_effective_exponent(x, &fx);
    uint32_t ay = 16 | fy >> 19, ax = 16 | fx >> 19;
    int32_t c;
    // The thresholds 7/4, 5/4, 7/8 and 5/8 lie midway between the neighbouring ratios 2, 1.5, 1,
    // 0.75 and 0.5, so the nearest one wins, judged by five significand bits.
    if (4 * ay >= 7 * ax)
        c = 12;
    else if (4 * ay >= 5 * ax)
        c = 11;
    else if (8 * ay >= 7 * ax)
        c = 10;
    else if (8 * ay >= 5 * ax)
        c = 9;
    else
        c = 8;
    // Two classes make a factor of two. For y = 3 and x = 1, ay = 24 and ax = 16 give c = 11, and
    // the exponent difference of 1 makes it 13, whose ratio is 3.0.
    int32_t sum = c + 2 * (ey - ex);
    if (sum > 16)
        return 16;
    if (sum < 0)
        return 17;
    return (uint32_t)sum;
}

uint32_t softfloat_atan_setup(uint32_t y, uint32_t x)
{
    uint32_t k = ratio_class_of(y, x);
    uint32_t my = y & 0x7fffffffu, mx = x & 0x7fffffffu, m = my > mx ? my : mx;
    uint32_t scale;
    if (m > 0x7f800000u)
        scale = 0;
    else if (m == 0x7f800000u)
        scale = 0x8000;
    else if (m > 0x6fffffffu)
        scale = 0xffe0;
    else if (m == 0)
        scale = 0x4000;
    else if (m <= 0x0fffffffu)
        scale = 0x0020;
    else
        scale = 0;
    return ((uint32_t)softfloat_atan_ratio[k] << 16) + scale;
}

namespace {

// Out-of-range scales below: infinities become 1.0, finite values zero.
uint32_t scale_down_special(uint32_t v)
{
    if (sfup_is_nan(v))
        return sfup_quiet(v);
    if (sfup_is_inf(v))
        return (v & 0x80000000u) | kOne;
    return v & 0x80000000u;
}

} // namespace

uint32_t softfloat_atan_scale_y(uint32_t value, int32_t scale, int mode)
{
    if (scale < -16384)
        return scale_down_special(value);
    return softfloat_f32_ldexp(value, scale, mode);
}

uint32_t softfloat_atan_scale_x(uint32_t value, int32_t scale, int mode)
{
    if (scale < -16384)
        return scale_down_special(value);
    // This scale marks two zeros: x becomes 1.0 so that the later quotient is 0/1 and not 0/0.
    if (scale > 16383) {
        if (sfup_is_nan(value))
            return sfup_quiet(value);
        return (value & 0x80000000u) | (is_zero(value) ? kOne : 0x7f800000u);
    }
    return softfloat_f32_ldexp(value, scale, mode);
}

uint32_t softfloat_atan_table(uint32_t y, uint32_t x)
{
    return softfloat_atan_value[ratio_class_of(y, x)];
}

uint32_t softfloat_f32_rcp_approx(uint32_t a)
{
    uint32_t sign = a & 0x80000000u, special;
    if (sfup_reciprocal_special(a, &special))
        return special;
    uint32_t f;
    sfup_effective_exponent(a, &f);
    // The exponent is dropped here and returned by softfloat_f32_rcp_exp. For 3.0 the segment is
    // 16 and t is 0, giving about 1.3333; the exponent step -2 brings that to 1/3.
    return sign | piecewise(rcp_segments, (f >> 18) & 0x1fu, (f >> 6) & 0x1fffu);
}

uint32_t softfloat_f32_rsqrt_approx(uint32_t a, int flag)
{
    // Zeros come before the sign test, so -0 gives -infinity and not a NaN.
    if (is_zero(a))
        return a | 0x7f800000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    if (a == 0x7f800000u)
        return 0;
    if (a & 0x80000000u)
        return flag ? 0x7fd00000u : 0x7fcc0000u;
    uint32_t f;
    int32_t e = sfup_effective_exponent(a, &f);
    uint32_t c = f | (uint32_t)(e & 1) << 23;
    // An odd biased exponent means a reduced value in [0.25, 0.5), which the flipped bit maps to
    // segments 0 to 31; even ones take 32 to 63. For 1.0 the index is 0 and the result 2.0, the
    // inverse root of 0.25.
    return piecewise(rsqrt_segments, ((c >> 18) & 0x3fu) ^ 0x20u, (c >> 6) & 0x1fffu);
}

uint32_t softfloat_f32_frexp_mant(uint32_t a)
{
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    if (is_special(a))
        return a;
    uint32_t f;
    sfup_effective_exponent(a, &f);
    return (a & 0x80000000u) | 126u << 23 | f;
}

int32_t softfloat_f32_rcp_exp(uint32_t a)
{
    if (is_special(a))
        return 0;
    uint32_t f;
    return 126 - sfup_effective_exponent(a, &f);
}

uint32_t softfloat_f32_sqrt_reduce(uint32_t a)
{
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    if (is_special(a))
        return a;
    uint32_t f;
    int32_t e = sfup_effective_exponent(a, &f);
    return (a & 0x80000000u) | ((e & 1) ? 125u : 126u) << 23 | f;
}

int32_t softfloat_f32_sqrt_exp(uint32_t a)
{
    if (is_special(a))
        return 0;
    uint32_t f;
    // Taking off 125 pairs with the exponents 125 and 126 in softfloat_f32_sqrt_reduce. For 0.125
    // the biased exponent is 124, so this is -1 and n is -1: 0.5 / 4 = 0.125. Truncating to 0
    // would break that.
    int32_t e = sfup_effective_exponent(a, &f) - 125;
    // Arithmetic halving, rounding toward -infinity.
    return e >= 0 ? e / 2 : -((-e + 1) / 2);
}

int32_t softfloat_f32_rsqrt_exp(uint32_t a)
{
    return -softfloat_f32_sqrt_exp(a);
}

uint32_t softfloat_f32_log_reduce(uint32_t a)
{
    uint32_t sign = a & 0x80000000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    if (is_zero(a))
        return a;
    if (sfup_is_inf(a))
        return sign | kOne;
    uint32_t f;
    sfup_effective_exponent(a, &f);
    // Significands from 1.5 up are halved, which keeps the result around 1; softfloat_f32_log_exp
    // adds one to the exponent on the same bit.
    return sign | ((f & 0x400000u) ? 126u : 127u) << 23 | f;
}

int32_t softfloat_f32_log_exp(uint32_t a)
{
    if (is_special(a))
        return 0;
    uint32_t f;
    int32_t e = sfup_effective_exponent(a, &f);
    return (f & 0x400000u) ? e - 126 : e - 127;
}

uint32_t softfloat_log_rcp_table(uint32_t a)
{
    if (is_special(a) || (a & 0x80000000u))
        return kOne;
    uint32_t f;
    sfup_effective_exponent(a, &f);
    uint32_t j = f >> 17;
    // Indices 1 and 62 have codes 20 and 11, for which the formulas below would yield 0.625 and
    // 1.34375, so their reciprocals are given directly.
    if (j == 1)
        return 0x3f7c0000u; // 0.984375
    if (j == 62)
        return 0x3f820000u; // 1.015625
    uint32_t c2 = 2u * softfloat_log_codes[j];
    // Codes below 16 mean 1 + code / 32, so code 10 is 1.3125; higher ones give values from 0.5
    // up, so code 31 is 0.96875.
    if (c2 < 32)
        return 0x3f800000u | c2 << 17;
    return 0x3f000000u | (c2 % 32) << 18;
}

uint32_t softfloat_log_table(uint32_t a)
{
    if (a == 0x7f800000u)
        return a;
    if (is_zero(a))
        return 0xff800000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    if (a & 0x80000000u)
        return 0x7fd80000u;
    uint32_t f;
    sfup_effective_exponent(a, &f);
    return softfloat_log_values[softfloat_log_codes[f >> 17]];
}

uint32_t softfloat_exp2_table(uint32_t a)
{
    return softfloat_exp2_fraction[a & 15];
}

namespace {

uint32_t phase_table(uint32_t a, uint32_t offset)
{
    if (sfup_is_inf(a))
        return 0x7fdc0000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    // The shifted pattern includes the sign bit, so negative inputs also leave here with -0.
    if ((a >> 23) != 0x92u)
        return 0x80000000u;
    uint32_t p = (a + offset) & 63;
    // Bit 5 of the phase marks the negative half turn and moves to the sign bit. Bit 4 marks a
    // falling quarter, read backwards below: phase 20 uses step 12, as sin(20 pi / 32) = sin(12 pi
    // / 32).
    uint32_t sign = (p & 32) << 26;
    uint32_t mag;
    if ((p & 7) == 0)
        mag = softfloat_sin_quarters[(p >> 3) & 3];
    else
        mag = softfloat_sin_steps[(p & 16) ? (0u - p) & 15 : p & 15];
    return sign ^ mag;
}

} // namespace

uint32_t softfloat_sin_table(uint32_t a)
{
    return phase_table(a, 0);
}

uint32_t softfloat_cos_table(uint32_t a)
{
    return phase_table(a, 16);
}

uint32_t softfloat_f32_clamp_unit(uint32_t a)
{
    if (sfup_is_nan(a))
        return 0xbf800000u;
    if ((a & 0x7fffffffu) > kOne)
        return (a & 0x80000000u) | kOne;
    return a;
}

uint32_t softfloat_f32_clamp_nonneg(uint32_t a)
{
    // As unsigned patterns, NaNs and everything with the sign bit set, -0 included, lie above
    // +infinity, so one comparison is enough.
    return a <= 0x7f800000u ? a : 0;
}

uint32_t softfloat_f16_rcp(uint32_t a)
{
    uint32_t w = softfloat_f16_to_f32(a);
    uint32_t sign = w & 0x80000000u;
    uint32_t r;
    if (!sfup_reciprocal_special(w, &r)) {
        uint32_t f;
        int32_t e = sfup_effective_exponent(w, &f);
        // Exponent 126 keeps the operand from looking like a zero when f is 0; the real exponent
        // returns through the ldexp below.
        uint32_t m = softfloat_f32_rcp_approx(sign | 126u << 23 | f);
        r = softfloat_f32_ldexp(m, 126 - e, 3);
    }
    return softfloat_f32_to_f16(r, 4);
}
