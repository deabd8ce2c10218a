// The two providers every CPU allocator starts with: records on the
// sub-allocator channel, memory on the allocator's own.

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"

// Fills a pair of providers on the CPU family, both or neither: on failure both pointers end up
// null, so a caller has nothing to release.
uint32_t cmemp_cpu_providers_create(cctx_device_context *ctx, uint64_t flags, cmemp_cpu_providers *providers)
{
    cmem_family *cpu = cmemp_get_cpu_family(&cmemp_state(ctx)->registry);
    providers->bookkeeping =
        cmemp_provider_create(cpu, cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_SUBALLOCATORS)));
    if (providers->bookkeeping == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    providers->memory = cmemp_provider_create(cpu, cmemp_channel_of_flags(ctx, flags));
    if (providers->memory == nullptr) {
        // The records provider already exists here and has to go back, or a failed create would
        // leak it.
        cmemp_provider_release(providers->bookkeeping);
        providers->bookkeeping = nullptr;
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    return VEXA_STATUS_SUCCESS;
}

void cmemp_cpu_providers_release(cmemp_cpu_providers *providers)
{
    // Released in reverse order of creation; the cleared pointers keep no stale provider behind.
    cmemp_provider_release(providers->memory);
    cmemp_provider_release(providers->bookkeeping);
    providers->memory = nullptr;
    providers->bookkeeping = nullptr;
}
