// Tiling, untiling and tile-to-tile copies checked texel by texel against a
// model of the tiled layout, and the whole-tile kernels bit for bit against
// the scalar routines.

#include <gtest/gtest.h>

#include <random>
#include <string.h>
#include <vector>

#include "surfaces/vexa_cobj_simd_x86.h"
#include "surfaces/vexa_cobj_tile.h"
#include "surfaces/vexa_cobj_tile_ops.h"

namespace {

// Bytes per texel by class, on the source and the destination side. Only class 2 (3 bytes to 4)
// and class 3 (4 bytes to 3) change the size. The tests index both tables with the class number,
// so a new class needs an entry in each.
const uint32_t k_src_bytes[12] = {4, 4, 3, 4, 4, 1, 2, 3, 6, 8, 12, 16};
const uint32_t k_dst_bytes[12] = {4, 4, 4, 3, 4, 1, 2, 3, 6, 8, 12, 16};

// What each class does to one texel.
void model_op(int op, uint8_t *d, const uint8_t *s)
{
    switch (op) {
    case 0:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        break;
    // Classes 1 and 2 share one rule and differ only in source size. The fourth source byte of
    // class 1 is ignored, and class 2 has none to read.
    case 1:
    case 2:
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
        break;
    case 3:
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        break;
    // Classes 4 and up are raw copies, so the source size is the destination size too.
    default:
        for (uint32_t i = 0; i < k_src_bytes[op]; i++)
            d[i] = s[i];
    }
}

// Position of texel (x, y) within its tile, counted in texels. Bit i of x ^ y goes to result bit
// 2i and bit i of y to bit 2i + 1. For (3, 1), x ^ y = 2 sets bit 2 and y = 1 sets bit 1, which
// gives 6.
uint32_t model_index(uint32_t x, uint32_t y)
{
    uint32_t r = 0;
    // Four bits cover coordinates up to 15. In a 4 x 4 tile the upper two bits are zero, so the
    // same loop stays within 0 to 15 there.
    for (uint32_t i = 0; i < 4; i++)
        r |= ((((x ^ y) >> i) & 1u) << (2 * i)) | (((y >> i) & 1u) << (2 * i + 1));
    return r;
}

// A tiled plane of tw x th tiles of 2^k blocks, with padding after each row
// of tiles.
struct Tiled {
    uint32_t k, bytes, tw, th;
    // Bytes from one row of tiles to the next, padding included: 5 tiles of 16 x 16 texels at 4
    // bytes with 48 bytes of padding give 5 * 1024 + 48 = 5168. It must stay declared before mem,
    // because members are built in declaration order and the size of mem uses it.
    ptrdiff_t stride;
    std::vector<uint8_t> mem;
    Tiled(uint32_t k_, uint32_t bytes_, uint32_t tw_, uint32_t th_, uint32_t pad)
        : k(k_), bytes(bytes_), tw(tw_), th(th_), stride((ptrdiff_t)tw_ * (bytes_ << (2 * k_)) + pad),
          mem((size_t)stride * th_)
    {
    }
    uint32_t width() const { return tw << k; }
    uint32_t height() const { return th << k; }
    // Skips whole tiles first, then adds the position inside the tile. With k = 4 and 4-byte
    // texels, (17, 2) lies in tile column 1, which is 1024 bytes in, at in-tile index 13, so it
    // starts at byte 1024 + 52 = 1076.
    uint8_t *at(uint32_t x, uint32_t y)
    {
        uint32_t m = (1u << k) - 1;
        return mem.data() + (ptrdiff_t)(y >> k) * stride + (ptrdiff_t)(x >> k) * (bytes << (2 * k)) +
               model_index(x & m, y & m) * bytes;
    }
};

// A linear image, optionally stored bottom-up (negative stride).
struct Linear {
    uint32_t bytes, w, h;
    // Distance between rows in memory, positive even for a flipped image; step() supplies the
    // sign.
    ptrdiff_t stride;
    bool flipped;
    std::vector<uint8_t> mem;
    Linear(uint32_t bytes_, uint32_t w_, uint32_t h_, uint32_t pad, bool flip = false)
        : bytes(bytes_), w(w_), h(h_), stride((ptrdiff_t)w_ * bytes_ + pad), flipped(flip),
          mem((size_t)((ptrdiff_t)w_ * bytes_ + pad) * h_)
    {
    }
    // Goes with an address from at(): adding step() to the address of row y reaches row y + 1 in
    // either orientation.
    ptrdiff_t step() const { return flipped ? -stride : stride; }
    uint8_t *at(uint32_t x, uint32_t y)
    {
        // Row 0 of a flipped image is the last one in memory: with h = 70 it is stored as row 69.
        uint32_t row = flipped ? h - 1 - y : y;
        return mem.data() + (ptrdiff_t)row * stride + (ptrdiff_t)x * bytes;
    }
};

// The noise covers padding as well as texels, so a later comparison of whole buffers can show a
// stray write between rows too.
void fill(std::vector<uint8_t> &v, std::mt19937 &rng)
{
    for (auto &b : v)
        b = (uint8_t)rng();
}

struct Rect {
    uint32_t x, y, w, h;
};

// Returns a non-empty rectangle inside maxw x maxh. The size is drawn first because it limits the
// origin: of 80 columns, a width of 30 leaves x in 0 to 50. Both limits must be at least 1, or the
// modulo divides by zero.
Rect random_rect(std::mt19937 &rng, uint32_t maxw, uint32_t maxh)
{
    Rect r;
    r.w = 1 + rng() % maxw;
    r.h = 1 + rng() % maxh;
    r.x = rng() % (maxw - r.w + 1);
    r.y = rng() % (maxh - r.h + 1);
    return r;
}

// The parameter is the class number, which serves as index into the size tables and, once cast to
// cobj_texel_op, as the operation to run.
class CobjTileCopy : public ::testing::TestWithParam<int> {};

// The model writes into a copy of the plane made before the call. Equality of the two buffers
// therefore covers the rectangle, the texels around it and the padding after each row of tiles.
TEST_P(CobjTileCopy, TilingMatchesTheModel)
{
    int op = GetParam();
    // A fixed seed per class makes a failing iteration repeat exactly.
    std::mt19937 rng(100 + op);
    for (int iter = 0; iter < 40; iter++) {
        // The plane is 80 x 64 texels and the linear image 90 x 70, so a rectangle drawn for the
        // plane also fits the linear side. Odd iterations pad the rows of tiles, and one in four
        // stores the linear image bottom-up.
        Tiled t(4, k_dst_bytes[op], 5, 4, iter % 2 ? 48 : 0);
        Linear l(k_src_bytes[op], 90, 70, iter % 3, iter % 4 == 3);
        fill(t.mem, rng);
        fill(l.mem, rng);
        Rect d = random_rect(rng, t.width(), t.height());
        uint32_t sx = rng() % (l.w - std::min(l.w, d.w) + 1), sy = rng() % (l.h - std::min(l.h, d.h) + 1);
        d.w = std::min(d.w, l.w - sx);
        d.h = std::min(d.h, l.h - sy);

        Tiled want = t;
        for (uint32_t j = 0; j < d.h; j++)
            for (uint32_t i = 0; i < d.w; i++)
                model_op(op, want.at(d.x + i, d.y + j), l.at(sx + i, sy + j));

        // The linear side is passed as the address of the rectangle's top row plus a signed step.
        // When the image is flipped, that row is the highest in memory and the step is negative.
        ASSERT_EQ(cobj_tile_to_tiled((cobj_texel_op)op, 4, t.mem.data(), t.stride, d.x, d.y, l.at(sx, sy), l.step(),
                                     d.w, d.h),
                  0);
        ASSERT_EQ(t.mem, want.mem) << "op " << op << " rect " << d.x << "," << d.y << " " << d.w << "x" << d.h;
    }
}

// The reverse direction, so the tiled side has the source texel size and the linear side the
// destination size. The linear row padding of 0 to 4 bytes is compared as well, which catches
// untiling that writes past the end of a row.
TEST_P(CobjTileCopy, UntilingMatchesTheModel)
{
    int op = GetParam();
    std::mt19937 rng(200 + op);
    for (int iter = 0; iter < 40; iter++) {
        Tiled t(4, k_src_bytes[op], 4, 5, iter % 2 ? 0 : 80);
        Linear l(k_dst_bytes[op], 77, 91, iter % 5, iter % 4 == 1);
        fill(t.mem, rng);
        fill(l.mem, rng);
        Rect s = random_rect(rng, t.width(), t.height());
        uint32_t dx = rng() % (l.w - std::min(l.w, s.w) + 1), dy = rng() % (l.h - std::min(l.h, s.h) + 1);
        s.w = std::min(s.w, l.w - dx);
        s.h = std::min(s.h, l.h - dy);

        Linear want = l;
        for (uint32_t j = 0; j < s.h; j++)
            for (uint32_t i = 0; i < s.w; i++)
                model_op(op, want.at(dx + i, dy + j), t.at(s.x + i, s.y + j));

        ASSERT_EQ(cobj_tile_to_linear((cobj_texel_op)op, 4, l.at(dx, dy), l.step(), t.mem.data(), t.stride, s.x, s.y,
                                      s.w, s.h),
                  0);
        ASSERT_EQ(l.mem, want.mem) << "op " << op << " rect " << s.x << "," << s.y << " " << s.w << "x" << s.h;
    }
}

// Both sides are tiled, yet they can differ in texel size, stride and offset within the tile.
// Their shapes differ too: 64 x 48 texels for the source and 48 x 64 for the destination.
TEST_P(CobjTileCopy, TileToTileMatchesTheModel)
{
    int op = GetParam();
    std::mt19937 rng(300 + op);
    for (int iter = 0; iter < 60; iter++) {
        Tiled s(4, k_src_bytes[op], 4, 3, iter % 3 ? 0 : 64);
        Tiled d(4, k_dst_bytes[op], 3, 4, iter % 2 ? 0 : 32);
        fill(s.mem, rng);
        fill(d.mem, rng);
        // The smaller extent in each direction, here 48 x 48, bounds the rectangle so that it can
        // be placed on either side.
        Rect r = random_rect(rng, std::min(s.width(), d.width()), std::min(s.height(), d.height()));
        uint32_t sx = rng() % (s.width() - r.w + 1), sy = rng() % (s.height() - r.h + 1);
        uint32_t dx = rng() % (d.width() - r.w + 1), dy = rng() % (d.height() - r.h + 1);
        if (iter % 2 == 0) {
            // Same in-tile offset: the aligned path.
            dx = (dx & ~15u) | (sx & 15);
            dy = (dy & ~15u) | (sy & 15);
            // Replacing the low four bits can move the origin past the room that was left. With
            // r.w = 28, dx = 20 and sx = 7 the new dx is 23, and 23 + 28 exceeds 48, so the width
            // is cut to 25. It cannot drop to zero, because dx stays inside the plane.
            r.w = std::min(r.w, d.width() - dx);
            r.h = std::min(r.h, d.height() - dy);
        }
        Tiled want = d;
        for (uint32_t j = 0; j < r.h; j++)
            for (uint32_t i = 0; i < r.w; i++)
                model_op(op, want.at(dx + i, dy + j), s.at(sx + i, sy + j));

        ASSERT_EQ(cobj_tile_tiled_copy((cobj_texel_op)op, 4, d.mem.data(), d.stride, dx, dy, s.mem.data(), s.stride, sx,
                                       sy, r.w, r.h),
                  0);
        ASSERT_EQ(d.mem, want.mem) << "op " << op << " " << sx << "," << sy << " -> " << dx << "," << dy << " " << r.w
                                   << "x" << r.h;
    }
}

// Calls the table entries directly. bulk converts a whole 16 x 16 tile and rem a rectangle within
// one, so rem over the full rectangle must leave the same bytes as bulk.
TEST_P(CobjTileCopy, WholeTileRoutinesMatchTheScalarOnes)
{
    int op = GetParam();
    std::mt19937 rng(400 + op);
    uint32_t sb = k_src_bytes[op], db = k_dst_bytes[op];
    // Sized for the widest class: 16 rows of 16 * 16 + 40 = 296 bytes use all 4736 bytes of lin.
    // Narrower classes use only the front of each buffer.
    std::vector<uint8_t> lin(16 * 16 * 16 + 16 * 40), tile_a(256 * 16), tile_b(256 * 16);
    ptrdiff_t stride = 16 * sb + 40;
    fill(lin, rng);
    fill(tile_a, rng);
    // Both targets start from the same noise, so the bytes behind a narrower class's tile compare
    // equal unless one of the routines writes there.
    tile_b = tile_a;
    cobj_tile_table[op].bulk(tile_a.data(), lin.data(), stride);
    cobj_tile_table[op].rem(tile_b.data(), lin.data(), stride, 0, 0, 16, 16);
    EXPECT_EQ(tile_a, tile_b);

    std::vector<uint8_t> tile(256 * 16), lin_a(lin.size()), lin_b;
    fill(tile, rng);
    fill(lin_a, rng);
    lin_b = lin_a;
    // The linear side is the destination now, so its stride follows db. For classes 2 and 3 this
    // is a different stride from the one above.
    stride = 16 * db + 40;
    cobj_untile_table[op].bulk(lin_a.data(), tile.data(), stride);
    cobj_untile_table[op].rem(lin_b.data(), tile.data(), stride, 0, 0, 16, 16);
    EXPECT_EQ(lin_a, lin_b);
}

TEST_P(CobjTileCopy, ImageCopyResolvesPitchesInBits)
{
    int op = GetParam();
    std::mt19937 rng(500 + op);
    Tiled t(4, k_dst_bytes[op], 3, 2, 16);
    Linear l(k_src_bytes[op], 40, 30, 4);
    fill(t.mem, rng);
    fill(l.mem, rng);
    // For the tiled image the first pitch spans a whole tile of 256 texels and the second a row of
    // tiles. With 4-byte texels these are 8192 bits and (3 * 1024 + 16) * 8 = 24704 bits.
    cobj_host_image dst = {(uint64_t)(uintptr_t)t.mem.data(), (int32_t)(t.bytes * 256 * 8), (int32_t)(t.stride * 8), 0,
                           0};
    // For the linear image the first pitch is one texel and the second one row, both in bits.
    cobj_host_image src = {(uint64_t)(uintptr_t)l.mem.data(), (int32_t)(l.bytes * 8), (int32_t)(l.stride * 8), 0, 0};
    uint32_t origin[3] = {5, 9, 0};
    // A region lists the source x, y and z, then width, height and depth, while origin is the
    // position in the destination. Here 33 x 21 texels go from (3, 2) to (5, 9), which crosses
    // tile borders in both directions.
    uint32_t region[6] = {3, 2, 0, 33, 21, 1};
    Tiled want = t;
    for (uint32_t j = 0; j < 21; j++)
        for (uint32_t i = 0; i < 33; i++)
            model_op(op, want.at(5 + i, 9 + j), l.at(3 + i, 2 + j));
    ASSERT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, (cobj_texel_op)op, 4, &dst, origin, &src, region), 0);
    EXPECT_EQ(t.mem, want.mem);

    // Back again with the same class, where its two sides have one size:
    // the linear view gets the tiled region at its origin.
    if (k_src_bytes[op] != k_dst_bytes[op])
        return;
    Linear back(k_dst_bytes[op], 40, 30, 0);
    fill(back.mem, rng);
    Linear back_want = back;
    // The model reads t as the first copy left it, so class 0 swaps its bytes a second time here.
    for (uint32_t j = 0; j < 21; j++)
        for (uint32_t i = 0; i < 33; i++)
            model_op(op, back_want.at(1 + i, 4 + j), t.at(5 + i, 9 + j));
    cobj_host_image bview = {(uint64_t)(uintptr_t)back.mem.data(), (int32_t)(back.bytes * 8),
                             (int32_t)(back.stride * 8), 0, 0};
    uint32_t borigin[3] = {1, 4, 0};
    uint32_t bregion[6] = {5, 9, 0, 33, 21, 1};
    ASSERT_EQ(cobj_tile_image_copy(COBJ_TILE_TILED_TO_LINEAR, (cobj_texel_op)op, 4, &bview, borigin, &dst, bregion), 0);
    EXPECT_EQ(back.mem, back_want.mem);
}

