#ifndef VEXA_OSU_H
#define VEXA_OSU_H

// OS-support layer: the driver's one road to threads, mutexes, semaphores,
// sync objects, dynamic loading and unload-time callbacks. Unless noted the
// functions return 0 for success and 1 for failure.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "osu/platform_dummy/vexa_export.h"

#define OSUP_STATIC_MUTEX_COUNT 16

// Manual-reset event on the monotonic clock.
struct osup_sync_object {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    uint8_t signalled;
};

typedef void *(*osup_thread_start_fn)(void *arg);
typedef void (*osup_thread_callback_fn)(void *thread_data);
typedef void (*osup_unload_callback_fn)(void *data);

// Threads and thread data
VEXA_EXPORT int osup_thread_create(pthread_t *thread, osup_thread_start_fn start, void *arg);
VEXA_EXPORT int osup_thread_setname(const char *name);
VEXA_EXPORT void osup_thread_getname(char *buffer, uint32_t size);
VEXA_EXPORT int osup_thread_setdeferrability(pthread_t thread, int flag);
VEXA_EXPORT void *osup_thread_data_get(void);
// Returns 1 when stored, 0 on failure.
VEXA_EXPORT int osup_thread_data_set(void *data);
VEXA_EXPORT void osup_thread_callback_set(osup_thread_callback_fn callback);
VEXA_EXPORT void osup_thread_callback_unset(void);
VEXA_EXPORT int64_t osup_get_number_of_cpu_cores(void);

// Mutexes: owners initialise them; these return the pthread result.
VEXA_EXPORT pthread_mutex_t *osup_mutex_static_get(uint32_t index);
VEXA_EXPORT int osup_mutex_lock(pthread_mutex_t *mutex);
VEXA_EXPORT int osup_mutex_unlock(pthread_mutex_t *mutex);
VEXA_EXPORT int osup_d_mutex_term(pthread_mutex_t *mutex);
VEXA_EXPORT int osup_spinlock_lock(pthread_mutex_t *mutex);
VEXA_EXPORT int osup_spinlock_unlock(pthread_mutex_t *mutex);
VEXA_EXPORT int osup_spinlock_term(pthread_mutex_t *mutex);

// Process-private semaphores
VEXA_EXPORT int osup_sem_init(sem_t *sem, uint32_t value);
VEXA_EXPORT int osup_sem_term(sem_t *sem);
VEXA_EXPORT int osup_sem_post(sem_t *sem);
VEXA_EXPORT int osup_sem_trywait(sem_t *sem);
// 0 when taken, otherwise the errno of the failure.
VEXA_EXPORT int osup_sem_wait(sem_t *sem);
VEXA_EXPORT int osup_sem_timedwait(sem_t *sem, uint64_t timeout_ns);

// Sync objects
VEXA_EXPORT int osup_sync_object_init(osup_sync_object *obj);
VEXA_EXPORT void osup_sync_object_term(osup_sync_object *obj);
VEXA_EXPORT void osup_sync_object_set_and_broadcast(osup_sync_object *obj);
VEXA_EXPORT void osup_sync_object_clear(osup_sync_object *obj);
VEXA_EXPORT void osup_sync_object_wait(osup_sync_object *obj);
VEXA_EXPORT int osup_sync_object_timedwait(osup_sync_object *obj, uint64_t timeout_ns);

// Dynamic loading
VEXA_EXPORT int osup_dlopen(void **handle, const char *path);
VEXA_EXPORT int osup_dlsym(void **symbol, void **handle, const char *name);
VEXA_EXPORT int osup_dlclose(void **handle);

// Unload callbacks, run last registered first when the library is unloaded.
VEXA_EXPORT int osup_register_unload_callback(osup_unload_callback_fn callback, void *data);
VEXA_EXPORT void osup_deregister_unload_callback(osup_unload_callback_fn callback, void *data);

// Half-precision conversion (binary32 to binary16, current rounding mode).
VEXA_EXPORT uint32_t stdlibp_neon_hard_f32_to_f16(float value);
VEXA_EXPORT uint32_t stdlibp_neon_soft_f32_to_f16(float value);
VEXA_EXPORT void stdlibp_neon_f32x4_to_f16x4(uint16_t *out, const float *in);
VEXA_EXPORT void stdlibp_neon_f32x16_to_f16x16(uint16_t *out, const float *in);

// Not exported: start-up and shut-down, run once per process.
void osupp_library_load(void);
void osupp_library_unload(void);
void osup_startup(void);
void osup_shutdown(void);
void osup_init_unload_hooks(void);

// Not exported: memory file descriptors for imported allocations. This
// platform has no provider, so osupp_alloc_fd_get always returns -1.
int osupp_alloc_fd_get(void);
void osupp_fd_close(int fd);

// Not exported: the absolute deadline of a relative time-out on a clock.
struct timespec osupp_deadline_from_now(clockid_t clock, uint64_t timeout_ns);
struct timespec osupp_deadline_add(struct timespec now, uint64_t timeout_ns);

#endif
