/*
 * Moves cmar events through their statuses, by hand or through commands and the backend thread,
 * and checks which callbacks run, in what order, on which thread and with what status. Status
 * counts down: a fresh event reads 3, the values 2 and 1 are intermediate, and 0 or a negative
 * number is final, negative meaning failure. Calls hands its own address to the callbacks, so it
 * must outlive their runs. cmar_event_set_status runs callbacks in the calling thread, while
 * cmar_user_event_set_status leaves them to the backend, so a test has to wait on the event before
 * it reads what was recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cmar/cmar_fixture.h"

namespace {

using cmartest::CmarTest;

// Records (tag, status, thread) of every call.
struct Calls {
    // Guards the two vectors while callbacks append to them. The tests read them without the lock,
    // which holds only once no callback can still be running.
    std::mutex mutex;
    std::vector<std::pair<int, int32_t>> seen;
    std::vector<std::string> threads;
    // The callback interface offers a plain function and two opaque pointers, so the Calls object
    // travels in the first and the tag, packed as an integer, in the third.
    static void record(void *first, int32_t status, void *third)
    {
        auto *calls = static_cast<Calls *>(first);
        std::lock_guard<std::mutex> lock(calls->mutex);
        calls->seen.emplace_back(static_cast<int>(reinterpret_cast<intptr_t>(third)), status);
        calls->threads.push_back(cmartest::thread_name());
    }
    // The ASSERT leaves only this function: a refused registration marks the test as failed, but
    // the caller carries on.
    void add(cmar_event *e, int tag, int32_t at)
    {
        ASSERT_EQ(cmar_event_add_callback_at_status(e, record, this, reinterpret_cast<void *>(intptr_t(tag)), at), 0u);
    }
};

using Seen = std::vector<std::pair<int, int32_t>>;

TEST_F(CmarTest, StatusChangeHandsOutEveryLevelPassed)
{
    struct Case {
        std::vector<int32_t> steps;
        Seen expected; // tag = level registered for
    };
    // One step may cross several levels. From 3 to -5 crosses 2, 1 and 0: the callbacks at 2 and 1
    // are given their own level, and only the one at 0 learns the real status, -5. The step to 2
    // runs a single callback and leaves the other two pending at the release.
    const Case cases[] = {
        {{0}, {{2, 2}, {1, 1}, {0, 0}}},      {{-5}, {{2, 2}, {1, 1}, {0, -5}}},     {{2}, {{2, 2}}},
        {{1, -3}, {{2, 2}, {1, 1}, {0, -3}}}, {{2, 1, 0}, {{2, 2}, {1, 1}, {0, 0}}},
    };
    for (const Case &c : cases) {
        cmar_event *e = cmar_user_event_create(ctx);
        ASSERT_NE(e, nullptr);
        Calls calls;
        // Registered out of order: each level keeps its own list.
        calls.add(e, 0, 0);
        calls.add(e, 1, 1);
        calls.add(e, 2, 2);
        for (int32_t s : c.steps)
            cmar_event_set_status(e, s);
        EXPECT_EQ(calls.seen, c.expected) << "first step " << c.steps[0];
        for (const std::string &t : calls.threads)
            EXPECT_NE(t, cmartest::kBackendThread);
        EXPECT_EQ(cmar_event_get_status(e), c.steps.back());
        cmar_event_release(e);
    }
}

TEST_F(CmarTest, StatusNeverClimbsAndFinalStaysFinal)
{
    cmar_event *e = cmar_user_event_create(ctx);
    Calls calls;
    calls.add(e, 2, 2);
    cmar_event_set_status(e, 1);
    cmar_event_set_status(e, 2);
    EXPECT_EQ(cmar_event_get_status(e), 1);
    // The event is at 1 here, so a callback for level 0 stays pending until the next line.
    calls.add(e, 0, 0);
    cmar_event_set_status(e, 0);
    // Being lower is not enough: -5 is below 0, but 0 is already final, so neither the status nor
    // the callbacks change.
    cmar_event_set_status(e, -5);
    cmar_event_set_status(e, 0);
    EXPECT_EQ(cmar_event_get_status(e), 0);
    EXPECT_EQ(calls.seen, (Seen{{2, 2}, {0, 0}}));
    cmar_event_release(e);
}

TEST_F(CmarTest, LateCallbackRunsAtOnceAndLearnsAFailure)
{
    struct Case {
        int32_t final_status;
        int32_t at;
        int32_t expected;
    };
    // The event is already at or below the level asked for, so registering runs the callback
    // before it returns. It gets the level, not the current status (at 1, a callback for 2 is told
    // 2), except that level 0 reports the true final status.
    const Case cases[] = {
        {-3, 0, -3}, // a completion callback must not report success for a failure
        {-3, 1, 1},  {-3, 2, 2}, {0, 0, 0}, {1, 2, 2}, {1, 1, 1},
    };
    for (const Case &c : cases) {
        cmar_event *e = cmar_user_event_create(ctx);
        cmar_event_set_status(e, c.final_status);
        Calls calls;
        calls.add(e, 7, c.at);
        EXPECT_EQ(calls.seen, (Seen{{7, c.expected}})) << c.final_status << " at " << c.at;
        cmar_event_release(e);
    }
    // Status 3 is reached from the start.
    cmar_event *e = cmar_user_event_create(ctx);
    Calls calls;
    calls.add(e, 3, 3);
    EXPECT_EQ(calls.seen, (Seen{{3, 3}}));
    cmar_event_release(e);
}

// The hook takes no argument, so the test steers it through this flag. Clearing the flag lets
// allocations succeed again with the hook still installed.
bool g_fail_allocations;
bool fail_when_asked()
{
    return g_fail_allocations;
}

TEST_F(CmarTest, FifthCallbackNeedsThePool)
{
    cmar_event *e = cmar_user_event_create(ctx);
    Calls calls;
    g_fail_allocations = true;
    cmarp_mem_fault_hook = fail_when_asked;
    // Four registrations succeed while allocations fail, so the event has room for four records of
    // its own. The fifth needs memory and returns 2.
    for (int i = 0; i < 4; i++)
        calls.add(e, i, 0);
    EXPECT_EQ(cmar_event_add_callback_at_status(e, Calls::record, &calls, reinterpret_cast<void *>(intptr_t(4)), 0),
              2u);
    g_fail_allocations = false;
    calls.add(e, 5, 0);
    calls.add(e, 6, 1);
    cmar_event_set_status(e, 0);
    // Callbacks of one level run in the order they were registered, and higher levels go first:
    // tag 6 came last but runs first. Tag 4, whose registration failed, must not appear.
    EXPECT_EQ(calls.seen, (Seen{{6, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}));
    cmar_event_release(e);
}

TEST_F(CmarTest, DestroyingAnEventReturnsItsPendingRecords)
{
    // Leak checking under the sanitizers catches a pooled record that is
    // not given back.
    cmar_event *e = cmar_user_event_create(ctx);
    Calls calls;
    // Seven records exceed the four that need no allocation, and i % 3 spreads them over all three
    // levels, so the release has both kinds to clear from each list or from the pool.
    for (int i = 0; i < 7; i++)
        calls.add(e, i, i % 3);
    cmar_event_release(e);
    EXPECT_TRUE(calls.seen.empty());
}

struct Dependent {
    cmar_command *command;
    cmar_event *event;
};

// Builds a command that waits for one event, without a queue. The extra reference is taken before
// the command is let go, since it may complete on the backend at any time after that and the
// caller still has to read its event.
Dependent make_dependent(cctx_device_context *ctx, uint32_t kind, cmar_event *on, uint8_t type)
{
    cmar_command *cmd = cmarp_command_create(ctx, kind);
    cmar_event *ev = cmarp_event_create(ctx, cmd);
    cmd->event = ev;
    cmar_event_retain(ev); // the test's own
    EXPECT_EQ(cmarp_command_add_dependencies(cmd, 1, &on, type, 0), 0u);
    // The flush's share: the command is submitted and waits only for `on`.
    cmarp_command_dependency_done(cmd, 1);
    return {cmd, ev};
}

TEST_F(CmarTest, FailureFailsDataDependentsOnly)
{
    struct Case {
        int32_t status;
        uint8_t type;
        int32_t expected;
    };
    // A failed event fails a data dependent with the dependency status, not with its own -5. An
    // order dependent only waits for the end, however it came, and finishes with 0. Adding the
    // NO_ATOM bit does not change how failure is passed on.
    const Case cases[] = {
        {-5, CMAR_DEP_TYPE_DATA, CMAR_STATUS_DEPENDENCY_FAILED},
        {-5, CMAR_DEP_TYPE_ORDER, 0},
        {-5, CMAR_DEP_TYPE_DATA | CMAR_DEP_TYPE_NO_ATOM, CMAR_STATUS_DEPENDENCY_FAILED},
        {0, CMAR_DEP_TYPE_DATA, 0},
    };
    for (const Case &c : cases) {
        cmar_event *on = cmar_user_event_create(ctx);
        Dependent d = make_dependent(ctx, CMAR_COMMAND_DEPENDENCIES, on, c.type);
        // The submission share is gone, so the status can stay at 3 only because the dependency on
        // the other event still counts.
        EXPECT_EQ(cmar_event_get_status(d.event), 3);
        cmar_event_set_status(on, c.status);
        // The dependent becomes ready on the backend thread and finishes there.
        EXPECT_EQ(cmar_event_wait(d.event), c.expected) << "type " << int(c.type) << " status " << c.status;
        EXPECT_EQ(__atomic_load_n(&cm()->in_flight, __ATOMIC_SEQ_CST), 0u);
        cmar_event_release(d.event);
        cmar_event_release(on);
    }
}

TEST_F(CmarTest, UserEventCompletionRunsOnTheBackend)
{
    cmar_event *e = cmar_user_event_create(ctx);
    Calls calls;
    calls.add(e, 2, 2);
    calls.add(e, 0, 0);

    // A refused request returns 3 and leaves the event as it was; an accepted one returns 0.
    EXPECT_EQ(cmar_user_event_set_status(e, 4), 3u); // above the current status
    EXPECT_EQ(cmar_user_event_set_status(e, 2), 0u);
    EXPECT_EQ(cmar_event_get_status(e), 2);
    EXPECT_TRUE(calls.seen.empty()); // intermediate user statuses run nothing
    EXPECT_EQ(cmar_user_event_set_status(e, 1), 0u);
    EXPECT_EQ(cmar_user_event_set_status(e, 2), 3u);

    // The status passes 0 here, so the backend is given both pending callbacks: level 2, crossed
    // earlier without running anything, still reports 2, and level 0 reports -7.
    EXPECT_EQ(cmar_user_event_set_status(e, -7), 0u);
    EXPECT_EQ(cmar_user_event_set_status(e, 0), 3u); // completion already requested
    EXPECT_EQ(cmar_event_wait(e), -7);
    // The wait also waited for the deferred callbacks.
    EXPECT_EQ(calls.seen, (Seen{{2, 2}, {0, -7}}));

    // A command's event is not the caller's to complete.
    cmar_event *on = cmar_user_event_create(ctx);
    Dependent d = make_dependent(ctx, CMAR_COMMAND_DEPENDENCIES, on, CMAR_DEP_TYPE_ORDER);
    EXPECT_EQ(cmar_user_event_set_status(d.event, 0), 3u);
    EXPECT_EQ(cmar_event_get_status(d.event), 3) << "the command still waits";
    EXPECT_EQ(cmar_user_event_set_status(on, 0), 0u);
    EXPECT_EQ(cmar_event_wait(d.event), 0);
    cmar_event_release(d.event);
    cmar_event_release(on);
    for (const std::string &t : calls.threads)
        EXPECT_EQ(t, cmartest::kBackendThread);
    EXPECT_EQ(cmar_user_event_set_status(e, -1), 3u);
    cmar_event_release(e);

    // A completion that took a count from this semaphore and did not post it back would leave the
    // value below 512.
    int value = 0;
    EXPECT_EQ(sem_getvalue(&cm()->completion_throttle, &value), 0);
    EXPECT_EQ(value, 512);
}

TEST_F(CmarTest, TimedWaits)
{
    cmar_event *e = cmar_user_event_create(ctx);
    // 99 is a marker: a wait that times out returns 3 and must not write the status.
    int32_t status = 99;
    EXPECT_EQ(cmar_event_timed_wait(e, &status, 0), 3u);
    EXPECT_EQ(status, 99);
    cmar_event_set_status(e, 1);
    EXPECT_EQ(cmar_event_timed_wait(e, &status, 0), 3u);
    cmar_event_set_status(e, -2);
    EXPECT_EQ(cmar_event_timed_wait(e, &status, 0), 0u);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(cmar_event_timed_wait(e, nullptr, 0), 0u);
    cmar_event_release(e);
}

TEST_F(CmarTest, WaitForEventsGivesTheLowestFinalStatus)
{
    const std::vector<std::vector<int32_t>> cases = {{0, 0}, {0, -5, -2}, {-1}, {}};
    for (const auto &statuses : cases) {
        std::vector<cmar_event *> events;
        int32_t expected = 0;
        for (int32_t s : statuses) {
            events.push_back(cmar_user_event_create(ctx));
            cmar_event_set_status(events.back(), s);
            // The lowest status wins, starting from 0: {0, -5, -2} gives -5, and an empty list
            // gives 0.
            expected = s < expected ? s : expected;
        }
        EXPECT_EQ(cmar_wait_for_events(static_cast<uint32_t>(events.size()), events.data()), expected);
        for (cmar_event *e : events)
            cmar_event_release(e);
    }
}

TEST_F(CmarTest, RunningCommandDefersItsCallbacksUntilTheBackendIsWoken)
{
    cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_WORK);
    cmar_event *e = cmarp_event_create(ctx, cmd);
    cmd->event = e;
    Calls calls;
    calls.add(e, 1, 1);
    calls.add(e, 2, 2);
    calls.add(e, 0, 0);
    // Takes the event from 3 to 1, past levels 2 and 1. Their callbacks are queued, which is why
    // the object below is not yet signalled and a wait of 0 returns 1.
    cmar_command_set_running(cmd);
    EXPECT_EQ(cmar_event_get_status(e), 1);
    EXPECT_EQ(osup_sync_object_timedwait(&cm()->drained, 0), 1);
    ASSERT_EQ(cmarp_eventfd_signal(cm()->callback_fd, 1), 0u);
    // Must come before the records are read, as the backend is still filling them until then.
    osup_sync_object_wait(&cm()->drained);
    EXPECT_EQ(calls.seen, (Seen{{2, 2}, {1, 1}}));
    for (const std::string &t : calls.threads)
        EXPECT_EQ(t, cmartest::kBackendThread);
    // The event's own command reference goes with the command.
    cmarp_event_update_status(e, 0, 0, 1);
    EXPECT_EQ(calls.seen.back(), (std::pair<int, int32_t>{0, 0}));
    // The command was never submitted, so the test gives it back to the pool by hand.
    cmarp_slab_free(&cm()->command_pool, cmd);
}

TEST_F(CmarTest, ForwardEventIsHeldUntilDestruction)
{
    cmar_event *e = cmar_user_event_create(ctx);
    cmar_event *f = cmar_user_event_create(ctx);
    cmar_event_set_forward(e, f);
    // One reference is the test's, the other is held by e.
    EXPECT_EQ(f->refcount, 2u);
    // A dependency on e waits on f.
    cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_DEPENDENCIES);
    cmar_event *ce = cmarp_event_create(ctx, cmd);
    cmd->event = ce;
    ASSERT_EQ(cmarp_command_add_dependencies(cmd, 1, &e, CMAR_DEP_TYPE_DATA, 0), 0u);
    // The command's first inline entry is linked into f's list, so completing f alone releases the
    // command; e is never completed in this test.
    EXPECT_EQ(f->waiting.head, &cmd->inline_block.entries[0].node);
    EXPECT_EQ(e->waiting.head, nullptr);
    cmar_event_retain(ce);
    cmarp_command_dependency_done(cmd, 1);
    cmar_event_set_status(f, -1);
    EXPECT_EQ(cmar_event_wait(ce), CMAR_STATUS_DEPENDENCY_FAILED);
    cmar_event_release(ce);
    cmar_event_release(e);
    EXPECT_EQ(f->refcount, 1u);
    cmar_event_release(f);
}

// Many threads register callbacks and dependencies while others complete
// the events, from the calling thread and through the backend; every
// callback must run exactly once.
TEST_F(CmarTest, ConcurrentCallbacksRunExactlyOnce)
{
    constexpr int kEvents = 64;
    constexpr int kAdders = 4;
    constexpr int kPerAdder = 6;
    std::vector<cmar_event *> events(kEvents);
    for (auto &e : events)
        e = cmar_user_event_create(ctx);
    std::vector<std::atomic<int>> counts(kEvents * kAdders * kPerAdder);
    for (auto &c : counts)
        c = 0;
    osup_sync_object start;
    ASSERT_EQ(osup_sync_object_init(&start), 0);

    // Callbacks for different slots run on several threads at once, hence the atomic counters.
    auto bump = [](void *first, int32_t, void *third) {
        static_cast<std::atomic<int> *>(first)[reinterpret_cast<intptr_t>(third)]++;
    };
    std::vector<std::thread> threads;
    for (int a = 0; a < kAdders; a++) {
        threads.emplace_back([&, a] {
            osup_sync_object_wait(&start);
            cmar_dependency_list *deps = cmar_dependency_list_get(ctx);
            for (int i = 0; i < kEvents; i++) {
                for (int k = 0; k < kPerAdder; k++) {
                    // Gives each registration a slot of its own: event 2, adder 1, k 3 is (2 * 4 +
                    // 1) * 6 + 3 = 57, out of 1536.
                    intptr_t slot = (i * kAdders + a) * kPerAdder + k;
                    EXPECT_EQ(cmar_event_add_callback_at_status(events[i], bump, counts.data(),
                                                                reinterpret_cast<void *>(slot), k % 3),
                              0u);
                }
                EXPECT_EQ(cmar_dependency_list_add(deps, events[i], CMAR_DEP_TYPE_DATA), 0u);
            }
            cmar_dependency_list_release(deps);
        });
    }
    for (int half = 0; half < 2; half++) {
        threads.emplace_back([&, half] {
            osup_sync_object_wait(&start);
            for (int i = half; i < kEvents; i += 2) {
                // Even events go through the calling thread in two steps, so an adder may meet
                // them at 3, at 1 or final. Odd events are completed through the backend.
                if (half == 0) {
                    cmar_event_set_status(events[i], 1);
                    cmar_event_set_status(events[i], -i);
                } else {
                    EXPECT_EQ(cmar_user_event_set_status(events[i], 2), 0u);
                    EXPECT_EQ(cmar_user_event_set_status(events[i], 0), 0u);
                }
            }
        });
    }
    osup_sync_object_set_and_broadcast(&start);
    for (auto &t : threads)
        t.join();
    // Even events end at -i and odd ones at 0, so the lowest status is that of event 62. Waiting
    // here also lets the backend finish its callbacks before the counters are read.
    EXPECT_EQ(cmar_wait_for_events(kEvents, events.data()), -(kEvents - 2));
    for (size_t s = 0; s < counts.size(); s++)
        ASSERT_EQ(counts[s].load(), 1) << "callback " << s;
    for (auto &e : events) {
        // Only the test's reference may be left: the dependency lists and the completions have
        // given theirs back.
        EXPECT_EQ(e->refcount, 1u);
        cmar_event_release(e);
    }
    osup_sync_object_term(&start);
}

} // namespace