// Builds the suffix of the test name, such as class7. googletest accepts only letters, digits and
// underscores in it.
std::string op_name(const ::testing::TestParamInfo<int> &info)
{
    return "class" + std::to_string(info.param);
}

// Range leaves out its end, so this runs classes 0 to 11, one for each entry of the size tables.
INSTANTIATE_TEST_SUITE_P(AllClasses, CobjTileCopy, ::testing::Range(0, 12), op_name);

TEST(CobjTileCopyRaw, TileThenUntileReturnsTheTexels)
{
    // The raw copies are invertible: any rectangle of odd size and offset.
    std::mt19937 rng(7);
    // The round trip needs classes that keep the texel size and lose no byte, which holds from
    // class 4 on.
    for (int op = 4; op < 12; op++)
        for (int iter = 0; iter < 20; iter++) {
            uint32_t b = k_src_bytes[op];
            Tiled t(4, b, 4, 4, 0);
            Linear src(b, 61, 59, 3), out(b, 61, 59, 1);
            fill(src.mem, rng);
            // The target gets noise of its own, so rows that untiling skips do not pass for copied
            // ones.
            fill(out.mem, rng);
            Rect r = random_rect(rng, 61, 59);
            // The plane is 64 x 64 texels, and the tiled origin is drawn independently of the
            // linear one.
            uint32_t tx = rng() % (64 - r.w + 1), ty = rng() % (64 - r.h + 1);
            ASSERT_EQ(cobj_tile_to_tiled((cobj_texel_op)op, 4, t.mem.data(), t.stride, tx, ty, src.at(r.x, r.y),
                                         src.stride, r.w, r.h),
                      0);
            ASSERT_EQ(cobj_tile_to_linear((cobj_texel_op)op, 4, out.at(r.x, r.y), out.stride, t.mem.data(), t.stride,
                                          tx, ty, r.w, r.h),
                      0);
            // Only the rows of the rectangle are compared, because the two images differ in row
            // padding and in their contents elsewhere.
            for (uint32_t j = 0; j < r.h; j++)
                ASSERT_EQ(memcmp(out.at(r.x, r.y + j), src.at(r.x, r.y + j), (size_t)r.w * b), 0)
                    << "op " << op << " row " << j;
        }
}

