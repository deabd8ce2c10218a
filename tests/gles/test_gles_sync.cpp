// Sync objects: the events they cover, their waits and their errors. GPU
// work is a user event the test completes by hand.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "memory/vexa_cmem.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Runs the sync entry points on a real context, with user events standing in for GPU work.
// submit() puts an unfinished event on the context's in-flight list, a fence takes its event from
// that list, and the test decides when the fence signals by setting the work's status to 0 for
// done or below 0 for failed. Results come back through the handle, the pending error and the list
// itself. Fault and step hooks are set without naming a context, so teardown clears them for the
// next test.
class GlesSyncTest : public KgateTest {
  protected:
    // The device has to be added before a device context is made on it, and the context comes
    // last. A failed ASSERT here skips the test body but not TearDown, which is why TearDown
    // checks both pointers for null.
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        ctx_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
    }

    // Undoes SetUp in reverse. The context may be destroyed while its work is unfinished; the work
    // is completed and released after it, and the device context the events were created on goes
    // last.
    void TearDown() override
    {
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        for (cmar_event *event : work_) {
            // Only a status above 0 is still open. Events that a test completed with 0 or failed
            // with -1 are left as they are and just released.
            if (cmar_event_get_status(event) > 0)
                cmar_event_set_status(event, 0);
            cmar_event_release(event);
        }
        if (device_ != nullptr)
            cctx_release(device_);
        glesp_sync_set_fault_hook(nullptr);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // Submitted GPU work of the context that has not completed.
    cmar_event *submit()
    {
        // The reference from creation belongs to work_ and is dropped in TearDown. The in-flight
        // list takes one of its own.
        cmar_event *event = cmar_user_event_create(device_);
        // 2 is above 0, so the event counts as unfinished and the list keeps it.
        EXPECT_EQ(cmar_user_event_set_status(event, 2), 0u);
        EXPECT_EQ(gles_context_add_inflight_event(ctx_, event), 0u);
        work_.push_back(event);
        return event;
    }

    // Looks the handle up under the share group's sync mutex, but returns the pointer after
    // unlocking and adds no reference here. It is good only while the name, or a reference the
    // test takes, keeps the sync alive.
    gles_sync *object(GLsync handle)
    {
        pthread_mutex_lock(&ctx_->share_group->syncs.mutex);
        gles_sync *sync = gles_sync_lookup(ctx_, reinterpret_cast<uintptr_t>(handle));
        pthread_mutex_unlock(&ctx_->share_group->syncs.mutex);
        return sync;
    }

    GLint status_of(GLsync handle)
    {
        // -1 is neither GL_SIGNALED nor GL_UNSIGNALED, so a query that fails and writes nothing
        // cannot pass for an answer.
        GLint value = -1;
        gles_get_synciv(ctx_, handle, GL_SYNC_STATUS, 1, nullptr, &value);
        return value;
    }

    // A wait with time to spare once the covered work is done: the
    // completion, run on the command runtime's thread, may reach the sync
    // before the wait looks at it.
    static bool waits_satisfied(GLenum result)
    {
        return result == GL_CONDITION_SATISFIED || result == GL_ALREADY_SIGNALED;
    }

    // The pending error's enum and message, cleared.
    std::pair<GLenum, uint32_t> error()
    {
        uint32_t message = 0;
        // The message is read first because gles_get_error clears the pending error.
        gles_get_pending_error(ctx_, nullptr, &message);
        GLenum e = gles_get_error(ctx_);
        // With no error pending the message is forced to 0, so a case without an error can be
        // compared with the plain pair of GL_NO_ERROR and 0.
        return {e, e == GL_NO_ERROR ? 0u : message};
    }

    // Copies the listed pointers in list order without taking references. Comparing two results
    // therefore checks order and duplicates as well as membership.
    std::vector<cmar_event *> inflight()
    {
        auto *events = static_cast<cmar_event **>(ctx_->inflight_events.data);
        return std::vector<cmar_event *>(events, events + ctx_->inflight_events.count);
    }

    // The arguments are valid ones, so a null handle from here means that creation itself failed.
    GLsync fence() { return gles_fence_sync(ctx_, GL_SYNC_GPU_COMMANDS_COMPLETE, 0, 1); }

    cctx_device_context *device_ = nullptr;
    // A test that destroys the context itself must set this to null, or TearDown would destroy it
    // a second time.
    gles_context *ctx_ = nullptr;
    // Holds one reference for each event until TearDown, so a test may still set or read an event
    // after the in-flight list has dropped it.
    std::vector<cmar_event *> work_;
};

