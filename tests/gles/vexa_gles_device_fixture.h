#ifndef VEXA_GLES_DEVICE_FIXTURE_H
#define VEXA_GLES_DEVICE_FIXTURE_H

// Real GLES contexts on a device context over the kgate stand-in, destroyed
// with the device after each test; for what reads the device (its strings,
// its kernel counters).

#include <gtest/gtest.h>

#include <vector>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

class GlesDeviceTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        for (gles_context *ctx : contexts_)
            gles_context_destroy(ctx);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // A context of that major version, destroyed by the fixture.
    gles_context *create(uint32_t major)
    {
        gles_context *ctx = gles_context_create(device_, nullptr, major, 0, 0, 0, 0, 0, 0);
        EXPECT_NE(ctx, nullptr);
        if (ctx != nullptr)
            contexts_.push_back(ctx);
        return ctx;
    }

    // The pending error and its message, then cleared.
    static void expect_error(gles_context *ctx, uint32_t index, uint32_t message)
    {
        uint32_t got_index = 0, got_message = 0;
        gles_get_pending_error(ctx, &got_index, &got_message);
        EXPECT_EQ(got_index, index);
        EXPECT_EQ(got_message, message);
        gles_set_pending_error(ctx, 0, 0);
    }

    cctx_device_context *device_ = nullptr;
    std::vector<gles_context *> contexts_;
};

#endif
