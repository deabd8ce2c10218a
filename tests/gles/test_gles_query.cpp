// State queries of OpenGL ES 2.0-3.2: the common table through the four
// getters, the conversions each row's type gives, the errors, glGetPointerv
// and glHint.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_query.h"
#include "tests/gles/vexa_gles_query_rows.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Exercises the state getters: the tests change context state, read it back and compare with exact
// numbers. The table below feeds one sweep that hands its rows one by one to expect_row_answers(),
// while the other tests pin down particular values, rounding and error codes. All of them work on
// the fixture's ctx_, changed by gl* calls or by writing its fields directly. Errors are collected
// with glGetError() close to the calls under test, since a pending error would otherwise surface
// in a later check and blame the wrong call.
const Row kCommonRows[] = {
    {GL_LINE_WIDTH, F, 1},
    {GL_CULL_FACE, B, 1},
    {GL_CULL_FACE_MODE, E, 1},
    {GL_FRONT_FACE, E, 1},
    {GL_DEPTH_RANGE, U, 2},
    {GL_DEPTH_TEST, B, 1},
    {GL_DEPTH_WRITEMASK, B, 1},
    {GL_DEPTH_CLEAR_VALUE, U, 1},
    {GL_DEPTH_FUNC, E, 1},
    {GL_STENCIL_TEST, B, 1},
    {GL_STENCIL_CLEAR_VALUE, N, 1},
    {GL_STENCIL_FUNC, E, 1},
    {GL_STENCIL_VALUE_MASK, E, 1},
    {GL_STENCIL_FAIL, E, 1},
    {GL_STENCIL_PASS_DEPTH_FAIL, E, 1},
    {GL_STENCIL_PASS_DEPTH_PASS, E, 1},
    {GL_STENCIL_REF, E, 1},
    {GL_STENCIL_WRITEMASK, E, 1},
    {GL_VIEWPORT, I, 4},
    {GL_DITHER, B, 1},
    {GL_BLEND, B, 1},
    {GL_SCISSOR_BOX, I, 4},
    {GL_SCISSOR_TEST, B, 1},
    {GL_COLOR_CLEAR_VALUE, U, 4},
    {GL_COLOR_WRITEMASK, B, 4},
    {GL_UNPACK_ALIGNMENT, N, 1},
    {GL_PACK_ALIGNMENT, N, 1},
    {GL_MAX_TEXTURE_SIZE, N, 1},
    {GL_MAX_VIEWPORT_DIMS, N, 2},
    {GL_SUBPIXEL_BITS, N, 1},
    {GL_RED_BITS, N, 1},
    {GL_GREEN_BITS, N, 1},
    {GL_BLUE_BITS, N, 1},
    {GL_ALPHA_BITS, N, 1},
    {GL_DEPTH_BITS, N, 1},
    {GL_STENCIL_BITS, N, 1},
    {GL_POLYGON_OFFSET_UNITS, F, 1},
    {GL_BLEND_EQUATION, E, 1},
    {GL_POLYGON_OFFSET_FILL, B, 1},
    {GL_POLYGON_OFFSET_FACTOR, F, 1},
    {GL_TEXTURE_BINDING_2D, E, 1},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, B, 1},
    {GL_SAMPLE_COVERAGE, B, 1},
    {GL_SAMPLE_BUFFERS, N, 1},
    {GL_SAMPLES, N, 1},
    {GL_SAMPLE_COVERAGE_VALUE, F, 1},
    {GL_SAMPLE_COVERAGE_INVERT, B, 1},
    {GL_BLEND_DST_RGB, E, 1},
    {GL_BLEND_SRC_RGB, E, 1},
    {GL_BLEND_DST_ALPHA, E, 1},
    {GL_BLEND_SRC_ALPHA, E, 1},
    {GL_CONTEXT_FLAGS, N, 1},
    {GL_DEBUG_OUTPUT_SYNCHRONOUS, B, 1},
    {GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH, N, 1},
    {GL_RESET_NOTIFICATION_STRATEGY, N, 1},
    {GL_MAX_DEBUG_GROUP_STACK_DEPTH, N, 1},
    {GL_DEBUG_GROUP_STACK_DEPTH, N, 1},
    {GL_MAX_LABEL_LENGTH, N, 1},
    {GL_ALIASED_POINT_SIZE_RANGE, F, 2},
    {GL_ALIASED_LINE_WIDTH_RANGE, F, 2},
    {GL_ACTIVE_TEXTURE, E, 1},
    {GL_MAX_RENDERBUFFER_SIZE, N, 1},
    {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, N, 1},
    {GL_TEXTURE_BINDING_CUBE_MAP, E, 1},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, N, 1},
    {GL_VERTEX_ARRAY_BINDING, E, 1},
    {GL_NUM_COMPRESSED_TEXTURE_FORMATS, N, 1},
    {GL_COMPRESSED_TEXTURE_FORMATS, N, 69},
    {GL_BLEND_EQUATION_ALPHA, E, 1},
    {GL_ARRAY_BUFFER_BINDING, E, 1},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, E, 1},
    {GL_IMPLEMENTATION_COLOR_READ_TYPE, E, 1},
    {GL_IMPLEMENTATION_COLOR_READ_FORMAT, E, 1},
    {GL_FRAMEBUFFER_BINDING, N, 1},
    {GL_RENDERBUFFER_BINDING, N, 1},
    {GL_MAX_SAMPLES, N, 1},
    {GL_TEXTURE_BINDING_EXTERNAL_OES, E, 1},
    {GL_FRAMEBUFFER_SRGB_EXT, B, 1},
    {GL_CONTEXT_ROBUST_ACCESS_KHR, B, 1},
    {GL_MAX_DEBUG_MESSAGE_LENGTH, N, 1},
    {GL_MAX_DEBUG_LOGGED_MESSAGES, N, 1},
    {GL_DEBUG_LOGGED_MESSAGES, N, 1},
    {GL_DEBUG_OUTPUT, B, 1},
};

