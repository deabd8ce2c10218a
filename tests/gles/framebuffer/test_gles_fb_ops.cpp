// Clears and invalidation over the render stream: what becomes a clear of
// the render pass, what is drawn inside it, and what is skipped.

#include <fenv.h>

#include "gles/api/vexa_gles_share_group.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"

namespace {

// The source corners of a copy that neither mirrors nor turns `r`.
struct Corners {
    // Four x, y pairs in the order (x0, y0), (x0, y1), (x1, y0), (x1, y1), so y changes before x.
    float xy[8];
};
// For {0, 0, 16, 16} this gives 0, 0, 0, 16, 16, 0, 16, 16: each destination corner reads the
// source corner of the same name.
Corners straight(const gfx_rect &r)
{
    return {{float(r.x0), float(r.y0), float(r.x0), float(r.y1), float(r.x1), float(r.y0), float(r.x1), float(r.y1)}};
}

// Collects the clears and blits that reach the command layer, beside the passes the base fixture
// gathers. A test can thus tell work recorded as a command from work left to the load and store of
// a pass: in the second case the vectors stay empty while content() changes.
class GlesFbOpsTest : public GlesRenderStreamTest {
  protected:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        // The observer takes a plain function and a data pointer, so the lambda captures nothing
        // and finds the fixture through data. Records are copied, which keeps them readable after
        // the callback returns.
        gfx_cmd_set_clear_observer([](const gfx_clear_record *record,
                                      void *data) { static_cast<GlesFbOpsTest *>(data)->clears_.push_back(*record); },
                                   this);
        gfx_cmd_set_blit_observer([](const gfx_blit_record *record,
                                     void *data) { static_cast<GlesFbOpsTest *>(data)->blits_.push_back(*record); },
                                  this);
    }

    void TearDown() override
    {
        // The observers hold a pointer to this fixture, so they are taken away before the base
        // teardown and before the object goes.
        gfx_cmd_set_blit_observer(nullptr, nullptr);
        gfx_cmd_set_clear_observer(nullptr, nullptr);
        GlesRenderStreamTest::TearDown();
    }

    static gles_clear_values colour(float r, float g, float b, float a)
    {
        // Depth, stencil and the other colour targets stay zero; just target 0 is given a value.
        gles_clear_values values = {};
        const float channels[4] = {r, g, b, a};
        memcpy(values.colour[0], channels, sizeof(channels));
        return values;
    }

    // Read and draw framebuffers of 16 x 16, colour 0 in each, depth too
    // when asked.
    void bind_pair(bool depth)
    {
        read_ = colour_fb();
        // Made second on purpose: colour_fb() leaves its framebuffer bound for drawing, so the
        // last one made is the draw framebuffer and only read_ has to be bound by hand below.
        draw_ = colour_fb();
        if (depth) {
            // Each side gets its own depth surface and tracker, so a depth blit has a distinct
            // source and destination.
            set_list(read_, GLES_FB_KIND_DEPTH, 0, surface(kDepth, 16, 16), tracker());
            set_list(draw_, GLES_FB_KIND_DEPTH, 0, surface(kDepth, 16, 16), tracker());
            draw_->attachment_mask |= GLES_FB_HAS_DEPTH;
        }
        draw_->attachment_mask |= GLES_FB_COLOUR0;
        gles_fb_set_binding(ctx_, 1, read_);
        // As a check of their attachments left them.
        ctx_->fb.draw_state_changed = 0;
    }

    static constexpr uint16_t kDepth = 151;
    std::vector<gfx_clear_record> clears_;
    std::vector<gfx_blit_record> blits_;
    // Captures the rectangles that are drawn. It is not emptied between the cases of a table,
    // which is why those tests look at the last entry.
    GlesImageRectCapture rects_;
    gles_framebuffer *read_ = nullptr;
    gles_framebuffer *draw_ = nullptr;
};