TEST_F(GlesSyncTest, AFenceOnAnIdleContextIsSignalledAtOnce)
{
    GLsync handle = fence();
    ASSERT_NE(handle, nullptr);
    // With nothing in flight the fence takes the context's own user_event, which is already
    // complete, so the sync is born signalled.
    EXPECT_EQ(gles_sync_get_event(object(handle)), ctx_->user_event);
    EXPECT_EQ(status_of(handle), GL_SIGNALED);
    EXPECT_EQ(gles_client_wait_sync(ctx_, handle, 0, 0, 1), static_cast<GLenum>(GL_ALREADY_SIGNALED));
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_NO_ERROR));
    gles_delete_sync(ctx_, handle);
}

TEST_F(GlesSyncTest, TwoFencesWithNoWorkBetweenCoverTheSameEvent)
{
    cmar_event *work = submit();
    GLsync first = fence();
    GLsync second = fence();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // One event is taken as it is: no merge command.
    EXPECT_EQ(gles_sync_get_event(object(first)), work);
    EXPECT_EQ(gles_sync_get_event(object(second)), work);
    // Making a fence does not use up the list: the event stays on it, which is how the second
    // fence came to cover the same work.
    EXPECT_EQ(inflight(), std::vector<cmar_event *>{work});
    // A timeout of 0 only polls. An unfinished sync answers GL_TIMEOUT_EXPIRED, which is not an
    // error.
    EXPECT_EQ(gles_client_wait_sync(ctx_, first, 0, 0, 1), static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
    EXPECT_EQ(status_of(second), GL_UNSIGNALED);

    cmar_event_set_status(work, 0);
    // Both syncs share the one event, so a single completion signals both. No merge command is
    // involved, so the status can be checked without a wait.
    EXPECT_EQ(status_of(first), GL_SIGNALED);
    EXPECT_EQ(gles_client_wait_sync(ctx_, second, GL_SYNC_FLUSH_COMMANDS_BIT, 0, 1),
              static_cast<GLenum>(GL_ALREADY_SIGNALED));
    gles_delete_sync(ctx_, first);
    gles_delete_sync(ctx_, second);
}

// The in-flight list holds one reference per listed event: an event that is
// done when added is not listed, one added twice is listed once, and one
// that completed is shed and given back when the next is added.
TEST_F(GlesSyncTest, InflightEventsHoldOneReferenceWhileListed)
{
    struct Case {
        const char *what;
        std::function<std::vector<cmar_event *>(cmar_event *, cmar_event *)> run; // the list expected
        // 1 is the test's own reference alone; 2 adds the one the list holds. An event added twice
        // must end at 2 and not 3, since the second add takes neither a slot nor a reference.
        uint32_t first_refs; // references on the first event afterwards, the test's included
    };
    const Case cases[] = {
        {"done when added",
         [&](cmar_event *first, cmar_event *) {
             // Completed before it is added, so the call succeeds but leaves the event unlisted.
             cmar_event_set_status(first, 0);
             EXPECT_EQ(gles_context_add_inflight_event(ctx_, first), 0u);
             return std::vector<cmar_event *>{};
         },
         1},
        {"added twice",
         [&](cmar_event *first, cmar_event *) {
             EXPECT_EQ(gles_context_add_inflight_event(ctx_, first), 0u);
             EXPECT_EQ(gles_context_add_inflight_event(ctx_, first), 0u);
             return std::vector<cmar_event *>{first};
         },
         2},
        {"shed once done",
         [&](cmar_event *first, cmar_event *second) {
             EXPECT_EQ(gles_context_add_inflight_event(ctx_, first), 0u);
             // Completed while listed. The add of the second event is what removes it and gives
             // its reference back.
             cmar_event_set_status(first, 0);
             EXPECT_EQ(gles_context_add_inflight_event(ctx_, second), 0u);
             return std::vector<cmar_event *>{second};
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cmar_event *first = cmar_user_event_create(device_);
        cmar_event *second = cmar_user_event_create(device_);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        EXPECT_EQ(inflight(), c.run(first, second));
        EXPECT_EQ(__atomic_load_n(&first->refcount, __ATOMIC_ACQUIRE), c.first_refs);
        // Empty the list again for the next case.
        for (cmar_event *event : {first, second}) {
            if (cmar_event_get_status(event) > 0)
                cmar_event_set_status(event, 0);
        }
        // Finished events leave the list when another is added, so a third event is needed to push
        // out the first two. Afterwards it is the only one listed.
        cmar_event *later = cmar_user_event_create(device_);
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(gles_context_add_inflight_event(ctx_, later), 0u);
        EXPECT_EQ(inflight(), std::vector<cmar_event *>{later});
        EXPECT_EQ(__atomic_load_n(&first->refcount, __ATOMIC_ACQUIRE), 1u) << "given back";
        EXPECT_EQ(__atomic_load_n(&second->refcount, __ATOMIC_ACQUIRE), 1u) << "given back";
        // Completed here so that the next case's first add sheds it and that case's expected list
        // starts clean. work_ takes over the test's reference.
        cmar_event_set_status(later, 0);
        work_.push_back(later);
        cmar_event_release(first);
        cmar_event_release(second);
    }
}

TEST_F(GlesSyncTest, ThreeInflightEventsMergeIntoOneCommand)
{
    cmar_event *a = submit();
    cmar_event *b = submit();
    cmar_event *c = submit();
    // A completed event is shed when the next one is added.
    cmar_event_set_status(b, 0);
    cmar_event *d = submit();
    // Four events were submitted, but adding d shed the finished b, which leaves a, c and d.
    EXPECT_EQ(inflight().size(), 3u);

    GLsync handle = fence();
    ASSERT_NE(handle, nullptr);
    cmar_event *merged = gles_sync_get_event(object(handle));
    for (cmar_event *e : {a, c, d})
        EXPECT_NE(merged, e);
    ASSERT_NE(merged->command, nullptr) << "the sync's event is the merge command's";
    // The list now holds only what the sync covers.
    EXPECT_EQ(inflight(), std::vector<cmar_event *>{merged});

    // Finishes two of the three inputs in an order unlike the list's. The merged event has to stay
    // pending until c, the last one, is done.
    cmar_event_set_status(a, 0);
    cmar_event_set_status(d, 0);
    EXPECT_EQ(gles_client_wait_sync(ctx_, handle, 0, 0, 1), static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
    cmar_event_set_status(c, 0);
    // The timeout is in nanoseconds, so this allows up to 10 seconds. It bounds a hang and is no
    // expected duration, as the wait ends when the merge completes.
    EXPECT_TRUE(waits_satisfied(gles_client_wait_sync(ctx_, handle, 0, 10000000000ull, 1)));
    EXPECT_EQ(status_of(handle), GL_SIGNALED);
    gles_delete_sync(ctx_, handle);
}

TEST_F(GlesSyncTest, ImplicitExternalSyncsStartWithTheCoveredWork)
{
    // Finished before the next submit, so adding a sheds it and the sync has exactly one open
    // event to cover.
    cmar_event *done = submit();
    cmar_event_set_status(done, 0);
    cmar_event *a = submit();
    // One event that has not completed is merged for this kind.
    gles_sync *sync = gles_sync_create(ctx_, GLES_SYNC_KIND_EXTERNAL, 1);
    ASSERT_NE(sync, nullptr);
    EXPECT_NE(gles_sync_get_event(sync), a);
    EXPECT_FALSE(gles_sync_is_signaled(sync));
    cmar_event_set_status(a, 0);
    // The merged event completes on the command runtime's thread: the wait
    // may find it done already or block until it is.
    uint32_t waited = gles_sync_client_wait(nullptr, sync, 1, 0, 0, 0);
    EXPECT_TRUE(waited == GLES_SYNC_CONDITION_SATISFIED || waited == GLES_SYNC_ALREADY_SIGNALED) << waited;
    EXPECT_TRUE(gles_sync_is_signaled(sync));
    // This sync was made directly and has no GL handle in the test, so the reference from creation
    // is released by hand instead of through gles_delete_sync.
    gles_sync_release(sync);

    // A completed event is taken as it is.
    sync = gles_sync_create(ctx_, GLES_SYNC_KIND_EXTERNAL, 1);
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(gles_sync_is_signaled(sync));
    gles_sync_release(sync);
}

TEST_F(GlesSyncTest, ACoveredJobThatFailsFailsTimedWaits)
{
    // The job fails once the wait is under way: at the flush it asks for.
    for (uint32_t jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        std::vector<cmar_event *> covered;
        for (uint32_t i = 0; i < jobs; i++)
            covered.push_back(submit());
        GLsync handle = fence();
        // Installed only after fence(), because making a fence flushes the bound framebuffers too.
        // Set earlier, the hook would fail the job before there was a wait to observe it.
        GlesStepRecorder::get().on_call = [&](const std::string &function) {
            if (function == "gles_fb_flush_bound_framebuffers")
                cmar_event_set_status(covered.back(), -1);
        };
        // Completes every job but the last, which the hook fails. With 2 jobs only index 0 is
        // completed; with 1 job the loop does not run.
        for (uint32_t i = 0; i + 1 < jobs; i++)
            cmar_event_set_status(covered[i], 0);
        EXPECT_EQ(gles_client_wait_sync(ctx_, handle, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull, 1),
                  static_cast<GLenum>(GL_WAIT_FAILED));
        // The hook captures covered by reference, and that vector ends with this pass. It has to
        // be removed before then, and before the next pass's fence() flushes.
        GlesStepRecorder::get().on_call = nullptr;
        // The failure still ends the covered work: later waits see it signalled.
        EXPECT_EQ(status_of(handle), GL_SIGNALED);
        EXPECT_EQ(gles_client_wait_sync(ctx_, handle, 0, 1000000000ull, 1), static_cast<GLenum>(GL_ALREADY_SIGNALED));
        gles_delete_sync(ctx_, handle);
    }
}

TEST_F(GlesSyncTest, FinishReturnsOnlyOnceEveryFenceSignalled)
{
    cmar_event *a = submit();
    GLsync first = fence();
    cmar_event *b = submit();
    GLsync second = fence();
    gles_fence_record *record = ctx_->fence_record;
    // Counts fences whose event has not completed. The two fences cover different events: the
    // first takes a as it is, the second covers both a and b.
    EXPECT_EQ(record->pending, 2u);
    int value = -1;
    sem_getvalue(&record->idle, &value);
    EXPECT_EQ(value, 0) << "a waiter blocks while a fence is pending";

    // Looked up before the thread starts, so the thread needs no table lookup. The handles are
    // deleted only after the join, which keeps both pointers good for the thread.
    gles_sync *s1 = object(first);
    gles_sync *s2 = object(second);
    bool both_signalled = false;
    // The thread may reach the wait before, between or after the two completions below. The
    // expectations hold for each of these orders.
    std::thread finisher([&] {
        EXPECT_EQ(gles_context_wait_all_fences(ctx_), 0u);
        // Sampled on the waiting thread as soon as the wait returns. Checked only after the join,
        // a wait that returned too early could be hidden by completions that arrived in the
        // meantime.
        both_signalled = gles_sync_is_signaled(s1) && gles_sync_is_signaled(s2);
    });
    cmar_event_set_status(a, 0);
    cmar_event_set_status(b, 0);
    finisher.join();
    // A plain bool is enough, since join() orders the thread's write before this read.
    EXPECT_TRUE(both_signalled);
    EXPECT_EQ(record->pending, 0u);
    sem_getvalue(&record->idle, &value);
    // The value is 1 and not 2: the semaphore marks the idle state once, not once for each fence,
    // and the finisher's wait has not used it up.
    EXPECT_EQ(value, 1);
    gles_delete_sync(ctx_, first);
    gles_delete_sync(ctx_, second);
}

TEST_F(GlesSyncTest, BadArgumentsSetTheirErrors)
{
    // Unfinished work keeps the live handle unsignalled throughout the cases.
    cmar_event *work = submit();
    GLsync handle = fence();
    GLsync deleted = fence();
    gles_delete_sync(ctx_, deleted);
    ASSERT_EQ(error().first, static_cast<GLenum>(GL_NO_ERROR));
    // Has the live handle's low 32 bits with bit 32 set, so a handle of 1 would become
    // 0x100000001. A lookup that cut the value to 32 bits would wrongly find the live sync.
    GLsync huge =
        reinterpret_cast<GLsync>(static_cast<uintptr_t>(0x100000000ull) + reinterpret_cast<uintptr_t>(handle));
    GLsync never = reinterpret_cast<GLsync>(static_cast<uintptr_t>(77));
    struct Case {
        const char *what;
        std::function<void()> call;
        GLenum error;
        uint32_t message;
    };
    GLenum result = 0;
    // Rows about flags, timeouts, sizes or pnames use the live handle, so the handle cannot be
    // what is refused. Deleting 0 is the one row that must stay silent, as GL requires.
    const Case cases[] = {
        {"fence of another condition", [&] { EXPECT_EQ(gles_fence_sync(ctx_, GL_SYNC_FENCE, 0, 1), nullptr); },
         GL_INVALID_ENUM, 237},
        {"fence with flags", [&] { EXPECT_EQ(gles_fence_sync(ctx_, GL_SYNC_GPU_COMMANDS_COMPLETE, 1, 1), nullptr); },
         GL_INVALID_VALUE, 238},
        {"client wait with flags 2", [&] { result = gles_client_wait_sync(ctx_, handle, 2, 0, 1); }, GL_INVALID_VALUE,
         238},
        {"client wait on a handle above 32 bits", [&] { result = gles_client_wait_sync(ctx_, huge, 0, 0, 1); },
         GL_INVALID_VALUE, 236},
        {"client wait on a deleted name", [&] { result = gles_client_wait_sync(ctx_, deleted, 0, 0, 1); },
         GL_INVALID_VALUE, 236},
        {"server wait with timeout 0", [&] { gles_wait_sync(ctx_, handle, 0, 0, 1); }, GL_INVALID_VALUE, 239},
        {"server wait with flags", [&] { gles_wait_sync(ctx_, handle, 1, GL_TIMEOUT_IGNORED, 1); }, GL_INVALID_VALUE,
         238},
        {"server wait on a name never made", [&] { gles_wait_sync(ctx_, never, 0, GL_TIMEOUT_IGNORED, 1); },
         GL_INVALID_VALUE, 236},
        {"delete of a deleted name", [&] { gles_delete_sync(ctx_, deleted); }, GL_INVALID_VALUE, 236},
        {"delete of a handle above 32 bits", [&] { gles_delete_sync(ctx_, huge); }, GL_INVALID_VALUE, 236},
        {"delete of 0", [&] { gles_delete_sync(ctx_, nullptr); }, GL_NO_ERROR, 0},
        {"query with a negative size", [&] { gles_get_synciv(ctx_, handle, GL_SYNC_STATUS, -1, nullptr, nullptr); },
         GL_INVALID_VALUE, 236},
        {"query of a deleted name", [&] { gles_get_synciv(ctx_, deleted, GL_SYNC_STATUS, 1, nullptr, nullptr); },
         GL_INVALID_VALUE, 236},
        {"query of another pname", [&] { gles_get_synciv(ctx_, handle, GL_SYNC_FENCE, 1, nullptr, nullptr); },
         GL_INVALID_ENUM, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Preset so that rows which are not client waits pass the shared check below. Client-wait
        // rows overwrite it with the value they got back.
        result = GL_WAIT_FAILED;
        c.call();
        EXPECT_EQ(error(), std::make_pair(c.error, c.message));
        // Every failed client wait answers GL_WAIT_FAILED.
        EXPECT_EQ(result, static_cast<GLenum>(GL_WAIT_FAILED));
    }
    // gles_is_sync answers false for bad handles without raising an error; the check after the
    // loop covers all four calls at once.
    for (GLsync bad : {huge, deleted, never, static_cast<GLsync>(nullptr)})
        EXPECT_EQ(gles_is_sync(ctx_, bad), GL_FALSE);
    EXPECT_EQ(gles_is_sync(ctx_, handle), GL_TRUE);
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_NO_ERROR));
    cmar_event_set_status(work, 0);
    gles_delete_sync(ctx_, handle);
}

TEST_F(GlesSyncTest, QueriesAnswerTheFenceAndWriteWhatTheSizeAllows)
{
    // Keeps the fence unsignalled, which the GL_SYNC_STATUS row relies on. work_ holds the event,
    // so the result is not needed.
    submit();
    GLsync handle = fence();
    const struct {
        GLenum pname;
        GLint value;
    } rows[] = {{GL_OBJECT_TYPE, GL_SYNC_FENCE},
                {GL_SYNC_CONDITION, GL_SYNC_GPU_COMMANDS_COMPLETE},
                {GL_SYNC_STATUS, GL_UNSIGNALED},
                {GL_SYNC_FLAGS, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pname);
        // No row expects -7, so an output left unwritten can be told from a written one.
        GLint value = -7;
        GLsizei length = -7;
        // There is room for 4 values, but each of these queries has just one, so the length
        // reports 1.
        gles_get_synciv(ctx_, handle, row.pname, 4, &length, &value);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(length, 1);
        value = -7;
        gles_get_synciv(ctx_, handle, row.pname, 0, &length, &value);
        EXPECT_EQ(value, -7) << "size 0 writes no value";
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_NO_ERROR));
    gles_delete_sync(ctx_, handle);
}

TEST_F(GlesSyncTest, ServerWaitsJoinLaterSyncsAndResourceWrites)
{
    cmar_event *work = submit();
    GLsync handle = fence();
    gles_wait_sync(ctx_, handle, 0, GL_TIMEOUT_IGNORED, 1);
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_NO_ERROR));
    // A server wait returns at once and leaves an event behind in the fence record, for later work
    // and later syncs to depend on. It is a new event, not the covered one.
    cmar_event *waited = ctx_->fence_record->server_wait_event;
    ASSERT_NE(waited, nullptr);
    EXPECT_NE(waited, work);

    cdeps_tracker tracker;
    cdeps_tracker_init(&tracker, device_);
    // Adding the dependency has to act on a tracker in the RENEW state and move it on to RENEWED.
    tracker.state = CDEPS_STATE_RENEW;
    ASSERT_EQ(gles_sync_add_wait_dependency(ctx_, &tracker), 0u);
    EXPECT_EQ(tracker.state, CDEPS_STATE_RENEWED);
    EXPECT_TRUE(gles_tracker_has_dependency_on(&tracker, waited));

    // The next sync covers the server wait.
    GLsync later = fence();
    EXPECT_EQ(status_of(later), GL_UNSIGNALED);
    cmar_event_set_status(work, 0);
    EXPECT_TRUE(waits_satisfied(gles_client_wait_sync(ctx_, later, 0, 10000000000ull, 1)));
    // Waits until no fence is pending, so that the completions have arrived before the server wait
    // is expected to be gone.
    EXPECT_EQ(gles_context_wait_all_fences(ctx_), 0u);
    // Once complete the server wait is dropped.
    ASSERT_EQ(gles_sync_add_wait_dependency(ctx_, &tracker), 0u);
    // The call just above is what lets go of the finished event; completion alone is not relied on
    // to clear the field.
    EXPECT_EQ(ctx_->fence_record->server_wait_event, nullptr);
    cdeps_tracker_term(&tracker);

    // A signalled sync installs nothing.
    gles_wait_sync(ctx_, handle, 0, GL_TIMEOUT_IGNORED, 1);
    EXPECT_EQ(ctx_->fence_record->server_wait_event, nullptr);
    gles_delete_sync(ctx_, handle);
    gles_delete_sync(ctx_, later);
}

