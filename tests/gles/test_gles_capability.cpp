// Capabilities: glEnable, glDisable and glIsEnabled of both API generations
// and the indexed GL_BLEND variants, with what a switch hands to the
// back-end blocks.

#include <gtest/gtest.h>

#include <functional>

#include "gles/api/vexa_gles_messages.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Each test flips switches through the GL entry points and compares up to three views of the
// result: what glIsEnabled answers, the flags and masks kept in ctx_, and the back-end blocks in
// fs_.blocks. The answer is the switch as the application set it, while the blocks hold what takes
// effect, so the two may differ when the bound framebuffer lacks a buffer or samples.
// fs_.change_mask shows whether a call marked state as changed, and a test that checks it after
// its own setup clears it first. Framebuffers are locals of the test, filled in before bind()
// hands them to the context.
class GlesCapabilityTest : public GlesStateTest {
  protected:
    gles_raster_block &raster() { return fs_.blocks.raster_block; }
    gles_multisample_block &ms() { return fs_.blocks.multisample_block; }

    void expect_no_error() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

// One row of the OpenGL ES 1.1 defaults: the answer glIsEnabled must give before anything was
// switched.
struct CapState {
    GLenum cap;
    bool on;
};

TEST_F(GlesCapabilityTest, NewContextsStartWithTheirDefaults)
{
    const GLenum gles2_caps[] = {
        GL_CULL_FACE,
        GL_DEPTH_TEST,
        GL_POLYGON_OFFSET_FILL,
        GL_SAMPLE_ALPHA_TO_COVERAGE,
        GL_SAMPLE_COVERAGE,
        GL_SCISSOR_TEST,
        GL_STENCIL_TEST,
        GL_PRIMITIVE_RESTART_FIXED_INDEX,
        GL_RASTERIZER_DISCARD,
        GL_SAMPLE_MASK,
        GL_SAMPLE_SHADING,
        GL_SHADER_PIXEL_LOCAL_STORAGE_EXT,
        GL_FETCH_PER_SAMPLE_QOR,
        GL_DEBUG_OUTPUT_SYNCHRONOUS,
        GL_BLEND,
    };
    // The debug flag may change one answer only, that of GL_DEBUG_OUTPUT; the other defaults must
    // hold in both kinds of context.
    for (uint8_t debug : {0, 1}) {
        SCOPED_TRACE(debug != 0 ? "debug context" : "plain context");
        use(GLES_API_GLES2, debug);
        for (GLenum cap : gles2_caps) {
            SCOPED_TRACE(cap);
            EXPECT_EQ(glIsEnabled(cap), GL_FALSE);
        }
        EXPECT_EQ(glIsEnabled(GL_DITHER), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_BLEND_ADVANCED_COHERENT_KHR), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), debug != 0 ? GL_TRUE : GL_FALSE);
        for (GLuint buf = 0; buf < 4; buf++)
            EXPECT_EQ(glIsEnabledi(GL_BLEND, buf), GL_FALSE);
        // An unknown capability also answers GL_FALSE, so the loop above cannot tell "off" from
        // "not supported". The missing error is what proves that the capabilities were accepted.
        expect_no_error();
    }

    use(GLES_API_GLES1);
    const CapState gles1[] = {
        {GL_DITHER, true},
        {GL_MULTISAMPLE, true},
        {GL_FRAMEBUFFER_SRGB_EXT, true},
        {GL_ALPHA_TEST, false},
        {GL_SAMPLE_ALPHA_TO_ONE, false},
        {GL_COLOR_LOGIC_OP, false},
        {GL_CULL_FACE, false},
        {GL_BLEND, false},
        {GL_DEBUG_OUTPUT, false},
        {GL_VERTEX_ARRAY, false},
        {GL_MATRIX_INDEX_ARRAY_OES, false},
    };
    for (const CapState &c : gles1) {
        SCOPED_TRACE(c.cap);
        EXPECT_EQ(glIsEnabled(c.cap), c.on ? GL_TRUE : GL_FALSE);
    }
    expect_no_error();
}

