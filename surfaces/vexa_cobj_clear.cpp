// Clear colours packed into the bit layout the tile buffer holds for each
// render-target format. Every rounding is round-half-to-even whatever mode
// the application left set; its mode is restored afterwards.

#include <fenv.h>
#include <math.h>
#include <string.h>

#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_clear.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Turns one render target's clear colour into four 32-bit words, driven by a table. The format id
// selects a row, which names a conversion for each stored channel and a shape that says how the
// converted channels are packed. The source channels are first put into stored order, then
// converted, then combined with shifts, so each conversion must return a value that fits its
// field. The shared-exponent format leaves this path early because its channels depend on each
// other.
enum conv : uint8_t {
    C_ZERO,
    C_UNORM,  // param: scale
    C_COLOUR, // 8-bit unorm, sRGB-encoded when the id is sRGB
    C_SNORM,  // param: scale; masked to width
    C_UINT,   // param: maximum
    C_SINT,   // param: width 2, 8, 10 or 16
    C_HALF,
    C_F11,
    C_F10,
    C_RAW,
};

enum shape : uint8_t {
    S_BYTES,   // c0 | c1 << 8 | c2 << 16 | c3 << 24
    S_1010102, // c0 | c1 << 10 | c2 << 20 | c3 << 30
    S_ONE,     // c0
    S_REP8,    // byte c0 in all four bytes
    S_REP8X2,  // bytes c0, c1, c0, c1
    S_REP16,   // c0 in both halves
    // The shapes from S_BYTES up to this one fill a single word, and the packer tests for them
    // with <= S_16X2. A shape that fills several words must therefore be added after it.
    S_16X2,    // c0 | c1 << 16
    S_RGB16,   // words 0, 2: c0 | c1 << 16; words 1, 3: c2
    S_RGB16H,  // words 1, 3: c2 | c2 << 16
    S_RGBA16,  // words 1, 3: c2 | c3 << 16
    S_RAW1,
    S_RAW2,
    S_RAW3,
    S_RAW4,
    S_F111110,
    S_SHARED_EXP,
    S_HIGH10, // words 0, 2: c0 << 6 | c1 << 22; words 1, 3: c2 << 6 | c3 << 22
};

// The meaning of param depends on kind: a scale, a maximum or a bit width.
struct chan {
    uint8_t kind;
    uint32_t param;
};

struct id_range {
    uint16_t lo, hi;
};

// Unused ids entries are zero-filled, and find_row skips them by their hi of 0.
struct clear_row {
    id_range ids[16];
    uint8_t shape;
    chan c[4];
};

constexpr chan Z{C_ZERO, 0};
constexpr chan U(uint32_t s)
{
    return {C_UNORM, s};
}
constexpr chan SN(uint32_t s)
{
    return {C_SNORM, s};
}
constexpr chan UI(uint32_t m)
{
    return {C_UINT, m};
}
constexpr chan SI(uint32_t w)
{
    return {C_SINT, w};
}
constexpr chan COL{C_COLOUR, 255};
constexpr chan H{C_HALF, 0};
constexpr chan RAW{C_RAW, 0};

