/*
 * Drives a cinstr_timer through registering, starting, stopping and unregistering its slots, and
 * checks the slot states and how often the callback ran. The callback records what it saw in a
 * Fired and signals once the wanted number of calls is reached, so a test waits for that signal
 * instead of sleeping. Fired is shared between the test and the callbacks: the timer pointer, want
 * and the slot number must be in place before the slot is started.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "cinstr/src/vexa_cinstr_internal.h"

namespace {

struct Fired {
    std::atomic<int> count{0};
    int want = 1;
    osup_sync_object done;
    cinstr_timer *timer = nullptr;
    uint32_t slot = 0;
    int32_t state_in_callback = -1;
};

// Stores the state before it counts the call, so a test woken by the count finds state_in_callback
// filled in. Only the call that makes count equal to want signals: with want 3, the first two
// calls and the fourth are silent.
void on_fire(void *user_data)
{
    Fired *f = static_cast<Fired *>(user_data);
    // A periodic slot goes on firing while the test reads what it saw.
    __atomic_store_n(&f->state_in_callback, __atomic_load_n(&f->timer->slots[f->slot].state, __ATOMIC_SEQ_CST),
                     __ATOMIC_SEQ_CST);
    if (f->count.fetch_add(1) + 1 == f->want)
        osup_sync_object_set_and_broadcast(&f->done);
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cinstr_timer_create(&timer_), 0u);
        ASSERT_EQ(osup_sync_object_init(&fired_.done), 0);
        fired_.timer = timer_;
    }
    void TearDown() override
    {
        // The timer goes first, because a callback still under way would use done.
        cinstr_timer_destroy(timer_);
        osup_sync_object_term(&fired_.done);
    }
    // Bounded wait for the callbacks asked for; the bound is no timing check.
    bool wait_fired() { return osup_sync_object_timedwait(&fired_.done, 20000000000ull) == 0; }

    cinstr_timer *timer_ = nullptr;
    Fired fired_;
};

TEST_F(TimerTest, PeriodicSlotKeepsFiringWhileStarted)
{
    fired_.want = 3;
    ASSERT_EQ(cinstr_timer_register(timer_, &fired_.slot, 1, 1, on_fire, &fired_), 0u);
    EXPECT_EQ(fired_.slot, 0u);
    cinstr_timer_start(timer_, fired_.slot);
    ASSERT_TRUE(wait_fired());
    // A periodic slot is armed for its next period before the callback is called, so the callback
    // sees it SCHEDULED. A one-shot slot is by then already back to REGISTERED.
    EXPECT_EQ(__atomic_load_n(&fired_.state_in_callback, __ATOMIC_SEQ_CST), CINSTR_TIMER_SCHEDULED);
    cinstr_timer_stop(timer_, fired_.slot);
    EXPECT_EQ(__atomic_load_n(&timer_->slots[fired_.slot].state, __ATOMIC_SEQ_CST), CINSTR_TIMER_REGISTERED);
    cinstr_timer_unregister(timer_, fired_.slot);
    int after = fired_.count.load();
    // At least 3, since more calls may come in between the third and the stop.
    EXPECT_GE(after, 3);
    EXPECT_EQ(__atomic_load_n(&timer_->slots[fired_.slot].state, __ATOMIC_SEQ_CST), CINSTR_TIMER_FREE);
}

TEST_F(TimerTest, OneShotSlotFiresOnceAndReturnsToRegistered)
{
    ASSERT_EQ(cinstr_timer_register(timer_, &fired_.slot, 1, 0, on_fire, &fired_), 0u);
    cinstr_timer_start(timer_, fired_.slot);
    ASSERT_TRUE(wait_fired());
    EXPECT_EQ(__atomic_load_n(&fired_.state_in_callback, __ATOMIC_SEQ_CST), CINSTR_TIMER_REGISTERED);
    // Started again, it fires again.
    fired_.want = 2;
    // count still stands at 1, so the next call makes it 2 and matches want. Without this clear
    // the wait would return on the signal of the first call.
    osup_sync_object_clear(&fired_.done);
    cinstr_timer_start(timer_, fired_.slot);
    ASSERT_TRUE(wait_fired());
    cinstr_timer_unregister(timer_, fired_.slot);
    EXPECT_EQ(fired_.count.load(), 2);
}

TEST_F(TimerTest, StopBeforeTheDueTimePreventsTheCall)
{
    ASSERT_EQ(cinstr_timer_register(timer_, &fired_.slot, 3600000, 1, on_fire, &fired_), 0u);
    cinstr_timer_start(timer_, fired_.slot);
    cinstr_timer_stop(timer_, fired_.slot);
    // Starting a stopped slot again and unregistering it while scheduled
    // must not leave a call behind either.
    cinstr_timer_start(timer_, fired_.slot);
    cinstr_timer_unregister(timer_, fired_.slot);
    EXPECT_EQ(fired_.count.load(), 0);
}

TEST_F(TimerTest, SlotsAreTakenLowestFirstAndReused)
{
    uint32_t slots[CINSTR_TIMER_SLOT_COUNT];
    for (uint32_t i = 0; i < CINSTR_TIMER_SLOT_COUNT; i++) {
        ASSERT_EQ(cinstr_timer_register(timer_, &slots[i], 1000, 1, on_fire, &fired_), 0u);
        EXPECT_EQ(slots[i], i);
    }
    cinstr_timer_unregister(timer_, slots[5]);
    uint32_t again = 99;
    ASSERT_EQ(cinstr_timer_register(timer_, &again, 1000, 1, on_fire, &fired_), 0u);
    EXPECT_EQ(again, 5u);
    // slots[5] still holds 5, the number that was given out again, so this loop frees the reused
    // slot too.
    for (uint32_t i = 0; i < CINSTR_TIMER_SLOT_COUNT; i++)
        cinstr_timer_unregister(timer_, slots[i]);
}

TEST_F(TimerTest, ZeroPeriodDoesNotStarveTheThread)
{
    // A zero period is treated as the shortest one: the callback runs, and
    // stop and unregister still get through.
    fired_.want = 5;
    ASSERT_EQ(cinstr_timer_register(timer_, &fired_.slot, 0, 1, on_fire, &fired_), 0u);
    cinstr_timer_start(timer_, fired_.slot);
    ASSERT_TRUE(wait_fired());
    cinstr_timer_stop(timer_, fired_.slot);
    cinstr_timer_unregister(timer_, fired_.slot);
    EXPECT_EQ(__atomic_load_n(&timer_->slots[fired_.slot].state, __ATOMIC_SEQ_CST), CINSTR_TIMER_FREE);
}

} // namespace
