/*
 * Checks how a clear colour is packed into four words for a GPU format id. The colour goes as raw
 * 32-bit channels into one slot of a block, the packer fills a pattern from that slot, and the
 * pattern is compared with words worked out by hand or with a second computation from the id's
 * component type, count, width and order. The rounding mode outlives a test, so the tests that
 * change it go back to nearest before they compare, and the second computation relies on that.
 */
#include <gtest/gtest.h>

#include <fenv.h>
#include <math.h>
#include <string.h>

#include <array>

#include "surfaces/vexa_cobj_clear.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

using pattern = std::array<uint32_t, 4>;

uint32_t fb(float v)
{
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    return u;
}

// The block is filled with 0xEE and the output with 0xDEADBEEF first, so a read from a slot other
// than index, or a word the packer leaves unwritten, shows up as a wrong pattern.
pattern pack(uint16_t id, const uint32_t c[4], uint32_t index = 3)
{
    cobj_clear_colour_block block;
    memset(&block, 0xEE, sizeof block);
    memcpy(block.colour[index], c, 16);
    pattern out;
    out.fill(0xDEADBEEF);
    cobj_gpu_format_pack_clear_colour(id, &block, index, out.data());
    return out;
}

pattern packf(uint16_t id, float r, float g, float b, float a)
{
    const uint32_t c[4] = {fb(r), fb(g), fb(b), fb(a)};
    return pack(id, c);
}

pattern packi(uint16_t id, int32_t r, int32_t g, int32_t b, int32_t a)
{
    const uint32_t c[4] = {(uint32_t)r, (uint32_t)g, (uint32_t)b, (uint32_t)a};
    return pack(id, c);
}

pattern all(uint32_t w)
{
    return {w, w, w, w};
}

// 0.5 x 255 is 127.5, a tie that goes to the even 128 = 0x80; following the caller's mode would
// give 0x7F under FE_TOWARDZERO and FE_DOWNWARD. The mode is read back before it is reset, since
// the packer has to leave it as it found it.
TEST(CobjClear, RoundsToNearestEvenWhateverTheCallersMode)
{
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD}) {
        ASSERT_EQ(fesetround(mode), 0);
        pattern p = packf(40, 0.5f, 0.5f, 0.5f, 0.5f);
        int after = fegetround();
        fesetround(FE_TONEAREST);
        EXPECT_EQ(p, all(0x80808080u)) << mode;
        EXPECT_EQ(after, mode);
    }
    // 0.5 x 3 = 1.5 rounds to 2 and 0.5 x 1023 = 511.5 to 512 under truncating modes too.
    fesetround(FE_TOWARDZERO);
    pattern p = packf(70, 0.5f, 0, 0, 0.5f);
    fesetround(FE_TONEAREST);
    EXPECT_EQ(p, all(512u | 2u << 30));
}

TEST(CobjClear, EdgeCases)
{
    // Red 1.5 clamps to 255 and green -1 to 0. Blue sits at the foot of the sRGB curve: 0.0031308
    // x 12.92 x 255 is about 10.3, so 0x0A.
    EXPECT_EQ(packf(46, 1.5f, -1.0f, 0.0031308f, 1.0f), all(0xFF0A00FFu));
    EXPECT_EQ(packi(17, -200, 0, 0, 0), all(0x80808080u));
    // Ten-bit signed fields stop at -511 (0x201), not at -512, and the two-bit alpha stops at -1
    // (3). The 8-bit and 16-bit ids in this test do reach -128 and -32768.
    EXPECT_EQ(packi(75, -600, 0, 0, 0)[0] & 0x3FF, 0x201u);
    EXPECT_EQ(packi(75, -512, 600, 0, -5)[0], 0x201u | 511u << 10 | 3u << 30);
    EXPECT_EQ(packf(1, 1.0f, 1.0f, 1.0f, 1.0f), all(240u | 240u << 8));
    EXPECT_EQ(packf(6, 1.0f, 1.0f, 1.0f, 1.0f), all(992u | 1008u << 10 | 992u << 20));
    // Integer BGRA puts blue lowest, so 1, 2, 3, 4 is stored as 3, 2, 1, 4 from the low byte up.
    // The UNORM id 47 keeps red in the low byte although its family has the same order.
    EXPECT_EQ(packi(51, 1, 2, 3, 4), all(0x04010203u));
    EXPECT_EQ(packf(47, 1.0f, 0, 0, 0), all(0x000000FFu));
    EXPECT_EQ(packf(40, NAN, 1.0f, NAN, NAN), all(0x0000FF00u));
    EXPECT_EQ(packf(41, NAN, -NAN, 0, 0), all(0u));
    EXPECT_EQ(packi(58, 1, 2, 3, 4), all(0x01020304u)); // A, B, G, R
    EXPECT_EQ(packi(44, -1, 256, 255, 0), all(0x00FFFFFFu));
    EXPECT_EQ(packi(24, -128, 128, 0, 0), all(0x7F807F80u));
    EXPECT_EQ(packi(81, -40000, 0, 0, 0), all(0x80008000u));
}

