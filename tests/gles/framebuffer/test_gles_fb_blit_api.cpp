// glBlitFramebuffer above the back end: the mapping of its rectangles, the
// checks in their order, and what reaches the back end's copy.

#include <GLES3/gl32.h>

#include <fenv.h>

#include <memory>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_fb_blit_api.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/support/vexa_gles_fake_image.h"

namespace {

// Rectangles are {x0, y0, x1, y1} with exclusive ends. No coordinate used with kWide comes near
// 1000, so as a read or draw region it clips nothing and the other arguments alone decide the
// result.
const gfx_rect kWide = {0, 0, 1000, 1000};
const gles_fb_orientation kUpright = {0, 0, 1000, 1000};

// Inputs come first; the last three fields are expected results. The corners are the source points
// sampled at the destination's (x0, y0), (x0, y1), (x1, y0) and (x1, y1), in that order. They are
// floats because rounding the destination can move a source point between pixels.
struct MapCase {
    const char *what;
    int32_t source[4];
    int32_t destination[4];
    gfx_rect read_region;
    gles_fb_orientation read, draw;
    gfx_rect destination_rect;
    gfx_rect source_bounds;
    float corners[8];
};

// Clipping the source shrinks the destination by the same share: 150 of 200 source columns leave
// 150 / 200 x 100 = 75 destination columns. The corners are then taken back from the rounded
// destination, so a destination clipped to 2 x 8 samples up to 2 / 10 x 4 = 0.8 and 8 / 10 x 4 =
// 3.2, not 1 and 3. In the mirrored case destination x samples source 100 - x, so the surviving
// source 0..50 lands on 50..100.
TEST(GlesFbBlitMap, ClipsInProportionAndFollowsBothOrientations)
{
    // One turn of the 40 x 30 draw surface takes (x, y) to (40 - y, x): y 0..20 becomes x 20..40.
    // The new corner (20, 0) was (0, 20) before the turn, which is why that case's corner list
    // starts with 0, 20.
    const MapCase cases[] = {
        {"source past a 150-wide read region",
         {0, 0, 200, 10},
         {0, 0, 100, 10},
         {0, 0, 150, 1000},
         kUpright,
         kUpright,
         {0, 0, 75, 10},
         {0, 0, 150, 10},
         {0, 0, 0, 10, 150, 0, 150, 10}},
        // 1 / 4 x 10 = 2.5 and 3 / 4 x 10 = 7.5 go to the even integer.
        {"half down to even",
         {0, 0, 4, 4},
         {0, 0, 10, 10},
         {0, 0, 1, 3},
         kUpright,
         kUpright,
         {0, 0, 2, 8},
         {0, 0, 1, 3},
         {0, 0, 0, 3.2f, 0.8f, 0, 0.8f, 3.2f}},
        {"mirrored in x",
         {100, 0, 0, 10},
         {0, 0, 100, 10},
         {0, 0, 50, 1000},
         kUpright,
         kUpright,
         {50, 0, 100, 10},
         {0, 0, 50, 10},
         {50, 0, 50, 10, 0, 0, 0, 10}},
        // Turned draw surface: the rectangle and the corner order turn.
        {"draw turned once",
         {0, 0, 10, 20},
         {0, 0, 10, 20},
         kWide,
         kUpright,
         {1, 0, 40, 30},
         {20, 0, 40, 10},
         {0, 0, 10, 20},
         {0, 20, 10, 20, 0, 0, 10, 0}},
        // Read surface turned twice: corners as (W - x, H - y).
        {"read turned twice",
         {0, 0, 10, 20},
         {0, 0, 10, 20},
         kWide,
         {2, 0, 40, 30},
         kUpright,
         {0, 0, 10, 20},
         {30, 10, 40, 30},
         {40, 30, 40, 10, 30, 30, 30, 10}},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.what);
        gles_fb_blit_mapping map = {};
        ASSERT_TRUE(gles_fb_blit_map(c.source, c.destination, c.read_region, nullptr, kWide, c.read, c.draw, &map));
        expect_rect(map.destination, c.destination_rect);
        expect_rect(map.source, c.source_bounds);
        // Even indices are x and odd ones y. The comparison allows a few units in the last place
        // because 0.8 and 3.2 have no exact float form.
        for (uint32_t i = 0; i < 8; i++)
            EXPECT_FLOAT_EQ(map.corners[i], c.corners[i]) << i;
    }
}

