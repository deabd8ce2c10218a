// Throughput of the OpenCL enqueue path: markers enqueued on an in-order
// queue through clEnqueueMarkerWithWaitList, each with its event made and
// dropped, then a finish. The baseline is the same number of bare markers
// on one CMAR queue. The summary prints markers per second and the ratio of
// the baseline's time to ours (the target is at least 0.5).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include "bench/vexa_bench_cl.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

constexpr uint32_t kMarkers = 100000;
constexpr int kRepetitions = 5;

void BM_cl_markers(benchmark::State &state)
{
    vexa_bench::ClQueue cl;
    if (!cl.open(state))
        return;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kMarkers; i++) {
            cl_event event = nullptr;
            if (clEnqueueMarkerWithWaitList(cl.queue, 0, nullptr, &event) != CL_SUCCESS) {
                state.SkipWithError("enqueue failed");
                break;
            }
            clReleaseEvent(event);
        }
        (void)clFinish(cl.queue);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMarkers);
}

void BM_cmar_markers(benchmark::State &state)
{
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    cmar_queue *queue = ctx != nullptr ? cmar_queue_create(ctx, 0, nullptr) : nullptr;
    if (queue == nullptr) {
        state.SkipWithError("no queue");
        if (ctx != nullptr)
            cctx_release(ctx);
        return;
    }
    for (auto _ : state) {
        cmar_event *last = nullptr;
        for (uint32_t i = 0; i < kMarkers; i++) {
            cmar_event *event = nullptr;
            if (cmar_enqueue_marker(queue, 0, nullptr, nullptr, &event) != 0) {
                state.SkipWithError("enqueue failed");
                break;
            }
            cmar_event_release(last);
            last = event;
        }
        (void)cmar_queue_flush(queue);
        if (last != nullptr)
            (void)cmar_event_wait(last);
        cmar_event_release(last);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMarkers);
    cmar_queue_release(queue);
    cctx_release(ctx);
}

BENCHMARK(BM_cmar_markers)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cl_markers)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_cmar_markers/repeats:5/real_time";
    const std::string ours = "BM_cl_markers/repeats:5/real_time";
    printf("\n");
    double ratio = reporter.real_time_ratio(ours, base);
    double ns = reporter.real_time(ours);
    if (ratio > 0 && ns > 0)
        printf("%-24s %10.0f markers/s  %5.2f x the bare CMAR markers' rate (target >= 0.5, median of %zu)\n",
               "cl_markers", kMarkers / (ns / 1e9), 1.0 / ratio, reporter.repetitions(ours));
    return 0;
}