TEST(CobjTileCopyRaw, RgbaToBgraSwapsAtTiledPositions)
{
    // One whole tile from a linear RGBA8 image: texel (x, y) = (x, y, 7, 9).
    std::vector<uint8_t> lin(16 * 16 * 4), tile(1024);
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) {
            uint8_t *p = &lin[(y * 16 + x) * 4];
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 7, p[3] = 9;
        }
    ASSERT_EQ(cobj_tile_to_tiled(COBJ_TEXEL_OP_SWAP_RB, 4, tile.data(), 1024, 0, 0, lin.data(), 64, 16, 16), 0);
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) {
            // Texel (1, 0) holds 1, 0, 7, 9 in the linear image. It is expected at index 1, so
            // from byte 4 of the tile, as 7, 0, 1, 9.
            const uint8_t *p = &tile[model_index(x, y) * 4];
            EXPECT_EQ(p[0], 7);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], x);
            EXPECT_EQ(p[3], 9);
        }
}

TEST(CobjTileCopyRaw, CompressedBlocksInFourByFourTiles)
{
    // 64- and 128-bit blocks, 4 x 4-block tiles, a plane of 5 x 3 tiles.
    std::mt19937 rng(11);
    for (int op : {COBJ_TEXEL_OP_COPY64, COBJ_TEXEL_OP_COPY128})
        for (int iter = 0; iter < 30; iter++) {
            uint32_t b = k_src_bytes[op];
            // With k = 2 the plane is 20 x 12 blocks, and a tile holds 16 blocks, which is 128 or
            // 256 bytes.
            Tiled t(2, b, 5, 3, iter % 2 ? 8 : 0);
            Linear l(b, 23, 17, 0);
            fill(t.mem, rng);
            fill(l.mem, rng);
            Rect d = random_rect(rng, 20, 12);
            Tiled want = t;
            for (uint32_t j = 0; j < d.h; j++)
                for (uint32_t i = 0; i < d.w; i++)
                    memcpy(want.at(d.x + i, d.y + j), l.at(i, j), b);
            // The second argument is the tile's size exponent, 2 here as against 4 for 16 x 16
            // tiles. Coordinates and sizes count blocks.
            ASSERT_EQ(cobj_tile_to_tiled((cobj_texel_op)op, 2, t.mem.data(), t.stride, d.x, d.y, l.at(0, 0), l.stride,
                                         d.w, d.h),
                      0);
            ASSERT_EQ(t.mem, want.mem) << op;
        }

    // The small-tile kernels against the scalar rule on one tile.
    for (int op : {COBJ_TEXEL_OP_COPY64, COBJ_TEXEL_OP_COPY128}) {
        uint32_t b = k_src_bytes[op];
        // The 16-byte class needs 4 rows of 4 * 16 + 24 = 88 bytes, which is exactly the 352 bytes
        // of lin.
        std::vector<uint8_t> lin(4 * 4 * 16 + 4 * 24), a(16 * 16), c;
        fill(lin, rng);
        fill(a, rng);
        c = a;
        ptrdiff_t stride = 4 * b + 24;
        // The entries for 4 x 4 tiles sit 12 places after the class's own entry.
        cobj_tile_table[12 + op].bulk(a.data(), lin.data(), stride);
        cobj_tile_table[12 + op].rem(c.data(), lin.data(), stride, 0, 0, 4, 4);
        EXPECT_EQ(a, c) << op;
        // Agreement between the two routines would not show a mistake they share, so the layout is
        // also held against the model.
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 4; x++)
                EXPECT_EQ(memcmp(&a[model_index(x, y) * b], &lin[y * stride + x * b], b), 0) << x << "," << y;
    }
}

