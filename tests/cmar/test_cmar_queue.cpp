// Queues and commands: implicit order, positions of barriers and markers,
// dependency storage, flush, finish and release, requests in metadata
// slots, and concurrent producers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "tests/cmar/cmar_fixture.h"
#include "tests/cmar/cmar_queue_fixture.h"

namespace {

using cmartest::Job;
using cmartest::still_pending;
using cmartest::TestExecutor;

// Fails the allocation `countdown` allocations from now (1: the next one).
std::atomic<int> g_countdown{0};
// fetch_sub returns the value before the decrement, so exactly one call sees 1 and fails. With a
// start of 2 the first allocation passes, the second fails, and later ones see 0 or less and pass
// again.
bool fail_countdown()
{
    return g_countdown.fetch_sub(1) == 1;
}

// Gives each test a context and an executor that records what it is handed. While exec.hold is
// true, a command handed over waits in exec.held until complete_held gives it a status. Each
// hand-over also signals exec.given, so a test that reuses the executor has to take as many
// signals as it caused.
class QueueTest : public cmartest::CmarTest {
  protected:
    TestExecutor exec;
    void SetUp() override
    {
        // The base class has to run first, since the executor is created on its context.
        CmarTest::SetUp();
        exec.create(ctx);
        ASSERT_NE(exec.executor, nullptr);
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so that a test which left early through an
        // ASSERT does not make allocations fail during cleanup.
        cmarp_mem_fault_hook = nullptr;
        CmarTest::TearDown();
    }
    // Returns an event reference that the caller must release. The job is passed by pointer and
    // has to stay alive until its command completes. EXPECT is used because a fatal ASSERT needs a
    // function that returns void.
    cmar_event *enqueue(cmar_queue *q, Job *job, cmar_dependency_list *deps = nullptr)
    {
        cmar_event *e = nullptr;
        EXPECT_EQ(cmar_enqueue_work(q, exec.executor, job, deps, nullptr, nullptr, &e), 0u);
        return e;
    }
};

TEST_F(QueueTest, InOrderQueueChainsEveryCommandOnItsPredecessor)
{
    struct Case {
        int32_t a;
        int32_t b;
        int32_t b_final;
        uint8_t failed;
    };
    // A failure of A replaces B's own result: with -5 and 0, B ends as
    // CMAR_STATUS_DEPENDENCY_FAILED. A failure of B alone keeps its -7. Either one marks the queue
    // as failed.
    const Case cases[] = {
        {0, 0, 0, 0},
        {-5, 0, CMAR_STATUS_DEPENDENCY_FAILED, 1},
        {0, -7, -7, 1},
    };
    for (const Case &c : cases) {
        cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
        ASSERT_NE(q, nullptr);
        exec.hold = true;
        Job a = {1, c.a}, b = {2, c.b};
        cmar_event *ea = enqueue(q, &a);
        cmar_event *eb = enqueue(q, &b);
        ASSERT_EQ(cmar_queue_flush(q), 0u);
        exec.given.wait();
        // B is not given before A has finished.
        round_trip();
        // After the round trip the backend has had its chance to give B, so a last tag of 1 shows
        // that B is still held back by A.
        EXPECT_EQ(exec.tags().back(), 1);
        EXPECT_TRUE(still_pending(eb));
        // Must come before A completes, because that completion is what gets B handed over, and B
        // has to finish without a further complete_held.
        exec.hold = false;
        exec.complete_held(ctx, exec.held.back(), c.a);
        EXPECT_EQ(cmar_event_wait(ea), c.a);
        EXPECT_EQ(cmar_event_wait(eb), c.b_final);
        EXPECT_EQ(cmar_queue_has_failed(q), c.failed);
        EXPECT_EQ(cmar_get_in_flight_count(ctx), 0u);
        cmar_event_release(ea);
        cmar_event_release(eb);
        cmar_queue_release(q);
        // Takes the signal of B's hand-over. Left over, it would satisfy the first wait of the
        // next case before that case's A was given. The wait also returns in the case where A
        // failed, so B reaches the executor even then.
        exec.given.wait();
    }
}

TEST_F(QueueTest, OutOfOrderBarrierAndMarkerWaitForEverythingBefore)
{
    for (bool barrier : {false, true}) {
        for (bool a_first : {false, true}) {
            cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
            exec.hold = true;
            // Entries from the previous round would shift the indexes 0 and 1 used below.
            exec.held.clear();
            Job a = {1, 0}, b = {2, 0}, after = {3, 0};
            cmar_event *ea = enqueue(q, &a);
            cmar_event *eb = enqueue(q, &b);
            cmar_event *em = nullptr;
            ASSERT_EQ(barrier ? cmar_enqueue_barrier(q, 0, nullptr, nullptr, &em)
                              : cmar_enqueue_marker(q, 0, nullptr, nullptr, &em),
                      0u);
            ASSERT_EQ(cmar_queue_flush(q), 0u);
            // Neither waits for the other.
            exec.given.wait();
            // Both signals arrive while neither job has completed, which shows that A and B do not
            // depend on each other.
            exec.given.wait();
            EXPECT_TRUE(still_pending(em));
            // A was enqueued first and so sits at index 0. Completing the two in both orders shows
            // that the marker or barrier needs both jobs and not just the latest one.
            cmar_event *first = a_first ? exec.held[0] : exec.held[1];
            cmar_event *second = a_first ? exec.held[1] : exec.held[0];
            exec.complete_held(ctx, first, 0);
            EXPECT_EQ(cmar_event_wait(a_first ? ea : eb), 0);
            EXPECT_TRUE(still_pending(em)) << "barrier " << barrier;
            exec.hold = false;
            // Work after a barrier waits for it; after a marker it does not.
            cmar_event *ec = enqueue(q, &after);
            ASSERT_EQ(cmar_queue_flush(q), 0u);
            // The second job is still held here, so the later work can finish only if it does not
            // wait for the marker. With a barrier this wait would block for good.
            if (!barrier) {
                exec.given.wait();
                EXPECT_EQ(cmar_event_wait(ec), 0);
            }
            exec.complete_held(ctx, second, 0);
            EXPECT_EQ(cmar_event_wait(em), 0);
            EXPECT_EQ(cmar_event_wait(ec), 0);
            // The marker branch has already taken this signal. Either way a round uses up three,
            // one for each job.
            if (barrier)
                exec.given.wait();
            for (cmar_event *e : {ea, eb, em, ec})
                cmar_event_release(e);
            cmar_queue_release(q);
        }
    }
}

TEST_F(QueueTest, BarrierWithWaitListFailsOnAFailedEvent)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    cmar_event *user = cmar_user_event_create(ctx);
    cmar_event *eb = nullptr;
    ASSERT_EQ(cmar_enqueue_barrier(q, 1, &user, nullptr, &eb), 0u);
    // Work behind a barrier with a wait list waits for it, as its last event.
    Job w = {1, 0};
    cmar_event *ew = enqueue(q, &w);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // Gives the backend time to process the batch. The empty tag list then means that the
    // barrier's wait on the user event is really holding the work back.
    round_trip();
    EXPECT_TRUE(exec.tags().empty());
    cmar_event_set_status(user, -2);
    EXPECT_EQ(cmar_event_wait(eb), CMAR_STATUS_DEPENDENCY_FAILED);
    EXPECT_EQ(cmar_event_wait(ew), CMAR_STATUS_DEPENDENCY_FAILED);
    // The work behind the barrier is handed to the executor although its dependency failed, so its
    // signal is due here.
    exec.given.wait();
    EXPECT_EQ(cmar_queue_has_failed(q), 1u);
    cmar_event_release(ew);
    cmar_event_release(eb);
    cmar_event_release(user);
    cmar_queue_release(q);
}

