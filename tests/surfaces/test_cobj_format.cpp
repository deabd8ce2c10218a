/*
 * Checks the functions that read a packed format word, lay out its planes in memory, turn it into
 * other words and convert small floats. Most tests build a word from code, layout, order and
 * option bits, pass it by pointer and compare the answers with tables of worked values. Outputs
 * are often preset to an odd value, so that a missing store is noticed. Sizes and offsets are in
 * bytes in the layout results, in bits for blocks and tiles, and as log2 for alignments. No test
 * depends on another.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_gfx.h"

namespace {

// The order sits in bits 0-11, the code starts at bit 12 and the layout at bit 23; extra is merged
// in place. word(0xBB, 2, 0x04) is 0xBB004 | 2 << 23 = 0x10BB004. Nothing is masked, so an order
// above 0xFFF would run into the code.
cobj_format word(uint32_t code, uint32_t layout, uint32_t order = 0, uint64_t extra = 0)
{
    return (cobj_format)code << 12 | order | (cobj_format)layout << 23 | extra;
}

// The converters take and return floats as 32-bit words. Copying the bytes keeps the exact bits
// and avoids a read through a pointer of another type.
uint32_t fbits(float v)
{
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    return u;
}

float bits_f(uint32_t u)
{
    float v;
    memcpy(&v, &u, sizeof v);
    return v;
}

// The constant has to be 64 bits wide, because option bits such as 35 and 36 lie above the low
// word.
constexpr uint64_t bit(unsigned n)
{
    return 1ull << n;
}

// Bit 20 has two meanings. On codes 21 and 0xBB it marks sRGB, while on codes 62 and 63 it picks a
// shared-exponent format that is not sRGB and does not sample like the plain one.
TEST(CobjFormat, SrgbAlternatesAndSharedExponentCodes)
{
    cobj_format astc = word(21, COBJ_LAYOUT_LINEAR) | bit(20);
    cobj_format astc_lin = word(21, COBJ_LAYOUT_LINEAR);
    EXPECT_TRUE(cobj_hw_pixel_format_is_srgb(&astc));
    EXPECT_FALSE(cobj_hw_pixel_format_is_srgb(&astc_lin));
    EXPECT_NE(cobj_hw_format_desc_get(&astc), cobj_hw_format_desc_get(&astc_lin));
    EXPECT_TRUE(cobj_format_is_astc(&astc));
    for (uint32_t code : {62u, 63u}) {
        cobj_format hdr = word(code, COBJ_LAYOUT_LINEAR) | bit(20);
        cobj_format ldr = word(code, COBJ_LAYOUT_LINEAR);
        EXPECT_FALSE(cobj_hw_pixel_format_is_srgb(&hdr)) << code;
        EXPECT_TRUE(cobj_format_is_shared_exponent(&hdr)) << code;
        EXPECT_FALSE(cobj_format_is_shared_exponent(&ldr)) << code;
        EXPECT_TRUE(cobj_format_is_astc(&hdr)) << code;
        EXPECT_FALSE(cobj_format_same_sampling(&hdr, &ldr)) << code;
    }
    cobj_format rgba_srgb = word(0xBB, COBJ_LAYOUT_LINEAR) | bit(20);
    EXPECT_TRUE(cobj_hw_pixel_format_is_srgb(&rgba_srgb));
}

// Plane 0 holds one 128-bit header for each 16 x 16 superblock. Plane 1 holds the body: 4 x 4
// blocks of 256 bits, sixteen to a superblock, so 16 x 256 = 4096 bits per tile.
TEST(CobjFormat, QfbcPlanesOfCode75)
{
    cobj_format f = word(75, COBJ_LAYOUT_QFBC);
    ASSERT_TRUE(cobj_format_is_supported(&f));
    EXPECT_EQ(cobj_format_get_plane_count(&f), 2u);
    uint32_t b[3], t[3];
    EXPECT_TRUE(cobj_format_qfbc_is_header_plane(&f, 0));
    cobj_format_get_plane_block_size(&f, 0, b);
    EXPECT_EQ(b[0], 16u);
    EXPECT_EQ(b[1], 16u);
    EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 0), 128u);
    EXPECT_EQ(cobj_format_get_plane_tile_bits(&f, 0, t), 128u);
    EXPECT_EQ(t[0], 16u);
    uint8_t fill = 0xAA;
    // The header has to start out cleared and the body does not. The preset 0xAA proves that the
    // fill value of 0 is really stored.
    EXPECT_TRUE(cobj_format_plane_needs_clear(&f, 0, &fill));
    EXPECT_EQ(fill, 0);
    EXPECT_FALSE(cobj_format_plane_needs_clear(&f, 1, &fill));

    EXPECT_TRUE(cobj_format_qfbc_plane_flag(&f, 1));
    cobj_format_get_plane_block_size(&f, 1, b);
    EXPECT_EQ(b[0], 4u);
    EXPECT_EQ(b[1], 4u);
    EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 1), 256u);
    EXPECT_EQ(cobj_format_get_plane_tile_bits(&f, 1, t), 4096u);
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(t[1], 16u);
    // The low byte is the log2 of the tile's width in blocks and the next byte that of its height,
    // so 0x202 means 4 x 4 blocks.
    EXPECT_EQ(cobj_format_get_plane_tile_log2(&f, 1), 0x202u);
    // These are log2 of bytes: 16 for the headers, which is the size of one of them, and 64 for
    // the body.
    EXPECT_EQ(cobj_format_qfbc_plane_log2_alignment(&f, 0), 4u);
    EXPECT_EQ(cobj_format_qfbc_plane_log2_alignment(&f, 1), 6u);

    // Three planes per logical plane with bit 35; such words are not valid.
    cobj_format three = f | bit(35);
    EXPECT_EQ(cobj_format_get_plane_count(&three), 3u);
    EXPECT_TRUE(cobj_format_qfbc_is_header_plane(&three, 0));
    EXPECT_FALSE(cobj_format_qfbc_is_header_plane(&three, 2));
    EXPECT_FALSE(cobj_format_is_supported(&three));
}

TEST(CobjFormat, QfbcSuperblocksAndGrouping)
{
    // One expected plane per row. For superblocks of 32 x 8 the body tile is 8 blocks wide and 2
    // high, hence 0x103, and still holds 16 blocks of 512 bits = 8192.
    struct row {
        uint32_t code;
        uint64_t opts;
        uint32_t plane;
        uint32_t block_w, block_h, tile_log2, tile_bits;
    };
    // Code 0xBB: 512 payload bits (not large); code 0x94: 768 (large).
    static const row rows[] = {
        {0xBB, 0, 1, 4, 4, 0x202, 8192},
        {0xBB, bit(32), 0, 32, 8, 0, 128}, // superblock 32 x 8
        {0xBB, bit(32), 1, 4, 4, 0x103, 8192},
        {0xBB, 2 * bit(32), 0, 64, 4, 0, 128}, // 64 x 4
        {0xBB, 2 * bit(32), 1, 4, 4, 0x004, 8192},
        {0xBB, bit(31), 0, 16, 16, 0x303, 128 << 6}, // grouped header tiles
        {0xBB, bit(31), 1, 4, 4, 0x505, 524288},     // rounded to 65536 bits
        {0x94, bit(31), 1, 4, 4, 0x404, 196608},     // large: rounded to 16384
        {0x94, bit(31), 0, 16, 16, 0x202, 128 << 4},
    };
    // With bit 31 the small format groups 8 x 8 superblocks, 64 x 8192 = 524288 bits, and the
    // large one 4 x 4, 16 x 12288 = 196608. The header plane is grouped by the same counts, so the
    // two planes keep covering the same area.
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "code " << r.code << " opts " << std::hex << r.opts << " plane " << r.plane);
        cobj_format f = word(r.code, COBJ_LAYOUT_QFBC, 0, r.opts);
        uint32_t b[3], t[3];
        cobj_format_get_plane_block_size(&f, r.plane, b);
        EXPECT_EQ(b[0], r.block_w);
        EXPECT_EQ(b[1], r.block_h);
        EXPECT_EQ(cobj_format_get_plane_tile_log2(&f, r.plane), r.tile_log2);
        EXPECT_EQ(cobj_format_get_plane_tile_bits(&f, r.plane, t), r.tile_bits);
    }
    // Superblock sizes 2 and 3 need bits 31 and 28 with bit 30 clear.
    cobj_format wide = word(0xBB, COBJ_LAYOUT_QFBC, 0, 2 * bit(32));
    EXPECT_FALSE(cobj_format_is_supported(&wide));
    wide |= bit(31) | bit(28);
    EXPECT_TRUE(cobj_format_is_supported(&wide));
    wide |= bit(30);
    EXPECT_FALSE(cobj_format_is_supported(&wide));
}

TEST(CobjFormat, QfrcBitsAndBlocks)
{
    for (uint32_t unit = 0; unit < 4; ++unit) {
        // Plane 0 takes its rate from bit 28 up and plane 1 from bit 32 up. The two get different
        // values, so reading the wrong field gives a wrong size, except between 2 and 3, which
        // both mean 256 bits.
        cobj_format f = word(0xBB, COBJ_LAYOUT_QFRC, 0, (uint64_t)unit << 28 | (uint64_t)((unit + 1) & 3) << 32);
        static const uint32_t bits[4] = {128, 192, 256, 256};
        EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 0), bits[unit]);
        EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 1), bits[(unit + 1) & 3]);
    }
    uint32_t b[3];
    cobj_format r8 = word(0xA3, COBJ_LAYOUT_QFRC);
    cobj_format_get_plane_block_size(&r8, 0, b);
    EXPECT_EQ(b[0], 16u);
    EXPECT_EQ(b[1], 4u);
    // Bit 36 changes the shape of the block but not its 64 texels: 16 x 4 becomes 8 x 8.
    r8 |= bit(36);
    cobj_format_get_plane_block_size(&r8, 0, b);
    EXPECT_EQ(b[0], 8u);
    EXPECT_EQ(b[1], 8u);
    EXPECT_EQ(cobj_format_get_plane_tile_log2(&r8, 0), 0x303u);
    cobj_format yuv420 = word(0x27, COBJ_LAYOUT_QFRC);
    // The size is in texels of the full image. A chroma block of 16 x 4 samples, halved both ways
    // in 4:2:0, covers 32 x 8 of them.
    cobj_format_get_plane_block_size(&yuv420, 2, b);
    EXPECT_EQ(b[0], 32u);
    EXPECT_EQ(b[1], 8u);
    cobj_format nv16 = word(0x24, COBJ_LAYOUT_QFRC);
    cobj_format_get_plane_block_size(&nv16, 1, b);
    EXPECT_EQ(b[0], 8u);
    EXPECT_EQ(b[1], 4u);
    // The fixed-rate layout is not one the validity test accepts.
    EXPECT_FALSE(cobj_format_is_supported(&r8));
    EXPECT_TRUE(cobj_format_is_compressed(&r8));
}

// The return value gives the tile in blocks as log2 bytes, while t gives it in texels, so the two
// differ once a block is larger than one texel. RGBA8 has 16 x 16 texels of 4 bytes, which makes
// 1024 bytes.
TEST(CobjFormat, TiledLayoutsAndAstcBlocks)
{
    uint32_t t[3];
    cobj_format rgba = word(0xBB, COBJ_LAYOUT_TILED);
    EXPECT_EQ(cobj_format_get_plane_tile_size(&rgba, 0, t), 0x404u);
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(cobj_format_get_plane_tile_bytes(&rgba, 0, t), 1024u);
    cobj_format etc = word(0x01, COBJ_LAYOUT_TILED);
    EXPECT_EQ(cobj_format_get_plane_tile_size(&etc, 0, t), 0x202u);
    EXPECT_EQ(t[0], 16u);
    // The block size comes from three-bit fields starting at bit 28: 6 stands for 10 and 7 for 12.
    // Tiles are 4 x 4 blocks, hence 40 x 48 texels.
    cobj_format astc = word(0x17, COBJ_LAYOUT_TILED, 0, (6ull | 7ull << 3) << 28);
    EXPECT_EQ(cobj_format_get_plane_tile_size(&astc, 0, t), 0x202u);
    EXPECT_EQ(t[0], 40u);
    EXPECT_EQ(t[1], 48u);
    // The three-dimensional code uses two-bit fields instead, where 3 stands for 3, 1 for 5 and 2
    // for 6.
    cobj_format astc3 = word(0x15, COBJ_LAYOUT_LINEAR, 0, (3ull | 1ull << 2 | 2ull << 4) << 28);
    cobj_format_get_plane_block_size(&astc3, 0, t);
    EXPECT_EQ(t[0], 3u);
    EXPECT_EQ(t[1], 5u);
    EXPECT_EQ(t[2], 6u);
    cobj_format nv12 = word(0x26, COBJ_LAYOUT_TILED_420);
    EXPECT_TRUE(cobj_format_is_supported(&nv12));
    EXPECT_EQ(cobj_format_get_plane_tile_size(&nv12, 1, t), 0x303u);
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(t[1], 16u);
    cobj_format nv16 = word(0x24, COBJ_LAYOUT_TILED_422);
    EXPECT_TRUE(cobj_format_is_supported(&nv16));
    // 4:2:2 halves the width alone, so the chroma tile is 8 blocks wide and 16 high and still
    // covers 16 x 16 texels.
    EXPECT_EQ(cobj_format_get_plane_tile_size(&nv16, 1, t), 0x403u);
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(t[1], 16u);
    // A 4:2:2 code is refused with the 4:2:0 tiling, so the layout has to match the subsampling of
    // the code.
    cobj_format swapped = word(0x24, COBJ_LAYOUT_TILED_420);
    EXPECT_FALSE(cobj_format_is_supported(&swapped));
    cobj_format linear = word(0xBB, COBJ_LAYOUT_LINEAR);
    // A linear plane reports log2 0 in both directions, a tile of one texel.
    EXPECT_EQ(cobj_format_get_plane_tile_size(&linear, 0, t), 0u);
    EXPECT_EQ(t[0], 1u);
}

// Besides the order, the low bits carry the YUV flag in bit 3, the conversion model from bit 5 and
// the chroma siting from bit 9. Which values are valid depends on the code, so the rows change one
// field at a time where they can.
TEST(CobjFormat, YuvValidity)
{
    struct row {
        uint32_t code;
        uint32_t low; // bits 0-11
        uint64_t extra;
        bool ok;
    };
    static const row rows[] = {
        {0x26, 0x000, 0, true},        {0x26, 0x001, 0, true},  // swapped chroma
        {0x26, 0x002, 0, false},                                // planar orders are 0 and 1
        {0x26, 0x008, 0, false},                                // no YUV flag on planar codes
        {0x26, 3 << 5, 0, true},                                // known conversion model
        {0x26, 5 << 5, 0, false},      {0x26, 1 << 9, 0, true}, // siting on a 2 x 2 chroma block
        {0x24, 2 << 9, 0, false},                               // chroma block height 1 allows siting 0, 1, 7
        {0x24, 7 << 9, 0, true},       {0x22, 0x009, 0, true},  // packed 4:2:2, other sample order
        {0x22, 0x006, 0, false},       {0x20, 0x008, 0, false}, // code 32 never with the YUV flag
        {0x26, 0x000, bit(20), false},                          // YUV is never sRGB
    };
    for (const row &r : rows) {
        cobj_format f = word(r.code, COBJ_LAYOUT_LINEAR, r.low, r.extra);
        EXPECT_EQ(cobj_format_is_supported(&f), r.ok) << std::hex << r.code << " " << r.low;
    }
}

TEST(CobjFormat, ValidityOfLayouts)
{
    cobj_format zero = 0;
    EXPECT_FALSE(cobj_format_is_supported(&zero));
    for (uint32_t layout = 0; layout < 16; ++layout) {
        cobj_format f = word(0xBB, layout);
        // Code 0xBB is accepted with these five of the sixteen layouts. The zero word is refused
        // before that, which lets it stand for no format.
        bool ok = layout == 1 || layout == 2 || layout == 6 || layout == 7 || layout == 12;
        EXPECT_EQ(cobj_format_is_supported(&f), ok) << layout;
    }
    // Compression is limited by code as well as by layout: 0x9C is refused with QFBC although 0xBB
    // is accepted, and bit 22 makes even 0xBB invalid there.
    cobj_format rgba16 = word(0x9C, COBJ_LAYOUT_QFBC);
    EXPECT_FALSE(cobj_format_is_supported(&rgba16));
    cobj_format reserved = word(0xBB, COBJ_LAYOUT_QFBC, 0, bit(22));
    EXPECT_FALSE(cobj_format_is_supported(&reserved));
}

// The pairs differ in one field each: a and b in the layout, a and c in the order. Storage and
// sampling ignore the layout, equality does not, and sampling also tells apart two YUV words with
// different conversion models.
TEST(CobjFormat, Comparisons)
{
    cobj_format zero = 0, a = word(0xBB, 1, 0x04), b = word(0xBB, 2, 0x04), c = word(0xBB, 1, 0x00);
    EXPECT_TRUE(cobj_format_equal(&zero, &zero));
    EXPECT_FALSE(cobj_format_equal(&zero, &a));
    EXPECT_FALSE(cobj_format_same_storage(&zero, &a));
    EXPECT_TRUE(cobj_format_same_storage(&a, &b));
    EXPECT_FALSE(cobj_format_equal(&a, &b));
    EXPECT_TRUE(cobj_format_same_except_order(&a, &c));
    EXPECT_FALSE(cobj_format_same_except_order(&a, &b));
    EXPECT_TRUE(cobj_format_same_sampling(&a, &b));
    cobj_format y1 = word(0x26, 2, 3 << 5), y2 = word(0x26, 2, 4 << 5);
    EXPECT_FALSE(cobj_format_same_sampling(&y1, &y2));
    cobj_format other = word(0xBA, 1);
    EXPECT_FALSE(cobj_format_same_sampling(&a, &other));
}

TEST(CobjFormat, ComponentLayouts)
{
    // Where one channel of a texel is found: which storage word, the first bit in it and the
    // number of bits. Size 0 with type 1 is a channel that reads as one.
    struct ch {
        uint8_t word, offset, size;
        uint32_t type;
    };
    struct row {
        const char *what;
        cobj_format f;
        // Count is the number of storage words in a texel and log2 the size of one in bits. RGBA8
        // is four words of 8 bits, while R5G6B5 is a single 16-bit word with red at bit 11.
        uint8_t count, log2;
        ch c[4];
    };
    const row rows[] = {
        {"RGBA8", word(0xBB, 2, 0x00), 4, 3, {{0, 0, 8, 4}, {1, 0, 8, 4}, {2, 0, 8, 4}, {3, 0, 8, 4}}},
        {"BGRA8", word(0xBB, 2, 0x04), 4, 3, {{2, 0, 8, 4}, {1, 0, 8, 4}, {0, 0, 8, 4}, {3, 0, 8, 4}}},
        {"ARGB8", word(0xBB, 2, 0x08), 4, 3, {{1, 0, 8, 4}, {2, 0, 8, 4}, {3, 0, 8, 4}, {0, 0, 8, 4}}},
        {"RGB8", word(0xB3, 2, 0x10), 3, 3, {{0, 0, 8, 4}, {1, 0, 8, 4}, {2, 0, 8, 4}, {0, 0, 0, 1}}},
        {"R5G6B5", word(0x40, 2, 0x14), 1, 4, {{0, 11, 5, 4}, {0, 5, 6, 4}, {0, 0, 5, 4}, {0, 0, 0, 1}}},
        {"R5G5B5A1", word(0x42, 2, 0x00), 1, 4, {{0, 11, 5, 4}, {0, 6, 5, 4}, {0, 1, 5, 4}, {0, 0, 1, 4}}},
        {"A1B5G5R5", word(0x41, 2, 0x00), 1, 4, {{0, 0, 5, 4}, {0, 5, 5, 4}, {0, 10, 5, 4}, {0, 15, 1, 4}}},
        {"RGBA4 order 0C", word(0xBA, 2, 0x0C), 1, 4, {{0, 12, 4, 4}, {0, 8, 4, 4}, {0, 4, 4, 4}, {0, 0, 4, 4}}},
        {"RGBA16F", word(0xDF, 2), 4, 4, {{0, 0, 16, 7}, {1, 0, 16, 7}, {2, 0, 16, 7}, {3, 0, 16, 7}}},
        {"RGB32F", word(0xB7, 2, 0x10), 3, 5, {{0, 0, 32, 7}, {1, 0, 32, 7}, {2, 0, 32, 7}, {0, 0, 0, 1}}},
        {"L8", word(0xA3, 2, 0xE3), 1, 3, {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 0, 1}}},
        {"L8A8", word(0x18, 2, 0xE4), 1, 4, {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 8, 8, 4}}},
        {"A8", word(0x1A, 2, 0xE5), 1, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 8, 4}}},
        {"D24S8", word(0x4D, 2, 0x10), 1, 5, {{0, 0, 24, 4}, {0, 24, 8, 3}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
        {"X8D24", word(0x5E, 2, 0x10), 1, 5, {{0, 0, 24, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
        {"11-11-10", word(0x59, 2, 0x10), 1, 5, {{0, 0, 11, 7}, {0, 11, 11, 7}, {0, 22, 10, 7}, {0, 0, 0, 1}}},
        {"order 29 empty", word(0xBB, 2, 29), 4, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // Block-compressed and tiled-compressed words have no storage words.
        {"ETC2", word(0x01, 2, 0x10), 0, 0, {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 0, 1}}},
        {"QFBC RGBA8", word(0xBB, 12), 0, 0, {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}}},
        // YUV channels without a component read as one.
        {"packed 422", word(0x22, 2, 0x01), 1, 5, {{0, 0, 8, 4}, {0, 16, 8, 4}, {0, 8, 8, 4}, {0, 0, 0, 1}}},
        {"NV12", word(0x26, 2, 0x00), 0, 0, {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 0, 1}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        cobj_component_layout l;
        // The fill makes a field that is not written fail, including the padding that has to come
        // back as zero.
        memset(&l, 0x5A, sizeof l);
        cobj_format_get_component_layout(&r.f, &l);
        EXPECT_EQ(l.word_count, r.count);
        EXPECT_EQ(l.log2_word_bits, r.log2);
        EXPECT_EQ(l.zero, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(l.channel[i].word, r.c[i].word) << "channel " << i;
            EXPECT_EQ(l.channel[i].bit_offset, r.c[i].offset) << "channel " << i;
            EXPECT_EQ(l.channel[i].size, r.c[i].size) << "channel " << i;
            EXPECT_EQ(l.channel[i].type, r.c[i].type) << "channel " << i;
        }
    }
}

TEST(CobjFormat, HardwarePixelFormatForTheGpu)
{
    // An out of 0 means that the GPU has no such format. Otherwise the code may be replaced by an
    // equivalent one: 0x38 goes as 0xA3, and 0x26 becomes 0x39 when tiled.
    struct row {
        cobj_format in;
        uint32_t out;
    };
    const row rows[] = {
        {word(0xBB, 1, 0x04) | bit(20) | bit(21), 0x1BB004},
        {word(0xBB, 1, 0x01) | 0xF00, 0x0BB000}, // unknown order, bits 8-11 dropped
        {word(0xA3, 1, 0xE3), 0x0A30E3},
        {word(0x5F, 1, 0xE6) | bit(27), 0x04E000}, // the depth view of 78 goes as 78; 0xE6 is not passed on
        {word(0x5F, 1, 0xE6), 0x05F000},           // the constant format stays itself
        {word(0x65, 1, 0x10), 0x000010},           // 32-bit SNORM has no GPU code
        {word(0x5E, 1, 0x10), 0x04D010},
        {word(0x1B, COBJ_LAYOUT_QFBC), 0x026000},
        {word(0x2B, COBJ_LAYOUT_QFBC), 0x02F000},
        {word(0x26, COBJ_LAYOUT_TILED_420, 0x001), 0x039001},
        {word(0x24, COBJ_LAYOUT_TILED_422, 3 << 5 | 6 << 9 | 0x10), 0x038070},
        {word(0x26, 2, 0x006 | 5 << 5 | 7 << 9), 0x026E00},
        {word(0x38, 2), 0x0A3000},
        {word(0x1B, 2), 0},
        {word(0xF3, 2, 0x10), 0},
    };
    // Fields the hardware does not take are dropped one by one. The tiled 0x24 row keeps order
    // 0x10 and model 3 << 5 but loses its siting, while the linear 0x26 row loses order 6 and
    // model 5 and keeps siting 7.
    for (const row &r : rows)
        EXPECT_EQ(cobj_format_to_hw_pixel_format(&r.in), r.out) << std::hex << r.in;
}

// The view functions rewrite the word in place and return 0, or return 3 when the word has no such
// view. Bits above the code, such as the layout and option bits, have to survive the change.
TEST(CobjFormat, DerivedViews)
{
    cobj_format extra = bit(27) | bit(30) | (cobj_format)COBJ_LAYOUT_TILED << 23;
    cobj_format d24 = (cobj_format)0x4D << 12 | 0x10 | extra;
    cobj_format f = d24;
    EXPECT_EQ(cobj_format_to_depth_view(&f), 0);
    EXPECT_EQ(f, ((cobj_format)0x5E << 12 | 0x10 | extra));
    f = d24;
    EXPECT_EQ(cobj_format_to_other_aspect_view(&f), 0);
    EXPECT_EQ(cobj_format_code(f), 0x55u);
    // The order changes from 0x10 to 0x08 with the new code, but bits 8 and 9 of the low field
    // stay, so 0x310 becomes 0x308.
    f = (cobj_format)0x4E << 12 | 0x310 | extra;
    EXPECT_EQ(cobj_format_to_stencil_view(&f), 0);
    EXPECT_EQ(f, ((cobj_format)0xBB << 12 | 0x308 | extra));
    // Without the depth/stencil bit nothing changes.
    f = d24 & ~bit(27);
    EXPECT_EQ(cobj_format_to_depth_view(&f), 3);
    EXPECT_EQ(f, d24 & ~bit(27));
    // Bit 27 alone is not enough; the code has to be a depth/stencil one too.
    f = (cobj_format)0xBB << 12 | extra;
    EXPECT_EQ(cobj_format_to_stencil_view(&f), 3);

    // Code 22 maps to 62 and code 20 to 63. The HDR view adds bit 20 and order 0x10, the LDR view
    // has neither. Everything from bit 22 up, including the block size, is compared separately.
    cobj_format astc2 = word(22, COBJ_LAYOUT_LINEAR, 0, 0x1Full << 28);
    f = astc2;
    EXPECT_EQ(cobj_format_to_astc_hdr_view(&f), 0);
    EXPECT_EQ((uint32_t)f & 0x3FFFFF, 0x13E010u);
    EXPECT_EQ(f >> 22, astc2 >> 22);
    f = astc2;
    EXPECT_EQ(cobj_format_to_astc_ldr_view(&f), 0);
    EXPECT_EQ((uint32_t)f & 0x3FFFFF, 0x3E000u);
    f = word(20, COBJ_LAYOUT_LINEAR);
    EXPECT_EQ(cobj_format_to_astc_ldr_view(&f), 0);
    EXPECT_EQ((uint32_t)f & 0x3FFFFF, 0x3F000u);
    // With bit 20 set the ASTC word is sRGB, and that has no HDR view.
    f = astc2 | bit(20);
    EXPECT_EQ(cobj_format_to_astc_hdr_view(&f), 3);

    f = word(232, COBJ_LAYOUT_LINEAR, 18);
    EXPECT_EQ(cobj_format_to_yuv_luma_view(&f), 0);
    EXPECT_EQ((uint32_t)f & 0x3FFFFF, 0x21012u);
    // Order 4 turns into 0x14 in the luma view, while order 18 above was kept. Order 8 has no luma
    // counterpart and is refused.
    f = word(224, COBJ_LAYOUT_LINEAR, 4);
    EXPECT_EQ(cobj_format_to_yuv_luma_view(&f), 0);
    EXPECT_EQ((uint32_t)f & 0x3FFFFF, 0x28014u);
    f = word(224, COBJ_LAYOUT_LINEAR, 8);
    EXPECT_EQ(cobj_format_to_yuv_luma_view(&f), 3);
}

// Alignments are log2 of bytes, so 6 is 64 bytes and 12 is 4096. The layout computation uses pair
// a or pair b as its caller asks, and b is at least as strict as a in these rows.
TEST(CobjFormat, PlaneAlignment)
{
    struct row {
        cobj_format f;
        uint32_t plane, usage;
        cobj_alignment_pair a, b;
    };
    const row rows[] = {
        {word(0xBB, 2), 0, 0x1, {6, 6}, {6, 6}},
        {word(0xBB, 2), 0, 0x8, {2, 2}, {6, 6}},
        {word(0xBB, 2), 0, 0x10, {6, 6}, {6, 6}},
        {word(0xA3, 2), 0, 0x0, {0, 0}, {0, 0}},
        {word(0xA3, 2), 0, 0x4, {6, 0}, {6, 6}},
        {word(0x26, 2), 1, 0x1, {4, 4}, {6, 6}}, // planar: 4 when bits are whole bytes
        {word(0xB3, 2), 0, 0x8, {0, 0}, {6, 6}}, // 24 bits: component size 8
        {word(0xBF, 2), 0, 0x4, {6, 2}, {6, 6}},
        {word(0x17, 2), 0, 0x1, {6, 6}, {6, 6}},
        {word(0xBB, 12), 0, 0x80, {6, 6}, {6, 6}},
        {word(0xBB, 12), 1, 0x80, {6, 0}, {6, 0}},
        {word(0xBB, 12, 0, bit(31)), 1, 0x8, {12, 0}, {12, 0}},
        {word(0xBB, 13, 0, 1ull << 28), 0, 0x1, {9, 9}, {9, 9}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.f << " plane " << r.plane << " usage " << r.usage);
        // 99 is not an alignment in the table, so a pair that is left unwritten fails.
        cobj_alignment_pair a{99, 99}, b{99, 99};
        cobj_plane_alignment(&r.f, r.plane, r.usage, &a, &b);
        EXPECT_EQ(a.surface, r.a.surface);
        EXPECT_EQ(a.row, r.a.row);
        EXPECT_EQ(b.surface, r.b.surface);
        EXPECT_EQ(b.row, r.b.row);
    }
    cobj_format f = word(0xBB, 2);
    cobj_plane_alignment(&f, 0, 0x1, nullptr, nullptr); // nothing to write
}

// The layout is filled in by hand rather than from a format word. 100 texels round up to 128,
// which is 8 tiles of 8 bytes, so a row is 64 bytes; 60 lines round up to 64, which is 4 rows of
// tiles, so 256 bytes in all. With a depth of 1 the slice stride stays 0 and is not reported as
// raised.
TEST(CobjFormat, CrcBufferLayout)
{
    cobj_plane_layout l{};
    l.bits_per_tile = 64;
    l.tile_width = l.tile_height = 16;
    l.tile_depth = 1;
    l.a = {6, 6};
    l.stride_align_width = l.stride_align_height = 32;
    l.storage_align_width = l.storage_align_height = 32;
    const uint32_t size[3] = {100, 60, 1};
    int32_t row = 0, slice = 0;
    uint64_t total = 0, offset = 99;
    uint32_t changes = cobj_plane_layout_compute(&l, size, 0, &row, &slice, &total, &offset);
    EXPECT_EQ(row, 64);
    EXPECT_EQ(slice, 0);
    EXPECT_EQ(total, 256u);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(changes, (uint32_t)(COBJ_LAYOUT_ROW_RAISED | COBJ_LAYOUT_SIZE_RAISED));
}

TEST(CobjFormat, LinearPlaneLayout)
{
    cobj_format f = word(0xBB, 2);
    cobj_plane_layout l;
    cobj_plane_layout_init(&l, &f, COBJ_USAGE_TEXEL, 0);
    EXPECT_EQ(l.bits_per_tile, 32u);
    EXPECT_EQ(l.tile_width, 1u);
    const uint32_t size[3] = {100, 60, 2};
    int32_t row = 0, slice = 0;
    uint64_t total = 0, offset = 0;
    // Strides and size go in as requests and come out raised where they are too small. 100 x 4 =
    // 400 bytes rounds up to 448 for the row, and all three flags are set, hence 7.
    uint32_t changes = cobj_plane_layout_compute(&l, size, 0, &row, &slice, &total, &offset);
    EXPECT_EQ(row, 448);
    EXPECT_EQ(slice, 448 * 59 + 448); // 400 bytes of the last row, rounded to 64
    EXPECT_EQ(total, (uint64_t)slice + 448 * 59 + 400);
    EXPECT_EQ(changes, 7u);

    // A large enough negative row stride stays; its rows lie before the start.
    row = -512;
    slice = 0;
    total = 0;
    const uint32_t flat[3] = {100, 60, 1};
    changes = cobj_plane_layout_compute(&l, flat, 0, &row, &slice, &total, &offset);
    EXPECT_EQ(row, -512);
    EXPECT_EQ(offset, 59u * 512);
    EXPECT_EQ(total, 59u * 512 + 400);
    EXPECT_EQ(changes, (uint32_t)COBJ_LAYOUT_SIZE_RAISED);

    // A given size that already suffices is kept.
    row = 0;
    total = 1 << 20;
    // 59 x 448 + 400 = 26832 bytes are needed, well under the given 1 << 20, so no size flag is
    // set. Null for the slice stride and the offset leaves them out.
    changes = cobj_plane_layout_compute(&l, flat, 0, &row, nullptr, &total, nullptr);
    EXPECT_EQ(total, 1u << 20);
    EXPECT_EQ(changes, (uint32_t)COBJ_LAYOUT_ROW_RAISED);

    // Packed 10-bit YUV reads past its last texel.
    cobj_format y = word(44, 2);
    // The extra 8 bytes are added for texel usage and not for the other one.
    cobj_plane_layout_init(&l, &y, COBJ_USAGE_TEXEL, 0);
    EXPECT_EQ(l.extra_bytes, 8u);
    cobj_plane_layout_init(&l, &y, COBJ_USAGE_OTHER, 0);
    EXPECT_EQ(l.extra_bytes, 0u);
}

TEST(CobjFormat, QfbcHeaderRowsCoverTheRowAlignment)
{
    cobj_format f = word(0xBB, COBJ_LAYOUT_QFBC);
    cobj_plane_layout h;
    cobj_plane_layout_init(&h, &f, COBJ_USAGE_QFBC_HEADER, 0);
    // 16-byte header tiles of 16 texels against a 64-byte row alignment.
    EXPECT_EQ(h.a.row, 6);
    // Four header tiles of 16 bytes make up the 64-byte alignment, so widths round to 4 x 16 = 64
    // texels. The body plane has to round to the same width, or its rows would not match the
    // headers.
    EXPECT_EQ(h.stride_align_width, 64u);
    EXPECT_EQ(h.stride_align_height, 16u);
    cobj_plane_layout b;
    cobj_plane_layout_init(&b, &f, COBJ_USAGE_QFBC_HEADER, 1);
    EXPECT_EQ(b.stride_align_width, 64u);
    EXPECT_EQ(b.bits_per_tile, 8192u);
}

// Finite values that are too large stop at 0x7BFF = 65504, and only an infinite input gives
// 0x7C00. Ties round up, not to even: 0x1p-25 is half the smallest denormal and gives 1, and 1 +
// 2^-11 gives 0x3C01. 0x1.ffcp-15 is 1023.5 denormal steps, and rounding it carries into the
// exponent as 0x0400.
TEST(CobjFormat, FloatToHalf)
{
    struct row {
        float in;
        uint32_t out;
    };
    const row rows[] = {
        {65520.0f, 0x7BFF},     {1e-8f, 0},         {1.0f, 0x3C00},          {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},     {1e6f, 0x7BFF},     {-1e6f, 0xFBFF},         {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},    {0x1p-24f, 0x0001}, {0x1p-25f, 0x0001},      {0x1p-26f, 0},
        {0x1.ffcp-15f, 0x0400}, {-0.0f, 0x8000},    {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C01},
        {0x1p-14f, 0x0400},
    };
    for (const row &r : rows)
        EXPECT_EQ(cobj_float_to_half(fbits(r.in)), r.out) << r.in;
    EXPECT_EQ(cobj_float_to_half(0x7FC00000u), 0x7E00u);
    EXPECT_EQ(cobj_float_to_half(0x00000001u), 0u); // single denormal
}

TEST(CobjFormat, HalfToFloat)
{
    // A NaN keeps its sign but loses its payload, and comes out as the quiet NaN.
    EXPECT_EQ(cobj_half_to_float(0x7C01), 0x7FC00000u);
    EXPECT_EQ(cobj_half_to_float(0xFC01), 0xFFC00000u);
    EXPECT_EQ(cobj_half_to_float(0x7C00), 0x7F800000u);
    EXPECT_EQ(cobj_half_to_float(0x8000), 0x80000000u);
    EXPECT_EQ(cobj_half_to_float(0x0001), fbits(0x1p-24f));
    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // An exponent of all ones is infinity or NaN. NaNs could not pass the round trip, because
        // 0x7C01 would come back as 0x7E00.
        if ((h & 0x7C00) == 0x7C00)
            continue;
        ASSERT_EQ(cobj_float_to_half(cobj_half_to_float(h)), h) << std::hex << h;
    }
    EXPECT_EQ(bits_f(cobj_half_to_float(0x3555)), 0.333251953125f);
}

// These floats have no sign bit, so negative numbers and -INFINITY become 0, while a NaN stays a
// NaN even with its sign set. Five exponent bits are followed by six or five mantissa bits: 1.0 is
// 15 << 6 = 0x3C0 or 15 << 5 = 0x1E0. Finite values beyond the range stop at the largest finite
// one.
TEST(CobjFormat, PackedFloats)
{
    EXPECT_EQ(cobj_float_to_float11(fbits(1.0f)), 0x3C0u);
    EXPECT_EQ(cobj_float_to_float10(fbits(1.0f)), 0x1E0u);
    EXPECT_EQ(cobj_float_to_float11(fbits(-1.0f)), 0u);
    EXPECT_EQ(cobj_float_to_float11(fbits(-INFINITY)), 0u);
    EXPECT_EQ(cobj_float_to_float11(0x7FC00000u), 0x7E0u);
    EXPECT_EQ(cobj_float_to_float10(0xFFC00000u), 0x3F0u);
    EXPECT_EQ(cobj_float_to_float11(fbits(INFINITY)), 0x7C0u);
    EXPECT_EQ(cobj_float_to_float10(fbits(INFINITY)), 0x3E0u);
    EXPECT_EQ(cobj_float_to_float11(fbits(1e9f)), 0x7BFu);
    EXPECT_EQ(cobj_float_to_float10(fbits(65535.0f)), 0x3DFu);
    EXPECT_EQ(cobj_float_to_float11(fbits(0x1p-21f)), 1u); // half of the smallest, rounded up
    EXPECT_EQ(cobj_float_to_float11(0x34800000u), 0u);     // exponent 105
    EXPECT_EQ(cobj_float_to_float10(0x35000000u), 0u);     // exponent 106
    // The smallest 10-bit value is 2^-19, so 2^-20 is the half that rounds up. The 2^-21 just
    // before is a quarter and goes to 0.
    EXPECT_EQ(cobj_float_to_float10(fbits(0x1p-20f)), 1u);
    EXPECT_EQ(cobj_float11_to_float(0x7C1), 0x7FC00000u);
    EXPECT_EQ(cobj_float10_to_float(0x3E0), 0x7F800000u);
    // The loops stop where the exponent becomes all ones, so they cover the finite values,
    // denormals included.
    for (uint32_t v = 0; v < 0x7C0; ++v)
        ASSERT_EQ(cobj_float_to_float11(cobj_float11_to_float(v)), v) << v;
    for (uint32_t v = 0; v < 0x3E0; ++v)
        ASSERT_EQ(cobj_float_to_float10(cobj_float10_to_float(v)), v) << v;
    EXPECT_TRUE(cobj_float_is_nan(0x7F800001u));
    EXPECT_FALSE(cobj_float_is_nan(0x7F800000u));
    EXPECT_TRUE(cobj_float_is_nan(0xFFC00000u));
}

TEST(CobjFormat, InvocationFields)
{
    // Local 8 x 4 x 1 at bits 0-2, 3-4, 5; groups 16 x 2 x 3 at 6-9, 10, 11-31.
    gfx_compute_invocation rec{};
    // Each size is stored less one, so 7 means 8. The shift words say at which bit the next field
    // starts, which lets the fields have any width.
    rec.packed = 7u | 3u << 3 | 0u << 5 | 15u << 6 | 1u << 10 | 2u << 11;
    rec.shifts_local = 3 | 5 << 5 | 6 << 10;
    rec.shifts_group = 10 | 11 << 6 | 6 << 12;
    rec.job_word = 8u << 26;
    uint32_t d[3];
    // A limit of 32 takes in all the bits, so each result is the local size times the groups: 8 x
    // 16, 4 x 2 and 1 x 3. A limit of 2 keeps just bits 0 and 1, which leaves 4 along x.
    cobj_invocation_get_dims(&rec, 32, d);
    EXPECT_EQ(d[0], 128u);
    EXPECT_EQ(d[1], 8u);
    EXPECT_EQ(d[2], 3u);
    cobj_invocation_get_job_dims(&rec, d);
    EXPECT_EQ(d[0], 8u);
    EXPECT_EQ(d[1], 4u);
    EXPECT_EQ(d[2], 1u);
    cobj_invocation_get_dims(&rec, 2, d); // splitting inside local x
    EXPECT_EQ(d[0], 4u);
    EXPECT_EQ(d[1], 1u);
    uint32_t jobs = 0, per_job = 0;
    cobj_invocation_count_jobs(&rec, &jobs, &per_job);
    // The counts fit a cut at bit 8, six local bits and two of group x: a job holds 4 groups of 32
    // invocations. The remaining 4 x 2 x 3 jobs bring that to 128 x 24 = 3072, the same as 128 x 8
    // x 3.
    EXPECT_EQ(per_job, 32u * 4);
    EXPECT_EQ(jobs, 4u * 2 * 3);
}

// The answer is 1 when bit 24 is clear, whatever the other bits hold; the last case sets all of
// them to show that.
TEST(CobjFormat, FixedRateParameterFlag)
{
    uint64_t p = 0;
    EXPECT_EQ(gfx_fixed_rate_modifier_layout_clear(p), 1);
    p = 1ull << 24;
    EXPECT_EQ(gfx_fixed_rate_modifier_layout_clear(p), 0);
    p = ~(1ull << 24);
    EXPECT_EQ(gfx_fixed_rate_modifier_layout_clear(p), 1);
}

} // namespace
