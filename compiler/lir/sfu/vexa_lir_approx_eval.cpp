// Approximation steps of the Drovane instruction evaluators: frexp parts,
// the binary16 inverse square root, the cube root's parts, the base-2
// logarithm table of the reference reciprocals, and the phase tables of the
// power of two and of sin(pi x) and cos(pi x).

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u;

bool is_zero(uint32_t x)
{
    return (x & 0x7fffffffu) == 0;
}

// Zeros, infinities and NaNs.
bool is_special(uint32_t x)
{
    return is_zero(x) || (x & 0x7f800000u) == 0x7f800000u;
}

// -log2 r of each class of softfloat_log_codes (the reference reciprocal r of
// softfloat_log_rcp_table), rounded to nearest, then its leading part (low
// fraction bits cleared) and the remainder word; classes 12-19 never occur.
struct log2_class {
    uint32_t value, hi, lo;
};
const log2_class log2_classes[32] = {
    {0x00000000, 0x00000000, 0x80000000},
    {0xbd35d69c, 0xbd35c000, 0xb7b4dd60},
    {0xbdb31fb8, 0xbdb31000, 0xb7fb7d68},
    {0xbe0462c4, 0xbe046000, 0xb73119b8},
    {0xbe2e00d2, 0xbe2e0000, 0xb651cfe0},
    {0xbe567af1, 0xbe567800, 0xb73c5b68},
    {0xbe7de0b6, 0xbe7de000, 0xb635c810},
    {0xbe92203d, 0xbe922000, 0xb5f561c0},
    {0xbea4d3c2, 0xbea4d000, 0xb7f09798},
    {0xbeb7110e, 0xbeb71000, 0xb7073670},
    {0xbec8ddd4, 0xbec8dc00, 0xb76a2478},
    {0xbcb73cb4, 0xbcb70000, 0xb7f2d0b8},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0x3cba1f74, 0x3cba0000, 0x377ba188},
    {0x3f1b9116, 0x3f1b9000, 0x378aedc0},
    {0x3f0a62b0, 0x3f0a6200, 0x37307f30},
    {0x3ef3efb0, 0x3ef3ec00, 0x37ebfca8},
    {0x3ed47fcc, 0x3ed47c00, 0x37f2e300},
    {0x3eb6587b, 0x3eb65800, 0x36768660},
    {0x3e995ff7, 0x3e995c00, 0x37fdc6e0},
    {0x3e7afec5, 0x3e7af800, 0x37d8a908},
    {0x3e4544c0, 0x3e454000, 0x37980ac0},
    {0x3e116d6e, 0x3e116800, 0x37adc2a8},
    {0x3dbeb025, 0x3dbeb000, 0x3492d9f8},
    {0x3d3b9ca6, 0x3d3b8000, 0x37e53278},
};

// The class of a positive finite nonzero value: its six top fraction bits
// in normal form.
const log2_class &log2_class_of(uint32_t a)
{
    uint32_t f;
    sfup_effective_exponent(a, &f);
    return log2_classes[softfloat_log_codes[f >> 17]];
}

// The special values of the logarithm tables; false for a positive finite
// nonzero value.
bool log2_special(uint32_t a, uint32_t *out)
{
    if (a == 0x7f800000u)
        *out = a;
    else if (is_zero(a))
        *out = 0xff800000u;
    else if (sfup_is_nan(a))
        *out = sfup_quiet(a);
    else if (a & kSign)
        *out = 0x7fd80000u;
    else
        return false;
    return true;
}

// Cube-root segment words, as those of the reciprocal: base in bits 18-31
// (signed), slopes in bits 9-17 and 0-8.
const uint32_t cbrt_segments[17] = {
    0x00029f5d, 0xfae26b41, 0xf6263d29, 0xf1c21714, 0xeda5f302, 0xe9d1d4f2, 0xe639b8e3, 0xe2d5a0d6, 0xdfa188ca,
    0xdc9d74bf, 0xd9c162b5, 0xd70950ac, 0xd47140a4, 0xd1f9329c, 0xcf9d2495, 0xcd59188f, 0xcb310c89,
};

// sin(i pi / 32) for i = 1 to 15 as the phase tables hold them (entries 0
// and 8 are never read), and the multiples of pi / 4 from -0.
const uint32_t sinpi_steps[16] = {
    0, 0x3dc8bd91, 0x3e47c695, 0x3e949fe7, 0x3ec3ee7d, 0x3ef15a92, 0x3f0e3a3d, 0x3f226759,
    0, 0x3f45e438, 0x3f54daef, 0x3f61c5af, 0x3f6c837e, 0x3f74fa16, 0x3f7b14b4, 0x3f7ec46c,
};
const uint32_t sinpi_quarters[4] = {0x80000000u, 0x3f34fc52u, 0x3f800000u, 0x3f350d94u};
// The remainders of the sine steps, before their exponent is raised by 24.
const uint32_t sinpi_corrections[8] = {
    0xb9434000, 0xb5372000, 0xb6574000, 0x361ba000, 0x36a4c000, 0x36470000, 0xb6eea000, 0x36a60000,
};

} // namespace

int32_t softfloat_f32_frexp_exp(uint32_t a)
{
    if (is_special(a))
        return 0;
    uint32_t f;
    return sfup_effective_exponent(a, &f) - 126;
}