TEST_F(GlesSyncTest, ASyncOutlivesItsContextUntilItsWorkCompletes)
{
    cmar_event *work = submit();
    GLsync handle = fence();
    gles_sync *sync = object(handle);
    // Has to come before the context is destroyed, because from then on this reference is what
    // keeps the sync alive for the test.
    gles_sync_retain(sync);
    gles_context_destroy(ctx_);
    ctx_ = nullptr;
    // Destroying the context neither completes the work nor signals the sync early.
    EXPECT_FALSE(gles_sync_is_signaled(sync));
    // The completion now arrives with the context gone, so it has to reach the sync without going
    // through the context.
    cmar_event_set_status(work, 0);
    EXPECT_TRUE(gles_sync_is_signaled(sync));
    // The last reference frees the sync into its pool, and the pool with it.
    gles_sync_release(sync);
}

TEST_F(GlesSyncTest, FailuresOfCreationLeaveNothingBehind)
{
    // Makes one step of creation fail in each pass. Each must end in a null handle and
    // GL_OUT_OF_MEMORY, whatever had been set up before it.
    for (const char *step : {"sync_alloc", "sync_callback", "inflight_grow"}) {
        SCOPED_TRACE(step);
        submit();
        // Static, so that the hook below can use it without a capture; only a lambda without
        // captures converts to a plain function pointer. The assignment is separate because a
        // static's initialiser runs only once.
        static std::string failing;
        failing = step;
        glesp_sync_set_fault_hook([](const char *s) { return failing == s ? 2u : 0u; });
        EXPECT_EQ(fence(), nullptr);
        glesp_sync_set_fault_hook(nullptr);
        EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_OUT_OF_MEMORY), 1u));
        // No name is left that looks like a sync, and no pending sync once
        // the work is done.
        EXPECT_EQ(gles_is_sync(ctx_, reinterpret_cast<GLsync>(static_cast<uintptr_t>(1))), GL_FALSE);
        for (cmar_event *event : work_)
            cmar_event_set_status(event, 0);
        EXPECT_EQ(ctx_->fence_record->pending, 0u);
    }
    // A flush that fails fails the creation too.
    GlesStepRecorder::get().failing.insert("gles_fb_flush_bound_framebuffers");
    EXPECT_EQ(fence(), nullptr);
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_OUT_OF_MEMORY));
}

