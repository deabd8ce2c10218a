// The table kernels of the special-function model: reciprocal, roots,
// powers of two and the logarithm, in the hardware's integer steps.

#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// A subnormal's mantissa field brought to normal form: the leading one
// shifted out; *shift receives s (the value is 2^(-127 - s) x 1.m).
uint32_t sfup_left_align(uint32_t bits, int *shift)
{
    // A leading one at bit 22 gives s = 0, one at bit 21 gives s = 1. The mantissa field must not
    // be zero.
    int s = sfup_clz32(bits & 0x7fffffu) - 9;
    *shift = s;
    return (bits << (s + 1)) & 0x7fffffu;
}

// Cube-root exponent tables, indexed by the adjusted biased exponent.
int sfup_cbrt_group(int e)
{
    static const int group[3] = {0, 32, 16};
    return group[((e % 3) + 3) % 3];
}

int sfup_cbrt_exponent(int e)
{
    // 84 + floor((e - 1) / 3).
    int t = e - 1;
    // C++ division truncates toward zero, so the negative side is rounded down by hand: e = 0
    // gives t = -1 and 83, e = 1 gives 84.
    return 84 + (t >= 0 ? t / 3 : -((-t + 2) / 3));
}

} // namespace

uint32_t sfu_rcp(uint32_t x)
{
    uint32_t sign = x & 0x80000000u, mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag == 0)
        return sign | 0x7f800000u;
    if (mag == 0x7f800000u)
        return sign;
    // 0x00200000 is 2^-128, whose reciprocal 2^128 is past the largest binary32.
    if (mag <= 0x00200000u)
        return sign | 0x7f800000u;
    int32_t c;
    uint32_t d = x, m = mag;
    if (mag < 0x00800000u) {
        int s;
        d = sfup_left_align(x, &s);
        c = s == 0 ? 252 : 253;
        m = d;
    } else {
        c = 252 - (int32_t)(mag >> 23);
    }
    uint32_t a = 0, k = 0;
    // The exponent is added, not or-ed, because p >> 5 has its leading one at bit 23 or above and
    // carries into it. For 2^126, c is -1 and a wraps to 0xff800000; adding 2^24 gives 0x00800000,
    // which is 2^-126. Larger magnitudes have subnormal reciprocals and shift p by k instead.
    if (m <= 0x7e800000u)
        a = (uint32_t)c << 23;
    else
        k = m <= 0x7effffffu ? 1 : 2;
    // Inverted bits make the record index fall as the mantissa grows: a zero mantissa uses record
    // 63.
    uint32_t nd = ~d;
    int64_t p = sfu_table_interp((nd & 0x1ffffu) << 3, (nd >> 17) & 0x3fu);
    return sign | (a + (uint32_t)((p >> 5) >> k));
}

namespace {

// Shared steps of the inverse square root (base 64) and the square root
// (base 192) for a positive finite nonzero x.
uint32_t sfup_root(uint32_t x, uint32_t base, bool inverse)
{
    int32_t e = (int32_t)(x >> 23);
    int s = 0;
    uint32_t b = x;
    if (e == 0) {
        // Bit 23, the lowest exponent bit, picks the half of the table for odd or even exponents.
        // A subnormal counts as field -s, which has the parity of s, so that bit is put in by
        // hand.
        uint32_t m = sfup_left_align(x, &s);
        b = ((uint32_t)(s & 1) << 23) + m;
        e += s;
    }
    int64_t p = sfu_table_interp((b & 0x3ffffu) << 2, base + ((b >> 18) & 0x3fu));
    // For a normal x these are (378 - e) / 2 and (e + 125) / 2 rounded down; the s terms give the
    // same formulas for a field of -s. For sqrt(4.0), e = 129 gives 127, and the leading one in p
    // >> 4 raises it to 128, the field of 2.0.
    int32_t field = inverse ? s + ((378 - e) >> 1) : ((e + 125) >> 1) - s;
    return (uint32_t)(p >> 4) + ((uint32_t)field << 23);
}

} // namespace

uint32_t sfu_rsqrt(uint32_t x)
{
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    // Tested before the sign, so -0 gives -infinity and not the NaN of negative operands.
    if ((x & 0x7fffffffu) == 0)
        return x | 0x7f800000u;
    if (x & 0x80000000u)
        return 0x7fd00000u;
    if (x == 0x7f800000u)
        return 0;
    return sfup_root(x, 64, true);
}