TEST_F(QueueTest, EmptyQueuesSendNothingAndFinishAtOnce)
{
    for (uint32_t flags : {0u, CMAR_QUEUE_OUT_OF_ORDER}) {
        cmar_queue *q = cmar_queue_create(ctx, flags, nullptr);
        uint64_t before = cm()->submission_counter;
        EXPECT_EQ(cmar_queue_flush(q), 0u);
        // Without the round trip, a batch sent by mistake might not have been counted yet when the
        // counter is compared.
        round_trip();
        EXPECT_EQ(cm()->submission_counter, before);
        EXPECT_EQ(q->pending, nullptr);
        // The barrier of finish is the one command submitted.
        EXPECT_EQ(cmar_queue_finish(q), 0u);
        EXPECT_EQ(cm()->submission_counter, before + 1);
        EXPECT_EQ(cmar_get_in_flight_count(ctx), 0u);
        cmar_queue_release(q);
    }
}

TEST_F(QueueTest, FinishWaitsForTheWorkBeforeIt)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // Sized up front, because the queue keeps pointers to the jobs and a growing vector would move
    // them.
    std::vector<Job> jobs(20);
    std::vector<cmar_event *> events;
    for (int i = 0; i < 20; i++) {
        // Jobs 0, 3, 6 and so on up to 18 fail, seven in all. Finish still returns 0 below: it
        // reports that the wait worked, while the failures show in the events and in
        // cmar_queue_has_failed.
        jobs[i] = {i, i % 3 == 0 ? -1 : 0};
        events.push_back(enqueue(q, &jobs[i]));
    }
    // Not flushed: finish flushes.
    EXPECT_EQ(cmar_queue_finish(q), 0u);
    for (int i = 0; i < 20; i++) {
        int32_t status = 99;
        // A timeout of 0 does not wait, so success proves that the event was already complete when
        // finish returned. The 99 would remain if no status were written.
        EXPECT_EQ(cmar_event_timed_wait(events[i], &status, 0), 0u);
        EXPECT_EQ(status, jobs[i].status);
        cmar_event_release(events[i]);
    }
    EXPECT_EQ(cmar_queue_has_failed(q), 1u);
    cmar_queue_release(q);
}