TEST_F(GlesSyncTest, TheContextModuleUndoesWhatItMade)
{
    // SetUp's context is removed first, and the pointer cleared, so that each attempt below builds
    // a context anew and TearDown sees the final one.
    gles_context_destroy(ctx_);
    ctx_ = nullptr;
    for (const char *step : {"sync_queue", "inflight_init", "fence_record", "fence_semaphore", "sync_pool"}) {
        SCOPED_TRACE(step);
        static std::string failing;
        failing = step;
        glesp_sync_set_fault_hook([](const char *s) { return failing == s ? 2u : 0u; });
        // Whichever step fails, creation answers null and never hands out a partly built context.
        EXPECT_EQ(gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0), nullptr);
        glesp_sync_set_fault_hook(nullptr);
    }
    // Nothing of the failed attempts is in the way of a working context.
    ctx_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(ctx_, nullptr);
    EXPECT_NE(ctx_->sync_queue, nullptr);
    EXPECT_EQ(ctx_->inflight_events.capacity, GLES_SYNC_INFLIGHT_CAPACITY);
    // The new context holds the only reference to its fence record, as no fence has been made yet.
    EXPECT_EQ(ctx_->fence_record->refcount, 1u);
}

// The label callbacks are plain functions with no argument for the test's own data, so they report
// what they saw through globals.
char *g_label_seen = nullptr;
bool g_slot_given = false;

