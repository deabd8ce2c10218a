// Framebuffer objects: names and bindings through the gl* entries, the
// attachment points and the lists of the images they name, and the
// completeness rules, over fake textures and renderbuffers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The Khronos extension headers declare their function prototypes only if this macro is already
// defined when they are read, so it has to stand before the GL header.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/vexa_gles_device_fixture.h"
#include "tests/support/vexa_gles_fake_image.h"

namespace {

#ifndef GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR
// The core GL headers leave out extension names. This is the value OVR_multiview assigns to its
// status, needed for the "2 and 4 views" row of CompletenessRules.
#define GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR 0x9633
#endif

using Fake = GlesFakeAttachable;
// Format words are translated once from the sized GL formats and then shared by the tests.
// kDepthStencil has both aspects, so one image of it can fill the depth and the stencil point
// together.
const uint64_t kRgba8 = gles_format_from_spf(GLES_SPF_RGBA8);
const uint64_t kDepth24 = gles_format_from_spf(GLES_SPF_DEPTH_COMPONENT24);
const uint64_t kStencil8 = gles_format_from_spf(GLES_SPF_STENCIL_INDEX8);
const uint64_t kDepthStencil = gles_format_from_spf(GLES_SPF_DEPTH24_STENCIL8);

// With `skip` at 1, attaching the object a point already holds does nothing; with 0 the frame is
// flushed and the object is released and attached again. The other fields start at zero, so layer,
// face, view count and sample count are zero until a test sets them.
gles_fb_attach_request one_image(uint8_t skip = 1)
{
    gles_fb_attach_request r = {};
    r.skip_when_unchanged = skip;
    return r;
}

// Gives each test a current context of major version 3 and fakes that count references, list
// nodes, refreshes and syncs. Tests drive the gl* entries or the gles_fb_* functions and compare
// those counts. TearDown then proves that destroying the contexts gave back every reference, so a
// leak in any test fails there.
class GlesFramebufferTest : public GlesDeviceTest {
  protected:
    void SetUp() override
    {
        // The base fixture comes first, since create() and the device used by make_surfaces()
        // belong to it.
        GlesDeviceTest::SetUp();
        ctx_ = create(3);
        ASSERT_NE(ctx_, nullptr);
        // The gl* entries work on this pointer, so it has to be set before a test makes its first
        // GL call.
        gles_current_context = ctx_;
    }

    // A fake of `kind` that the test owns.
    Fake *fake(uint32_t kind, uint64_t format, uint32_t width, uint32_t height, uint32_t samples = 0,
               uint32_t layers = 1, uint32_t faces = 1)
    {
        // Each fake is allocated on its own, so the raw pointers handed to tests stay valid when
        // the vector grows.
        fakes_.push_back(std::make_unique<Fake>(kind, format, width, height, samples, layers, faces));
        fakes_.back()->make_surfaces(device_);
        return fakes_.back().get();
    }

    // A named framebuffer of the test's context, bound for drawing.
    gles_framebuffer *bound(uint32_t name)
    {
        // The first binding of a name creates its object. Both the draw and the read binding move,
        // and a framebuffer returned earlier lives on unbound, so tests can hold several at once.
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        return ctx_->fb.draw;
    }

    // An ASSERT here leaves only this helper, not the calling test; the test goes on with the
    // failure recorded. The request is taken by value so that a temporary can be passed and its
    // address handed on.
    static void attach(gles_framebuffer *fb, uint32_t mask, Fake *texture, gles_fb_attach_request request = one_image())
    {
        ASSERT_EQ(gles_fb_attach_texture(fb, mask, texture->object(), &request), 0u);
    }

    static void attach_rb(gles_framebuffer *fb, uint32_t mask, Fake *renderbuffer)
    {
        ASSERT_EQ(gles_fb_attach_renderbuffer(fb, mask, renderbuffer->object(), 1), 0u);
    }

    // One recorder is shared by the whole process. Tests call reset() right before the step they
    // examine, or calls made while setting up would count as well.
    static GlesStepRecorder &rec() { return GlesStepRecorder::get(); }

    // Not owned here: the context is also in contexts_, and TearDown destroys it through that
    // list.
    gles_context *ctx_ = nullptr;
    // Declared after the fixture's contexts go: the fakes outlive the
    // framebuffers that reference them.
    std::vector<std::unique_ptr<Fake>> fakes_;

