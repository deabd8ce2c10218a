/*
 * Checks, against exact expected values, how a numeric format id, a layout kind, option bits, rate
 * parameters and a view selector are packed into one 64-bit format word, and how that word is
 * decoded again. Most tests build a word, then compare bit fields or pass it to the query,
 * layout-change or reverse-lookup functions. The later tests work on the ids directly: plane and
 * block sizes, memory layout, CRC eligibility and QFBC mode lists. The tests share no state.
 * Within a test, though, variables are reused from call to call, so the order of the resets
 * matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Supplies the defaults for the common case, so a call names only what it varies: no options, a
// null parameter pointer and view 0.
uint64_t make(uint16_t id, uint8_t kind, uint32_t opts = 0, const uint64_t *params = nullptr, uint8_t view = 0)
{
    return cobj_gpu_format_make_format(id, kind, opts, params, view);
}

TEST(CobjGpuFormatMake, LayoutCodesAndOrders)
{
    uint64_t f = make(6, COBJ_LAYOUT_KIND_QFBC); // R5G6B5: compressible variant 7
    EXPECT_EQ(cobj_format_layout(f), (uint32_t)COBJ_LAYOUT_QFBC);
    EXPECT_EQ(cobj_format_code(f), 0x40u);
    EXPECT_EQ(f & 0xFF, 0x10u);
    EXPECT_TRUE(cobj_format_is_supported(&f));
    // The layout is changed in place from the word alone, since the id is not passed. More than
    // the layout field moves: the low byte goes from 0x10 to 0x14 as well.
    cobj_format_change_layout(&f, COBJ_LAYOUT_KIND_LINEAR);
    EXPECT_EQ(f & 0xFF, 0x14u);
    EXPECT_EQ(cobj_format_layout(f), (uint32_t)COBJ_LAYOUT_LINEAR);

    f = make(3, COBJ_LAYOUT_KIND_QFBC); // B4G4R4A4 -> A4B4G4R4 with order 0
    EXPECT_EQ(f & 0x3FFFFF, 0x0BA000u);
    cobj_format_change_layout(&f, COBJ_LAYOUT_KIND_TILED);
    EXPECT_EQ(f & 0xFF, 0x0Cu);

    f = make(8, COBJ_LAYOUT_KIND_QFBC); // 5551 takes the 1555 code
    EXPECT_EQ(cobj_format_code(f), 0x41u);
    // Here the code itself changes with the layout: 0x41 is used under QFBC, and the linear word
    // goes back to 0x42.
    cobj_format_change_layout(&f, COBJ_LAYOUT_KIND_LINEAR);
    EXPECT_EQ(cobj_format_code(f), 0x42u);

    // The layout code sits from bit 23 upward. Kind 0 is stored as 2 and kind 1 as 1, so kind
    // numbers and layout codes are not interchangeable.
    EXPECT_EQ(make(40, 0), 0x0BB000ull | 2ull << 23);
    EXPECT_EQ(make(40, 1), 0x0BB000ull | 1ull << 23);
    EXPECT_EQ(make(155, 1), 0x04D010ull | 1ull << 23 | 1ull << 27);
    EXPECT_EQ(cobj_gpu_format_get_compressible_variant(70), 70);
    EXPECT_EQ(cobj_format_code(make(62, COBJ_LAYOUT_KIND_QFBC)), 0xBBu);
    // Under QFBC, ids 62 and 46 agree in their low 22 bits, so those bits alone cannot tell which
    // id the word came from.
    EXPECT_EQ(make(62, COBJ_LAYOUT_KIND_QFBC) & 0x3FFFFF, make(46, COBJ_LAYOUT_KIND_QFBC) & 0x3FFFFF);

    EXPECT_EQ(cobj_layout_kind_to_code(1), 1u);
    EXPECT_EQ(cobj_layout_kind_to_code(2), 12u);
    EXPECT_EQ(cobj_layout_kind_to_code(0), 2u);
    // An out-of-range kind falls back to code 2, the same as kind 0. Building a word with such a
    // kind ends the process instead, as the death test at the end shows.
    EXPECT_EQ(cobj_layout_kind_to_code(7), 2u);
}

TEST(CobjGpuFormatMake, QfbcOptionsAndYuvCodes)
{
    struct row {
        uint32_t opt;
        uint64_t bits;
    };
    // Options 0x4, 0x100 and 0x800 share one field at bit 32, holding 1, 2 and 3. The 0x104 row
    // shows that 0x4 wins over 0x100: the field becomes 1, not the 3 that OR-ing both would give.
    // The last two options leave the word unchanged.
    static const row rows[] = {
        {0x8, 1ull << 28},   {0x2, 1ull << 30},    {0x4, 1ull << 32},  {0x100, 2ull << 32},
        {0x800, 3ull << 32}, {0x104, 1ull << 32},  {0x40, 1ull << 31}, {0x10, 1ull << 29},
        {0x400, 1ull << 22}, {0x4000, 1ull << 36}, {0x20, 0},          {0x200, 0},
    };
    uint64_t base = make(40, COBJ_LAYOUT_KIND_QFBC);
    // XOR with the option-free word leaves just the bits an option changed, so a bit wrongly
    // cleared fails the check as well as one wrongly set.
    for (const row &r : rows)
        EXPECT_EQ(make(40, COBJ_LAYOUT_KIND_QFBC, r.opt) ^ base, r.bits) << std::hex << r.opt;

    EXPECT_EQ(cobj_format_code(make(259, COBJ_LAYOUT_KIND_QFBC)), 0x2Bu);
    EXPECT_EQ(cobj_format_code(make(244, COBJ_LAYOUT_KIND_QFBC)), 0x2Cu);
    EXPECT_EQ(cobj_format_code(make(256, COBJ_LAYOUT_KIND_QFBC)), 0x2Eu);
    EXPECT_EQ(cobj_format_code(make(254, COBJ_LAYOUT_KIND_QFBC)), 0x2Fu);
    uint64_t y = make(239, COBJ_LAYOUT_KIND_QFBC);
    EXPECT_TRUE(cobj_format_is_supported(&y));
    EXPECT_EQ(cobj_format_to_hw_pixel_format(&y), 0x026000u);
}

TEST(CobjGpuFormatMake, FixedRateWords)
{
    uint64_t params = 0x23; // plane 0 rate 3, later planes rate 2
    uint64_t f = make(6, COBJ_LAYOUT_KIND_QFRC, 0, &params);
    EXPECT_EQ(f & 0x3FFFFF, 0x0B3010u); // 5-6-5 is compressed as RGB8
    // The field stores the rate less one: rate 3 becomes 2.
    EXPECT_EQ((f >> 28) & 0xF, 2u);
    EXPECT_EQ((f >> 36) & 1, 1u);
    EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 0), 256u);
    // Bit 24 of the parameters clears bit 36 of the word, which is set in the cases without it.
    // Both planes have rate 1 here, so both rate fields are 0.
    params = 1u << 24 | 0x11;
    f = make(238, COBJ_LAYOUT_KIND_QFRC, 0, &params);
    EXPECT_EQ((f >> 36) & 1, 0u);
    EXPECT_EQ((f >> 28) & 0xF, 0u);
    EXPECT_EQ((f >> 32) & 0xF, 0u);
    // The low nibble is plane 0 and the next one the later planes: 0x32 gives rate 2, stored as 1
    // at bit 28, and rate 3, stored as 2 at bit 32.
    params = 0x32;
    f = make(238, COBJ_LAYOUT_KIND_QFRC, 0, &params);
    EXPECT_EQ((f >> 28) & 0xF, 1u);
    EXPECT_EQ((f >> 32) & 0xF, 2u);
    EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, 1), 256u);
    // Unknown rates leave the fields; no parameters read as zero.
    f = make(40, COBJ_LAYOUT_KIND_QFRC);
    // The mask 0xFF spans both 4-bit rate fields. Rate 1 is stored as 0 too, so a zero field does
    // not show that a rate was given.
    EXPECT_EQ((f >> 28) & 0xFF, 0u);
    EXPECT_EQ((f >> 36) & 1, 1u);
}

TEST(CobjGpuFormatMake, AstcWords)
{
    struct row {
        uint16_t id;
        uint32_t code;
    };
    // The footprint code is six bits wide. For id 195 it is 7 | 7 << 3 = 63, and for id 190 it is
    // 54 = 6 | 6 << 3.
    static const row rows[] = {{190, 54}, {168, 0}, {196, 63}, {202, 0}, {195, 7 | 7 << 3}, {215, 42}};
    for (const row &r : rows) {
        uint64_t f = make(r.id, COBJ_LAYOUT_KIND_TILED);
        EXPECT_EQ((f >> 28) & 0x3F, r.code) << r.id;
        // The expected block size comes from the id and the actual one from the word, so the two
        // paths check each other. Width is in the low byte of dims, height in the next.
        uint32_t dims = cobj_gpu_format_get_astc_block_dims(r.id);
        uint32_t b[3];
        cobj_format_get_plane_block_size(&f, 0, b);
        EXPECT_EQ(b[0], dims & 0xFF) << r.id;
        EXPECT_EQ(b[1], (dims >> 8) & 0xFF) << r.id;
    }
    // A non-zero view may replace the low 22 bits, but the footprint at bit 28 must survive, or
    // the block size would be lost.
    uint64_t ldr = make(190, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 1);
    EXPECT_EQ(ldr & 0x3FFFFF, 0x3E000u);
    EXPECT_EQ((ldr >> 28) & 0x3F, 54u);
    uint64_t hdr = make(200, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 2);
    EXPECT_EQ(hdr & 0x3FFFFF, 0x13F010u);
    uint64_t srgb = make(191, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 2); // has bit 20: left alone
    EXPECT_EQ(srgb & 0x3FFFFF, 0x116000u);

    // Changing the layout keeps the footprint of an ASTC word.
    uint64_t f = make(190, COBJ_LAYOUT_KIND_LINEAR);
    cobj_format_change_layout(&f, COBJ_LAYOUT_KIND_TILED);
    EXPECT_EQ((f >> 28) & 0x3F, 54u);
    // 9 is not a valid kind, so reading back 1 proves that the lookup wrote it.
    uint8_t kind = 9;
    EXPECT_EQ(cobj_gpu_format_from_format(f, &kind), 190);
    EXPECT_EQ(kind, 1);
}

TEST(CobjGpuFormatMake, ReverseLookup)
{
    uint8_t kind = 9;
    // Several ids can share a word, so the lookup returns one representative, and it need not be
    // the lowest: 105 comes back as 109.
    EXPECT_EQ(cobj_gpu_format_from_format(make(105, 0), &kind), 109);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(cobj_gpu_format_from_format(make(156, 1), &kind), 155);
    EXPECT_EQ(cobj_gpu_format_from_format(make(157, 1), &kind), 152);
    EXPECT_EQ(cobj_gpu_format_from_format(make(197, 1), &kind), 196); // 3D sRGB has no sRGB bit
    EXPECT_EQ(cobj_gpu_format_from_format(make(169, 1), &kind), 169);
    EXPECT_EQ(cobj_gpu_format_from_format(make(240, 0), &kind), 240);
    EXPECT_EQ(cobj_gpu_format_from_format(make(260, 2), &kind), 259); // 0x2B looked up as 0x2A
    EXPECT_EQ(kind, 2);
    // Id 0 is the result for a word whose code matches no format.
    EXPECT_EQ(cobj_gpu_format_from_format(0x0FF000ull | 2ull << 23, &kind), 0);
    kind = 5;
    cobj_gpu_format_from_format(0x0BB000ull, &kind); // layout 0: kind unchanged
    EXPECT_EQ(kind, 5);

    // Every id whose word is distinct and renderable maps back to itself.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
        bool srgb_3d = id >= 196 && id <= 215 && (id & 1); // told apart by nothing in the word
        if (!d->view_format || !d->sample_counts || (d->flags & COBJ_GPU_FORMAT_YUV) || srgb_3d)
            continue;
        uint16_t back = cobj_gpu_format_from_format(make(id, 1), &kind);
        ASSERT_NE(back, 0) << id;
        EXPECT_LE(back, id);
        EXPECT_EQ(cobj_gpu_format_get_storage_format(back), cobj_gpu_format_get_storage_format(id)) << id;
    }
}

TEST(CobjGpuFormatMake, YuvInfo)
{
    // The bytes start at 7, a value no decoded result here takes, so a byte left unwritten stands
    // out.
    uint8_t info[4] = {7, 7, 7, 7};
    uint64_t f = make(238, 0) | 3 << 5 | 1 << 9;
    EXPECT_EQ(cobj_format_get_yuv_info(&f, info), 1);
    EXPECT_EQ(info[0], 3);
    EXPECT_EQ(info[1], 1);
    EXPECT_EQ(info[2], 2);
    EXPECT_EQ(info[3], 1);
    // The stored values are remapped, not copied: 4 at bit 5 decodes to 2, and 2 at bit 9 decodes
    // to 1, whereas 1 at bit 9 gave 2 above.
    f = make(238, 0) | 4 << 5 | 1 << 4 | 2 << 9;
    cobj_format_get_yuv_info(&f, info);
    EXPECT_EQ(info[0], 2);
    EXPECT_EQ(info[1], 0);
    EXPECT_EQ(info[2], 1);
    info[0] = info[2] = 7;
    // 0xC << 8 sets bits 10 and 11. Bit 10 alone was decoded in the previous case, so it is the
    // added bit 11 that makes the siting unknown.
    f = make(238, 0) | 5 << 5 | 0xC << 8;
    cobj_format_get_yuv_info(&f, info);
    EXPECT_EQ(info[0], 7); // unknown model and siting with bit 11 leave the bytes
    EXPECT_EQ(info[2], 7);
    f = make(40, 0);
    EXPECT_EQ(cobj_format_get_yuv_info(&f, info), 0);
    // A word that is not YUV returns 0 and clears all four bytes, unlike the unknown values above,
    // which leave them. OR-ing the bytes checks them together.
    EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);
}

TEST(CobjGpuFormatMake, PlaneQueriesOfIds)
{
    uint16_t id = 238;
    EXPECT_EQ(cobj_gpu_format_get_plane_bits_linear(&id, 1), 16u);
    // Two 32-bit sizes are packed into one value, width low and height high. A third dimension has
    // no place in it, so the 4x4x4 format below reports just 4 by 4.
    EXPECT_EQ(cobj_gpu_format_get_block_size(&id, 1), 2ull | 2ull << 32);
    id = 200; // 4x4x4
    EXPECT_EQ(cobj_gpu_format_get_block_size(&id, 0), 4ull | 4ull << 32);
    id = 40;
    uint32_t h = 0, b = 0;
    EXPECT_EQ(cobj_gpu_format_get_qfbc_plane_bits(&id, 0, 0, &h, &b), 512u);
    EXPECT_EQ(h, 128u);
    EXPECT_EQ(b, 512u);
    // With a null body pointer the return value is the header size, 128 bits, instead of the
    // 512-bit body size.
    EXPECT_EQ(cobj_gpu_format_get_qfbc_plane_bits(&id, 0, 0, &h, nullptr), 128u);
    uint32_t hs[3], bs[3];
    cobj_gpu_format_get_qfbc_block_sizes(&id, 0, COBJ_QFBC_SUPERBLOCK_32X8, hs, bs);
    EXPECT_EQ(hs[0], 32u);
    EXPECT_EQ(hs[1], 8u);
    EXPECT_EQ(bs[0], 4u);
    id = 266;
    cobj_gpu_format_get_qfbc_block_sizes(&id, 0, 0, hs, bs);
    EXPECT_EQ(hs[0], 16u);
    EXPECT_EQ(hs[1], 16u);
    EXPECT_EQ(bs[1], 4u);
    id = 40;
    EXPECT_EQ(cobj_gpu_format_get_plane_tile_shape(&id, COBJ_LAYOUT_KIND_TILED, 0), 0x404u);
    EXPECT_EQ(cobj_gpu_format_get_plane_tile_shape(&id, COBJ_LAYOUT_KIND_QFBC, 1), 0x202u);
    EXPECT_EQ(cobj_gpu_format_get_plane_tile_shape(&id, COBJ_LAYOUT_KIND_LINEAR, 0), 0u);
    EXPECT_EQ(cobj_gpu_format_stride_to_blocks(1600, &id, 0), 100u); // 16-byte header blocks
    // Grouping makes each step 128 bytes instead of 16, and the division rounds down: 1600 / 128 =
    // 12.5 gives 12.
    EXPECT_EQ(cobj_gpu_format_stride_to_blocks(1600, &id, COBJ_QFBC_GROUPED), 12u);
    id = 266;
    EXPECT_EQ(cobj_gpu_format_stride_to_blocks(1600, &id, 0), 100u);
}

TEST(CobjGpuFormatMake, ComputeLayout)
{
    int32_t hrow = -1, row = 0, slice = 0;
    uint64_t total = 0, offset = 9, align = 0;
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_LINEAR, 0x1, 0, 100, 60, 1, 1, &hrow, &row, &slice, &total,
                                   &offset, &align, nullptr, nullptr);
    // 100 texels of 4 bytes are 400 bytes, rounded up to a multiple of 64. The total counts 59
    // full rows plus 400 bytes, as the last row carries no padding.
    EXPECT_EQ(row, 448);
    EXPECT_EQ(total, 448u * 59 + 400);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(align, 64u);

    // Four samples of a single-layer surface are laid out as four slices.
    row = slice = 0;
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_LINEAR, 0x1, 0, 100, 60, 1, 4, &hrow, &row, &slice, &total,
                                   &offset, &align, nullptr, nullptr);
    EXPECT_EQ(slice, 448 * 59 + 448);
    // The slice stride covers 60 padded rows, 26880 bytes, but the last slice ends with its last
    // row's data: 3 * 26880 + 26832 = 107472.
    EXPECT_EQ(total, 3u * slice + 448 * 59 + 400);

    // QFBC: header first, body after it at the body's alignment.
    cobj_qfbc_body_record rec{COBJ_QFBC_BODY_RECORD, 7, 7, 0, 0, 0};
    row = slice = 0;
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_QFBC, 0x10, 0, 100, 60, 1, 1, &hrow, &row, &slice, &total,
                                   &offset, &align, nullptr, &rec);
    // The header's 16-byte tiles need 4 across for its 64-byte rows, so the
    // width is taken to 128 texels: 8 x 4 superblocks, body tiles of 1 KiB.
    EXPECT_EQ(hrow, 128);
    // 8 * 4 superblocks with 16 bytes of header each make 512 bytes.
    EXPECT_EQ(offset, 512u);
    // The record holds the size rounded up to whole 16-texel superblocks, 100 to 112 and 60 to 64,
    // not the 128 texels used for the row.
    EXPECT_EQ(rec.width, 112u);
    EXPECT_EQ(rec.height, 64u);
    EXPECT_EQ(rec.valid, 1u);
    EXPECT_EQ(rec.offset_x, 0);
    EXPECT_EQ(total, offset + 8u * 4 * 1024);
    EXPECT_EQ(row, 8 * 1024);
    uint64_t plain_total = total, plain_offset = offset;

    row = slice = 0;
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_QFBC, 0x40000010, 0, 100, 60, 1, 1, &hrow, &row, &slice, &total,
                                   &offset, &align, nullptr, &rec);
    // The extra option bit pads the header from 512 to 1024 bytes. The body keeps its size, so the
    // total grows by the same 512.
    EXPECT_EQ(offset, 1024u);
    EXPECT_EQ(total, plain_total + 1024 - plain_offset);
    // Grouped superblocks are exempt from the 1 KiB header padding.
    rec.options |= COBJ_QFBC_GROUPED;
    uint64_t grouped_total = 0, grouped_offset = 0;
    row = slice = 0;
    // A new baseline is needed, taken with the grouped option but without the padding bit. The
    // next call adds that bit and must give the same offset and total.
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_QFBC, 0x10, 0, 100, 60, 1, 1, &hrow, &row, &slice,
                                   &grouped_total, &grouped_offset, &align, nullptr, &rec);
    row = slice = 0;
    cobj_gpu_format_compute_layout(40, COBJ_LAYOUT_KIND_QFBC, 0x40000010, 0, 100, 60, 1, 1, &hrow, &row, &slice, &total,
                                   &offset, &align, nullptr, &rec);
    EXPECT_EQ(offset, grouped_offset);
    EXPECT_EQ(total, grouped_total);
    uint32_t extent[3];
    row = slice = 0;
    cobj_gpu_format_compute_plane_layout(40, COBJ_LAYOUT_KIND_QFBC, 0x10, 0, 0, 100, 60, 1, 1, &hrow, &row, &slice,
                                         &total, &offset, &align, nullptr, extent);
    EXPECT_EQ(extent[0], 112u);
    EXPECT_EQ(extent[1], 64u);
    EXPECT_EQ(extent[2], 1u);
}

TEST(CobjGpuFormatMake, CrcEligibility)
{
    const uint32_t qfbc = 1, plain = 0;
    // The same format passes once the layout is QFBC, so the layout enters into the size check.
    // 1024 bytes pass below and 2048 fail here, which puts the limit between them.
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(97, 0, &plain, 0x10, 1, 1, 1)); // 2048 bytes
    EXPECT_TRUE(cobj_gpu_format_crc_eligible(97, 0, &qfbc, 0x10, 1, 1, 1));
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(103, 0, &plain, 0x10, 1, 1, 1));
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(103, 0, &qfbc, 0x10, 1, 1, 1));
    EXPECT_TRUE(cobj_gpu_format_crc_eligible(40, 0, nullptr, 0x10, 1, 1, 1));  // 1024 bytes
    EXPECT_TRUE(cobj_gpu_format_crc_eligible(238, 1, nullptr, 0x10, 1, 1, 1)); // 256 + 256
    EXPECT_TRUE(cobj_gpu_format_crc_eligible(103, 4, &plain, 0x10, 1, 1, 1));  // no layout: counts 0
    // The last three calls for id 40 each alter one argument of the passing call: a count of 2,
    // the 0x10 bit missing, and 0x200 added to it. Each change alone is enough to refuse.
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(40, 0, nullptr, 0x10, 2, 1, 1));
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(40, 0, nullptr, 0x8, 1, 1, 1));
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(40, 0, nullptr, 0x210, 1, 1, 1));
    EXPECT_FALSE(cobj_gpu_format_crc_eligible(158, 4, nullptr, 0x10, 1, 1, 1));
}

TEST(CobjGpuFormatMake, QfbcModes)
{
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(40, 256, 256), 89);
    // Bit 6 (64) depends on the size: at 127 it drops out, 89 - 64 = 25, while 128 by 128 still
    // has it for id 12 below. Bit 4 (16) depends on the format: id 54 lacks it, 89 - 16 = 73.
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(40, 127, 256), 25);
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(54, 256, 256), 73);
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(12, 128, 128), 73);
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(235, 64, 64), 9);
    EXPECT_EQ(cobj_gpu_format_qfbc_mode(97, 256, 256), 0);

    EXPECT_EQ(cobj_gpu_format_qfbc_caps(238), 0x80);
    EXPECT_EQ(cobj_gpu_format_qfbc_caps(235), 68);
    EXPECT_EQ(cobj_gpu_format_qfbc_caps(239), 34);
    EXPECT_EQ(cobj_gpu_format_qfbc_caps(6), 17);
    EXPECT_EQ(cobj_gpu_format_qfbc_caps(40), 9);

    struct group {
        std::vector<uint16_t> ids;
        std::vector<uint32_t> modes;
    };
    // Ids in a group must list the same modes in the same order. The second group is the first
    // plus a variant of each mode with 0x10 set, and the third relates to the fourth in the same
    // way.
    const std::vector<group> groups = {
        {{2, 3, 12, 19, 150}, {0x1009, 0x100B, 0x3049, 0x304B, 0xD, 0x4D}},
        {{4, 5, 6, 7, 8, 9, 10, 11},
         {0x1009, 0x100B, 0x1019, 0x101B, 0x3049, 0x304B, 0x3059, 0x305B, 0xD, 0x1D, 0x4D, 0x5D}},
        {{26, 33, 40, 46, 47, 53, 64, 70},
         {0x1009, 0x100B, 0x1019, 0x101B, 0x3049, 0x304B, 0x3059, 0x305B, 0xF, 0x1F, 0x204F, 0x205F}},
        {{54, 60, 61, 62, 151, 152, 155}, {0x1009, 0x100B, 0x3049, 0x304B, 0xF, 0x204F}},
        {{235, 239, 251, 260, 261, 262}, {0x1009, 0x1049, 0xD, 0x4D}},
        {{1, 97, 238, 263, 0}, {}},
    };
    for (const group &g : groups)
        for (uint16_t id : g.ids) {
            uint32_t words[16] = {};
            // The count is the capacity on entry and the number of entries on return, so a new
            // list is made for each id.
            cobj_qfbc_mode_list list{16, words};
            cobj_gpu_format_list_qfbc_modes(id, &list);
            // ASSERT stops here on a mismatch, because the loop below indexes by the expected
            // length.
            ASSERT_EQ(list.count, g.modes.size()) << id;
            for (size_t i = 0; i < g.modes.size(); ++i)
                EXPECT_EQ(words[i], g.modes[i]) << id << " entry " << i;
        }
    uint32_t few[3] = {};
    cobj_qfbc_mode_list small{3, few};
    cobj_gpu_format_list_qfbc_modes(40, &small);
    // Id 40 has twelve modes. With room for three, the list is cut off after the first three and
    // the count stays at 3, not the full number.
    EXPECT_EQ(small.count, 3u);
    EXPECT_EQ(few[2], 0x1019u);
}

TEST(CobjGpuFormatMakeDeath, LayoutKindAboveThreeEndsTheProcess)
{
    EXPECT_DEATH(make(40, 4), "");
    // The word is built with a valid kind outside the death check, so that the process can end
    // only in the layout change. The empty pattern accepts whatever error output there is.
    uint64_t f = make(40, 0);
    EXPECT_DEATH(cobj_format_change_layout(&f, 9), "");
}

} // namespace
