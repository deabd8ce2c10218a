// The default framebuffers over the EGL surfaces bound to the context: the
// attachments and formats the configuration gives, the surface lists the
// record gives, the flush of the old surface, and the colour write masks.

#include <GLES3/gl32.h>

#include "egl/src/vexa_egl_config.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"
#include "tests/gles/vexa_gles_fixture.h"

namespace {

// Checks how the default draw and read framebuffers are derived from a record of surface buffers
// and an EGL configuration. The fixture builds records, the tests bind them to the context, and
// the results are read back from the framebuffer structures, the render passes or the blend state.
// The record supplies surfaces and sizes, while the configuration, when one is given, decides
// formats, samples and writable channels. Records stay in a list of the fixture until teardown,
// which has to unbind them from the context before it destroys them, and needs the base fixture's
// device for that.
class GlesFbDefaultTest : public GlesRenderStreamTest {
  protected:
    static eglp_config config(int32_t r, int32_t g, int32_t b, int32_t a, int32_t depth, int32_t stencil,
                              int32_t samples = 0)
    {
        // Zeroing first means two configurations differ only in the sizes passed in, so a changed
        // result can be traced to one of them.
        eglp_config c = {};
        c.red_size = r;
        c.green_size = g;
        c.blue_size = b;
        c.alpha_size = a;
        c.depth_size = depth;
        c.stencil_size = stencil;
        c.samples = samples;
        return c;
    }

    // A record with a colour surface and, when asked, depth and stencil.
    gles_surface_buffers *record(bool depth, bool stencil)
    {
        gles_surface_buffers *buffers = gles_surface_buffers_create(device_);
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value;
        // the caller gets the pointer even when a check here failed.
        EXPECT_NE(buffers, nullptr);
        // The record is listed before it is filled, so teardown destroys it even if setting its
        // surfaces fails.
        records_.push_back(buffers);
        eglp_surface_buffers_desc desc = {};
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, surface(kRgba8, 24, 20), tracker(), 0, 0, nullptr, nullptr, nullptr};
        // Depth and stencil share this one surface, as a packed format does, though each slot asks
        // for a tracker of its own. It is made even when neither slot uses it.
        cobj_template *ds = surface(kDepthStencil, 24, 20);
        if (depth)
            desc.slots[GLES_SURFACE_SLOT_DEPTH] = {1, ds, tracker(), 0, 0, nullptr, nullptr, nullptr};
        if (stencil)
            desc.slots[GLES_SURFACE_SLOT_STENCIL] = {1, ds, tracker(), 0, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(gles_surface_buffers_set(buffers, &desc), 0u);
        return buffers;
    }

    void TearDown() override
    {
        // The context is null when setup did not get far enough to make it. The result is dropped
        // so that the records are still destroyed after a failed unbind.
        if (ctx_ != nullptr)
            (void)gles_context_unbind_egl_surfaces(ctx_);
        for (gles_surface_buffers *b : records_)
            gles_surface_buffers_destroy(device_, b);
        GlesRenderStreamTest::TearDown();
    }

    // Reads the mask out of the blend block, so a test sees what reached the context's state and
    // not just what the framebuffer holds.
    uint8_t colour_mask(uint32_t target) { return gles_state_get_blocks(ctx_)->blend_block.targets[target].color_mask; }