    // The order matters: contexts go first, because their framebuffers hold references to the
    // fakes; then the counts are checked, then the surfaces are freed, and the device goes last.
    void TearDown() override
    {
        // Cleared before the contexts are destroyed, so that the pointer does not outlive what it
        // names.
        gles_current_context = nullptr;
        for (gles_context *ctx : contexts_)
            gles_context_destroy(ctx);
        // Emptied so that the base TearDown does not meet contexts that are already destroyed.
        contexts_.clear();
        // A fake starts with one reference, the test's own, and each point holding it adds one.
        // Anything but 1 here means a point kept or dropped one too many.
        for (const auto &f : fakes_)
            EXPECT_EQ(f->references, 1) << "every point's reference is given back";
        // Their surfaces go before the device.
        fakes_.clear();
        GlesDeviceTest::TearDown();
    }
};

// Generating only reserves a name; the object appears when the name is first bound, and that is
// what glIsFramebuffer reports. Name 0 stands for the default framebuffer and is not counted as an
// object.
TEST_F(GlesFramebufferTest, NamesGetObjectsAtTheirFirstBinding)
{
    GLuint names[2] = {};
    glGenFramebuffers(2, names);
    ASSERT_NE(names[0], 0u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(glIsFramebuffer(names[0]), GL_FALSE) << "generated, not yet bound";
    EXPECT_EQ(glIsFramebuffer(0), GL_FALSE);

    glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
    EXPECT_EQ(glIsFramebuffer(names[0]), GL_TRUE);
    EXPECT_EQ(ctx_->fb.draw->name, names[0]);
    EXPECT_EQ(ctx_->fb.read, ctx_->fb.draw);

    // A name never generated is bound just the same.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 77);
    EXPECT_EQ(glIsFramebuffer(77), GL_TRUE);
    EXPECT_EQ(ctx_->fb.read->name, 77u);
    EXPECT_EQ(ctx_->fb.draw->name, names[0]) << "only the read binding moved";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Only the draw binding goes home here, so the read binding must still be 77 until
    // GL_FRAMEBUFFER moves both.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    EXPECT_EQ(ctx_->fb.draw, ctx_->fb.default_draw);
    EXPECT_EQ(ctx_->fb.read->name, 77u);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(ctx_->fb.read, ctx_->fb.default_read);
    // The draw binding has moved twice, to names[0] and back to the default, yet the value is 1:
    // it is a flag and not a count.
    EXPECT_EQ(ctx_->fb.draw_state_changed, 1u);
}

// Each row makes one call that must fail on the given context. The loop checks the error and
// message it leaves, and that bindings, names and output are as before.
TEST_F(GlesFramebufferTest, BadArgumentsChangeNothing)
{
    // The 1.1 entries know only GL_FRAMEBUFFER as a target, so separate draw and read targets are
    // errors on this context while they are valid on ctx_.
    gles_context *gles1 = create(1);
    ASSERT_NE(gles1, nullptr);
    GLuint out = 0;
    const struct {
        const char *what;
        gles_context *ctx;
        std::function<void()> call;
        uint32_t error;
        uint32_t message;
    } cases[] = {
        {"negative gen", ctx_, [&] { glGenFramebuffers(-1, &out); }, GLES_ERROR_INVALID_VALUE, 64},
        {"gen to NULL", ctx_, [&] { glGenFramebuffers(1, nullptr); }, GLES_ERROR_INVALID_VALUE,
         GLES_MESSAGE_NULL_OUTPUT},
        {"negative delete", ctx_, [&] { glDeleteFramebuffers(-1, &out); }, GLES_ERROR_INVALID_VALUE, 64},
        {"delete from NULL", ctx_, [&] { glDeleteFramebuffers(1, nullptr); }, GLES_ERROR_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"bad target", ctx_, [&] { glBindFramebuffer(GL_TEXTURE_2D, 5); }, GLES_ERROR_INVALID_ENUM,
         GLES_MESSAGE_BAD_TARGET},
        {"draw target in 1.1", gles1, [&] { glBindFramebufferOES(GL_DRAW_FRAMEBUFFER, 5); }, GLES_ERROR_INVALID_ENUM,
         GLES_MESSAGE_BAD_TARGET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gles_current_context = c.ctx;
        // Taken before the call, as each context has its own draw binding to compare with.
        gles_framebuffer *draw = c.ctx->fb.draw;
        c.call();
        expect_error(c.ctx, c.error, c.message);
        EXPECT_EQ(c.ctx->fb.draw, draw);
        // Name 5 is the one the bad bindings pass, so an object created before the target was
        // checked would show up here.
        EXPECT_EQ(gles_is_framebuffer(c.ctx, 5), GL_FALSE);
        EXPECT_EQ(out, 0u);
    }
    gles_current_context = gles1;
    // A refused target gives 0, which is no framebuffer status, together with the error.
    EXPECT_EQ(glCheckFramebufferStatusOES(GL_READ_FRAMEBUFFER), 0u);
    expect_error(gles1, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
}

// A deleted framebuffer must not stay bound, so each binding that names it falls back to its
// default, separately for drawing and reading. While shader pixel local storage is enabled, both
// deleting the draw framebuffer and moving the draw binding are refused.
TEST_F(GlesFramebufferTest, DeletingTheBoundFramebufferRebindsTheDefaultOne)
{
    gles_framebuffer *fb = bound(3);
    glBindFramebuffer(GL_FRAMEBUFFER, 4);
    // Draw stays at 4 and read goes to 3, so the two bindings can be told apart below.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 3);
    ASSERT_EQ(ctx_->fb.read, fb);

    // Shader pixel local storage on: nothing of the list goes.
    ctx_->enable_bits |= GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE;
    const GLuint both[2] = {3, 4};
    // Only 4 is bound for drawing, but 3 stands before it in the list and survives too. The list
    // therefore has to be checked as a whole before the first name is deleted.
    glDeleteFramebuffers(2, both);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 178);
    EXPECT_EQ(glIsFramebuffer(3), GL_TRUE);
    EXPECT_EQ(glIsFramebuffer(4), GL_TRUE);
    // This would move the draw binding and is refused, so drawing stays with 4. The next call
    // moves only the read binding, which is allowed with the storage enabled.
    glBindFramebuffer(GL_FRAMEBUFFER, 3);
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 179);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 4);
    expect_error(ctx_, GLES_ERROR_NONE, 0);
    // Puts the read binding back to 3, which the deletion of 4 below must leave alone.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 3);
    ctx_->enable_bits &= ~GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE;

    // Draw 4 and read 3: deleting 4 moves only the draw binding.
    const GLuint four = 4;
    glDeleteFramebuffers(1, &four);
    EXPECT_EQ(ctx_->fb.draw, ctx_->fb.default_draw);
    EXPECT_EQ(ctx_->fb.read, fb);
    EXPECT_EQ(glIsFramebuffer(4), GL_FALSE);
    // Bound for both, 3 takes both bindings home.
    glBindFramebuffer(GL_FRAMEBUFFER, 3);
    // Zero and a name without an object are passed over without an error, and they must not stop 3
    // from being deleted between them.
    const GLuint three_and_unknown[3] = {0, 3, 999};
    glDeleteFramebuffers(3, three_and_unknown);
    expect_error(ctx_, GLES_ERROR_NONE, 0);
    EXPECT_EQ(ctx_->fb.draw, ctx_->fb.default_draw);
    EXPECT_EQ(ctx_->fb.read, ctx_->fb.default_read);
    EXPECT_EQ(glIsFramebuffer(3), GL_FALSE);
    // Deleted names are handed out again.
    GLuint again[2] = {};
    glGenFramebuffers(2, again);
    // Either order will do, but both names have to be freed ones, although this test has not used
    // 1 or 2.
    EXPECT_TRUE((again[0] == 3 || again[0] == 4) && (again[1] == 3 || again[1] == 4)) << again[0] << " " << again[1];
}

// Attaching the same object again must cost nothing on the drawing path, while the reading path
// asks for a flush and a fresh attachment. The reference and list counts show that neither path
// leaks or doubles anything.
TEST_F(GlesFramebufferTest, ReattachingIsSkippedForDrawingAndRedoneForReading)
{
    gles_framebuffer *fb = bound(1);
    Fake *tex = fake(GLES_TEXTURE_KIND_2D, kRgba8, 16, 16);
    attach(fb, GLES_FB_COLOUR0, tex);
    // Validated first so that needs_validation is 0; only then does finding it still 0 after the
    // skipped attachment prove anything.
    ASSERT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    // One reference is the test's and one is the point's.
    EXPECT_EQ(tex->references, 2);
    EXPECT_EQ(tex->listed(), 1u);

    // Drops the steps recorded while the texture was first attached.
    rec().reset();
    attach(fb, GLES_FB_COLOUR0, tex);
    EXPECT_FALSE(rec().called("gles_fb_flush")) << "the frame is not split";
    EXPECT_EQ(fb->needs_validation, 0u);
    EXPECT_EQ(tex->references, 2);

    // Through GL_READ_FRAMEBUFFER: flushed, released and attached again.
    attach(fb, GLES_FB_COLOUR0, tex, one_image(0));
    EXPECT_TRUE(rec().called("gles_fb_flush"));
    EXPECT_EQ(fb->needs_validation, 1u);
    EXPECT_EQ(tex->references, 2);
    EXPECT_EQ(tex->listed(), 1u) << "one node per point";
    EXPECT_EQ(tex->refreshes, 2u) << "refreshed by the flush, then as the released image";

    // Another texture replaces the first, even for drawing.
    Fake *mip = fake(GLES_TEXTURE_KIND_2D, kRgba8, 16, 16);
    // The skip applies only if the object is the same. A different one replaces the old, whose
    // reference and list node are both given back.
    attach(fb, GLES_FB_COLOUR0, mip);
    EXPECT_EQ(tex->references, 1);
    EXPECT_EQ(tex->listed(), 0u);
    EXPECT_EQ(mip->listed(), 1u);

    // A failed flush leaves the point as it was.
    rec().failing.insert("gles_fb_flush");
    gles_fb_attach_request request = one_image(0);
    // The flush comes before the old object is released, so its failure returns 3 with mip still
    // attached and tex not taken.
    EXPECT_EQ(gles_fb_attach_texture(fb, GLES_FB_COLOUR0, tex->object(), &request), 3u);
    EXPECT_EQ(fb->points[0].object, mip->object());
    rec().failing.clear();

    // Detaching empties the point.
    EXPECT_EQ(gles_fb_attach_texture(fb, GLES_FB_COLOUR0, nullptr, &request), 0u);
    EXPECT_EQ(fb->attachment_mask, 0u);
    EXPECT_EQ(fb->points[0].object_type, GLES_FB_OBJECT_NONE);
    EXPECT_EQ(mip->listed(), 0u);
    // Nothing is attached and no default size is set, so there is nothing to render to.
    EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
}

// A mask selects one point: bit 0 is depth, bit 1 is stencil, and colour n is 4 << n, so 32 is
// colour 3. Mask 3, depth with stencil, selects the depth point.
TEST_F(GlesFramebufferTest, MasksNameThePoints)
{
    gles_framebuffer *fb = bound(1);
    // The last three rows name no point: 0 has no bit, 5 mixes depth with colour 0, and 64 would
    // be colour 4, one past the four colour points.
    const struct {
        uint32_t mask;
        int32_t point; // -1: none
    } cases[] = {{1, GLES_FB_POINT_DEPTH},
                 {3, GLES_FB_POINT_DEPTH},
                 {2, GLES_FB_POINT_STENCIL},
                 {4, 0},
                 {8, 1},
                 {16, 2},
                 {32, 3},
                 {0, -1},
                 {5, -1},
                 {64, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(gles_fb_attachment_for_mask(fb, c.mask), c.point < 0 ? nullptr : &fb->points[c.point]);
    }
    Fake *ds = fake(GLES_TEXTURE_KIND_2D, kDepthStencil, 8, 8);
    gles_fb_attach_request request = one_image();
    // With no point to fill, the call returns 3 before it takes a reference, so the count on the
    // next line stays at 1.
    EXPECT_EQ(gles_fb_attach_texture(fb, 64, ds->object(), &request), 3u);
    EXPECT_EQ(ds->references, 1);

    // Depth-stencil (3) fills the depth point and leaves the stencil point as it is.
    attach(fb, GLES_FB_HAS_STENCIL, ds);
    attach(fb, GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL, ds);
    EXPECT_EQ(fb->attachment_mask, GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    EXPECT_EQ(fb->points[GLES_FB_POINT_DEPTH].object, ds->object());
    EXPECT_EQ(fb->points[GLES_FB_POINT_STENCIL].object, ds->object());
    EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
}

// A point, its reference and its list node are given up together or not at all. If the back end
// fails to clear the surface, all three stay and a later detach can finish the work.
TEST_F(GlesFramebufferTest, APointKeepsItsObjectWhileTheBackEndCannotLetGo)
{
    gles_framebuffer *fb = bound(1);
    Fake *tex = fake(GLES_TEXTURE_KIND_2D, kRgba8, 8, 8);
    attach(fb, GLES_FB_COLOUR0, tex);
    rec().failing.insert("gles_fb_surface_list_clear");
    rec().status = 1;
    // No status is looked at here; the failure reaches the application as an error on the context,
    // where status 1 becomes out of memory.
    gles_fb_detach_texture(fb, tex->object());
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    EXPECT_EQ(fb->attachment_mask, GLES_FB_COLOUR0);
    EXPECT_EQ(fb->points[0].object, tex->object());
    EXPECT_EQ(tex->references, 2) << "the reference is kept with the point";
    EXPECT_EQ(tex->listed(), 1u);
    rec().failing.clear();
    // The same call succeeds once the back end does, which shows that the first attempt left a
    // state it could be repeated from.
    gles_fb_detach_texture(fb, tex->object());
    EXPECT_EQ(fb->attachment_mask, 0u);
    EXPECT_EQ(tex->references, 1);
    EXPECT_EQ(tex->listed(), 0u);
}

// The old object is released before the new one is attached, so a failure then cannot bring it
// back: the point ends up empty and the framebuffer has to be validated again.
TEST_F(GlesFramebufferTest, AFailedAttachLeavesThePointEmpty)
{
    gles_framebuffer *fb = bound(1);
    Fake *rb = fake(0, kRgba8, 8, 8);
    attach_rb(fb, GLES_FB_COLOUR0 << 1, rb);
    // Leaves needs_validation at 0, so that the 1 found after the failed attachment comes from
    // that attachment.
    ASSERT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    Fake *tex = fake(GLES_TEXTURE_KIND_2D, kRgba8, 8, 8);
    // The fake refuses to be attached, and its status 2 must come back unchanged from the call
    // below.
    tex->attach_status = 2;
    gles_fb_attach_request request = one_image();
    EXPECT_EQ(gles_fb_attach_texture(fb, GLES_FB_COLOUR0 << 1, tex->object(), &request), 2u);
    EXPECT_EQ(fb->attachment_mask, 0u);
    EXPECT_EQ(fb->needs_validation, 1u);
    EXPECT_EQ(rb->references, 1) << "the renderbuffer was released";
    EXPECT_EQ(tex->references, 1) << "nothing retained";
    EXPECT_EQ(rb->listed(), 0u);
}

// Each image keeps a list of the points that hold it. Changes to the image use the list to find
// the framebuffers concerned, so attaching and detaching have to keep it exact.
TEST_F(GlesFramebufferTest, ImageListsWalkTheirPointsInOrderAndFollowDetaching)
{
    gles_framebuffer *a = bound(1);
    gles_framebuffer *b = bound(2);
    Fake *tex = fake(GLES_TEXTURE_KIND_2D, kRgba8, 8, 8);
    attach(a, GLES_FB_COLOUR0 << 2, tex);
    attach(b, GLES_FB_COLOUR0, tex);
    attach(a, GLES_FB_COLOUR0, tex);
    // All three attachments use layer 0 and face 0 of the texture, so their nodes share this
    // image's list.
    cutils_list *list = &tex->at(0, 0, 0).fb_attachments;
    std::vector<std::pair<gles_framebuffer *, gles_fb_attachment *>> walked;
    for (cutils_list_node *n = list->head; n != nullptr; n = n->next) {
        // The cast depends on the list link being the first member of gles_fb_attachment_node;
        // moving it there would break this walk.
        auto *node = reinterpret_cast<gles_fb_attachment_node *>(n);
        walked.emplace_back(node->framebuffer, node->point);
    }
    // The order is that of attaching, not of point numbers: colour 2 of a comes before its colour
    // 0, with b in between.
    const std::vector<std::pair<gles_framebuffer *, gles_fb_attachment *>> expected = {
        {a, &a->points[2]}, {b, &b->points[0]}, {a, &a->points[0]}};
    EXPECT_EQ(walked, expected);
    EXPECT_TRUE(gles_fb_attachment_list_contains(list, b));

    // A change of the image reaches every framebuffer using it.
    ASSERT_EQ(gles_fb_check_completeness(a), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(gles_fb_check_completeness(b), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    gles_fb_attachment_list_invalidate(list);
    EXPECT_EQ(a->needs_validation, 1u);
    EXPECT_EQ(b->needs_validation, 1u);
    gles_fb_attachment_list_set_implicit_resolve(list, 1);
    EXPECT_EQ(a->points[2].implicit_resolve, 1u);
    EXPECT_EQ(b->points[0].implicit_resolve, 1u);

    // Deleting the texture detaches it from the bound framebuffer (b) only.
    gles_fb_detach_texture_from_bound(ctx_, tex->object());
    EXPECT_EQ(b->attachment_mask, 0u);
    EXPECT_FALSE(gles_fb_attachment_list_contains(list, b));
    EXPECT_TRUE(gles_fb_has_attached_object(a, tex->object())) << "a keeps rendering into it";
    // One reference is the test's and two belong to points 2 and 0 of a; b has returned the
    // fourth.
    EXPECT_EQ(tex->references, 3);

    // Destroying a framebuffer gives every point back.
    const GLuint one = 1;
    glDeleteFramebuffers(1, &one);
    EXPECT_EQ(tex->references, 1);
    EXPECT_EQ(list->head, nullptr);
}

// Switching away suspends a frame so that it can go on when the framebuffer is bound again, which
// costs less than flushing it. A frame whose content must be stored cannot wait and is flushed.
TEST_F(GlesFramebufferTest, BindingSyncsTheAttachedObjectsAndSwitchingSuspendsTheFrame)
{
    gles_framebuffer *fb = bound(1);
    Fake *tex = fake(GLES_TEXTURE_KIND_2D, kDepthStencil, 8, 8);
    // Both points take the same image, so it gets two list nodes. Depth and stencil from different
    // objects would be unsupported, as CompletenessRules shows.
    attach(fb, GLES_FB_HAS_DEPTH, tex);
    attach(fb, GLES_FB_HAS_STENCIL, tex);
    EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE))
        << "depth and stencil of one object";
    EXPECT_EQ(tex->listed(), 2u);
    rec().reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(rec().called("gles_fb_suspend_frame"));
    EXPECT_FALSE(rec().called("gles_fb_flush"));
    glBindFramebuffer(GL_FRAMEBUFFER, 1);
    // Nothing was attached when the name was first bound, so both syncs come from this second
    // binding, one for depth and one for stencil of the same object.
    EXPECT_EQ(tex->syncs, 2u) << "once per point";
    EXPECT_TRUE(rec().called("gles_fb_resume_frame"));

    // A frame that cannot be kept is flushed; a failure is reported and
    // the switch goes on.
    rec().reset();
    // Marks colour 0 as content that has to be stored, which rules out suspending the frame.
    ctx_->frame_state->stream.content.must_store = GLES_FB_MASK_COLOUR(0);
    rec().failing = {"gles_fb_flush"};
    rec().status = 1;
    // The flush fails with status 1, reported as out of memory, but the binding must still move,
    // or the application would go on drawing into the old framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_FALSE(rec().called("gles_fb_suspend_frame"));
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    EXPECT_EQ(ctx_->fb.draw, ctx_->fb.default_draw);
}

// After rendering, the images behind the texture points are refreshed: three for the layered point
// and one for the single layer. The renderbuffer gets none. Completeness is not checked here,
// because a layered point next to a single image would fail it.
TEST_F(GlesFramebufferTest, RenderingRefreshesEveryAttachedImage)
{
    gles_framebuffer *fb = bound(1);
    Fake *array = fake(GLES_TEXTURE_KIND_2D_ARRAY, kRgba8, 8, 8, 0, 3);
    Fake *plain = fake(GLES_TEXTURE_KIND_2D_ARRAY, kRgba8, 8, 8, 0, 3);
    Fake *rb = fake(0, kDepth24, 8, 8);
    gles_fb_attach_request all = one_image();
    all.mode = GLES_FB_ATTACH_ALL_LAYERS;
    attach(fb, GLES_FB_COLOUR0, array, all);
    gles_fb_attach_request second = one_image();
    second.layer = 2;
    attach(fb, GLES_FB_COLOUR0 << 1, plain, second);
    attach_rb(fb, GLES_FB_HAS_DEPTH, rb);
    EXPECT_EQ(fb->points[0].image_count, 3u);
    EXPECT_EQ(fb->points[0].layered, 1u);
    EXPECT_EQ(fb->points[1].layered, 0u);
    gles_fb_refresh_attachment_images(fb);
    EXPECT_EQ(array->refreshes, 3u) << "every layer of a layered point";
    EXPECT_EQ(plain->refreshes, 1u);
    // The second point asked for layer 2, so the node belongs to the list of that layer's image.
    EXPECT_EQ(plain->listed(2), 1u) << "the node sits in the image attached";
    EXPECT_EQ(rb->refreshes, 0u);
}

// A submitted frame notes its event on every image its colour points hold,
// so that a later change of their layout waits for it; depth and stencil
// are not noted, and a flush with nothing recorded notes nothing.
TEST_F(GlesFramebufferTest, ASubmittedFrameNotesItsEventOnTheColourImages)
{
    // Layered points cannot share a framebuffer with single images.
    gles_framebuffer *layered = bound(1);
    // Three layers, all attached through one point, give three images that must each get the
    // event.
    Fake *array = fake(GLES_TEXTURE_KIND_2D_ARRAY, kRgba8, 8, 8, 0, 3);
    gles_fb_attach_request all = one_image();
    all.mode = GLES_FB_ATTACH_ALL_LAYERS;
    attach(layered, GLES_FB_COLOUR0, array, all);

    gles_framebuffer *fb = bound(2);
    // Layer 2 of this array and face 4 of the cube are attached alone, so an event on any other
    // index would mean that the wrong image was noted.
    Fake *plain = fake(GLES_TEXTURE_KIND_2D_ARRAY, kRgba8, 8, 8, 0, 3);
    Fake *cube = fake(GLES_TEXTURE_KIND_CUBE_MAP, kRgba8, 8, 8, 0, 1, 6);
    Fake *colour_rb = fake(0, kRgba8, 8, 8);
    Fake *depth_rb = fake(0, kDepth24, 8, 8);
    gles_fb_attach_request second = one_image();
    second.layer = 2;
    attach(fb, GLES_FB_COLOUR0, plain, second);
    gles_fb_attach_request face = one_image();
    face.face = 4;
    attach(fb, GLES_FB_COLOUR0 << 1, cube, face);
    attach_rb(fb, GLES_FB_COLOUR0 << 3, colour_rb);
    attach_rb(fb, GLES_FB_HAS_DEPTH, depth_rb);

    for (gles_framebuffer *each : {layered, fb}) {
        // fb was bound last, so the layered framebuffer has to be bound again before its frame is
        // begun.
        glBindFramebuffer(GL_FRAMEBUFFER, each->name);
        ASSERT_EQ(gles_fb_check_completeness(each), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
        // Nothing is recorded yet, so this flush must leave no event. If it did, the array would
        // show 0, 1, 2 twice in the rows below.
        ASSERT_EQ(gles_fb_flush(each, 1, 0), 0u);
        // Begins a frame and so gives the next flush something to submit; once submitted, the
        // batch is gone.
        ASSERT_TRUE(gles_fb_ensure_frame(ctx_, each));
        ASSERT_NE(gles_fb_get_render_batch(each), nullptr);
        ASSERT_EQ(gles_fb_flush(each, 1, 0), 0u);
        EXPECT_EQ(gles_fb_get_render_batch(each), nullptr) << "submitted";
    }
    // The indices count the images of each fake: layers for the arrays, faces for the cube. An
    // empty list means that no event was noted.
    const struct {
        const char *what;
        Fake *fake;
        std::vector<uint32_t> indices;
    } rows[] = {
        {"every layer of a layered point, once", array, {0, 1, 2}},
        {"the layer attached", plain, {2}},
        {"the face attached", cube, {4}},
        {"a colour renderbuffer", colour_rb, {0}},
        {"the depth point", depth_rb, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.fake->frame_events, row.indices) << row.what;
}

// A 32-bit float format can be rendered to but not blended. The framebuffer is complete all the
// same, so the refusal has to come at the draw, and only while blending is enabled.
TEST_F(GlesFramebufferTest, DrawingChecksTheBlendRulesOfTheFormats)
{
    gles_framebuffer *fb = bound(1);
    attach(fb, GLES_FB_COLOUR0, fake(GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA32F), 8, 8));
    ASSERT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    // Preparing a draw also begins the frame, which is why a render batch exists afterwards.
    EXPECT_TRUE(gles_fb_prepare_draw(ctx_));
    EXPECT_NE(gles_fb_get_render_batch(fb), nullptr) << "the frame was begun";
    glEnable(GL_BLEND);
    EXPECT_FALSE(gles_fb_prepare_draw(ctx_));
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_BLENDABLE);
    // The refusal leaves nothing behind: with blending off the same framebuffer draws again.
    glDisable(GL_BLEND);
    EXPECT_TRUE(gles_fb_prepare_draw(ctx_));
}

// One framebuffer made from a list of attachments.
struct Attached {
    // The helpers below fill these members by position, so a change of their order has to be made
    // in the helpers too.
    uint32_t mask;
    bool renderbuffer;
    // Renderbuffers have no texture kind and pass 0. For textures the kind also decides how many
    // layers and faces the fake gets.
    uint32_t kind;
    uint64_t format;
    uint32_t width, height, samples;
    gles_fb_attach_request request;
    uint8_t render_to_texture;
    // Copied to the fake's fixed_sample_locations, which counts when multisample textures and
    // renderbuffers are mixed.
    uint8_t fixed;
    // Its images have no tracker the back end could record accesses on.
    bool untracked = false;
};

// Works on a copy, so it can be wrapped around any of the helpers inside the table.
Attached untracked(Attached a)
{
    a.untracked = true;
    return a;
}

// `samples` here is the count asked for in the attachment, as in render-to-texture; the image
// itself keeps its own count.
gles_fb_attach_request with(uint32_t mode, uint32_t views = 0, uint32_t samples = 0)
{
    gles_fb_attach_request r = one_image();
    r.mode = mode;
    r.view_count = views;
    r.samples = samples;
    return r;
}

// A square 2D texture with no samples of its own. The size may be 0, which makes the empty image
// of the table.
Attached tex2d(uint32_t mask, uint64_t format, uint32_t size, gles_fb_attach_request r = one_image())
{
    return {mask, false, GLES_TEXTURE_KIND_2D, format, size, size, 0, r, 0, 1};
}

Attached renderbuffer(uint32_t mask, uint64_t format, uint32_t size, uint32_t samples = 0)
{
    return {mask, true, 0, format, size, size, samples, one_image(), 0, 1};
}

// The size is always 8x8 and the format RGBA8, so rows built from this differ only in kind,
// samples and request.
Attached texture(uint32_t mask, uint32_t kind, uint32_t samples = 0, gles_fb_attach_request r = one_image(),
                 uint8_t fixed = 1)
{
    return {mask, false, kind, kRgba8, 8, 8, samples, r, 0, fixed};
}

// Each row builds a framebuffer from its list of attachments and expects one status. Where a rule
// depends on a match, a row that breaks it stands with one that keeps it, such as 2 and 4 views
// with 2 and 2.
TEST_F(GlesFramebufferTest, CompletenessRules)
{
    const uint32_t c0 = GLES_FB_COLOUR0, c1 = GLES_FB_COLOUR0 << 1;
    // Some rows fix more than one rule. In "layered next to an incomplete image" the second point
    // has a depth format on a colour point, which alone gives INCOMPLETE_ATTACHMENT, yet the layer
    // mismatch is what gets reported. A 4-sample render-to-texture point fails next to a 4-sample
    // renderbuffer although the counts agree, because one is resolved implicitly and the other is
    // truly multisampled. A multisample texture matches a renderbuffer only with fixed sample
    // locations.
    const struct {
        const char *what;
        uint32_t major;
        std::vector<Attached> points;
        uint32_t status;
    } cases[] = {
        {"depth texture, stencil renderbuffer",
         3,
         {tex2d(GLES_FB_HAS_DEPTH, kDepth24, 8), renderbuffer(GLES_FB_HAS_STENCIL, kStencil8, 8)},
         GL_FRAMEBUFFER_UNSUPPORTED},
        {"64 and 32 in 3.x", 3, {tex2d(c0, kRgba8, 64), tex2d(c1, kRgba8, 32)}, GL_FRAMEBUFFER_COMPLETE},
        {"64 and 32 in 1.1", 1, {tex2d(c0, kRgba8, 64), tex2d(c1, kRgba8, 32)}, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS},
        {"depth format on a colour point", 3, {tex2d(c0, kDepth24, 8)}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"colour format on the depth point",
         3,
         {tex2d(GLES_FB_HAS_DEPTH, kRgba8, 8)},
         GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"empty image", 3, {tex2d(c0, kRgba8, 0)}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"layered next to one image",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_ALL_LAYERS)), tex2d(c1, kRgba8, 8)},
         GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        {"layered next to an incomplete image",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_ALL_LAYERS)), tex2d(c1, kDepth24, 8)},
         GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        {"2 and 4 views",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_MULTIVIEW, 2)),
          texture(c1, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_MULTIVIEW, 4))},
         GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR},
        {"2 and 2 views",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_MULTIVIEW, 2)),
          texture(c1, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_MULTIVIEW, 2))},
         GL_FRAMEBUFFER_COMPLETE},
        {"external next to a renderbuffer",
         3,
         {texture(c0, GLES_TEXTURE_KIND_EXTERNAL), renderbuffer(c1, kRgba8, 8)},
         GL_FRAMEBUFFER_UNSUPPORTED},
        {"4-sample render-to-texture next to a plain texture",
         3,
         {tex2d(c0, kRgba8, 8, with(GLES_FB_ATTACH_ONE, 0, 4)), tex2d(c1, kRgba8, 8)},
         GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
        {"layered 2D array next to a layered cube map",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_ALL_LAYERS)),
          texture(c1, GLES_TEXTURE_KIND_CUBE_MAP, 0, with(GLES_FB_ATTACH_ALL_LAYERS))},
         GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS},
        {"two layered 2D arrays",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_ALL_LAYERS)),
          texture(c1, GLES_TEXTURE_KIND_2D_ARRAY, 0, with(GLES_FB_ATTACH_ALL_LAYERS))},
         GL_FRAMEBUFFER_COMPLETE},
        {"image without a tracker",
         3,
         {tex2d(c0, kRgba8, 8), untracked(tex2d(c1, kRgba8, 8))},
         GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
        {"two 4-sample render-to-texture attachments",
         3,
         {tex2d(c0, kRgba8, 8, with(GLES_FB_ATTACH_ONE, 0, 4)), tex2d(c1, kRgba8, 8, with(GLES_FB_ATTACH_ONE, 0, 4))},
         GL_FRAMEBUFFER_COMPLETE},
        {"4-sample render-to-texture next to a 4-sample renderbuffer",
         3,
         {tex2d(c0, kRgba8, 8, with(GLES_FB_ATTACH_ONE, 0, 4)), renderbuffer(c1, kRgba8, 8, 4)},
         GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
        {"fixed multisample texture and renderbuffer",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_MULTISAMPLE, 4), renderbuffer(c1, kRgba8, 8, 4)},
         GL_FRAMEBUFFER_COMPLETE},
        {"unfixed multisample texture and renderbuffer",
         3,
         {texture(c0, GLES_TEXTURE_KIND_2D_MULTISAMPLE, 4, one_image(), 0), renderbuffer(c1, kRgba8, 8, 4)},
         GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
    };
    uint32_t name = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The size rule depends on the version: 64 next to 32 is complete in 3.x but not in 1.1,
        // so that row needs a context of its own.
        gles_context *ctx = c.major == 3 ? ctx_ : create(1);
        ASSERT_NE(ctx, nullptr);
        // Created directly and not bound, so the loop owns it and has to destroy it at the end of
        // the round.
        gles_framebuffer *fb = gles_framebuffer_create(ctx, name++);
        ASSERT_NE(fb, nullptr);
        for (const Attached &p : c.points) {
            // Arrays get four layers, just enough for the row with 4 views; cube maps get their
            // six faces.
            Fake *f = fake(p.kind, p.format, p.width, p.height, p.samples, p.kind == GLES_TEXTURE_KIND_2D_ARRAY ? 4 : 1,
                           p.kind == GLES_TEXTURE_KIND_CUBE_MAP ? 6 : 1);
            f->base.fixed_sample_locations = p.fixed;
            if (p.untracked) {
                // The tracker is taken from every image, so it does not matter which one the
                // request attaches.
                for (gles_image &image : f->images)
                    image.tracker = nullptr;
            }
            if (p.renderbuffer)
                ASSERT_EQ(gles_fb_attach_renderbuffer(fb, p.mask, f->object(), 1), 0u);
            else
                ASSERT_EQ(gles_fb_attach_texture(fb, p.mask, f->object(), &p.request), 0u);
        }
        EXPECT_EQ(gles_fb_check_completeness(fb), c.status);
        // Only a complete result is kept. An incomplete framebuffer stays marked and is examined
        // again at the next check.
        EXPECT_EQ(fb->needs_validation, c.status == GL_FRAMEBUFFER_COMPLETE ? 0u : 1u);
        // Gives back the references of its points, which TearDown will count.
        gles_framebuffer_destroy(fb);
    }
}

