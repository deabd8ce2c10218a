#include <gtest/gtest.h>

#include <string>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"
#include "tests/cmar/cmar_fixture.h"

namespace {

// The runtime inside a real device context, over the kernel connection:
// termination goes through the device's own notice and answer.
TEST(CmarDevice, RuntimeRunsAndStopsOverTheKernelConnection)
{
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    cmar_executor *gl = cctx_get_gl_executor(ctx);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->type, CMAR_EXECUTOR_JOB_ATOM);
    EXPECT_EQ(cmarp_get(ctx)->executors, gl);

    cmar_event *e = cmar_user_event_create(ctx);
    ASSERT_NE(e, nullptr);
    std::string thread;
    auto note = [](void *, int32_t, void *third) { *static_cast<std::string *>(third) = cmartest::thread_name(); };
    ASSERT_EQ(cmar_event_add_callback(e, note, &thread, 0), 0u);
    ASSERT_EQ(cmar_user_event_set_status(e, 0), 0u);
    EXPECT_EQ(cmar_event_wait(e), 0);
    EXPECT_EQ(thread, cmartest::kBackendThread);
    cmar_event_release(e);

    cctx_release(ctx);
}

} // namespace