// The channels of a row are in stored order, not always red first. For id 83 with red 1.0 and
// green 0.5, the conversions give 65535 and 32768 (32767.5 rounds to even), and S_16X2 packs them
// as 0x8000FFFF, wait.
const clear_row kRows[] = {
    {{{1, 1}}, S_BYTES, {U(240), U(240), U(0), U(0)}},
    {{{2, 5}}, S_BYTES, {U(240), U(240), U(240), U(240)}},
    {{{6, 7}}, S_1010102, {U(992), U(1008), U(992), U(0)}},
    {{{8, 11}}, S_1010102, {U(992), U(992), U(992), U(2)}},
    {{{12, 12}, {18, 18}}, S_ONE, {COL, Z, Z, Z}},
    {{{19, 19}, {25, 25}}, S_BYTES, {COL, COL, Z, Z}},
    {{{26, 26}, {32, 33}, {39, 39}, {217, 217}}, S_BYTES, {COL, COL, COL, Z}},
    {{{40, 40}, {46, 47}, {53, 54}, {60, 62}, {218, 219}, {226, 233}, {235, 235}, {237, 240}, {242, 242}, {262, 263}},
     S_BYTES,
     {COL, COL, COL, U(255)}},
    {{{13, 13}}, S_REP8, {SN(127), Z, Z, Z}},
    {{{16, 16}}, S_REP8, {UI(255), Z, Z, Z}},
    {{{17, 17}}, S_REP8, {SI(8), Z, Z, Z}},
    {{{20, 20}}, S_REP8X2, {SN(127), SN(127), Z, Z}},
    {{{23, 23}}, S_REP8X2, {UI(255), UI(255), Z, Z}},
    {{{24, 24}}, S_REP8X2, {SI(8), SI(8), Z, Z}},
    {{{27, 27}, {34, 34}}, S_BYTES, {SN(127), SN(127), SN(127), Z}},
    {{{30, 30}, {37, 37}}, S_BYTES, {UI(255), UI(255), UI(255), Z}},
    {{{31, 31}, {38, 38}}, S_BYTES, {SI(8), SI(8), SI(8), Z}},
    {{{41, 41}, {48, 48}, {55, 55}}, S_BYTES, {SN(127), SN(127), SN(127), SN(127)}},
    {{{44, 44}, {51, 51}, {58, 58}}, S_BYTES, {UI(255), UI(255), UI(255), UI(255)}},
    {{{45, 45}, {52, 52}, {59, 59}}, S_BYTES, {SI(8), SI(8), SI(8), SI(8)}},
    {{{63, 64}, {70, 70}, {244, 244}, {247, 247}, {249, 249}, {251, 251}, {254, 254}, {256, 256}, {258, 261}},
     S_1010102,
     {U(1023), U(1023), U(1023), U(3)}},
    {{{68, 68}, {74, 74}}, S_1010102, {UI(1023), UI(1023), UI(1023), UI(3)}},
    {{{69, 69}, {75, 75}}, S_1010102, {SI(10), SI(10), SI(10), SI(2)}},
    {{{234, 234}}, S_1010102, {U(1020), U(1020), U(1020), U(3)}},
    {{{76, 76}}, S_REP16, {U(65535), Z, Z, Z}},
    {{{77, 77}}, S_REP16, {SN(32767), Z, Z, Z}},
    {{{80, 80}}, S_REP16, {UI(65535), Z, Z, Z}},
    {{{81, 81}}, S_REP16, {SI(16), Z, Z, Z}},
    {{{82, 82}}, S_REP16, {H, Z, Z, Z}},
    {{{83, 83}}, S_16X2, {U(65535), U(65535), Z, Z}},
    {{{84, 84}}, S_16X2, {SN(32767), SN(32767), Z, Z}},
    {{{87, 87}}, S_16X2, {UI(65535), UI(65535), Z, Z}},
    {{{88, 88}}, S_16X2, {SI(16), SI(16), Z, Z}},
    {{{89, 89}}, S_16X2, {H, H, Z, Z}},
    {{{90, 90}}, S_RGB16, {U(65535), U(65535), U(65535), Z}},
    {{{91, 91}}, S_RGB16, {SN(32767), SN(32767), SN(32767), Z}},
    {{{94, 94}}, S_RGB16, {UI(65535), UI(65535), UI(65535), Z}},
    {{{95, 95}}, S_RGB16, {SI(16), SI(16), SI(16), Z}},
    {{{96, 96}}, S_RGB16H, {H, H, H, Z}},
    {{{97, 97}}, S_RGBA16, {U(65535), U(65535), U(65535), U(65535)}},
    {{{98, 98}}, S_RGBA16, {SN(32767), SN(32767), SN(32767), SN(32767)}},
    {{{101, 101}}, S_RGBA16, {UI(65535), UI(65535), UI(65535), UI(65535)}},
    {{{102, 102}}, S_RGBA16, {SI(16), SI(16), SI(16), SI(16)}},
    {{{103, 103}}, S_RGBA16, {H, H, H, H}},
    {{{108, 110}}, S_RAW1, {RAW, Z, Z, Z}},
    {{{115, 117}}, S_RAW2, {RAW, RAW, Z, Z}},
    {{{122, 124}}, S_RAW3, {RAW, RAW, RAW, Z}},
    {{{129, 131}}, S_RAW4, {RAW, RAW, RAW, RAW}},
    {{{148, 148}}, S_F111110, {{C_F11, 0}, {C_F11, 0}, {C_F10, 0}, Z}},
    {{{149, 149}}, S_SHARED_EXP, {Z, Z, Z, Z}},
    {{{266, 266}}, S_HIGH10, {U(1023), U(1023), U(1023), U(1023)}},
};

