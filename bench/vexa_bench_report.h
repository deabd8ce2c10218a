#ifndef VEXA_BENCH_REPORT_H
#define VEXA_BENCH_REPORT_H

// What every benchmark program prints: one line per run in one set of units
// (milliseconds or nanoseconds, bandwidth in decimal GB/s), colour only on a
// terminal, and the ratios against the baseline. Every benchmark runs
// repeated and interleaved with the others, so repetition i of a benchmark
// and of its baseline ran close together; a ratio is the median of the
// per-repetition ratios.

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vexa_bench {

class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    struct Result {
        double bytes_per_second = 0;
        double cpu_time = 0;  // nanoseconds
        double real_time = 0; // nanoseconds
    };

    // Benchmark names in the order they first reported.
    std::vector<std::string> order;

    RecordingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration)
                continue;
            std::string name = r.benchmark_name();
            if (results_.count(name) == 0)
                order.push_back(name);
            std::vector<Result> &reps = results_[name];
            size_t i = r.repetition_index >= 0 ? (size_t)r.repetition_index : reps.size();
            if (reps.size() <= i)
                reps.resize(i + 1);
            Result &res = reps[i];
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                res.bytes_per_second = it->second.value;
            res.cpu_time = r.GetAdjustedCPUTime() * unit_ns(r.time_unit);
            res.real_time = r.GetAdjustedRealTime() * unit_ns(r.time_unit);
        }
    }

    bool has(const std::string &name) const { return results_.count(name) != 0; }
    double rate(const std::string &name) const { return median(name, &Result::bytes_per_second); }
    double cpu_time(const std::string &name) const { return median(name, &Result::cpu_time); }
    double real_time(const std::string &name) const { return median(name, &Result::real_time); }

    // Median over the repetitions of name's bandwidth over base's (above 1:
    // faster than the baseline), or 0 without common repetitions.
    double rate_ratio(const std::string &name, const std::string &base) const
    {
        return ratio(name, base, &Result::bytes_per_second);
    }
    // Median over the repetitions of name's CPU time over base's (above 1:
    // slower than the baseline).
    double time_ratio(const std::string &name, const std::string &base) const
    {
        return ratio(name, base, &Result::cpu_time);
    }
    // The same with real times, for benchmarks whose work runs on other
    // threads.
    double real_time_ratio(const std::string &name, const std::string &base) const
    {
        return ratio(name, base, &Result::real_time);
    }
    // 0 for none.
    static double median_of(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // The real time of each repetition, 0 where it did not run.
    std::vector<double> real_times(const std::string &name) const
    {
        std::vector<double> v;
        auto it = results_.find(name);
        if (it != results_.end())
            for (const Result &r : it->second)
                v.push_back(r.real_time);
        return v;
    }
    size_t repetitions(const std::string &name) const
    {
        auto it = results_.find(name);
        return it == results_.end() ? 0 : it->second.size();
    }

  protected:
    void PrintHeader(const Run &) override
    {
        printf("%-40s %14s %14s %12s %10s\n", "benchmark", "real time", "CPU time", "iterations", "GB/s");
        printf("%s\n", std::string(94, '-').c_str());
    }

    void PrintRunData(const Run &r) override
    {
        // Aggregates other than the median would only restate the runs.
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
            return;
        bool colour = (output_options_ & OO_Color) != 0;
        std::string name = r.benchmark_name();
        if (r.error_occurred) {
            printf("%s%-40s ERROR: %s%s\n", colour ? "\033[31m" : "", name.c_str(), r.error_message.c_str(),
                   colour ? "\033[m" : "");
            return;
        }
        double scale = unit_ns(r.time_unit);
        const char *unit = r.time_unit == benchmark::kNanosecond ? "ns" : "ms";
        double div = r.time_unit == benchmark::kNanosecond ? 1.0 : 1e6;
        char rate[32] = "";
        auto it = r.counters.find("bytes_per_second");
        if (it != r.counters.end())
            snprintf(rate, sizeof rate, "%10.2f", it->second.value / 1e9);
        printf("%s%-40s %11.3f %s %11.3f %s %12lld %10s%s\n", colour ? "\033[32m" : "", name.c_str(),
               r.GetAdjustedRealTime() * scale / div, unit, r.GetAdjustedCPUTime() * scale / div, unit,
               (long long)r.iterations, rate, colour ? "\033[m" : "");
    }

  private:
    static double unit_ns(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
        }
    }

    double median(const std::string &name, double Result::*field) const
    {
        std::vector<double> v;
        auto it = results_.find(name);
        if (it != results_.end())
            for (const Result &r : it->second)
                if (r.*field > 0)
                    v.push_back(r.*field);
        return median_of(v);
    }

    double ratio(const std::string &name, const std::string &base, double Result::*field) const
    {
        auto a = results_.find(name), b = results_.find(base);
        if (a == results_.end() || b == results_.end())
            return 0;
        std::vector<double> v;
        for (size_t i = 0; i < a->second.size() && i < b->second.size(); i++)
            if (a->second[i].*field > 0 && b->second[i].*field > 0)
                v.push_back(a->second[i].*field / b->second[i].*field);
        return median_of(v);
    }

    std::map<std::string, std::vector<Result>> results_;
};

// Runs the benchmarks the arguments select into `reporter`, five interleaved
// repetitions unless the arguments say otherwise; false when an argument was
// not understood.
inline bool run_all(int *argc, char **argv, RecordingReporter &reporter)
{
    static char reps[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args;
    args.push_back(argv[0]);
    args.push_back(reps);
    args.push_back(interleave);
    for (int i = 1; i < *argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    int n = (int)args.size() - 1;
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// The summary line of a bandwidth benchmark against its baseline.
inline void print_rate(const RecordingReporter &rep, const std::string &name, const std::string &base,
                       const char *base_label)
{
    double ratio = rep.rate_ratio(name, base);
    if (ratio > 0)
        printf("%-32s %7.2f GB/s  %5.2f x %s (median of %zu)\n", name.c_str(), rep.rate(name) / 1e9, ratio, base_label,
               rep.repetitions(name));
    else
        printf("%-32s %7.2f GB/s\n", name.c_str(), rep.rate(name) / 1e9);
}

// The summary line of a timed pair (above 1: ours is slower).
inline void print_time(const RecordingReporter &rep, const char *label, const std::string &name,
                       const std::string &base, const char *base_label)
{
    double ratio = rep.time_ratio(name, base);
    if (ratio > 0)
        printf("%-20s %5.2f x the time of %s (median of %zu)\n", label, ratio, base_label, rep.repetitions(name));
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