TEST_F(GlesFbOpsTest, WholeClearsAtFrameStartAreLeftToTheRenderPass)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    const gles_clear_values red = colour(1, 0, 0, 1);
    // A null scissor means the whole framebuffer, and kColour0 names all four channels. Only that
    // combination, before anything is drawn, can become the load operation of the pass.
    gles_fb_clear(fb, kColour0, &red, nullptr);
    EXPECT_TRUE(clears_.empty()) << "no command: the pass clears on load";
    EXPECT_EQ(content()->clear_on_load, kColour0);
    EXPECT_EQ(content()->must_store, kColour0);
    EXPECT_EQ(memcmp(fs_->stream.load_clear.colour[0], red.colour[0], 16), 0);
    // A copy of the whole state, compared byte by byte after the second clear, shows that skipping
    // it changed no mask at all.
    gles_fb_content_state before = *content();
    gles_fb_clear(fb, kColour0, &red, nullptr);
    EXPECT_TRUE(clears_.empty()) << "the identical second clear is skipped";
    EXPECT_EQ(memcmp(content(), &before, sizeof(before)), 0);

    // Three channels cannot be cleared on load: drawn in the pass.
    gles_fb_clear(fb, 0x7, &red, nullptr);
    ASSERT_EQ(clears_.size(), 1u);
    EXPECT_EQ(clears_[0].colour_masks[0], 0x7u);
    // Recorded rectangles have inclusive ends, so a framebuffer 16 wide ends at 15.
    EXPECT_EQ(clears_[0].rect.x1, 15);
    // The attachment counts as written in full even though only three of its channels were.
    EXPECT_EQ(content()->written, kColour0);

    // A scissor of no area clears nothing; a partial one is drawn in it.
    const gfx_rect empty = {4, 4, 4, 8};
    gles_fb_clear(fb, kColour0, &red, &empty);
    EXPECT_EQ(clears_.size(), 1u);
    const gfx_rect part = {2, 3, 6, 8};
    gles_fb_clear(fb, kColour0, &red, &part);
    ASSERT_EQ(clears_.size(), 2u);
    EXPECT_EQ(clears_[1].rect.x0, 2);
    // The scissor {2, 3, 6, 8} has exclusive ends, and the command gets 6 - 1 = 5 and 8 - 1 = 7.
    EXPECT_EQ(clears_[1].rect.x1, 5);
    EXPECT_EQ(clears_[1].rect.y1, 7);

    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    ASSERT_EQ(passes_.size(), 1u);
    // The two clears drawn later do not cancel the first one: the pass still starts by clearing to
    // red, and they are drawn on top.
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_CLEAR);
    EXPECT_EQ(memcmp(passes_[0].clear.colour[0], red.colour[0], 16), 0);
}

TEST_F(GlesFbOpsTest, ClearsOfDrawnAttachmentsAreDrawnUnlessTheyRepeatTheLastOne)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    // Stands in for a draw. Once the attachment is written, a clear at load would come before that
    // draw, so the clear has to be a command in the pass.
    gles_fb_content_state_mark_written(content(), kColour0, kColour0);
    const gles_clear_values blue = colour(0, 0, 1, 1);
    gles_fb_clear(fb, kColour0, &blue, nullptr);
    ASSERT_EQ(clears_.size(), 1u);
    EXPECT_EQ(clears_[0].colour_masks[0], 0xFu);
    EXPECT_TRUE(gles_fb_content_state_fully_cleared(content(), kColour0)) << "it holds the clear value alone";
    gles_fb_clear(fb, kColour0, &blue, nullptr);
    EXPECT_EQ(clears_.size(), 1u) << "the same clear again is skipped";
    // Marking it written again ends the state in which the attachment holds only the clear value,
    // so the same clear may no longer be skipped.
    gles_fb_content_state_mark_written(content(), kColour0, kColour0);
    gles_fb_clear(fb, kColour0, &blue, nullptr);
    EXPECT_EQ(clears_.size(), 2u) << "drawn over since: cleared again";
    // A surface that already holds the colour as a constant needs no store.
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    // Green is cleared in two frames running. The first flush leaves the surface holding green,
    // and the second frame still clears on load but has nothing new to write back.
    const gles_clear_values green = colour(0, 1, 0, 1);
    gles_fb_clear(fb, kColour0, &green, nullptr);
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    gles_fb_clear(fb, kColour0, &green, nullptr);
    EXPECT_EQ(content()->clear_on_load, kColour0);
    EXPECT_EQ(content()->must_store, 0u) << "the surface holds that colour already";
}

