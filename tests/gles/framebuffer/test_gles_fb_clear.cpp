// The clear and invalidation entries over a context whose framebuffers
// render into real surfaces: what reaches the back end's clear record,
// what is refused, and what is ignored.

#include <GLES3/gl32.h>

#include <limits.h>

#include <cmath>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"

namespace {

// Collects in clears_ each clear record the observer is handed, so a test can set context state,
// call an entry and compare what was recorded. An empty clears_ means no clear command was
// observed, which several tests expect after a refused or ignored call.
class GlesFbClearTest : public GlesRenderStreamTest {
  protected:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        gfx_cmd_set_clear_observer([](const gfx_clear_record *record,
                                      void *data) { static_cast<GlesFbClearTest *>(data)->clears_.push_back(*record); },
                                   this);
    }

    void TearDown() override
    {
        // The observer's data pointer is this fixture, so it is removed before the base class
        // takes the context down.
        gfx_cmd_set_clear_observer(nullptr, nullptr);
        GlesRenderStreamTest::TearDown();
    }

    // A bound 16 x 16 framebuffer with the points asked for (attachment
    // bits); depth and stencil share one surface.
    gles_framebuffer *target(uint32_t points)
    {
        // The points are set directly instead of through the attach entries. Passing 0 gives a
        // framebuffer without attachments, which the discard test uses as an incomplete one.
        gles_framebuffer *fb = named(16, 16);
        for (uint32_t i = 0; i < 4; i++) {
            if ((points & (GLES_FB_COLOUR0 << i)) != 0)
                set_list(fb, GLES_FB_KIND_COLOUR, i, surface(kRgba8, 16, 16), tracker());
        }
        if ((points & (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL)) != 0)
            set_list(fb, GLES_FB_KIND_DEPTH, 0, surface(kDepthStencil, 16, 16), tracker());
        // The mask holds only what was asked for. With GLES_FB_HAS_DEPTH alone the surface still
        // has stencil in its format, but the framebuffer counts as having no stencil point; the
        // invalidation tests rely on that.
        fb->attachment_mask = points;
        return fb;
    }

    // Opens the frame and lets it have drawn everything: a clear then
    // becomes a command, which the observer sees.
    void drawn_frame()
    {
        // A failure here ends only this helper; the calling test carries on.
        ASSERT_TRUE(gles_fb_prepare_for_write(ctx_, 1, 1));
        gles_fb_content_state_mark_written(content(), 0x1FFFFFFu, 0x1FFFFFFu);
    }

    void no_error() { expect_error(ctx_, GLES_ERROR_NONE, 0); }

    std::vector<gfx_clear_record> clears_;
};

