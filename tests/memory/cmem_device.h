#ifndef VEXA_TESTS_CMEM_DEVICE_H
#define VEXA_TESTS_CMEM_DEVICE_H

// A device context over the kgate stand-in with only the entries CMEM
// stands on (CDBG, BASE) and CMEM itself.

#include <dirent.h>
#include <sched.h>

#include "base/src/vexa_base.h"
#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace cmem_device {

inline cmar_executor *no_executor_needed(cctx_device_context *)
{
    static int token;
    return reinterpret_cast<cmar_executor *>(&token);
}

inline bool base_and_exec(cctx_device_context *ctx)
{
    return cctxp_base_init(ctx);
}

inline const cctx_module_desc table[] = {
    {cdbg_module_init, [](cctx_device_context *) {}, "CDBG", 0x7fffffff},
    {base_and_exec, base_context_term, "BASE", 0x7fffffff},
    {base_cmem_module_init, cmem_module_term, "CMEM", 0x7fffffff},
};

inline const cctxp_creation_ops ops = {table, 3, no_executor_needed, nullptr, nullptr};

inline cctx_device_context *create()
{
    return cctxp_device_context_create_with(CCTX_API_OPENCL, &ops);
}

inline uint32_t count_entries(const char *dir)
{
    DIR *d = opendir(dir);
    if (d == nullptr)
        return 0;
    uint32_t n = 0;
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

inline uint32_t thread_count()
{
    return count_entries("/proc/self/task");
}

// The thread count once it has come down to `expected`, or what it is
// after a bounded number of looks: pthread_join returns when the kernel
// clears the thread's id, a moment before the task leaves /proc/self/task.
inline uint32_t thread_count_settled(uint32_t expected)
{
    uint32_t n = thread_count();
    for (int i = 0; i < 10000 && n > expected; i++) {
        sched_yield();
        n = thread_count();
    }
    return n;
}

inline uint32_t fd_count()
{
    return count_entries("/proc/self/fd");
}

} // namespace cmem_device

class CmemDeviceTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        ctx = cmem_device::create();
        ASSERT_NE(ctx, nullptr);
    }

    void TearDown() override
    {
        if (ctx != nullptr)
            cctx_release(ctx);
        KgateTest::TearDown();
    }

    cctx_device_context *ctx = nullptr;
};

#endif