TEST(CobjTileKernels, PortableKernelsMatchTheScalarRule)
{
    // Every portable kernel, whichever form the tables carry on this machine.
    struct {
        int op;
        cobj_tile_bulk_fn tile;
        cobj_untile_bulk_fn untile;
    } kernels[] = {
        {4, cobj_tile_kernel_tile_32, cobj_tile_kernel_untile_32},
        {5, cobj_tile_kernel_tile_8, cobj_tile_kernel_untile_8},
        {6, cobj_tile_kernel_tile_16, cobj_tile_kernel_untile_16},
        {7, cobj_tile_kernel_tile_24, cobj_tile_kernel_untile_24},
        {8, cobj_tile_kernel_tile_48, cobj_tile_kernel_untile_48},
        {9, cobj_tile_kernel_tile_64, cobj_tile_kernel_untile_64},
        {10, cobj_tile_kernel_tile_96, cobj_tile_kernel_untile_96},
        {11, cobj_tile_kernel_tile_128, cobj_tile_kernel_untile_128},
    };
    std::mt19937 rng(21);
    for (auto &k : kernels) {
        uint32_t b = k_src_bytes[k.op];
        // Eight extra bytes per row keep the stride different from the row size, so a kernel that
        // takes rows as packed fails.
        ptrdiff_t stride = 16 * b + 8;
        std::vector<uint8_t> lin(16 * stride), tile(256 * b);
        fill(lin, rng);
        fill(tile, rng);
        k.tile(tile.data(), lin.data(), stride);
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++)
                ASSERT_EQ(memcmp(&tile[model_index(x, y) * b], &lin[y * stride + x * b], b), 0)
                    << "tile class " << k.op << " at " << x << "," << y;
        std::vector<uint8_t> out(lin.size());
        fill(out, rng);
        // The input is the tile made by the first kernel, already checked above, so the result
        // must give back the original linear rows. The padding is left out of the comparison.
        k.untile(out.data(), tile.data(), stride);
        for (uint32_t y = 0; y < 16; y++)
            ASSERT_EQ(memcmp(&out[y * stride], &lin[y * stride], 16 * b), 0) << "untile class " << k.op;
    }
}

