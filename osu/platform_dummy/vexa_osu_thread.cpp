// Threads, thread data, static mutexes and the process start-up/shut-down of
// the OS-support layer.

#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Sets up one thread-specific data slot and a table of static mutexes at start-up, and wraps
// thread creation, naming and the slot's access. A single process-wide callback receives a
// thread's data when that thread exits, through the key's destructor, or at shutdown for the
// calling thread. The callback pointer is read and written atomically, since threads may exit
// while it is being changed. Start-up has to run before the data slot or the static mutexes are
// used.
pthread_key_t osup_thread_key;
bool osup_thread_key_valid;
pthread_mutex_t osup_static_mutexes[OSUP_STATIC_MUTEX_COUNT];
osup_thread_callback_fn osup_thread_callback;

void osupp_thread_key_destructor(void *data)
{
    // One snapshot: a concurrent unset must not split the test from the call.
    osup_thread_callback_fn cb = __atomic_load_n(&osup_thread_callback, __ATOMIC_ACQUIRE);
    if (cb != nullptr && data != nullptr)
        cb(data);
}

} // namespace

void osup_startup(void)
{
    if (pthread_key_create(&osup_thread_key, osupp_thread_key_destructor) != 0)
        CDBG_FATAL("OSU", "Failed to setup TLS generic key");
    osup_thread_key_valid = true;
    for (pthread_mutex_t &m : osup_static_mutexes) {
        if (pthread_mutex_init(&m, nullptr) != 0)
            CDBG_FATAL("OSU", "Failed to init static mutexes");
    }
}

void osup_shutdown(void)
{
    // Makes a second shutdown, or one without a start-up, do nothing.
    if (!osup_thread_key_valid)
        return;
    // Deleting a key runs no destructors, so the calling thread's data is handed to the callback
    // here, while the key is still valid.
    void *data = pthread_getspecific(osup_thread_key);
    osup_thread_callback_fn cb = __atomic_load_n(&osup_thread_callback, __ATOMIC_ACQUIRE);
    if (data != nullptr && cb != nullptr)
        cb(data);
    pthread_key_delete(osup_thread_key);
    osup_thread_key_valid = false;
}

int osup_thread_create(pthread_t *thread, osup_thread_start_fn start, void *arg)
{
    return pthread_create(thread, nullptr, start, arg) == 0 ? 0 : 1;
}

int osup_thread_setname(const char *name)
{
    return prctl(PR_SET_NAME, name, 0, 0, 0) == 0 ? 0 : 1;
}

void osup_thread_getname(char *buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    // The kernel writes up to 16 bytes, terminator included, so smaller buffers go through a local
    // copy. With size 8, seven characters are copied and the terminator lands at index 7.
    if (size >= 16) {
        if (prctl(PR_GET_NAME, buffer, 0, 0, 0) != 0)
            buffer[0] = 0;
        else
            buffer[15] = 0;
        return;
    }
    char local[16] = {};
    if (prctl(PR_GET_NAME, local, 0, 0, 0) != 0) {
        buffer[0] = 0;
        return;
    }
    memcpy(buffer, local, size - 1);
    buffer[size - 1] = 0;
}

int osup_thread_setdeferrability(pthread_t thread, int flag)
{
    (void)thread;
    (void)flag;
    return 0;
}

void *osup_thread_data_get(void)
{
    return pthread_getspecific(osup_thread_key);
}

int osup_thread_data_set(void *data)
{
    // Returns 1 for success and 0 for failure, the reverse of the thread creation and naming calls
    // above.
    return pthread_setspecific(osup_thread_key, data) == 0 ? 1 : 0;
}

void osup_thread_callback_set(osup_thread_callback_fn callback)
{
    __atomic_store_n(&osup_thread_callback, callback, __ATOMIC_RELEASE);
}

void osup_thread_callback_unset(void)
{
    __atomic_store_n(&osup_thread_callback, nullptr, __ATOMIC_RELEASE);
}

int64_t osup_get_number_of_cpu_cores(void)
{
    // Counts configured processors, which can be more than are online.
    return sysconf(_SC_NPROCESSORS_CONF);
}

pthread_mutex_t *osup_mutex_static_get(uint32_t index)
{
    // The index is not checked: it must be below OSUP_STATIC_MUTEX_COUNT.
    return &osup_static_mutexes[index];
}
