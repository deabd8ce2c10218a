// Throughput of buffer transfers: a blocking write then a blocking read of
// 64 MiB through clEnqueueWriteBuffer and clEnqueueReadBuffer. The baseline
// is memcpy of the same bytes both ways. The summary prints GB/s and the
// ratio of our rate to memcpy's (the target is at least 0.8).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/vexa_bench_cl.h"

namespace {

constexpr size_t kBytes = 64u << 20;
// Also part of the reported names: main looks results up under "repeats:5", so a change here needs
// the same change there.
constexpr int kRepetitions = 5;

void BM_memcpy_round_trip(benchmark::State &state)
{
    // Filling the vectors writes every byte before timing starts, so first-touch page faults stay
    // out of the loop.
    std::vector<unsigned char> host(kBytes, 1), device(kBytes, 0), back(kBytes, 0);
    for (auto _ : state) {
        memcpy(device.data(), host.data(), kBytes);
        memcpy(back.data(), device.data(), kBytes);
        benchmark::DoNotOptimize(back.data());
    }
    // Each iteration moves the data there and back, hence the factor 2: 134,217,728 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}

void BM_cl_round_trip(benchmark::State &state)
{
    vexa_bench::ClQueue cl;
    // open has already set the benchmark's error, and the destructor of `cl` releases whatever was
    // created.
    if (!cl.open(state))
        return;
    cl_int error = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(cl.context, CL_MEM_READ_WRITE, kBytes, nullptr, &error);
    if (buffer == nullptr) {
        state.SkipWithError("no buffer");
        return;
    }
    std::vector<unsigned char> host(kBytes, 1), back(kBytes, 0);
    for (auto _ : state) {
        // CL_TRUE makes both calls return only once the copy is done, so no clFinish is needed. A
        // failed write skips the read.
        if (clEnqueueWriteBuffer(cl.queue, buffer, CL_TRUE, 0, kBytes, host.data(), 0, nullptr, nullptr) !=
                CL_SUCCESS ||
            clEnqueueReadBuffer(cl.queue, buffer, CL_TRUE, 0, kBytes, back.data(), 0, nullptr, nullptr) != CL_SUCCESS) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
    // Reached after a failed transfer too, and before `cl` releases the queue and context.
    clReleaseMemObject(buffer);
}

BENCHMARK(BM_memcpy_round_trip)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cl_round_trip)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a value the caller has already set.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_memcpy_round_trip/repeats:5/real_time";
    const std::string ours = "BM_cl_round_trip/repeats:5/real_time";
    printf("\n");
    // This is a ratio of times, so the summary inverts it to compare rates: 50 ms against memcpy's
    // 40 ms is 1.25, printed as 0.80.
    double ratio = reporter.real_time_ratio(ours, base);
    double ns = reporter.real_time(ours);
    if (ratio > 0 && ns > 0)
        printf("%-24s %10.2f GB/s  %5.2f x memcpy's rate (target >= 0.8, median of %zu)\n", "cl_buffer_transfer",
               2.0 * kBytes / ns, 1.0 / ratio, reporter.repetitions(ours));
    return 0;
}