#if defined(__SSE2__)
TEST(CobjTileKernels, Sse2KernelsMatchThePortableOnesBitForBit)
{
    std::mt19937 rng(22);
    for (ptrdiff_t pad : {0, 4, 12, 100}) {
        for (bool flip : {false, true}) {
            ptrdiff_t stride = 64 + pad;
            std::vector<uint8_t> lin(16 * stride + 3);
            fill(lin, rng);
            // An odd byte offset too: the linear side has no alignment.
            uint8_t *first = lin.data() + (pad % 8 ? 1 : 0) + (flip ? 15 * stride : 0);
            // A flipped pass begins at row 15 and steps backwards, so the tile's first row comes
            // from the end of the buffer.
            ptrdiff_t step = flip ? -stride : stride;
            std::vector<uint8_t> a(1024), c(1024);
            cobj_tile_kernel_tile_32(a.data(), first, step);
            cobj_tile_kernel_tile_32_sse2(c.data(), first, step);
            ASSERT_EQ(a, c) << pad << " " << flip;

            // Both copies start out equal to lin and are compared whole, so a store that runs
            // beyond the 64 bytes of a row shows up in the padding. first points into lin, hence
            // its offset is applied again to each copy.
            std::vector<uint8_t> la = lin, lc = lin;
            fill(a, rng);
            cobj_tile_kernel_untile_32(la.data() + (first - lin.data()), a.data(), step);
            cobj_tile_kernel_untile_32_sse2(lc.data() + (first - lin.data()), a.data(), step);
            ASSERT_EQ(la, lc) << pad << " " << flip;
        }
    }
    // Checks the choice as well as the kernels: in a build with SSE2 the raw 32-bit entries of
    // both tables must be these functions.
    EXPECT_EQ(cobj_tile_table[COBJ_TEXEL_OP_COPY32].bulk, cobj_tile_kernel_tile_32_sse2);
    EXPECT_EQ(cobj_untile_table[COBJ_TEXEL_OP_COPY32].bulk, cobj_tile_kernel_untile_32_sse2);
}

