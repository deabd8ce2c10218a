// Render state: the defaults, the update after a draw-framebuffer change,
// blending and colour masks, and depth and stencil, driven through the gl*
// entries on a hand-built context whose frame state and draw framebuffer
// the test owns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Checks render state by making gl* calls or direct setter calls on one context, then reading the
// result back at several levels: the context's own words, the state blocks for the back end with
// their packed copies, and the change mask that tells which blocks were touched. Several tests
// zero the change mask just before a call, so that the comparison after it shows what that call
// alone marked. The framebuffer in use decides how much of the application's state reaches the
// blocks, so tests build one locally, alter its fields and bind it. Where a case is awkward to
// reach through GL, a block field or enable bit is written directly.
TEST_F(GlesStateTest, InitialStatePerApi)
{
    // These defaults hold for both APIs. The framebuffer bits already count depth and stencil as
    // present, but neither test is enabled. The whole word is compared below, so one extra bit
    // fails as surely as a missing one.
    const uint32_t common = GLES_ENABLE_DITHER | GLES_ENABLE_FB_HAS_DEPTH | GLES_ENABLE_FB_HAS_STENCIL |
                            GLES_ENABLE_DEPTH_WRITE | GLES_ENABLE_CULL_BACK;
    EXPECT_EQ(ctx_.enable_bits, common | GLES_ENABLE_BLEND_ADVANCED_COHERENT);
    // The low sixteen bits are four colour nibbles, one per buffer, bits 16-23 are the stencil
    // write mask and bit 24 belongs to depth. With all of them set that gives 0x01FFFFFF, and the
    // dither bit is added on top.
    EXPECT_EQ(ctx_.mask_state, 0x01FFFFFFu | GLES_SUMMARY_DITHER);
    // The draw masks start with the colour bits alone: while the depth and stencil tests are off,
    // a draw reads and writes neither, although mask_state already carries both.
    EXPECT_EQ(ctx_.draw_write_mask, 0xFFFFu);
    EXPECT_EQ(ctx_.draw_read_mask, 0xFFFFu);
    EXPECT_EQ(ctx_.stencil_write_mask_back, 0xFFFFFFFFu);
    EXPECT_EQ(ctx_.sample_mask_word, 0xFFFFFFFFu);
    // The width is 16.16 fixed point, so 0x10000 is 1.0.
    EXPECT_EQ(ctx_.line_width_fixed, 0x10000);
    EXPECT_EQ(gles_get_depth_func(&ctx_), static_cast<uint32_t>(GL_LESS));
    for (uint32_t face = 0; face < 2; face++) {
        EXPECT_EQ(gles_get_stencil_func(&ctx_, face), static_cast<uint32_t>(GL_ALWAYS));
        EXPECT_EQ(gles_get_stencil_depth_pass_op(&ctx_, face), static_cast<uint32_t>(GL_KEEP));
        EXPECT_EQ(ds().stencil_value_mask[face], 0xFFFFFFFFu);
        EXPECT_EQ(ds().stencil_write_mask[face], 0xFFFFFFFFu);
        // The packed copy has eight bits per face, so the default 0xFFFFFFFF is narrowed to 0xFF
        // there while the wide field above keeps all its bits.
        EXPECT_EQ(ds().packed.stencil_write_mask[face], 0xFFu);
    }
    EXPECT_EQ(ds().depth_test, 0u);
    // Only records 0-3 receive blend defaults. The higher records stay at zero, so both their
    // source factor and their colour mask read as 0, yet the sRGB write state is on for each
    // record.
    for (uint32_t buf = 0; buf < GLES_STATE_BLEND_TARGETS; buf++) {
        EXPECT_EQ(gles_get_blend_factor(&ctx_, buf, 0), buf < 4 ? static_cast<uint32_t>(GL_ONE) : 0u);
        EXPECT_EQ(blend().targets[buf].color_mask, buf < 4 ? 0xFu : 0u);
        EXPECT_EQ(gles_is_srgb_write_enabled(&ctx_, buf), 1u);
    }
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 0, 1), 0u); // GL_ZERO
    EXPECT_EQ(blend().dither, 1u);
    EXPECT_EQ(blend().packed_flags, GLES_PACKED_BLEND_DITHER);
    // The debug state is set up too: an empty log and only the bottom group.
    EXPECT_EQ(ctx_.debug_log_empty, 1u);
    EXPECT_EQ(gles_debug_get_logged_count(&ctx_), 0u);
    EXPECT_EQ(gles_debug_get_group_depth(&ctx_), 1u);

    // The exact comparison shows two differences at once: multisampling starts enabled for this
    // API, and the coherent advanced blending bit from the first half is gone.
    use(GLES_API_GLES1);
    EXPECT_EQ(ctx_.enable_bits, common | GLES_ENABLE_MULTISAMPLE);
}