TEST_F(GlesFbClearTest, ClearValuesAreClampedOnlyWhereTheApiSays)
{
    // Version 3 keeps 2 and -1 as given, while version 1 clamps them to 1 and 0 when they are set.
    // The clear depth is clamped in both, so its checks below need no column here.
    struct Case {
        uint32_t major;
        float stored[4];
    } cases[] = {{3, {2.0f, -1.0f, 0.5f, 1.0f}}, {1, {1.0f, 0.0f, 0.5f, 1.0f}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major);
        gles_context *ctx = create(c.major);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(gles_get_clear_depth(ctx), 1.0f) << "a new context's clear depth";
        gles_clear_color(ctx, 2.0f, -1.0f, 0.5f, 1.0f);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(gles_get_clear_colour(ctx, i), c.stored[i]) << i;
        gles_clear_depthf(ctx, 3.0f);
        EXPECT_EQ(gles_get_clear_depth(ctx), 1.0f);
        gles_clear_depthf(ctx, -0.5f);
        EXPECT_EQ(gles_get_clear_depth(ctx), 0.0f);
        // NaN: kept by OpenGL ES 2.0-3.2, the top of the range in 1.1; a
        // NaN clear depth becomes 0.
        const float nan = std::nanf("");
        gles_clear_color(ctx, nan, 0.0f, 0.0f, 0.0f);
        if (c.major == 1)
            EXPECT_EQ(gles_get_clear_colour(ctx, 0), 1.0f);
        else
            EXPECT_TRUE(std::isnan(gles_get_clear_colour(ctx, 0)));
        gles_clear_depthf(ctx, nan);
        EXPECT_EQ(gles_get_clear_depth(ctx), 0.0f);
        // 0x1FF needs nine bits, one more than an 8-bit stencil holds, so reading it back whole
        // shows that setting the value does not mask it.
        gles_clear_stencil(ctx, 0x1FF);
        EXPECT_EQ(gles_get_clear_stencil(ctx), 0x1FF) << "stored whole, cut only when cleared";
    }
    gles_context *gles1 = create(1);
    ASSERT_NE(gles1, nullptr);
    // Arguments are 16.16 fixed point: 0x8000 / 0x10000 = 0.5, 0x30000 is 3 and clamps to 1, and
    // -0x10000 is -1 and clamps to 0.
    gles_clear_colorx(gles1, 0x8000, 0x30000, -0x10000, 0x10000);
    const float fixed[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(gles_get_clear_colour(gles1, i), fixed[i]) << i;
    // 0x4000 / 0x10000 = 0.25.
    gles_clear_depthx(gles1, 0x4000);
    EXPECT_EQ(gles_get_clear_depth(gles1), 0.25f);
}

// Runs on the default framebuffer with a counting acquire callback. An empty mask and a bad mask
// must both return before the surface is acquired; only a real clear may acquire it and begin a
// frame.
TEST_F(GlesFbClearTest, ClearOfNothingAcquiresNothing)
{
    bind_default();
    static uint32_t acquires;
    // A lambda without captures is needed for the callback's plain function pointer, so the count
    // is static. It outlives the test, hence the reset for repeated runs.
    acquires = 0;
    auto count = [](void *) -> uint32_t {
        acquires++;
        return 0;
    };
    gles_fb_set_default_acquire_callback(ctx_, 0, count, nullptr);
    gles_clear(ctx_, 0);
    no_error();
    EXPECT_EQ(acquires, 0u);
    EXPECT_EQ(fs_->stream.batch, nullptr) << "no frame begun";

    // 0x10 is none of the three buffer bits. The valid colour bit beside it does not save the call
    // or get cleared by itself.
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT | 0x10);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_BUFFER_MASK);
    EXPECT_EQ(acquires, 0u);

    gles_clear(ctx_, GL_COLOR_BUFFER_BIT);
    no_error();
    // At least one: the test does not fix how often a clear may ask for the surface.
    EXPECT_GE(acquires, 1u);
    EXPECT_NE(fs_->stream.batch, nullptr);
}

TEST_F(GlesFbClearTest, ClearTakesTheMasksAndTheValuesOfTheContext)
{
    target(GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    drawn_frame();
    gles_clear_color(ctx_, 0.25f, 0.5f, 0.75f, 1.0f);
    gles_clear_depthf(ctx_, 0.5f);
    gles_clear_stencil(ctx_, 0x1FF);
    // Red and blue on give bits 0 and 2, the 0x5 expected in the record.
    gles_color_mask(ctx_, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    // A partial box: the stencil, whatever its surface held, is drawn.
    gles2_enable(ctx_, GL_SCISSOR_TEST);
    gles_scissor(ctx_, 0, 0, 8, 8);
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    no_error();
    ASSERT_EQ(clears_.size(), 1u);
    const gfx_clear_record &r = clears_[0];
    EXPECT_EQ(r.colour_masks[0], 0x5u);
    float red;
    // The record keeps colour as raw words, since integer clears use the same field, so the float
    // is copied out by its bits.
    memcpy(&red, &r.colour[0][0], sizeof(red));
    EXPECT_EQ(red, 0.25f);
    // Depth is written though the depth test is off: the clear does not
    // depend on it.
    EXPECT_EQ(r.depth, 1u);
    EXPECT_EQ(r.depth_value, 0.5f);
    EXPECT_EQ(r.stencil, 1u);
    EXPECT_EQ(r.stencil_value, 0xFFu) << "the low byte of 0x1FF";
    EXPECT_EQ(r.stencil_mask, 0xFFu);

    // Every write mask off: nothing is recorded.
    clears_.clear();
    // The stencil write mask is still full, so the clear below leaves the stencil bit out.
    gles_color_mask(ctx_, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gles_depth_mask(ctx_, GL_FALSE);
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    no_error();
    EXPECT_TRUE(clears_.empty());
}

// The recorded rectangle has inclusive ends. The first box spans x -5..5 and y 2..6, which is cut
// at 0 and becomes 0..4 by 2..5.
TEST_F(GlesFbClearTest, ScissorBoxIsClippedToTheSurfaceWithoutWrapping)
{
    target(GLES_FB_COLOUR0);
    drawn_frame();
    gles2_enable(ctx_, GL_SCISSOR_TEST);
    struct Case {
        int32_t x, y, width, height;
        gfx_rect rect; // as recorded: inclusive ends
    } cases[] = {
        {-5, 2, 10, 4, {0, 2, 4, 5}},
        // x + width wraps in 32 bits: the box still reaches past the surface.
        {10, 3, INT_MAX, 2, {10, 3, GLES_MAX_VIEWPORT_DIM - 1, 4}},
    };
    // In the second case 10 + INT_MAX does not fit in 32 bits. The expected right end is the
    // viewport limit less one, not the surface's 15, so the test shows that the sum did not turn
    // negative and empty the box.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        clears_.clear();
        gles_scissor(ctx_, c.x, c.y, c.width, c.height);
        gles_clear(ctx_, GL_COLOR_BUFFER_BIT);
        no_error();
        ASSERT_EQ(clears_.size(), 1u);
        const gfx_rect &r = clears_[0].rect;
        EXPECT_EQ(r.x0, c.rect.x0);
        EXPECT_EQ(r.y0, c.rect.y0);
        EXPECT_EQ(r.x1, c.rect.x1);
        EXPECT_EQ(r.y1, c.rect.y1);
    }
}

TEST_F(GlesFbClearTest, ScissorBoxTurnsWithTheDefaultSurface)
{
    bind_default();
    // One turn takes (x, y) to (16 - y, x) on this surface: y 0..8 becomes x 8..16 and x 0..4
    // becomes y 0..4. With inclusive ends the record reads 8..15 and 0..3.
    gles_fb_set_rotation(ctx_, 0, 1);
    gles2_enable(ctx_, GL_SCISSOR_TEST);
    // 4 x 8 at the window's origin: a quarter turn of the 16 x 16 surface
    // puts it at x 8 to 16, y 0 to 4.
    gles_scissor(ctx_, 0, 0, 4, 8);
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT);
    no_error();
    ASSERT_EQ(clears_.size(), 1u);
    const gfx_rect &r = clears_[0].rect;
    EXPECT_EQ(r.x0, 8);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 15);
    EXPECT_EQ(r.y1, 3);
}