TEST(CobjClear, SharedExponent)
{
    pattern p = packf(149, 65408.0f, 0, 0, 0);
    EXPECT_EQ(p[0] >> 27, 31u);
    EXPECT_EQ(p[0] & 0x1FF, 511u);
    EXPECT_EQ(p, all(p[0]));
    // 1023.5 rounds to a mantissa of 512 at exponent 25: all use 26.
    p = packf(149, 1023.5f, 1.0f, 600.0f, 0);
    // A field is worth mantissa x 2^(exponent - 24), so at 26 the step is 4: 1023.5 / 4 rounds to
    // 256, 1 / 4 to 0, and 600 / 4 is 150.
    EXPECT_EQ(p[0] >> 27, 26u);
    EXPECT_EQ(p[0] & 0x1FF, 256u);
    EXPECT_EQ((p[0] >> 9) & 0x1FF, 0u);
    EXPECT_EQ((p[0] >> 18) & 0x1FF, 150u);
    EXPECT_EQ(packf(149, 1e9f, NAN, -3.0f, 0)[0], 511u | 31u << 27);
    EXPECT_EQ(packf(149, 0, -1.0f, NAN, 1.0f), all(0u));
    fesetround(FE_UPWARD);
    p = packf(149, 1.0f, 0.5f, 0, 0);
    fesetround(FE_TONEAREST);
    EXPECT_EQ(p, all(256u << 0 | 128u << 9 | 16u << 27));
}

TEST(CobjClear, IdsWithoutALayoutAndOutOfRangeTargets)
{
    for (uint16_t id : {0, 14, 15, 35, 104, 105, 132, 150, 153, 155, 158, 168, 216, 220, 236, 241, 243, 264, 300})
        EXPECT_EQ(packf(id, 1, 1, 1, 1), all(0u)) << id;
    const uint32_t c[4] = {fb(1.0f), 0, 0, 0};
    // Index 7 is still read, while index 8 makes the packer store zeros. The output starts at 1
    // there so that the storing itself is checked.
    EXPECT_EQ(pack(40, c, 7), all(0xFFu));
    cobj_clear_colour_block block{};
    pattern out;
    out.fill(1);
    cobj_gpu_format_pack_clear_colour(40, &block, 8, out.data());
    EXPECT_EQ(out, all(0u));
}

// An independent reference of (0, 0.5, 1, -1) -- or (0, 1, 300, -1) for
// integer formats -- built from each id's family and component sizes.
enum ctype { UN, SN, UI, SI, SRGB, FL, NONE };

struct family {
    ctype type;
    int count, width;
    int order; // 0 RGBA, 1 B, G, R, A, 2 A, B, G, R
};

