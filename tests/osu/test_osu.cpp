/*
 * Checks the OS layer's time, semaphore, event, thread, mutex, library-loading and unload-callback
 * calls, mainly through return codes where 0 is success and 1 a time-out or failure;
 * osup_thread_data_set instead returns 1 on success. Thread tests hand results back through a
 * struct, an atomic or the join value and read them after the join. Unload tests run in a child
 * process, which reports the callback order on stderr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "osu/platform_dummy/vexa_osu.h"

namespace {

TEST(OsuDeadline, CarriesNanosecondsIntoSeconds)
{
    struct Case {
        long now_s, now_ns;
        uint64_t timeout;
        long want_s, want_ns;
    };
    // In the first case 5 + 999999999 = 1000000004 ns is over a second, so the sum becomes 10 + 1
    // + 1 = 12 s and 4 ns. The second case stops at 999999999 ns, the largest value tv_nsec may
    // hold, and must not carry.
    const Case cases[] = {
        {10, 5, 1999999999ull, 12, 4},   {10, 0, 1999999999ull, 11, 999999999}, {10, 1, 999999999ull, 11, 0},
        {7, 999999999, 0, 7, 999999999}, {0, 500000000, 500000000ull, 1, 0},
    };
    for (const Case &c : cases) {
        struct timespec now = {c.now_s, c.now_ns};
        struct timespec d = osupp_deadline_add(now, c.timeout);
        EXPECT_EQ(d.tv_sec, c.want_s) << c.now_s << "." << c.now_ns << " + " << c.timeout;
        EXPECT_EQ(d.tv_nsec, c.want_ns) << c.now_s << "." << c.now_ns << " + " << c.timeout;
    }
}

TEST(OsuSemaphore, WaitsTakeAndTimeOut)
{
    sem_t sem;
    ASSERT_EQ(osup_sem_init(&sem, 1), 0);
    EXPECT_EQ(osup_sem_trywait(&sem), 0);
    // The count of 1 was taken by the call above, so this one and the timed wait find 0 and report
    // 1.
    EXPECT_EQ(osup_sem_trywait(&sem), 1);
    EXPECT_EQ(osup_sem_timedwait(&sem, 1000000), 1);
    EXPECT_EQ(osup_sem_post(&sem), 0);
    EXPECT_EQ(osup_sem_timedwait(&sem, 1000000), 0);
    EXPECT_EQ(osup_sem_post(&sem), 0);
    EXPECT_EQ(osup_sem_wait(&sem), 0);
    EXPECT_EQ(osup_sem_term(&sem), 0);
}

TEST(OsuSyncObject, ManualResetSemantics)
{
    osup_sync_object obj;
    ASSERT_EQ(osup_sync_object_init(&obj), 0);
    EXPECT_EQ(obj.signalled, 0);
    EXPECT_EQ(osup_sync_object_timedwait(&obj, 0), 1);
    EXPECT_EQ(osup_sync_object_timedwait(&obj, 2000000), 1);

    osup_sync_object_set_and_broadcast(&obj);
    // A second set leaves signalled at 1: the object holds a flag, not a count of broadcasts.
    osup_sync_object_set_and_broadcast(&obj);
    EXPECT_EQ(obj.signalled, 1);
    // Stays set: every wait returns at once, a zero time-out included.
    EXPECT_EQ(osup_sync_object_timedwait(&obj, 0), 0);
    osup_sync_object_wait(&obj);
    EXPECT_EQ(osup_sync_object_timedwait(&obj, 0), 0);

    osup_sync_object_clear(&obj);
    osup_sync_object_clear(&obj);
    EXPECT_EQ(obj.signalled, 0);
    EXPECT_EQ(osup_sync_object_timedwait(&obj, 0), 1);
    osup_sync_object_term(&obj);
}

TEST(OsuSyncObject, BroadcastWakesEveryWaiter)
{
    osup_sync_object obj;
    ASSERT_EQ(osup_sync_object_init(&obj), 0);
    std::atomic<int> woken{0};
    struct Arg {
        osup_sync_object *obj;
        std::atomic<int> *woken;
    } arg = {&obj, &woken};
    pthread_t t[4];
    for (pthread_t &th : t) {
        ASSERT_EQ(osup_thread_create(
                      &th,
                      [](void *p) -> void * {
                          auto *a = static_cast<Arg *>(p);
                          osup_sync_object_wait(a->obj);
                          a->woken->fetch_add(1);
                          return nullptr;
                      },
                      &arg),
                  0);
    }
    // Some threads may not have reached their wait yet. They still get through, because the object
    // stays set and a late wait returns at once.
    osup_sync_object_set_and_broadcast(&obj);
    for (pthread_t &th : t)
        pthread_join(th, nullptr);
    EXPECT_EQ(woken.load(), 4);
    osup_sync_object_term(&obj);
}

TEST(OsuThread, NamesAreTruncatedToTheBuffer)
{
    struct Result {
        char full[32];
        char four[4];
        char one[1];
    } r;
    // Filled with 'x' so that a missing terminator shows up in the checks.
    memset(&r, 'x', sizeof r);
    pthread_t t;
    ASSERT_EQ(osup_thread_create(
                  &t,
                  [](void *p) -> void * {
                      auto *res = static_cast<Result *>(p);
                      // Linux keeps 15 characters of a thread name plus the terminator, so the
                      // full buffer gets vexa-name-longe; four bytes hold vex and a NUL, one byte
                      // just the NUL. This happens on a thread of its own, so the test runner's
                      // name stays as it is.
                      osup_thread_setname("vexa-name-longer-than-15");
                      osup_thread_getname(res->full, sizeof res->full);
                      osup_thread_getname(res->four, sizeof res->four);
                      osup_thread_getname(res->one, sizeof res->one);
                      osup_thread_getname(nullptr, 16);
                      return nullptr;
                  },
                  &r),
              0);
    pthread_join(t, nullptr);
    EXPECT_STREQ(r.full, "vexa-name-longe");
    EXPECT_STREQ(r.four, "vex");
    EXPECT_EQ(r.one[0], 0);
}

// Global because the exit callback is a lambda without captures, and atomic because the exiting
// thread writes it.
std::atomic<void *> g_callback_data;

TEST(OsuThread, DataAndExitCallback)
{
    EXPECT_EQ(osup_thread_data_get(), nullptr);
    osup_thread_callback_set([](void *data) { g_callback_data = data; });
    static int marker;
    pthread_t t;
    ASSERT_EQ(osup_thread_create(
                  &t,
                  [](void *) -> void * {
                      if (osup_thread_data_set(&marker) != 1)
                          return nullptr;
                      return osup_thread_data_get();
                  },
                  nullptr),
              0);
    void *ret = nullptr;
    pthread_join(t, &ret);
    EXPECT_EQ(ret, &marker);
    EXPECT_EQ(g_callback_data.load(), &marker);
    osup_thread_callback_unset();
    EXPECT_EQ(osup_thread_data_get(), nullptr);
}

TEST(OsuMisc, StaticMutexesCoresAndLoading)
{
    for (uint32_t i = 0; i < OSUP_STATIC_MUTEX_COUNT; i++) {
        pthread_mutex_t *m = osup_mutex_static_get(i);
        ASSERT_NE(m, nullptr);
        if (i > 0) {
            EXPECT_NE(m, osup_mutex_static_get(i - 1));
        }
    }
    EXPECT_EQ(osup_mutex_lock(osup_mutex_static_get(13)), 0);
    EXPECT_EQ(osup_mutex_unlock(osup_mutex_static_get(13)), 0);
    EXPECT_GE(osup_get_number_of_cpu_cores(), 1);
    EXPECT_EQ(osupp_alloc_fd_get(), -1);

    // A non-null start value, so the check below shows that a failed open clears the handle.
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(osup_dlopen(&h, "/nonexistent/libnothing.so"), 1);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(osup_dlopen(&h, "libc.so.6"), 0);
    void *sym = nullptr;
    EXPECT_EQ(osup_dlsym(&sym, &h, "strlen"), 0);
    EXPECT_NE(sym, nullptr);
    EXPECT_EQ(osup_dlsym(&sym, &h, "vexa_no_such_symbol_anywhere"), 1);
    EXPECT_EQ(osup_dlclose(&h), 0);
}

// Unload runs once per process, so each case runs in a child.
std::string g_order;
void record_a(void *)
{
    g_order += 'A';
}
void record_b(void *)
{
    g_order += 'B';
}
void record_c(void *d)
{
    g_order += static_cast<const char *>(d);
}

void unload_in_reverse_order()
{
    osup_register_unload_callback(record_a, nullptr);
    osup_register_unload_callback(record_b, nullptr);
    osup_register_unload_callback(record_c, const_cast<char *>("C"));
    osupp_library_unload();
    // The second unload must run nothing, or the order would read CBACBA.
    osupp_library_unload();
    fprintf(stderr, "order=%s\n", g_order.c_str());
    // _exit skips the static destructors and exit handlers inherited from the test process, so
    // nothing else runs after the order is printed.
    _exit(0);
}

void unload_after_deregistration()
{
    static char c1[] = "1", c2[] = "2";
    osup_register_unload_callback(record_c, c1);
    osup_register_unload_callback(record_a, nullptr);
    osup_register_unload_callback(record_c, c1);
    osup_register_unload_callback(record_c, c2);
    // Matches on function and data together and drops both c1 nodes. The callbacks left are
    // record_a and then record_c with c2, which run backwards as 2A.
    osup_deregister_unload_callback(record_c, c1);
    osupp_library_unload();
    fprintf(stderr, "order=%s\n", g_order.c_str());
    _exit(0);
}

TEST(OsuUnloadDeathTest, CallbacksRunInReverseRegistrationOrder)
{
    EXPECT_EXIT(unload_in_reverse_order(), ::testing::ExitedWithCode(0), "order=CBA\n");
}

TEST(OsuUnloadDeathTest, DeregisterRemovesEveryMatchingNode)
{
    EXPECT_EXIT(unload_after_deregistration(), ::testing::ExitedWithCode(0), "order=2A\n");
}

} // namespace