uint32_t sfu_sqrt(uint32_t x)
{
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if ((x & 0x7fffffffu) == 0)
        return x;
    if (x & 0x80000000u)
        return 0x7fcc0000u;
    if (x == 0x7f800000u)
        return x;
    return sfup_root(x, 192, false);
}

void sfu_sqrt_setup(uint32_t record[4], uint32_t x)
{
    uint32_t code = 0, word1, word2 = 0;
    if (sfup_is_nan(x))
        word1 = sfup_quiet(x);
    else if ((x & 0x7fffffffu) == 0 || x == 0x7f800000u)
        word1 = x;
    else if (x & 0x80000000u)
        word1 = 0x7fcc0000u;
    else {
        code = 2;
        word1 = x;
        word2 = sfu_sqrt(x);
    }
    record[0] = code;
    record[1] = word1;
    record[2] = word2;
    record[3] = 0;
}

uint32_t sfu_sqrt_refine(uint32_t modifier, uint32_t x, uint32_t c)
{
    // t holds the low 27 bits of the operand's significand, scaled like d^2; below 0x00200000 the
    // scaling leaves them all zero. Comparing modulo 2^27 is enough, since one unit in d changes
    // d^2 by about 2d, at most 2^25, and bit 26 then acts as the sign of the difference.
    uint32_t t;
    if ((x >> 21) == 0)
        t = 0;
    else if (x < 0x800000u)
        t = (x & 3u) << 25;
    else if (x & 0x800000u)
        t = (x & 0xfu) << 23;
    else
        t = (x & 7u) << 24;
    uint32_t d = (c & 0x7fffffu) + 0x800000u, q = d * d;
    // With e = d the tests ask whether the root lies more than half a unit from c, as (d - 1/2)^2
    // is d^2 - d + 1/4; with e = 1 they ask whether d^2 itself missed the operand. Modifier 0 can
    // only step up, 1 and 2 only down, 3 either way.
    uint32_t e = modifier <= 2 ? 1 : modifier <= 4 ? d : 0;
    uint32_t r;
    // For x = 4.0 and c = 0x40000001 with modifier 3, q is 2^24 + 1 modulo 2^32 and t is 0; q - d
    // leaves 2^23, bit 26 is clear, and c drops to 0x40000000.
    if (!((q - e - t) & (1u << 26)) && modifier != 0)
        r = c - 1;
    else if (((q + e - t) & (1u << 26)) && modifier != 1 && modifier != 2)
        r = c + 1;
    else
        r = c;
    return sfup_quiet(r);
}

uint32_t sfu_cbrt(uint32_t x)
{
    uint32_t sign = x & 0x80000000u, mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag == 0 || mag == 0x7f800000u)
        return x;
    int32_t e = (int32_t)(mag >> 23);
    int s = 0;
    uint32_t b = mag;
    if (e == 0) {
        b = sfup_left_align(mag, &s);
        // A subnormal counts as field -s. 2s has the same remainder modulo 3 and is not negative;
        // the s subtracted from the exponent below makes up for the added 3s.
        e += 2 * s;
    }
    int64_t p = sfu_table_interp((b & 0x7ffffu) << 1, 256 + (uint32_t)sfup_cbrt_group(e) + ((b >> 19) & 0xfu));
    return sign | ((uint32_t)(p >> 4) + ((uint32_t)(sfup_cbrt_exponent(e) - s) << 23));
}

namespace {

// 2^(n + fraction) from the 26 fraction bits at the top of `fraction32`.
uint32_t sfup_exp2_eval(int64_t n, uint32_t fraction32)
{
    if (n > 127)
        return 0x7f800000u;
    if (n < -149)
        return 0;
    int64_t p = sfu_table_interp((fraction32 >> 6) & 0xfffffu, 128 + ((fraction32 >> 26) & 0x3fu));
    // The leading one in p >> 5 adds the missing one to the exponent field: n = 0 starts from 126
    // and ends at 127.
    if (n >= -126)
        return (uint32_t)((n + 126) << 23) + (uint32_t)(p >> 5);
    return (uint32_t)(p >> (-121 - n));
}

} // namespace

uint32_t sfu_exp2_fixed(uint32_t f, uint32_t n, uint32_t v)
{
    // f and n cannot express a NaN or infinity, so v settles these.
    if (sfup_is_nan(v))
        return sfup_quiet(v);
    if (v == 0x7f800000u)
        return v;
    if (v == 0xff800000u)
        return 0;
    return sfup_exp2_eval((int32_t)n, f);
}