int32_t softfloat_f64_frexp_exp(uint64_t a)
{
    uint64_t mag = a & 0x7fffffffffffffffull;
    if (mag == 0 || mag >= 0x7ff0000000000000ull)
        return 0;
    int32_t e = (int32_t)(mag >> 52);
    if (e == 0)
        e = 12 - sfup_clz64(mag);
    return e - 1022;
}

int32_t softfloat_f16_frexp_exp(uint32_t h)
{
    return softfloat_f32_frexp_exp(softfloat_f16_to_f32(h));
}

uint64_t softfloat_f64_frexp_mant(uint64_t a)
{
    const uint64_t sign = 1ull << 63, inf = 0x7ff0000000000000ull, frac = 0x000fffffffffffffull;
    uint64_t mag = a & ~sign;
    if (mag > inf)
        return a | (1ull << 51);
    if (mag == 0 || mag == inf)
        return a;
    if (mag < (1ull << 52))
        mag = (mag << (sfup_clz64(mag) - 11)) & frac;
    return (a & sign) | 1022ull << 52 | (mag & frac);
}

uint32_t softfloat_f16_frexp_mant(uint32_t h)
{
    return softfloat_f32_to_f16(softfloat_f32_frexp_mant(softfloat_f16_to_f32(h)), 2);
}

uint32_t softfloat_f16_rsqrt(uint32_t h, int flag)
{
    uint32_t w = softfloat_f16_to_f32(h);
    int32_t n = softfloat_f32_rsqrt_exp(w);
    uint32_t r = softfloat_f32_sqrt_reduce(w), v;
    if (is_zero(r))
        v = r | 0x7f800000u;
    else if (sfup_is_nan(r))
        v = sfup_quiet(r);
    else if (r == 0x7f800000u)
        v = 0;
    else if (r & kSign)
        v = flag ? 0x7fd00000u : 0x7fcc0000u;
    else
        v = softfloat_f32_rsqrt_approx(r, flag);
    return softfloat_f32_to_f16(softfloat_f32_ldexp(v, n, 3), 4);
}

uint32_t softfloat_f32_cbrt_approx(uint32_t a)
{
    uint32_t sign = a & kSign, special;
    if (sfup_reciprocal_special(a, &special))
        return special;
    uint32_t n;
    sfup_effective_exponent(a, &n);
    uint32_t w = cbrt_segments[(((n >> 18) & 31) + 1) >> 1];
    uint32_t base = (uint32_t)((int32_t)w >> 18) + 0x4000u;
    bool odd = (n >> 18) & 1;
    uint32_t slope = odd ? w & 0x1ffu : (w >> 9) & 0x1ffu;
    uint32_t start = odd ? base + (w & 0x1ffu) : base;
    uint32_t g = start * 4096u - slope * ((n >> 7) & 0xfffu);
    return sign | (((g >> 2) & 0x7fffffu) + ((g & (1u << 26)) ? 0x40000000u : 0x3f800000u));
}

uint32_t softfloat_f32_cbrt_scale(uint32_t a)
{
    if (is_special(a) || (a & kSign))
        return kOne;
    uint32_t f;
    uint32_t e = (uint32_t)sfup_effective_exponent(a, &f) & 0xffu;
    switch (e % 3) {
    case 0:
        return 0x3fa14518u;
    case 1:
        return (f & 0x400000u) ? 0x3f7ffffcu : 0x3f7fff6cu;
    default:
        return 0x3f4b2ff5u;
    }
}

int32_t softfloat_f32_cbrt_exp(uint32_t a)
{
    if (is_special(a))
        return 0;
    uint32_t f;
    int32_t e = sfup_effective_exponent(a, &f) & 0xff;
    return ~((e * 1368 - 172033) >> 12);
}

uint32_t softfloat_log2_table(uint32_t a)
{
    uint32_t v;
    return log2_special(a, &v) ? v : log2_class_of(a).value;
}

uint32_t softfloat_log2_table_hi(uint32_t a)
{
    uint32_t v;
    return log2_special(a, &v) ? v : log2_class_of(a).hi;
}

uint32_t softfloat_log2_table_lo(uint32_t a)
{
    uint32_t v;
    return log2_special(a, &v) ? 0 : log2_class_of(a).lo;
}

uint32_t softfloat_exp2_table_scaled(uint32_t a)
{
    return softfloat_exp2_table(a) & ~(1u << 29);
}

uint32_t softfloat_sinpi_table(uint32_t a)
{
    if (sfup_is_inf(a))
        return 0x7fdc0000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    uint32_t i = a & 31, sign = (a & 32) << 26;
    if (i & 7)
        return sign ^ sinpi_steps[((i & 16) ? 0u - i : i) & 15];
    return sign ^ sinpi_quarters[(a >> 3) & 3];
}

uint32_t softfloat_cospi_table(uint32_t a)
{
    // A quarter turn on: 16 added to the low byte, its carry dropped.
    return softfloat_sinpi_table((a & ~0xffu) | ((a + 16) & 0xffu));
}

uint32_t softfloat_sinpi_corr(uint32_t a)
{
    if (sfup_is_inf(a))
        return 0x7fdc0000u;
    if (sfup_is_nan(a))
        return sfup_quiet(a);
    uint32_t i = a & 15;
    if (i == 0)
        return kSign;
    uint32_t r = (i & 8) ? sinpi_corrections[(0u - i) & 7] ^ kSign : sinpi_corrections[i & 7];
    return is_zero(r) ? r : r + (24u << 23);
}
