// Multisample state: the coverage mask a coverage value gives for each
// sample count, the combined sample mask, per-sample shading and the
// switches, as handed to the back end's multisample block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gles/api/vexa_gles_messages.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Gives the multisample tests a framebuffer whose sample count they choose. The tests set context
// state directly or through GL calls, then read the result from the context, from the block behind
// ms() and from the change mask.
class GlesMultisampleTest : public GlesStateTest {
  protected:
    gles_multisample_block &ms() { return fs_.blocks.multisample_block; }

    // Binds a complete framebuffer of `samples` samples (0: single-sampled).
    void bind_samples(uint32_t samples)
    {
        fb_ = framebuffer(0);
        fb_.sample_count = samples;
        bind(&fb_);
    }

    // A member rather than a local of bind_samples, because bind() is given its address and the
    // tests go on drawing conclusions from that binding after the helper has returned.
    gles_framebuffer fb_;
};

TEST_F(GlesMultisampleTest, CoverageMaskFollowsTheThresholdsOfEachSampleCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The number of bits set fits value times samples rounded to the nearest whole: 4 x 0.125 =
    // 0.5 gives one sample, 4 x 0.124 = 0.496 gives none. Which bits are set depends on the count:
    // half of 4 is 0x9, samples 0 and 3, while half of 8 is the low four. Invert complements
    // within 16 bits, so 8 x 0.3 = 2.4 selects 0x3 and stores 0xFFFC.
    const struct {
        uint32_t samples;
        float value;
        GLboolean invert;
        uint32_t mask;
    } cases[] = {
        {4, 0.5f, GL_FALSE, 0x9},     {4, 0.5f, GL_TRUE, 0xFFF6},   {16, 0.0f, GL_TRUE, 0xFFFF},
        {16, 0.5f, GL_FALSE, 0x00FF}, {16, 1.0f, GL_FALSE, 0xFFFF}, {8, 0.5f, GL_FALSE, 0x0F},
        {8, 0.3f, GL_TRUE, 0xFFFC},   {1, 0.5f, GL_FALSE, 0x1},     {1, 0.49f, GL_FALSE, 0x0},
        {4, 0.125f, GL_FALSE, 0x1},   {4, 0.124f, GL_FALSE, 0x0},   {4, 0.875f, GL_FALSE, 0xF},
        {4, 2.0f, GL_FALSE, 0xF},     {4, -1.0f, GL_FALSE, 0x0},    {4, nan, GL_FALSE, 0xF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, " << c.value << (c.invert ? " inverted" : ""));
        bind_samples(c.samples);
        // A value that no row expects, so a call that leaves the mask alone cannot pass, even
        // where the expected mask is 0.
        ctx_.sample_coverage_mask = 0xABCD;
        glSampleCoverage(c.value, c.invert);
        EXPECT_EQ(ctx_.sample_coverage_mask, c.mask);
        // NaN needs its own branch: fmax(NaN, 0) returns 0, while the stored value is expected to
        // be 1, which agrees with the full mask in the NaN row.
        EXPECT_EQ(ctx_.sample_coverage_value, std::isnan(c.value) ? 1.0f : std::fmin(std::fmax(c.value, 0.0f), 1.0f));
        EXPECT_EQ((ctx_.enable_bits & GLES_ENABLE_COVERAGE_INVERT) != 0, c.invert != 0);
    }
}

TEST_F(GlesMultisampleTest, CountsWithoutThresholdsKeepTheMaskButStoreValueAndInvert)
{
    // Counts 0 and 2 leave the mask as it was, so the planted 0x1234 must survive while the value
    // and the invert bit still change.
    for (uint32_t samples : {0u, 2u}) {
        SCOPED_TRACE(samples);
        bind_samples(samples);
        ctx_.sample_coverage_mask = 0x1234;
        glSampleCoverage(0.25f, GL_TRUE);
        EXPECT_EQ(ctx_.sample_coverage_mask, 0x1234u);
        EXPECT_EQ(ctx_.sample_coverage_value, 0.25f);
        EXPECT_NE(ctx_.enable_bits & GLES_ENABLE_COVERAGE_INVERT, 0u);
        // Same value with invert off, to show that the bit is cleared again and not just set.
        glSampleCoverage(0.25f, GL_FALSE);
        EXPECT_EQ(ctx_.enable_bits & GLES_ENABLE_COVERAGE_INVERT, 0u);
    }
    // OpenGL ES 1.1 converts the 16.16 value and passes invert as it is.
    use(GLES_API_GLES1);
    // 0x8000 / 0x10000 is 0.5. The 0x20000 below is 2.0, which is clamped to 1.0 after conversion.
    glSampleCoveragex(0x8000, GL_TRUE);
    EXPECT_EQ(ctx_.sample_coverage_value, 0.5f);
    EXPECT_NE(ctx_.enable_bits & GLES_ENABLE_COVERAGE_INVERT, 0u);
    glSampleCoveragexOES(0x20000, GL_FALSE);
    EXPECT_EQ(ctx_.sample_coverage_value, 1.0f);
}

TEST_F(GlesMultisampleTest, SampleMaskCombinesCoverageAndTheMaskWord)
{
    bind_samples(4);
    EXPECT_EQ(ms().sample_mask, 0xFFFFFFFFu);
    glSampleCoverage(0.5f, GL_FALSE); // 0x9
    glSampleMaski(0, 0x5);
    EXPECT_EQ(ctx_.sample_mask_word, 0x5u);
    // Both switches off: every sample.
    EXPECT_EQ(ms().sample_mask, 0xFFFFFFFFu);

    // With both switches on the two masks are ANDed: 0x9 & 0x5 = 0x1. Each row's mask differs from
    // the one before it, starting from 0xFFFFFFFF, and the change check in the loop relies on that
    // order.
    const struct {
        uint32_t enables;
        uint32_t mask;
    } cases[] = {
        {GLES_ENABLE_SAMPLE_COVERAGE, 0x9},
        {GLES_ENABLE_SAMPLE_MASK, 0x5},
        {GLES_ENABLE_SAMPLE_COVERAGE | GLES_ENABLE_SAMPLE_MASK, 0x1},
        {0, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.enables);
        // Writing the bits directly recomputes nothing, so the update has to be called by hand
        // afterwards.
        ctx_.enable_bits = (ctx_.enable_bits & ~(GLES_ENABLE_SAMPLE_COVERAGE | GLES_ENABLE_SAMPLE_MASK)) | c.enables;
        fs_.change_mask = 0;
        gles_state_update_sample_mask(&ctx_);
        EXPECT_EQ(ms().sample_mask, c.mask);
        EXPECT_EQ(ms().packed_sample_mask, c.mask);
        EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_MULTISAMPLE);
        // A second update with the same inputs yields the same mask and must not mark the block as
        // changed.
        fs_.change_mask = 0;
        gles_state_update_sample_mask(&ctx_);
        EXPECT_EQ(fs_.change_mask, 0u);
    }

    // A single-sampled target draws all or nothing, as sample 0 says.
    ctx_.enable_bits |= GLES_ENABLE_SAMPLE_MASK;
    // The last row left coverage off, so from here the mask word alone decides. 0x2 lacks bit 0
    // and gives 0; 0x3 has it and gives every sample. A count of 0 reaches the block as 1.
    bind_samples(0);
    EXPECT_EQ(ms().sample_count, 1u);
    glSampleMaski(0, 0x2);
    EXPECT_EQ(ms().sample_mask, 0u);
    glSampleMaski(0, 0x3);
    EXPECT_EQ(ms().sample_mask, 0xFFFFFFFFu);
}