TEST_F(GlesCapabilityTest, UnknownCapabilitiesAndIndexesAreRejectedWithNothingChanged)
{
    const GLenum bad = 0x1234;
    // Each row gives a name, the API, the call, the GL error and the message. Query rows also
    // check inside the lambda that the rejected query answers GL_FALSE. Index 4 is the first one
    // past the four draw buffers, and 0xFFFFFFFF would pass an upper bound check done on signed
    // numbers, where it is -1. The row with both a bad capability and index 4 expects
    // GL_INVALID_ENUM, which fixes the order of the two checks.
    const std::vector<GlesRejectCase> cases = {
        {"alpha test on GLES2+", GLES_API_GLES2, [] { glEnable(GL_ALPHA_TEST); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"rasterizer discard on GLES1", GLES_API_GLES1, [] { glEnable(GL_RASTERIZER_DISCARD); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"colour logic op on GLES2+", GLES_API_GLES2, [] { glDisable(GL_COLOR_LOGIC_OP); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"unknown cap, GLES1 disable", GLES_API_GLES1, [&] { glDisable(bad); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP},
        {"is-enabled unknown", GLES_API_GLES2, [&] { EXPECT_EQ(glIsEnabled(bad), GL_FALSE); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"is-enabled on GLES1 reaches the fixed-function caps", GLES_API_GLES1,
         [] { EXPECT_EQ(glIsEnabled(GL_SAMPLE_MASK), GL_FALSE); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP},
        {"indexed depth test", GLES_API_GLES2, [] { glEnablei(GL_DEPTH_TEST, 0); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"indexed: cap before index", GLES_API_GLES2, [] { glEnableiEXT(GL_DEPTH_TEST, 4); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_CAP},
        {"indexed blend index", GLES_API_GLES2, [] { glEnablei(GL_BLEND, 4); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_INDEX},
        {"indexed disable index", GLES_API_GLES2, [] { glDisableiOES(GL_BLEND, 0xFFFFFFFFu); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_INDEX},
        {"indexed is-enabled index", GLES_API_GLES2, [] { EXPECT_EQ(glIsEnablediEXT(GL_BLEND, 4), GL_FALSE); },
         GL_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX},
        {"indexed is-enabled cap", GLES_API_GLES2, [] { EXPECT_EQ(glIsEnabledi(GL_DITHER, 0), GL_FALSE); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP},
    };
    ExpectRejected(cases);
}

TEST_F(GlesCapabilityTest, BlendAndSrgbSwitchTheFourDrawBuffers)
{
    glEnable(GL_BLEND);
    // The loop runs over the block's whole set of blend targets: the plain switch must reach
    // buffers 0 to 3 and leave any slot from 4 up off.
    for (uint32_t buf = 0; buf < GLES_STATE_BLEND_TARGETS; buf++)
        EXPECT_EQ(gles_is_blend_enabled(&ctx_, buf), buf < 4 ? 1u : 0u);
    glDisablei(GL_BLEND, 2);
    // The unindexed query answers for buffer 0 alone. With buffers 0 to 3 at on, on, off, on it is
    // still true; once buffer 0 goes off it is false, although 1 and 3 are still on.
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabledi(GL_BLEND, 2), GL_FALSE);
    EXPECT_EQ(glIsEnablediOES(GL_BLEND, 3), GL_TRUE);
    glDisablei(GL_BLEND, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    glEnableiOES(GL_BLEND, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);

    glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    // The reverse of the blend case: sRGB writes start on, so after the switch goes off the slots
    // from 4 up must still read 1.
    for (uint32_t buf = 0; buf < GLES_STATE_BLEND_TARGETS; buf++)
        EXPECT_EQ(gles_is_srgb_write_enabled(&ctx_, buf), buf < 4 ? 0u : 1u);
    EXPECT_EQ(glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT), GL_FALSE);
    expect_no_error();
}

TEST_F(GlesCapabilityTest, DepthAndStencilTestsTakeEffectOnlyWithTheirBuffers)
{
    gles_framebuffer colour = framebuffer(0);
    bind(&colour);
    // Cleared after the bind, so that the check below sees only what the two enables mark.
    fs_.change_mask = 0;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    // The query reports the switch even though this framebuffer has no depth or stencil for it to
    // act on.
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(ds().depth_test, 0u);
    EXPECT_EQ(ds().stencil_test, 0u);
    // The constant covers bits 16 to 24; the shifts further down read the stencil part from bits
    // 16 to 23.
    EXPECT_EQ(ctx_.draw_write_mask & 0x1FF0000u, 0u);
    EXPECT_EQ(fs_.change_mask, 0u);

    gles_framebuffer both = framebuffer(kHasBoth);
    // Binding alone must bring the waiting switches into effect, with no second glEnable.
    bind(&both);
    EXPECT_EQ(ds().depth_test, 1u);
    EXPECT_EQ(ds().stencil_test, 1u);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    EXPECT_EQ(ds().depth_test, 0u);
    // Depth is written only while the depth test is on, so this goes to 0 although the depth mask
    // was not touched.
    EXPECT_EQ(ds().depth_write, 0u);
    EXPECT_EQ(ds().stencil_test, 0u);
    EXPECT_EQ(ctx_.draw_write_mask & 0x1FF0000u, 0u);
    EXPECT_EQ(ctx_.draw_read_mask & 0x1FF0000u, 0u);

    // The masks and the stencil operation are set while both tests are off; the enables that
    // follow must pick up the stored values.
    glDepthMask(GL_FALSE);
    glStencilMaskSeparate(GL_BACK, 0x30);
    glStencilMaskSeparate(GL_FRONT, 0x03);
    // With GL_KEEP for all three outcomes the stencil would never be written, so one operation
    // that writes is needed for the write bits checked below.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    EXPECT_EQ(ds().depth_test, 1u);
    EXPECT_EQ(ds().depth_write, 0u); // the depth mask is off
    EXPECT_EQ(ctx_.draw_write_mask & GLES_SUMMARY_DEPTH, 0u);
    EXPECT_NE(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, 0u); // GL_LESS reads
    // The summary joins both faces: front 0x03 | back 0x30 = 0x33.
    EXPECT_EQ((ctx_.draw_write_mask >> 16) & 0xFFu, 0x33u);
    // The read bits stay whole; the write masks must not narrow them.
    EXPECT_EQ((ctx_.draw_read_mask >> 16) & 0xFFu, 0xFFu);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // The mirror of the case above: GL_LESS with the mask off reads depth without writing it,
    // GL_ALWAYS with the mask on writes it without reading.
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    EXPECT_EQ(ds().depth_write, 1u);
    EXPECT_NE(ctx_.draw_write_mask & GLES_SUMMARY_DEPTH, 0u);
    EXPECT_EQ(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, 0u);
    expect_no_error();
}

// The effect is a callable because the rows differ in kind: some return a block field as it is,
// others compare it with a value that the loop's setup makes appear only while the switch is on.
struct SwitchCase {
    const char *what;
    uint32_t api;
    GLenum cap;
    // Reads the back-end value the switch drives: 1 on, 0 off.
    std::function<uint32_t()> effect;
};

TEST_F(GlesCapabilityTest, SwitchesDriveTheBlocksAndRepeatingOneMarksNothing)
{
    gles_framebuffer fb = framebuffer(0);
    // Four samples let the multisample rows show an effect; a single-sampled framebuffer would
    // hide the GL_MULTISAMPLE switch.
    fb.sample_count = 4;
    const SwitchCase cases[] = {
        {"cull face", GLES_API_GLES2, GL_CULL_FACE, [&] { return raster().cull_mode == 2 ? 1u : 0u; }},
        {"polygon offset fill", GLES_API_GLES1, GL_POLYGON_OFFSET_FILL,
         [&] { return (raster().packed_flags & GLES_PACKED_POLYGON_OFFSET_FILL) != 0 ? 1u : 0u; }},
        {"rasterizer discard", GLES_API_GLES2, GL_RASTERIZER_DISCARD,
         [&] {
             // Checked at every reading: the draw flag and the block must agree in both positions
             // of the switch.
             EXPECT_EQ((ctx_.draw_flags & GLES_DRAW_RASTERIZER_DISCARD) != 0, raster().rasterizer_discard != 0);
             return static_cast<uint32_t>(raster().rasterizer_discard);
         }},
        {"primitive restart", GLES_API_GLES2, GL_PRIMITIVE_RESTART_FIXED_INDEX,
         [&] { return static_cast<uint32_t>(fs_.blocks.primitive_block.packed_primitive_restart); }},
        {"alpha to coverage", GLES_API_GLES2, GL_SAMPLE_ALPHA_TO_COVERAGE,
         [&] { return static_cast<uint32_t>(ms().alpha_to_coverage); }},
        {"sample coverage", GLES_API_GLES2, GL_SAMPLE_COVERAGE, [&] { return ms().sample_mask == 0x9u ? 1u : 0u; }},
        {"sample mask", GLES_API_GLES2, GL_SAMPLE_MASK, [&] { return ms().sample_mask == 0x6u ? 1u : 0u; }},
        {"sample shading", GLES_API_GLES2, GL_SAMPLE_SHADING,
         [&] { return static_cast<uint32_t>(ms().sample_shading); }},
        {"scissor test", GLES_API_GLES1, GL_SCISSOR_TEST,
         [&] { return fs_.blocks.viewport_block.scissor[2] == 8 ? 1u : 0u; }},
        {"multisample", GLES_API_GLES1, GL_MULTISAMPLE, [&] { return static_cast<uint32_t>(ms().multisample_enable); }},
        {"colour logic op", GLES_API_GLES1, GL_COLOR_LOGIC_OP,
         [&] { return static_cast<uint32_t>(fs_.blocks.blend_block.logic_op_enable); }},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.what);
        use(c.api);
        bind(&fb);
        ctx_.sample_coverage_value = 0.5f;
        // Half of four samples is two, the 0x9 that the sample coverage row looks for. The sample
        // mask word below is 0x6, a different pair, so neither row can pass on the other's mask.
        gles_update_sample_coverage_mask(&ctx_, 4);
        ctx_.sample_mask_word = 0x6;
        ctx_.min_sample_shading = 0.5f;
        // The width of 8 is what the scissor row looks for; with the test off the block must hold
        // another width.
        glScissor(2, 2, 8, 8);
        // GL_MULTISAMPLE of OpenGL ES 1.1 starts on.
        bool starts_on = c.cap == GL_MULTISAMPLE;
        EXPECT_EQ(c.effect(), starts_on ? 1u : 0u);
        // Flip, repeat, then go back: on, on, off for most rows and off, off, on for
        // GL_MULTISAMPLE. The middle step changes nothing, so it is the one that must leave the
        // change mask at 0.
        for (bool on : {!starts_on, !starts_on, starts_on}) {
            fs_.change_mask = 0;
            // Read before the switch, since the comparison below decides from it whether a mark is
            // required or forbidden.
            uint32_t before = c.effect();
            if (on)
                glEnable(c.cap);
            else
                glDisable(c.cap);
            expect_no_error();
            EXPECT_EQ(glIsEnabled(c.cap), on ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(c.effect(), on ? 1u : 0u);
            if (before == c.effect())
                EXPECT_EQ(fs_.change_mask, 0u);
            else
                EXPECT_NE(fs_.change_mask, 0u);
        }
    }
}

TEST_F(GlesCapabilityTest, FlagOnlyCapabilitiesSetTheirBitAlone)
{
    const struct {
        uint32_t api;
        GLenum cap;
        uint32_t bit;
    } cases[] = {
        {GLES_API_GLES2, GL_DEBUG_OUTPUT, GLES_ENABLE_DEBUG_OUTPUT},
        {GLES_API_GLES1, GL_DEBUG_OUTPUT_SYNCHRONOUS, GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS},
        {GLES_API_GLES2, GL_BLEND_ADVANCED_COHERENT_KHR, GLES_ENABLE_BLEND_ADVANCED_COHERENT},
        {GLES_API_GLES1, GL_ALPHA_TEST, GLES_ENABLE_ALPHA_TEST},
        {GLES_API_GLES1, GL_SAMPLE_ALPHA_TO_ONE, GLES_ENABLE_SAMPLE_ALPHA_TO_ONE},
        {GLES_API_GLES2, GL_FETCH_PER_SAMPLE_QOR, GLES_ENABLE_FETCH_PER_SAMPLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cap);
        use(c.api);
        uint32_t start = ctx_.enable_bits;
        // A full copy, compared byte by byte after both switches, so a write to any block would
        // show.
        gles_state_blocks blocks = fs_.blocks;
        glEnable(c.cap);
        EXPECT_EQ(ctx_.enable_bits, start | c.bit);
        glDisable(c.cap);
        // Not simply the starting value: GL_BLEND_ADVANCED_COHERENT_KHR starts on, so its bit must
        // be gone at the end although it was set at the start.
        EXPECT_EQ(ctx_.enable_bits, start & ~c.bit);
        EXPECT_EQ(memcmp(&blocks, &fs_.blocks, sizeof(blocks)), 0);
        // Nothing clears the mask in this loop, so use() has to leave it at 0 as well.
        EXPECT_EQ(fs_.change_mask, 0u);
        expect_no_error();
    }
}

TEST_F(GlesCapabilityTest, PixelLocalStorageFollowsTheFramebufferAnswer)
{
    gles_framebuffer fb = framebuffer(0);
    fb.needs_validation = 1; // incomplete
    bind(&fb);
    glEnable(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_PLS_INCOMPLETE);
    // Reading the error also clears it, so the later check reports on the second enable alone.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    // A refused enable must leave the switch off, not merely raise the error.
    EXPECT_EQ(glIsEnabled(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT), GL_FALSE);
    EXPECT_EQ(ctx_.draw_flags & GLES_DRAW_PLS_ACTIVE, 0u);

    // Changed on the bound framebuffer without a new bind: glEnable has to ask for completeness at
    // the time of the call.
    fb.needs_validation = 0;
    glEnable(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT);
    expect_no_error();
    EXPECT_EQ(glIsEnabled(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT), GL_TRUE);
    EXPECT_NE(ctx_.draw_flags & GLES_DRAW_PLS_ACTIVE, 0u);
    EXPECT_EQ(fs_.blocks.blend_block.pixel_local_storage_active, 1u);
    glDisable(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT);
    EXPECT_EQ(glIsEnabled(GL_SHADER_PIXEL_LOCAL_STORAGE_EXT), GL_FALSE);
    EXPECT_EQ(fs_.blocks.blend_block.pixel_local_storage_active, 0u);
}

TEST_F(GlesCapabilityTest, Gles1MultisampleReachesTheBlockOnlyOnAMultisampledFramebuffer)
{
    use(GLES_API_GLES1);
    gles_framebuffer single = framebuffer(0);
    bind(&single);
    fs_.change_mask = 0;
    glDisable(GL_MULTISAMPLE);
    EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), GL_FALSE);
    // On a single-sampled framebuffer the switch is remembered, but nothing is marked for the back
    // end.
    EXPECT_EQ(fs_.change_mask, 0u);

    // Off, a multisampled framebuffer draws single-sampled...
    gles_framebuffer multi = framebuffer(0);
    // Set before the bind, which is where the block takes up the framebuffer's samples.
    multi.sample_count = 4;
    bind(&multi);
    EXPECT_EQ(ms().multisample_enable, 0u);
    EXPECT_EQ(ms().sample_count, 1u);
    // ... until the switch is turned on, with the framebuffer's samples.
    fs_.change_mask = 0;
    glEnable(GL_MULTISAMPLE);
    EXPECT_EQ(ms().multisample_enable, 1u);
    EXPECT_EQ(ms().packed_flags & GLES_PACKED_MULTISAMPLE, GLES_PACKED_MULTISAMPLE);
    EXPECT_EQ(ms().sample_count, 4u);
    EXPECT_EQ(ms().packed_sample_count, 4u);
    // An exact match: the switch may mark the multisample state and nothing else.
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_MULTISAMPLE);
    glDisable(GL_MULTISAMPLE);
    EXPECT_EQ(ms().multisample_enable, 0u);
    EXPECT_EQ(ms().packed_flags & GLES_PACKED_MULTISAMPLE, 0u);
}

} // namespace
