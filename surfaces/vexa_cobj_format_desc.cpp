// The static descriptors of the hardware format codes, built at compile time:
// codes 0x60 and up from the three fields of the code (type, count, width),
// every other code from its row below. Every code the pixel-format, view and
// component rules of the format word name has a row; the block-compressed
// codes 0x07-0x10, which no rule or format id reaches, stay zero, that is
// not valid.

#include <stddef.h>

#include <array>

#include "surfaces/vexa_cobj_format.h"

namespace {

constexpr size_t kMainCodes = 243;

struct comp_desc {
    uint8_t bits;
    uint8_t padding;
};

struct plane_desc {
    uint8_t width;
    uint8_t height;
    uint16_t bits;
};

constexpr cobj_hw_format_desc desc(uint16_t flags, uint32_t type, uint8_t ncomp, comp_desc c0, comp_desc c1,
                                   comp_desc c2, comp_desc c3, plane_desc p0, plane_desc p1 = {}, plane_desc p2 = {},
                                   uint8_t sub_x = 0, uint8_t sub_y = 0)
{
    cobj_hw_format_desc d{};
    d.flags = flags;
    d.component_count = ncomp;
    d.comp[0] = {c0.bits, c0.padding};
    d.comp[1] = {c1.bits, c1.padding};
    d.comp[2] = {c2.bits, c2.padding};
    d.comp[3] = {c3.bits, c3.padding};
    d.data_type = type;
    d.plane[0] = {p0.width, p0.height, p0.bits};
    d.plane[1] = {p1.width, p1.height, p1.bits};
    d.plane[2] = {p2.width, p2.height, p2.bits};
    d.plane_count = (uint8_t)(1 + (p1.width != 0) + (p2.width != 0));
    d.sub_x = sub_x;
    d.sub_y = sub_y;
    // Conversions and render targets work on whole chroma samples: the unit
    // is the chroma footprint of subsampled formats and one block otherwise.
    if (d.plane_count > 1) {
        d.chunk_width = d.align_width = (uint8_t)(1u << sub_x);
        d.chunk_height = d.align_height = (uint8_t)(1u << sub_y);
    } else {
        d.chunk_width = d.align_width = p0.width;
        d.chunk_height = d.align_height = p0.height;
    }
    return d;
}

constexpr comp_desc c(uint8_t bits, uint8_t padding = 0)
{
    return {bits, padding};
}
constexpr comp_desc none{0, 0};
constexpr plane_desc px(uint16_t bits)
{
    return {1, 1, bits};
}

constexpr uint16_t V = COBJ_HWF_VALID;
constexpr uint16_t BC = COBJ_HWF_VALID | COBJ_HWF_BLOCK_COMPRESSED;
constexpr uint16_t YUV = COBJ_HWF_VALID | COBJ_HWF_YUV;
constexpr uint16_t YUV_PLANES = COBJ_HWF_VALID | COBJ_HWF_YUV | COBJ_HWF_PLAIN | COBJ_HWF_QFRC;

// A code of 0x60 and up from its fields: bits 5-7 data type, 3-4 count - 1,
// 0-2 width. Zero when the combination names no format.
constexpr cobj_hw_format_desc field_desc(uint32_t code)
{
    uint32_t type_bits = code >> 5, n = ((code >> 3) & 3) + 1, w = code & 7;
    uint32_t type = 0;
    switch (type_bits) {
    case 3:
        type = COBJ_TYPE_SNORM;
        break;
    case 4:
        type = COBJ_TYPE_UINT;
        break;
    case 5:
        type = COBJ_TYPE_UNORM;
        break;
    case 6:
        type = COBJ_TYPE_SINT;
        break;
    default:
        return {};
    }
    uint8_t bits = 0;
    uint16_t flags = COBJ_HWF_VALID | COBJ_HWF_PLAIN;
    switch (w) {
    case 2: // 4-bit components come only as whole bytes and are packed
        if (n != 2 && n != 4)
            return {};
        bits = 4;
        flags = COBJ_HWF_VALID;
        break;
    case 3:
        bits = 8;
        break;
    case 4:
        bits = 16;
        break;
    case 5:
        bits = 32;
        break;
    case 7: // 16-bit float carries the signed-integer type, 32-bit float the unorm one
        if (type == COBJ_TYPE_SINT)
            bits = 16;
        else if (type == COBJ_TYPE_UNORM)
            bits = 32;
        else
            return {};
        type = COBJ_TYPE_FLOAT;
        break;
    default:
        return {};
    }
    comp_desc cs[4] = {none, none, none, none};
    for (uint32_t i = 0; i < n; ++i)
        cs[i] = c(bits);
    // The 8-bit unorm family and RGBA4 are what the framebuffer compressions
    // take; the fixed-rate one takes the 8-bit unorm family only.
    if (type == COBJ_TYPE_UNORM && bits == 8)
        flags |= COBJ_HWF_QFBC | COBJ_HWF_QFRC;
    if (code == 0xBA)
        flags |= COBJ_HWF_QFBC;
    return desc(flags, type, (uint8_t)n, cs[0], cs[1], cs[2], cs[3], px((uint16_t)(bits * n)));
}

struct special_row {
    uint8_t code;
    cobj_hw_format_desc d;
};

constexpr plane_desc blk4(uint16_t bits)
{
    return {4, 4, bits};
}

constexpr special_row kSpecial[] = {
    // ETC2 and EAC
    {0x01, desc(BC, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, blk4(64))},
    {0x02, desc(BC, COBJ_TYPE_UNORM, 1, c(11), none, none, none, blk4(64))},
    {0x03, desc(BC, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x04, desc(BC, COBJ_TYPE_UNORM, 2, c(11), c(11), none, none, blk4(128))},
    // The two EAC channels read as luminance and alpha.
    {0x05, desc(BC, COBJ_TYPE_UNORM, 4, c(11), none, none, c(11), blk4(128))},
    {0x06, desc(BC, COBJ_TYPE_SNORM, 4, c(11), none, none, c(11), blk4(128))},
    {0x11, desc(BC, COBJ_TYPE_SNORM, 1, c(11), none, none, none, blk4(64))},
    {0x12, desc(BC, COBJ_TYPE_SNORM, 2, c(11), c(11), none, none, blk4(128))},
    {0x13, desc(BC, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(1), blk4(64))},
    // ASTC: the block footprint comes from the word
    {0x14, desc(BC | COBJ_HWF_ASTC_3D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x15, desc(BC | COBJ_HWF_ASTC_3D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x16, desc(BC | COBJ_HWF_ASTC_2D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x17, desc(BC | COBJ_HWF_ASTC_2D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x3E, desc(BC | COBJ_HWF_ASTC_2D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    {0x3F, desc(BC | COBJ_HWF_ASTC_3D, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), blk4(128))},
    // Luminance-alpha and alpha keep luminance in c0 and alpha in c3.
    {0x18, desc(V, COBJ_TYPE_UNORM, 4, c(8), none, none, c(8), px(16))},
    {0x19, desc(V, COBJ_TYPE_UNORM, 4, c(16), none, none, c(16), px(32))},
    {0x1A, desc(V, COBJ_TYPE_ZERO, 4, none, none, none, c(8), px(8))},
    // YUV
    {0x1B, desc(YUV | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, {2, 2, 48})},
    {0x1C, desc(V, COBJ_TYPE_UINT, 1, c(10), none, none, none, {4, 1, 40})},
    {0x1D, desc(V, COBJ_TYPE_UNORM, 1, c(10), none, none, none, {4, 1, 40})},
    {0x1E, desc(V, COBJ_TYPE_SNORM, 1, c(10), none, none, none, {4, 1, 40})},
    {0x1F, desc(V, COBJ_TYPE_SINT, 1, c(10), none, none, none, {4, 1, 40})},
    // Packed 4:4:4 8-bit YUV, which has one sample order only.
    {0x20, desc(YUV, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(24))},
    {0x21, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), px(32))},
    {0x22, desc(YUV | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, {2, 1, 32})},
    {0x23, desc(YUV, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, {2, 1, 32})},
    {0x24,
     desc(YUV_PLANES | COBJ_HWF_LAYOUT_15, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), {2, 1, 16}, {}, 1, 0)},
    {0x25, desc(YUV_PLANES, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), {2, 1, 8}, {2, 1, 8}, 1, 0)},
    {0x26,
     desc(YUV_PLANES | COBJ_HWF_LAYOUT_14, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), {2, 2, 16}, {}, 1, 1)},
    {0x27, desc(YUV_PLANES, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), {2, 2, 8}, {2, 2, 8}, 1, 1)},
    {0x28, desc(YUV, COBJ_TYPE_UNORM, 4, c(10), c(10), c(10), c(2), px(32))},
    {0x29, desc(YUV, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10, 2), none, px(32))},
    {0x2A, desc(YUV, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {2, 2, 64})},
    {0x2B, desc(YUV | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {4, 2, 120})},
    {0x2C, desc(YUV | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {2, 1, 40})},
    {0x2D, desc(YUV, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {2, 1, 40})},
    {0x2E, desc(YUV, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {4, 1, 40}, {4, 1, 40}, {}, 1, 0)},
    {0x2F, desc(YUV, COBJ_TYPE_UNORM, 3, c(10), c(10), c(10), none, {4, 1, 40}, {4, 2, 40}, {}, 1, 1)},
    // Packed 4:4:4 in 16-bit containers, with and without alpha.
    {0x30, desc(YUV, COBJ_TYPE_UNORM, 4, c(16), c(16), c(16), c(16), px(64))},
    {0x31, desc(YUV, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(48))},
    {0x32, desc(YUV, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, {2, 1, 64})},
    {0x33, desc(YUV, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, {2, 1, 64})},
    {0x34, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM_HIGH, 3, c(10, 6), c(10, 6), c(10, 6), none, px(16), {2, 1, 32},
                {}, 1, 0)},
    {0x35, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(16), {2, 1, 32}, {}, 1, 0)},
    {0x36, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM_HIGH, 3, c(10, 6), c(10, 6), c(10, 6), none, px(16), {2, 2, 32},
                {}, 1, 1)},
    {0x37, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(16), {2, 2, 32}, {}, 1, 1)},
    // Three 8-bit planes, chroma halved both ways; the GPU samples each plane
    // as R8.
    {0x38, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), {2, 2, 8}, {2, 2, 8}, 1, 1)},
    // Three full-size 8-bit planes, which the GPU cannot sample.
    {0x39, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), px(8), px(8))},
    // Three-plane forms in 16-bit containers, and two-plane 4:4:4 8-bit.
    {0x3A,
     desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(16), {2, 2, 16}, {2, 2, 16}, 1, 1)},
    {0x3B,
     desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(16), {2, 1, 16}, {2, 1, 16}, 1, 0)},
    {0x3C, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(16), c(16), c(16), none, px(16), px(16), px(16))},
    {0x3D, desc(YUV | COBJ_HWF_PLAIN, COBJ_TYPE_UNORM, 3, c(8), c(8), c(8), none, px(8), px(16))},
    // Packed colour
    {0x40, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 3, c(5), c(6), c(5), none, px(16))},
    {0x41, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 4, c(5), c(5), c(5), c(1), px(16))},
    // Listed from the low end: the reversal puts red in the top bits.
    {0x42, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_UNORM, 4, c(1), c(5), c(5), c(5), px(16))},
    {0x43, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 4, c(10), c(10), c(10), c(2), px(32))},
    {0x45, desc(V, COBJ_TYPE_SNORM, 4, c(10), c(10), c(10), c(2), px(32))},
    {0x47, desc(V, COBJ_TYPE_UINT, 4, c(10), c(10), c(10), c(2), px(32))},
    {0x49, desc(V, COBJ_TYPE_SINT, 4, c(10), c(10), c(10), c(2), px(32))},
    // The same four with the 2-bit channel at the low end.
    {0x44, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_UNORM, 4, c(2), c(10), c(10), c(10), px(32))},
    {0x46, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_SNORM, 4, c(2), c(10), c(10), c(10), px(32))},
    {0x48, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_UINT, 4, c(2), c(10), c(10), c(10), px(32))},
    {0x4A, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_SINT, 4, c(2), c(10), c(10), c(10), px(32))},
    // Depth and stencil
    {0x4B, desc(V | COBJ_HWF_PLAIN | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 1, c(16), none, none, none, px(16))},
    {0x4C, desc(V | COBJ_HWF_PLAIN | COBJ_HWF_QFBC, COBJ_TYPE_FLOAT, 1, c(32), none, none, none, px(32))},
    {0x4D, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    {0x4E, desc(V, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    {0x4F, desc(V, COBJ_TYPE_ZERO, 3, none, c(8), none, none, px(8))},
    {0x55, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    {0x57, desc(V, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    {0x5E, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    // Aspect views of the depth-stencil codes 0x4E-0x50, on their storage:
    // the depth of 0x4E with the stencil hidden, the depth of 0x50, and the
    // stencil of 0x4F and 0x50 under the codes the GPU knows as theirs.
    {0x56, desc(V, COBJ_TYPE_UNORM, 2, c(24), c(8), none, none, px(32))},
    {0x58, desc(V, COBJ_TYPE_ZERO, 2, c(8, 24), c(32), none, none, px(64))},
    {0x60, desc(V, COBJ_TYPE_ZERO, 3, none, c(8), none, none, px(8))},
    {0x61, desc(V, COBJ_TYPE_ZERO, 3, none, c(8, 24), c(32), none, px(64))},
    // Depth 32 float with stencil 8 in one 64-bit texel.
    {0x50, desc(V, COBJ_TYPE_ZERO, 3, none, c(8, 24), c(32), none, px(64))},
    // Stencil 8 that the framebuffer compression takes.
    {0x5D, desc(V | COBJ_HWF_QFBC, COBJ_TYPE_ZERO, 2, none, c(8), none, none, px(8))},
    // 16.16 fixed point vertex data
    {0x51, desc(V | COBJ_HWF_PLAIN, COBJ_TYPE_FIXED, 1, c(16, 16), none, none, none, px(32))},
    {0x52, desc(V | COBJ_HWF_PLAIN, COBJ_TYPE_FIXED, 2, c(16, 16), c(16, 16), none, none, px(64))},
    {0x53, desc(V | COBJ_HWF_PLAIN, COBJ_TYPE_FIXED, 3, c(16, 16), c(16, 16), c(16, 16), none, px(96))},
    {0x54, desc(V | COBJ_HWF_PLAIN, COBJ_TYPE_FIXED, 4, c(16, 16), c(16, 16), c(16, 16), c(16, 16), px(128))},
    // Packed floats
    {0x59, desc(V, COBJ_TYPE_FLOAT, 3, c(11), c(11), c(10), none, px(32))},
    {0x5B, desc(V | COBJ_HWF_SHARED_EXPONENT, COBJ_TYPE_FLOAT, 4, c(9), c(9), c(9), c(5), px(32))},
    // The same two listed from the other end.
    {0x5A, desc(V | COBJ_HWF_MSB_FIRST, COBJ_TYPE_FLOAT, 3, c(10), c(11), c(11), none, px(32))},
    {0x5C, desc(V | COBJ_HWF_MSB_FIRST | COBJ_HWF_SHARED_EXPONENT, COBJ_TYPE_FLOAT, 4, c(5), c(9), c(9), c(9), px(32))},
    // The constant format reads no memory.
    {0x5F, desc(V, COBJ_TYPE_ZERO, 0, none, none, none, none, px(0))},
    // 10-10-10-2 fields holding less precision in their high bits
    {0xE0, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(5, 5), c(5, 5), c(5, 5), c(1, 1), px(32))},
    {0xE1, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(6, 4), c(6, 4), c(6, 4), c(1, 1), px(32))},
    {0xE2, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(5, 5), c(5, 5), c(5, 5), c(2), px(32))},
    {0xE3, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(8, 2), c(8, 2), c(8, 2), c(2), px(32))},
    {0xF1, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(8, 2), c(8, 2), c(8, 2), c(2), px(32))},
    {0xF2, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(10), c(10), c(10), c(2), px(32))},
    // 8-bit channels whose luma view is the packed 4:4:4:4 YUV code.
    {0xE8, desc(V, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), px(32))},
    {0xE9, desc(V, COBJ_TYPE_UNORM, 4, c(8), c(8), c(8), c(8), px(32))},
    // 16-bit containers holding 10 and 12 bits.
    {0xED, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(10, 6), c(10, 6), c(10, 6), c(10, 6), px(64))},
    {0xEE, desc(V, COBJ_TYPE_UNORM_HIGH, 4, c(12, 4), c(12, 4), c(12, 4), c(12, 4), px(64))},
};

