/*
 * Lets tests of the CMEM registry run without a device, by backing chosen memory kinds with
 * ordinary heap memory. The fixture builds a zeroed context, fills a table of operations with the
 * fake's functions and hands it to the registry. Those functions reach their steering values and
 * counters through one global pointer, which the fixture sets before the registry starts and
 * clears after it ends. Just one fixture can therefore be active at a time.
 */
#ifndef VEXA_TESTS_CMEM_FIXTURE_H
#define VEXA_TESTS_CMEM_FIXTURE_H

// A device context holding only its memory channels and a CMEM registry, and
// a fake memory kind whose allocations, commits, mappings and refusals tests
// can steer and count.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"

// The counters go up on entry to an operation, refused calls included, while the live_ values go
// up and down and should return to zero once everything is released.
struct cmem_fake_memory {
    // Steering.
    uint32_t fail_next_allocs = 0;   // refuse this many allocations
    uint64_t max_alloc_size = ~0ull; // refuse larger allocations
    uint32_t log2_granule = 6;
    // Counters.
    uint32_t allocs = 0;
    uint32_t refused = 0;
    uint32_t frees = 0;
    uint32_t commits = 0;
    uint32_t queries = 0;
    uint32_t maps = 0;
    uint32_t unmaps = 0;
    uint32_t syncs_to_gpu = 0;
    uint32_t syncs_to_cpu = 0;
    int64_t live_regions = 0;
    int64_t live_mappings = 0;
    uint64_t query_answer = ~0ull; // committed bytes the query reports, ~0: as committed
};

inline cmem_fake_memory *g_cmem_fake = nullptr;

namespace cmem_fake {

// Returns 1 for a steered refusal, an oversized request or a size of zero, and 2 if the host is
// out of memory. Sizes round up to 4096-byte pages, so 5000 becomes 8192, and the limit is
// compared with the rounded size.
inline uint32_t alloc(cctx_device_context *, cmem_mem_region *region, uint64_t *committed, uint64_t)
{
    cmem_fake_memory *f = g_cmem_fake;
    f->allocs++;
    uint64_t size = (region->size + 4095) & ~4095ull;
    if (f->fail_next_allocs != 0 || size > f->max_alloc_size || size == 0) {
        if (f->fail_next_allocs != 0)
            f->fail_next_allocs--;
        f->refused++;
        region->cpu_address = nullptr;
        region->handle = 0;
        *committed = 0;
        return 1;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding above
    // provides.
    void *p = aligned_alloc(4096, size);
    if (p == nullptr)
        return 2;
    f->live_regions++;
    region->cpu_address = p;
    region->size = size;
    // The page-aligned pointer has its low 12 bits clear, so the added bits do not disturb the
    // address: 0x7000 gives 0x7804.
    region->handle = reinterpret_cast<uint64_t>(p) | 0x800 | 0x4;
    *committed = (*committed + 4095) & ~4095ull;
    // Rounding up may pass the region's end, so the committed size is capped there.
    if (*committed > size)
        *committed = size;
    return 0;
}

inline uint32_t commit(cctx_device_context *, cmem_mem_region *region, uint64_t *bytes)
{
    g_cmem_fake->commits++;
    // The caller gets the rounded size back, but only on success; a commit past the region leaves
    // its value untouched.
    uint64_t b = (*bytes + 4095) & ~4095ull;
    if (b > region->size)
        return 1;
    *bytes = b;
    return 0;
}

inline uint32_t query(cctx_device_context *, cmem_mem_region *region, uint64_t *bytes)
{
    g_cmem_fake->queries++;
    *bytes = g_cmem_fake->query_answer != ~0ull ? g_cmem_fake->query_answer : region->size;
    return 0;
}

inline void free_region(cctx_device_context *, cmem_mem_region *region)
{
    g_cmem_fake->frees++;
    g_cmem_fake->live_regions--;
    free(region->cpu_address);
    region->cpu_address = nullptr;
}

// On demand: exactly the pages asked for.
inline uint32_t map(cctx_device_context *, cmem_mem_region *region, cmem_mem_mapping *mapping)
{
    g_cmem_fake->maps++;
    g_cmem_fake->live_mappings++;
    // The mapping widens to whole pages: offset 5000 with size 100 becomes offset 4096 with size
    // 4096.
    uint64_t first = mapping->offset & ~4095ull;
    uint64_t end = (mapping->offset + mapping->size + 4095) & ~4095ull;
    mapping->region = region;
    mapping->offset = first;
    mapping->size = end - first;
    mapping->cpu_address = static_cast<char *>(region->cpu_address) + first;
    return 0;
}

inline void unmap(cctx_device_context *, cmem_mem_mapping *)
{
    g_cmem_fake->unmaps++;
    g_cmem_fake->live_mappings--;
}

inline void sync_to_gpu(cctx_device_context *, cmem_mem_mapping *, void *, uint64_t)
{
    g_cmem_fake->syncs_to_gpu++;
}

inline void sync_to_cpu(cctx_device_context *, cmem_mem_mapping *, void *, uint64_t)
{
    g_cmem_fake->syncs_to_cpu++;
}

inline cmem_mem_ops table(uint32_t log2_granule)
{
    return cmem_mem_ops{alloc, commit,      query,       free_region,  nullptr, nullptr, map,
                        unmap, sync_to_gpu, sync_to_cpu, log2_granule, nullptr, nullptr};
}

} // namespace cmem_fake

// Owns a zeroed device context with initialised channels and a registry.
// With `fake_kinds`, the listed memory kinds (bit per kind) use the fake.
class CmemRegistryTest : public ::testing::Test {
  protected:
    // 0x16 has bits 1, 2 and 4 set, so kinds 1, 2 and 4 use the fake.
    void SetUp() override { SetUpWith(0x16u); }

