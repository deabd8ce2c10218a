// The index scan that fills an element array buffer's range cache, over a
// large draw's indices, against std::minmax_element over the same memory
// (above 1: ours is slower).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gles/objects/vexa_gles_buffer.h"

namespace {

// Compares two ways to find the smallest and largest of about a million random indices, at 16 and
// at 32 bits. indices() holds one vector per element type, and both scans of a width read that
// same vector. Thin wrappers give each width and side a benchmark name of its own, which main uses
// to pair them.
constexpr size_t kCount = 1 << 20;

template <typename T> const std::vector<T> &indices()
{
    static std::vector<T> values = [] {
        // The fixed seed gives the same values in each run, so results can be compared between
        // runs.
        std::mt19937 random(75);
        std::vector<T> v(kCount);
        for (T &x : v)
            x = static_cast<T>(random());
        return v;
    }();
    return values;
}

// T fixes the width of the stored elements while type tells the scan how to read them, so callers
// must pass a matching pair.
template <typename T> void BM_scan_ours(benchmark::State &state, uint32_t type)
{
    const std::vector<T> &v = indices<T>();
    for (auto _ : state) {
        gles_index_range range = {};
        // A base vertex of 0 records no error: no context is needed.
        bool ok = gles_index_scan_min_max(nullptr, v.data(), kCount, type, &range, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(range);
    }
    // One iteration counts as 2 MiB for 16-bit indices and 4 MiB for 32-bit ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(T)));
}

template <typename T> void BM_scan_std(benchmark::State &state)
{
    const std::vector<T> &v = indices<T>();
    for (auto _ : state) {
        // The result is a pair of iterators, so positions are kept here rather than values.
        auto range = std::minmax_element(v.begin(), v.end());
        benchmark::DoNotOptimize(range);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * sizeof(T)));
}

void BM_scan_u16_ours(benchmark::State &state)
{
    BM_scan_ours<uint16_t>(state, GLES_INDEX_U16);
}

void BM_scan_u16_std(benchmark::State &state)
{
    BM_scan_std<uint16_t>(state);
}

void BM_scan_u32_ours(benchmark::State &state)
{
    BM_scan_ours<uint32_t>(state, GLES_INDEX_U32);
}

void BM_scan_u32_std(benchmark::State &state)
{
    BM_scan_std<uint32_t>(state);
}

BENCHMARK(BM_scan_u16_ours);
BENCHMARK(BM_scan_u16_std);
BENCHMARK(BM_scan_u32_ours);
BENCHMARK(BM_scan_u32_std);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "16-bit index scan", "BM_scan_u16_ours", "BM_scan_u16_std", "std::minmax_element");
    vexa_bench::print_time(reporter, "32-bit index scan", "BM_scan_u32_ours", "BM_scan_u32_std", "std::minmax_element");
    return 0;
}
