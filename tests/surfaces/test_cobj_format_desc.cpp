// Every hardware format code that a format id is stored in must describe the
// planes, blocks and bits that the id's name implies. The expectations are
// built here from the id families, independently of the descriptor table.

#include <gtest/gtest.h>

#include <vector>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Expected geometry of one plane: a block covers w x h texels of the full-size grid and takes up
// the given bits. The second plane of a two-plane 420 id is {2, 2, 16}: one pair of 8-bit chroma
// samples for four luma texels. There is no depth member, so the 3D ASTC rows carry their depth
// only in astc_bits.
struct plane_exp {
    uint32_t w, h, bits;
};

// One format id and the word fields it is stored under. Rows are filled by positional braces, so
// changing the member order here means changing the push_back calls in build_rows too.
struct id_row {
    uint32_t id;
    uint32_t code;
    // Kept apart from the code because an sRGB id of the 8-bit families has the same code as its
    // UNORM sibling; bit 20 of the word tells them apart.
    bool srgb;
    std::vector<plane_exp> planes;
    uint64_t astc_bits = 0; // block-size code at bits 28-33
    const char *what = "";
};

// The enumerator values never enter a code. Which id gets which kind is decided by the position in
// k8 and k16 below.
enum kind { UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SRGB, SFLOAT };

// Packs a code from three fields: numeric type in bits 5-7, component count minus one in bits 3-4,
// component width in bits 0-2. Four 8-bit UNORM components give 5 << 5 | 3 << 3 | 3 = 0xBB. The
// count must be 1 to 4, or it would spill into the type field.
uint32_t field_code(kind k, uint32_t count, uint32_t width_bits)
{
    uint32_t type = 0;
    switch (k) {
    case UNORM:
    case SRGB:
        type = 5;
        break;
    case SNORM:
        type = 3;
        break;
    // The scaled kinds share the integer types, so a USCALED id and its UINT sibling end up with
    // the same code, as do SSCALED and SINT.
    case USCALED:
    case UINT:
        type = 4;
        break;
    case SSCALED:
    case SINT:
        type = 6;
        break;
    // Floats have width field 7 whatever their size, so the type field has to tell the sizes
    // apart: one 16-bit float is 6 << 5 | 7 = 0xC7, one 32-bit float is 5 << 5 | 7 = 0xA7.
    case SFLOAT:
        type = width_bits == 16 ? 6 : 5;
        break;
    }
    // Anything that is neither float, 8-bit nor 16-bit falls through to width code 5, which is the
    // 32-bit case for the widths used here.
    uint32_t w = k == SFLOAT ? 7 : width_bits == 8 ? 3 : width_bits == 16 ? 4 : 5;
    return type << 5 | (count - 1) << 3 | w;
}