uint32_t sfu_exp2(uint32_t x)
{
    uint32_t mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag < 0x00800000u)
        return 0x3f800000u;
    if (x == 0x7f800000u)
        return x;
    if (x == 0xff800000u)
        return 0;
    if (!softfloat_f32_lt(x, 0x43000000u)) // 128.0
        return 0x7f800000u;
    if (softfloat_f32_lt(x, 0xc3150000u)) // -149.0
        return 0;
    // x 2^26 is exact here; its integer part is the exponent, the low 26
    // bits the fraction.
    int64_t a = softfloat_f64_to_i64(softfloat_f64_ldexp(softfloat_f32_to_f64(x), 26, 3), 2);
    // The arithmetic shift rounds down, leaving a fraction that is not negative: x = -0.5 gives n
    // = -1 and fraction 0x80000000, that is 2^(-1 + 0.5).
    return sfup_exp2_eval(a >> 26, (uint32_t)((uint64_t)a << 6));
}

uint64_t softfloat_f64_rsqrt_approx(uint64_t a)
{
    const uint64_t sign = 1ull << 63, inf = 0x7ff0000000000000ull;
    uint64_t mag = a & ~sign;
    if (mag > inf)
        return a | (1ull << 51);
    if (mag < 0x0010000000000000ull)
        return (a & sign) | inf;
    if (a & sign)
        return 0x7ffa000000000000ull;
    if (a == inf)
        return 0;
    uint64_t e = a >> 52;
    int64_t v = sfu_table_interp((uint32_t)((a >> 29) & 0x3ffffu) << 2, 64 + (uint32_t)((a >> 47) & 0x3fu));
    return (((uint64_t)v >> 4) << 29) + (((3066 - e) >> 1) << 52);
}

uint64_t softfloat_f64_rcp_approx(uint64_t a)
{
    const uint64_t sign = 1ull << 63, inf = 0x7ff0000000000000ull;
    uint64_t mag = a & ~sign, s = a & sign;
    if (mag == 0)
        return s | inf;
    if (mag == inf)
        return s;
    if (mag > inf)
        return a | (1ull << 51);
    // Above 2^1022 the reciprocal would be subnormal; it is flushed to a signed zero. This also
    // bounds e by 2045, where 2044 - e wraps and the carry from v brings the field back to 1.
    if (mag > 0x7fd0000000000000ull)
        return s;
    if (mag < 0x0010000000000000ull)
        return s | inf;
    uint64_t e = mag >> 52;
    int64_t v = sfu_table_interp((uint32_t)(~(a >> 29) & 0x1ffffu) << 3, (uint32_t)((a >> 46) & 0x3fu) ^ 0x3fu);
    return s + (((uint64_t)v >> 5) << 29) + ((2044 - e) << 52);
}

namespace {

// The logarithm's segments: up to which mantissa field each serves, its
// record, argument and shift, and whether it counts down from the next
// integer.
struct sfup_log_segment {
    uint32_t record, t;
    int h;
    bool complement;
};

// Segments narrow toward both ends of the mantissa range. Each scales its argument to 19 bits, and
// h takes the extra scaling out again. The two that count down use records 4 and 56, indices the
// other branches do not produce.
sfup_log_segment sfup_log_choose(uint32_t m)
{
    if (m <= 0x7fffu)
        return {(m >> 13) & 0x3ffu, (m & 0x1fffu) << 6, 4, false};
    if (m <= 0x19ffffu)
        return {(m >> 15) + 4, (m & 0x7fffu) << 4, 2, false};
    if (m <= 0x75ffffu)
        return {(m >> 17) + 44, (m & 0x1ffffu) << 2, 0, false};
    if (m <= 0x7f7fffu)
        return {((m >> 15) & 0x1fu) + 92, (m & 0x7fffu) << 4, 2, false};
    if (m <= 0x7fcfffu)
        return {((m >> 13) & 3u) + 124, (m & 0x1fffu) << 6, 4, false};
    if (m <= 0x7ffe00u)
        return {4, ((0u - m) & 0x3fffu) << 5, 4, true};
    return {56, ((0u - m) & 0x1ffu) << 10, 9, true};
}

} // namespace