float as_float(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

// Round to an integral value, half to even, under round-to-nearest.
float round_nearest(float v)
{
    // The volatile copies keep the compiler from folding the rounding or moving it outside the
    // span where the mode is changed.
    volatile float in = v;
    int mode = fegetround();
    if (mode == FE_TONEAREST)
        return nearbyintf(in);
    fesetround(FE_TONEAREST);
    volatile float r = nearbyintf(in);
    fesetround(mode);
    return r;
}

// Clamps to 0..1 before scaling. For example, 0.5 at scale 255 is 127.5, which rounds to the even
// 128.
uint32_t unorm(float v, uint32_t scale)
{
    // Written as a negated test because a comparison with NaN is false.
    if (!(v > 0.0f))
        return 0; // NaN included
    if (v > 1.0f)
        return scale;
    return (uint32_t)round_nearest(v * (float)scale);
}

// Gives two's complement cut to 8 or 16 bits, as picked by the scale. For example, -1.0 at scale
// 127 is -127, stored as 0x81; 0x80 is never produced.
uint32_t snorm(float v, uint32_t scale)
{
    uint32_t mask = scale > 127 ? 0xFFFF : 0xFF;
    // NaN has to be caught here, since it would pass both range tests below and reach the integer
    // cast.
    if (v != v)
        return 0;
    int32_t r;
    if (v <= -1.0f)
        r = -(int32_t)scale;
    else if (v > 1.0f)
        r = (int32_t)scale;
    else
        r = (int32_t)round_nearest(v * (float)scale);
    return (uint32_t)r & mask;
}

// Applies the sRGB curve, a straight line near zero and a power above it. For example, 0.001 gives
// 0.001 * 12.92 * 255 = 3.29, stored as 3.
uint32_t srgb8(float c)
{
    if (!(c > 0.0f))
        return 0;
    if (c > 1.0f)
        c = 1.0f;
    float e;
    if (c <= 0.0031308f)
        e = c * 12.92f * 255.0f;
    else
        e = fmaf(powf(c, 0.41666f), 1.055f, -0.055f) * 255.0f;
    uint32_t r = (uint32_t)round_nearest(e);
    return r > 255 ? 255 : r;
}

// Clamps a signed integer to the field and returns it in two's complement, cut to width bits so
// that the sign bits don't spill into neighbouring channels.
uint32_t sint(int32_t v, uint32_t width)
{
    int32_t lo, hi;
    switch (width) {
    case 2:
        // Two bits keep only the sign: -5 becomes -1, stored as 3, and 7 becomes 1.
        return (uint32_t)(v < 0 ? -1 : v > 0 ? 1 : 0) & 3;
    case 8:
        lo = -127;
        hi = 127;
        break;
    case 10:
        lo = -510; // -512 is never produced
        hi = 511;
        break;
    default:
        lo = -32767;
        hi = 32767;
        break;
    }
    // Values below lo land one step lower, so 8 bits reach -128 and 16 bits reach -32768, while 10
    // bits stop at -511.
    if (v < lo)
        v = width == 10 ? -511 : lo - 1;
    else if (v > hi)
        v = hi;
    return (uint32_t)v & ((1u << width) - 1);
}

uint32_t convert(const chan &c, uint32_t raw, bool srgb, bool colour_channel)
{
    switch (c.kind) {
    case C_UNORM:
        return unorm(as_float(raw), c.param);
    case C_COLOUR:
        // Both paths scale to 255; only the curve differs.
        return srgb && colour_channel ? srgb8(as_float(raw)) : unorm(as_float(raw), 255);
    case C_SNORM:
        return snorm(as_float(raw), c.param);
    case C_UINT:
        return raw > c.param ? c.param : raw;
    case C_SINT:
        return sint((int32_t)raw, c.param);
    case C_HALF:
        return stdlibp_neon_soft_f32_to_f16(as_float(raw)) & 0xFFFF;
    case C_F11:
        // The small-float converters take the bit pattern itself, so raw is passed without
        // as_float.
        return cobj_float_to_float11(raw);
    case C_F10:
        return cobj_float_to_float10(raw);
    case C_RAW:
        return raw;
    default:
        return 0;
    }
}

float clamp_rgb9e5(float v)
{
    // Negative values and NaN become 0, as the format has no sign.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 65408.0f ? 65408.0f : v;
}

// Packs three 9-bit mantissas under one 5-bit exponent taken from the largest channel. For 1.0,
// ilogb is 0, e is 16 and the mantissa is 1.0 * 2^8 = 256. Alpha is ignored.
uint32_t shared_exponent(const uint32_t rgba[4])
{
    float c[3] = {clamp_rgb9e5(as_float(rgba[0])), clamp_rgb9e5(as_float(rgba[1])), clamp_rgb9e5(as_float(rgba[2]))};
    float m = fmaxf(c[0], fmaxf(c[1], c[2]));
    // Must come before ilogb, which has no usable exponent for zero.
    if (m == 0.0f)
        return 0;
    int mode = fegetround();
    if (mode != FE_TONEAREST)
        fesetround(FE_TONEAREST);
    int l = ilogb((double)m);
    // The floor of -16 keeps e from going negative; smaller colours just get smaller mantissas.
    int e = (l > -16 ? l : -16) + 16;
    volatile double s = ldexp((double)m, 24 - e) + 0.5;
    // Rounding can push the largest mantissa to 512, which needs ten bits. For 1.999, 511.74 + 0.5
    // truncates to 512, so e goes from 16 to 17 and the mantissa becomes 256.
    if ((int)s == 512)
        ++e;
    uint32_t mant[3];
    for (int i = 0; i < 3; ++i) {
        // Adding 0.5 and truncating rounds to nearest, with halves going up.
        volatile double v = ldexp((double)c[i], 24 - e) + 0.5;
        mant[i] = (uint32_t)(int)v;
    }
    if (mode != FE_TONEAREST)
        fesetround(mode);
    return mant[0] | mant[1] << 9 | mant[2] << 18 | (uint32_t)e << 27;
}

// Returns the first row whose inclusive range holds the id, or null. Id 0 matches nothing.
const clear_row *find_row(uint16_t id)
{
    for (const clear_row &r : kRows)
        for (const id_range &x : r.ids)
            if (x.hi != 0 && id >= x.lo && id <= x.hi)
                return &r;
    return nullptr;
}

} // namespace

