#ifndef VEXA_GLES1_DRAW_FIXTURE_H
#define VEXA_GLES1_DRAW_FIXTURE_H

// An OpenGL ES 1.1 context current on the test's thread whose draw
// framebuffer is complete (one 8 x 8 colour attachment), so that draws
// reach the recording, whose back-end calls the record seams take. The
// fixed-function shaders' compiles skip the code generator: their binaries
// carry the interface alone.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>

#include "gfx/program/vexa_gfx_program.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_draw_target.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"
#include "tests/support/vexa_gles_fake_image.h"
#include "tests/support/vexa_records_stage_hook.h"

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
        // Fixed-function programs have no GPU state yet: the draws are
        // given one of a vertex and a fragment stage to build their
        // pipeline from.
        for (gfx_shader_program &p : shaders_)
            p.descriptor = descriptor_;
        variant_.slot_flags = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        variant_.programs[GFX_PIPELINE_SLOT_VERTEX] = &shaders_[0];
        variant_.programs[GFX_PIPELINE_SLOT_FRAGMENT] = &shaders_[1];
        program_state_.variants = &variant_;
        program_state_.variant_count = 1;
        gles_draw_call_state *draw = gles_draw_get_state(ctx_);
        ASSERT_NE(draw, nullptr);
        draw->program = &program_state_;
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

    VexaRecordsStageScope records_stage_;
    gles_context *ctx_ = nullptr;
    std::unique_ptr<GlesFakeAttachable> colour_;
    std::unique_ptr<GlesRecordSeams> seams_;
    uint8_t descriptor_[64] = {};
    gfx_shader_program shaders_[2] = {};
    gfx_program_variant variant_ = {};
    gfx_program_state program_state_ = {};
};

#endif