// The x86 forms of the 32-bit classes against the scalar definition (the
// portable kernel for the raw copy), and the table's choice among them, on
// odd strides, odd addresses and upside-down linear sides.
TEST(CobjTileKernels, X86FormsOfThe32BitClassesMatchThePortableRoutinesBitForBit)
{
    // One pair of kernels with the pair it must match. avx2 marks the rows that may run only where
    // that instruction set is present; the rows for the table entries leave it false, so they are
    // always checked.
    struct Form {
        int op;
        cobj_tile_bulk_fn portable_tile, tile;
        cobj_untile_bulk_fn portable_untile, untile;
        bool avx2;
    };
    const Form forms[] = {
        {0, cobjp_tile_scalar_bulk<0>, cobj_tile_kernel_tile_swap_rb_sse2, cobjp_untile_scalar_bulk<0>,
         cobj_tile_kernel_untile_swap_rb_sse2, false},
        {1, cobjp_tile_scalar_bulk<1>, cobj_tile_kernel_tile_fill_alpha_sse2, cobjp_untile_scalar_bulk<1>,
         cobj_tile_kernel_untile_fill_alpha_sse2, false},
        {0, cobjp_tile_scalar_bulk<0>, cobj_tile_kernel_tile_swap_rb_avx2, cobjp_untile_scalar_bulk<0>,
         cobj_tile_kernel_untile_swap_rb_avx2, true},
        {1, cobjp_tile_scalar_bulk<1>, cobj_tile_kernel_tile_fill_alpha_avx2, cobjp_untile_scalar_bulk<1>,
         cobj_tile_kernel_untile_fill_alpha_avx2, true},
        {4, cobj_tile_kernel_tile_32, cobj_tile_kernel_tile_32_avx2, cobj_tile_kernel_untile_32,
         cobj_tile_kernel_untile_32_avx2, true},
        // What the tables hold, whichever form they chose.
        {0, cobjp_tile_scalar_bulk<0>, cobj_tile_table[0].bulk, cobjp_untile_scalar_bulk<0>, cobj_untile_table[0].bulk,
         false},
        {1, cobjp_tile_scalar_bulk<1>, cobj_tile_table[1].bulk, cobjp_untile_scalar_bulk<1>, cobj_untile_table[1].bulk,
         false},
    };
    std::mt19937 rng(31);
    int checked = 0;
    for (const Form &f : forms) {
        // AVX2 code raises an illegal instruction on a processor without it, so such rows are
        // skipped here and do not count as failures.
        if (f.avx2 && !cobj_simd_have_avx2())
            continue;
        for (ptrdiff_t pad : {0, 4, 12, 100}) {
            for (bool flip : {false, true}) {
                ptrdiff_t stride = 64 + pad;
                std::vector<uint8_t> lin(16 * stride + 3);
                fill(lin, rng);
                uint8_t *first = lin.data() + (pad % 8 ? 1 : 0) + (flip ? 15 * stride : 0);
                ptrdiff_t step = flip ? -stride : stride;
                std::vector<uint8_t> a(1024), c(1024);
                f.portable_tile(a.data(), first, step);
                f.tile(c.data(), first, step);
                ASSERT_EQ(a, c) << "class " << f.op << " " << pad << " " << flip;

                std::vector<uint8_t> la = lin, lc = lin;
                fill(a, rng);
                f.portable_untile(la.data() + (first - lin.data()), a.data(), step);
                f.untile(lc.data() + (first - lin.data()), a.data(), step);
                ASSERT_EQ(la, lc) << "class " << f.op << " " << pad << " " << flip;
                checked++;
            }
        }
    }
    // Four rows run with or without AVX2, over 4 pads and 2 orientations: 4 * 4 * 2 = 32. The
    // three AVX2 rows raise the count to 56. The bound keeps the test from passing when rows are
    // skipped by mistake.
    EXPECT_GE(checked, 32);
}
#endif

