// Stand-in of the OpenCL C compiler's shared state until that compiler is
// written: it holds nothing, counts how often it is made and unloaded, and
// knows whether it exists.

#include "compiler/clcc/vexa_clcc_platform.h"

#include <atomic>

namespace {

std::atomic<uint32_t> clccp_initialize_status{0};
std::atomic<uint32_t> clccp_initialize_calls{0};
std::atomic<uint32_t> clccp_unload_calls{0};
std::atomic<bool> clccp_loaded{false};

} // namespace

uint32_t clcc::initialize()
{
    clccp_initialize_calls.fetch_add(1);
    uint32_t status = clccp_initialize_status.load();
    if (status == 0)
        clccp_loaded.store(true);
    return status;
}

void clcc::unload_platform_compiler()
{
    clccp_unload_calls.fetch_add(1);
    clccp_loaded.store(false);
}

void clccp_platform_set_initialize_status(uint32_t status)
{
    clccp_initialize_status.store(status);
}

uint32_t clccp_platform_initialize_count()
{
    return clccp_initialize_calls.load();
}

uint32_t clccp_platform_unload_count()
{
    return clccp_unload_calls.load();
}

void clccp_platform_reset_counts()
{
    clccp_initialize_calls.store(0);
    clccp_unload_calls.store(0);
}

bool clccp_platform_is_loaded()
{
    return clccp_loaded.load();
}

void clccp_platform_ensure()
{
    clccp_loaded.store(true);
}