// What a draw buffer writes is the overlap of three masks: the channels its format has, the
// channels its draw buffer enables, and glColorMask. Each uses four bits per target, red lowest.
TEST_F(GlesFramebufferTest, ColourWriteMasksFollowTheValidatedFormats)
{
    gles_framebuffer *fb = bound(1);
    attach(fb, GLES_FB_COLOUR0, fake(GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGB565), 8, 8));
    attach(fb, GLES_FB_COLOUR0 << 1, fake(GLES_TEXTURE_KIND_2D, kRgba8, 8, 8));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ASSERT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const gles_blend_block &blend = gles_state_get_blocks(ctx_)->blend_block;
    // RGB565 has red, green and blue, 0x7 in the low nibble; RGBA8 has all four, 0xF in the next.
    // Together they make 0xF7.
    EXPECT_EQ(fb->writable_nibbles, 0xF7u);
    EXPECT_EQ(blend.targets[0].color_mask, 0x7u) << "RGB565 has no alpha";
    EXPECT_EQ(blend.targets[1].color_mask, 0u) << "draw buffer 1 is not enabled";

    // With draw buffer 1 enabled it writes every channel the mask asks for.
    fb->colour_write_mask = 0xFF;
    // The mask was written straight into the object, so the framebuffer has to be marked by hand,
    // or the check would return its earlier result and leave the blend targets alone.
    fb->needs_validation = 1;
    ASSERT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(blend.targets[1].color_mask, 0xFu);
    // Green and alpha give 0xA. On RGB565 that leaves 0xA & 0x7 = 0x2, on RGBA8 all of 0xA, and no
    // new completeness check is needed for it to take effect.
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    EXPECT_EQ(blend.targets[0].color_mask, 0x2u);
    EXPECT_EQ(blend.targets[1].color_mask, 0xAu);
}

