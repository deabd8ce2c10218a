// Flushing the GFX queue with fence requests, native fence export, the
// gathering of the streams' events, and the sync records' signalling.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "cmar/src/vexa_cmar_context.h"
#include "tests/gfx/gfx_queue_fixture.h"

namespace {

// Owns a flush request for one test: the record's mutex, its eventfds and whatever fence
// descriptor the record holds at the end. The record points into the storage of `fds`, so the
// vector must not grow and the object must not be copied once it is built.
struct Sync {
    gfx_sync sync = {};
    std::vector<int> fds;
    explicit Sync(uint8_t kind, uint32_t eventfds = 0)
    {
        sync.kind = kind;
        sync.fence_fd = -1;
        pthread_mutex_init(&sync.mutex, nullptr);
        for (uint32_t i = 0; i < eventfds; i++)
            fds.push_back(eventfd(0, EFD_NONBLOCK));
        sync.eventfds = fds.data();
        sync.eventfd_count = eventfds;
    }
    ~Sync()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        if (sync.fence_fd >= 0)
            close(sync.fence_fd);
        pthread_mutex_destroy(&sync.mutex);
    }
};

// Blocks until `fd` is readable; no time limit.
uint64_t ReadBlocking(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, -1), 1);
    uint64_t value = 0;
    EXPECT_EQ(read(fd, &value, sizeof value), 8);
    return value;
}

uint8_t Signalled(gfx_sync *sync)
{
    pthread_mutex_lock(&sync->mutex);
    uint8_t signalled = sync->signalled;
    pthread_mutex_unlock(&sync->mutex);
    return signalled;
}

bool Readable(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The handler type passes a single value and no user pointer, so what the handler saw has to go
// into a global; the test clears it before use.
std::vector<void *> g_slot1;
void RecordSlot1(void *value)
{
    g_slot1.push_back(value);
}

} // namespace

TEST_F(GfxQueueTest, AFlushWithoutRequestHandsTheWorkOn)
{
    Sync unknown(7);
    ASSERT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01)})}), 0u);
    ASSERT_EQ(gfx_queue_flush(&q, &unknown.sync), 0u) << "an unknown kind only flushes";
    EXPECT_EQ(Atoms(1).size(), 1u);
    EXPECT_EQ(unknown.sync.signalled, 0);
}

TEST_F(GfxQueueTest, ASignalRequestIsSignalledOnceTheWorkSoFarCompleted)
{
    // An idle queue (new, or finished since its last command) signals at
    // once, before the flush returns, and closes the old descriptor.
    for (bool after_finish : {false, true}) {
        if (after_finish) {
            ASSERT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01)})}), 0u);
            ASSERT_EQ(gfx_queue_finish(&q), 0u);
        }
        Sync idle(GFX_SYNC_SIGNAL, 1);
        int old = eventfd(0, 0);
        ASSERT_GE(old, 0);
        idle.sync.fence_fd = old;
        ASSERT_EQ(gfx_queue_flush(&q, &idle.sync), 0u);
        EXPECT_EQ(idle.sync.signalled, 1) << after_finish;
        // The -1 also keeps the destructor of `idle` from closing a number it no longer owns.
        EXPECT_EQ(idle.sync.fence_fd, -1);
        // F_GETFD fails with EBADF for a number that is not open, which shows that the flush
        // closed the descriptor and did not just forget it.
        EXPECT_EQ(fcntl(old, F_GETFD), -1) << "closed";
        EXPECT_EQ(errno, EBADF);
        EXPECT_TRUE(NothingPending()) << "no marker";
    }

    // Manual completion keeps the chain running, so the time between flush and signal can be
    // looked at.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    ASSERT_EQ(Submit({List({Chain(GFX_CHAIN_GPU, 0x01)})}), 0u);
    Sync busy(GFX_SYNC_SIGNAL, 2);
    ASSERT_EQ(gfx_queue_flush(&q, &busy.sync), 0u);
    Atoms(1);
    EXPECT_FALSE(Readable(busy.fds[0])) << "the chain still runs";
    EXPECT_EQ(Signalled(&busy.sync), 0);
    // Has to come before the blocking reads: they have no time limit, and nothing else here lets
    // the chain complete.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(ReadBlocking(busy.fds[0]), 1u);
    EXPECT_EQ(ReadBlocking(busy.fds[1]), 1u);
    EXPECT_EQ(Signalled(&busy.sync), 1);
}

TEST_F(GfxQueueTest, ANativeFenceOfAnIdleQueueIsMadeWithoutDependencies)
{
    // EGL's handler of slot 1 stays in place and never sees the queue's
    // semaphore; the device's own slot posts it under OPENGLES's flags.
    cmar_metadata_handler_fn &slot1 = cmarp_get(ctx)->handlers[1][1];
    // `slot1` is a reference into the context's handler table, so assigning to it installs the
    // recorder there, and the saved pointer is needed to put the old handler back.
    cmar_metadata_handler_fn saved = slot1;
    slot1 = RecordSlot1;
    g_slot1.clear();
    EXPECT_EQ(cmarp_get(ctx)->handlers[CMAR_SLOT_BACKEND_SEMAPHORE][1], gfx_device_post_semaphore);

    Sync request(GFX_SYNC_NATIVE_FENCE);
    ASSERT_EQ(gfx_queue_flush(&q, &request.sync), 0u);
    slot1 = saved;
    EXPECT_TRUE(g_slot1.empty());
    ASSERT_GE(request.sync.fence_fd, 0);
    EXPECT_NE(fcntl(request.sync.fence_fd, F_GETFD) & FD_CLOEXEC, 0);
    std::vector<gfx_queue_test::Atom> triggers = AtomsWithCore(gfx_queue_test::kFenceTrigger);
    ASSERT_EQ(triggers.size(), 1u);
    // Atom number 0 stands for no dependency: an idle queue has no event to wait for.
    EXPECT_EQ(triggers[0].atom.pre_deps[0].atom_number, 0u);
    EXPECT_EQ(ReadBlocking(request.sync.fence_fd), 1u) << "signalled as its command completed";
    int value = -1;
    ASSERT_EQ(sem_getvalue(&q.semaphore, &value), 0);
    EXPECT_EQ(value, 0) << "posted once, taken once";
}

