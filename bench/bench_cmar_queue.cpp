// Throughput of the command runtime's queue path: batches of GL commands
// enqueued on an in-order queue, flushed, built into atoms by the backend
// and completed by the stand-in device. The baseline is the same work with
// timeline recording off; with it on, a tool connected to the endpoint
// drains every message the runtime announces. The summary prints the ratio
// of their median times (above 1: recording costs that much).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "cdbg/src/vexa_cdbg.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

constexpr uint32_t kBatch = 64;
constexpr int kRepetitions = 5;

void set_setting(const char *name, const char *value)
{
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
    cdbg_env_set(name, value);
}

// A profiling tool that reads and drops everything until the driver closes
// the connection.
class DrainingTool {
  public:
    bool connect_and_wait()
    {
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        const char *name = "vexa_thirdparty_server";
        memcpy(addr.sun_path + 1, name, strlen(name));
        // The endpoint opens on the queue manager's own thread, soon after
        // the context is made.
        bool connected = false;
        for (int i = 0; i < 100000 && !connected; i++) {
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd_ < 0)
                return false;
            connected = connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            if (!connected) {
                close(fd_);
                fd_ = -1;
                std::this_thread::yield();
            }
        }
        if (!connected)
            return false;
        // The stream header packet arrives once the driver has accepted.
        uint8_t header[8];
        if (recv(fd_, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header))
            return false;
        reader_ = std::thread([this] {
            uint8_t scratch[65536];
            while (recv(fd_, scratch, sizeof scratch, 0) > 0) {
            }
        });
        return true;
    }
    ~DrainingTool()
    {
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0)
            close(fd_);
    }

  private:
    int fd_ = -1;
    std::thread reader_;
};

void run_batches(benchmark::State &state, cctx_device_context *ctx)
{
    cmar_executor *gl = cctx_get_gl_executor(ctx);
    cmar_queue *q = cmar_queue_create(ctx, 0, nullptr);
    if (q == nullptr) {
        state.SkipWithError("no queue");
        return;
    }
    for (auto _ : state) {
        cmar_event *last = nullptr;
        for (uint32_t i = 0; i < kBatch; i++) {
            cmar_event *e = nullptr;
            if (cmar_enqueue_work_with_wait_list(q, gl, 0, nullptr, nullptr, &e, CMAR_DEP_TYPE_DATA) != 0) {
                state.SkipWithError("enqueue failed");
                break;
            }
            cmar_event_release(last);
            last = e;
        }
        (void)cmar_queue_flush(q);
        if (last != nullptr)
            (void)cmar_event_wait(last);
        cmar_event_release(last);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    cmar_queue_release(q);
}

void BM_queue_timeline_off(benchmark::State &state)
{
    set_setting("VEXA_TIMELINE_ROLES", nullptr);
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    if (ctx == nullptr) {
        state.SkipWithError("no device context");
        return;
    }
    run_batches(state, ctx);
    cctx_release(ctx);
}

void BM_queue_timeline_on(benchmark::State &state)
{
    set_setting("VEXA_TIMELINE_ROLES", "cl");
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    if (ctx == nullptr) {
        state.SkipWithError("no device context");
        return;
    }
    {
        DrainingTool tool;
        if (tool.connect_and_wait())
            run_batches(state, ctx);
        else
            state.SkipWithError("no tool connection");
        // The tool's reader ends when the instrumentation goes with the
        // context.
        cctx_release(ctx);
    }
    set_setting("VEXA_TIMELINE_ROLES", nullptr);
}

BENCHMARK(BM_queue_timeline_off)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_queue_timeline_on)->Repetitions(kRepetitions)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_queue_timeline_off/repeats:5/real_time";
    const std::string on = "BM_queue_timeline_on/repeats:5/real_time";
    printf("\n");
    double ratio = reporter.real_time_ratio(on, base);
    if (ratio > 0)
        printf("%-24s %5.2f x the time with the timeline off (%.0f ns per batch of %u, median of %zu)\n",
               "cmar_queue_timeline", ratio, reporter.real_time(base), kBatch, reporter.repetitions(on));
    return 0;
}
