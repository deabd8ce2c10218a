// Binary32 to binary16 conversion. Portable code that gives the results of
// the hardware conversion instruction: the current rounding mode, overflow to
// infinity (or the largest half, as the mode dictates), gradual underflow and
// quiet NaNs.

#include <fenv.h>

#include <cstring>

#include "osu/platform_dummy/vexa_osu.h"

namespace {

uint32_t osupp_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// Whether to round the magnitude up, given the bits that are dropped.
bool osupp_round_up(int mode, uint32_t sign, uint32_t kept, uint32_t rest, uint32_t half)
{
    switch (mode) {
    case FE_TOWARDZERO:
        return false;
    case FE_UPWARD:
        return sign == 0 && rest != 0;
    case FE_DOWNWARD:
        return sign != 0 && rest != 0;
    default: // to nearest, ties to even
        return rest > half || (rest == half && (kept & 1u) != 0);
    }
}

uint16_t osupp_f32_to_f16(float value, int mode)
{
    uint32_t u = osupp_bits(value);
    uint32_t sign = (u >> 16) & 0x8000u;
    uint32_t exp = (u >> 23) & 0xffu;
    uint32_t mant = u & 0x7fffffu;

    if (exp == 0xff) {
        if (mant == 0)
            return static_cast<uint16_t>(sign | 0x7c00u);
        // Keep the payload's top bits and force the quiet bit.
        return static_cast<uint16_t>(sign | 0x7e00u | (mant >> 13));
    }

    int e = static_cast<int>(exp) - 127 + 15;
    uint32_t result;
    if (e >= 31) {
        result = 0x7c00u;
        bool to_max = mode == FE_TOWARDZERO || (mode == FE_UPWARD && sign) || (mode == FE_DOWNWARD && !sign);
        if (to_max)
            result = 0x7bffu;
        return static_cast<uint16_t>(sign | result);
    }
    if (e <= 0) {
        // Subnormal half (or zero): shift the full significand into place.
        if (e < -10) {
            // Below half of the smallest subnormal: only directed rounding
            // can give the smallest subnormal.
            uint32_t rest = exp != 0 || mant != 0;
            bool up = osupp_round_up(mode, sign, 0, rest, 0xffffffffu);
            return static_cast<uint16_t>(sign | (up ? 1u : 0u));
        }
        // Float subnormals took the branch above, so the implicit bit is set.
        uint32_t sig = mant | 0x800000u;
        uint32_t shift = static_cast<uint32_t>(14 - e); // 14..24
        uint32_t kept = sig >> shift;
        uint32_t rest = sig & ((1u << shift) - 1u);
        uint32_t half = 1u << (shift - 1);
        if (osupp_round_up(mode, sign, kept, rest, half))
            kept++;
        return static_cast<uint16_t>(sign | kept);
    }
    uint32_t kept = (static_cast<uint32_t>(e) << 10) | (mant >> 13);
    uint32_t rest = mant & 0x1fffu;
    if (osupp_round_up(mode, sign, kept, rest, 0x1000u))
        kept++; // a carry into the exponent is correct, up to infinity
    return static_cast<uint16_t>(sign | kept);
}

void osupp_convert_n(uint16_t *out, const float *in, int n)
{
    int mode = fegetround();
    for (int i = 0; i < n; i++)
        out[i] = osupp_f32_to_f16(in[i], mode);
}

} // namespace

uint32_t stdlibp_neon_hard_f32_to_f16(float value)
{
    return osupp_f32_to_f16(value, fegetround());
}

uint32_t stdlibp_neon_soft_f32_to_f16(float value)
{
    return stdlibp_neon_hard_f32_to_f16(value);
}

void stdlibp_neon_f32x4_to_f16x4(uint16_t *out, const float *in)
{
    osupp_convert_n(out, in, 4);
}

void stdlibp_neon_f32x16_to_f16x16(uint16_t *out, const float *in)
{
    osupp_convert_n(out, in, 16);
}
