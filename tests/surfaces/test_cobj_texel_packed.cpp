// The packed converter against the generic converter, byte for byte, over
// random images between every pair of the packed formats that uploads and
// read-backs use, in every orientation and rounding mode it may meet.

#include <fenv.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

cobj_format fmt(uint32_t code, uint32_t order)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
}

struct Named {
    const char *name;
    cobj_format f;
};

// The formats of the GLES and EGL uploads and read-backs, and neighbours of
// theirs with other orders, types and paddings.
const Named kFormats[] = {
    {"RGBA8", fmt(0xBB, 0)},    {"BGRA8", fmt(0xBB, 4)},  {"ARGB8", fmt(0xBB, 8)},     {"RGBX8", fmt(0xBB, 16)},
    {"RGB8", fmt(0xB3, 16)},    {"RGB565", fmt(0x40, 0)}, {"R5G6B5", fmt(0x40, 0x14)}, {"RGB5A1", fmt(0x41, 0)},
    {"A1RGB5", fmt(0x42, 0)},   {"RGBA4", fmt(0xBA, 0)},  {"RGBA4r", fmt(0xBA, 0x0C)}, {"RGB10A2", fmt(0x43, 0)},
    {"RGB10A2S", fmt(0x45, 0)}, {"L8", fmt(0xA3, 0xE3)},  {"L8A8", fmt(0x18, 0xE4)},   {"A8", fmt(0x1A, 0xE5)},
    {"R8", fmt(0xA3, 0)},       {"RG8", fmt(0xAB, 0)},    {"RGBA8S", fmt(0x7B, 0)},    {"RGBA8UI", fmt(0x9B, 0)},
    {"RGB5hi", fmt(0xE0, 0)},
};

// Those that must never fall back to the generic loop among themselves.
bool is_gles_pair_member(const char *name)
{
    for (const char *n : {"RGBA8", "BGRA8", "RGB565", "RGBA4", "RGB5A1", "RGB10A2", "L8A8", "L8", "A8"})
        if (strcmp(n, name) == 0)
            return true;
    return false;
}

uint32_t bytes_of(cobj_format f)
{
    return cobj_format_get_plane_bits_per_block(&f, 0) / 8;
}

struct Image {
    std::vector<uint8_t> mem;
    cobj_host_image view;
};

// w x h texels per slice, rows padded by 5 bytes, `mirror` for a destination
// whose elements run right to left.
Image make(cobj_format f, uint32_t w, uint32_t h, uint32_t d, bool mirror, std::mt19937 &rng)
{
    Image im;
    uint32_t b = bytes_of(f);
    int32_t row = (int32_t)(w * b + 5);
    int32_t slice = row * (int32_t)h + 3;
    im.mem.resize((size_t)slice * d + 16);
    for (uint8_t &x : im.mem)
        x = (uint8_t)rng();
    uint64_t base = (uint64_t)(uintptr_t)im.mem.data() + (mirror ? (w - 1) * b : 0);
    im.view = {base, (int32_t)(b * 8) * (mirror ? -1 : 1), row * 8, slice, f};
    return im;
}

struct Case {
    bool mirror;
    uint32_t depth;
    int rounding;
};

} // namespace

TEST(CobjTexelPacked, MatchesTheGenericConverterByteForByte)
{
    const Case cases[] = {{false, 1, FE_TONEAREST}, {true, 1, FE_UPWARD}, {false, 2, FE_TOWARDZERO}};
    std::mt19937 rng(3110);
    const uint32_t w = 70, h = 56;
    // Enough texels for the packed converter to take every pair on, in rows
    // that do not end on a multiple of the vector width.
    const uint32_t region[6] = {3, 1, 0, 61, 52, 1};
    int packed = 0, gles = 0;
    for (const Case &k : cases) {
        int saved = fegetround();
        fesetround(k.rounding);
        for (const Named &s : kFormats)
            for (const Named &d : kFormats) {
                Image src = make(s.f, w, h, k.depth, false, rng);
                Image a = make(d.f, w, h, k.depth, k.mirror, rng);
                Image b = a;
                b.view.base = a.view.base - (uint64_t)(uintptr_t)a.mem.data() + (uint64_t)(uintptr_t)b.mem.data();
                uint32_t r[6] = {region[0], region[1], 0, region[3], region[4], k.depth};
                uint32_t origin[3] = {5, 2, 0};
                if (k.mirror)
                    origin[0] = 0;
                std::vector<uint8_t> before = b.mem;
                int rg = cobj_texel_convert_generic(&a.view, origin, &src.view, r);
                int rp = cobjp_texel_convert_packed(&b.view, origin, &src.view, r);
                SCOPED_TRACE(std::string(s.name) + " -> " + d.name);
                if (rp != 0) {
                    // A refusal writes nothing.
                    EXPECT_EQ(rp, 3);
                    ASSERT_EQ(b.mem, before);
                    continue;
                }
                EXPECT_EQ(rg, 0);
                packed++;
                if (rg == 0 && is_gles_pair_member(s.name) && is_gles_pair_member(d.name)) {
                    EXPECT_EQ(rp, 0) << "fell back";
                    gles++;
                }
                // Untouched bytes included: padding, rows and slices outside
                // the region.
                ASSERT_EQ(a.mem, b.mem);
            }
        fesetround(saved);
    }
    EXPECT_EQ(gles, 3 * 81);
    EXPECT_GT(packed, gles);
}

TEST(CobjTexelPacked, SmallRegionsAndOtherLayoutsAreLeftToTheGenericLoop)
{
    std::mt19937 rng(7);
    Image src = make(fmt(0xBB, 0), 8, 8, 1, false, rng);
    Image dst = make(fmt(0x40, 0), 8, 8, 1, false, rng);
    std::vector<uint8_t> before = dst.mem;
    uint32_t origin[3] = {0, 0, 0};
    // 64 texels cost less than the 768 entries of the RGBA8 tables.
    uint32_t r[6] = {0, 0, 0, 8, 8, 1};
    EXPECT_EQ(cobjp_texel_convert_packed(&dst.view, origin, &src.view, r), 3);
    cobj_host_image tiled = dst.view;
    tiled.format = (tiled.format & ~((cobj_format)0xF << 23)) | (cobj_format)COBJ_LAYOUT_TILED << 23;
    EXPECT_EQ(cobjp_texel_convert_packed(&tiled, origin, &src.view, r), 3);
    EXPECT_EQ(dst.mem, before);
}

TEST(CobjTexelPacked, TheCopyEntryTakesItAndGivesTheGenericResult)
{
    std::mt19937 rng(8);
    Image src = make(fmt(0xBB, 0), 64, 64, 1, false, rng);
    Image a = make(fmt(0x40, 0), 64, 64, 1, false, rng);
    Image b = a;
    b.view.base = (uint64_t)(uintptr_t)b.mem.data();
    uint32_t origin[3] = {0, 0, 0};
    uint32_t r[6] = {0, 0, 0, 64, 64, 1};
    ASSERT_EQ(cobj_texel_convert_generic(&a.view, origin, &src.view, r), 0);
    ASSERT_EQ(cobj_host_image_copy(&b.view, origin, &src.view, r), 0);
    EXPECT_EQ(a.mem, b.mem);
}