    std::vector<gles_surface_buffers *> records_;
};

TEST_F(GlesFbDefaultTest, TheConfigurationGivesAttachmentsFormatsAndSamples)
{
    const struct {
        const char *name;
        eglp_config config;
        uint32_t srgb;
        // Expected attachment bits: the colour-only case shows colour 0 as 4, depth adds 1 and
        // stencil adds 2. RGB565 with depth is therefore 4 + 1 = 5, and colour with stencil 4 + 2
        // = 6.
        uint32_t mask;
        // Sizes select a format and need not match it bit for bit: a depth size of 16 expects the
        // 24-bit depth format. Depth 24 with stencil 8 gives the same packed format at both
        // points.
        gles_spf colour, depth, stencil;
        uint32_t samples;
    } cases[] = {
        {"RGBA8 D24S8", config(8, 8, 8, 8, 24, 8), 0, 7, GLES_SPF_RGBA8, GLES_SPF_DEPTH24_STENCIL8,
         GLES_SPF_DEPTH24_STENCIL8, 0},
        {"sRGB, 4 samples", config(8, 8, 8, 8, 0, 0, 4), 1, 4, GLES_SPF_SRGB8_ALPHA8, GLES_SPF_NONE, GLES_SPF_NONE, 4},
        {"RGB565 D16", config(5, 6, 5, 0, 16, 0), 0, 5, GLES_SPF_RGB565, GLES_SPF_DEPTH_COMPONENT24, GLES_SPF_NONE, 0},
        {"stencil only", config(8, 8, 8, 0, 0, 8), 0, 6, GLES_SPF_RGB8, GLES_SPF_NONE, GLES_SPF_STENCIL_INDEX8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The colour surface is kRgba8 in each case, so the RGB565 and sRGB formats expected below
        // have to come from the configuration. Depth and stencil surfaces are added only where the
        // case expects a format for them.
        gles_surface_buffers *buffers = record(c.depth != GLES_SPF_NONE, c.stencil != GLES_SPF_NONE);
        ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, &c.config, c.srgb, buffers, &c.config, c.srgb), 0u);
        for (uint32_t which = 0; which < 2; which++) {
            gles_framebuffer *fb = gles_fb_get_default(ctx_, which);
            EXPECT_EQ(fb->attachment_mask, c.mask);
            EXPECT_EQ(fb->sample_count, c.samples);
            EXPECT_EQ(gles_format_spf(fb->points[0].format), c.colour);
            EXPECT_EQ(fb->points[0].format, gles_format_from_spf(c.colour)) << "with its format id";
            EXPECT_EQ(fb->points[0].object_type, GLES_FB_OBJECT_WINDOW);
            EXPECT_EQ(gles_format_spf(fb->points[GLES_FB_POINT_DEPTH].format), c.depth);
            EXPECT_EQ(gles_format_spf(fb->points[GLES_FB_POINT_STENCIL].format), c.stencil);
            EXPECT_EQ(fb->draw_buffer_mask, GLES_FB_COLOUR0);
            EXPECT_EQ(fb->read_buffer, GLES_FB_COLOUR0);
            EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
            EXPECT_EQ(fb->width, 24u);
        }
    }

    // Without a surface each is undefined again, and keeps nothing of the
    // surface it had.
    ASSERT_EQ(gles_context_unbind_egl_surfaces(ctx_), 0u);
    for (uint32_t which = 0; which < 2; which++) {
        gles_framebuffer *fb = gles_fb_get_default(ctx_, which);
        EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_UNDEFINED));
        EXPECT_EQ(fb->attachment_mask, 0u);
        // The counts are unsigned, so one sum of zero shows both lists empty.
        EXPECT_EQ(fb->lists[0].count + fb->lists[GLES_FB_LIST_DEPTH].count, 0u);
        EXPECT_EQ(fb->width, 0u);
    }
}

TEST_F(GlesFbDefaultTest, AReadBufferChosenByTheApplicationStays)
{
    gles_framebuffer *read = ctx_->fb.default_read;
    // This is the state of a read buffer set to none: the follow flag is off and no buffer is
    // selected. Binding must respect that here, while the draw framebuffer, whose flag is
    // untouched, still gets colour 0.
    read->read_buffer_follows_surface = 0;
    read->read_buffer = 0;
    const eglp_config rgba = config(8, 8, 8, 8, 0, 0);
    gles_surface_buffers *buffers = record(false, false);
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, &rgba, 0, buffers, &rgba, 0), 0u);
    EXPECT_EQ(read->read_buffer, 0u);
    EXPECT_EQ(ctx_->fb.default_draw->read_buffer, GLES_FB_COLOUR0);
}