TEST_F(QueueTest, DependenciesGoInlineUntilFullThenIntoBlocksSizedPerCall)
{
    struct Case {
        std::vector<uint32_t> calls;
        uint32_t inline_count;
        std::vector<uint32_t> heap_blocks; // newest first
    };
    // The inline block takes 47 entries, and a call is never split. After 10, a call of 40 exceeds
    // the 37 left and gets a heap block of 40; a single call of 48 leaves the inline block empty.
    // With 1, 46, 2, 3 the first two fill it exactly, and the others get a block each, listed
    // newest first as 3, 2.
    const Case cases[] = {
        {{10, 40}, 10, {40}}, {{47}, 47, {}}, {{47, 1}, 47, {1}}, {{48}, 0, {48}}, {{1, 46, 2, 3}, 47, {3, 2}},
    };
    for (const Case &c : cases) {
        cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_DEPENDENCIES);
        std::vector<cmar_event *> all;
        uint32_t total = 0;
        for (uint32_t n : c.calls) {
            std::vector<cmar_event *> events(n);
            for (auto &e : events) {
                e = cmar_user_event_create(ctx);
                all.push_back(e);
            }
            ASSERT_EQ(cmarp_command_add_dependencies(cmd, n, events.data(), CMAR_DEP_TYPE_DATA, 0), 0u);
            total += n;
        }
        EXPECT_EQ(cmd->inline_block.count, c.inline_count);
        // Each unfinished event counts once, and the command holds one count of its own, so it
        // cannot become ready while dependencies are still being added.
        EXPECT_EQ(cmd->pending, 1 + total);
        std::vector<uint32_t> heap;
        bool inline_linked = false;
        for (cmarp_dependency_block *b = cmd->blocks; b != nullptr; b = b->next) {
            if (b == &cmd->inline_block) {
                inline_linked = true;
                EXPECT_EQ(b->heap, 0u);
            } else {
                EXPECT_EQ(b->heap, 1u);
                heap.push_back(b->count);
            }
        }
        EXPECT_EQ(heap, c.heap_blocks);
        // The inline block is part of the command and joins the chain only once it holds an entry.
        EXPECT_EQ(inline_linked, c.inline_count > 0);
        // None of the events has finished, so cancel must take the command off every waiting list
        // and drop its references. A link left behind would point into a command that is gone.
        cmarp_command_cancel(cmd);
        for (cmar_event *e : all) {
            EXPECT_EQ(e->refcount, 1u);
            EXPECT_EQ(e->waiting.head, nullptr);
            cmar_event_release(e);
        }
    }
}