// Runs of seven ids share a count and an order, and the place in the run picks the type: id 51 is
// 39 past 12, 39 / 7 = 5 and 39 % 7 = 4, so four UI bytes in B, G, R, A order. Ids of type NONE
// still return true, so they are counted and expected to pack to zero.
bool describe(uint16_t id, family *f)
{
    static const ctype k8[7] = {UN, SN, NONE, NONE, UI, SI, SRGB};
    static const ctype k16[7] = {UN, SN, NONE, NONE, UI, SI, FL};
    if (id >= 12 && id <= 60) {
        static const int counts[7] = {1, 2, 3, 3, 4, 4, 4}, orders[7] = {0, 0, 0, 1, 0, 1, 2};
        int fam = (id - 12) / 7;
        *f = {k8[(id - 12) % 7], counts[fam], 8, orders[fam]};
        return true;
    }
    if (id >= 76 && id <= 131) {
        int wide = id >= 104, n = ((id - 76) % 28) / 7 + 1;
        ctype t = k16[(id - 76) % 7];
        if (wide && (t == UN || t == SN))
            t = NONE; // 32-bit normalised formats are not renderable
        *f = {t, n, wide ? 32 : 16, 0};
        return true;
    }
    if (id >= 63 && id <= 75) {
        static const ctype k10[13] = {UN, UN, NONE, NONE, NONE, UI, SI, UN, NONE, NONE, NONE, UI, SI};
        *f = {k10[id - 63], 4, 10, (id >= 64 && id <= 69) ? 1 : 0};
        return true;
    }
    return false;
}

// The index i picks a channel of the test colour, not a stored position. Alpha matters twice: it
// is two bits wide in the 10-bit formats, and it skips the sRGB curve.
uint32_t ref_channel(ctype t, int width, int i, bool alpha)
{
    static const float fin[4] = {0.0f, 0.5f, 1.0f, -1.0f};
    static const int64_t iin[4] = {0, 1, 300, -1};
    int w = (width == 10 && alpha) ? 2 : width;
    uint64_t mask = w >= 32 ? 0xFFFFFFFFull : (1ull << w) - 1;
    switch (t) {
    case UN: {
        double s = (double)mask;
        return fin[i] <= 0 ? 0 : (uint32_t)nearbyint(fin[i] * s);
    }
    case SRGB: {
        if (alpha)
            return ref_channel(UN, width, i, alpha);
        if (fin[i] <= 0)
            return 0;
        return (uint32_t)nearbyintf(fmaf(powf(fin[i], 0.41666f), 1.055f, -0.055f) * 255.0f);
    }
    case SN: {
        double s = (double)(mask >> 1);
        // The scale is 127 for eight bits, so -1 becomes -127 = 0x81 and not 0x80.
        return (uint32_t)(int64_t)nearbyint(fin[i] * s) & (uint32_t)mask;
    }
    case UI: {
        uint64_t v = (uint32_t)iin[i];
        return (uint32_t)(v > mask ? mask : v);
    }
    case SI: {
        // Clamping the top is enough, since the lowest test value, -1, fits even in two bits; 300
        // becomes 127 in eight.
        int64_t hi = (int64_t)(mask >> 1), v = iin[i];
        return (uint32_t)((v > hi ? hi : v) & (int64_t)mask);
    }
    case FL: {
        if (width == 32)
            return fb(fin[i]);
        static const uint32_t half[4] = {0, 0x3800, 0x3C00, 0xBC00};
        return half[i];
    }
    default:
        return 0;
    }
}