// Validation stores what it found in the framebuffer: sizes, formats and the blend restriction.
// Later checks answer from that until something marks the framebuffer again.
TEST_F(GlesFramebufferTest, ACompleteFramebufferTakesItsSizeAndIsNotExaminedAgain)
{
    gles_framebuffer *fb = bound(1);
    Fake *big = fake(GLES_TEXTURE_KIND_2D, kRgba8, 64, 64);
    Fake *small = fake(GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA32F), 32, 16);
    attach(fb, GLES_FB_COLOUR0, big);
    attach(fb, GLES_FB_COLOUR0 << 1, small);
    // Cleared because attaching and binding may have set it; the 1 expected below must come from
    // the validation.
    ctx_->fb.draw_state_changed = 0;
    rec().reset();
    EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // With 64x64 and 32x16 attached, the usable area is the smallest in each direction, 32x16,
    // while max_width and max_height keep the largest, 64x64.
    EXPECT_EQ(fb->width, 32u);
    EXPECT_EQ(fb->height, 16u);
    EXPECT_EQ(fb->max_width, 64u);
    EXPECT_EQ(fb->max_height, 64u);
    EXPECT_EQ(fb->layer_count, 1u);
    EXPECT_EQ(fb->sample_count, 0u);
    EXPECT_EQ(fb->view_count, 0u);
    EXPECT_EQ(fb->non_blendable_mask, GLES_FB_COLOUR0 << 1) << "a 32-bit float format does not blend";
    EXPECT_EQ(fb->points[1].format, small->images[0].format);
    EXPECT_EQ(ctx_->fb.draw_state_changed, 1u);
    EXPECT_EQ(rec().ending_with("surface_list_set").size(), 2u) << "each point handed its surface over";

    // Nothing changed: neither image is read, nothing is handed over.
    uint32_t reads = big->image_reads + small->image_reads;
    rec().reset();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(big->image_reads + small->image_reads, reads);
    EXPECT_TRUE(rec().ending_with("surface_list_set").empty());

    // A back end that cannot take the surfaces makes it unsupported.
    fb->needs_validation = 1;
    rec().failing.insert("gles_fb_surface_list_set");
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_UNSUPPORTED));
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
}