constexpr std::array<cobj_hw_format_desc, kMainCodes> build_main()
{
    std::array<cobj_hw_format_desc, kMainCodes> t{};
    for (uint32_t code = 0x60; code < kMainCodes; ++code)
        if (code != 0xF1)
            t[code] = field_desc(code);
    for (const special_row &r : kSpecial)
        t[r.code] = r.d;
    return t;
}

constexpr std::array<cobj_hw_format_desc, kMainCodes> kMain = build_main();

// sRGB entries of the ASTC codes 0x14-0x17: the same storage.
constexpr cobj_hw_format_desc kSrgbAstc[4] = {kMain[0x14], kMain[0x15], kMain[0x16], kMain[0x17]};

// With bit 20 the decoded-ASTC codes select the shared-exponent (HDR) form.
constexpr cobj_hw_format_desc shared_exponent_of(cobj_hw_format_desc d)
{
    d.flags |= COBJ_HWF_SHARED_EXPONENT;
    d.data_type = COBJ_TYPE_FLOAT;
    d.comp[0] = {9, 0};
    d.comp[1] = {9, 0};
    d.comp[2] = {9, 0};
    d.comp[3] = {5, 0};
    return d;
}
constexpr cobj_hw_format_desc kSharedExpAstc[2] = {shared_exponent_of(kMain[0x3E]), shared_exponent_of(kMain[0x3F])};

