#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/cmar/cmar_fixture.h"
#include "tests/support/vexa_kgate_standin.h"

// Each test brings up a real device context over the kgate stand-in.
class CmarDevice : public ::testing::Test {
  protected:
    void SetUp() override { vexa_test_use_kgate_standin(); }
};

namespace {

// The runtime inside a real device context, over the kernel connection:
// termination goes through the device's own notice and answer.
TEST_F(CmarDevice, RuntimeRunsAndStopsOverTheKernelConnection)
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

namespace {

// Producers on several threads put GL work on their own in-order queues,
// each command also waiting for one of another producer's, through the
// device context's GL executor and the stand-in device's job engine, which
// checks every submission. Every command completes exactly once.
TEST_F(CmarDevice, ManyProducersThroughOneGlExecutorCompleteEveryCommandOnce)
{
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    cmar_executor *gl = cctx_get_gl_executor(ctx);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    std::vector<cmar_gl_work_record> works(kThreads * kPerThread);
    std::vector<cmar_event *> events(works.size(), nullptr);
    std::vector<std::atomic<int>> calls(works.size());
    for (auto &c : calls)
        c = 0;
    std::vector<std::atomic<cmar_event *>> published(works.size());
    for (auto &p : published)
        p = nullptr;
    auto bump = [](void *, int32_t status, void *third) {
        if (status == 0)
            static_cast<std::atomic<int> *>(third)->fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
            ASSERT_NE(q, nullptr);
            for (int i = 0; i < kPerThread; i++) {
                size_t k = static_cast<size_t>(t * kPerThread + i);
                memset(&works[k], 0, sizeof works[k]);
                cmar_dependency_list *deps = cmar_dependency_list_get(ctx);
                // Whatever the neighbour has published so far.
                size_t other = static_cast<size_t>(((t + 1) % kThreads) * kPerThread + i);
                cmar_event *dep = published[other].load();
                if (dep != nullptr) {
                    uint8_t type = i % 2 == 0 ? CMAR_DEP_TYPE_DATA : CMAR_DEP_TYPE_ORDER;
                    EXPECT_EQ(cmar_dependency_list_add(deps, dep, type), 0u);
                }
                cmar_callback_list *callbacks = cmar_callback_list_get(ctx);
                EXPECT_EQ(cmar_callback_list_add(callbacks, 2, bump, &calls[k]), 0u);
                EXPECT_EQ(cmar_enqueue_work(q, gl, &works[k], deps, callbacks, nullptr, &events[k]), 0u);
                cmar_callback_list_release(callbacks);
                cmar_dependency_list_release(deps);
                cmar_event_retain(events[k]);
                published[k] = events[k];
                if (i % 5 == 4) {
                    EXPECT_EQ(cmar_queue_flush(q), 0u);
                }
            }
            EXPECT_EQ(cmar_queue_finish(q), 0u);
            cmar_queue_release(q);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(cmar_wait_for_events(static_cast<uint32_t>(events.size()), events.data()), 0);
    for (size_t k = 0; k < calls.size(); k++)
        ASSERT_EQ(calls[k].load(), 1) << k;
    for (size_t k = 0; k < events.size(); k++) {
        cmar_event_release(events[k]);
        cmar_event_release(published[k].load());
    }
    EXPECT_EQ(cmar_get_in_flight_count(ctx), 0u);
    // Every atom went through the device, and came back.
    kgate_file_info info = {};
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx)->device_fd, &info), 0u);
    EXPECT_GE(info.atoms_submitted, works.size());
    EXPECT_EQ(info.atoms_completed, info.atoms_submitted);
    EXPECT_EQ(info.atoms_in_flight, 0u);
    cctx_release(ctx);
}

} // namespace

namespace {

// What the completion of a timestamped command read back, through the
// executor's owner.
struct ReadStamps {
    uint32_t completions = 0;
    kgate_timestamp_record start{}, end{};
};

int32_t complete_reading_stamps(cmar_executor *executor, void *completion)
{
    auto *cmd = reinterpret_cast<cmar_command *>(static_cast<base_jd_event *>(completion)->udata[1]);
    auto *read = static_cast<ReadStamps *>(cmar_executor_get_owner(executor));
    if (cmd != nullptr) {
        read->completions++;
        cmar_command_read_timestamps(cmd, &read->start, &read->end);
    }
    return cmarp_gl_executor_complete(executor, completion);
}

// The stand-in device writes a timestamp record only inside memory it
// handed out, and faults the atom otherwise: records from the GL
// executor's GPU chunk pool come back written, in the order the atoms ran.
TEST_F(CmarDevice, TimestampedCommandReadsBackTheRecordsTheDeviceWrote)
{
    static_assert(sizeof(kgate_timestamp_record) == CMARP_TIMESTAMP_RECORD, "one record per timestamp");
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    ReadStamps read;
    cmar_executor *timed =
        cmar_executor_create(ctx, cmarp_gl_executor_state_init, cmarp_gl_executor_state_term, cmar_gl_executor,
                             complete_reading_stamps, nullptr, nullptr, CMAR_EXECUTOR_JOB_ATOM, &read);
    ASSERT_NE(timed, nullptr);
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_TIMESTAMPS, nullptr);
    ASSERT_NE(q, nullptr);
    cmar_gl_work_record work;
    memset(&work, 0, sizeof work);
    work.job_chain = 0x100000;
    work.core_requirements = 1; // a core word: the command is timed
    work.sequence = 1;
    cmar_event *e = nullptr;
    ASSERT_EQ(cmar_enqueue_work(q, timed, &work, nullptr, nullptr, nullptr, &e), 0u);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    EXPECT_EQ(cmar_event_wait(e), 0);
    cmar_event_release(e);
    EXPECT_EQ(cmar_queue_finish(q), 0u);
    cmar_queue_release(q);

    EXPECT_EQ(read.completions, 1u);
    EXPECT_NE(read.start.time_ns, 0u);
    EXPECT_NE(read.end.time_ns, 0u);
    EXPECT_GE(read.end.time_ns, read.start.time_ns);
    // The device numbers its records: the end atom ran after the start one.
    EXPECT_GT(read.end.count, read.start.count);
    kgate_file_info info = {};
    ASSERT_EQ(kgate_file_info_get(basep_ctx(ctx)->device_fd, &info), 0u);
    EXPECT_EQ(info.atoms_completed, info.atoms_submitted);
    cctx_release(ctx);
}

} // namespace
