// The colour conversions of YUV sources, as half floats.

#include "gfx/blit/vexa_blit_draw.h"

namespace {

// IEEE half of a normal value, rounded to nearest even; the matrices hold
// nothing smaller than 2^-14 but zero.
constexpr uint16_t gfxp_half(double v)
{
    const uint16_t sign = v < 0 ? 0x8000u : 0u;
    double a = v < 0 ? -v : v;
    if (a == 0.0)
        return sign;
    int exponent = 0;
    while (a >= 2.0) {
        a /= 2.0;
        exponent++;
    }
    while (a < 1.0) {
        a *= 2.0;
        exponent--;
    }
    const double scaled = (a - 1.0) * 1024.0;
    uint32_t mantissa = static_cast<uint32_t>(scaled);
    const double rest = scaled - mantissa;
    if (rest > 0.5 || (rest == 0.5 && (mantissa & 1u) != 0))
        mantissa++;
    if (mantissa == 1024) {
        mantissa = 0;
        exponent++;
    }
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent + 15) << 10 | mantissa);
}

// Colour standards of a conversion word.
constexpr uint8_t gfxp_bt709 = 2;
constexpr uint8_t gfxp_bt2020 = 4;

} // namespace

#define GFXP_ROW(a, b, c, d) gfxp_half(a), gfxp_half(b), gfxp_half(c), gfxp_half(d)

// The narrow-range entries fold the offsets of 16/255 (luma) and 128/255
// (chroma) into their constants.
const uint16_t gfx_yuv_conversion_table[GFX_YUV_CONVERSIONS][12] = {
    {GFXP_ROW(1, 0, 0, 0), GFXP_ROW(0, 1, 0, 0), GFXP_ROW(0, 0, 1, 0)},
    // BT.709
    {GFXP_ROW(1, 0, 1.5752, -0.7905), GFXP_ROW(1, -0.1874, -0.468, 0.3291), GFXP_ROW(1, 1.8555, 0, -0.9316)},
    {GFXP_ROW(1.1641, 0, 1.793, -0.9731), GFXP_ROW(1.1641, -0.2133, -0.5327, 0.3015),
     GFXP_ROW(1.1641, 2.1133, 0, -1.1338)},
    // BT.601
    {GFXP_ROW(1, 0, 1.4023, -0.7036), GFXP_ROW(1, -0.3442, -0.7144, 0.5312), GFXP_ROW(1, 1.7725, 0, -0.8896)},
    {GFXP_ROW(1.1641, 0, 1.5957, -0.874), GFXP_ROW(1.1641, -0.3918, -0.813, 0.5317),
     GFXP_ROW(1.1641, 2.0176, 0, -1.0859)},
    // BT.2020
    {GFXP_ROW(1, 0, 1.4746, -0.7402), GFXP_ROW(1, -0.1646, -0.5713, 0.3694), GFXP_ROW(1, 1.8818, 0, -0.9443)},
    {GFXP_ROW(1.1641, 0, 1.6787, -0.9155), GFXP_ROW(1.1641, -0.1873, -0.6504, 0.3474),
     GFXP_ROW(1.1641, 2.1426, 0, -1.1484)},
};

#undef GFXP_ROW

uint32_t gfx_yuv_conversion_entry(uint8_t standard, uint8_t range)
{
    if (standard < gfxp_bt709 || standard > gfxp_bt2020)
        return 0;
    // BT.709, BT.601 and BT.2020 in the order of their codes 2, 3 and 4.
    return 1u + 2u * (standard - gfxp_bt709) + (range == 1 ? 1u : 0u);
}