// Builds the expectation list, from literal codes where an id stands alone and from field_code
// where ids run in regular families. Ids without a row, such as 154, are not checked by the test
// that walks the list.
std::vector<id_row> build_rows()
{
    std::vector<id_row> rows;
    // Adds an uncompressed id whose block is a single texel, so bits is also the texel size. The
    // ASTC size bits stay zero.
    auto one = [&](uint32_t id, uint32_t code, uint32_t bits, const char *what, bool srgb = false) {
        rows.push_back({id, code, srgb, {{1, 1, bits}}, 0, what});
    };
    one(1, 0xAA, 8, "R4G4");
    // These ids share a code because component order is not part of it. Order belongs to the low
    // 12 bits of a view word, which word_of leaves at zero.
    for (uint32_t id = 2; id <= 5; ++id)
        one(id, 0xBA, 16, "RGBA4");
    one(6, 0x40, 16, "565");
    one(7, 0x40, 16, "565");
    one(8, 0x42, 16, "5551");
    one(9, 0x42, 16, "5551");
    one(10, 0x41, 16, "1555");
    one(11, 0x41, 16, "1555");

    // 8-bit families: UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SRGB.
    static const kind k8[7] = {UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SRGB};
    // First id and component count of each family. A family takes seven consecutive ids in the
    // order of k8, so 54 + 6 = 60 is the sRGB member of the last one.
    static const struct {
        uint32_t first, count;
    } fam8[] = {{12, 1}, {19, 2}, {26, 3}, {33, 3}, {40, 4}, {47, 4}, {54, 4}};
    for (const auto &f : fam8)
        for (uint32_t i = 0; i < 7; ++i) {
            // The skip below drops ids 35, 36, 49, 50, 56 and 57. The scaled members of the other
            // families stay in and get the integer codes.
            uint32_t id = f.first + i;
            // scaled B8G8R8, B8G8R8A8 and A8B8G8R8 have no hardware format
            if ((f.first == 33 || f.first == 47 || f.first == 54) && (k8[i] == USCALED || k8[i] == SSCALED))
                continue;
            one(id, field_code(k8[i], f.count, 8), 8 * f.count, "8-bit family", k8[i] == SRGB);
        }
    one(61, 0xBB, 32, "BGRA8 pack32");
    one(62, 0xBB, 32, "BGRA8 sRGB pack32", true);
    one(63, 0x43, 32, "X2B10G10R10");
    // Same kind order as k8 without sRGB. Entries 2 and 4 are equal, and so are 3 and 5, because
    // scaled and integer kinds share codes here as well.
    static const uint32_t c10[6] = {0x43, 0x45, 0x47, 0x49, 0x47, 0x49};
    for (uint32_t i = 0; i < 6; ++i) {
        // Leaves out the scaled ids 66 and 67; their siblings 72 and 73 are added by the line
        // after.
        if (i != 2 && i != 3)
            one(64 + i, c10[i], 32, "A2R10G10B10");
        one(70 + i, c10[i], 32, "A2B10G10R10");
    }

    static const kind k16[7] = {UNORM, SNORM, USCALED, SSCALED, UINT, SINT, SFLOAT};
    for (uint32_t width : {16u, 32u})
        for (uint32_t n = 1; n <= 4; ++n)
            for (uint32_t i = 0; i < 7; ++i) {
                // Seven ids for each component count: 16-bit ids run from 76 to 103 and 32-bit ids
                // from 104 to 131. Width 32, n = 2 and i = 0 give 104 + 7 = 111.
                uint32_t id = (width == 16 ? 76 : 104) + (n - 1) * 7 + i;
                kind k = k16[i];
                // 32-bit SNORM is stored with the SINT code, 32-bit UNORM of
                // 2-4 components with the UINT code.
                if (width == 32 && k == SNORM)
                    k = SINT;
                // Id 111 is therefore stored as 4 << 5 | 1 << 3 | 5 = 0x8D, while its view code
                // 0xAD is checked in ViewCodesOfFormatIdsAreValid. With one component the UNORM
                // code 0xA5 is kept.
                if (width == 32 && k == UNORM && n > 1)
                    k = UINT;
                one(id, field_code(k, n, width), width * n, "16/32-bit family");
            }
    // Ids 144 to 147 with codes 0x51 to 0x54. A component takes 32 bits, so the four-component id
    // has 128-bit texels.
    for (uint32_t n = 1; n <= 4; ++n)
        one(143 + n, 0x50 + n, 32 * n, "16.16 fixed");
    one(148, 0x59, 32, "B10G11R11 float");
    one(149, 0x5B, 32, "E5B9G9R9");
    one(150, 0x4B, 16, "D16");
    one(151, 0x5E, 32, "X8_D24 storage");
    one(152, 0x4C, 32, "D32F");
    one(153, 0x83, 8, "S8");
    one(155, 0x4D, 32, "D24S8");
    one(156, 0x4D, 32, "D24S8 tiled");
    one(157, 0x4C, 32, "D32F_S8 tiled");

    // Adds an id stored in 4 x 4 texel blocks; bits counts the whole block, so 64 bits come to 4
    // bits per texel.
    auto block = [&](uint32_t id, uint32_t code, uint32_t bits, const char *what, bool srgb = false) {
        rows.push_back({id, code, srgb, {{4, 4, bits}}, 0, what});
    };
    block(158, 0x01, 64, "ETC2 RGB8");
    block(159, 0x01, 64, "ETC2 RGB8 sRGB");
    block(160, 0x13, 64, "ETC2 RGB8A1");
    block(161, 0x13, 64, "ETC2 RGB8A1 sRGB");
    block(162, 0x03, 128, "ETC2 RGBA8");
    block(163, 0x03, 128, "ETC2 RGBA8 sRGB");
    block(164, 0x02, 64, "EAC R11");
    block(165, 0x11, 64, "EAC R11 signed");
    block(166, 0x04, 128, "EAC RG11");
    block(167, 0x12, 128, "EAC RG11 signed");

    // ASTC: the block footprint travels in the word.
    static const uint32_t dims2[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                          {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    // Three-bit size code of one 2D block side. A side of 4 gets code 0 through the default, so a
    // 4 x 4 block adds no bits to the word.
    auto code2 = [](uint32_t v) -> uint64_t {
        switch (v) {
        case 5:
            return 1;
        case 6:
            return 2;
        case 8:
            return 4;
        case 10:
            return 6;
        case 12:
            return 7;
        default:
            return 0;
        }
    };
    for (uint32_t i = 0; i < 14; ++i)
        for (uint32_t s = 0; s < 2; ++s) {
            // Width code in the low three bits, height code in the next three. For 10 x 10 that is
            // 6 | 6 << 3 = 54, moved up to bit 28. The result reaches bit 33, which is why the
            // arithmetic is done in 64 bits.
            uint64_t bits = (code2(dims2[i][0]) | code2(dims2[i][1]) << 3) << 28;
            // Ids come in linear and sRGB pairs for each footprint, so i = 11 gives 190 for linear
            // 10 x 10 and 191 for sRGB. The sRGB id differs both in its code and in bit 20.
            rows.push_back(
                {168 + 2 * i + s, s ? 0x16u : 0x17u, s == 1, {{dims2[i][0], dims2[i][1], 128}}, bits, "ASTC 2D"});
        }
    static const uint32_t dims3[10][3] = {{3, 3, 3}, {4, 3, 3}, {4, 4, 3}, {4, 4, 4}, {5, 4, 4},
                                          {5, 5, 4}, {5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {6, 6, 6}};
    // 3D sides use two-bit codes with their own mapping, in which 3 maps to 3 and 4 maps to 0. The
    // 2D codes cannot be reused here.
    auto code3 = [](uint32_t v) -> uint64_t { return v == 3 ? 3 : v == 5 ? 1 : v == 6 ? 2 : 0; };
    for (uint32_t i = 0; i < 10; ++i)
        for (uint32_t s = 0; s < 2; ++s) {
            // Three two-bit fields fill the same six bits as the 2D form. 3 x 3 x 3 gives 3 | 3 <<
            // 2 | 3 << 4 = 63, and 4 x 4 x 4 gives 0.
            uint64_t bits = (code3(dims3[i][0]) | code3(dims3[i][1]) << 2 | code3(dims3[i][2]) << 4) << 28;
            // 3D sRGB ids carry no sRGB bit: the code says it
            rows.push_back(
                {196 + 2 * i + s, s ? 0x14u : 0x15u, false, {{dims3[i][0], dims3[i][1], 128}}, bits, "ASTC 3D"});
        }

    one(216, 0x83, 8, "CONSTANT_0001 storage");
    one(217, 0xA3, 8, "L8");
    one(218, 0x18, 16, "L8A8");
    one(219, 0x1A, 8, "A8");
    one(220, 0x5E, 32, "X8_D24 as luminance storage");
    one(221, 0xA5, 32, "D32_UNORM");
    one(222, 0x55, 32, "D24S8 stencil view");
    one(223, 0x4E, 32, "D24S8 packed");
    one(224, 0x57, 32, "depth-24 plane");
    one(225, 0x4F, 8, "stencil plane");
    // Ids 226 to 229 are linear and 230 to 233 are their sRGB forms. All eight share the code of a
    // four-component 8-bit texel.
    for (uint32_t id = 226; id <= 233; ++id)
        one(id, 0xBB, 32, "X8 RGB", id >= 230);
    one(234, 0xF1, 32, "10-bit fields of 8-bit precision");

    // Adds a YUV id with an explicit plane list. Block sizes are counted in luma texels, so {2, 1,
    // 16} is a chroma pair shared by two texels in a row.
    auto yuv = [&](uint32_t id, uint32_t code, std::vector<plane_exp> planes, const char *what) {
        rows.push_back({id, code, false, std::move(planes), 0, what});
    };
    yuv(235, 0x22, {{2, 1, 32}}, "G8B8G8R8 422");
    yuv(236, 0x23, {{2, 1, 32}}, "B8G8R8G8 422");
    yuv(237, 0x27, {{1, 1, 8}, {2, 2, 8}, {2, 2, 8}}, "3-plane 420");
    yuv(238, 0x26, {{1, 1, 8}, {2, 2, 16}}, "2-plane 420");
    // One block holds the four luma and two chroma samples of a 2 x 2 square: 6 x 8 = 48 bits.
    yuv(239, 0x1B, {{2, 2, 48}}, "1-plane 420 storage");
    yuv(240, 0x26, {{1, 1, 8}, {2, 2, 16}}, "2-plane 420 swapped");
    yuv(241, 0x25, {{1, 1, 8}, {2, 1, 8}, {2, 1, 8}}, "3-plane 422");
    yuv(242, 0x24, {{1, 1, 8}, {2, 1, 16}}, "2-plane 422");
    yuv(244, 0x32, {{2, 1, 64}}, "10X6 packed 422");
    yuv(245, 0x33, {{2, 1, 64}}, "10X6 packed 422 other order");
    yuv(247, 0x36, {{1, 1, 16}, {2, 2, 32}}, "10X6 2-plane 420");
    yuv(249, 0x34, {{1, 1, 16}, {2, 1, 32}}, "10X6 2-plane 422");
    yuv(251, 0x32, {{2, 1, 64}}, "16-bit packed 422");
    yuv(254, 0x37, {{1, 1, 16}, {2, 2, 32}}, "16-bit 2-plane 420");
    yuv(256, 0x35, {{1, 1, 16}, {2, 1, 32}}, "16-bit 2-plane 422");
    yuv(258, 0x28, {{1, 1, 32}}, "Y410");
    yuv(259, 0x2A, {{2, 2, 64}}, "Y0L2");
    // A 4 x 2 block has eight luma and four chroma samples of 10 bits, 120 in all. This makes the
    // block a whole 15 bytes, where a 2 x 2 block would need 60 bits.
    yuv(260, 0x2B, {{4, 2, 120}}, "1-plane 420 10-bit storage");
    yuv(261, 0x2C, {{2, 1, 40}}, "1-plane 422 10-bit storage");
    yuv(262, 0x22, {{2, 1, 32}}, "1-plane 422 8-bit storage");
    yuv(263, 0x21, {{1, 1, 32}}, "AYUV");
    return rows;
}

// Assembles a format word: code at bit 12, sRGB at bit 20, layout from bit 23, ASTC size from bit
// 28. Fields are widened to cobj_format before shifting. Id 46 with layout 0 would give 0xBB << 12
// | 1 << 20 = 0x1BB000.
cobj_format word_of(const id_row &r, uint32_t layout)
{
    return (cobj_format)r.code << 12 | (cobj_format)r.srgb << 20 | (cobj_format)layout << 23 | r.astc_bits;
}

// Walks the rows and compares what the queries say about a word with the geometry worked out from
// the id. The same descriptor also has to agree with itself, through its flags, subsampling shifts
// and component sizes.
TEST(CobjFormatDesc, StoredCodesAgreeWithTheirFormatIds)
{
    for (const id_row &r : build_rows()) {
        // std::hex comes after the id on purpose: the id is printed in decimal and only the code
        // in hexadecimal.
        SCOPED_TRACE(::testing::Message() << "id " << r.id << " (" << r.what << "), code 0x" << std::hex << r.code);
        cobj_format f = word_of(r, COBJ_LAYOUT_LINEAR);
        EXPECT_EQ(cobj_format_get_plane_count(&f), r.planes.size());
        for (uint32_t p = 0; p < r.planes.size(); ++p) {
            uint32_t b[3];
            cobj_format_get_plane_block_size(&f, p, b);
            EXPECT_EQ(b[0], r.planes[p].w) << "plane " << p;
            EXPECT_EQ(b[1], r.planes[p].h) << "plane " << p;
            EXPECT_EQ(cobj_format_get_plane_bits_per_block(&f, p), r.planes[p].bits) << "plane " << p;
        }
        // Geometry is read from the linear word and validity is asked of the tiled one, so a row
        // passes only if its code is also accepted with the tiled layout.
        cobj_format tiled = word_of(r, COBJ_LAYOUT_TILED);
        EXPECT_TRUE(cobj_format_is_supported(&tiled));
        const cobj_hw_format_desc *d = cobj_hw_format_desc_get(&f);
        bool planar_yuv = r.planes.size() > 1;
        // The two id ranges restate the families independently of the flags: 235 to 263 is YUV,
        // and 158 to 215 covers ETC2, EAC and then ASTC.
        EXPECT_EQ((d->flags & COBJ_HWF_YUV) != 0, r.id >= 235 && r.id <= 263) << "YUV flag";
        EXPECT_EQ(cobj_format_is_compressed(&f), r.id >= 158 && r.id <= 215);
        if (planar_yuv) {
            // Chroma planes are the luma grid shifted by the subsampling.
            EXPECT_EQ(r.planes[1].w >> d->sub_x, 1u);
            // A 420 id has chroma blocks 2 texels high and needs sub_y = 1; a 422 id has height 1
            // and needs sub_y = 0. Either way the shift must leave exactly 1.
            EXPECT_EQ(r.planes[1].h >> d->sub_y, 1u);
        }
        // Only for codes with this flag do component sizes add up to stored bits; a compressed
        // block lists component sizes that have no such relation to its block size.
        if (d->flags & COBJ_HWF_PLAIN) {
            uint32_t sum = 0;
            for (int k = 0; k < d->component_count; ++k)
                sum += d->comp[k].bits + d->comp[k].padding;
            // Padding counts as storage, so a 10-bit sample with 6 bits of padding fills 16. With
            // several planes the average component is compared with the luma plane: 3 x 8 bits / 3
            // = 8.
            EXPECT_EQ(planar_yuv ? sum / d->component_count : sum, r.planes[0].bits) << "component sum";
        }
    }
}

// Checks the view side of ids whose view and storage codes differ. Id 239 is stored under the
// one-plane code 0x1B but viewed through 0x26 as two planes, so the expected plane count belongs
// to the view code.
TEST(CobjFormatDesc, ViewCodesOfFormatIdsAreValid)
{
    // View words that differ from the storage word of their id.
    static const struct {
        uint32_t id, code, planes;
    } views[] = {{105, 0x65, 1}, {111, 0xAD, 1}, {151, 0x4D, 1}, {216, 0x5F, 1}, {220, 0x4D, 1},
                 {239, 0x26, 2}, {260, 0x2F, 2}, {261, 0x2E, 2}, {262, 0x24, 2}};
    for (const auto &v : views) {
        SCOPED_TRACE(::testing::Message() << "id " << v.id);
        cobj_format f = (cobj_format)v.code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
        EXPECT_TRUE(cobj_format_is_supported(&f));
        EXPECT_EQ(cobj_format_get_plane_count(&f), v.planes);
    }
}

// Pins complete descriptors for a few chosen codes, where the walk over the id rows checks only
// relations between fields.
TEST(CobjFormatDesc, TellingRows)
{
    struct row {
        uint32_t code;
        uint16_t flags;
        uint8_t planes, comps;
        // Pairs of component bits and padding bits. Only the first comps pairs are compared, so
        // the remaining zeros are filler. Code 224 adds up to 3 x (5 + 5) + (1 + 1) = 32 bits.
        uint8_t sizes[4][2];
        uint32_t type;
        // Block width, block height and bits per block for each plane. Code 28 packs four 10-bit
        // texels of one row into 40 bits.
        uint32_t plane[3][3];
    };
    static const row rows[] = {
        {1, 0x5, 1, 3, {{8, 0}, {8, 0}, {8, 0}, {0, 0}}, 4, {{4, 4, 64}}},
        {3, 0x5, 1, 4, {{8, 0}, {8, 0}, {8, 0}, {8, 0}}, 4, {{4, 4, 128}}},
        {28, 0x1, 1, 1, {{10, 0}}, 3, {{4, 1, 40}}},
        {36, 0x30A1, 2, 3, {{8, 0}, {8, 0}, {8, 0}}, 4, {{1, 1, 8}, {2, 1, 16}}},
        {37, 0x10A1, 3, 3, {{8, 0}, {8, 0}, {8, 0}}, 4, {{1, 1, 8}, {2, 1, 8}, {2, 1, 8}}},
        {38, 0x50A1, 2, 3, {{8, 0}, {8, 0}, {8, 0}}, 4, {{1, 1, 8}, {2, 2, 16}}},
        {84, 0x81, 1, 4, {{16, 16}, {16, 16}, {16, 16}, {16, 16}}, 6, {{1, 1, 128}}},
        {156, 0x81, 1, 4, {{16, 0}, {16, 0}, {16, 0}, {16, 0}}, 3, {{1, 1, 64}}},
        {224, 0x1, 1, 4, {{5, 5}, {5, 5}, {5, 5}, {1, 1}}, 8, {{1, 1, 32}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << "code " << r.code);
        cobj_format f = (cobj_format)r.code << 12;
        const cobj_hw_format_desc *d = cobj_hw_format_desc_get(&f);
        EXPECT_EQ(d->flags, r.flags);
        EXPECT_EQ(d->plane_count, r.planes);
        EXPECT_EQ(d->component_count, r.comps);
        for (int k = 0; k < r.comps; ++k) {
            EXPECT_EQ(d->comp[k].bits, r.sizes[k][0]);
            EXPECT_EQ(d->comp[k].padding, r.sizes[k][1]);
        }
        EXPECT_EQ(d->data_type, r.type);
        for (int p = 0; p < r.planes; ++p) {
            EXPECT_EQ(d->plane[p].width, r.plane[p][0]);
            EXPECT_EQ(d->plane[p].height, r.plane[p][1]);
            EXPECT_EQ(d->plane[p].bits, r.plane[p][2]);
        }
    }
}

// Tries the whole 8-bit code space and lets the support query choose the codes, so a newly
// supported code is checked without editing a list.
TEST(CobjFormatDesc, QfbcUsableCodesHavePayloads)
{
    for (uint32_t code = 0; code < 256; ++code) {
        cobj_format f = (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_QFBC << 23;
        if (!cobj_format_is_supported(&f))
            continue;
        SCOPED_TRACE(::testing::Message() << "code " << code);
        EXPECT_GE(code, 27u);
        EXPECT_LE(code, 223u);
        EXPECT_NE(cobj_qfbc_payload_get(code, 0).bits, 0u);
        // The payload is the uncompressed 4 x 4 texels of the linear blocks.
        cobj_format lin = (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
        uint32_t b[3];
        cobj_format_get_plane_block_size(&lin, 0, b);
        // Scales a linear block up to 16 texels. A 1 x 1 block of 32 bits gives 32 x 16 = 512; a 4
        // x 1 block of 40 bits gives 40 x 4 = 160. The integer division needs the block area to
        // divide 16.
        EXPECT_EQ(cobj_qfbc_payload_get(code, 0).bits,
                  cobj_format_get_plane_bits_per_block(&lin, 0) * (16 / (b[0] * b[1])));
    }
}

// Covers gaps inside the code range as well as codes past its last entry, 242. The queries have to
// answer for such codes instead of reading beyond the descriptors.
TEST(CobjFormatDesc, UnknownCodesAreNotValid)
{
    for (uint32_t code : {0u, 0x07u, 0x10u, 0x62u, 0xA0u, 0xA2u, 0x87u, 0xE7u, 243u, 255u}) {
        cobj_format f = (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
        EXPECT_FALSE(cobj_format_is_supported(&f)) << code;
    }
    cobj_format high = (cobj_format)250 << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
    EXPECT_EQ(cobj_format_get_plane_count(&high), 0u);
}

// Bare word for a code, with zero component order and ASTC bits. Bit 27 marks a depth-stencil
// word, which the aspect view conversions below are given.
cobj_format linear_word(uint32_t code, bool depth_stencil = false)
{
    return (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23 | (depth_stencil ? (cobj_format)1 << 27 : 0);
}

// Returns a reference into the descriptor table, so results can be compared by content or address.
// Callers in this file stay at or below code 242.
const cobj_hw_format_desc &desc_of(cobj_format f)
{
    return *cobj_hw_format_desc_get(&f);
}

// Channels of a word that show a component (size and a type other than the
// constants).
uint32_t visible_channels(cobj_format f)
{
    cobj_component_layout l;
    cobj_format_get_component_layout(&f, &l);
    uint32_t n = 0;
    for (const auto &c : l.channel)
        n += c.size != 0 && c.type > COBJ_TYPE_ONE;
    return n;
}

// The codes the format word's rules name (component overrides, aspect and
// luma views, the YUV family, the codes the GPU pixel format keeps) all have
// descriptors: 161 of the 243, all but the block-compressed codes 0x07-0x10
// no rule or format id reaches.
TEST(CobjFormatDesc, EveryCodeTheRulesNameIsDescribed)
{
    uint32_t described = 0;
    for (uint32_t code = 0; code < 243; ++code) {
        const cobj_hw_format_desc &d = desc_of(linear_word(code));
        // A code counts as described when any byte of its descriptor is non-zero, so the check
        // needs no knowledge of the fields. Adding or removing a descriptor changes the total
        // expected after the loop.
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&d);
        bool nonzero = false;
        for (size_t i = 0; i < sizeof d; ++i)
            nonzero |= b[i] != 0;
        described += nonzero;
        if (code == 0 || (code >= 0x07 && code <= 0x10)) {
            EXPECT_FALSE(nonzero) << "code " << code;
        }
    }
    EXPECT_EQ(described, 161u);

    // A per-component type override names a component the code has.
    const struct {
        uint32_t component;
        std::vector<uint32_t> codes;
    } overrides[] = {
        {1, {5, 6, 24, 25, 86, 87, 94, 77, 79, 80, 85, 93, 96, 97, 78, 88}},
        {2, {5, 6, 24, 25, 79, 96, 97, 80}},
        {3, {26, 241, 242, 226, 227}},
    };
    for (const auto &o : overrides)
        for (uint32_t code : o.codes)
            EXPECT_GT(desc_of(linear_word(code)).component_count, o.component) << "code " << code;

    // Aspect views of the depth-stencil codes are valid words; a depth view
    // shows exactly the depth, an other-aspect view reads the same texels.
    for (uint32_t code = 77; code <= 80; ++code) {
        SCOPED_TRACE(::testing::Message() << "code " << code);
        // The copy is taken before either conversion runs, because both rewrite the word in place.
        // That is also why the source word is built afresh further down.
        cobj_format depth = linear_word(code, true), other = depth;
        ASSERT_EQ(cobj_format_to_depth_view(&depth), 0);
        EXPECT_TRUE(cobj_format_is_supported(&depth));
        EXPECT_EQ(visible_channels(depth), 1u);
        ASSERT_EQ(cobj_format_to_other_aspect_view(&other), 0);
        EXPECT_TRUE(cobj_format_is_supported(&other));
        cobj_format source = linear_word(code, true);
        EXPECT_EQ(cobj_format_get_plane_bits_per_block(&other, 0), cobj_format_get_plane_bits_per_block(&source, 0));
    }
    // The GPU takes 96 and 97 as 79 and 80: they describe the same storage.
    for (uint32_t code : {96u, 97u}) {
        const cobj_hw_format_desc &view = desc_of(linear_word(code));
        // Subtracting 17 takes 96 to 79 and 97 to 80.
        const cobj_hw_format_desc &gpu = desc_of(linear_word(code - 17));
        EXPECT_EQ(memcmp(&view, &gpu, sizeof view), 0) << "code " << code;
    }
    // Codes with a luma view are one-plane words the view applies to.
    for (uint32_t code : {224u, 225u, 226u, 227u, 232u, 233u, 241u, 242u}) {
        cobj_format f = linear_word(code);
        EXPECT_TRUE(cobj_format_is_supported(&f)) << "code " << code;
        EXPECT_EQ(cobj_format_get_plane_count(&f), 1u) << "code " << code;
        EXPECT_EQ(cobj_format_to_yuv_luma_view(&f), 0) << "code " << code;
    }
    // The YUV family 32-61 is YUV throughout; 56 is three 8-bit planes with
    // the chroma halved both ways.
    for (uint32_t code = 32; code <= 61; ++code) {
        cobj_format f = linear_word(code);
        EXPECT_TRUE(cobj_format_is_yuv(&f)) << "code " << code;
        EXPECT_TRUE(cobj_format_is_supported(&f)) << "code " << code;
    }
    cobj_format yuv420 = linear_word(56);
    ASSERT_EQ(cobj_format_get_plane_count(&yuv420), 3u);
    for (uint32_t p = 0; p < 3; ++p) {
        uint32_t block[3];
        cobj_format_get_plane_block_size(&yuv420, p, block);
        EXPECT_EQ(block[0], p ? 2u : 1u) << p;
        EXPECT_EQ(block[1], p ? 2u : 1u) << p;
        EXPECT_EQ(cobj_format_get_plane_bits_per_block(&yuv420, p), 8u) << p;
    }
    // Every other code the GPU pixel format keeps under a code is valid.
    for (uint32_t code = 1; code < 243; ++code) {
        // Left out are 27, the one-plane 420 storage code, the undescribed range and the YUV
        // family checked just above.
        if (code == 27 || (code >= 0x07 && code <= 0x10) || (code >= 32 && code <= 61))
            continue;
        cobj_format f = linear_word(code);
        // The code sits at bit 12 of the pixel format too, so a zero after the shift means the GPU
        // format keeps no code and nothing is required of it.
        if (cobj_format_to_hw_pixel_format(&f) >> 12 != 0) {
            EXPECT_TRUE(cobj_format_is_supported(&f)) << "code " << code;
        }
    }
}

// Code 0x5F is the constant format of id 216 and, with the depth-stencil
// bit, the depth view of the packed depth-stencil id 223.
TEST(CobjFormatDesc, ConstantCodeAndPackedDepthViewStayApart)
{
    // Starts from the id and not from a bare code, so the depth-stencil bit has to be set by the
    // format builder itself. The assertions stop the test if it is not.
    cobj_format packed = cobj_gpu_format_make_format(223, 1, 0, nullptr, 0);
    ASSERT_EQ(cobj_format_code(packed), 0x4Eu);
    ASSERT_TRUE((packed >> 27) & 1);
    cobj_format depth = packed;
    ASSERT_EQ(cobj_format_to_depth_view(&depth), 0);
    EXPECT_TRUE(cobj_format_is_supported(&depth));
    EXPECT_EQ(cobj_format_get_component_count(&depth), 1u);
    cobj_component_layout l;
    cobj_format_get_component_layout(&depth, &l);
    // The reported size includes padding: the depth channel has 24 significant bits, while the
    // texel stays 32 bits wide as in the packed source.
    EXPECT_EQ(l.channel[0].size - l.channel[0].padding, 24);
    EXPECT_EQ(l.channel[0].type, (uint32_t)COBJ_TYPE_UNORM);
    EXPECT_EQ(cobj_format_get_plane_bits_per_block(&depth, 0), 32u);
    // The depth view goes back to the packed code for the GPU, while the constant word below keeps
    // 0x5F. Losing the depth-stencil bit would make the two indistinguishable.
    EXPECT_EQ(cobj_format_to_hw_pixel_format(&depth) >> 12, 0x4Eu);

    uint32_t extra = 0;
    // The lookup result is combined with a layout here, since the words returned for an id
    // describe the format without one.
    cobj_format constant = cobj_gpu_format_get_hw_format_for_aspect(216, 0, &extra) | (cobj_format)COBJ_LAYOUT_LINEAR
                                                                                          << 23;
    ASSERT_EQ(cobj_format_code(constant), 0x5Fu);
    EXPECT_EQ(cobj_format_get_component_count(&constant), 0u);
    EXPECT_EQ(cobj_format_to_hw_pixel_format(&constant) >> 12, 0x5Fu);
}

} // namespace
