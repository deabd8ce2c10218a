// Commands held back behind user events on out-of-order queues: what is
// held, what a marker or barrier waits for, failures passed on, and which
// releases flush their queue.

#include <thread>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_user_event_tracker.h"
#include "tests/cl/vcl_test_commands.h"

namespace {

class VclTrackerTest : public VclCommandTest {
  protected:
    vcl_command_queue *out_of_order() { return queue({CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE}); }
    cl_event marker(vcl_command_queue *q, std::vector<cl_event> waits = {}, bool barrier = false)
    {
        cl_event e = nullptr;
        cl_int error = barrier ? clEnqueueBarrierWithWaitList(q->handle(), static_cast<cl_uint>(waits.size()),
                                                              waits.empty() ? nullptr : waits.data(), &e)
                               : clEnqueueMarkerWithWaitList(q->handle(), static_cast<cl_uint>(waits.size()),
                                                             waits.empty() ? nullptr : waits.data(), &e);
        EXPECT_EQ(error, CL_SUCCESS);
        return keep(e);
    }
    static uint64_t pending(cl_event e) { return event(e)->pending_dependencies; }
    // The same, read under the tracker mutex while another thread releases.
    uint64_t pending_locked(cl_event e)
    {
        vcl_user_event_tracker *tracker = &object(context_)->tracker;
        pthread_mutex_lock(&tracker->mutex);
        const uint64_t count = event(e)->pending_dependencies;
        pthread_mutex_unlock(&tracker->mutex);
        return count;
    }
    // The status of the event's own back-end event, waited for without a
    // flush of its queue.
    static int32_t wait_unflushed(cl_event e) { return event(e)->sbe_event->wait(); }
};

TEST_F(VclTrackerTest, OnlyOutOfOrderQueuesLetIndependentCommandsPass)
{
    cl_event gate = user_event();
    VclHostCount held, free_count;
    vcl_command_queue *ooo = out_of_order();
    cl_event waiting = nullptr, independent = nullptr;
    ASSERT_EQ(cpu_command(ooo, &held, {gate}, &waiting), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(ooo, &free_count, {}, &independent), VCL_STATUS_SUCCESS);
    EXPECT_EQ(pending(waiting), 1u);
    EXPECT_EQ(pending(independent), 0u);
    EXPECT_EQ(ooo->held_back_count, 1u);
    EXPECT_EQ(clWaitForEvents(1, &independent), CL_SUCCESS) << "not delayed by the held-back command";
    EXPECT_EQ(free_count.runs.load(), 1);
    EXPECT_EQ(status_of(waiting), CL_QUEUED);
    EXPECT_EQ(held.runs.load(), 0);

    // An in-order queue submits at once, with the user event as a CMAR
    // dependency that orders what follows.
    vcl_command_queue *in_order = queue();
    VclHostCount first, second;
    cl_event behind = nullptr, after = nullptr;
    ASSERT_EQ(cpu_command(in_order, &first, {gate}, &behind), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(in_order, &second, {}, &after), VCL_STATUS_SUCCESS);
    EXPECT_EQ(pending(behind), 0u);
    ASSERT_EQ(clFlush(in_order->handle()), CL_SUCCESS);
    EXPECT_GT(status_of(after), CL_COMPLETE);
    EXPECT_EQ(second.runs.load(), 0);

    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    const cl_event all[] = {waiting, behind, after};
    EXPECT_EQ(clWaitForEvents(3, all), CL_SUCCESS);
    EXPECT_EQ(held.runs.load(), 1);
    EXPECT_EQ(ooo->held_back_count, 0u);
}

TEST_F(VclTrackerTest, MarkerWithoutWaitListWaitsForEveryHeldBackCommand)
{
    vcl_command_queue *q = out_of_order();
    cl_event gate1 = user_event(), gate2 = user_event();
    VclHostCount c1, c2;
    cl_event k1 = nullptr, k2 = nullptr;
    ASSERT_EQ(cpu_command(q, &c1, {gate1}, &k1), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(q, &c2, {gate2}, &k2), VCL_STATUS_SUCCESS);
    cl_event m = marker(q);
    EXPECT_EQ(pending(m), 2u);
    EXPECT_EQ(event(m)->waits_for_all_held_back, 1u);
    ASSERT_EQ(clSetUserEventStatus(gate1, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &k1), CL_SUCCESS);
    EXPECT_EQ(pending(m), 1u);
    EXPECT_EQ(status_of(m), CL_QUEUED) << "still held";
    ASSERT_EQ(clSetUserEventStatus(gate2, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &m), CL_SUCCESS);
    EXPECT_EQ(status_of(k2), CL_COMPLETE) << "the marker completed after it";
    EXPECT_EQ(c2.runs.load(), 1);
    EXPECT_EQ(q->held_back_head, nullptr);
}

TEST_F(VclTrackerTest, CommandAfterAHeldBackBarrierIsHeldWithoutAWaitList)
{
    vcl_command_queue *q = out_of_order();
    cl_event gate = user_event();
    VclHostCount c1, c2;
    cl_event k1 = nullptr, k2 = nullptr;
    ASSERT_EQ(cpu_command(q, &c1, {gate}, &k1), VCL_STATUS_SUCCESS);
    cl_event b = marker(q, {}, true);
    EXPECT_EQ(q->last_held_back_barrier, event(b));
    ASSERT_EQ(cpu_command(q, &c2, {}, &k2), VCL_STATUS_SUCCESS);
    EXPECT_EQ(pending(k2), 1u) << "behind the barrier";
    ASSERT_EQ(clFlush(q->handle()), CL_SUCCESS);
    EXPECT_EQ(c2.runs.load(), 0);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    const cl_event all[] = {k1, b, k2};
    EXPECT_EQ(clWaitForEvents(3, all), CL_SUCCESS);
    EXPECT_EQ(c2.runs.load(), 1);
    EXPECT_EQ(q->last_held_back_barrier, nullptr);
}

TEST_F(VclTrackerTest, FailedUserEventFailsItsDependentsTransitively)
{
    vcl_command_queue *q = out_of_order();
    cl_event gate = user_event(), other = user_event();
    VclHostCount direct, indirect, unrelated;
    cl_event k1 = nullptr, k2 = nullptr, k3 = nullptr;
    ASSERT_EQ(cpu_command(q, &direct, {gate}, &k1), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(q, &indirect, {k1}, &k2), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(q, &unrelated, {other}, &k3), VCL_STATUS_SUCCESS);
    EXPECT_EQ(pending(k2), 1u) << "behind a held-back command";
    cl_event m = marker(q);
    EXPECT_EQ(pending(m), 3u);
    ASSERT_EQ(clSetUserEventStatus(gate, -1), CL_SUCCESS);
    EXPECT_EQ(status_of(k1), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(status_of(k2), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(status_of(m), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST) << "came after a failed command";
    EXPECT_EQ(clWaitForEvents(1, &k2), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(direct.runs.load(), 0) << "never run";
    EXPECT_EQ(indirect.runs.load(), 0);
    EXPECT_EQ(q->held_back_count, 1u) << "only the unrelated one";
    EXPECT_EQ(status_of(k3), CL_QUEUED);
    ASSERT_EQ(clSetUserEventStatus(other, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &k3), CL_SUCCESS);
    EXPECT_EQ(unrelated.runs.load(), 1);
    EXPECT_EQ(q->held_back_count, 0u);
}

TEST_F(VclTrackerTest, ReleasesBeforeTheLastFlushAreFlushedWithTheirQueue)
{
    vcl_command_queue *q = out_of_order();
    cl_event gate = user_event(), late_gate = user_event();
    VclHostCount early1, early2, late;
    cl_event k1 = nullptr, k2 = nullptr, k3 = nullptr;
    ASSERT_EQ(cpu_command(q, &early1, {gate}, &k1), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(q, &early2, {gate}, &k2), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clFlush(q->handle()), CL_SUCCESS);
    const uint64_t flushed = q->flushed_sequence.load();
    EXPECT_EQ(flushed, event(k2)->sequence);
    ASSERT_EQ(cpu_command(q, &late, {late_gate}, &k3), VCL_STATUS_SUCCESS);
    EXPECT_TRUE(vcl_event_is_flushed(event(k1)));
    EXPECT_FALSE(vcl_event_is_flushed(event(k3)));

    // Held back after the last flush: submitted, its queue left to the
    // application's next flush.
    ASSERT_EQ(clSetUserEventStatus(late_gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(pending(k3), 0u);
    EXPECT_EQ(q->held_back_count, 2u);
    EXPECT_EQ(q->flushed_sequence.load(), flushed) << "the release flushed nothing";

    // Both go in, then their queue is flushed.
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(q->flushed_sequence.load(), event(k3)->sequence) << "the release flushed the queue";
    EXPECT_EQ(wait_unflushed(k1), CL_COMPLETE);
    EXPECT_EQ(wait_unflushed(k2), CL_COMPLETE);
    EXPECT_EQ(wait_unflushed(k3), CL_COMPLETE);
    EXPECT_EQ(early1.runs.load() + early2.runs.load() + late.runs.load(), 3);
    EXPECT_EQ(q->held_back_count, 0u);
}

// The application flushes a queue while another thread's release of its
// held-back command has decided the command is unflushed but not yet
// submitted it: the flush found nothing, so the submission must flush.
TEST_F(VclTrackerTest, AFlushDuringTheReleaseStillSendsTheReleasedCommand)
{
    vcl_command_queue *q = out_of_order(), *other = out_of_order();
    cl_event gate = user_event();
    VclHostCount late, early;
    cl_event k = nullptr, first = nullptr;
    ASSERT_EQ(cpu_command(q, &late, {gate}, &k), VCL_STATUS_SUCCESS);
    ASSERT_EQ(cpu_command(other, &early, {gate}, &first), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clFlush(other->handle()), CL_SUCCESS);
    EXPECT_FALSE(vcl_event_is_flushed(event(k)));
    EXPECT_TRUE(vcl_event_is_flushed(event(first)));

    // The release submits the flushed command first: holding its queue's
    // mutex stops the release between its decisions and the submission of
    // the unflushed one.
    pthread_mutex_lock(&other->mutex);
    std::thread releaser([&] { EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS); });
    // Expectations only until the join: the releaser must not outlive the test.
    EXPECT_TRUE(vcl_test_eventually([&] { return pending_locked(k) == 0 && pending_locked(first) == 0; }));
    EXPECT_EQ(clFlush(q->handle()), CL_SUCCESS);
    EXPECT_TRUE(vcl_event_is_flushed(event(k)));
    pthread_mutex_unlock(&other->mutex);
    releaser.join();

    // Waited for without another flush of its queue.
    EXPECT_EQ(wait_unflushed(first), CL_COMPLETE);
    EXPECT_TRUE(vcl_test_eventually([&] { return late.runs.load() == 1; })) << "the flushed command never ran";
    EXPECT_TRUE(vcl_test_eventually([&] { return status_of(k) == CL_COMPLETE; }));
    EXPECT_EQ(early.runs.load(), 1);
}

TEST_F(VclTrackerTest, HeldBackGpuCommandsGoThroughTheBatchWhenReleased)
{
    vcl_command_queue *q = out_of_order();
    cl_event gate = user_event();
    vcl_test_dispatch *a = dispatch(0), *b = dispatch(1);
    cl_event ka = nullptr, kb = nullptr;
    ASSERT_EQ(gpu_command(q, a, {gate}, &ka), VCL_STATUS_SUCCESS);
    ASSERT_EQ(gpu_command(q, b, {ka}, &kb), VCL_STATUS_SUCCESS);
    EXPECT_EQ(q->pending_batch, nullptr) << "nothing submitted yet";
    EXPECT_EQ(q->gpu_command_count.load(), 0u);
    // The application's wait list is its own again once the enqueue
    // returned: the held-back event keeps a copy with references.
    EXPECT_NE(event(kb)->submission.wait_capacity, 0u);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    const cl_event both[] = {ka, kb};
    EXPECT_EQ(clWaitForEvents(2, both), CL_SUCCESS);
    EXPECT_EQ(q->gpu_command_count.load(), 2u);
    EXPECT_EQ(a->next(), b->first_job()) << "released together into one batch";
}

} // namespace