// Same numbers as the "half down to even" case, but with the caller's rounding mode set upwards.
// The mapping must round to even regardless and hand the mode back as it found it.
TEST(GlesFbBlitMap, RoundsToEvenUnderAnyModeAndRestoresIt)
{
    const int32_t source[4] = {0, 0, 4, 4};
    const int32_t destination[4] = {0, 0, 10, 10};
    const gfx_rect region = {0, 0, 1, 3};
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    gles_fb_blit_mapping map = {};
    bool made = gles_fb_blit_map(source, destination, region, nullptr, kWide, kUpright, kUpright, &map);
    int mode = fegetround();
    // Put back before the first assertion that can leave the test, or a failure would carry upward
    // rounding into later tests.
    fesetround(FE_TONEAREST);
    ASSERT_TRUE(made);
    EXPECT_EQ(mode, FE_UPWARD);
    // This is the telling value: 2.5 rounded upwards would give 3. The 7.5 below becomes 8 in
    // either mode.
    EXPECT_EQ(map.destination.x1, 2);
    EXPECT_EQ(map.destination.y1, 8);
}

TEST(GlesFbBlitMap, NothingLeftAfterClippingMakesNoBlit)
{
    const int32_t source[4] = {200, 0, 300, 10};
    const int32_t destination[4] = {0, 0, 100, 10};
    gles_fb_blit_mapping map = {};
    const gfx_rect narrow = {0, 0, 150, 1000};
    EXPECT_FALSE(gles_fb_blit_map(source, destination, narrow, nullptr, kWide, kUpright, kUpright, &map))
        << "source wholly outside the read region";
    const int32_t inside[4] = {0, 0, 100, 10};
    // The scissor is the fourth argument and the draw region the fifth. The destination covers x
    // 0..100, so a scissor starting at x 200 leaves nothing.
    const gfx_rect scissor = {200, 0, 300, 10};
    EXPECT_FALSE(gles_fb_blit_map(inside, destination, kWide, &scissor, kWide, kUpright, kUpright, &map));
    // Here the miss is in y: the destination ends at 10 and the draw region starts at 20.
    const gfx_rect small_draw = {0, 20, 100, 30};
    EXPECT_FALSE(gles_fb_blit_map(inside, destination, kWide, nullptr, small_draw, kUpright, kUpright, &map));
    const gfx_rect half = {0, 0, 50, 1000};
    ASSERT_TRUE(gles_fb_blit_map(inside, destination, kWide, nullptr, half, kUpright, kUpright, &map));
    expect_rect(map.destination, {0, 0, 50, 10});
    // The source follows the clipped destination.
    expect_rect(map.source, {0, 0, 50, 10});
}

using Fake = GlesFakeAttachable;