TEST_F(GlesFbOpsTest, ClearColoursAreQuantisedToNearestUnderTheCallersRoundingMode)
{
    gles_framebuffer *fb = colour_fb();
    // The quantisation goes by the format at the attachment point, so changing that field is
    // enough; the surface itself is left as it was made.
    fb->points[0].format = gles_format_from_spf(GLES_SPF_RGB565);
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    // Half of 31 is 15.5, which rounds to the even 16, and half of 63 is 31.5, which rounds to 32.
    // Both quotients are worked out before the rounding mode changes and are compared bit for bit,
    // so a difference in the last bit would show.
    const float red = 16.0f / 31.0f;
    const float green = 32.0f / 63.0f;
    const gles_clear_values half = colour(0.5f, 0.5f, 0.5f, 0.5f);
    int mode = fegetround();
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    gles_fb_clear(fb, kColour0, &half, nullptr);
    // EXPECT lets the test go on after a failure, so the line that restores the mode is still
    // reached and later code does not run with upward rounding.
    EXPECT_EQ(fegetround(), FE_UPWARD) << "the caller's mode is given back";
    fesetround(mode);
    float stored[4];
    memcpy(stored, fs_->stream.load_clear.colour[0], sizeof(stored));
    EXPECT_EQ(memcmp(&stored[0], &red, 4), 0) << stored[0];
    EXPECT_EQ(memcmp(&stored[1], &green, 4), 0) << stored[1];
    EXPECT_EQ(memcmp(&stored[2], &red, 4), 0) << stored[2];
    EXPECT_EQ(stored[3], 0.5f) << "no alpha bits: left as asked";

    // Bit 26 keeps the values as given.
    gles_fb_content_state_reset(content());
    // The reset makes the attachment look untouched, so this clear goes to the load values again,
    // where the unrounded 0.5 can be read.
    gles_fb_clear(fb, kColour0 | 0x4000000u, &half, nullptr);
    memcpy(stored, fs_->stream.load_clear.colour[0], sizeof(stored));
    EXPECT_EQ(stored[0], 0.5f);
}

TEST_F(GlesFbOpsTest, DepthAndStencilClearsFollowTheSameRules)
{
    gles_framebuffer *fb = named(8, 8);
    cobj_template *ds = surface(kDepthStencil, 8, 8, 0x1);
    ASSERT_NE(ds, nullptr);
    cdeps_tracker *t = tracker();
    // Both kinds name one surface and share one tracker, so work on either aspect is ordered
    // against the other.
    set_list(fb, GLES_FB_KIND_DEPTH, 0, ds, t);
    set_list(fb, GLES_FB_KIND_STENCIL, 0, ds, t);
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    gles_clear_values values = {};
    values.depth = 0.25f;
    values.stencil = 7;
    gles_fb_clear(fb, GLES_FB_MASK_DEPTH_STENCIL, &values, nullptr);
    EXPECT_TRUE(clears_.empty());
    EXPECT_EQ(content()->clear_on_load, GLES_FB_MASK_DEPTH_STENCIL);
    EXPECT_EQ(fs_->stream.load_clear.depth, 0.25f);
    EXPECT_EQ(fs_->stream.load_clear.stencil, 7u);
    // A stencil write mask of some bits is drawn.
    gles_fb_clear(fb, 0x0F0000u, &values, nullptr);
    ASSERT_EQ(clears_.size(), 1u);
    EXPECT_EQ(clears_[0].stencil, 1u);
    // The stencil write mask sits from bit 16 up in the clear mask: 0x0F0000 shifted down by 16 is
    // 0x0F. No depth bits are set, so depth is left out of the command.
    EXPECT_EQ(clears_[0].stencil_mask, 0x0Fu);
    EXPECT_EQ(clears_[0].depth, 0u);
}

