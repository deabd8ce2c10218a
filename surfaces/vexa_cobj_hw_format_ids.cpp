// The hardware words and swizzles of every format id, from a compile-time
// table of (code, swizzle pattern, sRGB, YUV order) per id.

#include <stddef.h>

#include <array>

#include "surfaces/vexa_cobj_gpu_format_internal.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Holds the hardware code, channel pattern, sRGB bit and YUV order of each format id in a table
// computed at compile time, and turns an entry into the view word, the storage word and the two
// swizzles. The table is built in two passes, codes first and channel patterns second, and an id
// needs both to count as having a hardware format. The runtime function starts from zeroed
// outputs, then derives the storage word from the view word by swapping the code field where the
// two differ.
constexpr size_t kIds = 267;

// The values index the pattern table below, so both must keep the same order. The empty pattern
// has to stay 0, because zero-initialised entries rely on it to mean no format.
enum pattern : uint8_t {
    P_NONE, // no hardware format
    P_RGBA,
    P_ABGR,
    P_GBAR,
    P_BGRA,
    P_BGR1,
    P_RGB1,
    P_R001,
    P_RG01,
    P_GR01,
    P_0001,
    P_RRR1,
    P_RRRG,
    P_000R,
    P_G001,
    P_GBA1,
    P_ABG1,
    P_YUV, // swizzle R, G, B, A with the order given directly
};

// Each row gives the source for R, G, B and A as channel selects: 0-3 pick a stored channel, 4 is
// constant zero and 5 is constant one.
constexpr uint8_t kPatterns[][4] = {
    {0, 0, 0, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}, {2, 1, 0, 5},
    {0, 1, 2, 5}, {0, 4, 4, 5}, {0, 1, 4, 5}, {1, 0, 4, 5}, {4, 4, 4, 5}, {0, 0, 0, 5},
    {0, 0, 0, 1}, {4, 4, 4, 0}, {1, 4, 4, 5}, {1, 2, 3, 5}, {3, 2, 1, 5}, {0, 1, 2, 3},
};

// The order field is read only for entries with the YUV pattern; the others get their order bits
// from the swizzle or its inverse.
struct id_entry {
    uint8_t code;
    uint8_t pattern;
    uint8_t srgb;
    uint8_t yuv_order;
};

// Field-rule code: type (0b011 SNORM, 0b100 UINT, 0b101 UNORM, 0b110 SINT),
// count and width (3 8-bit, 4 16-bit, 5 32-bit, 7 float).
constexpr uint8_t field(uint32_t type, uint32_t count, uint32_t width)
{
    return (uint8_t)(type << 5 | (count - 1) << 3 | width);
}

enum : uint32_t { SNORM = 3, UINT = 4, UNORM = 5, SINT = 6 };

struct builder {
    std::array<id_entry, kIds> t{};

    constexpr void set(uint32_t id, uint8_t code, uint8_t pat, uint8_t srgb = 0)
    {
        t[id].code = code;
        t[id].pattern = pat;
        t[id].srgb = srgb;
    }
    // Includes both ends and sets only the pattern, so codes assigned earlier stay in place.
    constexpr void range(uint32_t lo, uint32_t hi, uint8_t pat)
    {
        for (uint32_t id = lo; id <= hi; ++id)
            t[id].pattern = pat;
    }
};

