// The soft-float library against the host's own instruction in the same
// loop over a million operand pairs: binary32 add, mul and fma, binary64 add
// and mul, binary32 to binary16. Ends with operations per second and the
// ratio of the library's rate to the host's (target: 0.1 or more for add
// and mul). The host loops are kept scalar so that one instruction per
// element is what the library is measured against.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <immintrin.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/vexa_lir_softfloat.h"

namespace {

const size_t kPairs = 1 << 20;

// Normal operands of moderate exponents, the common case of constant
// folding, plus a sprinkling of subnormals.
struct Operands {
    std::vector<uint32_t> a32, b32, c32, r32;
    std::vector<uint64_t> a64, b64, r64;
    Operands() : a32(kPairs), b32(kPairs), c32(kPairs), r32(kPairs), a64(kPairs), b64(kPairs), r64(kPairs)
    {
        uint64_t s = 0x1234567;
        auto next = [&s] {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            return s >> 16;
        };
        for (size_t i = 0; i < kPairs; i++) {
            bool sub = i % 64 == 0;
            a32[i] =
                sub ? (uint32_t)(next() & 0x807fffff) : (uint32_t)((next() & 0x807fffff) | (100 + next() % 56) << 23);
            b32[i] = (uint32_t)((next() & 0x807fffff) | (100 + next() % 56) << 23);
            c32[i] = (uint32_t)((next() & 0x807fffff) | (100 + next() % 56) << 23);
            a64[i] = (next() << 20 ^ next()) & 0x800fffffffffffffull;
            a64[i] |= (uint64_t)(900 + next() % 248) << 52;
            b64[i] = ((next() << 20 ^ next()) & 0x800fffffffffffffull) | (uint64_t)(900 + next() % 248) << 52;
        }
    }
};

Operands &operands()
{
    static Operands o;
    return o;
}

template <class T, class U> T as(U u)
{
    T t;
    memcpy(&t, &u, sizeof t);
    return t;
}

void finish(benchmark::State &state)
{
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)kPairs);
}

void BM_f32_add_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = softfloat_f32_add(o.a32[i], o.b32[i], 3, 0);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((optimize("no-tree-vectorize"))) void BM_f32_add_host(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = as<uint32_t>(as<float>(o.a32[i]) + as<float>(o.b32[i]));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_f32_mul_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(o.a32[i], o.b32[i], 0), 3);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((optimize("no-tree-vectorize"))) void BM_f32_mul_host(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = as<uint32_t>(as<float>(o.a32[i]) * as<float>(o.b32[i]));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_f32_fma_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = softfloat_f32_fma(o.a32[i], o.b32[i], o.c32[i], 3, 0, 0);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((target("fma"), optimize("no-tree-vectorize"))) void host_fma_loop(Operands &o)
{
    for (size_t i = 0; i < kPairs; i++) {
        __m128 r = _mm_fmadd_ss(_mm_set_ss(as<float>(o.a32[i])), _mm_set_ss(as<float>(o.b32[i])),
                                _mm_set_ss(as<float>(o.c32[i])));
        o.r32[i] = as<uint32_t>(_mm_cvtss_f32(r));
    }
}

void BM_f32_fma_host(benchmark::State &state)
{
    if (!__builtin_cpu_supports("fma")) {
        state.SkipWithError("no FMA instruction");
        return;
    }
    Operands &o = operands();
    for (auto _ : state) {
        host_fma_loop(o);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_f64_add_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r64[i] = softfloat_f64_add(o.a64[i], o.b64[i], 3, 0);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((optimize("no-tree-vectorize"))) void BM_f64_add_host(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r64[i] = as<uint64_t>(as<double>(o.a64[i]) + as<double>(o.b64[i]));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_f64_mul_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r64[i] = softfloat_f64_mul(o.a64[i], o.b64[i], 3, 0);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((optimize("no-tree-vectorize"))) void BM_f64_mul_host(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r64[i] = as<uint64_t>(as<double>(o.a64[i]) * as<double>(o.b64[i]));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_f32_to_f16_soft(benchmark::State &state)
{
    Operands &o = operands();
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            o.r32[i] = softfloat_f32_to_f16(o.a32[i], 3);
        benchmark::ClobberMemory();
    }
    finish(state);
}

__attribute__((target("f16c"), optimize("no-tree-vectorize"))) void host_f16_loop(Operands &o)
{
    for (size_t i = 0; i < kPairs; i++)
        o.r32[i] = (uint16_t)_cvtss_sh(as<float>(o.a32[i]), _MM_FROUND_TO_NEAREST_INT);
}

void BM_f32_to_f16_host(benchmark::State &state)
{
    if (!__builtin_cpu_supports("f16c")) {
        state.SkipWithError("no F16C instruction");
        return;
    }
    Operands &o = operands();
    for (auto _ : state) {
        host_f16_loop(o);
        benchmark::ClobberMemory();
    }
    finish(state);
}

const char *const kOps[] = {"f32_add", "f32_mul", "f32_fma", "f64_add", "f64_mul", "f32_to_f16"};

#define VEXA_LIR_BENCH(name)                                                                                           \
    BENCHMARK(BM_##name##_soft)->Repetitions(5)->ReportAggregatesOnly(true);                                           \
    BENCHMARK(BM_##name##_host)->Repetitions(5)->ReportAggregatesOnly(true)

VEXA_LIR_BENCH(f32_add);
VEXA_LIR_BENCH(f32_mul);
VEXA_LIR_BENCH(f32_fma);
VEXA_LIR_BENCH(f64_add);
VEXA_LIR_BENCH(f64_mul);
VEXA_LIR_BENCH(f32_to_f16);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    for (const char *op : kOps) {
        std::string soft = std::string("BM_") + op + "_soft/repeats:5_median";
        std::string host = std::string("BM_") + op + "_host/repeats:5_median";
        if (!reporter.has(soft) || !reporter.has(host) || reporter.cpu_time(soft) <= 0)
            continue;
        // Adjusted times are nanoseconds per iteration of kPairs operations.
        double soft_rate = kPairs / (reporter.cpu_time(soft) * 1e-9);
        double host_rate = kPairs / (reporter.cpu_time(host) * 1e-9);
        printf("%-12s %8.1f M operations/s, host %8.1f M/s, ratio %.3f\n", op, soft_rate * 1e-6, host_rate * 1e-6,
               soft_rate / host_rate);
    }
    return 0;
}
