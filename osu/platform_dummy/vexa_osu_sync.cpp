// Mutex wrappers, semaphores and sync objects of the OS-support layer.

#include <errno.h>
#include <time.h>

#include "osu/platform_dummy/vexa_osu.h"

namespace {
// Wraps pthread mutexes and POSIX semaphores behind status codes, and builds a manual-reset event
// from a mutex, a condition variable and a flag. The event's flag is read and written under its
// mutex, and it stays set for later waiters until it is cleared. Timed waits turn a relative
// timeout in nanoseconds into an absolute deadline once, before their loop, so an interrupted or
// spurious wake-up does not lengthen the wait. The deadline's clock has to be the one the wait
// measures against: the wall clock for semaphores, the monotonic clock for sync objects.
constexpr uint64_t osup_ns_per_s = 1000000000ull;
}

// Both nanosecond parts are below one second, so a single carry is enough. From 10 s + 900000000
// ns, a timeout of 1300000000 ns gives 1200000000 ns, which becomes 200000000 ns with a carry, and
// 10 + 1 + 1 = 12 s.
struct timespec osupp_deadline_add(struct timespec now, uint64_t timeout_ns)
{
    uint64_t nsec = static_cast<uint64_t>(now.tv_nsec) + timeout_ns % osup_ns_per_s;
    uint64_t carry = 0;
    if (nsec > osup_ns_per_s - 1) {
        nsec -= osup_ns_per_s;
        carry = 1;
    }
    struct timespec out;
    out.tv_sec = now.tv_sec + static_cast<time_t>(timeout_ns / osup_ns_per_s + carry);
    out.tv_nsec = static_cast<long>(nsec);
    return out;
}

struct timespec osupp_deadline_from_now(clockid_t clock, uint64_t timeout_ns)
{
    struct timespec now;
    clock_gettime(clock, &now);
    return osupp_deadline_add(now, timeout_ns);
}

int osup_mutex_lock(pthread_mutex_t *mutex)
{
    return pthread_mutex_lock(mutex);
}
int osup_mutex_unlock(pthread_mutex_t *mutex)
{
    return pthread_mutex_unlock(mutex);
}
int osup_d_mutex_term(pthread_mutex_t *mutex)
{
    return pthread_mutex_destroy(mutex);
}
int osup_spinlock_lock(pthread_mutex_t *mutex)
{
    return pthread_mutex_lock(mutex);
}
int osup_spinlock_unlock(pthread_mutex_t *mutex)
{
    return pthread_mutex_unlock(mutex);
}
int osup_spinlock_term(pthread_mutex_t *mutex)
{
    return pthread_mutex_destroy(mutex);
}

int osup_sem_init(sem_t *sem, uint32_t value)
{
    return sem_init(sem, 0, value) == 0 ? 0 : 1;
}
int osup_sem_term(sem_t *sem)
{
    return sem_destroy(sem);
}
int osup_sem_post(sem_t *sem)
{
    return sem_post(sem);
}
int osup_sem_trywait(sem_t *sem)
{
    return sem_trywait(sem) == 0 ? 0 : 1;
}

int osup_sem_wait(sem_t *sem)
{
    for (;;) {
        if (sem_wait(sem) == 0)
            return 0;
        // A signal handler can interrupt the wait without a post having arrived, so EINTR waits
        // again; other errors go back as the errno value.
        if (errno != EINTR)
            return errno;
    }
}

int osup_sem_timedwait(sem_t *sem, uint64_t timeout_ns)
{
    // sem_timedwait measures against CLOCK_REALTIME, so a step of the wall clock shifts the
    // timeout.
    struct timespec deadline = osupp_deadline_from_now(CLOCK_REALTIME, timeout_ns);
    for (;;) {
        if (sem_timedwait(sem, &deadline) == 0)
            return 0;
        if (errno != EINTR)
            return 1;
    }
}

int osup_sync_object_init(osup_sync_object *obj)
{
    pthread_condattr_t cattr;
    if (pthread_condattr_init(&cattr) != 0)
        return 1;
    // The timed wait computes its deadline from CLOCK_MONOTONIC; without this attribute the
    // condition would compare it with the wall clock.
    if (pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC) != 0) {
        pthread_condattr_destroy(&cattr);
        return 1;
    }
    pthread_mutexattr_t mattr;
    if (pthread_mutexattr_init(&mattr) != 0) {
        pthread_condattr_destroy(&cattr);
        return 1;
    }
    int status = 1;
    // An error-checking mutex reports a relock by its owner or an unlock by another thread instead
    // of deadlocking or corrupting its state.
    if (pthread_mutexattr_settype(&mattr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
        pthread_cond_init(&obj->cond, &cattr) == 0) {
        if (pthread_mutex_init(&obj->mutex, &mattr) == 0) {
            obj->signalled = 0;
            status = 0;
        } else {
            pthread_cond_destroy(&obj->cond);
        }
    }
    pthread_mutexattr_destroy(&mattr);
    pthread_condattr_destroy(&cattr);
    return status;
}

void osup_sync_object_term(osup_sync_object *obj)
{
    pthread_cond_destroy(&obj->cond);
    pthread_mutex_destroy(&obj->mutex);
}

void osup_sync_object_set_and_broadcast(osup_sync_object *obj)
{
    pthread_mutex_lock(&obj->mutex);
    if (!obj->signalled) {
        obj->signalled = 1;
        pthread_cond_broadcast(&obj->cond);
    }
    pthread_mutex_unlock(&obj->mutex);
}

void osup_sync_object_clear(osup_sync_object *obj)
{
    pthread_mutex_lock(&obj->mutex);
    obj->signalled = 0;
    pthread_mutex_unlock(&obj->mutex);
}

void osup_sync_object_wait(osup_sync_object *obj)
{
    pthread_mutex_lock(&obj->mutex);
    // The loop covers spurious wake-ups, and also a clear that comes between the broadcast and
    // this thread getting the mutex back: the thread then sleeps on.
    while (!obj->signalled)
        pthread_cond_wait(&obj->cond, &obj->mutex);
    pthread_mutex_unlock(&obj->mutex);
}

int osup_sync_object_timedwait(osup_sync_object *obj, uint64_t timeout_ns)
{
    pthread_mutex_lock(&obj->mutex);
    if (obj->signalled) {
        pthread_mutex_unlock(&obj->mutex);
        return 0;
    }
    struct timespec deadline = osupp_deadline_from_now(CLOCK_MONOTONIC, timeout_ns);
    int status = 0;
    while (!obj->signalled) {
        if (pthread_cond_timedwait(&obj->cond, &obj->mutex, &deadline) == ETIMEDOUT) {
            // The mutex is taken again before the timeout is reported, and a set may have slipped
            // in meanwhile; that counts as success.
            status = obj->signalled ? 0 : 1;
            break;
        }
    }
    pthread_mutex_unlock(&obj->mutex);
    return status;
}
