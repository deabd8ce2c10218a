// Where a context's last reference goes when the CMAR backend thread drops
// it: with the last command of the context, or from a completion callback
// that thread runs. The teardown must neither run on nor wait for that
// thread, which completes the context's own commands and which the end of
// a device context stops and joins. kgate holds the command's GPU work
// until the test lets it end, so the order of the releases is the test's.

#include <pthread.h>
#include <string.h>

#include <atomic>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cmar/src/vexa_cmar.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/cl/vcl_test_commands.h"

namespace {

// What the teardown of the context showed of the thread it ran on: the
// context leaves an SVM allocation behind, whose report is the sign.
struct VclTeardownSeen {
    pthread_t test_thread;
    std::atomic<int> reports{0};
    std::atomic<bool> on_backend{false};
    std::atomic<bool> on_test_thread{false};
    // What the completion callback saw.
    std::atomic<int> callbacks{0};
    std::atomic<bool> callback_on_backend{false};
    cl_context release_in_callback = nullptr;
};

void vcl_test_teardown_report(void *data, uint32_t, const char *message)
{
    auto *seen = static_cast<VclTeardownSeen *>(data);
    if (strstr(message, "SVM allocations not freed") == nullptr)
        return;
    seen->on_backend.store(cmar_on_backend_thread());
    seen->on_test_thread.store(pthread_equal(pthread_self(), seen->test_thread) != 0);
    seen->reports.fetch_add(1);
}

void CL_CALLBACK vcl_test_ignore_notice(const char *, const void *, size_t, void *) {}

void CL_CALLBACK vcl_test_release_context(cl_event, cl_int, void *user_data)
{
    auto *seen = static_cast<VclTeardownSeen *>(user_data);
    seen->callback_on_backend.store(cmar_on_backend_thread());
    if (seen->release_in_callback != nullptr)
        (void)clReleaseContext(seen->release_in_callback);
    seen->callbacks.fetch_add(1);
}

class VclContextReleaseTest : public VclCommandTest {
  protected:
    void SetUp() override
    {
        VclCommandTest::SetUp();
        if (HasFatalFailure())
            return;
        ctx_ = object(context_)->device_context;
        // The test's own reference: the device context outlives every
        // teardown it waits for.
        cctx_retain(ctx_);
        seen_.test_thread = pthread_self();
        vclp_notify_set_filtered_hook(vcl_test_teardown_report, &seen_);
    }
    void TearDown() override
    {
        vclp_notify_set_filtered_hook(nullptr, nullptr);
        (void)kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0);
        if (ctx_ != nullptr)
            cctx_release(ctx_);
        VclCommandTest::TearDown();
    }
    int32_t references() const { return __atomic_load_n(&ctx_->refcount, __ATOMIC_SEQ_CST); }
    // The one atom kgate holds for release, or 0.
    static uint8_t held_atom(int fd)
    {
        uint8_t found = 0;
        int count = 0;
        for (uint32_t n = 1; n < 256; n++) {
            if (kgate_job_state_get(fd, static_cast<uint8_t>(n)) == KGATE_JOB_WAITING) {
                found = static_cast<uint8_t>(n);
                count++;
            }
        }
        return count == 1 ? found : 0;
    }

    cctx_device_context *ctx_ = nullptr;
    VclTeardownSeen seen_;
};

TEST_F(VclContextReleaseTest, TheBackendThreadNeverTearsDownAContext)
{
    struct Case {
        const char *what;
        bool in_callback; // else every application reference goes first
    };
    const Case cases[] = {
        {"the application's last reference dropped in a completion callback", true},
        {"the last command's release on the backend thread", false},
    };
    const int fd = basep_ctx(ctx_)->device_fd;
    for (const Case &c : cases) {
        seen_.reports.store(0);
        seen_.callbacks.store(0);
        seen_.on_backend.store(false);
        seen_.on_test_thread.store(false);
        const int32_t before = references();
        cl_int error = 1;
        cl_context context = clCreateContext(nullptr, 1, &device_, vcl_test_ignore_notice, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS) << c.what;
        ASSERT_NE(clSVMAlloc(context, CL_MEM_READ_WRITE, 64, 0), nullptr) << c.what;
        cl_command_queue q = clCreateCommandQueueWithProperties(context, device_, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS) << c.what;
        vcl_command_queue *queue = vcl_command_queue::from_handle(q);

        // A kernel command whose job kgate holds.
        ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
        vcl_test_dispatch *payload = dispatch(0);
        payload->complete();
        vcl_command *command = vcl_command_create(queue, vcl_device_, 0, false);
        ASSERT_NE(command, nullptr) << c.what;
        command->work = payload;
        command->pending_children.store(1);
        cl_event e = nullptr;
        ASSERT_EQ(vcl_command_queue_enqueue(queue, vcl_device_, VCL_COMMAND_NDRANGE_KERNEL, command, 0, nullptr, &e),
                  VCL_STATUS_SUCCESS)
            << c.what;
        seen_.release_in_callback = c.in_callback ? context : nullptr;
        ASSERT_EQ(clSetEventCallback(e, CL_COMPLETE, vcl_test_release_context, &seen_), CL_SUCCESS) << c.what;
        ASSERT_EQ(clFlush(q), CL_SUCCESS) << c.what;
        uint8_t atom = 0;
        ASSERT_TRUE(vcl_test_eventually([&] { return (atom = held_atom(fd)) != 0; })) << c.what;

        // The command, its event (held by the callback) and the queue keep
        // the context; the application keeps it too only for the callback
        // to release.
        EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS) << c.what;
        EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS) << c.what;
        if (!c.in_callback) {
            EXPECT_EQ(clReleaseContext(context), CL_SUCCESS) << c.what;
        }
        EXPECT_EQ(seen_.reports.load(), 0) << c.what << ": the command holds the context";

        ASSERT_EQ(kgate_job_release(fd, atom, KGATE_EVENT_JOB_DONE), 0u) << c.what;
        EXPECT_TRUE(vcl_test_eventually([&] { return seen_.callbacks.load() == 1; })) << c.what;
        EXPECT_TRUE(seen_.callback_on_backend.load()) << c.what << ": callbacks run on the backend thread";
        // Torn down, every reference of it given back: elsewhere.
        ASSERT_TRUE(vcl_test_eventually([&] { return seen_.reports.load() == 1 && references() == before; })) << c.what;
        EXPECT_FALSE(seen_.on_backend.load()) << c.what;
        EXPECT_FALSE(seen_.on_test_thread.load()) << c.what << ": the test thread held no reference at the end";
        ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    }
}

} // namespace
