/*
 * Runs frames on framebuffers put together by hand and keeps a copy of what each render pass was
 * opened with, so that a test can compare passes after the frame has been flushed. A test usually
 * makes a framebuffer with colour_fb or with named and set_list, runs work on it through frame,
 * then reads passes_. The objects made along the way are held as raw pointers in the fixture's
 * vectors. TearDown takes them down by dependency: framebuffers, context, surface buffers,
 * trackers, templates, and last what the base class owns.
 */
#ifndef VEXA_GLES_RENDER_STREAM_FIXTURE_H
#define VEXA_GLES_RENDER_STREAM_FIXTURE_H

// A GLES context whose framebuffers render into real surfaces, with every
// render pass it opens recorded: what the frame tests read.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "deps/vexa_cdeps.h"
#include "gfx/core/vexa_gfx_render_pass.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gles/vexa_gles_device_fixture.h"

inline const uint32_t kColour0 = GLES_FB_MASK_COLOUR(0);
inline const uint16_t kRgba8 = 26;
inline const uint16_t kDepthStencil = 155;

inline void expect_rect(const gfx_rect &got, const gfx_rect &want)
{
    EXPECT_EQ(got.x0, want.x0);
    EXPECT_EQ(got.y0, want.y0);
    EXPECT_EQ(got.x1, want.x1);
    EXPECT_EQ(got.y1, want.y1);
}

// What one opened render pass was told.
struct Pass {
    // Only the pointer is kept, while the records below are copies from the moment the pass began
    // and do not follow later changes to the description.
    const gfx_render_pass_desc *desc;
    // The colour array is copied at its full length; entries from this index on are not part of
    // the pass.
    uint32_t colour_count;
    gfx_attachment_record colour[GFX_RENDER_PASS_COLOURS];
    gfx_attachment_record depth;
    gfx_clear_values clear;
};

class GlesRenderStreamTest : public GlesDeviceTest {
  protected:
    void SetUp() override
    {
        GlesDeviceTest::SetUp();
        ctx_ = create(3);
        ASSERT_NE(ctx_, nullptr);
        fs_ = ctx_->frame_state;
        // Registered last, so passes_ holds nothing from the setup itself. The fixture is the
        // callback's data, which is why TearDown has to remove the observer.
        gfx_render_pass_set_observer(observe, this);
    }

    // The context goes before the surfaces it holds, they before the device.
    void TearDown() override
    {
        // Goes first, so that work flushed by the steps below is not recorded.
        gfx_render_pass_set_observer(nullptr, nullptr);
        if (ctx_ != nullptr) {
            // The defaults are bound again before the named framebuffers are destroyed, or the
            // context would be left with a binding to a destroyed object.
            gles_fb_set_binding(ctx_, 0, ctx_->fb.default_draw);
            gles_fb_set_binding(ctx_, 1, ctx_->fb.default_read);
            for (gles_framebuffer *fb : framebuffers_)
                gles_framebuffer_destroy(fb);
            // Only tests that called bind_default have surface buffers. The context lets go of
            // them here, and they are destroyed after it.
            if (buffers_ != nullptr)
                (void)gles_context_unbind_egl_surfaces(ctx_);
            gles_context_destroy(ctx_);
            // The context was destroyed just above, so it must not stay in the list the base class
            // keeps.
            contexts_.clear();
        }
        if (buffers_ != nullptr)
            gles_surface_buffers_destroy(device_, buffers_);
        for (cdeps_tracker *t : trackers_) {
            cdeps_tracker_term(t);
            delete t;
        }
        for (cobj_image_surface_template *t : templates_)
            cobj_template_release(&t->base);
        GlesDeviceTest::TearDown();
    }

    // The named framebuffers go, the defaults bound again, and their work
    // is waited for: what tests with images of their own do before those go.
    void release_framebuffers()
    {
        gles_fb_set_binding(ctx_, 0, ctx_->fb.default_draw);
        gles_fb_set_binding(ctx_, 1, ctx_->fb.default_read);
        for (gles_framebuffer *fb : framebuffers_)
            gles_framebuffer_destroy(fb);
        // Emptying the list keeps TearDown from destroying the same framebuffers again. It also
        // restarts the names that named gives out at 100.
        framebuffers_.clear();
        gles_context_wait_idle(ctx_);
    }

    // Static, because the observer is a plain function pointer; the fixture comes back through the
    // data argument.
    static void observe(const gfx_render_pass_begin_info *info, void *data)
    {
        auto *self = static_cast<GlesRenderStreamTest *>(data);
        Pass pass = {};
        pass.desc = info->desc;
        pass.colour_count = info->desc->colour_count;
        memcpy(pass.colour, info->desc->colour, sizeof(pass.colour));
        pass.depth = info->desc->depth;
        pass.clear = info->clear;
        self->passes_.push_back(pass);
    }

