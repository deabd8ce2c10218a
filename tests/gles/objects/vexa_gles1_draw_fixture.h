#ifndef VEXA_GLES1_DRAW_FIXTURE_H
#define VEXA_GLES1_DRAW_FIXTURE_H

// An OpenGL ES 1.1 context current on the test's thread whose draw
// framebuffer is complete (one 8 x 8 colour attachment), so that draws
// reach the recording; the test sets the recording hook.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/support/vexa_gles_fake_image.h"

class Gles1DrawContextTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        ctx_ = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        gles_current_context = ctx_;
        colour_ =
            std::make_unique<GlesFakeAttachable>(GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA8), 8, 8);
        colour_->make_surfaces(device_);
        gles_bind_framebuffer(ctx_, GL_FRAMEBUFFER_OES, 1);
        gles_fb_attach_request request = {};
        ASSERT_EQ(gles_fb_attach_texture(ctx_->fb.draw, GLES_FB_COLOUR0, colour_->object(), &request), 0u);
    }

    void TearDown() override
    {
        glesp_draw_set_record_hook(nullptr);
        gles_current_context = nullptr;
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        colour_.reset();
        GlesBufferTest::TearDown();
    }

    gles_context *ctx_ = nullptr;
    std::unique_ptr<GlesFakeAttachable> colour_;
};

#endif