// Runs whole blits from read_ to draw_ and records what comes out at two places: blits_ takes the
// transfer blits, which the depth copies below use, and rects_ the rectangles drawn for colour.
class GlesFbBlitTest : public GlesRenderStreamTest {
  protected:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        gfx_cmd_set_blit_observer([](const gfx_blit_record *record,
                                     void *data) { static_cast<GlesFbBlitTest *>(data)->blits_.push_back(*record); },
                                  this);
        read_ = named(0, 0);
        draw_ = named(0, 0);
        // Only the read binding, slot 1, is set by hand, and only after both framebuffers exist,
        // so that making draw_ cannot leave the read side on another framebuffer.
        gles_fb_set_binding(ctx_, 1, read_);
    }

    // The framebuffers let their images go before the images do.
    void TearDown() override
    {
        // The observer holds a plain pointer to this fixture, so it goes first; a blit recorded
        // later would write into a destroyed vector.
        gfx_cmd_set_blit_observer(nullptr, nullptr);
        release_framebuffers();
        fakes_.clear();
        GlesRenderStreamTest::TearDown();
    }

    // The fixture owns the image and the caller borrows it until TearDown. Each one is allocated
    // separately, so growing fakes_ leaves earlier pointers valid.
    Fake *image(gles_spf spf, uint32_t width = 200, uint32_t height = 100, uint32_t samples = 0)
    {
        fakes_.push_back(
            std::make_unique<Fake>(GLES_TEXTURE_KIND_2D, gles_format_from_spf(spf), width, height, samples));
        fakes_.back()->make_surfaces(device_);
        return fakes_.back().get();
    }

    // Attaching to a point already in use replaces its image; several tests change one side this
    // way and then call complete() again. A failed assertion leaves only this helper, not the
    // test.
    static void attach(gles_framebuffer *fb, uint32_t mask, Fake *f)
    {
        ASSERT_EQ(gles_fb_attach_renderbuffer(fb, mask, f->object(), 1), 0u);
    }

    // Colour 0 on both sides, with depth when asked, complete.
    void pair(gles_spf read_colour, gles_spf draw_colour, bool depth = false)
    {
        attach(read_, GLES_FB_COLOUR0, image(read_colour));
        attach(draw_, GLES_FB_COLOUR0, image(draw_colour));
        if (depth) {
            attach(read_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24));
            attach(draw_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24));
        }
        complete();
    }

    // Called after the attachments change, so that a refusal checked next comes from the rule
    // under test and not from an incomplete framebuffer.
    void complete()
    {
        ASSERT_EQ(gles_fb_check_completeness(read_), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
        ASSERT_EQ(gles_fb_check_completeness(draw_), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    }

    // The defaults cover a whole 200 x 100 image on both sides. Giving sx1 and dx1 different
    // values scales in x only.
    void blit(GLbitfield mask, GLenum filter, int32_t sx1 = 200, int32_t dx1 = 200)
    {
        gles_fb_blit_framebuffer(ctx_, 0, 0, sx1, 100, 0, 0, dx1, 100, mask, filter);
    }

    void no_error() { expect_error(ctx_, GLES_ERROR_NONE, 0); }

    std::vector<std::unique_ptr<Fake>> fakes_;
    std::vector<gfx_blit_record> blits_;
    GlesImageRectCapture rects_;
    gles_framebuffer *read_ = nullptr;
    gles_framebuffer *draw_ = nullptr;
};

// Each call breaks a rule that is checked later as well, or leaves the framebuffers incomplete, so
// the error reported shows which check ran first: mask, filter name, completeness, then the filter
// against the depth bit.
TEST_F(GlesFbBlitTest, ArgumentsAndCompletenessComeFirst)
{
    blit(GL_COLOR_BUFFER_BIT | 0x2, GL_NEAREST);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_BUFFER_MASK);
    blit(GL_COLOR_BUFFER_BIT, GL_LINEAR_MIPMAP_LINEAR);
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, 194);
    // Neither framebuffer has an attachment: incompleteness wins over the
    // filter that depth refuses.
    read_->needs_validation = draw_->needs_validation = 1;
    blit(GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    expect_error(ctx_, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
    // The call that follows is the same as the one before; only the attachments have changed, so
    // now the linear filter on depth is what gets refused.
    pair(GLES_SPF_RGBA8, GLES_SPF_RGBA8, true);
    blit(GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 193);
    EXPECT_TRUE(blits_.empty());
}

TEST_F(GlesFbBlitTest, ColourClassesMustAgree)
{
    // Unsigned integer colour goes only to unsigned integer colour, and even then not with a
    // linear filter. Normalised and float colour count as one class, so RGBA8 to RGBA16F may be
    // filtered.
    struct Case {
        gles_spf read, draw;
        GLenum filter;
        uint32_t error, message;
    } cases[] = {
        {GLES_SPF_RGBA8UI, GLES_SPF_RGBA8, GL_NEAREST, GLES_ERROR_INVALID_OPERATION, 197},
        {GLES_SPF_RGBA8UI, GLES_SPF_RGBA8UI, GL_LINEAR, GLES_ERROR_INVALID_OPERATION, 195},
        {GLES_SPF_RGBA8, GLES_SPF_RGBA16F, GL_LINEAR, GLES_ERROR_NONE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        attach(read_, GLES_FB_COLOUR0, image(c.read));
        attach(draw_, GLES_FB_COLOUR0, image(c.draw));
        complete();
        blit(GL_COLOR_BUFFER_BIT, c.filter);
        expect_error(ctx_, c.error, c.message);
    }
}

TEST_F(GlesFbBlitTest, SameImageAndDepthFormatsAreRefused)
{
    Fake *shared = image(GLES_SPF_RGBA8);
    attach(read_, GLES_FB_COLOUR0, shared);
    attach(draw_, GLES_FB_COLOUR0, shared);
    complete();
    blit(GL_COLOR_BUFFER_BIT, GL_NEAREST);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 199);

    // Separate colour images remove the first ground for refusal, leaving the 24-bit against
    // 16-bit depth as the only mismatch.
    attach(draw_, GLES_FB_COLOUR0, image(GLES_SPF_RGBA8));
    attach(read_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24));
    attach(draw_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT16));
    complete();
    blit(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 200);
    // Stencil asked of framebuffers without it is dropped silently.
    blit(GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    no_error();
    EXPECT_TRUE(blits_.empty());
}