TEST_F(QueueTest, DependencyOnFinishedEventsAddsNoWait)
{
    struct Case {
        int32_t status;
        uint8_t type;
        uint8_t failed;
    };
    // A failed event marks the command as failed through a data dependency but not through an
    // ordering one. Adding CMAR_DEP_TYPE_NO_ATOM to a data dependency does not change that.
    const Case cases[] = {
        {0, CMAR_DEP_TYPE_DATA, 0},
        {-1, CMAR_DEP_TYPE_DATA, 1},
        {-1, CMAR_DEP_TYPE_ORDER, 0},
        {-1, CMAR_DEP_TYPE_DATA | CMAR_DEP_TYPE_NO_ATOM, 1},
    };
    for (const Case &c : cases) {
        cmar_event *e = cmar_user_event_create(ctx);
        // The event finishes before the dependency is added, so no later completion would ever
        // lower the count. That is why pending must stay at the command's own 1.
        cmar_event_set_status(e, c.status);
        cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_DEPENDENCIES);
        ASSERT_EQ(cmarp_command_add_dependencies(cmd, 1, &e, c.type, 0), 0u);
        EXPECT_EQ(cmd->pending, 1u);
        EXPECT_EQ(cmd->failed, c.failed);
        cmarp_command_cancel(cmd);
        EXPECT_EQ(e->refcount, 1u);
        cmar_event_release(e);
    }
}

TEST_F(QueueTest, OutOfMemoryLeavesTheQueueUnchanged)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    Job first = {1, 0};
    // Gives the queue a last event, so the failing calls below have an implicit dependency as well
    // as the explicit one.
    cmar_event *e1 = enqueue(q, &first);
    cmar_event *deps_on = cmar_user_event_create(ctx);
    cmar_dependency_list *deps = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cmar_dependency_list_add(deps, deps_on, CMAR_DEP_TYPE_DATA), 0u);
    // Command, event, then the implicit dependency is inline: fail the
    // command and then the event.
    cmarp_mem_fault_hook = fail_countdown;
    for (int nth = 1; nth <= 2; nth++) {
        g_countdown = nth;
        // A marker value that is compared but never dereferenced. It shows that a failed enqueue
        // does not write to its output.
        cmar_event *out = reinterpret_cast<cmar_event *>(1);
        Job j = {9, 0};
        EXPECT_EQ(cmar_enqueue_work(q, exec.executor, &j, deps, nullptr, nullptr, &out), 2u) << nth;
        EXPECT_EQ(out, reinterpret_cast<cmar_event *>(1));
        EXPECT_EQ(q->last_event, e1);
        // The failed call must leave no waiter on the explicit dependency and no extra reference,
        // or a later completion would reach a command that was never queued.
        EXPECT_EQ(deps_on->waiting.head, nullptr);
        EXPECT_EQ(deps_on->refcount, 2u); // the test's and the list's
    }
    // Removed before finish, which has to allocate a barrier.
    cmarp_mem_fault_hook = nullptr;
    cmar_dependency_list_release(deps);
    EXPECT_EQ(cmar_queue_finish(q), 0u);
    EXPECT_EQ(cmar_event_wait(e1), 0);
    // Job 9 does not appear, so neither failed attempt left a command in the queue.
    EXPECT_EQ(exec.tags(), std::vector<int>{1});
    cmar_event_release(e1);
    cmar_event_release(deps_on);
    cmar_queue_release(q);
}

TEST_F(QueueTest, ReleasingAQueueSubmitsItsUnflushedWork)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    exec.hold = true;
    Job a = {1, 0};
    cmar_event *ea = enqueue(q, &a);
    // Belongs to the batch that is not yet flushed. Writing all 100 bytes lets a sanitizer notice
    // a block that is too small.
    void *memory = cmar_queue_alloc_command_memory(q, 100);
    ASSERT_NE(memory, nullptr);
    memset(memory, 0xab, 100);
    cmar_queue_release(q);
    exec.given.wait();
    // The queue lives on for its batch, but takes no new work.
    Job b = {2, 0};
    cmar_event *eb = reinterpret_cast<cmar_event *>(1);
    EXPECT_EQ(cmar_enqueue_work(q, exec.executor, &b, nullptr, nullptr, nullptr, &eb), 3u);
    EXPECT_EQ(eb, reinterpret_cast<cmar_event *>(1));
    EXPECT_EQ(cmar_enqueue_marker(q, 0, nullptr, nullptr, nullptr), 3u);
    // Has to come after the refused calls above: the held batch is what keeps the released queue
    // in memory, so q must not be used once it completes.
    exec.complete_held(ctx, exec.held.back(), 0);
    EXPECT_EQ(cmar_event_wait(ea), 0);
    EXPECT_EQ(exec.tags(), std::vector<int>{1});
    cmar_event_release(ea);
    round_trip(); // the queue is freed as its batch retires; sanitizers check
}

