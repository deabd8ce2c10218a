// Byte ranges and views of plane regions, region bounds, edge blocks of
// compressed writes and the line-wise mapping copy.

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_region.h"

namespace {

// Checks the arithmetic that turns a region of a plane into a byte range and then into a host
// image for texel copies. cobj_region_byte_range gives the lowest byte, the size, the distance up
// to the first row or slice and the position inside the first tile. cobj_region_view_check then
// decides whether the row stride can be kept, and cobj_region_view_make builds the image from a
// pointer to the lowest byte. Regions are {x, y, z, width, height, depth} in texels. Writes to
// compressed planes are first bounds-checked and widened to whole blocks; the copy into a mapping
// is checked last.
cobj_format fmt(uint32_t code, uint32_t order, uint32_t layout = COBJ_LAYOUT_LINEAR)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)layout << 23;
}

TEST(CobjTexelRegion, ByteRanges)
{
    struct Case {
        const char *name;
        cobj_format f;
        uint32_t region[6];
        // Strides are signed and in bytes; for tiled and compressed planes rs steps one row of
        // tiles or blocks. The tiled case covers tile columns 1-3 (x 20-49) and tile rows 0-1, so
        // it needs 3 * 1024 bytes plus one stride of 4096.
        int32_t rs, ss;
        uint64_t plane_offset;
        // With a negative stride the lowest byte belongs to the last row or slice. Rows 2-5 at
        // stride -256 from 4096 begin at 4096 - 5 * 256 + 12 = 2828, and the negative span of 768
        // leads back up to row 2 at 3596.
        uint64_t offset, size, negative;
        // Start of the region inside its first tile or block, in texels: 20 % 16 = 4 for the tiled
        // case, 5 % 4 = 1 and 6 % 4 = 2 for ETC2.
        uint32_t origin[3];
    } cases[] = {
        {"linear", fmt(0xBB, 0), {3, 2, 0, 5, 4, 1}, 256, 0, 1000, 1000 + 512 + 12, 20 + 3 * 256, 0, {0, 0, 0}},
        {"negative rows",
         fmt(0xBB, 0),
         {3, 2, 0, 5, 4, 1},
         -256,
         0,
         4096,
         4096 - 5 * 256 + 12,
         20 + 3 * 256,
         3 * 256,
         {0, 0, 0}},
        {"slices", fmt(0xBB, 0), {0, 1, 2, 4, 1, 3}, 64, 1024, 0, 64 + 2048, 16 + 2 * 1024, 0, {0, 0, 0}},
        {"negative slices",
         fmt(0xBB, 0),
         {0, 0, 1, 4, 2, 2},
         64,
         -1024,
         8192,
         8192 - 2048,
         16 + 64 + 1024,
         1024,
         {0, 0, 0}},
        {"tiled",
         fmt(0xBB, 0, COBJ_LAYOUT_TILED),
         {20, 5, 0, 30, 20, 1},
         4096,
         0,
         0,
         1024,
         3 * 1024 + 4096,
         0,
         {4, 5, 0}},
        {"etc2 blocks", fmt(0x01, 0), {5, 6, 0, 6, 3, 1}, 64, 0, 0, 64 + 8, 2 * 8 + 64, 0, {1, 2, 0}},
        {"empty", fmt(0xBB, 0), {3, 2, 0, 0, 4, 1}, 256, 0, 1000, 0, 0, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        cobj_region_range r;
        ASSERT_EQ(cobj_region_byte_range(&c.f, 0, c.region, c.rs, c.ss, c.plane_offset, &r), 0) << c.name;
        EXPECT_EQ(r.offset, c.offset) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(r.negative_span, c.negative) << c.name;
        // A zero width gives an all-zero range, without even the plane offset of 1000; the origin
        // is not compared for it.
        if (!c.size)
            continue;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.tile_origin[i], c.origin[i]) << c.name << " axis " << i;
    }
    cobj_region_range r;
    cobj_format none = 0;
    uint32_t region[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(cobj_region_byte_range(&none, 0, region, 4, 0, 0, &r), 3);
}

// A view over a mapping with negative row stride points at the region's
// first tile, and texels read through it are those of the plane.
TEST(CobjTexelRegion, ViewOverNegativeStride)
{
    std::vector<uint8_t> plane(8 * 64);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = (uint8_t)i;
    cobj_format f = fmt(0xBB, 0);
    // Row 0 at the top of the buffer, rows going down in memory.
    uint64_t plane_offset = 7 * 64;
    // Rows 1-4 start at 384 down to 192, so the range begins at 192 + 8 = 200 and holds 12 + 3 *
    // 64 = 204 bytes, with a negative span of 192.
    uint32_t region[6] = {2, 1, 0, 3, 4, 1};
    cobj_region_range r;
    ASSERT_EQ(cobj_region_byte_range(&f, 0, region, -64, 0, plane_offset, &r), 0);
    ASSERT_EQ(cobj_region_view_check(&r, -64), 0);
    ASSERT_LE(r.offset + r.size, plane.size());
    cobj_host_image view;
    // The pointer passed is that of the lowest byte; the view adds the negative span itself, 200 +
    // 192 = 392, which is texel 2 of row 1. Passing the first row's address would add the span
    // twice.
    cobj_region_view_make(&view, &r, &f, -64, 0, plane.data() + r.offset);
    EXPECT_EQ(view.base, (uint64_t)(uintptr_t)(plane.data() + plane_offset - 64 + 8));

    std::vector<uint8_t> out(3 * 4 * 4);
    // Pitches of a host image are in bits: 32 per texel and 96 per row make the 12-byte rows
    // compared below.
    cobj_host_image o{(uint64_t)(uintptr_t)out.data(), 32, 3 * 32, 0, f};
    uint32_t in_view[6] = {r.tile_origin[0], r.tile_origin[1], 0, 3, 4, 1}, zero[3] = {0, 0, 0};
    ASSERT_EQ(cobj_host_image_copy(&o, zero, &view, in_view), 0);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(0, memcmp(&out[y * 12], &plane[plane_offset - (1 + y) * 64 + 8], 12)) << y;
}

TEST(CobjTexelRegion, RowStrideTooLargeForView)
{
    cobj_format f = fmt(0xBB, 0);
    cobj_region_range r;
    uint32_t two_rows[6] = {0, 0, 0, 4, 2, 1}, one_row[6] = {0, 0, 0, 4, 1, 1};
    ASSERT_EQ(cobj_region_byte_range(&f, 0, two_rows, 0x10000000, 0, 0, &r), 0);
    // The pitch in bits is what limits the stride: 0x10000000 * 8 is past the largest signed
    // 32-bit value, while 0xFFFFFFF * 8 = 0x7FFFFFF8 still fits. The negative stride of the same
    // magnitude is refused too.
    EXPECT_EQ(cobj_region_view_check(&r, 0x10000000), 66);
    EXPECT_EQ(cobj_region_view_check(&r, -0x10000000), 66);
    EXPECT_EQ(cobj_region_view_check(&r, 0xFFFFFFF), 0);
    // A single row is never stepped from, so the same stride passes here and the view stores a
    // pitch of 0.
    ASSERT_EQ(cobj_region_byte_range(&f, 0, one_row, 0x10000000, 0, 0, &r), 0);
    EXPECT_EQ(cobj_region_view_check(&r, 0x10000000), 0);
    cobj_host_image v;
    cobj_region_view_make(&v, &r, &f, 0x10000000, 0, nullptr);
    EXPECT_EQ(v.row_pitch, 0);
}

TEST(CobjTexelRegion, BoundsAndEdgeBlocks)
{
    const uint32_t extent[3] = {11, 10, 1};
    struct Case {
        uint32_t region[6];
        int within;
        uint32_t size[3];
    } cases[] = {
        {{8, 8, 0, 3, 2, 1}, 1, {4, 4, 1}},           // right and bottom edges: whole blocks
        {{0, 0, 0, 4, 4, 1}, 1, {4, 4, 1}},           // interior, already whole
        {{4, 0, 0, 3, 4, 1}, 1, {3, 4, 1}},           // short of the edge: unchanged
        {{8, 8, 0, 4, 2, 1}, 0, {0, 0, 0}},           // past the right edge
        {{0, 0, 0, 1, 1, 2}, 0, {0, 0, 0}},           // past the depth
        {{0xFFFFFFFFu, 0, 0, 2, 1, 1}, 0, {0, 0, 0}}, // wraps around
    };
    cobj_format etc2 = fmt(0x01, 0);
    for (const Case &c : cases) {
        // The end has to be judged without 32-bit wrapping: 0xFFFFFFFF + 2 becomes 1, which would
        // pass as inside a width of 11.
        EXPECT_EQ(cobj_region_within(c.region, extent), c.within) << c.region[0] << "," << c.region[1];
        if (!c.within)
            continue;
        uint32_t size[3];
        // An axis grows to whole blocks only if it ends at the plane's edge: 8 + 3 = 11 turns
        // width 3 into 4 and 8 + 2 = 10 turns height 2 into 4, but 4 + 3 = 7 leaves width 3 alone.
        cobj_region_write_size(&etc2, c.region, extent, size);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
        EXPECT_EQ(size[2], c.size[2]);
    }
    // Formats of single-texel blocks never extend.
    cobj_format rgba = fmt(0xBB, 0);
    uint32_t region[6] = {8, 8, 0, 3, 2, 1}, size[3];
    cobj_region_write_size(&rgba, region, extent, size);
    EXPECT_EQ(size[0], 3u);
    EXPECT_EQ(size[1], 2u);
}

// A 3 x 3 write at the corner of an 11 x 11 ETC2 plane goes through a view
// of its range and replaces the whole corner block.
TEST(CobjTexelRegion, EdgeWriteOfCompressedPlane)
{
    cobj_format etc2 = fmt(0x01, 0);
    const int32_t rs = 3 * 8; // 3 blocks of 8 bytes per row of blocks
    std::vector<uint8_t> plane(3 * rs, 0);
    const uint32_t extent[3] = {11, 11, 1};
    uint32_t region[6] = {8, 8, 0, 3, 3, 1}, size[3];
    ASSERT_EQ(cobj_region_within(region, extent), 1);
    cobj_region_write_size(&etc2, region, extent, size);
    // The range is taken from the widened size, so it covers block (2, 2) in full: 2 * 24 + 16 =
    // 64, the last 8 of the plane's 72 bytes.
    uint32_t mapped_region[6] = {8, 8, 0, size[0], size[1], size[2]};
    cobj_region_range r;
    ASSERT_EQ(cobj_region_byte_range(&etc2, 0, mapped_region, rs, 0, 0, &r), 0);
    EXPECT_EQ(r.offset, (uint64_t)(2 * rs + 16));
    EXPECT_EQ(r.size, 8u);
    cobj_host_image view;
    cobj_region_view_make(&view, &r, &etc2, rs, 0, plane.data() + r.offset);

    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cobj_host_image src{(uint64_t)(uintptr_t)block, 64, 64, 0, etc2};
    uint32_t src_region[6] = {0, 0, 0, size[0], size[1], size[2]};
    ASSERT_EQ(cobj_host_image_copy(&view, r.tile_origin, &src, src_region), 0);
    std::vector<uint8_t> want(plane.size(), 0);
    memcpy(&want[2 * rs + 16], block, 8);
    // Comparing the whole plane also shows that the other eight blocks stay zero.
    EXPECT_EQ(plane, want);
    // The unextended 3 x 3 size is not whole blocks.
    uint32_t short_region[6] = {0, 0, 0, 3, 3, 1};
    EXPECT_EQ(cobj_host_image_copy(&view, r.tile_origin, &src, short_region), 7);
}

TEST(CobjTexelRegion, MappingCopyLines)
{
    // Both buffers start on a 64-byte line, so in the table below partial lines depend on the size
    // alone.
    alignas(64) uint8_t src[256], dst[256];
    for (int i = 0; i < 256; ++i)
        src[i] = (uint8_t)(i * 7 + 1);
    struct Case {
        uint64_t size;
        uint64_t lines;
        int partial;
    } cases[] = {{100, 1, 1}, {128, 2, 0}, {63, 0, 1}, {0, 0, 0}, {256, 4, 0}};
    for (const Case &c : cases) {
        // Clearing dst for each case lets the loop over the remaining bytes catch a copy that
        // rounds up, such as 100 bytes to two lines; the return value counts the whole lines only.
        memset(dst, 0, sizeof dst);
        EXPECT_EQ(cobj_mapping_copy_bytes(dst, src, c.size), c.lines) << c.size;
        EXPECT_EQ(0, memcmp(dst, src, c.size)) << c.size;
        for (uint64_t i = c.size; i < sizeof dst; ++i)
            ASSERT_EQ(dst[i], 0) << c.size;
        EXPECT_EQ(cobj_mapping_has_partial_lines(dst, c.size), c.partial) << c.size;
    }
    // From 8 bytes past a line boundary, 128 bytes begin and end inside a line, so the result is
    // partial although the size is a multiple of 64.
    EXPECT_EQ(cobj_mapping_has_partial_lines(dst + 8, 128), 1);
}

} // namespace