constexpr cobj_hw_format_desc kDefault{};

// Code 0x5F is the constant format of words without the depth-stencil bit;
// with it, it is the depth view of the packed depth-stencil code 0x4E, whose
// texels it reads with only the depth component visible.
constexpr cobj_hw_format_desc kPackedDepthView = desc(V, COBJ_TYPE_UNORM, 1, c(24, 8), none, none, none, px(32));

struct qfbc_row {
    uint16_t bits0;
    uint8_t w1, h1;
    uint16_t bits1;
};

constexpr size_t kQfbcFirst = 27, kQfbcLast = 223;

constexpr std::array<qfbc_row, kQfbcLast - kQfbcFirst + 1> build_qfbc()
{
    struct entry {
        uint8_t code;
        qfbc_row row;
    };
    constexpr entry rows[] = {
        {27, {192, 0, 0, 0}},   {34, {256, 0, 0, 0}},   {36, {128, 8, 4, 256}}, {38, {128, 8, 8, 256}},
        {43, {240, 0, 0, 0}},   {44, {320, 0, 0, 0}},   {46, {160, 8, 4, 320}}, {47, {160, 8, 8, 320}},
        {64, {256, 0, 0, 0}},   {65, {256, 0, 0, 0}},   {67, {512, 0, 0, 0}},   {71, {512, 0, 0, 0}},
        {73, {512, 0, 0, 0}},   {75, {256, 0, 0, 0}},   {76, {512, 0, 0, 0}},   {77, {512, 0, 0, 0}},
        {85, {512, 0, 0, 0}},   {89, {512, 0, 0, 0}},   {93, {128, 0, 0, 0}},   {94, {512, 0, 0, 0}},
        {99, {128, 0, 0, 0}},   {107, {256, 0, 0, 0}},  {115, {384, 0, 0, 0}},  {123, {512, 0, 0, 0}},
        {131, {128, 0, 0, 0}},  {132, {256, 0, 0, 0}},  {139, {256, 0, 0, 0}},  {140, {512, 0, 0, 0}},
        {147, {384, 0, 0, 0}},  {148, {768, 0, 0, 0}},  {154, {256, 0, 0, 0}},  {155, {512, 0, 0, 0}},
        {156, {1024, 0, 0, 0}}, {163, {128, 0, 0, 0}},  {171, {256, 0, 0, 0}},  {179, {384, 0, 0, 0}},
        {186, {256, 0, 0, 0}},  {187, {512, 0, 0, 0}},  {195, {128, 0, 0, 0}},  {196, {256, 0, 0, 0}},
        {199, {256, 0, 0, 0}},  {203, {256, 0, 0, 0}},  {204, {512, 0, 0, 0}},  {207, {512, 0, 0, 0}},
        {211, {384, 0, 0, 0}},  {212, {768, 0, 0, 0}},  {215, {768, 0, 0, 0}},  {218, {256, 0, 0, 0}},
        {219, {512, 0, 0, 0}},  {220, {1024, 0, 0, 0}}, {223, {1024, 0, 0, 0}},
    };
    std::array<qfbc_row, kQfbcLast - kQfbcFirst + 1> t{};
    for (const entry &e : rows)
        t[e.code - kQfbcFirst] = e.row;
    return t;
}

