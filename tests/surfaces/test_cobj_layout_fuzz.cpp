#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "surfaces/vexa_cobj_format.h"
#include "tests/surfaces/cobj_layout_fuzz_one.h"

namespace {

// Requirements beyond the 32-bit stride fields are refused before the signed
// arithmetic that would overflow on them, and nothing is stored.
TEST(CobjLayoutLimits, HugeRequirementsAreRefusedUnchanged)
{
    const cobj_format f = (cobj_format)0xBB << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
    cobj_plane_layout layout;
    cobj_plane_layout_init(&layout, &f, COBJ_USAGE_TEXEL, 0);
    const struct {
        uint32_t size[3];
        int32_t slice;
    } cases[] = {
        {{0x80000000u, 0xFFFFFFFDu, 1}, 0},  // rows of 8 GiB
        {{0xFFFFFFFFu, 1u << 27, 2}, -1},    // slices far beyond 2 GiB, negative
        {{1, 0xFFFFFFFFu, 0xFFFFFFFFu}, -1}, // rows fit, slices do not
        {{16384, 32768, 2}, 0},              // 2 GiB slices: one byte too many
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size[0] << "x" << c.size[1] << "x" << c.size[2]);
        int32_t row = 0, slice = c.slice;
        uint64_t bytes = 0, offset = 7;
        EXPECT_EQ(cobj_plane_layout_compute(&layout, c.size, 0, &row, &slice, &bytes, &offset),
                  (uint32_t)COBJ_LAYOUT_STRIDE_TOO_LARGE);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(slice, c.slice);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(offset, 7u);
    }
    // The largest slices that fit, going backwards from the end.
    const uint32_t fits[3] = {16384, 32767, 3};
    int32_t row = 0, slice = -1;
    uint64_t bytes = 0, offset = 0;
    EXPECT_EQ(cobj_plane_layout_compute(&layout, fits, 0, &row, &slice, &bytes, &offset),
              (uint32_t)(COBJ_LAYOUT_ROW_RAISED | COBJ_LAYOUT_SLICE_RAISED | COBJ_LAYOUT_SIZE_RAISED));
    EXPECT_EQ(row, 65536);
    EXPECT_EQ(slice, -65536 * 32767);
    EXPECT_EQ(offset, 2ull * 65536 * 32767);
    EXPECT_EQ(bytes, 3ull * 65536 * 32767);
}

// Extents near 2^32 are rounded up to the stride-extent alignment in 64
// bits: in 32 they wrap to no tiles at all, and a plane of 2^32 - 1 texels
// across got the size of a tiny one.
TEST(CobjLayoutLimits, ExtentsNearTheTopAreRoundedWithoutWrapping)
{
    cobj_plane_layout layout{};
    layout.bits_per_tile = 64;
    layout.tile_width = layout.tile_height = 16;
    layout.tile_depth = 1;
    layout.a = {6, 6};
    layout.stride_align_width = layout.stride_align_height = 32;
    layout.storage_align_width = layout.storage_align_height = 32;
    const uint64_t tiles = (1ull << 32) / 16;
    const struct {
        const char *what;
        uint32_t size[3];
        uint32_t changes;
        int32_t row;
        uint64_t bytes;
    } cases[] = {
        // 2^28 tiles of 8 bytes across: rows of 2 GiB, past a 32-bit stride.
        {"4294967295 x 1", {0xFFFFFFFFu, 1, 1}, COBJ_LAYOUT_STRIDE_TOO_LARGE, 0, 0},
        {"4294967295 x 4294967295", {0xFFFFFFFFu, 0xFFFFFFFFu, 1}, COBJ_LAYOUT_STRIDE_TOO_LARGE, 0, 0},
        // 2^28 rows of tiles of one 64-byte row each: 16 GiB.
        {"1 x 4294967295",
         {1, 0xFFFFFFFFu, 1},
         COBJ_LAYOUT_ROW_RAISED | COBJ_LAYOUT_SIZE_RAISED,
         64,
         16 + (tiles - 1) * 64},
        {"1 x 4294967264, no rounding",
         {1, 0xFFFFFFE0u, 1},
         COBJ_LAYOUT_ROW_RAISED | COBJ_LAYOUT_SIZE_RAISED,
         64,
         16 + (tiles - 3) * 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t row = 0, slice = 0;
        uint64_t bytes = 0, offset = 0;
        EXPECT_EQ(cobj_plane_layout_compute(&layout, c.size, 0, &row, &slice, &bytes, &offset), c.changes);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(slice, 0);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// A bounded, deterministic share of the fuzzing: sizes are drawn small,
// near the 32-bit limits or anywhere, strides likewise, and under the
// sanitizers any overflow fails this test.
TEST(CobjLayoutLimits, FuzzedLayoutsKeepTheirContract)
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    auto value32 = [&]() -> uint32_t {
        switch (next() % 4) {
        case 0:
            return (uint32_t)(next() % 300);
        case 1:
            return 0xFFFFFFFFu - (uint32_t)(next() % 8);
        case 2:
            return 1u << (next() % 32);
        default:
            return (uint32_t)next();
        }
    };
    uint8_t input[38];
    for (int iter = 0; iter < 50000; iter++) {
        for (uint8_t &b : input)
            b = (uint8_t)next();
        for (size_t at : {8, 12, 16, 21, 25}) {
            uint32_t v = value32();
            if (at >= 21 && (next() & 1))
                v = 0u - v; // the negative stride
            memcpy(&input[at], &v, 4);
        }
        size_t len = next() % 8 == 0 ? next() % sizeof input : sizeof input;
        ASSERT_TRUE(cobj_fuzz::layout_one(input, len)) << "iteration " << iter;
    }
}

} // namespace