// Adds one prepared state and the framebuffer bound with it. Tests that compare against these
// numbers must call set_state() first; the others start from what the base fixture sets up.
class GlesQueryTest : public GlesStateTest {
  protected:
    // State away from the defaults, so that every conversion has work.
    void set_state()
    {
        // 2.6 is not a whole number, so an integer query shows how floats are converted: it has to
        // answer 3, where truncation would give 2.
        glLineWidth(2.6f);
        glDepthRangef(0.5f, 1.0f);
        glViewport(-3, 4, 30, 40);
        glScissor(1, 2, 50, 60);
        glPolygonOffset(-1.75f, 3.5f);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        // The mask has its top bit set, so as a GLint it is negative. A getter that clamped it to
        // the signed range instead of keeping the bits would be noticed.
        glStencilFunc(GL_LEQUAL, 9, 0xF0F0F0F0u);
        glCullFace(GL_FRONT_AND_BACK);
        glEnable(GL_CULL_FACE);
        glEnable(GL_SCISSOR_TEST);
        glSampleCoverage(0.25f, GL_TRUE);
        // The clear values go straight into the context. Element 1 is left alone and is expected
        // to read as 0, while the negative last element shows that scaling keeps the sign.
        ctx_.clear_color[0] = 1.0f;
        ctx_.clear_color[2] = 0.5f;
        ctx_.clear_color[3] = -0.25f;
        ctx_.clear_depth = 0.75f;
        ctx_.clear_stencil = 5;
        ctx_.debug_context = 1;
        fb_ = framebuffer(kHasBoth);
        // GL_SAMPLES must repeat this 4, and GL_SAMPLE_BUFFERS must turn it into 1. The name 7 on
        // the next line is what GL_FRAMEBUFFER_BINDING has to answer.
        fb_.sample_count = 4;
        fb_.name = 7;
        // RGBA8 colour, packed depth-stencil, read from colour 0.
        fb_.points[GLES_FB_POINT_DEPTH].format = gles_format_from_spf(GLES_SPF_DEPTH24_STENCIL8);
        fb_.points[GLES_FB_POINT_STENCIL].format = gles_format_from_spf(GLES_SPF_DEPTH24_STENCIL8);
        fb_.read_buffer = GLES_FB_COLOUR0;
        bind(&fb_);
        // Proves that the setup raised no error. A failed ASSERT leaves only set_state(), not the
        // test that called it, so the checks after the call still run.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // bind() receives the address of this object and the queries run after set_state() has
    // returned, so it is a member and not a local there.
    gles_framebuffer fb_;
};

TEST_F(GlesQueryTest, EveryCommonRowAnswersAllFourGettersWithItsTypeAndCount)
{
    // With the prepared state many rows hold something other than 0 or a default, so a row wired
    // to the wrong field is less likely to pass by chance.
    set_state();
    for (const Row &row : kCommonRows)
        expect_row_answers(row);
}

TEST_F(GlesQueryTest, AnswersOfTheCommonTable)
{
    set_state();
    GLint v[4] = {};
    GLint64 w[4] = {};
    glGetIntegerv(GL_DEPTH_RANGE, v);
    // Normalised floats are scaled by 2147483647 and cut towards zero: 0.5 gives 1073741823.5 and
    // so 1073741823, while 1.0 gives exactly 2147483647.
    EXPECT_EQ(v[0], 1073741823);
    EXPECT_EQ(v[1], 2147483647);
    glGetInteger64v(GL_DEPTH_RANGE, w);
    EXPECT_EQ(w[0], 1073741823);
    EXPECT_EQ(w[1], 2147483647);

    glGetIntegerv(GL_COLOR_CLEAR_VALUE, v);
    // The same scaling for a colour: -0.25 gives -536870911.75, which becomes -536870911 because
    // the fraction is dropped towards zero and not downwards.
    const GLint colour[4] = {2147483647, 0, 1073741823, -536870911};
    EXPECT_EQ(memcmp(v, colour, sizeof(colour)), 0);
    // The 64-bit getter keeps the 32-bit scale. 1.0 reads as 2147483647 here too, not as the
    // largest GLint64.
    glGetInteger64v(GL_COLOR_CLEAR_VALUE, w);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(w[k], colour[k]);

    // Width and height, not the far edges.
    glGetIntegerv(GL_VIEWPORT, v);
    const GLint viewport[4] = {-3, 4, 30, 40};
    EXPECT_EQ(memcmp(v, viewport, sizeof(viewport)), 0);
    glGetIntegerv(GL_SCISSOR_BOX, v);
    const GLint scissor[4] = {1, 2, 50, 60};
    EXPECT_EQ(memcmp(v, scissor, sizeof(scissor)), 0);

    // Single-value answers, partly from set_state() and partly defaults. The line width 2.6 is
    // rounded to 3 and not scaled like a colour, and masks keep their bits, so a write mask with
    // all bits set reads as -1. The context flags hold just the debug bit that set_state()
    // switched on.
    const struct {
        GLenum pname;
        GLint value;
    } cases[] = {
        {GL_MAX_TEXTURE_SIZE, 16383},
        {GL_CULL_FACE_MODE, GL_FRONT_AND_BACK},
        {GL_FRONT_FACE, GL_CCW},
        {GL_LINE_WIDTH, 3},
        {GL_STENCIL_FUNC, GL_LEQUAL},
        {GL_STENCIL_REF, 9},
        {GL_STENCIL_VALUE_MASK, static_cast<GLint>(0xF0F0F0F0u)},
        {GL_STENCIL_WRITEMASK, -1},
        {GL_STENCIL_CLEAR_VALUE, 5},
        {GL_UNPACK_ALIGNMENT, 4},
        {GL_SAMPLES, 4},
        {GL_SAMPLE_BUFFERS, 1},
        {GL_DEPTH_BITS, 24},
        {GL_FRAMEBUFFER_BINDING, 7},
        {GL_IMPLEMENTATION_COLOR_READ_FORMAT, GL_RGBA},
        {GL_SAMPLE_COVERAGE_INVERT, 1},
        {GL_BLEND_SRC_RGB, GL_ONE},
        {GL_BLEND_DST_ALPHA, GL_ZERO},
        {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD},
        {GL_ACTIVE_TEXTURE, GL_TEXTURE0},
        {GL_MAX_SAMPLES, 4},
        {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 69},
        {GL_RESET_NOTIFICATION_STRATEGY, GL_NO_RESET_NOTIFICATION},
        {GL_DEBUG_GROUP_STACK_DEPTH, 1},
        {GL_CONTEXT_FLAGS, GL_CONTEXT_FLAG_DEBUG_BIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << c.pname);
        // The starting value matches no expected answer, so a getter that returns without writing
        // fails the comparison.
        GLint got = -12345;
        glGetIntegerv(c.pname, &got);
        EXPECT_EQ(got, c.value);
    }

    GLfloat f[4] = {};
    // Enums reach a float query as their plain number: GL_FRONT_AND_BACK is 0x0408, which is 1032.
    glGetFloatv(GL_CULL_FACE_MODE, f);
    EXPECT_EQ(f[0], 1032.0f);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, f);
    EXPECT_EQ(f[0], -1.75f);
    glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, f);
    EXPECT_EQ(f[0], 0.25f);
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, f);
    // The upper end of the range is one sixteenth below 4096. It is exact in binary, so comparing
    // floats for equality is sound here.
    EXPECT_EQ(f[1], 4095.9375f);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean rgba[4] = {GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE};
    EXPECT_EQ(memcmp(mask, rgba, sizeof(rgba)), 0);

    // glGetIntegerv takes no buffer size, so the array must hold the whole list. Its length has to
    // stay equal to the count in the row table and to the answer for
    // GL_NUM_COMPRESSED_TEXTURE_FORMATS.
    GLint formats[69] = {};
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
    EXPECT_EQ(memcmp(formats, gles_get_compressed_texture_formats(), sizeof(formats)), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, NewContextAnswers)
{
    GLfloat f = 0.0f;
    glGetFloatv(GL_CULL_FACE_MODE, &f);
    EXPECT_EQ(f, 1029.0f); // GL_BACK
    GLboolean b = GL_FALSE;
    // A boolean query asks whether the value is nonzero, so an enum such as GL_BACK reads as
    // GL_TRUE.
    glGetBooleanv(GL_CULL_FACE_MODE, &b);
    EXPECT_EQ(b, GL_TRUE);

    // The flags add up from two sources: the debug bit is 2 and the robust access bit is 4, hence
    // 6, 4 and 0. The lose setting changes the reset strategy and leaves the flags alone.
    const struct {
        uint8_t debug, robust, lose;
        GLint flags, strategy;
    } contexts[] = {
        {1, 1, 0, 6, GL_NO_RESET_NOTIFICATION},
        {0, 1, 1, 4, GL_LOSE_CONTEXT_ON_RESET},
        {0, 0, 0, 0, GL_NO_RESET_NOTIFICATION},
    };
    for (const auto &c : contexts) {
        use(GLES_API_GLES2, c.debug);
        ctx_.robust_access = c.robust;
        ctx_.lose_context_on_reset = c.lose;
        GLint flags = -1, strategy = -1;
        // 2 is neither GL_TRUE nor GL_FALSE, so an answer that was never written cannot pass as
        // either.
        GLboolean robust = 2;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        glGetBooleanv(GL_CONTEXT_ROBUST_ACCESS_KHR, &robust);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(strategy, c.strategy);
        EXPECT_EQ(robust, c.robust != 0 ? GL_TRUE : GL_FALSE);
        // glEnable is not called for GL_DEBUG_OUTPUT here: its initial value follows the debug
        // setting of the context.
        GLboolean debug_output = 2;
        glGetBooleanv(GL_DEBUG_OUTPUT, &debug_output);
        EXPECT_EQ(debug_output, c.debug != 0 ? GL_TRUE : GL_FALSE);
    }
}