void cobj_gpu_format_pack_clear_colour(uint16_t id, const cobj_clear_colour_block *block, uint32_t index,
                                       uint32_t out[4])
{
    // Cleared first, so an unknown id or an index past the eight colours yields zeros.
    out[0] = out[1] = out[2] = out[3] = 0;
    const clear_row *row = find_row(id);
    if (!row || index >= 8)
        return;
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    // An id without a descriptor is treated as linear.
    bool srgb = d && (d->flags & COBJ_GPU_FORMAT_SRGB);
    const uint32_t *src = block->colour[index];
    // Reordered in a copy before conversion, because the row's conversions apply to stored
    // positions.
    uint32_t ch[4] = {src[0], src[1], src[2], src[3]};
    switch (id) {
    case 34:
    case 37:
    case 38:
    case 48:
    case 51:
    case 52:
    case 68:
    case 69: // stored B, G, R, A
        ch[0] = src[2];
        ch[2] = src[0];
        break;
    case 55:
    case 58:
    case 59: // stored A, B, G, R
        ch[0] = src[3];
        ch[1] = src[2];
        ch[2] = src[1];
        ch[3] = src[0];
        break;
    default:
        break;
    }
    if (row->shape == S_SHARED_EXP) {
        out[0] = out[1] = out[2] = out[3] = shared_exponent(ch);
        return;
    }
    uint32_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = convert(row->c[i], ch[i], srgb, i < 3);
    uint32_t w[4] = {};
    switch (row->shape) {
    case S_BYTES:
        w[0] = c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
        break;
    case S_1010102:
        w[0] = c[0] | c[1] << 10 | c[2] << 20 | c[3] << 30;
        break;
    case S_ONE:
        w[0] = c[0];
        break;
    case S_REP8:
        // The multiplication copies the byte into all four places: 0x7F becomes 0x7F7F7F7F. This
        // needs c[0] to be at most 255.
        w[0] = c[0] * 0x01010101u;
        break;
    case S_REP8X2:
        w[0] = (c[0] | c[1] << 8) * 0x10001u;
        break;
    case S_REP16:
        w[0] = c[0] | c[0] << 16;
        break;
    case S_16X2:
        w[0] = c[0] | c[1] << 16;
        break;
    case S_RGB16:
        w[0] = w[2] = c[0] | c[1] << 16;
        w[1] = w[3] = c[2];
        break;
    case S_RGB16H:
        w[0] = w[2] = c[0] | c[1] << 16;
        w[1] = w[3] = c[2] | c[2] << 16;
        break;
    case S_RGBA16:
        w[0] = w[2] = c[0] | c[1] << 16;
        w[1] = w[3] = c[2] | c[3] << 16;
        break;
    case S_RAW1:
        w[0] = w[1] = w[2] = w[3] = c[0];
        break;
    case S_RAW2:
        w[0] = w[2] = c[0];
        w[1] = w[3] = c[1];
        break;
    case S_RAW3:
        w[0] = c[0];
        w[1] = c[1];
        w[2] = w[3] = c[2];
        break;
    case S_RAW4:
        memcpy(w, c, sizeof w);
        break;
    case S_F111110:
        w[0] = c[0] | c[1] << 11 | c[2] << 22;
        break;
    case S_HIGH10:
        // Each 10-bit value sits in the top of a 16-bit half, with the low six bits zero.
        w[0] = w[2] = c[0] << 6 | c[1] << 22;
        w[1] = w[3] = c[2] << 6 | c[3] << 22;
        break;
    default:
        break;
    }
    // One-word layouts repeat in every word.
    bool one_word = row->shape <= S_16X2 || row->shape == S_F111110;
    for (int i = 0; i < 4; ++i)
        out[i] = one_word ? w[0] : w[i];
}
