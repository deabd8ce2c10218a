// Start-up of the debug library: once per process, lazily, by the first
// caller of any entry point; the CDBG module entry refreshes the store at
// every later device context creation.

#include <pthread.h>

#include <atomic>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint32_t CDBGP_INIT_MUTEX = 1;
constexpr uint32_t CDBGP_RUNNING_MUTEX = 2;

std::atomic<uint32_t> cdbgp_initialised{0};
// Guarded by static mutex 2: lets the initialising thread's own messages
// detect re-entry instead of deadlocking on static mutex 1.
pthread_t cdbgp_running_thread;
bool cdbgp_running;

struct cdbgp_stage {
    uint32_t (*init)(void);
    void (*term)(void);
};

const cdbgp_stage cdbgp_stages[] = {
    {cdbgp_env_init, cdbgp_env_term},
    {cdbgp_control_init, cdbgp_control_term},
    {cdbgp_print_init, cdbgp_print_term},
    {cdbgp_failure_init, cdbgp_failure_term},
};

bool cdbgp_running_is_self(void)
{
    pthread_mutex_t *m2 = osup_mutex_static_get(CDBGP_RUNNING_MUTEX);
    osup_mutex_lock(m2);
    bool self = cdbgp_running && pthread_equal(cdbgp_running_thread, pthread_self());
    osup_mutex_unlock(m2);
    return self;
}

void cdbgp_running_set(bool running)
{
    pthread_mutex_t *m2 = osup_mutex_static_get(CDBGP_RUNNING_MUTEX);
    osup_mutex_lock(m2);
    cdbgp_running = running;
    if (running)
        cdbgp_running_thread = pthread_self();
    osup_mutex_unlock(m2);
}

uint32_t cdbgp_run_stages(void)
{
    const size_t count = sizeof cdbgp_stages / sizeof cdbgp_stages[0];
    for (size_t i = 0; i < count; i++) {
        uint32_t status = cdbgp_stages[i].init();
        if (status != 0) {
            while (i-- > 0)
                cdbgp_stages[i].term();
            return status;
        }
    }
    return 0;
}

} // namespace

uint32_t cdbg_init(void)
{
    if (cdbgp_initialised.load(std::memory_order_acquire) != 0)
        return 0;
    if (cdbgp_running_is_self())
        return 3;
    pthread_mutex_t *m1 = osup_mutex_static_get(CDBGP_INIT_MUTEX);
    osup_mutex_lock(m1);
    cdbgp_running_set(true);
    uint32_t result = 0;
    if (cdbgp_initialised.load(std::memory_order_acquire) == 0) {
        result = cdbgp_run_stages();
        if (result == 0)
            cdbgp_initialised.store(1, std::memory_order_release);
    }
    cdbgp_running_set(false);
    osup_mutex_unlock(m1);
    return result;
}

uint32_t cdbg_is_initialised(void)
{
    return cdbgp_initialised.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

bool cdbg_module_init(cctx_device_context *ctx)
{
    (void)ctx;
    if (cdbg_is_initialised() != 0) {
        cdbgp_env_reload();
        return true;
    }
    return cdbg_init() == 0;
}

void cdbg_module_term(cctx_device_context *ctx)
{
    (void)ctx;
}