TEST_F(GlesFbOpsTest, InvalidatingAFramebufferNotBeingDrawnMarksItsSurfacesUndefined)
{
    gles_framebuffer *target = colour_fb();
    // Making a second framebuffer takes the draw binding away from target, so the discard below
    // meets a framebuffer that is not being drawn.
    gles_framebuffer *other = colour_fb();
    gles_fb_discard_attachments(target, GLES_FB_COLOUR0);
    EXPECT_EQ(content()->discarded, 0u) << "the bound framebuffer's masks are left alone";
    gles_fb_set_binding(ctx_, 0, target);
    frame(target, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 1u);
    // The earlier discard is remembered by the surface itself. When target is drawn at last, the
    // pass has no contents worth loading.
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_DONT_CARE);
    // Bound for drawing, it is the frame's masks that change.
    gles_fb_discard_attachments(target, GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH);
    // Attachment bits turn into content masks: colour 0 becomes its four channels and depth the
    // depth mask.
    EXPECT_EQ(content()->discarded, kColour0 | GLES_FB_MASK_DEPTH);
    (void)other;
}

TEST_F(GlesFbOpsTest, AColourBlitIsDrawnInTheFrameAndADepthBlitGoesThroughTheTransferBatch)
{
    bind_pair(true);
    const gfx_rect whole = {0, 0, 16, 16};
    // Source and destination are the same full rectangle, so the draw replaces each pixel. That is
    // why the pass below need not load the old contents.
    ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_COLOUR0, GLES_FB_COLOUR0, &whole, &whole, straight(whole).xy, 1));
    gles_cmd_batch *batch = gles_fb_get_render_batch(draw_);
    ASSERT_NE(batch, nullptr) << "drawn inside the draw framebuffer's frame";
    EXPECT_EQ(rects_.rects.size(), 1u);
    EXPECT_EQ(batch->drawn, 1u);
    EXPECT_TRUE(blits_.empty());
    EXPECT_EQ(content()->must_store, kColour0);
    ASSERT_EQ(gles_fb_flush(draw_, 1, 0), 0u);
    ASSERT_EQ(passes_.size(), 1u);
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_DONT_CARE) << "the whole surface is overwritten";
    EXPECT_EQ(passes_[0].colour[0].store[0], ATTACHMENT_STORE_OP_WRITE);

    // Depth: a blit of the transfer batch, which is submitted; the next
    // frame loads what it wrote.
    ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_HAS_DEPTH, GLES_FB_HAS_DEPTH, &whole, &whole, straight(whole).xy, 1));
    ASSERT_EQ(blits_.size(), 1u);
    EXPECT_EQ(blits_[0].region.aspects, 2u);
    // The blit asked for nearest filtering, which reaches the engine as linear switched off.
    EXPECT_EQ(blits_[0].linear, 0u);
    EXPECT_EQ(fs_->transfer_batch, nullptr) << "submitted";
    // The depth copy must not open a frame on the draw framebuffer, or its pass could load depth
    // ahead of the copy.
    EXPECT_EQ(gles_fb_get_render_batch(draw_), nullptr);
    // This frame writes colour alone. Depth must still be loaded and stored, since the blit has
    // just given that surface contents.
    frame(draw_, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 2u);
    EXPECT_EQ(passes_[1].depth.state, 1u);
    EXPECT_EQ(passes_[1].depth.load[0], GFX_LOAD_LOAD);
    EXPECT_EQ(passes_[1].depth.store[0], ATTACHMENT_STORE_OP_WRITE);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

