// Tiling and untiling a 4096 x 4096 image of 4-byte texels, against memcpy
// of the same bytes in the same run. The summary line per routine gives its
// bandwidth and the median of its ratios to memcpy's.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "surfaces/vexa_cobj_tile.h"

namespace {

const uint32_t k_side = 4096;
const size_t k_bytes = (size_t)k_side * k_side * 4;
const ptrdiff_t k_linear_stride = (ptrdiff_t)k_side * 4;
const ptrdiff_t k_tiled_stride = (ptrdiff_t)(k_side / 16) * 1024;

// src holds the linear image, dst the tiled one.
vexa_bench::Buffers &buffers()
{
    static vexa_bench::Buffers b(k_bytes);
    return b;
}

void BM_memcpy(benchmark::State &state)
{
    vexa_bench::memcpy_baseline(state, buffers());
}

void BM_tile(benchmark::State &state)
{
    vexa_bench::Buffers &b = buffers();
    cobj_texel_op op = (cobj_texel_op)state.range(0);
    for (auto _ : state) {
        if (cobj_tile_to_tiled(op, 4, b.dst, k_tiled_stride, 0, 0, b.src, k_linear_stride, k_side, k_side) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)k_bytes);
}

void BM_untile(benchmark::State &state)
{
    vexa_bench::Buffers &b = buffers();
    cobj_texel_op op = (cobj_texel_op)state.range(0);
    for (auto _ : state) {
        if (cobj_tile_to_linear(op, 4, b.src, k_linear_stride, b.dst, k_tiled_stride, 0, 0, k_side, k_side) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)k_bytes);
}

// Raw 32-bit copies and the R/B exchange through the whole-tile kernels.
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tile)->Arg(COBJ_TEXEL_OP_COPY32)->Arg(COBJ_TEXEL_OP_SWAP_RB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_untile)
    ->Arg(COBJ_TEXEL_OP_COPY32)
    ->Arg(COBJ_TEXEL_OP_SWAP_RB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n%u x %u %s, %.1f MB per pass\n", k_side, k_side, "texels of 4 bytes", k_bytes / 1e6);
    for (const std::string &name : reporter.order)
        vexa_bench::print_rate(reporter, name, "BM_memcpy/real_time", "memcpy");
    return 0;
}