    void SetUpWith(uint32_t fake_kinds)
    {
        g_cmem_fake = &fake;
        // The granule is copied into the table here, so changing it in the fake afterwards has no
        // effect.
        fake_ops = cmem_fake::table(fake.log2_granule);
        ctx = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        ASSERT_NE(ctx, nullptr);
        for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
            // The channel pointers refer to records inside the same context, so the context must
            // not be moved or copied.
            ctx->channels[i] = &ctx->channel_records[i];
            cutils_histogram_init(&ctx->channel_records[i].histogram, cctx_mem_channel_table[i].name,
                                  CCTX_MEM_CHANNEL_BUCKETS, cutils_histogram_bucket_bitlen);
        }
        const cmem_mem_ops *ops[CMEM_MEM_KIND_COUNT] = {&cmemp_mem_ops_cpu, nullptr, nullptr, nullptr, nullptr};
        for (uint32_t k = 0; k < CMEM_MEM_KIND_COUNT; k++)
            if ((fake_kinds & (1u << k)) != 0)
                ops[k] = &fake_ops;
        ASSERT_EQ(cmemp_registry_init(&cmemp_state(ctx)->registry, ctx, ops), 0u);
        registry = &cmemp_state(ctx)->registry;
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            // The registry ends while the context and the fake still exist, because its operations
            // may reach both.
            cmemp_registry_term(&cmemp_state(ctx)->registry);
            free(ctx);
        }
        g_cmem_fake = nullptr;
    }

    uint64_t ChannelBytes(uint32_t id) const
    {
        uint64_t sum = 0;
        for (const auto &b : ctx->channels[id]->histogram.buckets)
            sum += b.bytes;
        return sum;
    }

    uint64_t ChannelCount(uint32_t id) const
    {
        uint64_t sum = 0;
        for (const auto &b : ctx->channels[id]->histogram.buckets)
            sum += b.count;
        return sum;
    }

    cmem_fake_memory fake;
    cmem_mem_ops fake_ops{};
    cctx_device_context *ctx = nullptr;
    cmem_registry *registry = nullptr;
};

#endif