TEST_F(GlesFbOpsTest, DrawnBlitsCarryTheirFilterExactnessAndTransform)
{
    const struct {
        const char *name;
        gfx_rect source, destination;
        uint8_t nearest;
        uint32_t read_rotation;
        uint8_t read_flip;
        uint32_t draw_rotation;
        // Exact needs equal size, equal position and a source inside the surface: {2, 2, 10, 10}
        // onto itself qualifies, a shift by 4 does not, nor does a rectangle reaching 24 on a
        // surface 16 wide. Orientation is the transform left between the two sides; equal turns do
        // not simply cancel, as a flipped source gives 4 alone but 2 when both are turned.
        uint8_t exact, orientation;
    } cases[] = {
        {"one to one", {2, 2, 10, 10}, {2, 2, 10, 10}, 1, 0, 0, 0, 1, 0},
        {"moved", {0, 0, 8, 8}, {4, 4, 12, 12}, 1, 0, 0, 0, 0, 0},
        {"scaled, linear", {0, 0, 8, 8}, {0, 0, 16, 16}, 0, 0, 0, 0, 0, 0},
        {"past the source", {8, 8, 24, 24}, {8, 8, 24, 24}, 1, 0, 0, 0, 0, 0},
        {"source turned 90", {0, 0, 16, 16}, {0, 0, 16, 16}, 1, 1, 0, 0, 1, 5},
        {"both turned 90, source flipped", {0, 0, 16, 16}, {0, 0, 16, 16}, 1, 1, 1, 1, 1, 2},
        {"source flipped", {0, 0, 16, 16}, {0, 0, 16, 16}, 1, 0, 1, 0, 1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind_pair(false);
        // Set by hand, since these framebuffers are put together field by field and the blit needs
        // to know which colour buffer to read.
        read_->read_buffer = GLES_FB_COLOUR0;
        read_->rotation = c.read_rotation;
        read_->y_flip = c.read_flip;
        draw_->rotation = c.draw_rotation;
        draw_->points[0].format = gles_format_from_spf(GLES_SPF_RGBA8);
        ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_COLOUR0, GLES_FB_COLOUR0, &c.source, &c.destination,
                                 straight(c.source).xy, c.nearest));
        gles_cmd_batch *batch = gles_fb_get_render_batch(draw_);
        ASSERT_NE(batch, nullptr);
        ASSERT_FALSE(rects_.rects.empty());
        const gfx_rect_params &params = rects_.rects.back().params;
        EXPECT_EQ(params.filter, c.nearest != 0 ? GFX_RECT_FILTER_NEAREST : GFX_RECT_FILTER_LINEAR);
        // The job takes inclusive ends: the destination {4, 4, 12, 12} becomes 4, 4, 11, 11.
        const float box[4] = {float(c.destination.x0), float(c.destination.y0), float(c.destination.x1 - 1),
                              float(c.destination.y1 - 1)};
        EXPECT_EQ(memcmp(params.dest, box, sizeof box), 0);
        EXPECT_EQ(params.flags, c.orientation | (c.exact != 0 ? GFX_RECT_FLAG_EXACT : 0u))
            << "the transform between the surfaces and whether texels map one to one";
        // Ends the frame of this case, so the next pair of framebuffers starts with no batch open.
        ASSERT_EQ(gles_fb_flush(draw_, 1, 0), 0u);
    }
}

// Mirrored corners reach both paths: the drawn rectangle samples them and
// is no exact copy; the blit engine gets the mirrored axis reversed.
TEST_F(GlesFbOpsTest, MirroredCornersReachTheCopy)
{
    const gfx_rect whole = {0, 0, 16, 16};
    const struct {
        const char *name;
        Corners corners;
        // The blit engine takes a mirror as a rectangle with reversed ends: mirrored in x, the
        // left edge is 16 and the right edge 0, while y still runs from 0 to 16.
        gfx_rect engine_source;
    } cases[] = {
        {"mirrored in x", {{16, 0, 16, 16, 0, 0, 0, 16}}, {16, 0, 0, 16}},
        {"mirrored in y", {{0, 16, 0, 0, 16, 16, 16, 0}}, {0, 16, 16, 0}},
        {"mirrored in both", {{16, 16, 16, 0, 0, 16, 0, 0}}, {16, 16, 0, 0}},
        {"straight", straight(whole), whole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case because exactly one engine blit is expected below; the drawn
        // rectangles are left to pile up.
        blits_.clear();
        bind_pair(true);
        read_->read_buffer = GLES_FB_COLOUR0;
        draw_->points[0].format = gles_format_from_spf(GLES_SPF_RGBA8);
        ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_COLOUR0, GLES_FB_COLOUR0, &whole, &whole, c.corners.xy, 1));
        gles_cmd_batch *batch = gles_fb_get_render_batch(draw_);
        ASSERT_NE(batch, nullptr);
        ASSERT_FALSE(rects_.rects.empty());
        const gfx_rect_params &params = rects_.rects.back().params;
        ASSERT_EQ(params.has_source, 1u);
        // The destination's corners (x0, y0), (x0, y1), (x1, y0), (x1, y1)
        // become the job's (x0, y0), (x1, y0), (x0, y1), (x1, y1).
        const uint32_t order[4] = {0, 2, 1, 3};
        for (uint32_t k = 0; k < 4; k++) {
            // The two middle corners trade places. For k = 1, the corner (x0, y1), the values at 2
            // and 3 go to 4 and 5; mirrored in x, both of those are 16.
            EXPECT_EQ(params.source[2 * order[k]], c.corners.xy[2 * k]) << k;
            EXPECT_EQ(params.source[2 * order[k] + 1], c.corners.xy[2 * k + 1]) << k;
        }
        ASSERT_EQ(gles_fb_flush(draw_, 1, 0), 0u);

        // The same corners again for depth, which takes the transfer path, so one case covers both
        // forms of the mirror. The destination keeps its normal order and only the source is
        // reversed.
        ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_HAS_DEPTH, GLES_FB_HAS_DEPTH, &whole, &whole, c.corners.xy, 1));
        ASSERT_EQ(blits_.size(), 1u);
        expect_rect(blits_[0].region.source, c.engine_source);
        expect_rect(blits_[0].region.destination, whole);
    }
}

