// The purge thread "vexa-mem-purge": one per device context, woken by the
// registry while something can be released.

#include <errno.h>
#include <unistd.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem_purge.h"
#include "memory/vexa_cmem_registry.h"

namespace {

constexpr uint8_t cmemp_light_passes = 3;
constexpr uint64_t cmemp_purge_slack = 0x1000000; // 16 MiB
constexpr uint64_t cmemp_purge_min = 4096;
constexpr useconds_t cmemp_purge_pause_us = 100000;

// The stop flag is checked after each wake-up and before the pause. A stop that arrives during the
// pause takes effect after that pass, when its own post wakes the thread again. The registry lock
// is not held while sleeping.
void *cmemp_purge_thread(void *arg)
{
    auto *registry = static_cast<cmem_registry *>(arg);
    osup_thread_setname("vexa-mem-purge");
    for (;;) {
        while (osup_sem_wait(&registry->purge_sem) == EINTR) {
        }
        if (__atomic_load_n(&registry->purge_stop, __ATOMIC_ACQUIRE) != 0)
            break;
        usleep(cmemp_purge_pause_us);
        cmemp_purge_pass(registry);
    }
    return nullptr;
}

} // namespace

// With 256 MiB committed, keep is 32 MiB. A light pass over 64 MiB of idle memory then releases
// (64 - 32) / 16 = 2 MiB and no mappings. After three light passes the budget becomes a quarter,
// here 16 MiB, until cmemp_provider_alloc_region resets the counter.
cmemp_purge_budget cmemp_purge_plan(uint8_t *passes, uint64_t idle_bytes, uint64_t cached_bytes,
                                    uint64_t committed_bytes)
{
    cmemp_purge_budget b = {0, 0};
    if (*passes < cmemp_light_passes) {
        // The driver is still allocating: trim only what exceeds an eighth
        // of the committed memory by the slack, a sixteenth per pass.
        (*passes)++;
        uint64_t keep = committed_bytes / 8;
        if (idle_bytes >= keep + cmemp_purge_slack)
            b.idle = (idle_bytes - keep) / 16;
        return b;
    }
    // The 4096-byte floor lets the trimming reach the end, as a quarter of a shrinking total would
    // fade to nothing first.
    b.idle = idle_bytes / 4 > cmemp_purge_min ? idle_bytes / 4 : cmemp_purge_min;
    b.cached = cached_bytes / 4 > cmemp_purge_min ? cached_bytes / 4 : cmemp_purge_min;
    return b;
}

void cmemp_purge_pass(cmem_registry *registry)
{
    osup_mutex_lock(&registry->lock);
    registry->purge_posted = 0;
    // Both budgets come from the totals before anything is released. Idle regions destroyed first
    // take their cached mappings with them, so the second release may find fewer left.
    cmemp_purge_budget b = cmemp_purge_plan(&registry->purge_passes, registry->idle_bytes, registry->cached_bytes,
                                            cmemp_registry_committed_total(registry));
    if (b.idle != 0)
        cmemp_release_idle(registry, b.idle);
    if (b.cached != 0)
        cmemp_release_cached_mappings(registry, b.cached);
    // Re-arm while something is left, so the thread keeps trimming.
    cmemp_registry_wake(registry);
    if (registry->ctx != nullptr)
        cctx_request_mem_usage_report(registry->ctx);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}

bool cmemp_purge_start(cmem_registry *registry)
{
    return cmemp_purge_start_with(registry, osup_thread_create);
}

// Holds the lock until the state is complete, so the first pass cannot clear purge_posted before
// it is set here.
bool cmemp_purge_start_with(cmem_registry *registry, cmemp_thread_create_fn create)
{
    osup_mutex_lock(&registry->lock);
    if (registry->purge_running) {
        cmemp_registry_wake(registry);
        osup_mutex_unlock(&registry->lock);
        return false;
    }
    // Must be cleared before the thread exists, or a value left by an earlier stop would end it at
    // once.
    __atomic_store_n(&registry->purge_stop, 0u, __ATOMIC_RELEASE);
    registry->purge_posted = 0;
    if (create(&registry->purge_thread, cmemp_purge_thread, registry) != 0) {
        osup_mutex_unlock(&registry->lock);
        return false;
    }
    registry->purge_running = 1;
    // Gives the new thread one pass without waiting for a wake-up from the registry.
    osup_sem_post(&registry->purge_sem);
    registry->purge_posted = 1;
    osup_mutex_unlock(&registry->lock);
    return true;
}

void cmemp_purge_stop(cmem_registry *registry)
{
    osup_mutex_lock(&registry->lock);
    if (!registry->purge_running) {
        osup_mutex_unlock(&registry->lock);
        return;
    }
    // Stored before the post, so the woken thread sees it.
    __atomic_store_n(&registry->purge_stop, 1u, __ATOMIC_RELEASE);
    osup_sem_post(&registry->purge_sem);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
    // Joined without the lock, because the thread may be waiting for it in cmemp_purge_pass and
    // would never finish. purge_running stays set until the join returns, so a start in between is
    // refused.
    pthread_join(registry->purge_thread, nullptr);
    osup_mutex_lock(&registry->lock);
    registry->purge_running = 0;
    osup_mutex_unlock(&registry->lock);
}