// A framebuffer with no attachments takes its size from its defaults. Width and height must both
// be nonzero, while 0 layers is allowed and counts as 1.
TEST_F(GlesFramebufferTest, WithoutAttachmentsTheDefaultSizeDecides)
{
    const struct {
        int32_t width, height, layers;
        uint32_t status;
        uint32_t layer_count;
    } cases[] = {
        {16, 8, 0, GL_FRAMEBUFFER_COMPLETE, 1},
        {16, 8, 3, GL_FRAMEBUFFER_COMPLETE, 3},
        {0, 8, 0, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, 0},
        {16, 0, 0, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        gles_framebuffer *fb = gles_framebuffer_create(ctx_, 5);
        ASSERT_NE(fb, nullptr);
        fb->default_width = c.width;
        fb->default_height = c.height;
        fb->default_layers = c.layers;
        // With no image to give a sample count, this value becomes the framebuffer's own.
        fb->default_samples_effective = 4;
        EXPECT_EQ(gles_fb_check_completeness(fb), c.status);
        // The sizes are compared for complete rows only; the layer count of 0 in the other rows is
        // not used.
        if (c.status == GL_FRAMEBUFFER_COMPLETE) {
            EXPECT_EQ(fb->width, static_cast<uint32_t>(c.width));
            EXPECT_EQ(fb->max_height, static_cast<uint32_t>(c.height));
            EXPECT_EQ(fb->layer_count, c.layer_count);
            EXPECT_EQ(fb->sample_count, 4u);
        }
        gles_framebuffer_destroy(fb);
    }
}

// Without a surface the default framebuffer has nothing to draw to or read from: its buffers are
// none, its masks are empty, and both targets report it as undefined.
TEST_F(GlesFramebufferTest, DefaultFramebufferWithoutASurfaceIsUndefined)
{
    gles_framebuffer *fb = ctx_->fb.default_draw;
    ASSERT_EQ(ctx_->fb.draw, fb);
    EXPECT_EQ(fb->name, 0u);
    EXPECT_EQ(fb->read_buffer, 0u) << "GL_NONE";
    EXPECT_EQ(fb->draw_buffer_mask, 0u);
    EXPECT_EQ(fb->colour_write_mask, 0u);
    EXPECT_EQ(fb->layer_count, 1u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_UNDEFINED));
    EXPECT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_UNDEFINED));
    EXPECT_FALSE(gles_fb_validate_read(ctx_));
    expect_error(ctx_, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, 95);
    // Acquiring comes before the completeness check, so it is noted even though the read was
    // refused.
    EXPECT_EQ(ctx_->fb.frame_activity, 1u) << "the read framebuffer was acquired";

    // A named framebuffer reads and draws colour attachment 0.
    gles_framebuffer *named = bound(2);
    EXPECT_EQ(named->read_buffer, GLES_FB_COLOUR0);
    EXPECT_EQ(named->draw_buffer_mask, GLES_FB_COLOUR0);
    // Four bits for the channels of colour 0; the other draw buffers start disabled.
    EXPECT_EQ(named->colour_write_mask, 0xFu);
    EXPECT_EQ(named->read_buffer_follows_surface, 1u);
}

