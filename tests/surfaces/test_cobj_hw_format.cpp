/*
 * Pins the exact 32-bit pixel format words that the cobj_hw and cobj_gpu_format functions produce:
 * a code in bits 12 to 19, an sRGB flag at bit 20 and a channel order in the low bits. One test
 * builds words straight from four selects. Another walks the whole id range and compares the
 * results with two references kept here, a table of swizzles and orders and a function that works
 * out the code. The remaining tests cover storage words, words made from component types, view
 * rewrites, aspects and siting. The helpers share no changing state, so the tests do not depend on
 * their order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Gathers the three outputs of one call. For a channel c that some select names, inv[c] is the
// position of that select.
struct made {
    uint32_t word;
    uint8_t swz[4], inv[4];
};

made make(uint8_t code, uint8_t srgb, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t from_swizzle)
{
    // Zeroed first, so an output the call leaves alone reads as 0 and not as stack garbage.
    made m{};
    cobj_hw_pixel_format_make(&m.word, code, srgb, r, g, b, a, m.swz, m.inv, from_swizzle);
    return m;
}

TEST(CobjHwFormat, MakeWordsAndOrders)
{
    EXPECT_EQ(make(0xBB, 0, 0, 1, 2, 3, 0).word, 0x0BB000u);
    EXPECT_EQ(make(0xBB, 1, 0, 1, 2, 3, 0).word, 0x1BB000u);

    made gbar = make(0xBB, 0, 1, 2, 3, 0, 0);
    // With selects 1, 2, 3, 0, channel 0 sits at position 3 and channel 1 at position 0, so the
    // inverse is 3, 0, 1, 2. The order 0x08 goes with that inverse.
    EXPECT_EQ(gbar.word & 0xFFF, 0x08u);
    EXPECT_EQ(gbar.inv[0], 3);
    EXPECT_EQ(gbar.inv[1], 0);
    EXPECT_EQ(gbar.inv[2], 1);
    EXPECT_EQ(gbar.inv[3], 2);
    // The same selects with from_swizzle set give order 0, so the flag must match the direction
    // the caller means.
    EXPECT_EQ(make(0xBB, 0, 1, 2, 3, 0, 1).word & 0xFFF, 0u);

    made lum = make(0xA3, 0, 0, 0, 0, 5, 1);
    EXPECT_EQ(lum.word & 0xFFF, 0xE3u);
    // Channel 0 is selected at positions 0, 1 and 2, and the last one wins, so its inverse is 2.
    // Channels 1 and 2 are not selected and get 4; channel 3 gets 5.
    const uint8_t lum_inv[4] = {2, 4, 4, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lum.inv[i], lum_inv[i]);
    EXPECT_EQ(make(0xA3, 0, 0, 0, 0, 5, 0).word & 0xFFF, 0x14u);

    // The order depends on the code too: selects 4, 4, 4, 5 give 0xE6 with code 0x5F but 0x10 with
    // 0xBB.
    EXPECT_EQ(make(0x5F, 0, 4, 4, 4, 5, 1).word & 0xFFF, 0xE6u);
    EXPECT_EQ(make(0xBB, 0, 4, 4, 4, 5, 1).word & 0xFFF, 0x10u);

    // A select of 6 in R changes nothing and yields no order.
    made bad = make(0xBB, 0, 6, 4, 4, 5, 1);
    EXPECT_EQ(bad.word & 0xFFF, 0u);
    EXPECT_EQ(bad.swz[0], 6);
    // No select names channel 0 here, and its inverse becomes 5, while the missing channel 1 gets
    // 4.
    EXPECT_EQ(bad.inv[0], 5);
    EXPECT_EQ(bad.inv[1], 4);
    EXPECT_EQ(bad.inv[3], 5);

    // Orders that look at the first select only.
    EXPECT_EQ(make(0xBB, 0, 0, 2, 1, 3, 1).word & 0xFFF, 0u);
    EXPECT_EQ(make(0xBB, 0, 3, 1, 0, 2, 1).word & 0xFFF, 0x0Au);
    EXPECT_EQ(make(0xBB, 0, 5, 2, 1, 0, 1).word & 0xFFF, 0x1Cu);
    EXPECT_EQ(make(0xBB, 0, 0, 0, 0, 1, 1).word & 0xFFF, 0xE4u);
    EXPECT_EQ(make(0xBB, 0, 4, 4, 4, 0, 1).word & 0xFFF, 0xE5u);
    EXPECT_EQ(make(0xBB, 0, 1, 1, 1, 5, 1).word & 0xFFF, 0u);
}

// The swizzle table of the ids, as the hardware words list it.
struct swizzle_group {
    // Both ends of a range are included: {54, 55} means ids 54 and 55, and {1, 1} is a single id.
    std::vector<std::pair<uint16_t, uint16_t>> ids;
    uint8_t swz[4], inv[4];
    // Low 12 bits of the view word. Ids with equal swizzles still need separate groups when this
    // differs: 240 and 258 both use 0, 1, 2, 3 but have orders 0x01 and 0x02.
    uint32_t order;
};

const std::vector<swizzle_group> &swizzle_groups()
{
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the run.
    static const std::vector<swizzle_group> groups = {
        {{{1, 1}}, {1, 0, 4, 5}, {1, 0, 4, 5}, 0x12},
        {{{2, 2}, {54, 55}, {58, 60}}, {3, 2, 1, 0}, {3, 2, 1, 0}, 0x0C},
        {{{3, 3}, {61, 62}}, {1, 2, 3, 0}, {3, 0, 1, 2}, 0x08},
        {{{4, 4}, {9, 10}, {47, 48}, {51, 53}, {64, 65}, {68, 69}}, {2, 1, 0, 3}, {2, 1, 0, 3}, 0x04},
        {{{5, 5},     {8, 8},     {11, 11},   {40, 46},   {70, 75},   {97, 103},  {125, 131},
          {147, 147}, {160, 163}, {168, 215}, {235, 235}, {237, 239}, {241, 242}, {244, 244},
          {247, 247}, {249, 249}, {251, 251}, {254, 254}, {256, 256}, {259, 262}, {234, 234}},
         {0, 1, 2, 3},
         {0, 1, 2, 3},
         0x00},
        {{{6, 6}, {33, 34}, {37, 39}, {228, 228}, {232, 232}}, {2, 1, 0, 5}, {2, 1, 0, 5}, 0x14},
        {{{7, 7}, {26, 32}, {63, 63}, {90, 96}, {118, 124}, {146, 146}, {148, 149}, {158, 159}, {226, 226}, {230, 230}},
         {0, 1, 2, 5},
         {0, 1, 2, 5},
         0x10},
        {{{12, 18}, {76, 82}, {104, 110}, {144, 144}, {150, 153}, {157, 157}, {164, 165}, {221, 221}, {224, 224}},
         {0, 4, 4, 5},
         {0, 4, 4, 5},
         0x10},
        {{{19, 25}, {83, 89}, {111, 117}, {145, 145}, {155, 156}, {166, 167}, {223, 223}},
         {0, 1, 4, 5},
         {0, 1, 4, 5},
         0x10},
        {{{216, 216}}, {4, 4, 4, 5}, {4, 4, 4, 5}, 0xE6},
        {{{217, 217}, {220, 220}}, {0, 0, 0, 5}, {2, 4, 4, 5}, 0xE3},
        {{{218, 218}}, {0, 0, 0, 1}, {2, 3, 4, 5}, 0xE4},
        {{{219, 219}}, {4, 4, 4, 0}, {3, 4, 4, 5}, 0xE5},
        {{{222, 222}, {225, 225}}, {1, 4, 4, 5}, {5, 0, 4, 5}, 0x12},
        {{{227, 227}, {231, 231}}, {1, 2, 3, 5}, {5, 0, 1, 2}, 0x18},
        {{{229, 229}, {233, 233}}, {3, 2, 1, 5}, {5, 2, 1, 0}, 0x1C},
        {{{236, 236}, {245, 245}}, {0, 1, 2, 3}, {0, 1, 2, 3}, 0x09},
        {{{240, 240}}, {0, 1, 2, 3}, {0, 1, 2, 3}, 0x01},
        {{{258, 258}}, {0, 1, 2, 3}, {0, 1, 2, 3}, 0x02},
        {{{263, 263}}, {0, 1, 2, 3}, {0, 1, 2, 3}, 0x04},
    };
    return groups;
}

// Hardware codes of the ids outside the field-rule families.
uint32_t expected_code(uint16_t id)
{
    static const struct {
        uint16_t lo, hi;
        uint8_t code;
    } rows[] = {
        {1, 1, 0xAA},     {2, 5, 0xBA},     {6, 7, 0x40},     {8, 9, 0x42},     {10, 11, 0x41},   {61, 62, 0xBB},
        {63, 64, 0x43},   {70, 70, 0x43},   {65, 65, 0x45},   {71, 71, 0x45},   {68, 68, 0x47},   {72, 72, 0x47},
        {74, 74, 0x47},   {69, 69, 0x49},   {73, 73, 0x49},   {75, 75, 0x49},   {144, 144, 0x51}, {145, 145, 0x52},
        {146, 146, 0x53}, {147, 147, 0x54}, {148, 148, 0x59}, {149, 149, 0x5B}, {150, 150, 0x4B}, {151, 151, 0x4D},
        {155, 156, 0x4D}, {220, 220, 0x4D}, {152, 152, 0x4C}, {157, 157, 0x4C}, {153, 153, 0x83}, {158, 159, 0x01},
        {160, 161, 0x13}, {162, 163, 0x03}, {164, 164, 0x02}, {165, 165, 0x11}, {166, 166, 0x04}, {167, 167, 0x12},
        {216, 216, 0x5F}, {217, 217, 0xA3}, {218, 218, 0x18}, {219, 219, 0x1A}, {221, 221, 0xA5}, {222, 222, 0x55},
        {223, 223, 0x4E}, {224, 224, 0x57}, {225, 225, 0x4F}, {226, 233, 0xBB}, {234, 234, 0xF1}, {235, 235, 0x22},
        {236, 236, 0x23}, {237, 237, 0x27}, {241, 241, 0x25}, {263, 263, 0x21}, {238, 240, 0x26}, {242, 242, 0x24},
        {262, 262, 0x24}, {244, 244, 0x32}, {251, 251, 0x32}, {245, 245, 0x33}, {247, 247, 0x36}, {249, 249, 0x34},
        {254, 254, 0x37}, {256, 256, 0x35}, {258, 258, 0x28}, {259, 259, 0x2A}, {260, 260, 0x2F}, {261, 261, 0x2E},
    };
    // The explicit rows are searched before the rules below. An id that matches nothing at all
    // yields 0.
    for (const auto &r : rows)
        if (id >= r.lo && id <= r.hi)
            return r.code;
    // Ids alternate within this range: even ones get 0x17 and odd ones 0x16. The odd ones are also
    // the ones is_srgb_id reports.
    if (id >= 168 && id <= 195)
        return (id - 168) & 1 ? 0x16 : 0x17;
    // Alternates as well, 0x15 for even ids and 0x14 for odd ones, but none of these carries the
    // sRGB flag.
    if (id >= 196 && id <= 215)
        return (id - 196) & 1 ? 0x14 : 0x15;
    // Families: 8-bit 12-60 and 16/32-bit 76-131, by name position.
    static const uint32_t type_of[7] = {5, 3, 4, 6, 4, 6, 0};
    if (id >= 12 && id <= 60) {
        static const uint32_t counts[7] = {1, 2, 3, 3, 4, 4, 4};
        // Seven ids per family: fam picks the component count and k the type. Id 46 gives fam 4
        // and k 6, so type 5 and four components: 5 << 5 | 3 << 3 | 3 = 0xBB.
        uint32_t fam = (id - 12) / 7, k = (id - 12) % 7;
        // Position 6 is the sRGB member of each family. It has the same type as position 0, so the
        // two differ in the flag and not in the code.
        uint32_t type = k == 6 ? 5 : type_of[k];
        return type << 5 | (counts[fam] - 1) << 3 | 3;
    }
    if (id >= 76 && id <= 131) {
        // Ids 76 to 103 and 104 to 131 are two blocks of 28, each with four component counts of
        // seven ids. Id 125 is 49 past the start, so n is 4 and k is 0, and the code is 5 << 5 | 3
        // << 3 | 5 = 0xBD.
        uint32_t wide = id >= 104, n = ((id - 76) % 28) / 7 + 1, k = (id - 76) % 7;
        // The last position uses size field 7 in both blocks, and the type tells them apart: 0xC7
        // for id 82, 0xA7 for id 110.
        if (k == 6)
            return (wide ? 5u : 6u) << 5 | (n - 1) << 3 | 7;
        return type_of[k] << 5 | (n - 1) << 3 | (wide ? 5 : 4);
    }
    return 0;
}

bool is_srgb_id(uint16_t id)
{
    static const uint16_t ids[] = {18, 25, 32, 39, 46, 53, 60, 62, 159, 161, 163, 230, 231, 232, 233};
    for (uint16_t x : ids)
        if (x == id)
            return true;
    // From 168 to 195 the odd ids are the sRGB ones, so they are found by parity and not listed
    // above.
    return id >= 168 && id <= 195 && ((id - 168) & 1);
}

TEST(CobjHwFormat, EveryIdGetsItsWordAndSwizzles)
{
    std::vector<int> seen(COBJ_GPU_FORMAT_COUNT, 0);
    for (const swizzle_group &g : swizzle_groups())
        for (auto r : g.ids)
            for (uint16_t id = r.first; id <= r.second; ++id) {
                SCOPED_TRACE(::testing::Message() << "id " << id);
                // Counts how many groups claim the id. The loop further down uses it to find both
                // gaps and duplicates.
                ++seen[id];
                uint8_t swz[4], inv[4];
                uint32_t view, storage;
                cobj_hw_pixel_format_build_for_id(id, swz, inv, &view, &storage);
                for (int i = 0; i < 4; ++i) {
                    EXPECT_EQ(swz[i], g.swz[i]) << "swizzle " << i;
                    EXPECT_EQ(inv[i], g.inv[i]) << "inverse " << i;
                }
                EXPECT_EQ(view & 0xFFF, g.order);
                EXPECT_EQ((view >> 12) & 0xFF, expected_code(id));
                // Reads two bits although the flag is one, so a stray bit 21 fails as well.
                EXPECT_EQ((view >> 20) & 3, is_srgb_id(id) ? 1u : 0u);
            }
    // Every id with a hardware format is in exactly one group; the others
    // get zeros.
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        // The outputs start non-zero, so an id without a hardware format passes only if the call
        // really writes the zeros. Ids 56 and 57 are such a case: expected_code has a value for
        // them, but no group lists them.
        uint8_t swz[4] = {9, 9, 9, 9}, inv[4] = {9, 9, 9, 9};
        uint32_t view = 1, storage = 1;
        cobj_hw_pixel_format_build_for_id(id, swz, inv, &view, &storage);
        if (seen[id] == 0) {
            EXPECT_EQ(view, 0u) << id;
            EXPECT_EQ(storage, 0u) << id;
            EXPECT_EQ(swz[0] | swz[3] | inv[0] | inv[3], 0) << id;
        } else {
            // A count of 2 means that two groups list the same id.
            EXPECT_EQ(seen[id], 1) << id;
            EXPECT_NE(view, 0u) << id;
        }
    }
    uint8_t swz[4], inv[4];
    uint32_t view, storage;
    cobj_hw_pixel_format_build_for_id(234, swz, inv, &view, &storage);
    // Compares the whole word, including the top bits that the masked checks above leave out.
    EXPECT_EQ(view, 0xF1000u);
}

TEST(CobjHwFormat, StorageWords)
{
    struct row {
        uint16_t id;
        uint32_t storage;
    };
    // The storage word may use another code than the view word. Id 105 has view code 0x65 but
    // storage code 0xC5, and id 125 goes from 0xBD to 0x9D. Ids 40 and 46 keep their code, and 46
    // also keeps its sRGB flag.
    static const row rows[] = {
        {105, 0x0C5010}, {112, 0x0CD010}, {119, 0x0D5010}, {126, 0x0DD000}, {111, 0x08D010}, {118, 0x095010},
        {125, 0x09D000}, {104, 0x0A5010}, {151, 0x05E010}, {220, 0x05E0E3}, {216, 0x083010}, {239, 0x01B000},
        {260, 0x02B000}, {261, 0x02C000}, {262, 0x022000}, {40, 0x0BB000},  {46, 0x1BB000},
    };
    for (const row &r : rows) {
        uint8_t swz[4], inv[4];
        uint32_t view, storage;
        cobj_hw_pixel_format_build_for_id(r.id, swz, inv, &view, &storage);
        EXPECT_EQ(storage, r.storage) << r.id;
        // Stored codes are valid surface codes.
        cobj_format f = (cobj_format)storage | (cobj_format)COBJ_LAYOUT_TILED << 23;
        EXPECT_TRUE(cobj_format_is_supported(&f)) << r.id;
    }
}

TEST(CobjHwFormat, SmallProducers)
{
    EXPECT_EQ(cobj_hw_format_unused_attribute(), 0x5F0E7u);
    EXPECT_EQ(cobj_hw_format_depth24_storage(), 0x5E000u);
    EXPECT_EQ(cobj_hw_format_for_component_type(17, 4, 1), 0xBB000u);
    // Three components or fewer add order 0x10, while four leave the order at 0.
    EXPECT_EQ(cobj_hw_format_for_component_type(17, 3, 1), 0xB3010u);
    EXPECT_EQ(cobj_hw_format_for_component_type(9, 2, 0), 0xCF010u);
    EXPECT_EQ(cobj_hw_format_for_component_type(13, 1, 0), 0xA5010u);
    EXPECT_EQ(cobj_hw_format_for_component_type(6, 4, 1), 0u);
    EXPECT_EQ(cobj_hw_format_for_component_type(1, 4, 1), 0u); // outside the tables
    EXPECT_EQ(cobj_hw_format_for_component_type(21, 1, 1), 0u);
    EXPECT_EQ(cobj_hw_format_for_special_type(4, 3), 0xD7010u);
    EXPECT_EQ(cobj_hw_format_for_special_type(5, 4), 0xBF000u);
    // The order follows from the count even where the type has no code, so this result is non-zero
    // with a code of 0.
    EXPECT_EQ(cobj_hw_format_for_special_type(7, 2), 0x10u);
    EXPECT_EQ(cobj_hw_format_for_special_type(7, 4), 0u);
    EXPECT_EQ(cobj_hw_format_uint32_vector(1), 0x085010u);
    EXPECT_EQ(cobj_hw_format_uint32_vector(4), 0x09D000u);
    // Counts outside 1 to 4 give 0 instead of a shifted-out code.
    EXPECT_EQ(cobj_hw_format_uint32_vector(0), 0u);
    EXPECT_EQ(cobj_hw_format_uint32_vector(5), 0u);
}

TEST(CobjHwFormat, ApplyView)
{
    struct row {
        uint32_t in;
        uint8_t kind;
        uint32_t out;
    };
    // Kind 0 changes nothing. Kind 1 swaps the code and drops an sRGB flag that was set. Kinds 2
    // and 3 set the flag, and kind 2 also changes the order: 0x00 becomes 0x10 and 0xF8 becomes
    // 0x08, with the low four bits kept.
    static const row rows[] = {
        {0x17000, 0, 0x17000},  {0x17000, 1, 0x3E000},  {0x117000, 1, 0x3E000}, {0x17000, 2, 0x13E010},
        {0x15000, 2, 0x13F010}, {0x15000, 3, 0x13F000}, {0xBB000, 3, 0x1BB000}, {0x170F8, 2, 0x13E008},
    };
    for (const row &r : rows) {
        uint32_t w = r.in;
        cobj_hw_pixel_format_apply_view(&w, r.kind);
        EXPECT_EQ(w, r.out) << std::hex << r.in << " kind " << int(r.kind);
    }
    // The HDR view matches the surface word's derived view.
    cobj_format f = (cobj_format)0x17 << 12;
    ASSERT_EQ(cobj_format_to_astc_hdr_view(&f), 0);
    uint32_t w = 0x17000;
    cobj_hw_pixel_format_apply_view(&w, 2);
    EXPECT_EQ(w, (uint32_t)f);
}

TEST(CobjHwFormat, AspectsViewsAndSiting)
{
    // Starts at a value neither call returns, so the 3 and the 0 below must both have been
    // written.
    uint32_t extra = 9;
    EXPECT_EQ(cobj_gpu_format_get_hw_format_for_aspect(155, 4, &extra), 0x083010u);
    EXPECT_EQ(extra, 3u);
    EXPECT_EQ(cobj_gpu_format_get_hw_format_for_aspect(155, 2, &extra), 0x04D010u);
    EXPECT_EQ(extra, 0u);
    // For id 40 the aspect makes no difference, and the plain word comes back.
    EXPECT_EQ(cobj_gpu_format_get_hw_format_for_aspect(40, 4, &extra), 0x0BB000u);

    const uint8_t req[4] = {3, 2, 1, 0};
    uint32_t out[4];
    // Aspect 4 of id 155 is viewed with the word of id 222, and aspect 1 with that of id 151.
    EXPECT_EQ(cobj_gpu_format_get_view_swizzle(155, 4, req, out), cobj_gpu_format_get_hw_format(222));
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(cobj_gpu_format_get_view_swizzle(155, 1, req, out), cobj_gpu_format_get_hw_format(151));
    // The view word replaces code 0xF1, which id 234 has otherwise, with 0x28.
    EXPECT_EQ(cobj_gpu_format_get_view_swizzle(234, 1, req, out), 0x28000u);
    EXPECT_EQ(cobj_gpu_format_get_view_swizzle(238, 1, req, out), cobj_gpu_format_get_hw_format(238));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], i); // YUV ids keep their own swizzle

    cobj_yuv_sampler_info s{238, 1, 0};
    uint32_t word = 0, swz[4] = {7, 7, 7, 7};
    cobj_hw_pixel_format_with_siting(&word, &s, swz);
    // Siting 1 shows up as 0x400 on top of the plain word 0x026000 of id 238.
    EXPECT_EQ(word, 0x026400u);
    EXPECT_EQ(swz[0], 2u);
    EXPECT_EQ(swz[1], 0u);
    EXPECT_EQ(swz[2], 1u);
    EXPECT_EQ(swz[3], 3u);
    s = {240, 3, 1};
    // Reset to a marker, because the call for id 240 must leave the swizzle alone, unlike the one
    // for id 238.
    swz[0] = 7;
    cobj_hw_pixel_format_with_siting(&word, &s, swz);
    EXPECT_EQ(word, 0x026601u);
    EXPECT_EQ(swz[0], 7u);
    s = {240, 4, 1};
    cobj_hw_pixel_format_with_siting(&word, &s, swz);
    // Siting 4 adds no bits, so what remains is the code 0x26 and the order 0x01 that the table
    // gives id 240.
    EXPECT_EQ(word, 0x026001u);
}

} // namespace
