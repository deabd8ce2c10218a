/*
 * Checks the copying of uniform data from source pointers and immediate values, the constant block
 * built for lists of immediates alone, and the blend output codes. A copy item gives a source, an
 * offset or immediate value, a destination offset and a length. The copy test works out the
 * expected bytes separately and compares the whole destination, gaps included.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/program/vexa_gfx_uniform_copy.h"
#include "tests/gfx/vexa_gfx_test_layouts.h"

namespace {

using namespace gfx_test;

TEST(GfxUniformCopy, SourcesAtEveryLengthAndAlignmentAndImmediates)
{
    uint8_t a[64], b[64];
    // The two sources share no value and neither contains 0xEE, so a wrong source, a shifted byte
    // or a stray write shows in the result.
    for (int i = 0; i < 64; i++) {
        a[i] = uint8_t(i + 1);
        b[i] = uint8_t(0x80 + i);
    }
    const uint8_t *sources[2] = {a, b};
    const gfx_uniform_copy_item items[] = {
        {0, 0, 0, 4},
        {0, 4, 4, 8},
        {1, 8, 12, 12},
        {1, 0, 24, 16}, // aligned words
        {0, 1, 40, 3},
        {1, 2, 43, 5},
        {0, 0, 48, 6}, // byte-wise
        {GFX_UNIFORM_IMMEDIATE16, 0xABCD1234u, 52, 4},
        {GFX_UNIFORM_IMMEDIATE32, 0xCAFEF00Du, 56, 4},
        {GFX_UNIFORM_IMMEDIATE32, 0x04030201u, 61, 3},
    };
    gfx_uniform_copy_list list = {items, sizeof items / sizeof items[0]};
    uint8_t out[72];
    memset(out, 0xEE, sizeof out);
    gfx_uniform_copy(&list, out, sources);

    std::vector<uint8_t> want(72, 0xEE);
    for (const gfx_uniform_copy_item &item : items)
        if (item.source < 2)
            memcpy(&want[item.destination_offset], sources[item.source] + item.source_offset, item.length);
    // The 6-byte copy to 48 also covers 52 and 53, and the later immediate replaces them, so the
    // items must take effect in list order.
    want[52] = 0x34;
    want[53] = 0x12; // 16 bits only: 54 and 55 keep their bytes
    const uint8_t imm32[4] = {0x0D, 0xF0, 0xFE, 0xCA};
    memcpy(&want[56], imm32, 4);
    want[61] = 1;
    want[62] = 2;
    want[63] = 3;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 72), want);
}

TEST(GfxUniformCopy, AConstantBlockSpansOnlyImmediatesFromTheLowestOffset)
{
    BudgetAllocator host;
    gfx_linear_allocator linear;
    gfx_linear_allocator_set_host_allocator(&linear, &host.record, &host.record);

    const gfx_uniform_copy_item immediates[] = {{GFX_UNIFORM_IMMEDIATE32, 0x11223344u, 20, 4},
                                                {GFX_UNIFORM_IMMEDIATE32, 0x55667788u, 8, 4}};
    gfx_uniform_copy_list list = {immediates, 2};
    gfx_stage_constant_block block;
    ASSERT_EQ(gfx_stage_constant_block_build(&block, &list, &linear), 0u);
    ASSERT_NE(block.data, nullptr);
    // The lowest offset is 8 and the highest end is 20 + 4 = 24, so the block holds 16 bytes and
    // the value for offset 20 lies at 12.
    EXPECT_EQ(block.offset, 8u);
    EXPECT_EQ(block.size, 16u);
    uint32_t first, last;
    memcpy(&first, block.data, 4);
    memcpy(&last, block.data + 12, 4);
    EXPECT_EQ(first, 0x55667788u);
    EXPECT_EQ(last, 0x11223344u);

    const gfx_uniform_copy_item mixed[] = {{GFX_UNIFORM_IMMEDIATE32, 1, 0, 4}, {0, 0, 4, 4}};
    gfx_uniform_copy_list mixed_list = {mixed, 2};
    ASSERT_EQ(gfx_stage_constant_block_build(&block, &mixed_list, &linear), 0u);
    EXPECT_EQ(block.data, nullptr) << "a list with a source has no constant block";

    host.budget = 0;
    EXPECT_EQ(gfx_stage_constant_block_build(&block, &list, &linear), 2u);
    EXPECT_EQ(block.data, nullptr);
}

TEST(GfxUniformCopy, BlendOutputCodes)
{
    // Counts 1 to 7 map to distinct codes, while 0, 8 and 255 give 0.
    const uint32_t want[9] = {0, 1, 6, 4, 2, 7, 5, 3, 0};
    for (uint8_t count = 0; count < 9; count++)
        EXPECT_EQ(gfx_blend_output_code(count), want[count]) << int(count);
    EXPECT_EQ(gfx_blend_output_code(255), 0u);
}

} // namespace
