// CPU texel conversion of a 4096 x 4096 image through the copy entry:
// RGBA8 <-> BGRA8 (fast path, byte exchange), RGBA8 -> RGB565 (packed
// converter), against memcpy of the source bytes in the same run. The summary
// gives each conversion's bandwidth (source bytes per second) and the median
// of its ratios to memcpy's.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "surfaces/vexa_cobj_texel.h"

namespace {

const uint32_t k_side = 4096;
const size_t k_bytes = (size_t)k_side * k_side * 4;

cobj_format fmt(uint32_t code, uint32_t order)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)COBJ_LAYOUT_LINEAR << 23;
}

vexa_bench::Buffers &buffers()
{
    static vexa_bench::Buffers b(k_bytes);
    return b;
}

void BM_memcpy(benchmark::State &state)
{
    vexa_bench::memcpy_baseline(state, buffers());
}

void run_copy(benchmark::State &state, cobj_format dst_format, uint32_t dst_bytes, cobj_format src_format)
{
    vexa_bench::Buffers &b = buffers();
    cobj_host_image src{(uint64_t)(uintptr_t)b.src, 32, (int32_t)(k_side * 32), 0, src_format};
    cobj_host_image dst{(uint64_t)(uintptr_t)b.dst, (int32_t)(dst_bytes * 8), (int32_t)(k_side * dst_bytes * 8), 0,
                        dst_format};
    uint32_t region[6] = {0, 0, 0, k_side, k_side, 1}, origin[3] = {0, 0, 0};
    for (auto _ : state) {
        if (cobj_host_image_copy(&dst, origin, &src, region) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)k_bytes);
}

void BM_rgba8_to_bgra8(benchmark::State &state)
{
    run_copy(state, fmt(0xBB, 4), 4, fmt(0xBB, 0));
}

void BM_bgra8_to_rgba8(benchmark::State &state)
{
    run_copy(state, fmt(0xBB, 0), 4, fmt(0xBB, 4));
}

void BM_rgba8_to_rgb565(benchmark::State &state)
{
    run_copy(state, fmt(0x40, 0), 2, fmt(0xBB, 0));
}

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rgba8_to_bgra8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bgra8_to_rgba8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rgba8_to_rgb565)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n%u x %u %s, %.1f MB per pass\n", k_side, k_side, "source texels of 4 bytes", k_bytes / 1e6);
    for (const std::string &name : reporter.order)
        vexa_bench::print_rate(reporter, name, "BM_memcpy/real_time", "memcpy");
    return 0;
}