TEST_F(GlesFbClearTest, ClearBufferReachesOnlyEnabledDrawBuffers)
{
    // Colour points 0 and 2 are attached, but point 2 is not yet enabled as a draw buffer.
    // Clearing it is then ignored without an error, although an image is there.
    gles_framebuffer *fb = target(GLES_FB_COLOUR0 | (GLES_FB_COLOUR0 << 2));
    drawn_frame();
    const GLfloat value[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    gles_clear_bufferfv(ctx_, GL_COLOR, 2, value);
    no_error();
    EXPECT_TRUE(clears_.empty()) << "colour attachment 2 is not a draw buffer";

    fb->draw_buffer_mask |= GLES_FB_COLOUR0 << 2;
    gles_clear_bufferfv(ctx_, GL_COLOR, 2, value);
    no_error();
    ASSERT_EQ(clears_.size(), 1u);
    // Only the buffer named may be touched: buffer 0 is enabled too, and its mask must stay 0.
    EXPECT_EQ(clears_[0].colour_masks[0], 0u);
    EXPECT_EQ(clears_[0].colour_masks[2], 0xFu);
    EXPECT_EQ(memcmp(clears_[0].colour[2], value, sizeof(value)), 0) << "colour value 0 copied to draw buffer 2";

    // Integer values keep their bits.
    clears_.clear();
    // -1 is all ones as an integer; converting it to float on the way would change the bits and
    // fail the comparison.
    const GLint words[4] = {-1, 2, -3, 4};
    gles_clear_bufferiv(ctx_, GL_COLOR, 0, words);
    no_error();
    ASSERT_EQ(clears_.size(), 1u);
    EXPECT_EQ(memcmp(clears_[0].colour[0], words, sizeof(words)), 0);
}

TEST_F(GlesFbClearTest, ClearBufferChecksValueThenBufferThenDrawBuffer)
{
    // Colour, depth and stencil are all present and drawn, so a refusal below can come only from
    // the arguments.
    target(GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    drawn_frame();
    const GLfloat f[4] = {};
    const GLint i[4] = {};
    const GLuint u[4] = {};
    // One call signature takes all three value arrays so that the float, signed and unsigned
    // entries fit in one table; each lambda uses the array it needs. The NULL case also names a
    // buffer that is wrong for its entry, and gets the NULL error, which shows that the value is
    // checked first.
    struct Case {
        const char *what;
        void (*call)(gles_context *, const GLfloat *, const GLint *, const GLuint *);
        uint32_t error;
        uint32_t message;
    } cases[] = {
        {"fv stencil",
         [](gles_context *c, const GLfloat *v, const GLint *, const GLuint *) {
             gles_clear_bufferfv(c, GL_STENCIL, 0, v);
         },
         GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_INVALID_BUFFER},
        {"fv colour 4",
         [](gles_context *c, const GLfloat *v, const GLint *, const GLuint *) {
             gles_clear_bufferfv(c, GL_COLOR, 4, v);
         },
         GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER},
        {"fv colour -1",
         [](gles_context *c, const GLfloat *v, const GLint *, const GLuint *) {
             gles_clear_bufferfv(c, GL_COLOR, -1, v);
         },
         GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER},
        {"fv depth 1",
         [](gles_context *c, const GLfloat *v, const GLint *, const GLuint *) {
             gles_clear_bufferfv(c, GL_DEPTH, 1, v);
         },
         GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER},
        {"fv NULL before the buffer",
         [](gles_context *c, const GLfloat *, const GLint *, const GLuint *) {
             gles_clear_bufferfv(c, GL_STENCIL, 0, nullptr);
         },
         GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT},
        {"iv depth",
         [](gles_context *c, const GLfloat *, const GLint *v, const GLuint *) {
             gles_clear_bufferiv(c, GL_DEPTH, 0, v);
         },
         GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_INVALID_BUFFER},
        {"iv stencil 1",
         [](gles_context *c, const GLfloat *, const GLint *v, const GLuint *) {
             gles_clear_bufferiv(c, GL_STENCIL, 1, v);
         },
         GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER},
        {"uiv stencil",
         [](gles_context *c, const GLfloat *, const GLint *, const GLuint *v) {
             gles_clear_bufferuiv(c, GL_STENCIL, 0, v);
         },
         GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_INVALID_BUFFER},
        {"uiv NULL",
         [](gles_context *c, const GLfloat *, const GLint *, const GLuint *) {
             gles_clear_bufferuiv(c, GL_COLOR, 0, nullptr);
         },
         GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT},
        {"fi colour",
         [](gles_context *c, const GLfloat *, const GLint *, const GLuint *) {
             gles_clear_bufferfi(c, GL_COLOR, 0, 1.0f, 0);
         },
         GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_INVALID_BUFFER},
        {"fi draw buffer 1",
         [](gles_context *c, const GLfloat *, const GLint *, const GLuint *) {
             gles_clear_bufferfi(c, GL_DEPTH_STENCIL, 1, 1.0f, 0);
         },
         GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.call(ctx_, f, i, u);
        expect_error(ctx_, c.error, c.message);
    }
    EXPECT_TRUE(clears_.empty());

    // An accepted call after the refused ones: 0x1234 is cut to its low byte, 0x34, when the clear
    // is recorded.
    gles_clear_bufferfi(ctx_, GL_DEPTH_STENCIL, 0, 0.75f, 0x1234);
    no_error();
    ASSERT_EQ(clears_.size(), 1u);
    EXPECT_EQ(clears_[0].depth_value, 0.75f);
    EXPECT_EQ(clears_[0].stencil_value, 0x34u);
}

// The same clear is made twice. With discard on it returns before completeness is looked at, with
// no error and no frame begun; with discard off the missing attachments are reported.
TEST_F(GlesFbClearTest, RasterizerDiscardSkipsEvenAnIncompleteFramebuffer)
{
    gles_framebuffer *fb = target(0);
    fb->needs_validation = 1; // no attachment: incomplete
    gles2_enable(ctx_, GL_RASTERIZER_DISCARD);
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT);
    no_error();
    EXPECT_EQ(fs_->stream.batch, nullptr);
    gles2_disable(ctx_, GL_RASTERIZER_DISCARD);
    gles_clear(ctx_, GL_COLOR_BUFFER_BIT);
    expect_error(ctx_, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
}

// Invalidation marks contents undefined only for attached points of a
// complete framebuffer covered whole.
class GlesFbInvalidateTest : public GlesFbClearTest {
  protected:
    void SetUp() override
    {
        GlesFbClearTest::SetUp();
        // Colour and depth but no stencil point, so tests can name a point that is not attached.
        fb_ = target(GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH);
        // The extent that a sub-region has to cover in the tests below is 16 x 16.
        fb_->max_width = 16;
        fb_->max_height = 16;
        drawn_frame();
    }

    // True only when every bit of the mask is marked discarded; a partly discarded mask counts as
    // defined.
    bool undefined(uint32_t mask) { return (content()->discarded & mask) == mask; }

    void fresh_contents()
    {
        // The reset drops discards left by an earlier case and the second call marks the contents
        // written again, so each case starts from defined contents.
        gles_fb_content_state_reset(content());
        gles_fb_content_state_mark_written(content(), 0x1FFFFFFu, 0x1FFFFFFu);
    }

    gles_framebuffer *fb_ = nullptr;
};

TEST_F(GlesFbInvalidateTest, SubRegionActsOnlyWhenItCoversTheFramebuffer)
{
    const GLenum colour = GL_COLOR_ATTACHMENT0;
    // A region one column short, or starting one row late, discards nothing and raises no error.
    // The wrapping case starts at x 1 and misses column 0 however wide it is. The last spans
    // -4..16 on both axes and so covers everything.
    struct Case {
        int32_t x, y, width, height;
        bool discards;
    } cases[] = {
        {0, 0, 15, 16, false},
        {0, 1, 16, 16, false},
        // x + width wraps in 32 bits.
        {1, 0, INT_MAX, 16, false},
        {-4, -4, 20, 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        fresh_contents();
        gles_invalidate_sub_framebuffer(ctx_, GL_FRAMEBUFFER, 1, &colour, c.x, c.y, c.width, c.height);
        no_error();
        // Compared in both directions: a partial region must leave the colour defined, and a
        // covering one must discard it.
        EXPECT_EQ(undefined(kColour0), c.discards);
        EXPECT_FALSE(undefined(GLES_FB_MASK_DEPTH));
    }
}

TEST_F(GlesFbInvalidateTest, OnlyAttachedPointsOfACompleteFramebufferAreDiscarded)
{
    // The unattached stencil comes first to show that it is passed over without an error and that
    // the colour after it is still handled. Depth stays defined, though it shares its surface with
    // stencil.
    const GLenum stencil_and_colour[2] = {GL_STENCIL_ATTACHMENT, GL_COLOR_ATTACHMENT0};
    gles_discard_framebuffer_ext(ctx_, GL_FRAMEBUFFER, 2, stencil_and_colour);
    no_error();
    EXPECT_TRUE(undefined(kColour0));
    EXPECT_FALSE(undefined(GLES_FB_MASK_DEPTH));

    const GLenum depth_stencil = GL_DEPTH_STENCIL_ATTACHMENT;
    gles_invalidate_framebuffer(ctx_, GL_DRAW_FRAMEBUFFER, 1, &depth_stencil);
    no_error();
    EXPECT_TRUE(undefined(GLES_FB_MASK_DEPTH)) << "depth-stencil takes the depth point it has";

    fresh_contents();
    fb_->needs_validation = 1;
    fb_->attachment_mask = 0; // now incomplete: ignored without an error
    gles_invalidate_framebuffer(ctx_, GL_FRAMEBUFFER, 1, &depth_stencil);
    no_error();
    EXPECT_FALSE(undefined(GLES_FB_MASK_DEPTH));
}

// Bad targets, counts, pointers, attachment names and sizes each give their own error, and the
// colour contents must still be defined after all of them.
TEST_F(GlesFbInvalidateTest, ArgumentsAreCheckedBeforeAnything)
{
    const GLenum colour = GL_COLOR_ATTACHMENT0;
    const GLenum beyond[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT4};
    const GLenum window_colour = GL_COLOR;
    // The EXT entry refuses GL_DRAW_FRAMEBUFFER, a target that gles_invalidate_framebuffer accepts
    // in the test above.
    gles_discard_framebuffer_ext(ctx_, GL_DRAW_FRAMEBUFFER, 1, &colour);
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    gles_invalidate_framebuffer(ctx_, GL_TEXTURE_2D, 1, &colour);
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    gles_invalidate_framebuffer(ctx_, GL_FRAMEBUFFER, -1, &colour);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_NEGATIVE_ATTACHMENT_COUNT);
    gles_invalidate_framebuffer(ctx_, GL_FRAMEBUFFER, 1, nullptr);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    // The list starts with a valid attachment and ends with one past the four colour points. The
    // whole call is refused, so the valid first entry must not be discarded either.
    gles_invalidate_framebuffer(ctx_, GL_FRAMEBUFFER, 2, beyond);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_ATTACHMENT);
    // GL_COLOR names a buffer of the default framebuffer; with a framebuffer object bound it is
    // not an accepted name.
    gles_invalidate_framebuffer(ctx_, GL_FRAMEBUFFER, 1, &window_colour);
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_ATTACHMENT);
    gles_invalidate_sub_framebuffer(ctx_, GL_FRAMEBUFFER, 1, &colour, 0, 0, 16, -1);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    EXPECT_FALSE(undefined(kColour0)) << "an entry refused leaves the rest of the list undone";
}

} // namespace
