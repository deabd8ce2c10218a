// Recording into command memory: 1 MB emitted as 1 KB reservations, each
// reserved (and zeroed) by gfx_cmd_memory_alloc, written and committed, the
// batch then made visible and released as a frame does. The baseline is a
// memcpy of the same megabyte; the summary prints the bandwidth of both and
// the ratio of their median CPU-time bandwidths.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"

namespace {

constexpr size_t kBytes = 1u << 20;
constexpr uint32_t kPiece = 1024;
constexpr int kRepetitions = 9;

vexa_bench::Buffers &buffers()
{
    static vexa_bench::Buffers b(kBytes);
    return b;
}

void BM_memcpy(benchmark::State &state)
{
    vexa_bench::Buffers &b = buffers();
    for (auto _ : state) {
        for (size_t at = 0; at < kBytes; at += kPiece)
            memcpy(b.dst + at, b.src + at, kPiece);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_cmd_memory_emit(benchmark::State &state)
{
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_GLES);
    if (ctx == nullptr) {
        state.SkipWithError("no device context");
        return;
    }
    gfx_backend_context bc;
    gfx_backend_context_clear(&bc);
    gfx_cmd_memory mem;
    if (gfx_backend_context_init(&bc, nullptr, ctx, 79, 0) != 0 || gfx_cmd_memory_init(&mem, &bc, 64 * 1024) != 0) {
        state.SkipWithError("no command memory");
        gfx_backend_context_term(&bc);
        cctx_release(ctx);
        return;
    }
    const uint8_t *src = buffers().src;
    gfx_mem_requirements r = {};
    r.gpu_size = kPiece;
    r.gpu_alignment = 64;
    gfx_cmd_cursor cursor = {};
    cursor.memory = &mem;
    cursor.context = &bc;
    bool failed = false;
    for (auto _ : state) {
        for (size_t at = 0; at < kBytes; at += kPiece) {
            if (gfx_cmd_memory_alloc(&cursor, &r) != 0) {
                failed = true;
                break;
            }
            memcpy(cursor.gpu, src + at, kPiece);
            gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu + kPiece);
        }
        benchmark::ClobberMemory();
        gfx_cmd_memory_reset(&mem);
        gfx_cmd_memory_release(&mem, false);
    }
    if (failed)
        state.SkipWithError("a reservation failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
    gfx_cmd_memory_term(&mem);
    gfx_backend_context_term(&bc);
    cctx_release(ctx);
}

// CPU time: the machine is shared, and both sides are single-threaded.
BENCHMARK(BM_memcpy)->Repetitions(kRepetitions);
BENCHMARK(BM_cmd_memory_emit)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_memcpy/repeats:9_median";
    const std::string emit = "BM_cmd_memory_emit/repeats:9_median";
    printf("\n");
    if (reporter.has(base) && reporter.has(emit) && reporter.rate(base) > 0)
        printf("%-24s %7.2f GB/s  %5.2f x memcpy (%.2f GB/s) of 1 MB in 1 KB pieces\n", "gfx_cmd_memory_emit",
               reporter.rate(emit) / 1e9, reporter.rate(emit) / reporter.rate(base), reporter.rate(base) / 1e9);
    return 0;
}