// What the application enabled and what the back end is told are kept apart. Binding a framebuffer
// without the buffers clears the tests in the block, its packed copy and the summary masks, but
// leaves enable_bits alone, so that a later framebuffer with depth or stencil can bring the tests
// back without another enable call.
TEST_F(GlesStateTest, FramebufferWithoutDepthOrStencilTurnsTheTestsOffForTheBackEnd)
{
    gles_framebuffer both = framebuffer(kHasBoth);
    enable_tests_and_bind(&both);
    EXPECT_EQ(ds().depth_test, 1u);
    EXPECT_EQ(ds().packed.depth_write, 1u);
    EXPECT_EQ(ds().stencil_test, 1u);
    // 0x1FF0000 covers the eight stencil bits, 16-23, and the depth bit, 24.
    EXPECT_EQ(ctx_.draw_write_mask & 0x1FF0000u, 0x1FF0000u);
    EXPECT_EQ(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, GLES_SUMMARY_DEPTH);

    fs_.change_mask = 0;
    gles_framebuffer colour = framebuffer(0);
    bind(&colour);
    EXPECT_EQ(ds().depth_test, 0u);
    EXPECT_EQ(ds().depth_write, 0u);
    EXPECT_EQ(ds().packed.stencil_test, 0u);
    EXPECT_EQ(ctx_.draw_write_mask & 0x1FF0000u, 0u);
    EXPECT_EQ(ctx_.draw_read_mask & 0x1FF0000u, 0u);
    EXPECT_EQ(ctx_.mask_state & 0x1FF0000u, 0u);
    EXPECT_EQ(ctx_.enable_bits & (GLES_ENABLE_DEPTH_TEST | GLES_ENABLE_STENCIL_TEST),
              GLES_ENABLE_DEPTH_TEST | GLES_ENABLE_STENCIL_TEST);
    // Equality, not a bit test: losing depth and stencil must mark that block and no other.
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_DEPTH_STENCIL);

    // Rebinding the same framebuffer changes and marks nothing.
    fs_.change_mask = 0;
    // Whole copies are compared instead of chosen fields, so a stray write anywhere in the context
    // or the blocks fails the test. This includes viewport_generation, which must not move on a
    // rebind.
    gles_context before = ctx_;
    gles_state_blocks blocks = fs_.blocks;
    bind(&colour);
    EXPECT_EQ(fs_.change_mask, 0u);
    EXPECT_EQ(memcmp(&before, &ctx_, sizeof(ctx_)), 0);
    EXPECT_EQ(memcmp(&blocks, &fs_.blocks, sizeof(blocks)), 0);

    // A change of the y-flip byte alone is a new geometry.
    uint32_t generation = ctx_.viewport_generation;
    gles_framebuffer flipped = colour;
    flipped.y_flip = 1;
    bind(&flipped);
    EXPECT_EQ(ctx_.viewport_generation, generation + 1);
    EXPECT_EQ(ctx_.framebuffer_y_flip, 1u);
}

TEST_F(GlesStateTest, MultisampledFramebufferUpdatesTheMultisampleBlock)
{
    gles_framebuffer fb = framebuffer(0);
    // The count has to arrive in three places: the context's enable bit, the packed block and the
    // change mask.
    fb.sample_count = 4;
    bind(&fb);
    EXPECT_NE(ctx_.enable_bits & GLES_ENABLE_FB_MULTISAMPLED, 0u);
    EXPECT_EQ(fs_.blocks.multisample_block.packed_sample_count, 4u);
    EXPECT_EQ(fs_.blocks.multisample_block.packed_flags & GLES_PACKED_MULTISAMPLE, GLES_PACKED_MULTISAMPLE);
    EXPECT_NE(fs_.change_mask & GLES_STATE_CHANGE_MULTISAMPLE, 0u);
    // An incomplete framebuffer draws single-sampled.
    fb.needs_validation = 1; // incomplete
    // The same object is bound again with one field altered, so an update that compared addresses
    // alone would miss it. The count in the framebuffer is still 4, but the block must fall back
    // to 1 with multisampling off.
    bind(&fb);
    EXPECT_EQ(ctx_.enable_bits & GLES_ENABLE_FB_MULTISAMPLED, 0u);
    EXPECT_EQ(fs_.blocks.multisample_block.sample_count, 1u);
    EXPECT_EQ(fs_.blocks.multisample_block.multisample_enable, 0u);
}

