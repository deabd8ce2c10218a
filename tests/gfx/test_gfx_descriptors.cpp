#include <gtest/gtest.h>

#include "gfx/submit/vexa_gfx_desc.h"

namespace {

TEST(GfxSizeEncode, RoundsUpToTheNearestRepresentableSize)
{
    struct Case {
        uint64_t size, value;
        uint32_t mantissa, exponent;
    };
    for (Case c : {Case{0, 0, 0, 0}, Case{1, 2, 0, 2}, Case{2, 2, 0, 2}, Case{3, 4, 0, 3}, Case{4, 4, 0, 3},
                   Case{5, 5, 2, 1}, Case{6, 6, 1, 2}, Case{7, 7, 3, 1}, Case{64, 64, 0, 7}, Case{65, 80, 2, 5},
                   Case{72, 80, 2, 5}, Case{96, 96, 1, 6}, Case{104, 112, 3, 5}, Case{113, 128, 0, 8},
                   Case{120, 128, 0, 8}, Case{1ull << 31, 1ull << 31, 0, 32}}) {
        gfx_size_code code;
        ASSERT_TRUE(gfx_size_encode(c.size, &code)) << c.size;
        EXPECT_EQ(code.value, c.value) << c.size;
        EXPECT_EQ(code.mantissa, c.mantissa) << c.size;
        EXPECT_EQ(code.exponent, c.exponent) << c.size;
        if (c.size != 0) {
            EXPECT_EQ((2ull * code.mantissa + 1) << code.exponent >> 1, code.value) << c.size;
        }
    }
    gfx_size_code code;
    EXPECT_FALSE(gfx_size_encode((1ull << 31) + 1, &code));
}

TEST(GfxSamplerDesc, TheDefaultSamplerRepeatsWithNearestFiltering)
{
    uint8_t d[GFX_SAMPLER_DESC_SIZE];
    memset(d, 0xee, sizeof d);
    gfx_default_sampler_desc_init(d);
    const uint8_t expected[8] = {0x01, 0x99, 0x89, 0x18, 0x00, 0x00, 0xff, 0x1f};
    EXPECT_EQ(memcmp(d, expected, sizeof expected), 0);
    for (uint32_t i = 8; i < GFX_SAMPLER_DESC_SIZE; i++)
        EXPECT_EQ(d[i], 0) << i;
}

} // namespace
