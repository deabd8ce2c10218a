// The copy entry and the iterators: refusals, block coordinates of
// compressed formats, the same-format copies across slices and layouts, and
// the raster order of the iterators over tiled views.

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"

namespace {

cobj_format fmt(uint32_t code, uint32_t order, uint32_t layout = COBJ_LAYOUT_LINEAR)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)layout << 23;
}

const cobj_format RGBA8 = fmt(0xBB, 0), BGRA8 = fmt(0xBB, 4), BGRX8 = fmt(0xBB, 20), RGB8 = fmt(0xB3, 16),
                  RGBX8 = fmt(0xBB, 16), ETC2 = fmt(0x01, 0), R32F = fmt(0xA7, 0), R8 = fmt(0xA3, 16);
const cobj_format SRGB = (cobj_format)1 << 20;

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 5)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

cobj_host_image linear(std::vector<uint8_t> &m, cobj_format f, uint32_t bpb, uint32_t row, uint32_t slice = 0)
{
    return {(uint64_t)(uintptr_t)m.data(), (int32_t)bpb * 8, (int32_t)row * 8, (int32_t)slice, f};
}

TEST(CobjTexelCopy, Refusals)
{
    std::vector<uint8_t> a = pattern(4096), b(4096, 0x11);
    const std::vector<uint8_t> before = b;
    uint32_t region[6] = {0, 0, 0, 4, 4, 1}, origin[3] = {0, 0, 0};
    struct Case {
        const char *name;
        cobj_format dst, src;
        uint32_t region[6], origin[3];
        int want;
    } cases[] = {
        {"srgb differs", RGBA8 | SRGB, RGBA8, {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 6},
        {"srgb differs other way", RGBA8, RGBA8 | SRGB, {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 6},
        {"two planes", fmt(0x24, 0), fmt(0x24, 0), {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 2},
        {"etc2 origin", ETC2, ETC2, {2, 0, 0, 4, 4, 1}, {0, 0, 0}, 7},
        {"etc2 size", ETC2, ETC2, {0, 0, 0, 4, 6, 1}, {0, 0, 0}, 7},
        {"etc2 dst origin", ETC2, ETC2, {0, 0, 0, 4, 4, 1}, {0, 1, 0}, 7},
        {"etc2 to rgba", RGBA8, ETC2, {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 7},
        {"uint to sint", fmt(0xDB, 0), fmt(0x9B, 0), {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 3},
        {"no format", 0, 0, {0, 0, 0, 4, 4, 1}, {0, 0, 0}, 3},
    };
    (void)region;
    (void)origin;
    for (const Case &c : cases) {
        cobj_host_image s = linear(a, c.src, 8, 64), d = linear(b, c.dst, 8, 64);
        EXPECT_EQ(cobj_host_image_copy(&d, c.origin, &s, c.region), c.want) << c.name;
        EXPECT_EQ(b, before) << c.name;
    }
}

// Whole 4 x 4 blocks of a compressed format are copied block by block, in
// linear and tiled layouts.
TEST(CobjTexelCopy, CompressedBlocks)
{
    // 16 x 12 texels: 4 x 3 blocks of 8 bytes.
    std::vector<uint8_t> src = pattern(4 * 3 * 8), dst(4 * 3 * 8, 0);
    cobj_host_image s = linear(src, ETC2, 8, 32), d = linear(dst, ETC2, 8, 32);
    uint32_t region[6] = {4, 4, 0, 8, 8, 1}, origin[3] = {8, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&d, origin, &s, region), 0);
    for (uint32_t by = 0; by < 3; ++by)
        for (uint32_t bx = 0; bx < 4; ++bx) {
            bool in = bx >= 2 && by < 2;
            for (uint32_t i = 0; i < 8; ++i) {
                uint8_t want = in ? src[(by + 1) * 32 + (bx - 1) * 8 + i] : 0;
                ASSERT_EQ(dst[by * 32 + bx * 8 + i], want) << bx << "," << by;
            }
        }

    // Linear to tiled (4 x 4-block tiles) and back.
    std::vector<uint8_t> tiled(2 * 16 * 8, 0), back(4 * 3 * 8, 0);
    cobj_host_image t{(uint64_t)(uintptr_t)tiled.data(), 16 * 8 * 8, 16 * 8 * 8, 0, fmt(0x01, 0, COBJ_LAYOUT_TILED)};
    cobj_host_image b = linear(back, ETC2, 8, 32);
    uint32_t all[6] = {0, 0, 0, 16, 12, 1}, zero[3] = {0, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&t, zero, &s, all), 0);
    ASSERT_EQ(cobj_host_image_copy(&b, zero, &t, all), 0);
    EXPECT_EQ(back, src);
    // Block (1, 1) sits in the first tile at the 4 x 4 order's position.
    EXPECT_EQ(0, memcmp(&tiled[cobj_tile_index[16 + 1] * 8], &src[32 + 8], 8));
}

// Regions with several slices or a non-zero z: the fast path refuses, the
// span copy and the element copy take them.
TEST(CobjTexelCopy, SlicesOfTheSameFormat)
{
    const uint32_t W = 7, H = 5, D = 3;
    std::vector<uint8_t> src = pattern(16 * 8 * 4 * 4), dst(16 * 8 * 4 * 4, 0);
    cobj_host_image s = linear(src, RGBA8, 4, 64, 64 * 8), d = linear(dst, RGBA8, 4, 64, 64 * 8);
    uint32_t region[6] = {1, 2, 1, W, H, D}, origin[3] = {3, 1, 0};
    ASSERT_EQ(cobj_host_image_copy(&d, origin, &s, region), 0);
    std::vector<uint8_t> want(dst.size(), 0);
    for (uint32_t z = 0; z < D; ++z)
        for (uint32_t y = 0; y < H; ++y)
            memcpy(&want[z * 512 + (1 + y) * 64 + 3 * 4], &src[(1 + z) * 512 + (2 + y) * 64 + 4], W * 4);
    EXPECT_EQ(dst, want);

    // Tiled destination with slices: the element copy, then back by the
    // same path, gives the same texels.
    std::vector<uint8_t> tiled(3 * 1024, 0), back(dst.size(), 0);
    cobj_host_image t{(uint64_t)(uintptr_t)tiled.data(), 1024 * 8, 0, 1024, fmt(0xBB, 0, COBJ_LAYOUT_TILED)};
    cobj_host_image b = linear(back, RGBA8, 4, 64, 64 * 8);
    uint32_t tregion[6] = {3, 1, 0, W, H, D}, zero[3] = {0, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&t, zero, &d, tregion), 0);
    uint32_t bregion[6] = {0, 0, 0, W, H, D};
    ASSERT_EQ(cobj_host_image_copy(&b, origin, &t, bregion), 0);
    EXPECT_EQ(back, dst);
}

// Pairs the fast path refuses reach the converter, which pairs components by
// order: alpha from a constant one, dropped when the destination has none.
TEST(CobjTexelCopy, RefusedPairsGoToConverter)
{
    std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        const char *name;
        cobj_format dst, src;
        uint32_t db, sb;
        std::vector<uint8_t> want;
    } cases[] = {
        {"bgrx to rgba", RGBA8, BGRX8, 4, 4, {30, 20, 10, 255, 70, 60, 50, 255}},
        {"rgbx to bgra", BGRA8, RGBX8, 4, 4, {30, 20, 10, 255, 70, 60, 50, 255}},
        {"bgra to rgb", RGB8, BGRA8, 3, 4, {30, 20, 10, 70, 60, 50}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> s = src, d(c.want.size(), 0xEE);
        cobj_host_image si = linear(s, c.src, c.sb, 2 * c.sb), di = linear(d, c.dst, c.db, 2 * c.db);
        uint32_t region[6] = {0, 0, 0, 2, 1, 1}, origin[3] = {0, 0, 0};
        ASSERT_EQ(cobj_texel_copy_fast(&di, origin, &si, region), 3) << c.name;
        ASSERT_EQ(cobj_host_image_copy(&di, origin, &si, region), 0) << c.name;
        EXPECT_EQ(d, c.want) << c.name;
    }
}

// Absent components: zero gives 0, one gives the destination's one value.
TEST(CobjTexelCopy, AbsentComponents)
{
    // R with G and B reading 0 and alpha reading one, into RGBA16F.
    std::vector<uint8_t> src = {255, 0};
    std::vector<uint8_t> dst(16, 0xEE);
    cobj_host_image si = linear(src, R8, 1, 2), di = linear(dst, fmt(0xDF, 0), 8, 16);
    uint32_t region[6] = {0, 0, 0, 2, 1, 1}, origin[3] = {0, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&di, origin, &si, region), 0);
    const uint16_t want[8] = {0x3C00, 0, 0, 0x3C00, 0, 0, 0, 0x3C00};
    EXPECT_EQ(0, memcmp(dst.data(), want, 16));
}

TEST(CobjTexelIter, TiledRasterOrder)
{
    // A 20 x 18 region at (9, 7) of a tiled 32-bit image: 3 x 3 tiles.
    std::vector<uint8_t> tiled(3 * 3 * 1024);
    for (size_t i = 0; i < tiled.size() / 4; ++i)
        memcpy(&tiled[i * 4], &i, 4);
    cobj_host_image t{(uint64_t)(uintptr_t)tiled.data(), 1024 * 8, 3 * 1024 * 8, 0, fmt(0xBB, 0, COBJ_LAYOUT_TILED)};
    uint32_t region[6] = {9, 7, 0, 20, 18, 1};
    cobj_element_iter it;
    ASSERT_EQ(cobj_element_iter_init(&it, &t, region), 0);
    for (uint32_t y = 0; y < 18; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            uint32_t X = 9 + x, Y = 7 + y;
            size_t want = (Y / 16) * 3 * 1024 + (X / 16) * 1024 + cobj_tile_index[(Y % 16) * 16 + X % 16] * 4;
            ASSERT_EQ(it.current, tiled.data() + want) << x << "," << y;
            cobj_element_iter_next(&it);
        }
    EXPECT_EQ(it.current, nullptr);
}

TEST(CobjTexelIter, ReadWriteChannels)
{
    // RGB565: red in bits 0-4, green 5-10, blue 11-15.
    std::vector<uint8_t> m = {0x00, 0x00, 0x00, 0x00};
    cobj_host_image v = linear(m, fmt(0x40, 0), 2, 4);
    uint32_t region[6] = {1, 0, 0, 1, 1, 1};
    cobj_texel_iter it;
    ASSERT_EQ(cobj_texel_iter_init(&it, &v, region), 0);
    const uint32_t in[4] = {0x3F, 0x2A, 0x11, 7}; // red wider than its field is masked
    cobj_texel_iter_write(&it, in);
    uint16_t got;
    memcpy(&got, &m[2], 2);
    EXPECT_EQ(got, (uint16_t)(0x1F | 0x2A << 5 | 0x11 << 11));
    EXPECT_EQ(m[0], 0);
    uint32_t out[4];
    cobj_texel_iter_read(&it, out);
    EXPECT_EQ(out[0], 0x1Fu);
    EXPECT_EQ(out[1], 0x2Au);
    EXPECT_EQ(out[2], 0x11u);
    EXPECT_EQ(out[3], 0u);

    struct Refusal {
        cobj_format f;
        int want;
    } refusals[] = {
        {ETC2, 7}, {fmt(0x21, 0), 3},    {fmt(0x5B, 0), 3},
        {0, 3},    {fmt(0xBB, 0, 3), 3}, {fmt(0xBB, 0, COBJ_LAYOUT_QFBC), 7},
    };
    for (const Refusal &r : refusals) {
        cobj_host_image rv = linear(m, r.f, 4, 4);
        EXPECT_EQ(cobj_texel_iter_init(&it, &rv, region), r.want) << std::hex << r.f;
        cobj_texel_iter_read(&it, out);
        EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
    }
}

// Float depth into float depth is clamped even through the entry, and a
// plain float format is not.
TEST(CobjTexelCopy, PlainFloatNotClamped)
{
    float in[2] = {-2.0f, 5.0f}, out[2] = {};
    cobj_host_image si{(uint64_t)(uintptr_t)in, 32, 64, 0, R32F}, di{(uint64_t)(uintptr_t)out, 32, 64, 0, R32F};
    uint32_t region[6] = {0, 0, 0, 2, 1, 1}, origin[3] = {0, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&di, origin, &si, region), 0);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_EQ(out[1], 5.0f);
}

