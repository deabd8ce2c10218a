/*
 * Checks how a format id and a 64-bit layout modifier are combined into a format description.
 * Setting a description stores the modifier and returns the effective id, which may differ from
 * the id passed in; later queries read flags, validity and the fixed-rate property from the
 * description. The expected values are written out as tables, apart from two ids searched for in
 * the format table.
 */
#include <gtest/gtest.h>

#include "gfx/core/vexa_gfx_format_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The top byte of a modifier names the vendor and the bits from 52 up the type, which is 0 here.
constexpr uint64_t kQfbc = 0x08ull << 56;

TEST(GfxFormatDesc, QfbcHardwareFlags)
{
    // Block-size codes: only 1 to 4 add a bit, every code sets bit 0.
    const uint32_t sizes[16] = {0, 0x1000, 0x4, 0x100, 0x800};
    for (uint32_t code = 0; code < 16; code++) {
        gfx_format_desc d;
        gfx_format_desc_set(&d, 40, kQfbc | code);
        EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), 0x1u | sizes[code]) << code;
    }
    struct Option {
        uint32_t bit, flag;
    };
    // One option bit at a time with block-size code 0, so the result is 0x1 plus that option's
    // flag. Bits 7 and 13 add nothing.
    for (Option o : {Option{4, 0x10}, Option{5, 0x2}, Option{6, 0x8}, Option{7, 0}, Option{8, 0x40}, Option{9, 0x2000},
                     Option{10, 0x200}, Option{11, 0x400}, Option{12, 0x4000}, Option{13, 0}}) {
        gfx_format_desc d;
        gfx_format_desc_set(&d, 40, kQfbc | 1ull << o.bit);
        EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), 0x1u | o.flag) << o.bit;
    }
    // Other vendors and other Qor types have no QFBC flags.
    for (uint64_t m : {0ull, 1ull | 1ull << 4, (0x09ull << 56) | 1, kQfbc | 1ull << 52 | 1, kQfbc | 2ull << 52 | 1}) {
        gfx_format_desc d;
        gfx_format_desc_set(&d, 40, m);
        EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), 0u) << std::hex << m;
    }
}

TEST(GfxFormatDesc, EffectiveFormatIds)
{
    uint16_t integer = 0, yuv = 0;
    // Finds one integer and one YUV format in the table and stops once it has both, so the test is
    // not tied to their ids.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT && (integer == 0 || yuv == 0); id++) {
        const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(id);
        if (f == nullptr || f->view_format == 0)
            continue;
        if (integer == 0 && (f->flags & COBJ_GPU_FORMAT_INTEGER) &&
            !(f->flags & (COBJ_GPU_FORMAT_COMPRESSIBLE | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)))
            integer = id;
        if (yuv == 0 && (f->flags & COBJ_GPU_FORMAT_YUV) && cobj_gpu_format_get_compressible_yuv_variant(id, 0) != 0)
            yuv = id;
    }
    ASSERT_NE(integer, 0u);
    ASSERT_NE(yuv, 0u);
    struct Case {
        uint16_t id;
        uint64_t modifier;
        uint16_t effective;
    };
    // With QFBC, id 6 becomes 7, and an integer format that cannot be compressed becomes 0. For
    // YUV, code 1 picks variant 0, codes 3 and 4 variant 1.
    for (Case c : {Case{6, 0, 6}, Case{6, kQfbc | 1, 7}, Case{integer, 0, integer}, Case{integer, kQfbc | 1, 0},
                   Case{155, kQfbc | 2, 155}, Case{6, kQfbc | 2ull << 52, 6},
                   Case{yuv, kQfbc | 1, cobj_gpu_format_get_compressible_yuv_variant(yuv, 0)},
                   Case{yuv, kQfbc | 3, cobj_gpu_format_get_compressible_yuv_variant(yuv, 1)},
                   Case{yuv, kQfbc | 4, cobj_gpu_format_get_compressible_yuv_variant(yuv, 1)}}) {
        gfx_format_desc d;
        gfx_format_desc_clear(&d);
        EXPECT_EQ(gfx_format_desc_is_valid(&d), 0u);
        EXPECT_EQ(gfx_format_desc_set(&d, c.id, c.modifier), c.effective) << c.id << " " << std::hex << c.modifier;
        EXPECT_EQ(gfx_format_desc_get_format(&d), c.effective);
        // Holds for the effective id 0 too: valid means that the description was set, not that the
        // format can be used.
        EXPECT_EQ(gfx_format_desc_is_valid(&d), 1u);
        EXPECT_EQ(d.modifier, c.modifier);
    }
}

TEST(GfxFormatDesc, FixedRateModifiers)
{
    struct Case {
        bool layout;
        uint8_t plane0, planes12;
        uint64_t modifier;
    };
    // In the first modifier `layout` is bit 24 and `plane0` the lowest four bits; in the second,
    // 0x13 is `planes12` 1 above `plane0` 3.
    for (Case c : {Case{true, 2, 0, 0x0820000001000002ull}, Case{false, 3, 1, 0x0820000000000013ull},
                   Case{false, 0, 0, 0x0820000000000000ull}}) {
        uint64_t m = 0;
        gfx_format_make_fixed_rate_modifier(&m, c.layout, c.plane0, c.planes12);
        EXPECT_EQ(m, c.modifier);
        EXPECT_EQ(gfx_fixed_rate_modifier_layout_clear(m), c.layout ? 0 : 1);
        gfx_format_desc d;
        EXPECT_EQ(gfx_format_desc_set(&d, 6, m), 6u) << "fixed-rate layouts keep the id";
        EXPECT_TRUE(gfx_format_desc_is_fixed_rate(&d));
        EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), 0u);
    }
    gfx_format_desc d;
    gfx_format_desc_set(&d, 6, kQfbc | 1);
    EXPECT_FALSE(gfx_format_desc_is_fixed_rate(&d));
    // Type 2 alone is not enough, the vendor byte has to match as well.
    gfx_format_desc_set(&d, 6, 2ull << 52);
    EXPECT_FALSE(gfx_format_desc_is_fixed_rate(&d)) << "type 2 of another vendor";
}

} // namespace