// The flush message is queued but the backend could not be woken: the
// failure is reported, yet the batch has left the queue, so a later flush
// does not hand it over a second time, and the next wake-up runs it once.
TEST_F(QueueTest, AFlushWhoseWakeUpFailsCountsAsSent)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    Job a = {1, 0};
    cmar_event *ea = enqueue(q, &a);
    // Makes the wake-up fail after the message is queued. It is set back before the next flush,
    // which has to wake the backend for both batches.
    cmarp_seams_current.wake_fault = [] { return 1u; };
    EXPECT_EQ(cmar_queue_flush(q), 3u);
    cmarp_seams_current.wake_fault = nullptr;
    EXPECT_EQ(q->pending, nullptr);
    EXPECT_EQ(cmar_queue_flush(q), 0u) << "nothing left to flush";
    Job b = {2, 0};
    cmar_event *eb = enqueue(q, &b);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    EXPECT_EQ(cmar_event_wait(eb), 0);
    EXPECT_EQ(cmar_event_wait(ea), 0);
    // Tag 1 appears once and ahead of 2: the batch from the failed flush was neither lost nor
    // repeated, and B still waited for A.
    EXPECT_EQ(exec.tags(), (std::vector<int>{1, 2}));
    cmar_event_release(ea);
    cmar_event_release(eb);
    cmar_queue_release(q);
    round_trip();
}

TEST_F(QueueTest, CommandMemoryLivesInChunksOfItsBatch)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    // Mixes small and large requests, and ends with 0, which still has to return a usable pointer
    // that is not null.
    const uint64_t sizes[] = {1, 8, 4000, 200, 10000, 0};
    std::vector<unsigned char *> blocks;
    for (uint64_t size : sizes) {
        auto *p = static_cast<unsigned char *>(cmar_queue_alloc_command_memory(q, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // Each block is filled with the low byte of its size, for example 0xa0 for 4000 and 0x10
        // for 10000. These differ for all the sizes, so the check after the last allocation finds
        // any overlap.
        memset(p, static_cast<int>(size & 0xff), size);
        blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); i++) {
        for (uint64_t k = 0; k < sizes[i]; k++)
            ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(sizes[i] & 0xff)) << i;
    }
    Job j = {1, 0};
    cmar_event *e = enqueue(q, &j);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // The chunk leaves with the batch, so later requests must not be served from memory that goes
    // away when that batch retires.
    EXPECT_EQ(q->chunk, nullptr);
    EXPECT_EQ(cmar_event_wait(e), 0);
    cmar_event_release(e);
    // A fresh chunk that cannot be had gives NULL and keeps none.
    cmarp_mem_fault_hook = fail_countdown;
    // The queue has no chunk after the flush, so the next request must allocate one, and that is
    // the allocation made to fail.
    g_countdown = 1;
    EXPECT_EQ(cmar_queue_alloc_command_memory(q, 16), nullptr);
    EXPECT_EQ(q->chunk, nullptr);
    cmarp_mem_fault_hook = nullptr;
    EXPECT_NE(cmar_queue_alloc_command_memory(q, 16), nullptr);
    cmar_queue_release(q);
    round_trip();
}