TEST_F(GlesFbOpsTest, OnlyAMultisampledSourceIsResolved)
{
    const struct {
        const char *name;
        uint32_t samples;
        bool resolve_target;
        uint8_t implicit_resolve;
        // A resolve is wanted only when four samples are read directly. With a single-sample
        // companion, or with an implicit resolve, the data read is already resolved, so the blit
        // is a plain copy.
        uint8_t resolve;
    } cases[] = {
        {"single-sample", 0, false, 0, 0},
        {"multisampled", 4, false, 0, 1},
        {"multisampled with a single-sample resolve target", 4, true, 0, 0},
        {"resolved implicitly", 4, false, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        blits_.clear();
        bind_pair(false);
        read_->sample_count = c.samples;
        read_->read_buffer = GLES_FB_COLOUR0;
        read_->lists[0].implicit_resolve = c.implicit_resolve;
        cobj_template *target = c.resolve_target ? surface(kRgba8, 16, 16) : nullptr;
        // Cases without a target pass null, so the list entry's own surface stays the one to read.
        gles_fb_surface_list_set_companions(read_, 0, target, nullptr, nullptr);
        // Colour into colour 1 leaves the draw path to the transfer batch.
        set_list(draw_, GLES_FB_KIND_COLOUR, 1, surface(kRgba8, 16, 16), tracker());
        draw_->attachment_mask |= GLES_FB_COLOUR0 << 1;
        const gfx_rect whole = {0, 0, 16, 16};
        ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_COLOUR0, GLES_FB_COLOUR0 << 1, &whole, &whole, straight(whole).xy, 1));
        ASSERT_EQ(blits_.size(), 1u);
        EXPECT_EQ(blits_[0].resolve, c.resolve);
        // The companion is read in place of the multisampled surface when there is one; otherwise
        // the instance of the list's first entry is, also under an implicit resolve.
        EXPECT_EQ(blits_[0].source,
                  c.resolve_target ? target->current : gles_fb_surface_entry_instance(&read_->lists[0].entries[0]))
            << "what is read";
    }
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