TEST_F(GlesMultisampleTest, MinSampleShadingTurnsPerSampleShadingOnAboveOneSample)
{
    ctx_.enable_bits |= GLES_ENABLE_SAMPLE_SHADING;
    bind_samples(4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Shading turns on when the clamped value times 4 samples exceeds 1: 0.25 gives exactly 1 and
    // stays off, 0.3 gives 1.2 and turns on. NaN is stored unclamped and leaves shading off.
    const struct {
        float value;
        float stored;
        uint8_t on;
    } cases[] = {
        {0.25f, 0.25f, 0}, {0.3f, 0.3f, 1}, {2.0f, 1.0f, 1}, {-1.0f, 0.0f, 0}, {1.0f, 1.0f, 1}, {nan, nan, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        glMinSampleShadingOES(c.value);
        // NaN compares unequal to itself, so EXPECT_EQ could not check this row.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(ctx_.min_sample_shading));
        else
            EXPECT_EQ(ctx_.min_sample_shading, c.stored);
        EXPECT_EQ(ms().sample_shading, c.on);
        EXPECT_EQ(static_cast<uint32_t>(ms().packed_flags & GLES_PACKED_SAMPLE_SHADING),
                  c.on != 0 ? GLES_PACKED_SAMPLE_SHADING : 0u);
    }

    // A larger framebuffer re-decides: 8 x 0.25 is above one sample.
    glMinSampleShading(0.25f);
    // Cleared after the value is set, so the multisample bit checked below can only come from the
    // bind.
    fs_.change_mask = 0;
    bind_samples(8);
    EXPECT_EQ(ms().sample_shading, 1u);
    EXPECT_NE(fs_.change_mask & GLES_STATE_CHANGE_MULTISAMPLE, 0u);
    // With the switch off, even 8 x 1.0 must not turn shading on.
    ctx_.enable_bits &= ~GLES_ENABLE_SAMPLE_SHADING;
    glMinSampleShading(1.0f);
    EXPECT_EQ(ms().sample_shading, 0u);
}

TEST_F(GlesMultisampleTest, FetchPerSampleShadesPerSampleForProgramsThatReadTheFramebuffer)
{
    bind_samples(4);
    // An executable whose fragment slot's link recorded its framebuffer
    // reads (low half) and writes (high half).
    cpom_linked_program linked{};
    // The read mask is reached through the program's fragment storage and its linked program, so
    // the three objects are chained here and the rows only alter the recorded values.
    cpom_uniform_storage storage{};
    storage.linked = &linked;
    cpom_program_executable program{};
    program.storages[CPOM_SLOT_FRAGMENT] = &storage;
    ctx_.enable_bits |= GLES_ENABLE_FETCH_PER_SAMPLE;
    // Only the low 16 bits count as reads: 0x80004 gives 0x4, and 0x30000 gives 0. A value not
    // marked as given, or a null program, also gives 0.
    const struct {
        cpom_program_executable *current;
        uint8_t given;
        uint32_t value;
        uint32_t read_mask;
        uint8_t on;
    } cases[] = {
        {&program, 1, 0x1, 0x1, 1},     {&program, 1, 0x0, 0x0, 0},
        {&program, 1, 0x30000, 0x0, 0},                             // writes alone read nothing back
        {&program, 1, 0x80004, 0x4, 1}, {&program, 0, 0x1, 0x0, 0}, // the link recorded nothing
        {nullptr, 1, 0x1, 0x0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << (c.current == nullptr ? " without program" : ""));
        linked.values.fragment_value_given = c.given;
        linked.values.fragment_value = c.value;
        fs_.current_program = c.current;
        EXPECT_EQ(gles_program_get_fb_read_output_mask(&ctx_, c.current), c.read_mask);
        // Called to have shading decided again for the current program. A minimum of 0 asks for no
        // extra samples, so the framebuffer read alone can turn it on.
        glMinSampleShading(0.0f);
        EXPECT_EQ(ms().sample_shading, c.on);
    }
    // Without a fragment stage nothing is read back.
    program.storages[CPOM_SLOT_FRAGMENT] = nullptr;
    EXPECT_EQ(gles_program_get_fb_read_output_mask(&ctx_, &program), 0u);
    program.storages[CPOM_SLOT_FRAGMENT] = &storage;
    // The program passed is the one asked about.
    linked.values.fragment_value_given = 1;
    linked.values.fragment_value = 0x1;
    fs_.current_program = &program;
    // The current program does read the framebuffer, yet passing null must give 0, which shows
    // that the argument decides.
    gles_state_update_sample_shading(&ctx_, nullptr);
    EXPECT_EQ(ms().sample_shading, 0u);
    ctx_.enable_bits &= ~GLES_ENABLE_FETCH_PER_SAMPLE;
    gles_state_update_sample_shading(&ctx_, &program);
    EXPECT_EQ(ms().sample_shading, 0u);
    // The program is a local of this test while fs_ belongs to the fixture, so the pointer is
    // dropped before it can dangle.
    fs_.current_program = nullptr;
}

TEST_F(GlesMultisampleTest, AlphaToCoverageComparesAndMultisampleAlwaysMarks)
{
    // The repeated 1 separates the two setters: alpha to coverage marks a change only when the
    // value differs, whereas multisample enable marks one on every call.
    for (uint8_t on : {1, 1, 0}) {
        fs_.change_mask = 0;
        uint8_t before = ms().alpha_to_coverage;
        gles_state_set_alpha_to_coverage(&ctx_, on);
        EXPECT_EQ(ms().alpha_to_coverage, on);
        EXPECT_EQ(static_cast<uint32_t>(ms().packed_flags & GLES_PACKED_ALPHA_TO_COVERAGE),
                  on != 0 ? GLES_PACKED_ALPHA_TO_COVERAGE : 0u);
        EXPECT_EQ(fs_.change_mask, before != on ? GLES_STATE_CHANGE_MULTISAMPLE : 0u);

        // Cleared again so that a mark left by the alpha-to-coverage call cannot satisfy the check
        // on the second setter.
        fs_.change_mask = 0;
        gles_state_set_multisample_enable(&ctx_, on);
        EXPECT_EQ(ms().multisample_enable, on);
        EXPECT_EQ(static_cast<uint32_t>(ms().packed_flags & GLES_PACKED_MULTISAMPLE),
                  on != 0 ? GLES_PACKED_MULTISAMPLE : 0u);
        EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_MULTISAMPLE);
    }
}

} // namespace
