#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/src/vexa_base.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"
#include "device/vexa_cctx_mem_report.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/support/vexa_config_override.h"
#include "tests/support/vexa_kgate_standin.h"

namespace {

constexpr uint64_t kWait = 20ull * 1000000000ull;

std::string profile_of(cctx_device_context *ctx)
{
    std::vector<char> buf(256 * 1024);
    int32_t n = kgate_file_profile_get(basep_ctx(ctx)->device_fd, buf.data(), static_cast<uint32_t>(buf.size()));
    return n < 0 ? std::string() : std::string(buf.data());
}

using vexa_test::set_setting;

class MemReportTest : public ::testing::Test {
  protected:
    void SetUp() override { vexa_test_use_kgate_standin(); }
    void TearDown() override
    {
        cctxp_mem_report_shutdown();
        EXPECT_FALSE(cctxp_mem_report_running());
        set_setting("VEXA_REPORT_MEM_USAGE", nullptr);
        set_setting("VEXA_REPORT_MEM_USAGE_INTERVAL", nullptr);
    }
};

TEST_F(MemReportTest, OnlyAValidOneStartsTheThread)
{
    struct Case {
        const char *value; // NULL: unset
        uint32_t result;
        bool running;
    };
    const Case cases[] = {
        {nullptr, 0, false}, {"0", 0, false}, {"yes", 1, false}, {"", 1, false}, {"1", 1, true},
    };
    for (const Case &c : cases) {
        set_setting("VEXA_REPORT_MEM_USAGE", c.value);
        EXPECT_EQ(cctxp_mem_report_start(), c.result) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(cctxp_mem_report_running(), c.running) << (c.value ? c.value : "(unset)");
        if (c.running)
            cctxp_mem_report_put();
        EXPECT_FALSE(cctxp_mem_report_running());
    }
}

TEST_F(MemReportTest, IntervalKeepsItsDefaultUnlessValid)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    set_setting("VEXA_REPORT_MEM_USAGE_INTERVAL", "abc");
    ASSERT_EQ(cctxp_mem_report_start(), 1u);
    EXPECT_EQ(cctxp_mem_report_interval(), 100000000ull);
    cctxp_mem_report_put();
    set_setting("VEXA_REPORT_MEM_USAGE_INTERVAL", "0x10");
    ASSERT_EQ(cctxp_mem_report_start(), 1u);
    EXPECT_EQ(cctxp_mem_report_interval(), 16ull);
}

TEST_F(MemReportTest, RequestsDoNothingWithoutTheThread)
{
    cctx_device_context *ctx = cctx_device_context_create_default();
    ASSERT_NE(ctx, nullptr);
    cctx_request_mem_usage_report(ctx);
    EXPECT_EQ(__atomic_load_n(&ctx->refcount, __ATOMIC_SEQ_CST), 1);
    EXPECT_EQ(cctxp_mem_report_outstanding(), 0u);
    cctx_release(ctx);
}

// Until no request is outstanding and only the test holds ctx. The CMEM
// purge thread asks for reports of its own, so a batch served before the
// test's request does not mean the test's request was served.
bool wait_report_of(cctx_device_context *ctx)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWait);
    while (cctxp_mem_report_outstanding() != 0 || __atomic_load_n(&ctx->refcount, __ATOMIC_SEQ_CST) != 1) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        (void)cctxp_mem_report_wait_served(10ull * 1000000ull);
    }
    return true;
}

TEST_F(MemReportTest, ReportReachesTheKernelWithTheChannels)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    cctx_device_context *ctx = cctx_device_context_create_default();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(cctxp_mem_report_running());
    cutils_histogram_add(&ctx->channels[8]->histogram, 4096);
    cutils_histogram_add(&ctx->channels[8]->histogram, 5000);
    cutils_histogram_add(&ctx->channels[1]->histogram, 24);

    cctx_request_mem_usage_report(ctx);
    ASSERT_TRUE(wait_report_of(ctx));

    std::string text = profile_of(ctx);
    EXPECT_EQ(text.rfind(std::string(program_invocation_short_name) + ":\n", 0), 0u) << text;
    EXPECT_NE(text.find("Channel: Unnamed (Total memory: 0)\n (empty)\n\n"), std::string::npos);
    // The default heap also holds what modules keep from their start-up
    // (the GLES device module's back-end context): its total is the
    // channel's, and the block lists the test's 24 bytes among them.
    uint64_t heap_total = 0;
    for (const auto &b : ctx->channels[1]->histogram.buckets)
        heap_total += b.bytes;
    const std::string heap_head = "Channel: Default Heap (Total memory: " + std::to_string(heap_total) + ")\n";
    size_t heap_at = text.find(heap_head);
    ASSERT_NE(heap_at, std::string::npos) << text;
    const std::string heap_block = text.substr(heap_at, text.find("\n\n", heap_at) - heap_at + 1);
    EXPECT_NE(heap_block.find("\n  5:                    1 / 24\n"), std::string::npos) << heap_block;
    EXPECT_NE(text.find("Channel: Texture (Total memory: 9096)\n 13:                    2 / 9096\n\n"),
              std::string::npos)
        << text;
    // Beside these, the channels hold what CMEM itself keeps for the context.
    uint64_t total = 0;
    for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++)
        for (const auto &b : ctx->channels[i]->histogram.buckets)
            total += b.bytes;
    EXPECT_GE(total, 9120u);
    const std::string tail = "Total allocated memory: " + std::to_string(total) + "\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    cctx_release(ctx);
}