TEST_F(GlesFbDefaultTest, TheRecordBecomesTheSurfaceLists)
{
    gles_surface_buffers *buffers = gles_surface_buffers_create(device_);
    ASSERT_NE(buffers, nullptr);
    records_.push_back(buffers);
    cobj_template *window = surface(kRgba8, 32, 8);
    cobj_template *multisample = surface(kRgba8, 32, 8, 0xF, 4);
    cobj_template *depth = surface(kDepthStencil, 32, 8);
    cdeps_tracker *colour_tracker = tracker();
    cdeps_tracker *depth_tracker = tracker();
    eglp_surface_buffers_desc desc = {};
    // The window surface is the slot's main one and the multisampled surface its companion. The
    // list built from it has them the other way round: rendering goes to the multisampled surface
    // and the window becomes the second template.
    desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, window, colour_tracker, 0, 1, multisample, nullptr, nullptr};
    desc.slots[GLES_SURFACE_SLOT_DEPTH] = {1, depth, depth_tracker, 0, 0, nullptr, nullptr, nullptr};
    desc.slots[GLES_SURFACE_SLOT_STENCIL] = {1, depth, depth_tracker, 0, 0, nullptr, nullptr, nullptr};
    ASSERT_EQ(gles_surface_buffers_set(buffers, &desc), 0u);
    // Only the colour slot is marked, so the colour list must carry the flag and the depth list
    // must not.
    buffers->implicit_resolve[GLES_SURFACE_SLOT_COLOUR] = 1;
    // With no configuration the attachments have to be worked out from the slots that the record
    // fills.
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, nullptr, 0, buffers, nullptr, 0), 0u);

    gles_framebuffer *fb = ctx_->fb.default_draw;
    EXPECT_EQ(fb->attachment_mask, GLES_FB_COLOUR0 | GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    EXPECT_EQ(fb->width, 32u);
    EXPECT_EQ(fb->height, 8u);
    EXPECT_EQ(fb->attachments_changed, 1u);
    ASSERT_EQ(fb->lists[0].count, 1u);
    EXPECT_EQ(fb->lists[0].entries[0].tmpl, multisample);
    EXPECT_EQ(fb->lists[0].entries[0].tmpl2, window) << "the resolve target";
    EXPECT_EQ(fb->lists[0].entries[0].tracker, colour_tracker);
    EXPECT_EQ(fb->lists[0].implicit_resolve, 1u);
    ASSERT_EQ(fb->lists[GLES_FB_LIST_DEPTH].count, 1u);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_DEPTH].entries[0].tmpl, depth);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_DEPTH].implicit_resolve, 0u);
    ASSERT_EQ(fb->lists[GLES_FB_LIST_STENCIL].count, 1u);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_STENCIL].entries[0].tracker, depth_tracker);
    // The instance kept for colour is that of the surface being drawn to, not that of the window
    // it resolves into.
    EXPECT_EQ(fb->colour_instance, multisample->current);

    // A record without depth and stencil empties their lists.
    gles_surface_buffers *plain = record(false, false);
    // Bound straight over the first record, with no unbind between, so stale entries would show.
    // The width has to drop from 32 to the 24 that record() uses.
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, plain, nullptr, 0, plain, nullptr, 0), 0u);
    EXPECT_EQ(fb->attachment_mask, GLES_FB_COLOUR0);
    EXPECT_EQ(fb->lists[0].count, 1u);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_DEPTH].count, 0u);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_STENCIL].count, 0u);
    EXPECT_EQ(fb->width, 24u);
}