// Acquiring the default framebuffer calls back into the owner of the surface. Status 0 lets it go
// on and marks the draw state as changed; any other status tried here refuses it and leaves an
// error.
TEST_F(GlesFramebufferTest, AcquireRunsTheSurfaceCallback)
{
    struct Surface {
        uint32_t calls = 0;
        uint32_t status = 0;
    } surface;
    // The lambda captures nothing, so it converts to a plain function pointer; its state arrives
    // through the argument registered with it.
    auto callback = [](void *argument) -> uint32_t {
        auto *s = static_cast<Surface *>(argument);
        s->calls++;
        return s->status;
    };
    gles_default_framebuffer_set_acquire_callback(ctx_, 0, callback, &surface);
    ctx_->fb.draw_state_changed = 0;
    EXPECT_TRUE(gles_fb_acquire(ctx_, ctx_->fb.default_draw));
    EXPECT_EQ(surface.calls, 1u);
    EXPECT_EQ(ctx_->fb.draw_state_changed, 1u);
    // Status 2 is reported as out of memory with the CPU message, where status 1 elsewhere gives
    // the GPU one.
    surface.status = 2;
    EXPECT_FALSE(gles_fb_acquire(ctx_, ctx_->fb.default_draw));
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    // `surface` lives on this test's stack while the context lasts until TearDown, so the callback
    // is removed before its argument goes out of scope.
    gles_default_framebuffer_set_acquire_callback(ctx_, 0, nullptr, nullptr);
}

// A label is stored in the object, so a name that has not been bound has nowhere to keep one and
// is an invalid value.
TEST_F(GlesFramebufferTest, LabelsBelongToTheFramebufferObject)
{
    glObjectLabel(GL_FRAMEBUFFER, 6, -1, "unbound");
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, 52);
    glBindFramebuffer(GL_FRAMEBUFFER, 6);
    // A negative length means that the text ends at its terminating zero.
    glObjectLabel(GL_FRAMEBUFFER, 6, -1, "shadow map");
    char out[32] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_FRAMEBUFFER, 6, sizeof(out), &length, out);
    EXPECT_STREQ(out, "shadow map");
    // The ten characters of the label, without the terminating zero that is also written to the
    // buffer.
    EXPECT_EQ(length, 10);
}

} // namespace