pattern reference(const family &f)
{
    if (f.type == NONE)
        return all(0);
    uint32_t c[4] = {};
    for (int k = 0; k < f.count; ++k) {
        // Integer and signed formats are reordered into stored order.
        int src = k;
        if (f.type != UN && f.type != SRGB && f.order == 1 && k < 3)
            src = 2 - k;
        if (f.type != UN && f.type != SRGB && f.order == 2)
            src = 3 - k;
        c[k] = ref_channel(f.type, f.width, src, k == 3);
    }
    // One and two component integer and SNORM bytes are repeated until they fill the word. UNORM
    // and sRGB ones are not: their missing channels stay zero.
    bool raw8 = f.width == 8 && f.type != UN && f.type != SRGB;
    switch (f.width) {
    case 8:
        if (raw8 && f.count == 1)
            return all(c[0] * 0x01010101u);
        if (raw8 && f.count == 2)
            return all((c[0] | c[1] << 8) * 0x10001u);
        return all(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24);
    case 10:
        return all(c[0] | c[1] << 10 | c[2] << 20 | c[3] << 30);
    case 16:
        if (f.count == 1)
            return all(c[0] | c[0] << 16);
        if (f.count == 2)
            return all(c[0] | c[1] << 16);
        {
            // With three 16-bit components the float format repeats the third in the upper half,
            // and the others leave that half zero.
            uint32_t hi = f.count == 4 ? c[2] | c[3] << 16 : f.type == FL ? c[2] | c[2] << 16 : c[2];
            return {c[0] | c[1] << 16, hi, c[0] | c[1] << 16, hi};
        }
    default:
        if (f.count == 1)
            return all(c[0]);
        if (f.count == 2)
            return {c[0], c[1], c[0], c[1]};
        if (f.count == 3)
            return {c[0], c[1], c[2], c[2]};
        return {c[0], c[1], c[2], c[3]};
    }
}

TEST(CobjClear, EveryIdAgainstItsComponentDescription)
{
    uint32_t half_srgb = ref_channel(SRGB, 8, 1, false);
    // Ids outside the families, by what their names say.
    struct special {
        uint16_t id;
        pattern p;
    };
    const uint32_t rgba8 = 128u << 8 | 255u << 16, rgba8_srgb = half_srgb << 8 | 255u << 16;
    const uint32_t yuv10 = 512u << 10 | 1023u << 20;
    const special specials[] = {
        {1, all(120u << 8)},
        {2, all(120u << 8 | 240u << 16)},
        {5, all(120u << 8 | 240u << 16)},
        {6, all(504u << 10 | 992u << 20)},
        {7, all(504u << 10 | 992u << 20)},
        {8, all(496u << 10 | 992u << 20)},
        {11, all(496u << 10 | 992u << 20)},
        {148, all(0x380u << 11 | 0x1E0u << 22)},
        {149, all(128u << 9 | 256u << 18 | 16u << 27)},
        {217, all(rgba8)},
        {218, all(rgba8)},
        {219, all(rgba8)},
        {226, all(rgba8)},
        {229, all(rgba8)},
        {230, all(rgba8_srgb)},
        {233, all(rgba8_srgb)},
        {234, all(510u << 10 | 1020u << 20)},
        {235, all(rgba8)},
        {239, all(rgba8)},
        {263, all(rgba8)},
        {244, all(yuv10)},
        {256, all(yuv10)},
        {261, all(yuv10)},
        {266, {512u << 22, 1023u << 6, 512u << 22, 1023u << 6}},
    };
    for (const special &s : specials)
        EXPECT_EQ(packf(s.id, 0.0f, 0.5f, 1.0f, -1.0f), s.p) << "id " << s.id;

    int checked = 0;
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        family f;
        if (!describe(id, &f))
            continue;
        bool integer = f.type == UI || f.type == SI;
        pattern got = integer ? packi(id, 0, 1, 300, -1) : packf(id, 0.0f, 0.5f, 1.0f, -1.0f);
        EXPECT_EQ(got, reference(f)) << "id " << id;
        // The raw-clear ids are exactly the integer, signed and float ones.
        bool raw = f.type == SN || integer || f.type == FL || (f.width == 16 && f.type == UN);
        // UNORM needs a raw clear too when it is 16 bits wide. Ids of type NONE are left out
        // because nothing is expected of them here.
        if (f.type != NONE) {
            EXPECT_EQ(cobj_gpu_format_needs_raw_clear(id) != 0, raw) << "id " << id;
        }
        ++checked;
    }
    // The three ranges 12-60, 76-131 and 63-75; a smaller format count would drop ids from the
    // loop unnoticed without this.
    EXPECT_EQ(checked, 49 + 56 + 13);
}

} // namespace