TEST_F(GlesQueryTest, FixedPointQueriesOfTheCommonTable)
{
    // OpenGL ES 1.1 asks the common table for 16.16 answers.
    use(GLES_API_GLES1);
    // 0x28000 is 2.5 in 16.16, as 2.5 * 65536 = 163840.
    glLineWidthx(0x28000);
    glDepthRangef(0.5f, 1.0f);
    glPolygonOffset(-1.75f, 0.0f);
    // Expected first element for each kind of row. Scaling multiplies by 65536: 0.5 becomes
    // 0x8000, -1.75 becomes -0x1C000, and an enabled switch becomes 1.0, which is 0x10000. Enums,
    // masks and the format list must stay as they are, or the caller could not compare them with
    // GL constants.
    const struct {
        GLenum pname;
        int32_t value;
    } cases[] = {
        {GL_LINE_WIDTH, 0x28000},     // kept in 16.16
        {GL_CULL_FACE_MODE, GL_BACK}, // enums unconverted
        {GL_DEPTH_RANGE, 0x8000},     // floats scaled
        {GL_POLYGON_OFFSET_FACTOR, -0x1C000},
        {GL_MAX_TEXTURE_SIZE, 16383 << 16}, // plain integers scaled
        {GL_DITHER, 0x10000},
        {GL_COMPRESSED_TEXTURE_FORMATS, 0x8B90}, // the list unconverted
        {GL_STENCIL_VALUE_MASK, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << c.pname);
        // Large enough for the longest answer in the table, the 69 compressed formats; only the
        // first element is compared.
        int32_t out[80];
        ASSERT_EQ(gles_state_query_common(&ctx_, c.pname, out, GLES_VALUE_FIXED), 1u);
        EXPECT_EQ(out[0], c.value);
    }
    // A pname outside the common table gives 0 and raises no GL error, so the caller can tell "not
    // mine" from a failure and decide for itself what follows.
    int32_t out = 0;
    EXPECT_EQ(gles_state_query_common(&ctx_, GL_MAX_3D_TEXTURE_SIZE, &out, GLES_VALUE_FIXED), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesQueryTest, QueryErrorsWriteNothing)
{
    // One known and one unknown name. Both must give GL_INVALID_VALUE for a null output, which
    // shows that the pointer is checked before the pname; otherwise 0x1234 would give
    // GL_INVALID_ENUM.
    const GLenum pnames[] = {GL_VIEWPORT, 0x1234};
    for (GLenum pname : pnames) {
        SCOPED_TRACE(pname);
        glGetBooleanv(pname, nullptr);
        EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_NULL_OUTPUT);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        glGetFloatv(pname, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        glGetIntegerv(pname, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        glGetInteger64v(pname, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    }

    Out<GLint> i;
    glGetIntegerv(0x1234, i.v.data());
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // The output has to stay untouched after an error, so that an application keeps whatever it
    // stored there before the call.
    EXPECT_EQ(i.written(), 0u);
    Out<GLint64> l;
    glGetInteger64v(GL_CURRENT_COLOR, l.v.data()); // of OpenGL ES 1.1 only
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(l.written(), 0u);
}

TEST_F(GlesQueryTest, PointerQueryAnswersTheDebugCallback)
{
    // p starts as its own address, which is not null, so the null expected below must have been
    // written by the query.
    void *p = &p;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int param = 0;
    ctx_.debug_user_param = &param;
    // The KHR entry point is used on purpose: it has to read the same state as the core one.
    glGetPointervKHR(GL_DEBUG_CALLBACK_USER_PARAM, &p);
    EXPECT_EQ(p, &param);

    // Holds a known pointer, so the check after the refused pname can show that the error path did
    // not overwrite it.
    void *kept = &param;
    glGetPointerv(GL_VERTEX_ATTRIB_ARRAY_POINTER, &kept);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(kept, &param);
    // Both arguments are bad here, and the null output is the one reported.
    glGetPointerv(0x1234, nullptr);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_NULL_OUTPUT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(GlesQueryTest, HintChecksTheModeBeforeTheTarget)
{
    EXPECT_EQ(ctx_.generate_mipmap_hint, static_cast<uint32_t>(GL_DONT_CARE));
    EXPECT_EQ(ctx_.fragment_shader_derivative_hint, static_cast<uint32_t>(GL_DONT_CARE));
    glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_FASTEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ctx_.fragment_shader_derivative_hint, static_cast<uint32_t>(GL_NICEST));
    EXPECT_EQ(ctx_.generate_mipmap_hint, static_cast<uint32_t>(GL_FASTEST));

    // The last row has both arguments wrong and expects the message about the mode, which fixes
    // the order of the two checks. The error code alone would not show it, as both cases raise
    // GL_INVALID_ENUM.
    const struct {
        GLenum target, mode;
        uint32_t message;
    } cases[] = {
        {0x1234, GL_NICEST, GLES_MESSAGE_BAD_TARGET},
        {GL_GENERATE_MIPMAP_HINT, 0x1234, GLES_MESSAGE_BAD_MODE},
        {0x1234, 0x1234, GLES_MESSAGE_BAD_MODE},
    };
    for (const auto &c : cases) {
        glHint(c.target, c.mode);
        EXPECT_EQ(ctx_.error_message, c.message);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
    // The refused calls must leave both hints as the valid calls above set them.
    EXPECT_EQ(ctx_.generate_mipmap_hint, static_cast<uint32_t>(GL_FASTEST));
    EXPECT_EQ(ctx_.fragment_shader_derivative_hint, static_cast<uint32_t>(GL_NICEST));
}

} // namespace
