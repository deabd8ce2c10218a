#ifndef VEXA_BENCH_REPORT_H
#define VEXA_BENCH_REPORT_H

// What every benchmark program prints after its runs: ratios against its
// baseline. The reporter keeps, per benchmark, the best bandwidth of its
// runs (a baseline measured twice counts its better run) and the latest CPU
// and real times.

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vexa_bench {

class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    struct Result {
        double bytes_per_second = 0;
        double cpu_time = 0;  // default unit: nanoseconds
        double real_time = 0; // default unit: nanoseconds
    };

    // Benchmark names in the order they first reported.
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            std::string name = r.benchmark_name();
            if (results_.count(name) == 0)
                order.push_back(name);
            Result &res = results_[name];
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                res.bytes_per_second = std::max(res.bytes_per_second, it->second.value);
            res.cpu_time = r.GetAdjustedCPUTime();
            res.real_time = r.GetAdjustedRealTime();
        }
    }

    bool has(const std::string &name) const { return results_.count(name) != 0; }
    double rate(const std::string &name) const { return get(name).bytes_per_second; }
    double cpu_time(const std::string &name) const { return get(name).cpu_time; }
    double real_time(const std::string &name) const { return get(name).real_time; }

  private:
    Result get(const std::string &name) const
    {
        auto it = results_.find(name);
        return it != results_.end() ? it->second : Result{};
    }

    std::map<std::string, Result> results_;
};

// Runs the benchmarks the arguments select into `reporter`; false when an
// argument was not understood.
inline bool run_all(int *argc, char **argv, RecordingReporter &reporter)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// Two page-aligned buffers of `bytes`, every page faulted in before timing
// so that no run pays for first touches.
struct Buffers {
    uint8_t *src;
    uint8_t *dst;
    size_t bytes;
    explicit Buffers(size_t n) : bytes(n)
    {
        src = static_cast<uint8_t *>(aligned_alloc(4096, n));
        dst = static_cast<uint8_t *>(aligned_alloc(4096, n));
        if (src == nullptr || dst == nullptr)
            abort();
        for (size_t i = 0; i < n; i++)
            src[i] = static_cast<uint8_t>(i * 131);
        memset(dst, 0x11, n);
    }
    ~Buffers()
    {
        free(src);
        free(dst);
    }
    Buffers(const Buffers &) = delete;
    Buffers &operator=(const Buffers &) = delete;
};

// The memcpy of the same bytes that bandwidths are compared with.
inline void memcpy_baseline(benchmark::State &state, Buffers &b)
{
    for (auto _ : state) {
        memcpy(b.dst, b.src, b.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bytes));
}

} // namespace vexa_bench

#endif