// Each row gives a label, the API, the call, the expected error and the expected message. Rows
// with more than one bad argument pin the order of the checks. For example, glBlendEquationi(4, 0)
// reports the buffer, because the index is checked before the mode, while glBlendFunci(4, bad,
// GL_ONE) reports the source factor, because factors are checked before the index. The GLES1 rows
// also refuse values that the later API accepts, such as GL_SRC_ALPHA_SATURATE as a destination.
TEST_F(GlesStateTest, ValidationReportsTheFirstFailedCheckAndChangesNothing)
{
    // An enum that none of the calls below accepts, so a row fails on the argument where it
    // stands.
    const GLenum bad = 0x1234;
    const std::vector<GlesRejectCase> cases = {
        {"advanced equation on GLES1", GLES_API_GLES1, [] { glBlendEquationOES(GL_MULTIPLY_KHR); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_MODE},
        {"unknown equation", GLES_API_GLES2, [&] { glBlendEquation(bad); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE},
        {"separate advanced rgb", GLES_API_GLES2, [] { glBlendEquationSeparate(GL_MULTIPLY_KHR, GL_FUNC_ADD); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE_RGB},
        {"separate advanced alpha", GLES_API_GLES2, [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_SCREEN_KHR); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE_ALPHA},
        {"equationi buffer", GLES_API_GLES2, [] { glBlendEquationi(4, GL_FUNC_ADD); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_BUFFER},
        {"equationi buffer before mode", GLES_API_GLES2, [] { glBlendEquationi(4, 0); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_BUFFER},
        {"separatei buffer first", GLES_API_GLES2, [&] { glBlendEquationSeparatei(4, bad, bad); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_BUFFER},
        {"funci factors before buffer", GLES_API_GLES2, [&] { glBlendFunci(4, bad, GL_ONE); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_SFACTOR},
        {"funci buffer", GLES_API_GLES2, [] { glBlendFunciEXT(4, GL_ONE, GL_ONE); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_BUFFER},
        {"saturate destination on GLES1", GLES_API_GLES1, [] { glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_DFACTOR},
        {"constant source on GLES1", GLES_API_GLES1, [] { glBlendFunc(GL_CONSTANT_COLOR, GL_ONE); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_SFACTOR},
        {"dfactor unknown", GLES_API_GLES2, [&] { glBlendFunc(GL_ONE, bad); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_DFACTOR},
        {"separate third factor", GLES_API_GLES2, [&] { glBlendFuncSeparate(GL_ONE, GL_ZERO, bad, bad); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_SRC_ALPHA},
        {"separate saturate dstAlpha on GLES1", GLES_API_GLES1,
         [] { glBlendFuncSeparateOES(GL_ONE, GL_ZERO, GL_ONE, GL_SRC_ALPHA_SATURATE); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_DST_ALPHA},
        {"separatei factors before buffer", GLES_API_GLES2,
         [&] { glBlendFuncSeparatei(9, GL_ONE, bad, GL_ONE, GL_ONE); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_DST_RGB},
        {"color maski buffer", GLES_API_GLES2, [] { glColorMaski(4, 0, 0, 0, 0); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_BUFFER},
        {"face before function", GLES_API_GLES2, [] { glStencilFuncSeparate(GL_FRONT_AND_BACK + 1, GL_LESS, 0, 0); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_FACE},
        {"stencil function", GLES_API_GLES2, [&] { glStencilFunc(bad, 0, 0); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_FUNC},
        {"stencil mask face", GLES_API_GLES2, [] { glStencilMaskSeparate(GL_FRONT_AND_BACK - 1, 0); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_FACE},
        {"sfail", GLES_API_GLES2, [&] { glStencilOp(bad, GL_KEEP, GL_KEEP); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_SFAIL},
        {"dpfail before dppass", GLES_API_GLES2, [&] { glStencilOp(GL_KEEP, bad, bad); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_DPFAIL},
        {"dppass", GLES_API_GLES1, [&] { glStencilOp(GL_REPLACE, GL_REPLACE, bad); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_DPPASS},
        {"depth function below NEVER", GLES_API_GLES2, [] { glDepthFunc(GL_NEVER - 1); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_FUNC},
        {"depth function above ALWAYS", GLES_API_GLES1, [] { glDepthFunc(GL_ALWAYS + 1); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_FUNC},
        {"cull face", GLES_API_GLES2, [] { glCullFace(GL_CW); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE},
        {"front face", GLES_API_GLES1, [] { glFrontFace(GL_FRONT); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE},
        {"line width zero", GLES_API_GLES2, [] { glLineWidth(0.0f); }, GL_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH},
        {"line width negative", GLES_API_GLES1, [] { glLineWidth(-2.0f); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_WIDTH},
        {"fixed line width zero", GLES_API_GLES1, [] { glLineWidthx(0); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_WIDTH},
        {"fixed line width negative", GLES_API_GLES1, [] { glLineWidthxOES(-0x10000); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_WIDTH},
        {"viewport width before height", GLES_API_GLES2, [] { glViewport(0, 0, -1, -1); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_WIDTH},
        {"viewport height", GLES_API_GLES1, [] { glViewport(5, 5, 20000, -1); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_HEIGHT},
        {"scissor width", GLES_API_GLES2, [] { glScissor(0, 0, -5, 10); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_WIDTH},
        {"scissor height", GLES_API_GLES2, [] { glScissor(0, 0, 5, -10); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NEGATIVE_HEIGHT},
        {"sample mask number", GLES_API_GLES2, [] { glSampleMaski(1, 0xF); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_INDEX},
    };
    // Several lambdas hold a reference to the local bad, so the table has to run before this test
    // returns.
    ExpectRejected(cases);
}

TEST_F(GlesStateTest, BlendValuesReachTheBlockAndItsPackedCopy)
{
    // An unindexed equation call reaches buffers 0-3, and the factor calls that follow must leave
    // that equation in place.
    glBlendEquation(GL_MULTIPLY_KHR);
    // glBlendFunc on the next line sets the factors of all draw buffers, so it replaces the ones
    // given to buffer 2 here. The indexed call after it then changes buffer 1 alone, which is why
    // the order of these calls matters to the checks below.
    glBlendFuncSeparateiOES(2, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA, GL_SRC_ALPHA_SATURATE);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); // a destination factor on GLES2+
    glBlendFunciEXT(1, GL_DST_COLOR, GL_ZERO);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (uint32_t buf = 0; buf < GLES_STATE_BLEND_TARGETS; buf++) {
        SCOPED_TRACE(buf);
        const gles_blend_target &t = blend().targets[buf];
        const gles_packed_blend_target &p = blend().packed_targets[buf];
        // The block stores small codes instead of GL enums. GL_MULTIPLY_KHR becomes 5 in the four
        // usable records, and the others keep 0.
        uint8_t equation = buf < 4 ? 5 : 0;
        EXPECT_EQ(t.equation_rgb, equation);
        EXPECT_EQ(p.equation_alpha, equation);
        // Both record types must begin with the same seven bytes in the same order. Moving a field
        // within that range in one of them alone breaks this comparison.
        EXPECT_EQ(memcmp(&t, &p, 7), 0);
    }
    EXPECT_EQ(gles_get_blend_equation(&ctx_, 3, 0), static_cast<uint32_t>(GL_MULTIPLY_KHR));
    EXPECT_TRUE(gles_blend_equation_is_advanced(&ctx_, 0, 1));
    // Record 4 was not reached by glBlendEquation, so its code is still 0, which does not count as
    // advanced.
    EXPECT_FALSE(gles_blend_equation_is_advanced(&ctx_, 4, 1));
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 0, 1), static_cast<uint32_t>(GL_SRC_ALPHA_SATURATE));
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 1, 0), static_cast<uint32_t>(GL_DST_COLOR));
    // The last argument selects the factor: 0 is the colour source, 1 the colour destination and 3
    // the alpha destination, here GL_ZERO. Index 4 on the next line names no factor and gives 0 as
    // well, so a zero result alone does not tell GL_ZERO from a bad index.
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 1, 3), 0u);
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 0, 4), 0u);
    EXPECT_EQ(gles_get_blend_factor(&ctx_, 5, 0), 0u); // records 4-7 keep code 0

    glBlendEquationSeparateiEXT(3, GL_MIN, GL_FUNC_REVERSE_SUBTRACT);
    // For equations the last argument is 1 for colour and 0 for alpha, so GL_MIN, passed first as
    // the colour mode, is read back with 1. This is not the numbering that the factor getter uses.
    EXPECT_EQ(gles_get_blend_equation(&ctx_, 3, 1), static_cast<uint32_t>(GL_MIN));
    EXPECT_EQ(gles_get_blend_equation(&ctx_, 3, 0), static_cast<uint32_t>(GL_FUNC_REVERSE_SUBTRACT));
    EXPECT_EQ(gles_get_blend_equation(&ctx_, 2, 0), static_cast<uint32_t>(GL_MULTIPLY_KHR));

    // Equal values mark nothing.
    fs_.change_mask = 0;
    glBlendFunciEXT(1, GL_DST_COLOR, GL_ZERO);
    glBlendEquationSeparateiEXT(3, GL_MIN, GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(fs_.change_mask, 0u);
}

TEST_F(GlesStateTest, BlendColorIsStoredUnclampedAndANanAlwaysMarks)
{
    // A NaN compares unequal even to itself, so a check by value for "nothing changed" cannot
    // succeed while one component is NaN. Marking the block each time is the expected result.
    const float nan = std::nanf("");
    glBlendColor(2.0f, -1.0f, 0.5f, nan);
    // The pointer refers to live state, not to a snapshot: c[0] is read again at the end, after
    // more calls, without asking for it anew.
    const float *c = gles_get_blend_color(&ctx_);
    EXPECT_EQ(c[0], 2.0f);
    EXPECT_EQ(blend().packed_blend_color[1], -1.0f);
    EXPECT_TRUE(std::isnan(c[3]));
    for (int i = 0; i < 2; i++) {
        fs_.change_mask = 0;
        glBlendColor(2.0f, -1.0f, 0.5f, nan);
        EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_BLEND);
    }
    // Replacing the NaN makes the four values comparable again, so the identical call that follows
    // must leave the mask at zero.
    glBlendColor(2.0f, -1.0f, 0.5f, 1.0f);
    fs_.change_mask = 0;
    glBlendColor(2.0f, -1.0f, 0.5f, 1.0f);
    EXPECT_EQ(fs_.change_mask, 0u);
    // Without a consumer values are recorded only.
    fs_.blocks.blend_block.header.change_mask = nullptr;
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(fs_.change_mask, 0u);
}

TEST_F(GlesStateTest, ColorMaskKeepsTheApplicationNibbleAndStoresTheWritableChannels)
{
    gles_framebuffer fb = framebuffer(0);
    // Each attachment has one nibble, with attachment 0 lowest. The 7 there allows red, green and
    // blue and leaves out bit 3, alpha.
    fb.writable_nibbles = 0xFFF7; // attachment 0 has no alpha
    bind(&fb);
    fs_.change_mask = 0;
    // Red is switched off first so that the next call is a real change and not a repeat of the
    // default.
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, 2); // any non-zero byte is true
    // The stored mask is the application's nibble limited to the writable channels: 0xF & 0x7 =
    // 0x7. The getter and draw_write_mask below still hold 0xF, so the application's choice is not
    // lost when another framebuffer is bound.
    EXPECT_EQ(blend().targets[0].color_mask, 0x7u);
    EXPECT_EQ(blend().packed_targets[0].color_mask, 0x7u);
    EXPECT_EQ(blend().targets[1].color_mask, 0xFu);
    EXPECT_EQ(gles_get_color_mask(&ctx_, 0), 0xFu);
    EXPECT_EQ(ctx_.draw_write_mask & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_BLEND);

    glColorMaskiOES(2, GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
    // Only green is left on for buffer 2, so its nibble, bits 8-11, becomes 2 and 0xFFFF turns
    // into 0xF2FF.
    EXPECT_EQ(ctx_.draw_write_mask & 0xFFFFu, 0xF2FFu);
    EXPECT_EQ(ctx_.mask_state & 0xFFFFu, 0xF2FFu);
    EXPECT_EQ(gles_get_color_mask(&ctx_, 2), 0x2u);
    EXPECT_EQ(blend().targets[2].color_mask, 0x2u);
    EXPECT_EQ(blend().targets[3].color_mask, 0xFu);
}

TEST_F(GlesStateTest, DrawCheckRefusesBlendingOnNonBlendableAttachmentsAndMaskedYuv)
{
    gles_framebuffer fb = framebuffer(0);
    // Attachment n is bit n + 2 in these masks, so bits 2-5 are attachments 0-3, and bit 3 in the
    // next line is attachment 1. The framebuffer is passed straight to the check and is not bound.
    fb.draw_buffer_mask = 0x3Cu;     // attachments 0-3
    fb.non_blendable_mask = 1u << 3; // attachment 1 is an integer format
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));
    // A non-blendable attachment is harmless until blending is enabled for that same buffer, which
    // is why the check before this line passes.
    gles_state_set_blend_enable(&ctx_, 1, 1);
    EXPECT_EQ(blend().packed_targets[1].flags & GLES_PACKED_TARGET_BLEND, GLES_PACKED_TARGET_BLEND);
    EXPECT_FALSE(gles_validate_blend_for_draw(&ctx_, &fb));
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_NOT_BLENDABLE);
    // Reading the error also clears it. GL keeps the first error until it is fetched, so without
    // this call the later failures could not be told from this one.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gles_state_set_blend_enable(&ctx_, 1, 0);
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));

    // An advanced equation on buffer 0 takes no other attachment.
    gles_state_set_blend_enable(&ctx_, 0, 1);
    fb.non_blendable_mask = 0;
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));
    glBlendEquation(GL_OVERLAY_KHR);
    EXPECT_FALSE(gles_validate_blend_for_draw(&ctx_, &fb));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Bit 2 is attachment 0 alone, so the same advanced equation is now accepted.
    fb.draw_buffer_mask = 1u << 2;
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));

    // The external format passes while the colour mask of buffer 0 is full. Clearing just one
    // channel of it, alpha, is enough for a refusal.
    fb.points[0].format = gles_format_make(GLES_SPF_EXTERNAL, 239);
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    EXPECT_FALSE(gles_validate_blend_for_draw(&ctx_, &fb));
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_YUV_COLOR_MASK);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Masking another buffer leaves a YUV attachment 0 alone.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColorMaski(1, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    EXPECT_TRUE(gles_validate_blend_for_draw(&ctx_, &fb));
}

TEST_F(GlesStateTest, StencilReferenceIsClampedAndMasksAreNarrowedForTheBackEnd)
{
    // The reference is limited to the eight-bit range: 300 becomes 255 here, and -5 becomes 0
    // below. Face 0 is the front and face 1 the back.
    glStencilFunc(GL_LESS, 300, 0xFF);
    for (uint32_t face = 0; face < 2; face++) {
        EXPECT_EQ(gles_get_stencil_ref(&ctx_, face), 255u);
        EXPECT_EQ(gles_get_stencil_func(&ctx_, face), static_cast<uint32_t>(GL_LESS));
    }
    glStencilFuncSeparate(GL_BACK, GL_GEQUAL, -5, 0x3);
    EXPECT_EQ(gles_get_stencil_ref(&ctx_, 1), 0u);
    EXPECT_EQ(gles_get_stencil_ref(&ctx_, 0), 255u);
    EXPECT_EQ(ctx_.stencil_value_mask_back, 0x3u);
    EXPECT_EQ(ctx_.stencil_value_mask_front, 0xFFu);
    EXPECT_EQ(ds().packed.stencil_ref[0], 255u);

    gles_framebuffer both = framebuffer(kHasBoth);
    enable_tests_and_bind(&both);
    // A nine-bit mask shows where narrowing happens: the context and the wide block field keep
    // 0x1FF, while the packed copy and the summary masks keep only the low eight bits, 0xFF.
    glStencilMask(0x1FF);
    EXPECT_EQ(ctx_.stencil_write_mask_front, 0x1FFu);
    EXPECT_EQ(ctx_.stencil_write_mask_back, 0x1FFu);
    EXPECT_EQ(ds().stencil_write_mask[0], 0x1FFu);
    EXPECT_EQ(ds().packed.stencil_write_mask[1], 0xFFu);
    EXPECT_EQ((ctx_.draw_write_mask >> 16) & 0xFFu, 0xFFu);
    EXPECT_EQ((ctx_.mask_state >> 16) & 0xFFu, 0xFFu);
    // The back face still has 0x1FF from the call above. The draw mask therefore combines 0x0F
    // with 0xFF and stays at 0xFF, while mask_state follows the front face down to 0x0F.
    glStencilMaskSeparate(GL_FRONT, 0x0F);
    EXPECT_EQ((ctx_.draw_write_mask >> 16) & 0xFFu, 0xFFu); // front OR back
    EXPECT_EQ((ctx_.mask_state >> 16) & 0xFFu, 0x0Fu);      // front only
    glStencilOpSeparate(GL_FRONT, GL_INCR_WRAP, GL_DECR, GL_INVERT);
    EXPECT_EQ(gles_get_stencil_fail_op(&ctx_, 0), static_cast<uint32_t>(GL_INCR_WRAP));
    EXPECT_EQ(gles_get_stencil_depth_fail_op(&ctx_, 0), static_cast<uint32_t>(GL_DECR));
    EXPECT_EQ(gles_get_stencil_depth_pass_op(&ctx_, 0), static_cast<uint32_t>(GL_INVERT));
    EXPECT_EQ(gles_get_stencil_fail_op(&ctx_, 1), static_cast<uint32_t>(GL_KEEP));
    // Valid operation and function codes run from 0 to 7. Code 8 is put into the block by hand,
    // since the gl entries reject unknown enums, and the getters must answer 0xFFFFFFFF for it.
    ds().stencil_fail_op[1] = 8;
    EXPECT_EQ(gles_get_stencil_fail_op(&ctx_, 1), 0xFFFFFFFFu);
    ds().depth_func = 8;
    EXPECT_EQ(gles_get_depth_func(&ctx_), 0xFFFFFFFFu);
}

// One row of inputs for the stencil access test. The two-element arrays are indexed by face, front
// first, and hold the block's small codes, not GL enums. There is one depth function, because both
// faces share it.
struct PredicateCase {
    const char *what;
    uint8_t depth_func;
    uint8_t func[2];
    uint32_t value_mask[2];
    uint8_t fail[2], depth_fail[2], pass[2];
    bool expected;
};

// The rows spell out when stencil values matter to a draw. A comparing function on either face is
// enough, even with value mask 0. With "always" or "never", a zero mask means no access; otherwise
// an operation other than keep counts only if it can be reached. A fail operation is reached under
// "never", a pass operation unless depth is "never", and a depth-fail operation unless depth is
// "always".
TEST_F(GlesStateTest, StencilAccessPredicate)
{
    // The function codes follow the order of the GL enums, counted from GL_NEVER, so GL_ALWAYS is
    // 7.
    const uint8_t never = 0, less = 1, always = 7, keep = 0, replace = 1;
    const PredicateCase cases[] = {
        {"always, keep everywhere",
         less,
         {always, always},
         {0xFF, 0xFF},
         {keep, keep},
         {keep, keep},
         {keep, keep},
         false},
        {"a comparing function", less, {always, less}, {0, 0}, {keep, keep}, {keep, keep}, {keep, keep}, true},
        {"never with a fail op",
         less,
         {never, always},
         {0xFF, 0xFF},
         {replace, keep},
         {keep, keep},
         {keep, keep},
         true},
        {"never, fail op, mask 0", less, {never, never}, {0, 0}, {replace, replace}, {keep, keep}, {keep, keep}, false},
        {"always, pass op, depth not never",
         less,
         {always, always},
         {0xFF, 0xFF},
         {keep, keep},
         {keep, keep},
         {keep, replace},
         true},
        {"always, pass op, depth never",
         never,
         {always, always},
         {0xFF, 0xFF},
         {keep, keep},
         {keep, keep},
         {replace, replace},
         false},
        {"always, depth-fail op, depth not always",
         never,
         {always, always},
         {0xFF, 0xFF},
         {keep, keep},
         {replace, keep},
         {keep, keep},
         true},
        {"always, depth-fail op, depth always",
         always,
         {always, always},
         {0xFF, 0xFF},
         {keep, keep},
         {replace, replace},
         {keep, keep},
         false},
        {"always, mask 0, any ops",
         less,
         {always, always},
         {0, 0},
         {replace, replace},
         {replace, replace},
         {replace, replace},
         false},
    };
    for (const PredicateCase &c : cases) {
        SCOPED_TRACE(c.what);
        ds().depth_func = c.depth_func;
        // The loop rewrites the function, mask and operations of both faces, so no row depends on
        // the one before it.
        for (uint32_t face = 0; face < 2; face++) {
            ds().stencil_func[face] = c.func[face];
            ds().stencil_value_mask[face] = c.value_mask[face];
            ds().stencil_fail_op[face] = c.fail[face];
            ds().stencil_depth_fail_op[face] = c.depth_fail[face];
            ds().stencil_pass_op[face] = c.pass[face];
        }
        EXPECT_EQ(gles_stencil_access_predicate(&ctx_), c.expected);
    }
}

TEST_F(GlesStateTest, DepthAndStencilReadBitsFollowFunctionsAndOperations)
{
    gles_framebuffer both = framebuffer(kHasBoth);
    enable_tests_and_bind(&both);
    // "Always" with keep operations needs no stored stencil value, so the stencil read bits drop
    // to 0 although the test is enabled. A replacing pass operation brings them back as 0xFF.
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    EXPECT_EQ((ctx_.draw_read_mask >> 16) & 0xFFu, 0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    EXPECT_EQ((ctx_.draw_read_mask >> 16) & 0xFFu, 0xFFu);
    EXPECT_NE(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, 0u);

    fs_.change_mask = 0;
    glDepthFunc(GL_ALWAYS);
    // A function that passes regardless of the stored depth needs no depth read. Depth and stencil
    // read bits are separate results, and both depend on the depth function, so glDepthFunc has to
    // work out both again.
    EXPECT_EQ(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, 0u);
    EXPECT_EQ(ds().packed.depth_func, 7u);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_DEPTH_STENCIL);
    glDepthFunc(GL_NEVER); // the pass operation is no longer reached
    EXPECT_EQ((ctx_.draw_read_mask >> 16) & 0xFFu, 0u);
    glDepthFunc(GL_LEQUAL);
    EXPECT_NE(ctx_.draw_read_mask & GLES_SUMMARY_DEPTH, 0u);
    EXPECT_EQ((ctx_.draw_read_mask >> 16) & 0xFFu, 0xFFu);

    // The write bit leaves the block, draw_write_mask and mask_state together, although the depth
    // test itself stays on.
    glDepthMask(GL_FALSE);
    EXPECT_EQ(ds().depth_write, 0u);
    EXPECT_EQ(ctx_.draw_write_mask & GLES_SUMMARY_DEPTH, 0u);
    EXPECT_EQ(ctx_.mask_state & GLES_SUMMARY_DEPTH, 0u);
    glDepthMask(GL_TRUE);
    EXPECT_EQ(ds().packed.depth_write, 1u);
    EXPECT_NE(ctx_.draw_write_mask & GLES_SUMMARY_DEPTH, 0u);
}

TEST_F(GlesStateTest, DepthMaskWithoutDepthBufferIsCarriedIntoTheBlockLater)
{
    gles_framebuffer colour = framebuffer(0);
    bind(&colour);
    // The bit is set by hand, so no enable entry runs an update. The block learns of it at the
    // next bind.
    ctx_.enable_bits |= GLES_ENABLE_DEPTH_TEST;
    fs_.change_mask = 0;
    glDepthMask(GL_FALSE);
    // The application's choice is recorded at once, but with no depth buffer there is nothing to
    // tell the back end, so no block is marked.
    EXPECT_EQ(ctx_.enable_bits & GLES_ENABLE_DEPTH_WRITE, 0u);
    EXPECT_EQ(fs_.change_mask, 0u);
    EXPECT_EQ(ctx_.mask_state & GLES_SUMMARY_DEPTH, 0u);

    gles_framebuffer depth = framebuffer(GLES_FB_HAS_DEPTH);
    bind(&depth);
    // The bind rebuilds both values from enable_bits: the test comes on from the bit set by hand,
    // and writing stays off because of the earlier glDepthMask. With a depth buffer present, the
    // next glDepthMask reaches the block directly.
    EXPECT_EQ(ds().depth_test, 1u);
    EXPECT_EQ(ds().depth_write, 0u);
    EXPECT_EQ(ctx_.mask_state & GLES_SUMMARY_DEPTH, 0u);
    glDepthMask(GL_TRUE);
    EXPECT_EQ(ds().depth_write, 1u);
    EXPECT_NE(ctx_.mask_state & GLES_SUMMARY_DEPTH, 0u);
}

} // namespace
