// The GPU's small-float encodings. Encoders round half up and saturate to the
// largest finite value, as the GPU does; they are not IEEE conversions.

#include <math.h>
#include <string.h>

#include "surfaces/vexa_cobj_format.h"

namespace {

uint32_t float_bits(float v)
{
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    return u;
}

// Unsigned small float with 5 exponent bits and `mbits` mantissa bits.
uint32_t small_to_float(uint32_t bits, uint32_t mbits)
{
    uint32_t e = (bits >> mbits) & 31, m = bits & ((1u << mbits) - 1);
    if (e == 31)
        return m ? 0x7FC00000u : 0x7F800000u;
    // Exponent and mantissa shift together, and adding 112 << 23 moves the bias from 15 to 127:
    // with 6 mantissa bits, 1.0 is 0x3C0, which becomes 0x07800000 and then 0x3F800000.
    if (e != 0)
        return ((bits & ((32u << mbits) - 1)) << (23 - mbits)) + 0x38000000u;
    return float_bits(ldexpf((float)m, -14 - (int)mbits));
}

uint32_t float_to_small(uint32_t f, uint32_t mbits)
{
    uint32_t e8 = (f >> 23) & 0xFF, m = f & 0x7FFFFF;
    uint32_t inf = 31u << mbits, largest = inf - 1;
    // NaN is tested before the sign; otherwise a negative NaN would become 0 like other negative
    // inputs.
    if (e8 == 0xFF && m)
        return inf | (1u << (mbits - 1));
    if (f >> 31)
        return 0;
    if (e8 == 0xFF)
        return inf;
    int e = (int)e8 - 127;
    if (e > 15)
        return largest;
    uint32_t shift = 23 - mbits;
    if (e >= -14) {
        uint32_t mm = (m + (1u << (shift - 1))) >> shift;
        // Rounding carried out of the mantissa, so the exponent rises by one: 0x3FFFFFFF, just
        // under 2, gives 0x400 with 6 mantissa bits. At e = 15 the carry would reach infinity.
        if (mm == (1u << mbits)) {
            if (e == 15)
                return largest;
            return (uint32_t)(e + 16) << mbits;
        }
        return (uint32_t)(e + 15) << mbits | mm;
    }
    // Denormal: units of 2^(-14 - mbits).
    int s = (int)shift - 14 - e;
    // Past 24 the value is under half a unit and rounds to 0; returning here also keeps the shifts
    // below 32.
    if (s > 24)
        return 0;
    // Rounding up to 1 << mbits needs no carry case, since that is already the smallest normal
    // encoding.
    return ((1u << (s - 1)) + (m | 0x800000u)) >> s;
}

} // namespace

uint32_t cobj_half_to_float(uint32_t half)
{
    uint32_t sign = (half & 0x8000u) << 16;
    uint32_t e = (half >> 10) & 31, m = half & 0x3FF;
    if (e == 31)
        return sign | (m ? 0x7FC00000u : 0x7F800000u);
    if (e != 0)
        return sign | (((half & 0x7FFFu) << 13) + 0x38000000u);
    return sign | float_bits(ldexpf((float)m, -24));
}

uint32_t cobj_float11_to_float(uint32_t bits)
{
    return small_to_float(bits & 0x7FF, 6);
}

uint32_t cobj_float10_to_float(uint32_t bits)
{
    return small_to_float(bits & 0x3FF, 5);
}

uint32_t cobj_float_to_half(uint32_t f)
{
    uint32_t sign = (f >> 16) & 0x8000u;
    uint32_t e8 = (f >> 23) & 0xFF, m = f & 0x7FFFFF;
    // Float denormals are far too small for a half and keep just their sign.
    if (e8 == 0)
        return sign;
    if (e8 == 0xFF)
        return sign | (m ? 0x7E00u : 0x7C00u);
    int e = (int)e8 - 127;
    if (e > 15)
        return sign | 0x7BFFu;
    if (e >= -14) {
        uint32_t mm = (m + 0x1000u) >> 13;
        if (mm == 0x400) {
            if (e == 15)
                return sign | 0x7BFFu;
            return sign | (uint32_t)(e + 16) << 10;
        }
        return sign | (uint32_t)(e + 15) << 10 | mm;
    }
    // 2^-25 is the smallest magnitude that rounds up to the lowest denormal, 2^-24: s is 24 and
    // the sum shifts down to 1.
    if (e >= -25) {
        int s = -e - 1;
        return sign | (((1u << (s - 1)) + (m | 0x800000u)) >> s);
    }
    return sign;
}

uint32_t cobj_float_to_float11(uint32_t f)
{
    return float_to_small(f, 6);
}

uint32_t cobj_float_to_float10(uint32_t f)
{
    return float_to_small(f, 5);
}

int cobj_float_is_nan(uint32_t f)
{
    // A zero mantissa here means infinity; the sign is ignored.
    return (f & 0x7F800000u) == 0x7F800000u && (f & 0x7FFFFFu) != 0;
}
