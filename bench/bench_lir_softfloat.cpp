// The soft-float library against the host's own instruction in the same
// loop over a million operand pairs: binary32 add, mul and fma, binary64 add
// and mul, binary32 to binary16. Ends with operations per second and the
// ratio of the library's rate to the host's (target: 0.1 or more for add
// and mul), the median over interleaved repetitions. The host loops are
// kept scalar so that one instruction per element is what the library is
// measured against.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <immintrin.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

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

// Two loop shapes, the same for the library and the host: independent
// operations (throughput), and a chain where each operand depends on the
// previous result through its lowest bit (latency).
template <class R, class Op> void independent(benchmark::State &state, std::vector<R> &out, Op op)
{
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; i++)
            out[i] = op(i, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)kPairs);
}

template <class R, class Op> void chained(benchmark::State &state, std::vector<R> &out, Op op)
{
    for (auto _ : state) {
        R r = 0;
        for (size_t i = 0; i < kPairs; i++)
            r = op(i, r & 1);
        out[0] = r;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)kPairs);
}

#define VEXA_NOVEC __attribute__((optimize("no-tree-vectorize")))

// Each operation: the library's form and the host's, as (index, bit) ->
// result pattern; the bit flips the lowest bit of the first operand.
struct F32Add {
    static uint32_t soft(Operands &o, size_t i, uint32_t k) { return softfloat_f32_add(o.a32[i] ^ k, o.b32[i], 3, 0); }
    static VEXA_NOVEC uint32_t host(Operands &o, size_t i, uint32_t k)
    {
        return as<uint32_t>(as<float>(o.a32[i] ^ k) + as<float>(o.b32[i]));
    }
};
struct F32Mul {
    static uint32_t soft(Operands &o, size_t i, uint32_t k)
    {
        return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(o.a32[i] ^ k, o.b32[i], 0), 3);
    }
    static uint32_t host(Operands &o, size_t i, uint32_t k)
    {
        return as<uint32_t>(as<float>(o.a32[i] ^ k) * as<float>(o.b32[i]));
    }
};
struct F32Fma {
    static uint32_t soft(Operands &o, size_t i, uint32_t k)
    {
        return softfloat_f32_fma(o.a32[i] ^ k, o.b32[i], o.c32[i], 3, 0, 0);
    }
    static __attribute__((target("fma"))) uint32_t host(Operands &o, size_t i, uint32_t k)
    {
        __m128 r = _mm_fmadd_ss(_mm_set_ss(as<float>(o.a32[i] ^ k)), _mm_set_ss(as<float>(o.b32[i])),
                                _mm_set_ss(as<float>(o.c32[i])));
        return as<uint32_t>(_mm_cvtss_f32(r));
    }
};
struct F64Add {
    static uint64_t soft(Operands &o, size_t i, uint64_t k) { return softfloat_f64_add(o.a64[i] ^ k, o.b64[i], 3, 0); }
    static uint64_t host(Operands &o, size_t i, uint64_t k)
    {
        return as<uint64_t>(as<double>(o.a64[i] ^ k) + as<double>(o.b64[i]));
    }
};
struct F64Mul {
    static uint64_t soft(Operands &o, size_t i, uint64_t k) { return softfloat_f64_mul(o.a64[i] ^ k, o.b64[i], 3, 0); }
    static uint64_t host(Operands &o, size_t i, uint64_t k)
    {
        return as<uint64_t>(as<double>(o.a64[i] ^ k) * as<double>(o.b64[i]));
    }
};
struct F32ToF16 {
    static uint32_t soft(Operands &o, size_t i, uint32_t k) { return softfloat_f32_to_f16(o.a32[i] ^ k, 3); }
    static __attribute__((target("f16c"))) uint32_t host(Operands &o, size_t i, uint32_t k)
    {
        return (uint16_t)_cvtss_sh(as<float>(o.a32[i] ^ k), _MM_FROUND_TO_NEAREST_INT);
    }
};

template <class Op> std::vector<uint32_t> &out(uint32_t)
{
    return operands().r32;
}
template <class Op> std::vector<uint64_t> &out(uint64_t)
{
    return operands().r64;
}

bool host_has(const char *feature)
{
    if (strcmp(feature, "fma") == 0)
        return __builtin_cpu_supports("fma");
    if (strcmp(feature, "f16c") == 0)
        return __builtin_cpu_supports("f16c");
    return true;
}

template <class Op, class R> VEXA_NOVEC void run(benchmark::State &state, bool soft, bool chain, const char *feature)
{
    Operands &o = operands();
    std::vector<R> &r = out<Op>(R());
    if (!soft && !host_has(feature)) {
        state.SkipWithError("the host lacks the instruction");
        return;
    }
    auto s = [&o](size_t i, R k) { return Op::soft(o, i, k); };
    auto h = [&o](size_t i, R k) { return Op::host(o, i, k); };
    if (chain)
        soft ? chained<R>(state, r, s) : chained<R>(state, r, h);
    else
        soft ? independent<R>(state, r, s) : independent<R>(state, r, h);
}

struct Entry {
    const char *name;
    void (*fn)(benchmark::State &, bool, bool, const char *);
    const char *feature;
};
const Entry kOps[] = {
    {"f32_add", run<F32Add, uint32_t>, ""},    {"f32_mul", run<F32Mul, uint32_t>, ""},
    {"f32_fma", run<F32Fma, uint32_t>, "fma"}, {"f64_add", run<F64Add, uint64_t>, ""},
    {"f64_mul", run<F64Mul, uint64_t>, ""},    {"f32_to_f16", run<F32ToF16, uint32_t>, "f16c"},
};
const char *const kShapes[] = {"independent", "chained"};

std::string bench_name(const char *op, const char *shape, const char *who)
{
    return std::string(op) + "/" + shape + "/" + who;
}

void register_all()
{
    for (const Entry &e : kOps)
        for (int chain = 0; chain < 2; chain++)
            for (int soft = 1; soft >= 0; soft--) {
                auto fn = e.fn;
                const char *feature = e.feature;
                benchmark::RegisterBenchmark(bench_name(e.name, kShapes[chain], soft ? "soft" : "host").c_str(),
                                             [=](benchmark::State &st) { fn(st, soft, chain, feature); });
            }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    for (const Entry &e : kOps)
        for (const char *shape : kShapes) {
            std::string soft = bench_name(e.name, shape, "soft"), host = bench_name(e.name, shape, "host");
            double slower = reporter.time_ratio(soft, host);
            if (slower <= 0)
                continue;
            // Median CPU times, nanoseconds per pass over kPairs operations;
            // the ratio is the median of the per-repetition ratios.
            double soft_rate = kPairs / (reporter.cpu_time(soft) * 1e-9);
            double host_rate = kPairs / (reporter.cpu_time(host) * 1e-9);
            printf("%-10s %-11s %8.1f M operations/s, host %8.1f M/s, ratio %.3f (%zu repetitions)\n", e.name, shape,
                   soft_rate * 1e-6, host_rate * 1e-6, 1.0 / slower, reporter.repetitions(soft));
        }
    return 0;
}