// A soft job may fail without failing its queue.
TEST_F(QueueTest, SoftJobCode20cFailsItsEventButNotItsQueue)
{
    struct Case {
        uint16_t code;
        int32_t status;
        uint8_t failed;
    };
    // Only the pairing of this code with a failure is special: the same -5 under 0x20b marks the
    // queue as failed. The event reports -5 in both cases.
    const Case cases[] = {
        {CMAR_JOB_SOFT_UNFAILING, -5, 0},
        {0x20b, -5, 1},
        {CMAR_JOB_SOFT_UNFAILING, 0, 0},
    };
    for (const Case &c : cases) {
        cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
        auto *soft = static_cast<cmar_soft_job_request *>(cmarp_slab_alloc(&cm()->event_operation_pool));
        memset(soft, 0, sizeof *soft);
        soft->job_code = c.code;
        soft->record.job_chain = 0x1234; // zeroed at commit
        cmar_metadata_list *md = cmar_metadata_list_create(ctx);
        ASSERT_EQ(cmar_metadata_list_set(md, CMAR_SLOT_SOFT_JOB, soft), 0u);
        exec.hold = true;
        cmar_event *e = nullptr;
        ASSERT_EQ(cmar_enqueue_work(q, exec.executor, nullptr, nullptr, nullptr, md, &e), 0u);
        // The list is freed before the flush while soft is still used afterwards, so enqueue must
        // have taken over the slot values, and freeing the list must not free what they point to.
        cmar_metadata_list_free(md);
        ASSERT_EQ(cmar_queue_flush(q), 0u);
        exec.given.wait();
        EXPECT_EQ(exec.records.back(), &soft->record);
        EXPECT_EQ(soft->record.job_chain, 0u);
        exec.complete_held(ctx, exec.held.back(), c.status);
        EXPECT_EQ(cmar_event_wait(e), c.status);
        EXPECT_EQ(cmar_queue_has_failed(q), c.failed) << std::hex << c.code;
        cmar_event_release(e);
        cmar_queue_release(q);
    }
}

TEST_F(QueueTest, EventAndJitJobsCarryTheirRequests)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    exec.hold = true;
    using Enqueue = uint32_t (*)(cmar_queue *, cmar_executor *, cmar_dependency_list *, cmar_callback_list *, uint64_t,
                                 cmar_event **);
    const std::pair<Enqueue, uint16_t> events[] = {
        {cmar_enqueue_event_job_205, 0x205}, {cmar_enqueue_event_job_206, 0x206}, {cmar_enqueue_event_job_207, 0x207}};
    std::vector<cmar_event *> outs;
    for (auto [fn, code] : events) {
        cmar_event *e = nullptr;
        // Adding the code makes each address differ, for example 0xbef105 for 0x205, so requests
        // that were swapped between commands would be noticed.
        ASSERT_EQ(fn(q, exec.executor, nullptr, nullptr, 0xbeef00 + code, &e), 0u);
        outs.push_back(e);
    }
    uint8_t alloc_entries[2 * CMAR_JIT_ALLOC_ENTRY_SIZE];
    for (size_t i = 0; i < sizeof alloc_entries; i++)
        alloc_entries[i] = static_cast<uint8_t>(i);
    const uint8_t ids[3] = {7, 8, 9};
    cmar_event *ea = nullptr, *ef = nullptr;
    ASSERT_EQ(cmar_enqueue_jit_alloc(q, exec.executor, nullptr, alloc_entries, 2, &ea), 0u);
    ASSERT_EQ(cmar_enqueue_jit_free(q, exec.executor, nullptr, ids, 3, &ef), 0u);
    // The count travels in 8 bits.
    EXPECT_EQ(cmar_enqueue_jit_free(q, exec.executor, nullptr, ids, 256, nullptr), 3u);
    outs.push_back(ea);
    outs.push_back(ef);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // The queue is in order and the executor holds, so one command is given at a time and held[i]
    // is the i-th one enqueued. Its request is inspected while it is held; completing it at the
    // end of the round lets the next one through.
    for (size_t i = 0; i < outs.size(); i++) {
        exec.given.wait();
        cmar_event *held = exec.held[i];
        cmar_command *cmd = held->command;
        if (i < 3) {
            auto *request = static_cast<cmar_event_job_request *>(cmd->metadata[CMAR_SLOT_EVENT_JOB]);
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(request->job_code, events[i].second);
            EXPECT_EQ(request->address, 0xbeef00u + events[i].second);
            EXPECT_EQ(exec.records[i], &request->record);
            EXPECT_EQ(cmd->inline_work, 1u);
        } else {
            uint32_t slot = i == 3 ? CMAR_SLOT_JIT_ALLOC : CMAR_SLOT_JIT_FREE;
            auto *request = static_cast<cmar_jit_request *>(cmd->metadata[slot]);
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(exec.records[i], &request->record);
            if (i == 3) {
                EXPECT_EQ(request->count, 2u);
                EXPECT_EQ(memcmp(request->array, alloc_entries, sizeof alloc_entries), 0);
            } else {
                EXPECT_EQ(request->count, 3u);
                EXPECT_EQ(memcmp(request->array, ids, 3), 0);
            }
        }
        exec.complete_held(ctx, held, 0);
        EXPECT_EQ(cmar_event_wait(outs[i]), 0);
    }
    for (cmar_event *e : outs)
        cmar_event_release(e);
    cmar_queue_release(q);
}

