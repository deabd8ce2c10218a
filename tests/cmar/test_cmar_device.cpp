#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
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

// Slot 2 with a fence record: a trigger command fills the record once it
// reaches the kernel, with a fence that signals when the command's
// dependencies are done; a wait command completes only after its fence
// signalled, while independent work completes meanwhile.
TEST_F(CmarDevice, FenceRequestsOfSlotTwoFillAndWaitForFences)
{
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    cmar_set_metadata_handler(
        ctx, 1, 1, [](void *object) { osup_sync_object_set_and_broadcast(static_cast<osup_sync_object *>(object)); });
    cmar_executor *gl = cctx_get_gl_executor(ctx);
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    cmar_queue *other = cmar_queue_create(ctx, 0, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(other, nullptr);

    auto enqueue = [&](cmar_queue *queue, base_fence *fence, uint8_t kind, osup_sync_object *ready, cmar_event *after) {
        cmar_metadata_list *md = cmar_metadata_list_create(ctx);
        auto *request = static_cast<cmar_job_chain_request *>(
            cmar_queue_alloc_command_memory(queue, sizeof(cmar_job_chain_request)));
        EXPECT_NE(md, nullptr);
        EXPECT_NE(request, nullptr);
        memset(request, 0, sizeof *request);
        request->address = reinterpret_cast<uintptr_t>(fence);
        request->kind = kind;
        EXPECT_EQ(cmar_metadata_list_set(md, 2, request), 0u);
        EXPECT_EQ(cmar_metadata_list_set(md, 1, ready), 0u);
        cmar_dependency_list *deps = nullptr;
        if (after != nullptr) {
            deps = cmar_dependency_list_get(ctx);
            EXPECT_EQ(cmar_dependency_list_add(deps, after, CMAR_DEP_TYPE_ORDER), 0u);
        }
        cmar_event *e = nullptr;
        EXPECT_EQ(cmar_enqueue_work(queue, gl, nullptr, deps, nullptr, md, &e), 0u);
        cmar_metadata_list_free(md);
        if (deps != nullptr)
            cmar_dependency_list_release(deps);
        EXPECT_EQ(cmar_queue_flush(queue), 0u);
        return e;
    };
    auto readable = [](int fd) {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };

    // Trigger after a user event: filled once the event completes and the
    // command reaches the kernel; signalled at its completion.
    cmar_event *gate = cmar_user_event_create(ctx);
    ASSERT_NE(gate, nullptr);
    base_fence made;
    ASSERT_EQ(base_fence_init(-1, &made), 0u);
    osup_sync_object ready;
    ASSERT_EQ(osup_sync_object_init(&ready), 0);
    cmar_event *trigger = enqueue(q, &made, CMAR_FENCE_TRIGGER, &ready, gate);
    EXPECT_EQ(made.fence_fd, -1) << "nothing reached the kernel before its dependency";
    ASSERT_EQ(cmar_user_event_set_status(gate, 0), 0u);
    osup_sync_object_wait(&ready);
    ASSERT_GE(made.fence_fd, 0);
    EXPECT_EQ(cmar_event_wait(trigger), 0);
    EXPECT_TRUE(readable(made.fence_fd));

    // Wait: held back until its fence is signalled by hand.
    base_fence awaited;
    ASSERT_EQ(base_fence_init(-1, &awaited), 0u);
    awaited.fence_fd = kgate_fence_create();
    ASSERT_GE(awaited.fence_fd, 0);
    cmar_event *wait = enqueue(q, &awaited, CMAR_FENCE_WAIT, nullptr, nullptr);
    cmar_gl_work_record plain;
    memset(&plain, 0, sizeof plain);
    cmar_event *independent = nullptr;
    ASSERT_EQ(cmar_enqueue_work(other, gl, &plain, nullptr, nullptr, nullptr, &independent), 0u);
    ASSERT_EQ(cmar_queue_flush(other), 0u);
    EXPECT_EQ(cmar_event_wait(independent), 0);
    EXPECT_GT(cmar_event_get_status(wait), 0) << "still waiting for its fence";
    const uint64_t one = 1;
    ASSERT_EQ(write(awaited.fence_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(cmar_event_wait(wait), 0);

    for (cmar_event *e : {gate, trigger, wait, independent})
        cmar_event_release(e);
    base_fence_term(&made);
    base_fence_term(&awaited);
    osup_sync_object_term(&ready);
    EXPECT_EQ(cmar_queue_finish(q), 0u);
    EXPECT_EQ(cmar_queue_finish(other), 0u);
    cmar_queue_release(q);
    cmar_queue_release(other);
    cctx_release(ctx);
}

} // namespace
