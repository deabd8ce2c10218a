// Blend states of pipelines and blits: building every target, emitting the
// descriptors and the render state's needs.

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "tests/gfx/blend_fixture.h"

using namespace blend_test;

// Holds one blend state and a description filled with usable defaults: RGBA8 targets, write mask
// 15 and one sample. The target count and the enabled mask start at 0, so a test sets what it
// needs.
class BlendStateTest : public BlendTest {
  protected:
    void SetUp() override
    {
        // The base class comes first because the state takes its context, and the format lookup
        // follows it.
        BlendTest::SetUp();
        memset(&state, 0, sizeof state);
        state.ctx = ctx;
        rgba8 = FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false);
        for (uint16_t &f : formats)
            f = rgba8;
        desc.formats = formats;
        desc.write_mask = 15;
        desc.sample_count = 1;
    }

    void TearDown() override
    {
        // Released before the base class takes down its own part, since the targets may still hold
        // cache entries. Afterwards no target may count as initialised, whichever ones the test
        // had built.
        gfx_blend_state_release(&state);
        for (const cblend_target_state &t : state.targets)
            EXPECT_EQ(cblend_target_is_initialised(&t), nullptr);
        BlendTest::TearDown();
    }

    gfx_blend_state state;
    gfx_blend_description desc = {};
    uint16_t formats[GFX_BLEND_MAX_TARGETS];
    uint16_t rgba8 = 0;
};

TEST_F(BlendStateTest, TargetCountZeroBuildsOneTarget)
{
    desc.target_count = 0;
    desc.enabled_mask = 1;
    ASSERT_EQ(gfx_blend_state_build(&state, &desc), 0u);
    EXPECT_EQ(state.target_count, 1);
    EXPECT_NE(cblend_target_is_initialised(&state.targets[0]), nullptr);
    EXPECT_EQ(cblend_target_is_initialised(&state.targets[1]), nullptr);
    // The top digit F is the write mask 15 from the description.
    EXPECT_EQ(Word(state.descriptors[0], 4), 0xF0122122u);
    EXPECT_EQ(state.descriptors[0][1] & 2, 2);
}

TEST_F(BlendStateTest, DisabledTargetsGetAnOffDescriptor)
{
    desc.target_count = 3;
    // 0x5 enables targets 0 and 2 and leaves a hole at 1, so the target index in a descriptor must
    // be the real position, not a running count of enabled targets.
    desc.enabled_mask = 0x5;
    desc.write_mask = 7;
    ASSERT_EQ(gfx_blend_state_build(&state, &desc), 0u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        bool enabled = i != 1;
        EXPECT_EQ(state.descriptors[i][1] & 2, enabled ? 2 : 0);
        // The low two bits of the second 64-bit word give the kind of blending: 3 is off, 2 is
        // blending without a shader, and 0, in a later test, is a blend shader.
        EXPECT_EQ(Word64(state.descriptors[i], 8) & 3, enabled ? 2u : 3u);
        if (enabled) {
            EXPECT_EQ(Word(state.descriptors[i], 4) >> 28, 7u) << "write mask";
            EXPECT_EQ((Word64(state.descriptors[i], 8) >> 16) & 0xF, i) << "target index";
            EXPECT_EQ((state.targets[i].control_word >> 24) & 7, i);
        } else {
            EXPECT_EQ(Word64(state.descriptors[i], 0), 0u);
            EXPECT_EQ(state.targets[i].format, 0u);
        }
    }
}

TEST_F(BlendStateTest, EmissionWithTheFlagClearTouchesNothing)
{
    desc.target_count = 2;
    desc.enabled_mask = 3;
    ASSERT_EQ(gfx_blend_state_build(&state, &desc), 0u);
    // There is room for three descriptors but only two targets, so a write past the second would
    // show in the fill pattern.
    uint8_t rsd[64], blend[3 * 16];
    memset(rsd, 0xAB, sizeof rsd);
    memset(blend, 0xCD, sizeof blend);
    gfx_blend_emission emission = {rsd, blend, 0};
    gfx_blend_state_emit(&state, &emission);
    for (uint8_t b : rsd)
        ASSERT_EQ(b, 0xAB);
    for (uint8_t b : blend)
        ASSERT_EQ(b, 0xCD);

    emission.emit = 1;
    gfx_blend_state_emit(&state, &emission);
    EXPECT_EQ(memcmp(blend, state.descriptors, 2 * 16), 0);
    for (uint32_t i = 32; i < sizeof blend; i++)
        ASSERT_EQ(blend[i], 0xCD) << "only the targets' descriptors";
}

// In the two allocation bits 0 stands for 64 registers, 2 for 32 and 1 for none. Emission raises
// the allocation to what the blend shader needs and never lowers it: 40 registers turn 2 into 0,
// while 16 leave 2 alone.
TEST_F(BlendStateTest, BlendShadersRaiseTheRegisterAllocation)
{
    struct Case {
        uint32_t registers;
        uint8_t allocation; // bits 4-5 of byte 17 before and after
        uint8_t after;
        uint8_t write_mask; // one shader per case
    } cases[] = {
        {40, 2, 0, 15}, // 32 registers to 64
        {16, 2, 2, 14},
        {40, 0, 0, 13},
        {16, 1, 2, 12}, // none to 32
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.registers);
        Hook().register_count = c.registers;
        // This format always blends through a shader.
        formats[0] = GFX_BLEND_FORMAT_FORCED_SHADER;
        desc.target_count = 1;
        desc.enabled_mask = 1;
        // A mask of its own gives each case a new key. Otherwise the cache would return the entry
        // of an earlier case with that case's register count.
        desc.write_mask = c.write_mask;
        ASSERT_EQ(gfx_blend_state_build(&state, &desc), 0u);
        ASSERT_NE(state.targets[0].entry, nullptr);
        EXPECT_EQ(cblend_target_get_class(&state.targets[0]), 37u);
        EXPECT_EQ(state.register_need, c.registers);
        EXPECT_EQ(Word64(state.descriptors[0], 8) & 3, 0u) << "blend shader";
        uint8_t rsd[64], blend[16];
        memset(rsd, 0, sizeof rsd);
        // The low four bits are set so that the check also shows them untouched: with allocation 2
        // the byte goes from 0x2F to 0x0F.
        rsd[17] = uint8_t(0x0F | c.allocation << 4);
        gfx_blend_emission emission = {rsd, blend, 1};
        gfx_blend_state_emit(&state, &emission);
        EXPECT_EQ(rsd[17], uint8_t(0x0F | c.after << 4));
    }
}

TEST_F(BlendStateTest, FailedShaderIsReturned)
{
    Hook().fail = true;
    formats[0] = GFX_BLEND_FORMAT_FORCED_SHADER;
    // The target count is still 0, which builds the one target needed here.
    desc.enabled_mask = 1;
    EXPECT_EQ(gfx_blend_state_build(&state, &desc), VEXA_STATUS_OUT_OF_CPU_MEMORY);
    Hook().fail = false;
    // A failed build leaves the state fit to be built again, without a release in between.
    EXPECT_EQ(gfx_blend_state_build(&state, &desc), 0u);
    EXPECT_NE(state.targets[0].entry, nullptr);
}
