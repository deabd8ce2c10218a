#ifndef TEST_VCL_UTIL_H
#define TEST_VCL_UTIL_H

// What the OpenCL runtime's tests share: the kgate fixture with the
// process-wide device context given back after each test (so that GPU
// properties set by a test reach the next query through a fresh one), a
// test object that counts its destruction, and small readers of info
// queries.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_object.h"
#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_kgate_fixture.h"

// Gives back the process-wide device context as an unload of the library
// would.
inline void vcl_test_drop_global_context()
{
    if (cctxp_global_peek() != nullptr) {
        cctxp_global_unload(nullptr);
        osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    }
}

class VclTest : public KgateTest {
  protected:
    void SetUp() override
    {
        vcl_test_drop_global_context();
        KgateTest::SetUp();
    }
    void TearDown() override
    {
        vcl_test_drop_global_context();
        KgateTest::TearDown();
    }
    // Property `id` of device 0 with its width (size code 0-3).
    static void set_prop(uint32_t id, uint64_t value, uint32_t size_code)
    {
        ASSERT_EQ(kgate_device_set_prop(0, id, value, size_code), 0u);
    }
};

// Tests that allocate from the OpenCL heap of a device context of their own.
class VclHeapTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        ctx_ = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        cctx_release(ctx_);
        VclTest::TearDown();
    }
    cctx_device_context *ctx_ = nullptr;
};

// An object of any tag that counts how often it is destroyed.
class vcl_test_object final : public vcl_object {
  public:
    vcl_test_object(uint32_t tag, std::atomic<int> *destroyed) : vcl_object(tag), destroyed_(destroyed) {}
    ~vcl_test_object() override { poison(); }
    void on_last_release() override
    {
        destroyed_->fetch_add(1);
        // The memory stays, poisoned, so that a stale handle can still be
        // tried; the test owns it.
        this->~vcl_test_object();
    }

  private:
    std::atomic<int> *destroyed_;
};

#endif
