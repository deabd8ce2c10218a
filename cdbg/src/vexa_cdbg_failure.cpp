// Failure state: a mutex and five counters that nothing else in the system
// reads; kept so that the start-up stages stay complete.

#include <pthread.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg_internal.h"

namespace {

struct cdbgp_failure_state {
    pthread_mutex_t mutex;
    uint32_t counters[5];
};

cdbgp_failure_state cdbgp_failure;

} // namespace

uint32_t cdbgp_failure_init(void)
{
    if (pthread_mutex_init(&cdbgp_failure.mutex, nullptr) != 0) {
        CDBGP_INIT_PRINT("cdbgp_failure_init", "Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    memset(cdbgp_failure.counters, 0, sizeof cdbgp_failure.counters);
    return 0;
}

void cdbgp_failure_term(void)
{
    pthread_mutex_destroy(&cdbgp_failure.mutex);
}
