// The driver's formatter against the C library's snprintf on the same
// formats, and its dictionaries against std::unordered_map on the same keys.
// Each pair ends in a summary line with the ratio of their times (above 1:
// ours is slower).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_cutils_dict.h"

namespace {

void *bench_alloc(void *, size_t size)
{
    return malloc(size);
}

// A message header and a mixed line, as the debug output and the memory
// report build them.
#define BENCH_FORMAT "==>[%s] (%s) %s: %s %s| %d %u 0x%08x %p %8.3f %-10s|"
#define BENCH_ARGS                                                                                                     \
    "ERROR", "vexa-worker", "CMEM", "In file: ../memory/vexa_cmem.cpp  line: 123", "cmem_alloc", -12345, 4000000000u,  \
        0xbeefu, static_cast<void *>(&state), 3.14159, "tail"

void BM_format_ours(benchmark::State &state)
{
    char buffer[256];
    for (auto _ : state) {
        int n = cutils_snprintf(buffer, sizeof buffer, BENCH_FORMAT, BENCH_ARGS);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_format_libc(benchmark::State &state)
{
    char buffer[256];
    for (auto _ : state) {
        int n = snprintf(buffer, sizeof buffer, BENCH_FORMAT, BENCH_ARGS);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}

const std::vector<std::string> &string_keys()
{
    // Setting-like names; 1000 of them so the table leaves its inline
    // buckets.
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (int i = 0; i < 1000; i++)
            k.push_back("VEXA_SETTING_" + std::to_string(i * 7919));
        return k;
    }();
    return keys;
}

void BM_strdict_ours(benchmark::State &state)
{
    const std::vector<std::string> &keys = string_keys();
    for (auto _ : state) {
        cutils_strdict d;
        cutils_strdict_init(&d, nullptr, bench_alloc, free);
        for (const std::string &k : keys)
            cutils_strdict_insert(&d, k.c_str(), const_cast<std::string *>(&k), false);
        void *v = nullptr;
        for (const std::string &k : keys) {
            cutils_strdict_get(&d, k.c_str(), &v);
            benchmark::DoNotOptimize(v);
        }
        cutils_strdict_term(&d);
    }
}

// The map keeps its own copy of every key; so does the dictionary here.
void BM_strdict_std(benchmark::State &state)
{
    const std::vector<std::string> &keys = string_keys();
    for (auto _ : state) {
        std::unordered_map<std::string, const void *> d;
        for (const std::string &k : keys)
            d.emplace(k, &k);
        for (const std::string &k : keys) {
            auto it = d.find(k);
            benchmark::DoNotOptimize(it);
        }
    }
}

void BM_strdict_copy_ours(benchmark::State &state)
{
    const std::vector<std::string> &keys = string_keys();
    for (auto _ : state) {
        cutils_strdict d;
        cutils_strdict_init(&d, nullptr, bench_alloc, free);
        for (const std::string &k : keys)
            cutils_strdict_insert(&d, k.c_str(), const_cast<std::string *>(&k), true);
        void *v = nullptr;
        for (const std::string &k : keys) {
            cutils_strdict_get(&d, k.c_str(), &v);
            benchmark::DoNotOptimize(v);
        }
        cutils_strdict_term(&d);
    }
}

// Neither copies: the map is keyed by views of the caller's characters, as
// the dictionary without copies is.
void BM_strdict_view_std(benchmark::State &state)
{
    const std::vector<std::string> &keys = string_keys();
    for (auto _ : state) {
        std::unordered_map<std::string_view, const void *> d;
        for (const std::string &k : keys)
            d.emplace(std::string_view(k.c_str()), &k);
        for (const std::string &k : keys) {
            auto it = d.find(std::string_view(k.c_str()));
            benchmark::DoNotOptimize(it);
        }
    }
}

const std::vector<uintptr_t> &pointer_keys()
{
    static std::vector<uintptr_t> keys = [] {
        std::vector<uintptr_t> k;
        uint64_t x = 0x12345678;
        for (int i = 0; i < 1000; i++) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            k.push_back(static_cast<uintptr_t>(0x7f0000000000ull + ((x >> 20) & 0xffffff) * 64));
        }
        return k;
    }();
    return keys;
}

void BM_ptrdict_ours(benchmark::State &state)
{
    const std::vector<uintptr_t> &keys = pointer_keys();
    for (auto _ : state) {
        cutils_ptrdict d;
        cutils_ptrdict_init(&d, nullptr, bench_alloc, free);
        for (uintptr_t k : keys)
            cutils_ptrdict_insert(&d, k, reinterpret_cast<void *>(k));
        void *v = nullptr;
        for (uintptr_t k : keys) {
            cutils_ptrdict_get(&d, k, &v);
            benchmark::DoNotOptimize(v);
        }
        cutils_ptrdict_term(&d);
    }
}

void BM_ptrdict_std(benchmark::State &state)
{
    const std::vector<uintptr_t> &keys = pointer_keys();
    for (auto _ : state) {
        std::unordered_map<uintptr_t, void *> d;
        for (uintptr_t k : keys)
            d.emplace(k, reinterpret_cast<void *>(k));
        for (uintptr_t k : keys) {
            auto it = d.find(k);
            benchmark::DoNotOptimize(it);
        }
    }
}

BENCHMARK(BM_format_ours);
BENCHMARK(BM_format_libc);
BENCHMARK(BM_strdict_ours);
BENCHMARK(BM_strdict_std);
BENCHMARK(BM_strdict_copy_ours);
BENCHMARK(BM_strdict_view_std);
BENCHMARK(BM_ptrdict_ours);
BENCHMARK(BM_ptrdict_std);

} // namespace

int main(int argc, char **argv)
{
    // The dictionaries' bucket arrays are freed at the end of each run and
    // would be trimmed back to the system and faulted in again by the next,
    // which the map's small nodes never are: an untrimmed heap compares
    // allocation with allocation.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n");
    vexa_bench::print_time(reporter, "formatter", "BM_format_ours", "BM_format_libc", "snprintf");
    vexa_bench::print_time(reporter, "string dictionary", "BM_strdict_copy_ours", "BM_strdict_std",
                           "std::unordered_map (both copy the keys)");
    vexa_bench::print_time(reporter, "string dictionary", "BM_strdict_ours", "BM_strdict_view_std",
                           "std::unordered_map (neither copies)");
    vexa_bench::print_time(reporter, "pointer dictionary", "BM_ptrdict_ours", "BM_ptrdict_std", "std::unordered_map");
    return 0;
}