TEST_F(QueueTest, CallbacksOfACommandRunAtSubmissionAndCompletion)
{
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    // The mutex is there because callbacks may run on a thread other than the test's.
    struct Seen {
        std::mutex mutex;
        std::vector<std::pair<intptr_t, int32_t>> calls;
    } seen;
    auto record = [](void *event, int32_t status, void *data) {
        (void)event;
        auto *pair = static_cast<std::pair<Seen *, intptr_t> *>(data);
        std::lock_guard<std::mutex> lock(pair->first->mutex);
        pair->first->calls.push_back({pair->second, status});
    };
    std::pair<Seen *, intptr_t> tags[3] = {{&seen, 0}, {&seen, 1}, {&seen, 2}};
    cmar_callback_list *callbacks = cmar_callback_list_get(ctx);
    // Added in the order 2, 0, 1 so that the expected order below can come only from the levels
    // and not from the order of adding.
    ASSERT_EQ(cmar_callback_list_add(callbacks, 2, record, &tags[2]), 0u);
    ASSERT_EQ(cmar_callback_list_add(callbacks, 0, record, &tags[0]), 0u);
    ASSERT_EQ(cmar_callback_list_add(callbacks, 1, record, &tags[1]), 0u);
    Job j = {1, -4};
    cmar_event *e = nullptr;
    ASSERT_EQ(cmar_enqueue_work(q, exec.executor, &j, nullptr, callbacks, nullptr, &e), 0u);
    // Released before the flush, yet the callbacks still run, so the command must keep the entries
    // itself.
    cmar_callback_list_release(callbacks);
    EXPECT_TRUE(seen.calls.empty());
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    EXPECT_EQ(cmar_event_wait(e), -4);
    // Submission runs the "when 0" list; completion hands out the running
    // level on the way down with its own status, then the failure.
    EXPECT_EQ(seen.calls, (std::vector<std::pair<intptr_t, int32_t>>{{0, 2}, {1, 1}, {2, -4}}));
    cmar_event_release(e);
    cmar_queue_release(q);
}

TEST_F(QueueTest, WaitListOnAJobAtomExecutorIsAnEmptyAtomCommand)
{
    cmar_queue *q = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // Elsewhere a wait list is a dependencies-only command, never given.
    cmar_event *user = cmar_user_event_create(ctx);
    cmar_event *e = nullptr;
    ASSERT_EQ(cmar_enqueue_work_with_wait_list(q, exec.executor, 1, &user, nullptr, &e, CMAR_DEP_TYPE_ORDER), 0u);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    round_trip();
    EXPECT_TRUE(still_pending(e));
    cmar_event_set_status(user, 0);
    EXPECT_EQ(cmar_event_wait(e), 0);
    // The command completed through its dependency alone, without being handed to the executor.
    EXPECT_TRUE(exec.tags().empty());
    cmar_event_release(e);
    cmar_event_release(user);

    TestExecutor atoms;
    atoms.create(ctx, CMAR_EXECUTOR_JOB_ATOM);
    atoms.hold = true;
    user = cmar_user_event_create(ctx);
    ASSERT_EQ(cmar_enqueue_work_with_wait_list(q, atoms.executor, 1, &user, nullptr, &e, CMAR_DEP_TYPE_ORDER), 0u);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // The event fails, and the command is still handed over, because its dependency is for
    // ordering only.
    cmar_event_set_status(user, -1);
    atoms.given.wait();
    cmar_command *cmd = atoms.held.back()->command;
    // No job was supplied, so the executor receives the record embedded in the command itself.
    EXPECT_EQ(atoms.records.back(), &cmd->inline_record);
    EXPECT_EQ(cmd->kind, CMAR_COMMAND_WORK);
    atoms.complete_held(ctx, atoms.held.back(), 0);
    // Ordering only: the failure does not pass on.
    EXPECT_EQ(cmar_event_wait(e), 0);
    cmar_event_release(e);
    cmar_event_release(user);
    cmar_queue_release(q);
}