    // A surface whose contents are defined (not constant) unless told.
    cobj_template *surface(uint16_t id, uint32_t width, uint32_t height, uint8_t defined = 0xF, uint32_t depth = 1)
    {
        cobj_format format = cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        cobj_image_surface_template *t =
            cobj_image_surface_create(device_, 0xF, width, height, depth, format, COBJ_USAGE_TEXEL);
        EXPECT_NE(t, nullptr);
        if (t == nullptr)
            return nullptr;
        templates_.push_back(t);
        // With 0 no write is marked and the contents stay undefined, which is how a test gets an
        // attachment that has nothing worth loading.
        if (defined != 0) {
            cobj_write_info info = {2, defined, defined, 0, {}};
            cobj_instance_mark_written(t->base.current, &info, nullptr, nullptr);
        }
        return &t->base;
    }

    cdeps_tracker *tracker()
    {
        // Allocated one by one because framebuffers keep the address; trackers stored by value
        // would move when the vector grows.
        auto *t = new cdeps_tracker;
        cdeps_tracker_init(t, device_);
        trackers_.push_back(t);
        return t;
    }

    // A named framebuffer of that size and sample count, bound for drawing.
    gles_framebuffer *named(uint32_t width, uint32_t height, uint32_t samples = 0)
    {
        // Names run 100, 101 and so on with the number of framebuffers made so far.
        gles_framebuffer *fb = gles_framebuffer_create(ctx_, 100 + uint32_t(framebuffers_.size()));
        framebuffers_.push_back(fb);
        fb->width = width;
        fb->height = height;
        fb->sample_count = samples;
        fb->layer_count = 1;
        // As a completeness check of its attachments leaves it.
        fb->needs_validation = 0;
        gles_fb_set_binding(ctx_, 0, fb);
        return fb;
    }

    void set_list(gles_framebuffer *fb, uint32_t kind, uint32_t index, cobj_template *tmpl, cdeps_tracker *t,
                  uint32_t layer = 0)
    {
        void *surfaces[1] = {tmpl};
        void *views[1] = {t};
        ASSERT_EQ(gles_fb_surface_list_set(fb, kind, index, surfaces, views, &layer, 1, 0), 0u);
    }

    // The sample count goes to the framebuffer alone; the surface behind it is made the same way
    // for any count.
    gles_framebuffer *colour_fb(uint32_t samples = 0, uint8_t defined = 0xF)
    {
        gles_framebuffer *fb = named(16, 16, samples);
        set_list(fb, GLES_FB_KIND_COLOUR, 0, surface(kRgba8, 16, 16, defined), tracker());
        return fb;
    }

    gles_fb_content_state *content() { return &fs_->stream.content; }

    // Opens a frame, lets `work` change its content masks, flushes.
    template <typename F> void frame(gles_framebuffer *fb, F work)
    {
        // The work has to run between opening and flushing, since the flush acts on the content
        // masks as it finds them.
        ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
        work();
        ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
        EXPECT_EQ(fs_->stream.batch, nullptr) << "submitted";
    }

    // The default framebuffers on a colour surface, bound.
    gles_framebuffer *bind_default()
    {
        // Call it once per test: buffers_ holds a single set, and being non-null is what tells
        // TearDown to unbind and destroy it.
        buffers_ = gles_surface_buffers_create(device_);
        EXPECT_NE(buffers_, nullptr);
        eglp_surface_buffers_desc desc = {};
        // The other slots stay zeroed, so the default framebuffer has a colour surface and no
        // depth or stencil.
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, surface(kRgba8, 16, 16), tracker(), 0, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(gles_surface_buffers_set(buffers_, &desc), 0u);
        EXPECT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers_, nullptr, 0, buffers_, nullptr, 0), 0u);
        gles_fb_set_binding(ctx_, 0, ctx_->fb.default_draw);
        return ctx_->fb.default_draw;
    }

    gles_context *ctx_ = nullptr;
    // Borrowed from ctx_ and gone with it.
    gles_frame_state *fs_ = nullptr;
    gles_surface_buffers *buffers_ = nullptr;
    std::vector<cobj_image_surface_template *> templates_;
    std::vector<cdeps_tracker *> trackers_;
    std::vector<gles_framebuffer *> framebuffers_;
    std::vector<Pass> passes_;
};

#endif