// The converter walks tiled destinations through the tile order: 8-bit unorm
// widens to 16 bits as v * 257.
TEST(CobjTexelCopy, ConverterIntoTiledView)
{
    const uint32_t W = 21, H = 18;
    std::vector<uint8_t> src = pattern(W * H * 4, 9);
    std::vector<uint8_t> tiled(2 * 2 * 2048, 0);
    cobj_host_image s = linear(src, RGBA8, 4, W * 4);
    cobj_host_image t{(uint64_t)(uintptr_t)tiled.data(), 2048 * 8, 2 * 2048 * 8, 0, fmt(0xBC, 0, COBJ_LAYOUT_TILED)};
    uint32_t region[6] = {0, 0, 0, W, H, 1}, origin[3] = {6, 9, 0};
    ASSERT_EQ(cobj_host_image_copy(&t, origin, &s, region), 0);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t X = 6 + x, Y = 9 + y;
            const uint8_t *d =
                &tiled[(Y / 16) * 2 * 2048 + (X / 16) * 2048 + cobj_tile_index[(Y % 16) * 16 + X % 16] * 8];
            for (int c = 0; c < 4; ++c) {
                uint16_t v;
                memcpy(&v, d + 2 * c, 2);
                ASSERT_EQ(v, src[(y * W + x) * 4 + c] * 257) << x << "," << y << " c" << c;
            }
        }
}

} // namespace
