#ifndef VEXA_CMEM_PURGE_H
#define VEXA_CMEM_PURGE_H

// The purge thread of a registry: gives idle memory and cached CPU mappings
// back, gently while the driver allocates and steadily once it is quiet.

#include <pthread.h>
#include <stdint.h>

#include "osu/platform_dummy/vexa_osu.h"

struct cmem_registry;

typedef int (*cmemp_thread_create_fn)(pthread_t *thread, osup_thread_start_fn start, void *arg);

// Byte budgets of one pass, from the registry's totals as the pass finds
// them. `passes` is the quiet-pass counter and is advanced by light passes.
struct cmemp_purge_budget {
    uint64_t idle;   // for cmemp_release_idle, 0: nothing
    uint64_t cached; // for cmemp_release_cached_mappings, 0: nothing
};
cmemp_purge_budget cmemp_purge_plan(uint8_t *passes, uint64_t idle_bytes, uint64_t cached_bytes,
                                    uint64_t committed_bytes);

// One pass after the pause, as the thread runs it: takes the registry lock.
void cmemp_purge_pass(cmem_registry *registry);

// false when the thread already runs or cannot be created.
bool cmemp_purge_start(cmem_registry *registry);
bool cmemp_purge_start_with(cmem_registry *registry, cmemp_thread_create_fn create);
void cmemp_purge_stop(cmem_registry *registry);

#endif