TEST_F(GlesFbDefaultTest, SurfaceListsThatCannotBeMadeLeaveTheFramebufferToBeChecked)
{
    // Makes the step that fills a surface list fail with status 2. The bind must hand back that
    // same status and also record an out-of-memory error on the context.
    GlesStepRecorder::get().failing.insert("gles_fb_surface_list_set");
    GlesStepRecorder::get().status = 2;
    gles_surface_buffers *buffers = record(true, false);
    EXPECT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, nullptr, 0, buffers, nullptr, 0), 2u);
    gles_framebuffer *fb = ctx_->fb.default_draw;
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    EXPECT_NE(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(fb->lists[0].count + fb->lists[GLES_FB_LIST_DEPTH].count, 0u);

    // Once memory is back the surface change rebuilds the lists.
    GlesStepRecorder::get().failing.clear();
    // No record is passed here, yet both lists fill up, so the failed bind must have left the
    // record attached to the context.
    ASSERT_EQ(gles_context_update_default_framebuffer(ctx_, 0), 0u);
    EXPECT_EQ(fb->lists[0].count, 1u);
    EXPECT_EQ(fb->lists[GLES_FB_LIST_DEPTH].count, 1u);
    EXPECT_EQ(gles_fb_check_completeness(fb), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(fb->width, 24u);
}

TEST_F(GlesFbDefaultTest, MovingToAnotherSurfaceSubmitsWhatTheOldOneWasGiven)
{
    gles_framebuffer *fb = bind_default();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    gles_clear_values values = {};
    // A clear of 4 x 4 pixels covers part of the surface, so it counts as rendering that must not
    // be lost when the surface changes.
    const gfx_rect part = {0, 0, 4, 4};
    gles_fb_clear(fb, kColour0, &values, &part);
    ASSERT_EQ(ctx_->fb.default_has_rendering, 1u);

    // Without the flush flag the frame stays open.
    gles_surface_buffers *next = record(false, false);
    // Configures the same surfaces again with a last argument of 0, so no pass may be submitted
    // and the rendering stays pending.
    gles_fb_configure_default(ctx_, buffers_, nullptr, 0, buffers_, nullptr, 0, 0);
    EXPECT_TRUE(passes_.empty());
    EXPECT_EQ(ctx_->fb.default_has_rendering, 1u);

    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, next, nullptr, 0, next, nullptr, 0), 0u);
    EXPECT_EQ(passes_.size(), 1u) << "the old surface's frame";
    EXPECT_EQ(ctx_->fb.default_has_rendering, 0u);
    // With no batch left open, later drawing has to start a new frame and cannot land in the one
    // made for the old surface.
    EXPECT_EQ(fs_->stream.batch, nullptr);
    EXPECT_EQ(ctx_->fb.draw_state_changed, 1u);
}

TEST_F(GlesFbDefaultTest, WriteMasksCombineTheContextsTheDrawBuffersAndTheFormatsChannels)
{
    // Red, green and alpha asked for, on a surface without alpha.
    gles_color_mask(ctx_, GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE);
    const eglp_config rgb565 = config(5, 6, 5, 0, 0, 0);
    gles_surface_buffers *buffers = record(false, false);
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, &rgb565, 0, buffers, &rgb565, 0), 0u);
    // Red, green and alpha asked for is 0x1 + 0x2 + 0x8 = 0xB. The format has red, green and blue,
    // 0x7, and 0xB & 0x7 leaves 0x3.
    EXPECT_EQ(colour_mask(0), 0x3u);
    EXPECT_EQ(colour_mask(1), 0u) << "the surface has one colour buffer";

    // Every channel of an RGBA surface; the change marks the blend state.
    const eglp_config rgba = config(8, 8, 8, 8, 0, 0);
    gles_color_mask(ctx_, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Cleared after the mask call, so the bit checked below can only have been set by the bind
    // that follows. That bind keeps the record and changes just the configuration.
    gles_state_get_blocks(ctx_)->blend_block.header.change_mask[0] = 0;
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, &rgba, 0, buffers, &rgba, 0), 0u);
    EXPECT_EQ(colour_mask(0), 0xFu);
    EXPECT_NE(*gles_state_get_blocks(ctx_)->blend_block.header.change_mask & GLES_STATE_CHANGE_BLEND, 0u);

    // Binding a framebuffer whose attachments have every channel writes
    // only the draw buffers it enables.
    gles_framebuffer *fb = gles_framebuffer_create(ctx_, 77);
    framebuffers_.push_back(fb);
    fb->writable_nibbles = 0xFFFF;
    // Each target owns four bits, lowest target first. 0x0F0F therefore enables targets 0 and 2
    // and shuts 1 and 3, although the nibbles above say all four could be written.
    fb->colour_write_mask = 0x0F0F;
    gles_fb_set_binding(ctx_, 0, fb);
    const uint8_t expected[4] = {0xF, 0, 0xF, 0};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(colour_mask(i), expected[i]) << "target " << i;
}

} // namespace
