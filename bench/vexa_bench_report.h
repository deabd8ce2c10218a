#ifndef VEXA_BENCH_REPORT_H
#define VEXA_BENCH_REPORT_H

// What every benchmark program prints after its runs: ratios against its
// baseline. The reporter keeps, per benchmark, the best bandwidth of its
// runs (a baseline measured twice counts its better run) and the latest CPU
// and real times.

#include <benchmark/benchmark.h>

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

} // namespace vexa_bench

#endif
