/*
 * SetUp creates only the device; a test calls make_current itself before it uses raster,
 * select_unit or the expect helpers, because those go through ctx_ or the current context. The
 * step recorder is installed before the device exists, so it is already in place when the first
 * context is created.
 */
#ifndef VEXA_GLES1_CONTEXT_FIXTURE_H
#define VEXA_GLES1_CONTEXT_FIXTURE_H

// A real OpenGL ES 1.1 context over the kgate stand-in, current on the
// test's thread, with its fixed-function record at hand.

#include <GLES/gl.h>

#include <gtest/gtest.h>

#include <cstring>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_state.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

class Gles1ContextTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        rec().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override
    {
        // The context was created on device_, so it has to go before the device is released. A
        // test may already have called destroy_context; ctx_ is then null and nothing is destroyed
        // twice.
        destroy_context();
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // The caller owns the result: TearDown destroys only the context held in ctx_.
    gles_context *create(uint32_t major) { return gles_context_create(device_, nullptr, major, 0, 0, 0, 0, 0, 0); }

    void make_current()
    {
        ctx_ = create(1);
        ASSERT_NE(ctx_, nullptr);
        gles_current_context = ctx_;
        ff_ = gles1_get_state(ctx_);
        ASSERT_NE(ff_, nullptr);
    }

    void destroy_context()
    {
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        ctx_ = nullptr;
        ff_ = nullptr;
        gles_current_context = nullptr;
    }

    void select_unit(uint32_t unit)
    {
        glActiveTexture(GL_TEXTURE0 + unit);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void expect_error(GLenum error, uint32_t message)
    {
        EXPECT_EQ(ctx_->error_message, message);
        EXPECT_EQ(glGetError(), error);
        // Cleared by hand so that a later expect_no_error, which wants message 0, does not see
        // this one.
        ctx_->error_message = 0;
    }

    void expect_no_error()
    {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(ctx_->error_message, 0u);
    }

    gles_raster_block &raster() { return gles_state_get_blocks(ctx_)->raster_block; }

    static GlesStepRecorder &rec() { return GlesStepRecorder::get(); }

    static uint16_t half_at(const uint8_t *block, uint32_t offset)
    {
        // Copied bytewise, so offset need not be a multiple of 2.
        uint16_t h;
        memcpy(&h, block + offset, sizeof(h));
        return h;
    }

    static uint16_t half(float f) { return static_cast<uint16_t>(stdlibp_neon_soft_f32_to_f16(f)); }

    static const float *floats_at(const uint8_t *block, uint32_t offset)
    {
        // This points into the block itself: offset must keep float alignment, and the values
        // follow later changes to the block.
        return reinterpret_cast<const float *>(block + offset);
    }

    cctx_device_context *device_ = nullptr;
    gles_context *ctx_ = nullptr;
    gles1_fixed_state *ff_ = nullptr;
};

#endif