TEST(CobjTileCopyRaw, ImageCopyRefusesSlicesAndDepth)
{
    std::vector<uint8_t> a(4096), b(4096);
    // A row pitch of 0 is enough, because the 4 x 4 region lies within the first row of tiles.
    cobj_host_image ti = {(uint64_t)(uintptr_t)a.data(), 1024 * 8, 0, 0, 0};
    cobj_host_image li = {(uint64_t)(uintptr_t)b.data(), 32, 64 * 8, 0, 0};
    uint32_t origin[3] = {0, 0, 0};
    // The three refused calls differ from the accepted one in a single value: source z = 1, depth
    // = 2, or destination z = 1.
    uint32_t z_region[6] = {0, 0, 1, 4, 4, 1};
    uint32_t deep_region[6] = {0, 0, 0, 4, 4, 2};
    uint32_t ok_region[6] = {0, 0, 0, 4, 4, 1};
    uint32_t z_origin[3] = {0, 0, 1};
    EXPECT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, COBJ_TEXEL_OP_COPY32, 4, &ti, origin, &li, z_region), 3);
    EXPECT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, COBJ_TEXEL_OP_COPY32, 4, &ti, origin, &li, deep_region),
              3);
    EXPECT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, COBJ_TEXEL_OP_COPY32, 4, &ti, z_origin, &li, ok_region),
              3);
    EXPECT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, COBJ_TEXEL_OP_COPY32, 4, &ti, origin, &li, ok_region), 0);
    cobj_host_image odd = li;
    // 516 bits are 64.5 bytes, and a row pitch that is not a whole number of bytes is refused.
    odd.row_pitch = 64 * 8 + 4;
    EXPECT_EQ(cobj_tile_image_copy(COBJ_TILE_LINEAR_TO_TILED, COBJ_TEXEL_OP_COPY32, 4, &ti, origin, &odd, ok_region),
              3);
}

} // namespace
