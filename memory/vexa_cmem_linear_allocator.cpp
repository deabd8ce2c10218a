// CPU linear allocators: the linear engine with 8-byte alignment.

#include <string.h>

#include "memory/vexa_cmem.h"

uint32_t cmem_linear_allocator_init(cmem_linear_allocator *allocator, cctx_device_context *ctx,
                                    uint32_t log2_min_chunk_size, uint64_t flags, cmem_linear_view **view)
{
    memset(allocator, 0, sizeof *allocator);
    allocator->ctx = ctx;
    if (cmemp_cpu_providers_create(ctx, flags, &allocator->providers) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    allocator->stage = 1;
    if (cmemp_linear_engine_init(&allocator->engine, allocator->providers.bookkeeping, allocator->providers.memory,
                                 log2_min_chunk_size, flags, view) != 0) {
        cmemp_cpu_providers_release(&allocator->providers);
        allocator->stage = 0;
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    allocator->stage = 2;
    return VEXA_STATUS_SUCCESS;
}

void cmem_linear_allocator_term(cmem_linear_allocator *allocator)
{
    if (allocator->stage >= 2)
        cmemp_linear_engine_term(&allocator->engine);
    if (allocator->stage >= 1)
        cmemp_cpu_providers_release(&allocator->providers);
    allocator->stage = 0;
}

void *cmem_linear_allocator_alloc(cmem_linear_allocator *allocator, uint64_t size)
{
    return reinterpret_cast<void *>(cmemp_linear_engine_alloc(&allocator->engine, size, 3));
}

void cmem_linear_allocator_new_frame(cmem_linear_allocator *allocator, cmem_linear_view **view)
{
    cmemp_linear_new_frame(&allocator->engine, view);
}
