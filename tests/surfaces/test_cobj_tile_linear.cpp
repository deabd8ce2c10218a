// Row and block kernels of the linear copies against their per-texel rule.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "surfaces/vexa_cobj_tile.h"

namespace {

struct OpBytes {
    int op;
    uint32_t sb, db;
};

// Works out the four expected bytes of one texel, so it suits only classes with a 4-byte
// destination. A failed ASSERT returns from this helper alone, and the caller's loop goes on with
// the next texel.
void expect_op(int op, const uint8_t *d, const uint8_t *s, const char *what, size_t i)
{
    uint8_t want[4];
    switch (op) {
    case 0:
        want[0] = s[2], want[1] = s[1], want[2] = s[0], want[3] = s[3];
        break;
    case 1:
    case 2:
        want[0] = s[0], want[1] = s[1], want[2] = s[2], want[3] = 255;
        break;
    default:
        for (int b = 0; b < 4; b++)
            want[b] = s[b];
    }
    for (int b = 0; b < 4; b++)
        ASSERT_EQ(d[b], want[b]) << what << " class " << op << " texel " << i << " byte " << b;
}

// The same length and seed give the same bytes, so a failure can be repeated.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = (uint8_t)rng();
    return v;
}

TEST(CobjTileLinear, PlainRowsApplyTheClass)
{
    cobj_tile_run_fn fns[] = {cobj_tile_row_plain_0, cobj_tile_row_plain_1, cobj_tile_row_plain_2};
    uint32_t sbs[] = {4, 4, 3};
    for (int op = 0; op < 3; op++) {
        const size_t n = 48;
        auto src = noise(n * sbs[op], op);
        // Eight bytes behind the n texels let the second loop see whether a kernel wrote past its
        // count.
        auto dst = noise(n * 4 + 8, 50 + op);
        auto before = dst;
        fns[op](dst.data(), src.data(), n);
        for (size_t i = 0; i < n; i++)
            expect_op(op, &dst[i * 4], &src[i * sbs[op]], "plain", i);
        for (size_t i = n * 4; i < dst.size(); i++)
            ASSERT_EQ(dst[i], before[i]);
        // The plain table's bulk routine of these classes is the row kernel.
        EXPECT_EQ(cobj_tile_plain_bulk[op], fns[op]);
    }
}

TEST(CobjTileLinear, PlainBulkOfRawCopiesCopiesBytes)
{
    // Indexed by op - 4, as the raw copies start at class 4.
    const uint32_t bytes[] = {4, 1, 2, 3, 6, 8, 12, 16};
    for (int op = 4; op < 12; op++) {
        const size_t n = 32;
        auto src = noise(n * bytes[op - 4], op);
        // The 0xAB bytes behind the texels act as a guard: the first of them must survive the
        // copy.
        std::vector<uint8_t> dst(src.size() + 4, 0xAB);
        cobj_tile_plain_bulk[op](dst.data(), src.data(), n);
        EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin())) << op;
        EXPECT_EQ(dst[src.size()], 0xAB);
    }
    // Class 3 drops the fourth byte.
    auto src = noise(16 * 4, 3);
    std::vector<uint8_t> dst(16 * 3);
    cobj_tile_plain_bulk[3](dst.data(), src.data(), 16);
    for (size_t i = 0; i < 16; i++)
        for (int b = 0; b < 3; b++)
            ASSERT_EQ(dst[i * 3 + b], src[i * 4 + b]);
}

TEST(CobjTileLinear, MirroredRowsRunRightToLeft)
{
    OpBytes ops[] = {{0, 4, 4}, {1, 4, 4}, {2, 3, 4}, {4, 4, 4}};
    cobj_tile_run_fn fns[] = {cobj_tile_row_mirror_0, cobj_tile_row_mirror_1, cobj_tile_row_mirror_2,
                              cobj_tile_row_mirror_4};
    // k is a position in these parallel arrays and not the class: k = 3 stands for class 4, so the
    // expected bytes come from ops[k].op.
    for (int k = 0; k < 4; k++) {
        const size_t n = 32;
        auto src = noise(n * ops[k].sb, 10 + k);
        auto dst = noise((n + 2) * 4, 20 + k);
        auto before = dst;
        // dst points at the rightmost texel; one spare texel on each side.
        uint8_t *right = dst.data() + n * 4;
        // The buffer holds 34 texels. Source texel 0 lands in texel 32 and source texel 31 in
        // texel 1, which leaves texels 0 and 33 as the spares checked below.
        fns[k](right, src.data(), n);
        for (size_t i = 0; i < n; i++)
            expect_op(ops[k].op, right - i * 4, &src[i * ops[k].sb], "mirror", i);
        for (int b = 0; b < 4; b++) {
            EXPECT_EQ(dst[b], before[b]);
            EXPECT_EQ(dst[(n + 1) * 4 + b], before[(n + 1) * 4 + b]);
        }
    }
}

TEST(CobjTileLinear, TransposedBlocks)
{
    typedef void (*block_fn)(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t);
    OpBytes ops[] = {{0, 4, 4}, {1, 4, 4}, {2, 3, 4}, {4, 4, 4}};
    block_fn fwd[] = {cobj_tile_block_transpose_0, cobj_tile_block_transpose_1, cobj_tile_block_transpose_2,
                      cobj_tile_block_transpose_4};
    block_fn rev[] = {cobj_tile_block_transpose_rev_0, cobj_tile_block_transpose_rev_1, cobj_tile_block_transpose_rev_2,
                      cobj_tile_block_transpose_rev_4};
    for (int k = 0; k < 4; k++)
        for (int dir : {1, -1}) {
            // Both pitches exceed the 8 texels they hold, so a kernel that takes rows as packed
            // fails. A 4-byte source has 37 bytes per row for 32 of texels, and the destination 44
            // for 32.
            const ptrdiff_t src_stride = 8 * ops[k].sb + 5;
            const ptrdiff_t step = 8 * 4 + 12; // destination element pitch, bytes
            auto src = noise(8 * src_stride, 30 + k);
            std::vector<uint8_t> dst(9 * step + 64, 0x5A);
            // Source texel (i, j) goes to dst + i * step + j * dir texels.
            uint8_t *origin = dst.data() + (dir < 0 ? 7 * 4 : 0);
            (dir > 0 ? fwd : rev)[k](origin, step, src.data(), src_stride);
            std::vector<bool> touched(dst.size());
            for (uint32_t i = 0; i < 8; i++)
                for (uint32_t j = 0; j < 8; j++) {
                    // Source column i becomes destination row i, and dir = -1 fills that row from
                    // right to left. For i = 2, j = 3 and dir = -1 the texel goes to byte 28 + 2 *
                    // 44 - 3 * 4 = 104 and, with 4-byte texels, comes from source byte 3 * 37 + 2
                    // * 4 = 119.
                    uint8_t *d = origin + i * step + (ptrdiff_t)j * dir * 4;
                    expect_op(ops[k].op, d, &src[j * src_stride + i * ops[k].sb],
                              dir > 0 ? "transpose" : "transpose-rev", i * 8 + j);
                    for (int b = 0; b < 4; b++)
                        touched[d - dst.data() + b] = true;
                }
            for (size_t b = 0; b < dst.size(); b++)
                if (!touched[b]) {
                    // Covers the 12-byte gaps between destination rows and the tail from byte 340
                    // on.
                    ASSERT_EQ(dst[b], 0x5A) << "byte " << b;
                }
        }
}

} // namespace