// A scaled blit and a multisample resolve of the transfer batch each leave
// the blit engine's fragment job, whose framebuffer descriptor is written.
TEST_F(GlesFbOpsTest, TransferBlitsAndResolvesAreTheBlitEnginesJobs)
{
    GlesBlitCapture capture;
    // Points the capture at the frame's transfer state, which has to be done before the first blit
    // is recorded.
    capture.transfer = &fs_->transfer;
    // The order fixes the indices used below: capture 0 is the single-sample blit and capture 1
    // the resolve of four samples.
    for (uint32_t samples : {0u, 4u}) {
        SCOPED_TRACE(samples);
        bind_pair(false);
        read_->sample_count = samples;
        read_->read_buffer = GLES_FB_COLOUR0;
        // As in the resolve test, a second colour surface as destination sends the copy to the
        // transfer batch and away from the draw path.
        set_list(draw_, GLES_FB_KIND_COLOUR, 1, surface(kRgba8, 16, 16), tracker());
        draw_->attachment_mask |= GLES_FB_COLOUR0 << 1;
        const gfx_rect whole = {0, 0, 16, 16};
        ASSERT_TRUE(gles_fb_blit(ctx_, GLES_FB_COLOUR0, GLES_FB_COLOUR0 << 1, &whole, &whole, straight(whole).xy, 1));
    }
    ASSERT_EQ(capture.blits.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const GlesBlitSeen &b = capture.blits[i];
        EXPECT_EQ(b.record.resolve, i == 1 ? 1u : 0u);
        if (i == 1) {
            EXPECT_EQ(b.record.samples, 4u) << "the resolve reads each sample";
        }
        EXPECT_GE(b.engine.fragment_jobs, 1u);
        EXPECT_NE(b.engine.descriptor, 0u) << "the fragment job names its framebuffer";
        EXPECT_TRUE(b.engine.descriptor_written) << "the framebuffer descriptor is written, not zeroed";
    }
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

TEST_F(GlesFbOpsTest, TheBlitSourceIsDescribedAsItIsRead)
{
    const struct {
        const char *name;
        uint16_t id;
        uint32_t layers;
        uint32_t samples;
        bool resolve_target;
        uint8_t implicit_resolve;
        // The count describes the data as read, not the framebuffer: 4 when the samples themselves
        // are read, 1 when a companion or an implicit resolve supplies them. A framebuffer with a
        // count of 0 is described as 0.
        uint32_t described_samples;
    } cases[] = {
        {"single-sample", kRgba8, 1, 0, false, 0, 0},
        {"multisampled", kRgba8, 1, 4, false, 0, 4},
        {"with a single-sample resolve target", kRgba8, 1, 4, true, 0, 1},
        {"resolved implicitly", kRgba8, 1, 4, false, 1, 1},
        {"three layers", kRgba8, 3, 0, false, 0, 0},
        {"depth and stencil resolved implicitly", kDepthStencil, 1, 4, false, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gles_framebuffer *fb = named(16, 16, c.samples);
        // The packed depth-stencil surface is attached and asked for as depth, so its implicit
        // resolve flag belongs to the depth list and not to list 0.
        uint32_t kind = c.id == kRgba8 ? GLES_FB_KIND_COLOUR : GLES_FB_KIND_DEPTH;
        uint32_t bit = c.id == kRgba8 ? GLES_FB_COLOUR0 : GLES_FB_HAS_DEPTH;
        cobj_template *main = surface(c.id, 16, 16, 0xF, c.layers);
        ASSERT_NE(main, nullptr);
        set_list(fb, kind, 0, main, tracker());
        cobj_template *target = c.resolve_target ? surface(c.id, 16, 16) : nullptr;
        gles_fb_surface_list_set_companions(fb, 0, target, nullptr, nullptr);
        fb->lists[kind == GLES_FB_KIND_COLOUR ? 0 : GLES_FB_LIST_DEPTH].implicit_resolve = c.implicit_resolve;

        gles_image_desc desc;
        // Filled with a non-zero pattern so that a field the function leaves unwritten cannot pass
        // for a correct value, above all those expected to be 0.
        memset(&desc, 0xA5, sizeof(desc));
        cobj_instance *source = gles_fb_source_image_desc(fb, bit, &desc);
        EXPECT_EQ(source, c.resolve_target ? target->current : main->current) << "what is read";
        EXPECT_EQ(desc.samples, c.described_samples);
        EXPECT_EQ(desc.layers, c.layers);
        EXPECT_EQ(desc.width, 16u);
        EXPECT_EQ(desc.height, 16u);
        // The expected format and planes come from the instance returned, so the description must
        // match the surface that is read, also when that is the companion.
        auto *image = reinterpret_cast<cobj_image_instance *>(source);
        EXPECT_EQ(desc.format, image->format);
        EXPECT_EQ(desc.crc.address, 0u);
        EXPECT_EQ(desc.plane_count, cobj_format_get_plane_count(&image->format));
        EXPECT_EQ(memcmp(desc.planes, image->planes, sizeof(desc.planes)), 0);
    }
    gles_framebuffer *empty = named(16, 16);
    gles_image_desc desc;
    // The pattern is laid down again: zeros after the call prove that the description is cleared
    // even when null is returned.
    memset(&desc, 0xA5, sizeof(desc));
    EXPECT_EQ(gles_fb_source_image_desc(empty, GLES_FB_COLOUR0, &desc), nullptr);
    EXPECT_EQ(desc.format, 0u) << "an empty point describes nothing";
    EXPECT_EQ(desc.width, 0u);
}

// A blit's reads and writes join the batch it records into and are
// ordered by the surface's tracker: a read as a read, a write as a write.
TEST_F(GlesFbOpsTest, BlitSurfaceAccessesAreRecordedOnTheBatch)
{
    bind_pair(false);
    cdeps_tracker *source = read_->lists[0].entries[0].tracker;
    cdeps_tracker *destination = draw_->lists[0].entries[0].tracker;
    // The batch is opened by hand so that its event is at hand; the trackers are then asked
    // whether they depend on that event.
    ASSERT_TRUE(gles_frame_begin_transfer_batch(ctx_));
    gles_cmd_batch *batch = fs_->transfer_batch;
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(gles_fb_record_surface_read(ctx_, batch, 0, read_, GLES_FB_COLOUR0));
    EXPECT_TRUE(gles_fb_record_surface_write(ctx_, batch, 0, draw_, GLES_FB_COLOUR0));
    // The first query counts reads as well as writes, the second writes alone. A recorded read
    // therefore answers yes to one and no to the other, which lets later reads go ahead while a
    // later write waits.
    EXPECT_TRUE(gles_tracker_has_any_dependency_on(source, batch->event));
    EXPECT_FALSE(gles_tracker_has_dependency_on(source, batch->event)) << "a read is no write";
    EXPECT_TRUE(gles_tracker_has_dependency_on(destination, batch->event));
    EXPECT_FALSE(gles_fb_record_surface_read(ctx_, batch, 0, read_, GLES_FB_COLOUR0 << 1)) << "no surface there";
    // The batch was begun here and not by a blit, so the test has to submit it itself before it
    // finishes the frame.
    EXPECT_EQ(gles_gpu_copy_submit_transfer(ctx_), 0u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

// Each attachment's own channels lose their contents, and no other's; a
// stencil that lives in the depth surface is that surface's channel 1.
TEST_F(GlesFbOpsTest, MarkingAnAttachmentUndefinedTouchesItsOwnChannels)
{
    const struct {
        const char *name;
        uint32_t attachment;
        bool stencil_list;
        // Channel n is bit 4 + n. Losing depth, channel 0, clears 0x10 and leaves 0xE0; losing
        // stencil, channel 1, clears 0x20 and leaves 0xD0; a colour discard leaves 0xF0.
        uint32_t defined_after; // contents bits 4-7 of the depth-stencil surface
    } cases[] = {
        {"depth", GLES_FB_HAS_DEPTH, true, 0xE0},
        {"stencil in its own list", GLES_FB_HAS_STENCIL, true, 0xD0},
        {"stencil held by the depth surface", GLES_FB_HAS_STENCIL, false, 0xD0},
        {"colour 0", GLES_FB_COLOUR0, true, 0xF0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gles_framebuffer *fb = colour_fb();
        cobj_template *ds = surface(kDepthStencil, 16, 16);
        ASSERT_NE(ds, nullptr);
        set_list(fb, GLES_FB_KIND_DEPTH, 0, ds, tracker());
        // Without this list the stencil bit is still set in the attachment mask below, so the
        // discard has to find the stencil through the depth surface.
        if (c.stencil_list)
            set_list(fb, GLES_FB_KIND_STENCIL, 0, ds, tracker());
        fb->attachment_mask = GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL;
        cobj_instance *colour = gles_fb_surface_entry_instance(&fb->lists[0].entries[0]);
        // colour_fb() bound the new framebuffer for drawing, and a discard would then change only
        // the frame's masks. Binding the default one puts the surfaces themselves in play.
        gles_fb_set_binding(ctx_, 0, ctx_->fb.default_draw);
        // Not bound for drawing: its surfaces are marked.
        gles_fb_discard_attachments(fb, c.attachment);
        EXPECT_EQ(gles_fb_instance_contents(ds->current) & 0xF0u, c.defined_after);
        // Colour 0 loses all four of its channels when it is the one discarded, and keeps all four
        // when depth or stencil is.
        EXPECT_EQ(gles_fb_instance_contents(colour) & 0xF0u, c.attachment == GLES_FB_COLOUR0 ? 0u : 0xF0u);
    }
}

} // namespace
