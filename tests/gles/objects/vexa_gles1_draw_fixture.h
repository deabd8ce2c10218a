#ifndef VEXA_GLES1_DRAW_FIXTURE_H
#define VEXA_GLES1_DRAW_FIXTURE_H

// An OpenGL ES 1.1 context current on the test's thread whose draw
// framebuffer is complete (one 8 x 8 colour attachment), so that draws
// reach the recording, whose back-end calls the record seams take.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_draw_target.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"
#include "tests/support/vexa_gles_fake_image.h"

class Gles1DrawContextTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        ctx_ = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        gles_current_context = ctx_;
        colour_ = gles_test_bind_draw_target(ctx_, device_);
        seams_ = std::make_unique<GlesRecordSeams>();
    }

    void TearDown() override
    {
        seams_.reset();
        gles_current_context = nullptr;
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        colour_.reset();
        GlesBufferTest::TearDown();
    }

    gles_context *ctx_ = nullptr;
    std::unique_ptr<GlesFakeAttachable> colour_;
    std::unique_ptr<GlesRecordSeams> seams_;
};

#endif