TEST_F(GfxQueueTest, ANativeFenceWaitsForEveryStreamsPendingWork)
{
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    // The masks 0x01 and 0x08 put the chains on streams 0 and 3, so two separate completions are
    // pending when the fence is asked for.
    gfx_job_chain *vertex = Chain(GFX_CHAIN_GPU, 0x01);
    gfx_job_chain *compute = Chain(GFX_CHAIN_GPU, 0x08);
    ASSERT_EQ(Submit({List({vertex, compute})}), 0u);
    Sync request(GFX_SYNC_NATIVE_FENCE);
    ASSERT_EQ(gfx_queue_flush(&q, &request.sync), 0u);
    ASSERT_GE(request.sync.fence_fd, 0);
    EXPECT_FALSE(Readable(request.sync.fence_fd)) << "the chains still run";
    std::vector<gfx_queue_test::Atom> triggers = AtomsWithCore(gfx_queue_test::kFenceTrigger);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_NE(triggers[0].atom.pre_deps[0].atom_number, 0u) << "waits for the join of both streams";
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    EXPECT_EQ(ReadBlocking(request.sync.fence_fd), 1u);
}

TEST_F(GfxQueueTest, GatheringDropsFinalEventsAndKeepsTheCoveringOnes)
{
    // The pair takes over the creation reference of `done`; `wide` and `narrow` are retained
    // because the test still needs its own references to complete them at the end.
    cmar_event *done = cmar_user_event_create(ctx);
    ASSERT_EQ(cmar_user_event_set_status(done, 0), 0u);
    cmar_event *wide = cmar_user_event_create(ctx);
    cmar_event *narrow = cmar_user_event_create(ctx);
    q.pairs[0].completion = done;
    q.pairs[0].completion_mask = 0x1;
    cmar_event_retain(wide);
    q.pairs[1].completion = wide;
    q.pairs[1].completion_mask = 0x7;
    cmar_event_retain(narrow);
    q.pairs[2].gate = narrow;
    q.pairs[2].gate_mask = 0x2;
    gfx_gather_record record = {device, nullptr, -1, 0, 0};
    // Stream 0's event is final and drops out. Of the rest, 0x2 & 0x7 is 0x2, so `wide` covers
    // `narrow` and is returned itself, with no join command.
    ASSERT_EQ(gfx_queue_gather_streams(&q, GFX_QUEUE_ALL_STREAMS, &record), 0u);
    EXPECT_EQ(record.event, wide) << "the one pending event that covers the other";
    EXPECT_EQ(q.pairs[0].completion, nullptr);
    EXPECT_EQ(q.pairs[0].completion_mask, 0u);
    EXPECT_EQ(q.pairs[2].gate, narrow) << "pending events stay";
    EXPECT_TRUE(NothingPending());
    cmar_event_release(record.event);

    record.event = nullptr;
    // 0x4 selects stream 2 alone. `wide` on stream 1 would cover `narrow`, so getting `narrow`
    // shows that stream 1 was left out.
    ASSERT_EQ(gfx_queue_gather_streams(&q, 0x4, &record), 0u);
    EXPECT_EQ(record.event, narrow) << "only the streams asked for";
    cmar_event_release(record.event);
    // The queue's pairs still hold both events, so they are completed before the fixture ends the
    // queue.
    for (cmar_event *e : {wide, narrow}) {
        EXPECT_EQ(cmar_user_event_set_status(e, 0), 0u);
        cmar_event_release(e);
    }
}

// Arms an ioctl fault with EINVAL for the queue's setup, so that the queue comes up without a
// stream (`has_stream` is 0).
class GfxQueueNoStreamTest : public GfxQueueTest {
  protected:
    bool InitQueue() override
    {
        EXPECT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 24, EINVAL, 0, 1), 0u);
        return true;
    }
};

TEST_F(GfxQueueNoStreamTest, ANativeFenceWithoutAStreamFailsAndEnqueuesNothing)
{
    ASSERT_EQ(q.has_stream, 0);
    Sync request(GFX_SYNC_NATIVE_FENCE);
    EXPECT_EQ(gfx_queue_flush(&q, &request.sync), 3u);
    EXPECT_EQ(request.sync.fence_fd, -1);
    EXPECT_TRUE(NothingPending());
    // Finishing sends out whatever might have been queued, so the missing trigger atom is not just
    // a matter of timing.
    ASSERT_EQ(gfx_queue_finish(&q), 0u);
    EXPECT_TRUE(AtomsWithCore(gfx_queue_test::kFenceTrigger).empty());
}
