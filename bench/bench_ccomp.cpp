// The compile pool against malloc on a million small records, and the
// compiler's string dictionary against std::unordered_map on 100 000
// identifiers. Each pair ends in a summary line with the median ratio of the
// baseline's time to ours (above 1: ours is faster) and its target.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/interface/vexa_ccomp.h"

namespace {

constexpr size_t kRecords = 1000000;
constexpr size_t kIdentifiers = 100000;
constexpr int kRepetitions = 5;

void *bench_alloc(uint32_t size)
{
    return malloc(size);
}

// Record sizes of IR nodes, types and list cells: 16 to 72 bytes.
size_t record_size(size_t i)
{
    return 16 + (i * 7 % 8) * 8;
}

void BM_pool_records(benchmark::State &state)
{
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, bench_alloc, free);
    for (auto _ : state) {
        cmpbep_pool pool;
        if (!cmpbep_pool_init(&pool, 0, &allocator)) {
            state.SkipWithError("out of memory");
            break;
        }
        for (size_t i = 0; i < kRecords; i++) {
            void **r = static_cast<void **>(cmpbep_pool_alloc(&pool, record_size(i)));
            r[0] = r;
            benchmark::DoNotOptimize(r);
        }
        cmpbep_pool_destroy(&pool);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

// The same records zero-filled by calloc, each freed on its own as malloc
// requires.
void BM_malloc_records(benchmark::State &state)
{
    std::vector<void *> records(kRecords);
    for (auto _ : state) {
        for (size_t i = 0; i < kRecords; i++) {
            void **r = static_cast<void **>(calloc(1, record_size(i)));
            r[0] = r;
            records[i] = r;
            benchmark::DoNotOptimize(r);
        }
        for (void *r : records)
            free(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}

// Identifiers as a front end meets them: letters, digits and underscores,
// 3 to 16 characters, from a fixed seed.
const std::vector<std::string> &identifiers()
{
    static std::vector<std::string> ids = [] {
        static const char first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
        std::vector<std::string> k;
        uint64_t x = 0x9e3779b97f4a7c15ull;
        auto next = [&x] {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(x >> 33);
        };
        while (k.size() < kIdentifiers) {
            std::string id(1, first[next() % (sizeof first - 1)]);
            for (uint32_t n = 2 + next() % 14; n > 0; n--)
                id += rest[next() % (sizeof rest - 1)];
            k.push_back(id);
        }
        return k;
    }();
    return ids;
}

void BM_dict_ours(benchmark::State &state)
{
    const std::vector<std::string> &ids = identifiers();
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, bench_alloc, free);
    for (auto _ : state) {
        cmpbep_pool pool;
        cmpbep_dict *d = nullptr;
        if (cmpbep_pool_init(&pool, 0, &allocator))
            d = cmpbep_dict_new(&pool);
        if (d == nullptr) {
            state.SkipWithError("out of memory");
            break;
        }
        for (const std::string &k : ids)
            cmpbep_dict_insert(d, k.data(), static_cast<int32_t>(k.size()), const_cast<std::string *>(&k));
        for (const std::string &k : ids)
            benchmark::DoNotOptimize(cmpbep_dict_lookup(d, k.data(), static_cast<int32_t>(k.size())));
        cmpbep_pool_destroy(&pool);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIdentifiers));
}

// Keyed by views of the caller's characters, as the dictionary keeps no
// copies either.
void BM_dict_std(benchmark::State &state)
{
    const std::vector<std::string> &ids = identifiers();
    for (auto _ : state) {
        std::unordered_map<std::string_view, const void *> d;
        for (const std::string &k : ids)
            d.emplace(k, &k);
        for (const std::string &k : ids) {
            auto it = d.find(k);
            benchmark::DoNotOptimize(it);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIdentifiers));
}

BENCHMARK(BM_pool_records)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_malloc_records)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dict_ours)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dict_std)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // malloc keeps freed small records in its fast bins, while a destroyed
    // pool's chunks coalesce and are trimmed back to the system, and large
    // blocks (dictionary tables, hash buckets) are mapped afresh each time,
    // all to be faulted in again by the next run. Keeping the heap untrimmed
    // and large blocks on it compares allocation with allocation, as in a
    // process that compiles again and again.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    struct Pair {
        const char *what;
        const char *ours;
        const char *baseline;
        const char *baseline_name;
        double target;
    };
    const Pair pairs[] = {{"pool records", "BM_pool_records", "BM_malloc_records", "malloc", 2.0},
                          {"string dictionary", "BM_dict_ours", "BM_dict_std", "std::unordered_map", 1.0}};
    const std::string reps = "/repeats:" + std::to_string(kRepetitions);
    printf("\n");
    for (const Pair &p : pairs) {
        double ratio = reporter.time_ratio(p.ours + reps, p.baseline + reps);
        if (ratio > 0)
            printf("%-20s %5.2f x the speed of %s (target %.0f, median of %zu)\n", p.what, 1.0 / ratio, p.baseline_name,
                   p.target, reporter.repetitions(p.ours + reps));
    }
    return 0;
}