// In real-time mode the flushing thread does the backend's work itself.
TEST_F(QueueTest, RealTimeFlushHandsTheBatchToItsExecutorOnTheCallingThread)
{
    cm()->realtime = 1;
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    Job a = {1, 0}, b = {2, -6};
    cmar_event *ea = enqueue(q, &a);
    cmar_event *eb = enqueue(q, &b);
    ASSERT_EQ(cmar_queue_flush(q), 0u);
    // Given, finished and the next made ready before the flush returned.
    EXPECT_EQ(exec.tags(), (std::vector<int>{1, 2}));
    int32_t status = 0;
    EXPECT_EQ(cmar_event_timed_wait(ea, &status, UINT64_MAX), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cmar_event_wait(eb), -6);
    // Work done on the calling thread must leave no message behind, as no later wake-up is certain
    // to pick it up.
    EXPECT_EQ(cm()->deferred_messages.head, nullptr);
    cmar_event_release(ea);
    cmar_event_release(eb);
    EXPECT_EQ(cmar_queue_finish(q), 0u);
    cmar_queue_release(q);
    exec.given.wait();
    exec.given.wait();
}

// Producers on several threads share an in-order and an out-of-order queue;
// every command completes exactly once and the in-order one keeps order.
TEST_F(QueueTest, ConcurrentProducersCompleteEveryCommandOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    cmar_queue *in_order = cmar_queue_create(ctx, 0, nullptr);
    cmar_queue *ooo = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    // Sized before the threads start, so pointers to the elements stay valid. Each thread writes
    // its own range of 200, so jobs needs no lock.
    std::vector<Job> jobs(kThreads * kPerThread);
    std::vector<std::atomic<int>> done(jobs.size());
    for (auto &d : done)
        d = 0;
    auto bump = [](void *, int32_t, void *third) { static_cast<std::atomic<int> *>(third)->fetch_add(1); };
    // Holds the threads back until all of them exist, which makes their calls overlap more.
    osup_sync_object start;
    ASSERT_EQ(osup_sync_object_init(&start), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            osup_sync_object_wait(&start);
            // Threads 0 and 2 share the in-order queue, 1 and 3 the other one.
            cmar_queue *q = t % 2 == 0 ? in_order : ooo;
            for (int i = 0; i < kPerThread; i++) {
                size_t k = static_cast<size_t>(t * kPerThread + i);
                jobs[k] = {static_cast<int>(k), 0};
                cmar_callback_list *callbacks = cmar_callback_list_get(ctx);
                EXPECT_EQ(cmar_callback_list_add(callbacks, 2, bump, &done[k]), 0u);
                EXPECT_EQ(cmar_enqueue_work(q, exec.executor, &jobs[k], nullptr, callbacks, nullptr, nullptr), 0u);
                cmar_callback_list_release(callbacks);
                // The flushes at 0, 7, 14 and so on do not line up with the markers at 0, 50, 100
                // and 150, so markers land at varying places within a batch. Work after the last
                // flush is left to finish.
                if (i % 7 == 0) {
                    EXPECT_EQ(cmar_queue_flush(q), 0u);
                }
                if (i % 50 == 0) {
                    EXPECT_EQ(cmar_enqueue_marker(q, 0, nullptr, nullptr, nullptr), 0u);
                }
            }
            EXPECT_EQ(cmar_queue_finish(q), 0u);
        });
    }
    osup_sync_object_set_and_broadcast(&start);
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(cmar_queue_finish(in_order), 0u);
    EXPECT_EQ(cmar_queue_finish(ooo), 0u);
    // A lost command would leave 0 here, and one completed twice would show 2.
    for (size_t k = 0; k < done.size(); k++)
        ASSERT_EQ(done[k].load(), 1) << k;
    // Each producer's commands on the in-order queue keep their order.
    std::vector<int> tags = exec.tags();
    // Steps by 2 to cover just the producers of the in-order queue. Dividing a tag by 200 gives
    // its thread, so 405 belongs to thread 2. Order is compared within one thread, since the
    // interleaving between threads is not fixed.
    for (int t = 0; t < kThreads; t += 2) {
        int last = -1;
        for (int tag : tags) {
            if (tag / kPerThread == t) {
                EXPECT_GT(tag, last);
                last = tag;
            }
        }
    }
    EXPECT_EQ(cmar_get_in_flight_count(ctx), 0u);
    cmar_queue_release(in_order);
    cmar_queue_release(ooo);
    // All threads have been joined by now, so none can still be waiting on the object.
    osup_sync_object_term(&start);
}

} // namespace