// The first read image has 4 samples. Its rectangles match, so only the RGBA8 to RGB565 difference
// can be refused; once the formats agree, scaling 200 columns to 100 is refused instead. Last, a
// multisampled draw side is refused even with equal formats and rectangles.
TEST_F(GlesFbBlitTest, MultisamplingRulesFollowTheColourChecks)
{
    attach(read_, GLES_FB_COLOUR0, image(GLES_SPF_RGBA8, 200, 100, 4));
    attach(draw_, GLES_FB_COLOUR0, image(GLES_SPF_RGB565));
    complete();
    blit(GL_COLOR_BUFFER_BIT, GL_NEAREST);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 196);
    attach(draw_, GLES_FB_COLOUR0, image(GLES_SPF_RGBA8));
    complete();
    blit(GL_COLOR_BUFFER_BIT, GL_NEAREST, 200, 100);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 203);

    attach(read_, GLES_FB_COLOUR0, image(GLES_SPF_RGBA8));
    attach(draw_, GLES_FB_COLOUR0, image(GLES_SPF_RGBA8, 200, 100, 4));
    complete();
    blit(GL_COLOR_BUFFER_BIT, GL_NEAREST);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 204);
}

TEST_F(GlesFbBlitTest, NothingToDoIsNoError)
{
    pair(GLES_SPF_RGBA8, GLES_SPF_RGBA8);
    blit(0, GL_NEAREST);
    no_error();
    // Source x runs from 0 to 0: an empty rectangle is accepted and copies nothing.
    gles_fb_blit_framebuffer(ctx_, 0, 0, 0, 100, 0, 0, 200, 100, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    no_error();
    // No read buffer: the colour bit is dropped.
    read_->read_buffer = 0;
    blit(GL_COLOR_BUFFER_BIT, GL_LINEAR);
    no_error();
    EXPECT_TRUE(blits_.empty());
    // Returning early must also leave no transfer batch begun.
    EXPECT_EQ(fs_->transfer_batch, nullptr);
}

TEST_F(GlesFbBlitTest, ClippedRectanglesReachTheBackEnd)
{
    // A 150-wide read framebuffer: source 0..200 lands in destination 0..75.
    attach(read_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24, 150, 100));
    attach(draw_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24, 200, 100));
    complete();
    // The destination is 100 wide here, so the 150 of 200 columns that exist fill 150 / 200 x 100
    // = 75; y is not clipped.
    blit(GL_DEPTH_BUFFER_BIT, GL_NEAREST, 200, 100);
    no_error();
    ASSERT_EQ(blits_.size(), 1u);
    expect_rect(blits_[0].region.source, {0, 0, 150, 100});
    expect_rect(blits_[0].region.destination, {0, 0, 75, 100});
    EXPECT_EQ(blits_[0].linear, 0u);
}