constexpr std::array<qfbc_row, kQfbcLast - kQfbcFirst + 1> kQfbc = build_qfbc();

} // namespace

const cobj_hw_format_desc *cobj_hw_format_desc_get(const cobj_format *format)
{
    uint32_t code = cobj_format_code(*format);
    if ((*format >> 20) & 1) {
        if (code >= 0x14 && code <= 0x17)
            return &kSrgbAstc[code - 0x14];
        if (code == 0x3E || code == 0x3F)
            return &kSharedExpAstc[code - 0x3E];
    }
    if (code == 0x5F && ((*format >> 27) & 1))
        return &kPackedDepthView;
    if (code < kMainCodes)
        return &kMain[code];
    return &kDefault;
}

cobj_qfbc_payload cobj_qfbc_payload_get(uint32_t code, uint32_t logical_plane)
{
    if (code < kQfbcFirst || code > kQfbcLast)
        return {0, 0, 0};
    const qfbc_row &r = kQfbc[code - kQfbcFirst];
    if (logical_plane == 0)
        return r.bits0 ? cobj_qfbc_payload{4, 4, r.bits0} : cobj_qfbc_payload{0, 0, 0};
    if (logical_plane == 1 && r.bits1)
        return {r.w1, r.h1, r.bits1};
    return {0, 0, 0};
}