constexpr std::array<id_entry, kIds> build()
{
    builder b;
    // Families in the order UNORM, SNORM, USCALED, SSCALED, UINT, SINT and
    // then SRGB (8-bit) or SFLOAT (16-, 32-bit); scaled ids take the
    // integer codes.
    constexpr uint32_t types[6] = {UNORM, SNORM, UINT, SINT, UINT, SINT};
    // First id and channel count of each 8-bit family; the two lists run in parallel. Two families
    // have three channels and three have four because they differ in channel order, which the
    // patterns add later.
    constexpr uint32_t first8[7] = {12, 19, 26, 33, 40, 47, 54};
    constexpr uint32_t count8[7] = {1, 2, 3, 3, 4, 4, 4};
    for (uint32_t f = 0; f < 7; ++f) {
        for (uint32_t i = 0; i < 6; ++i)
            b.t[first8[f] + i].code = field(types[i], count8[f], 3);
        b.t[first8[f] + 6].code = field(UNORM, count8[f], 3);
        b.t[first8[f] + 6].srgb = 1;
    }
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t n = 1; n <= 4; ++n) {
            // Families are seven ids apart: 32-bit with three channels starts at 104 + 2 * 7 = 118
            // and ends with its float at 124.
            uint32_t first = (w ? 104 : 76) + (n - 1) * 7;
            for (uint32_t i = 0; i < 6; ++i)
                b.t[first + i].code = field(types[i], n, w ? 5 : 4);
            // Both float sizes share width 7 and are told apart by the type bits: id 82 (16-bit)
            // gets 0xC7 and id 110 (32-bit) gets 0xA7.
            b.t[first + 6].code = w ? field(UNORM, n, 7) : field(SINT, n, 7);
        }
    b.t[61].code = b.t[62].code = 0xBB;
    b.t[62].srgb = 1;
    for (uint32_t id = 226; id <= 233; ++id) {
        b.t[id].code = 0xBB;
        b.t[id].srgb = id >= 230;
    }
    b.t[1].code = 0xAA;
    for (uint32_t id = 2; id <= 5; ++id)
        b.t[id].code = 0xBA;
    b.t[6].code = b.t[7].code = 0x40;
    b.t[8].code = b.t[9].code = 0x42;
    b.t[10].code = b.t[11].code = 0x41;
    b.t[63].code = b.t[64].code = b.t[70].code = 0x43;
    b.t[65].code = b.t[71].code = 0x45;
    b.t[68].code = b.t[72].code = b.t[74].code = 0x47;
    b.t[69].code = b.t[73].code = b.t[75].code = 0x49;
    for (uint32_t n = 0; n < 4; ++n)
        b.t[144 + n].code = (uint8_t)(0x51 + n);
    b.t[148].code = 0x59;
    b.t[149].code = 0x5B;
    b.t[150].code = 0x4B;
    b.t[151].code = b.t[155].code = b.t[156].code = b.t[220].code = 0x4D;
    b.t[152].code = b.t[157].code = 0x4C;
    b.t[153].code = 0x83;
    constexpr uint8_t etc[10] = {0x01, 0x01, 0x13, 0x13, 0x03, 0x03, 0x02, 0x11, 0x04, 0x12};
    for (uint32_t i = 0; i < 10; ++i)
        b.t[158 + i].code = etc[i];
    b.t[159].srgb = b.t[161].srgb = b.t[163].srgb = 1;
    // Even offsets are linear and odd ones sRGB; up to 195 the sRGB bit is set as well as the
    // separate code.
    for (uint32_t id = 168; id <= 195; ++id) {
        bool srgb = (id - 168) & 1;
        b.t[id].code = srgb ? 0x16 : 0x17;
        b.t[id].srgb = srgb;
    }
    // Three-dimensional sRGB ASTC is told by its code alone.
    for (uint32_t id = 196; id <= 215; ++id)
        b.t[id].code = ((id - 196) & 1) ? 0x14 : 0x15;
    constexpr uint8_t misc[10] = {0x5F, 0xA3, 0x18, 0x1A, 0x4D, 0xA5, 0x55, 0x4E, 0x57, 0x4F};
    for (uint32_t i = 0; i < 10; ++i)
        b.t[216 + i].code = misc[i];
    b.t[234].code = 0xF1;
    constexpr struct {
        uint16_t id;
        uint8_t code;
    } yuv[] = {
        {235, 0x22}, {236, 0x23}, {237, 0x27}, {238, 0x26}, {239, 0x26}, {240, 0x26}, {241, 0x25},
        {242, 0x24}, {244, 0x32}, {245, 0x33}, {247, 0x36}, {249, 0x34}, {251, 0x32}, {254, 0x37},
        {256, 0x35}, {258, 0x28}, {259, 0x2A}, {260, 0x2F}, {261, 0x2E}, {262, 0x24}, {263, 0x21},
    };
    // Several ids share a code, such as 238, 239 and 240 with 0x26. Of these, 240 differs by its
    // order value and 239 by its storage code.
    for (const auto &y : yuv) {
        b.t[y.id].code = y.code;
        b.t[y.id].pattern = P_YUV;
    }
    b.t[236].yuv_order = b.t[245].yuv_order = 0x09;
    b.t[240].yuv_order = 0x01;
    b.t[258].yuv_order = 0x02;
    b.t[263].yuv_order = 0x04;

    // Ids left out of these ranges keep the empty pattern even if they were given a code above.
    // Ids 35 and 36, for instance, get codes from the 8-bit loop but still end up without a
    // hardware format.
    b.range(1, 1, P_GR01);
    b.range(2, 2, P_ABGR);
    b.range(54, 55, P_ABGR);
    b.range(58, 60, P_ABGR);
    b.range(3, 3, P_GBAR);
    b.range(61, 62, P_GBAR);
    b.range(4, 4, P_BGRA);
    b.range(9, 10, P_BGRA);
    b.range(47, 48, P_BGRA);
    b.range(51, 53, P_BGRA);
    b.range(64, 65, P_BGRA);
    b.range(68, 69, P_BGRA);
    b.range(5, 5, P_RGBA);
    b.range(8, 8, P_RGBA);
    b.range(11, 11, P_RGBA);
    b.range(40, 46, P_RGBA);
    b.range(70, 75, P_RGBA);
    b.range(97, 103, P_RGBA);
    b.range(125, 131, P_RGBA);
    b.range(147, 147, P_RGBA);
    b.range(160, 215, P_RGBA);
    b.range(6, 6, P_BGR1);
    b.range(33, 34, P_BGR1);
    b.range(37, 39, P_BGR1);
    b.range(228, 228, P_BGR1);
    b.range(232, 232, P_BGR1);
    b.range(7, 7, P_RGB1);
    b.range(26, 32, P_RGB1);
    b.range(63, 63, P_RGB1);
    b.range(90, 96, P_RGB1);
    b.range(118, 124, P_RGB1);
    b.range(146, 146, P_RGB1);
    b.range(148, 149, P_RGB1);
    b.range(158, 159, P_RGB1);
    b.range(226, 226, P_RGB1);
    b.range(230, 230, P_RGB1);
    b.range(12, 18, P_R001);
    b.range(76, 82, P_R001);
    b.range(104, 110, P_R001);
    b.range(144, 144, P_R001);
    b.range(150, 153, P_R001);
    b.range(157, 157, P_R001);
    b.range(164, 165, P_R001);
    b.range(221, 221, P_R001);
    b.range(224, 224, P_R001);
    b.range(19, 25, P_RG01);
    b.range(83, 89, P_RG01);
    b.range(111, 117, P_RG01);
    b.range(145, 145, P_RG01);
    b.range(155, 156, P_RG01);
    b.range(166, 167, P_RG01);
    b.range(223, 223, P_RG01);
    b.range(216, 216, P_0001);
    b.range(217, 217, P_RRR1);
    b.range(220, 220, P_RRR1);
    b.range(218, 218, P_RRRG);
    b.range(219, 219, P_000R);
    b.range(222, 222, P_G001);
    b.range(225, 225, P_G001);
    b.range(227, 227, P_GBA1);
    b.range(231, 231, P_GBA1);
    b.range(229, 229, P_ABG1);
    b.range(233, 233, P_ABG1);
    b.range(234, 234, P_RGBA);

    // Clears entries the shared predicate rejects, so this table cannot offer a format that the
    // template's flag rules treat as absent.
    for (uint32_t id = 0; id < kIds; ++id)
        if (!cobjp_id_has_hw_format(id))
            b.t[id] = {};
    return b.t;
}

