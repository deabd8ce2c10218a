// CMEM allocators against the C library's malloc/free on the same request
// mix. Each pair ends in a summary line with the ratio of their times (above
// 1: ours is slower).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"

namespace {

// Times batches of 64 allocations followed by 64 frees, through a CMEM heap and through a CMEM
// slab pool, each beside a malloc twin that runs the same loop. Both sides of a pair take their
// request sizes or fixed object size, and their free order, from the same place, so they differ
// only in the allocator. The CMEM runs first build a BenchContext and end their heap or pool
// before its destructor ends the registry. After the run, main finds the results by benchmark name
// and prints one ratio per pair.
constexpr size_t kBatch = 64;

// A device context with its channels and registry only.
struct BenchContext {
    cctx_device_context *ctx;
    BenchContext()
    {
        // calloc leaves the fields not set below at zero. The channel pointers lead into the
        // context's own records, so they need no release of their own.
        ctx = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
            ctx->channels[i] = &ctx->channel_records[i];
            cutils_histogram_init(&ctx->channel_records[i].histogram, cctx_mem_channel_table[i].name,
                                  CCTX_MEM_CHANNEL_BUCKETS, cutils_histogram_bucket_bitlen);
        }
        if (cmemp_registry_init(&cmemp_state(ctx)->registry, ctx, nullptr) != 0)
            abort();
    }
    ~BenchContext()
    {
        // The registry is reached through ctx, so it has to be terminated before ctx is freed.
        cmemp_registry_term(&cmemp_state(ctx)->registry);
        free(ctx);
    }
};

// Mostly small driver objects, some arrays of a few KiB; frees in an order
// unrelated to allocation.
struct Mix {
    std::vector<uint64_t> sizes;
    std::vector<size_t> order;
    Mix()
    {
        // With a fixed seed the size sequence repeats from run to run. About one request in ten is
        // 512 to 4607 bytes long, the others 8 to 255.
        std::mt19937 rng(42);
        for (size_t i = 0; i < 1024; i++)
            sizes.push_back(rng() % 10 == 0 ? 512 + rng() % 4096 : 8 + rng() % 248);
        // The shuffled list stays a permutation of 0 to 63, so each slot of a batch is freed
        // exactly once.
        for (size_t i = 0; i < kBatch; i++)
            order.push_back(i);
        std::shuffle(order.begin(), order.end(), rng);
    }
};

const Mix &mix()
{
    static Mix m;
    return m;
}

void BM_heap_cmem(benchmark::State &state)
{
    BenchContext bc;
    cmem_heap heap;
    if (cmem_heap_init(&heap, bc.ctx, 16, CMEM_CHANNEL_FLAGS(1)) != 0) {
        state.SkipWithError("no CMEM heap");
        return;
    }
    const Mix &m = mix();
    void *live[kBatch];
    // Carries on across iterations: at 64 sizes a batch, 16 batches walk through all 1024 sizes
    // before the sequence starts again.
    size_t at = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; i++, at++)
            live[i] = cmem_heap_alloc(&heap, m.sizes[at % m.sizes.size()]);
        benchmark::DoNotOptimize(live);
        for (size_t i : m.order)
            cmem_heap_free(live[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    cmem_heap_term(&heap);
}

void BM_heap_malloc(benchmark::State &state)
{
    const Mix &m = mix();
    void *live[kBatch];
    size_t at = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; i++, at++)
            live[i] = malloc(m.sizes[at % m.sizes.size()]);
        // Without this use of the pointers the compiler may remove a malloc whose block is only
        // freed.
        benchmark::DoNotOptimize(live);
        for (size_t i : m.order)
            free(live[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

// Objects of one size, as the runtime's command and event records are.
constexpr uint64_t kObjectSize = 48;

void BM_slab_cmem(benchmark::State &state)
{
    BenchContext bc;
    cmem_slab_pool pool;
    if (cmem_slab_init(&pool, bc.ctx, kObjectSize, CMEM_CHANNEL_FLAGS(20)) != 0) {
        state.SkipWithError("no CMEM slab pool");
        return;
    }
    // Only the free order is taken from the mix; the objects all have kObjectSize bytes.
    const Mix &m = mix();
    void *live[kBatch];
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; i++)
            live[i] = cmem_slab_alloc(&pool);
        benchmark::DoNotOptimize(live);
        for (size_t i : m.order)
            cmem_slab_free(live[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    cmem_slab_term(&pool);
}

void BM_slab_malloc(benchmark::State &state)
{
    const Mix &m = mix();
    void *live[kBatch];
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; i++)
            live[i] = malloc(kObjectSize);
        benchmark::DoNotOptimize(live);
        for (size_t i : m.order)
            free(live[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

BENCHMARK(BM_heap_cmem);
BENCHMARK(BM_heap_malloc);
BENCHMARK(BM_slab_cmem);
BENCHMARK(BM_slab_malloc);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n");
    // These strings have to match the function names given to BENCHMARK, since the results are
    // looked up by them.
    vexa_bench::print_time(reporter, "cmem_heap", "BM_heap_cmem", "BM_heap_malloc", "malloc/free");
    vexa_bench::print_time(reporter, "cmem_slab_pool", "BM_slab_cmem", "BM_slab_malloc", "malloc/free");
    return 0;
}