TEST_F(MemReportTest, TwelfthOutstandingRequestIsDropped)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    // Long enough that every request below arrives while the thread sleeps.
    set_setting("VEXA_REPORT_MEM_USAGE_INTERVAL", "600000000000");
    // Contexts without CMEM: its purge thread asks for reports of its own.
    static const cctx_module_desc table[] = {
        {cdbg_module_init, cdbg_module_term, "CDBG", 0x7fffffff},
        {cctxp_base_init, base_context_term, "BASE", 0x7fffffff},
    };
    static const cctxp_creation_ops ops = {table, 2,
                                           [](cctx_device_context *) {
                                               static int token;
                                               return reinterpret_cast<cmar_executor *>(&token);
                                           },
                                           nullptr, nullptr};
    std::vector<cctx_device_context *> ctxs;
    for (int i = 0; i < 13; i++) {
        ctxs.push_back(cctxp_device_context_create_with(CCTX_API_GLES | CCTX_API_OPENCL, &ops));
        ASSERT_NE(ctxs.back(), nullptr);
    }
    cctx_request_mem_usage_report(ctxs[12]);
    ASSERT_TRUE(cctxp_mem_report_wait_served(kWait));

    for (int i = 0; i < 12; i++)
        cctx_request_mem_usage_report(ctxs[i]);
    EXPECT_EQ(cctxp_mem_report_outstanding(), 11u);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(ctxs[i]->refcount, 2) << i;
    EXPECT_EQ(ctxs[11]->refcount, 1);
    // A context already queued is not queued again.
    cctx_request_mem_usage_report(ctxs[0]);
    EXPECT_EQ(ctxs[0]->refcount, 2);

    // Stopping the report gives back the references of unserved requests.
    for (cctx_device_context *c : ctxs)
        cctx_release(c);
    cctxp_mem_report_shutdown();
    EXPECT_EQ(kgate_open_count(), 0u);
}

} // namespace

namespace {

// A module that asks for a report of the context it is part of while the
// context is still being created, followed by one that fails.
int32_t g_refcount_after_request = -1;

bool request_init(cctx_device_context *ctx)
{
    cctx_request_mem_usage_report(ctx);
    g_refcount_after_request = ctx->refcount;
    return true;
}

bool failing_init(cctx_device_context *)
{
    return false;
}

void nothing_term(cctx_device_context *) {}

cmar_executor *no_executor(cctx_device_context *)
{
    return nullptr;
}

TEST_F(MemReportTest, ShutdownStopsTheThreadWhateverTheCount)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(cctxp_mem_report_start(), 1u);
    cctxp_mem_report_put();
    EXPECT_TRUE(cctxp_mem_report_running()) << "two references remain";
    cctxp_mem_report_shutdown();
    EXPECT_FALSE(cctxp_mem_report_running());
    cctxp_mem_report_put(); // nothing left to drop
    EXPECT_FALSE(cctxp_mem_report_running());
}

TEST_F(MemReportTest, ContextUnderCreationIsNotQueued)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    ASSERT_EQ(cctxp_mem_report_start(), 1u);
    const cctx_module_desc table[] = {
        {request_init, nothing_term, "REQUEST", 0x7fffffff},
        {failing_init, nothing_term, "FAIL", 0x7fffffff},
    };
    const cctxp_creation_ops ops = {table, 2, no_executor, nullptr, nullptr};
    // The block is freed on failure; a queued request would later release it.
    EXPECT_EQ(cctxp_device_context_create_with(3, &ops), nullptr);
    EXPECT_EQ(g_refcount_after_request, 1);
    EXPECT_EQ(cctxp_mem_report_outstanding(), 0u);
}

// The process-wide context at unload with both of its threads busy: the
// purge thread asking for reports while the report thread serves them and
// releases the references it held. Unload ends whatever their order.
TEST_F(MemReportTest, UnloadCompletesWithThePurgeAndReportThreadsRunning)
{
    set_setting("VEXA_REPORT_MEM_USAGE", "1");
    set_setting("VEXA_REPORT_MEM_USAGE_INTERVAL", "1");
    for (int round = 0; round < 5; round++) {
        cctx_device_context *ctx = cctx_get_global();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(cctxp_mem_report_running());
        // Every purge pass asks for a report of its context.
        for (int i = 0; i < 3; i++)
            osup_sem_post(&cmemp_state(ctx)->registry.purge_sem);
        cctx_request_mem_usage_report(ctx);
        cctx_release(ctx);
        cctxp_global_unload(nullptr);
        osup_deregister_unload_callback(cctxp_global_unload, nullptr);
        EXPECT_EQ(cctxp_global_peek(), nullptr);
        EXPECT_FALSE(cctxp_mem_report_running());
    }
}

} // namespace