constexpr std::array<id_entry, kIds> kEntries = build();

// Views whose order is read from the swizzle: the replicated channels.
bool order_from_swizzle(uint32_t id)
{
    return (id >= 216 && id <= 220) || id == 222 || id == 225;
}

// Storage code where it differs from the view code.
uint32_t storage_code(uint32_t id, uint32_t code)
{
    switch (id) {
    case 105:
    case 112:
    case 119:
    case 126:
        return code + 0x60; // 32-bit SNORM kept in the SINT code
    case 111:
    case 118:
    case 125:
        return code - 0x20; // 32-bit UNORM kept in the UINT code
    case 151:
    case 220:
        return 0x5E;
    case 239:
        return 0x1B;
    case 260:
        return 0x2B;
    case 261:
        return 0x2C;
    case 262:
        return 0x22;
    default:
        return code;
    }
}

} // namespace

void cobj_hw_pixel_format_build_for_id(uint16_t id, uint8_t swizzle[4], uint8_t inverse[4], uint32_t *view,
                                       uint32_t *storage)
{
    *view = 0;
    *storage = 0;
    for (int i = 0; i < 4; ++i)
        swizzle[i] = inverse[i] = 0;
    // The upper bound also keeps the index inside the table. Ids 264-266 have entries but always
    // return zeros.
    if (id < 1 || id > 263 || kEntries[id].pattern == P_NONE)
        return;
    const id_entry &e = kEntries[id];
    const uint8_t *p = kPatterns[e.pattern];
    uint32_t word;
    cobj_hw_pixel_format_make(&word, e.code, e.srgb, p[0], p[1], p[2], p[3], swizzle, inverse, order_from_swizzle(id));
    // The order bits made from the swizzle mean nothing for YUV, so all twelve are replaced by the
    // listed order value.
    if (e.pattern == P_YUV)
        word = (word & ~0xFFFu) | e.yuv_order;
    *view = word;
    if (id == 216) {
        // The constant format is backed by one R8_UINT texel.
        uint8_t s[4], inv[4];
        uint32_t r8_view;
        // Recurses once, with id 16, only for its storage word. The scratch arrays keep id 16's
        // swizzles from overwriting those already made for 216.
        cobj_hw_pixel_format_build_for_id(16, s, inv, &r8_view, storage);
        return;
    }
    *storage = (word & ~0xFF000u) | storage_code(id, e.code) << 12;
}
