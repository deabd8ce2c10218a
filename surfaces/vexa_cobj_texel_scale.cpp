// Component rescaling of the generic converter: normalized rescale by
// multiply and shift, signed splits and clamps, encoded "one" values and
// small-float conversion with an optional [0, 1] clamp.

#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

uint32_t cobjp_decode(uint32_t bits, uint32_t width)
{
    switch (width) {
    case 10:
        return cobj_float10_to_float(bits);
    case 11:
        return cobj_float11_to_float(bits);
    case 16:
        return cobj_half_to_float(bits);
    default:
        return bits;
    }
}

} // namespace

uint32_t cobj_float_convert(uint32_t bits, uint32_t src_width, uint32_t dst_width, int clamp)
{
    if (dst_width != 10 && dst_width != 11 && dst_width != 16 && dst_width != 32)
        return bits;
    uint32_t f = cobjp_decode(bits, src_width);
    if (clamp && !cobj_float_is_nan(f)) {
        if (f & 0x80000000u)
            f = 0;
        else if (((f >> 23) & 0xFF) > 126)
            f = 0x3F800000u;
    }
    switch (dst_width) {
    case 10:
        return cobj_float_to_float10(f);
    case 11:
        return cobj_float_to_float11(f);
    case 16:
        return cobj_float_to_half(f);
    default:
        return f;
    }
}

int cobj_norm_scale_init(cobj_conversion *rec, uint32_t n, uint32_t p, uint32_t m, uint32_t q)
{
    rec->multiplier = 1;
    rec->shift = 0;
    rec->bias = 0;
    if (n == m && p == q)
        return 1;
    // Padding wider than the field would leave no significant bits; count it
    // as none rather than wrapping.
    uint32_t a = p < n ? n - p : 0;
    uint32_t b = q < m ? m - q : 0;
    uint32_t S = cobjp_texel_ones(a), D = cobjp_texel_ones(b);
    uint32_t g = a == 0 ? b : b % a;
    // With no source bits there is nothing to round up to a multiple of.
    uint32_t h = (g == 0 || 2 * a < g) ? 0 : 2 * a - g;
    if (m + h > 64 || (m + h == 64 && S > 1)) {
        uint32_t num = q < 32 ? D << q : 0;
        uint32_t den = p < 32 ? S << p : 0;
        rec->scale = den ? (double)num / (double)den : 0.0;
        return 0;
    }
    // A shift of the whole product or more would be undefined; such widths
    // take the double path.
    if (p + h >= 64) {
        uint32_t num = q < 32 ? D << q : 0;
        uint32_t den = p < 32 ? S << p : 0;
        rec->scale = den ? (double)num / (double)den : 0.0;
        return 0;
    }
    uint32_t up = q + h;
    uint64_t num = up < 64 ? (uint64_t)D << up : 0;
    rec->multiplier = S ? num / S + (num % S != 0) : 0;
    rec->shift = p + h;
    rec->bias = rec->shift ? (uint64_t)1 << (rec->shift - 1) : 0;
    return 1;
}

uint32_t cobj_snorm_split(uint32_t v, uint32_t n, int *negative)
{
    if (n == 0) {
        *negative = 0;
        return 0;
    }
    uint32_t sign = 1u << (n > 32 ? 31 : n - 1);
    if (!(v & sign)) {
        *negative = 0;
        return v;
    }
    *negative = 1;
    // The most negative value reads like the most negative representable
    // one, so -128 and -127 both mean -1.0.
    if (v == sign)
        return sign - 1;
    return n >= 32 ? 0u - v : (1u << n) - v;
}

uint32_t cobj_snorm_rescale_int(uint32_t v, const cobj_conversion *rec)
{
    return (uint32_t)(((uint64_t)v * rec->multiplier) >> rec->shift);
}

uint32_t cobj_snorm_rescale_double(uint32_t v, const cobj_conversion *rec)
{
    return cobjp_texel_trunc_u32((double)v * rec->scale);
}

uint32_t cobj_sint_clamp(uint32_t v, uint32_t n, uint32_t m)
{
    if (n == 0 || m == 0)
        return 0;
    uint32_t ssign = 1u << (n > 32 ? 31 : n - 1);
    uint32_t dmax = m >= 32 ? 0x7FFFFFFFu : (1u << (m - 1)) - 1u;
    if (!(v & ssign))
        return v < dmax ? v : dmax;
    uint32_t M = n >= 32 ? 0u - v : (1u << n) - v;
    if (M >= dmax + 1u)
        return m >= 32 ? 0x80000000u : 1u << (m - 1);
    return m >= 32 ? 0u - M : (1u << m) - M;
}

uint32_t cobj_component_one_value(uint32_t type, uint32_t w, uint32_t p)
{
    switch (type) {
    case COBJ_TYPE_SNORM:
        return w == 0 ? 0 : cobjp_texel_ones(w - 1);
    case COBJ_TYPE_UINT:
    case COBJ_TYPE_SINT:
        return 1;
    case COBJ_TYPE_UNORM:
        return cobjp_texel_ones(w);
    case COBJ_TYPE_UNORM_HIGH:
    case 9:
        if (w > 31)
            return p >= 32 ? 0 : 0xFFFFFFFFu << p;
        return (1u << w) - (p >= 32 ? 0 : (1u << p));
    case COBJ_TYPE_FLOAT:
        switch (w) {
        case 10:
            return 0x1E0;
        case 11:
            return 0x3C0;
        case 16:
            return 0x3C00;
        case 32:
            return 0x3F800000u;
        default:
            return 0xFFFFFFFFu;
        }
    default:
        return 0xFFFFFFFFu;
    }
}

uint32_t cobj_conversion_apply(const cobj_conversion *r, uint32_t v)
{
    return cobjp_conversion_apply(r, v);
}