// Source ends given reversed mirror the copy: the drawn colour rectangle
// samples the mirrored corners, the transfer blit gets the axis reversed.
TEST_F(GlesFbBlitTest, MirroredBlitsReachTheBackEndMirrored)
{
    // Depth is attached before pair() because pair() ends by checking completeness, which then
    // covers these points too.
    attach(read_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24));
    attach(draw_, GLES_FB_HAS_DEPTH, image(GLES_SPF_DEPTH_COMPONENT24));
    pair(GLES_SPF_RGBA8, GLES_SPF_RGBA8);
    gles_fb_blit_framebuffer(ctx_, 200, 0, 0, 100, 0, 0, 200, 100, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    no_error();
    gles_cmd_batch *batch = gles_fb_get_render_batch(draw_);
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(rects_.rects.size(), 1u);
    const GlesImageRectSeen &drawn = rects_.rects[0];
    EXPECT_EQ(drawn.width, 200u);
    EXPECT_EQ(drawn.height, 100u);
    // Sampled at the job's corners (x0, y0), (x1, y0), (x0, y1), (x1, y1).
    const float mirrored[8] = {200, 0, 0, 0, 200, 100, 0, 100};
    ASSERT_EQ(drawn.params.has_source, 1u);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(drawn.params.source[k], mirrored[k]) << k;
    // The drawn box has inclusive ends, so 200 x 100 pixels end at 199 and 99.
    const float box[4] = {0, 0, 199, 99};
    EXPECT_EQ(memcmp(drawn.params.dest, box, sizeof box), 0);
    EXPECT_EQ(drawn.params.filter, GFX_RECT_FILTER_NEAREST);
    EXPECT_EQ(drawn.params.flags & GFX_RECT_FLAG_EXACT, 0u) << "same rectangles, but mirrored";

    // Upside down, into the left half.
    gles_fb_blit_framebuffer(ctx_, 0, 100, 200, 0, 0, 0, 100, 100, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    no_error();
    ASSERT_EQ(blits_.size(), 1u);
    // The reversed axis shows in the source, with y0 = 100 above y1 = 0, while the destination
    // stays in rising order.
    expect_rect(blits_[0].region.source, {0, 100, 200, 0});
    expect_rect(blits_[0].region.destination, {0, 0, 100, 100});
}

// Sameness needs both the same set of surfaces and the same point in it: colour and depth of one
// window are different images.
TEST_F(GlesFbBlitTest, WindowBuffersAreTheSameImageOnlyOnTheSameSurface)
{
    gles_framebuffer *a = ctx_->fb.default_draw;
    gles_framebuffer *b = ctx_->fb.default_read;
    int surfaces[2];
    // The two ints serve only as distinct addresses; nothing meaningful is stored behind them.
    a->surfaces = reinterpret_cast<gles_surface_buffers *>(&surfaces[0]);
    b->surfaces = reinterpret_cast<gles_surface_buffers *>(&surfaces[1]);
    EXPECT_FALSE(gles_fb_attachment_same_image(a, &a->points[0], b, &b->points[0]));
    b->surfaces = a->surfaces;
    EXPECT_TRUE(gles_fb_attachment_same_image(a, &a->points[0], b, &b->points[0]));
    EXPECT_FALSE(gles_fb_attachment_same_image(a, &a->points[0], b, &b->points[GLES_FB_POINT_DEPTH]));
    // Cleared before the test returns, or the context's framebuffers would keep pointers into this
    // stack frame during teardown.
    a->surfaces = b->surfaces = nullptr;
}

} // namespace