int64_t sfu_log2_fixed(uint32_t x)
{
    // The result is log2 |x| scaled by 2^55; the sign of x is dropped, and zero has to be settled
    // by the caller.
    uint32_t mag = x & 0x7fffffffu, m;
    int64_t e;
    if (mag < 0x00800000u) {
        int z = sfup_clz32(mag);
        m = (mag << (z - 8)) & 0x7fffffu;
        e = -118 - z;
    } else {
        m = mag & 0x7fffffu;
        e = (int64_t)(mag >> 23) - 127;
    }
    sfup_log_segment g = sfup_log_choose(m);
    const sfu_log_entry &k = sfu_log_table[g.record];
    const uint64_t mask = 0x7fffffffffffffull;
    int64_t t = g.t;
    int32_t u = (int32_t)((uint32_t)((k.k0 * t) >> 18) - (uint32_t)k.k1);
    int64_t v = (((t * t) >> 10) * u) >> 12;
    int64_t w = t * k.k2 + v;
    // With complement, the xor turns r into 2^55 - 1 - r, the distance from the next integer.
    uint64_t r = ((uint64_t)((w >> g.h) + k.k3 * 4) ^ (g.complement ? mask : 0)) & mask;
    return (int64_t)r + e * ((int64_t)1 << 55);
}

uint32_t sfu_log2(uint32_t x)
{
    if (x == 0x3f800000u)
        return 0;
    if ((x & 0x7fffffffu) == 0)
        return 0xff800000u;
    if (softfloat_f32_lt(x, 0))
        return 0x7fd80000u;
    if (x == 0x7f800000u)
        return x;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    uint64_t wide = softfloat_i64_to_f64(sfu_log2_fixed(x), 3);
    return softfloat_f64_to_f32(softfloat_f64_ldexp(wide, -55, 3), 3);
}

uint64_t sfu_trig_reduce(uint32_t x)
{
    uint32_t mag = x & 0x7fffffffu;
    // Operands that need no reduction, and those that have none, come back as their own bits,
    // below 2^32; the phase functions recognise them by that.
    if (mag >= 0x7f800000u || mag < 0x39800000u) // 2^-12
        return x;
    uint64_t a = (mag & 0x7fffffu) | 0x800000u;
    const uint32_t *w = sfu_reduce_table[mag >> 23];
    // 2^64 stands for a full turn, so whole turns overflow out of the sum. The complement below
    // negates the phase to within one unit.
    uint64_t v = ((a * w[0]) >> 32) + a * w[1] + ((a * w[2]) << 32);
    return (x & 0x80000000u) ? ~v : v;
}

namespace {

const uint64_t kQuarterMask = 0x3fffffffffffffffull;
// Reflection masks and signs by quadrant.
const uint64_t sine_mask[4] = {0, kQuarterMask, 0, kQuarterMask};
const uint32_t sine_sign[4] = {0, 0, 0x80000000u, 0x80000000u};
const uint64_t cosine_mask[4] = {kQuarterMask, 0, kQuarterMask, 0};
const uint32_t cosine_sign[4] = {0, 0x80000000u, 0x80000000u, 0};

// sin(pi / 2 t) for a nonzero t with its ten lowest bits cleared.
uint32_t sfup_sin_quarter(uint64_t b)
{
    int c = sfup_clz64(b);
    uint64_t d = b << c;
    // Below 2^-12 of a quarter turn the sine is taken as linear. b = 2^49 has c = 14 and gives pi
    // x 2^49; lowering the exponent by 63 leaves pi x 2^-14, which is pi/2 x 2^-13.
    if (b < (1ull << 50)) {
        uint32_t s = sfup_u64_to_f32((d >> 38) * 52707179u); // pi x 2^24
        return s - ((uint32_t)(c + 49) << 23);
    }
    uint32_t record, e, scale;
    // Records 40 to 63 divide the range from 1/4 up evenly; below it, 0 to 39 give four records to
    // each power of two. The scales meet, since c = 4 also gives 53.
    if (b >= (1ull << 60)) {
        record = (uint32_t)((b >> 57) & 0x1f) + 32;
        e = (uint32_t)(b >> 34) & 0x7fffffu;
        scale = 53;
    } else {
        record = (uint32_t)(13 - c) << 2 | (uint32_t)((d >> 61) & 3);
        e = (uint32_t)(d >> 38) & 0x7fffffu;
        scale = (uint32_t)c + 49;
    }
    const sfu_table_entry &k = sfu_sine_table[record];
    int64_t x = e;
    int64_t p = ((x * k.c3 + k.c2 * (1 << 23)) >> 18) * ((x * x) >> 23);
    int64_t v = x * k.c1 + k.c0 * (1 << 19) + (p >> 10);
    return sfup_u64_to_f32((uint64_t)v) - (scale << 23);
}

// The sine arithmetic on a reflected fraction, with the quadrant's sign.
uint32_t sfup_signed_quarter(uint64_t t, uint32_t sign)
{
    t &= ~0x3ffull;
    return (t == 0 ? 0 : sfup_sin_quarter(t)) ^ sign;
}

} // namespace

