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
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_platform.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_kgate_fixture.h"

// Gives back the process-wide device context as an unload of the library
// would, and lets the runtime try the kernel driver again after a test that
// took the device away.
inline void vcl_test_drop_global_context()
{
    if (cctxp_global_peek() != nullptr) {
        cctxp_global_unload(nullptr);
        osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    }
    if (vcl_platform *platform = vcl_platform_singleton())
        platform->gpu_unreachable.store(false);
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

// Messages of a context's notification callback, and those its level held
// back (seen through the test hook).
struct VclMessages {
    std::vector<std::string> delivered;
    std::vector<std::string> held_back;
};

inline void CL_CALLBACK vcl_test_record_notify(const char *errinfo, const void *, size_t, void *user_data)
{
    static_cast<VclMessages *>(user_data)->delivered.push_back(errinfo);
}

inline void vcl_test_record_held_back(void *data, uint32_t, const char *message)
{
    static_cast<VclMessages *>(data)->held_back.push_back(message);
}

// Tests that make contexts on the process-wide device context through the
// entry points; contexts made with make() are released after the test.
class VclContextTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        clccp_registry_reset_counts();
        clccp_set_entry_hook(nullptr);
        vclp_notify_set_filtered_hook(vcl_test_record_held_back, &messages_);
        vcl_platform *platform = vcl_platform_get();
        ASSERT_NE(platform, nullptr);
        device_ = platform->device.load()->handle();
    }
    void TearDown() override
    {
        for (cl_context c : made_)
            EXPECT_EQ(clReleaseContext(c), CL_SUCCESS);
        made_.clear();
        vclp_notify_set_filtered_hook(nullptr, nullptr);
        clccp_set_entry_hook(nullptr);
        VclTest::TearDown();
    }
    // A context of the device with `properties`, kept for release; NULL
    // with the error in *error.
    cl_context make(const cl_context_properties *properties, cl_int *error, bool notify = true)
    {
        cl_context c = clCreateContext(properties, 1, &device_, notify ? vcl_test_record_notify : nullptr,
                                       notify ? &messages_ : nullptr, error);
        if (c != nullptr)
            made_.push_back(c);
        return c;
    }
    cl_context make(const cl_context_properties *properties = nullptr)
    {
        cl_int error = 1;
        cl_context c = make(properties, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        EXPECT_NE(c, nullptr);
        return c;
    }
    static vcl_context *object(cl_context c) { return vcl_context::from_handle(c); }

    cl_device_id device_ = nullptr;
    VclMessages messages_;
    std::vector<cl_context> made_;
};

// Waits, a bounded number of rounds that each give the processor away, for
// another thread (the backend thread, a worker) to reach `done`; whether it
// did.
template <typename Done> bool vcl_test_eventually(Done done)
{
    for (int i = 0; i < 20000000; i++) {
        if (done())
            return true;
        std::this_thread::yield();
    }
    return done();
}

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
