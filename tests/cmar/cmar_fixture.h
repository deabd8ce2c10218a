#ifndef VEXA_TESTS_CMAR_FIXTURE_H
#define VEXA_TESTS_CMAR_FIXTURE_H

// A device context with only the command runtime brought up, and small
// helpers shared by the CMAR tests.

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdlib>
#include <string>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"
#include "tests/cmar/cmar_fake_kernel.h"

namespace cmartest {

// Thread names as the kernel keeps them: 15 characters.
constexpr const char *kBackendThread = "vexa-cmar-backe";
constexpr const char *kWorkerThread = "vexa-utility-wo";

inline std::string thread_name()
{
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// Counting semaphore for hand-offs between the test and CMAR's threads.
struct Gate {
    sem_t sem;
    Gate() { sem_init(&sem, 0, 0); }
    ~Gate() { sem_destroy(&sem); }
    void post() { sem_post(&sem); }
    void wait()
    {
        while (sem_wait(&sem) != 0) {
        }
    }
};

class CmarTest : public ::testing::Test {
  protected:
    cctx_device_context *ctx = nullptr;
    bool up = false;
    bool memory_up = false;

    void SetUp() override
    {
        ctx = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(fake_memory_init(ctx));
        memory_up = true;
        fake_install();
        Prepare();
        up = cmar_module_init(ctx);
        ASSERT_TRUE(up);
    }
    void TearDown() override
    {
        if (up)
            cmar_module_term(ctx);
        cmarp_seams_current = {osup_get_number_of_cpu_cores, pthread_setschedparam, nullptr, nullptr, nullptr};
        cmarp_mem_fault_hook = nullptr;
        fake_remove();
        if (memory_up)
            fake_memory_term(ctx);
        free(ctx);
    }
    // Runs before the module comes up (seams, stand-in hooks).
    virtual void Prepare() {}

    cmar_context *cm() { return cmarp_get(ctx); }

    // Returns once the backend thread has handled every message sent
    // before: a user-event completion goes through the same FIFO.
    void round_trip()
    {
        cmar_event *e = cmar_user_event_create(ctx);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(cmar_user_event_set_status(e, 0), 0u);
        cmar_event_wait(e);
        cmar_event_release(e);
    }
};

} // namespace cmartest

#endif