// Stands in for the code that stores a label. A null slot means the handle named no sync.
// Otherwise it puts a copy, terminator included, into the slot from the default heap of the
// current context's device; nothing here frees it, as it goes with the sync.
void set_label(gles_context *, char **slot, const void *label)
{
    g_slot_given = slot != nullptr;
    if (slot == nullptr)
        return;
    auto *text = static_cast<const char *>(label);
    size_t size = strlen(text) + 1;
    *slot =
        static_cast<char *>(cmem_heap_alloc(&cmemp_state(gles_current_context->device_context)->default_heap, size));
    memcpy(*slot, text, size);
}

void get_label(gles_context *, char **slot, int32_t, int32_t *length, char *)
{
    g_slot_given = slot != nullptr;
    // Borrows the pointer in the slot instead of copying the text, so it must be read before the
    // sync is deleted.
    g_label_seen = slot != nullptr ? *slot : nullptr;
    if (length != nullptr)
        *length = 0;
}

TEST_F(GlesSyncTest, LabelsReachTheSyncsSlot)
{
    GLsync handle = fence();
    // set_label takes its heap from the current context and not from its argument, so this must be
    // set before the first label.
    gles_current_context = ctx_;
    gles_sync_set_label(ctx_, handle, "frame fence", set_label);
    EXPECT_TRUE(g_slot_given);
    gles_sync_get_label(ctx_, handle, 0, nullptr, nullptr, get_label);
    ASSERT_NE(g_label_seen, nullptr);
    EXPECT_STREQ(g_label_seen, "frame fence");
    // Does not fit in 32 bits, so it can name no sync.
    GLsync bad = reinterpret_cast<GLsync>(static_cast<uintptr_t>(0x123456789ull));
    gles_sync_set_label(ctx_, bad, "x", set_label);
    // The earlier calls left the flag true. Seeing false proves that the callback still ran for
    // the bad handle, and was given a null slot.
    EXPECT_FALSE(g_slot_given);
    gles_current_context = nullptr;
    // The label goes with the sync.
    gles_delete_sync(ctx_, handle);
}

} // namespace