uint32_t sfu_sin_quarter(uint64_t t)
{
    uint64_t b = t & ~0x3ffull;
    return b == 0 ? 0 : sfup_sin_quarter(b);
}

uint32_t sfu_sinpi(uint32_t x)
{
    uint32_t mag = x & 0x7fffffffu, sign = x & 0x80000000u;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag >= 0x4b000000u) // 2^23
        return mag == 0x7f800000u ? 0x7fdc0000u : sign;
    if (mag < 0x38800000u) // 2^-14
        return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(x, 0x40490fdbu, 0x20000000), 3);
    // 2 x quarter turns in 62 fraction bits; the bits above the period are
    // lost.
    uint64_t d = (uint64_t)((mag & 0x7fffffu) | 0x800000u) << ((mag >> 23) - 87);
    // x = 0.25 has field 125, so d = 2^23 << 38 = 2^61: quadrant 0 and half a quarter turn. The
    // range tests above keep that shift between 26 and 62.
    uint32_t q = (uint32_t)(d >> 62);
    uint64_t t = (d & kQuarterMask) ^ sine_mask[q];
    // Integers return here, before the quadrant's sign applies, so sin(pi) is a zero with the sign
    // of x.
    if (t == 0)
        return sign;
    return sfu_sin_quarter(t) ^ sine_sign[q] ^ sign;
}

uint32_t sfu_cospi(uint32_t x)
{
    uint32_t mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag >= 0x4b800000u) // 2^24
        return mag == 0x7f800000u ? 0x7fe00000u : 0x3f800000u;
    if (mag < 0x38800000u)
        return 0x3f800000u;
    uint64_t d = (uint64_t)((mag & 0x7fffffu) | 0x800000u) << ((mag >> 23) - 87);
    uint32_t q = (uint32_t)(d >> 62);
    uint64_t t = d & kQuarterMask;
    if (t == cosine_mask[q])
        return 0;
    return sfu_sin_quarter(t ^ cosine_mask[q]) ^ cosine_sign[q];
}

uint32_t sfu_sin_phase(uint64_t w)
{
    // A value below 2^32 is an operand that sfu_trig_reduce passed through. A small one is its own
    // sine; an infinity gives a NaN.
    if (w <= 0xffffffffu) {
        uint32_t x = (uint32_t)w;
        return sfup_is_inf(x) ? 0x7fdc0000u : sfup_quiet(x);
    }
    uint32_t q = (uint32_t)(w >> 62);
    return sfup_signed_quarter((w & kQuarterMask) ^ sine_mask[q], sine_sign[q]);
}

uint32_t sfu_cos_phase(uint64_t w)
{
    if (w <= 0xffffffffu) {
        uint32_t x = (uint32_t)w;
        return sfup_is_inf(x) ? 0x7fe00000u : sfup_is_nan(x) ? sfup_quiet(x) : 0x3f800000u;
    }
    uint32_t q = (uint32_t)(w >> 62);
    return sfup_signed_quarter((w & kQuarterMask) ^ cosine_mask[q], cosine_sign[q]);
}

// An unsigned 64-bit integer to binary32, rounded once to nearest even:
// the top 25 bits and a sticky bit are exact in binary64.
uint32_t sfup_u64_to_f32(uint64_t v)
{
    int n = 64 - (v ? __builtin_clzll(v) : 64);
    if (n <= 26)
        return softfloat_f64_to_f32(softfloat_u64_to_f64(v, 3), 3);
    int sh = n - 25;
    // The sticky bit records lost ones: 2^40 + 1 is kept as 2^25 + 1, not 2^25, so an inexact
    // value is not mistaken for a tie.
    uint64_t kept = (v >> sh) << 1 | ((v & ((1ull << sh) - 1)) != 0);
    return softfloat_f64_to_f32(softfloat_f64_ldexp(softfloat_u64_to_f64(kept, 3), sh - 1, 3), 3);
}
