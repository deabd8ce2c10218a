// Conversion of number literals against the C library on the same texts: a
// short float literal, a float literal of one megabyte of digits, and an
// integer literal of one megabyte (which is too long). The baseline is
// glibc's strtod/strtoull on the same text. Ends with the median ratio of our
// time to the library's; the megabyte texts must stay within a few
// milliseconds, not grow with the square of their digits.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_literal.h"

namespace {

void *bench_alloc(uint32_t size)
{
    return malloc(size);
}

void bench_free(void *block)
{
    free(block);
}

const std::string &short_float()
{
    static const std::string text = "0.1000000000000000055511151231257827";
    return text;
}

const std::string &megabyte_float()
{
    static const std::string text = "0." + std::string(1 << 20, '3') + "e-2";
    return text;
}

const std::string &megabyte_integer()
{
    static const std::string text = std::string(1 << 20, '7');
    return text;
}

// A compile's pool and log, as the parser has them.
struct Compile {
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    essl_error_log log;
    Compile()
    {
        cmpbep_allocator_init(&allocator, bench_alloc, bench_free);
        if (!cmpbep_pool_init(&pool, 0, &allocator) || !_essl_error_init(&log, &pool, nullptr, nullptr, 0))
            abort();
    }
    ~Compile() { cmpbep_pool_destroy(&pool); }
};

void float_ours(benchmark::State &state, const std::string &text)
{
    Compile compile;
    for (auto _ : state) {
        float value = 0;
        essl_parse_float_literal(&compile.pool, &compile.log, 12, 0, text.c_str(), static_cast<int32_t>(text.size()),
                                 &value);
        benchmark::DoNotOptimize(value);
    }
}

void float_libc(benchmark::State &state, const std::string &text)
{
    for (auto _ : state) {
        float value = static_cast<float>(strtod(text.c_str(), nullptr));
        benchmark::DoNotOptimize(value);
    }
}

void BM_float_short_ours(benchmark::State &state)
{
    float_ours(state, short_float());
}
void BM_float_short_libc(benchmark::State &state)
{
    float_libc(state, short_float());
}
void BM_float_megabyte_ours(benchmark::State &state)
{
    float_ours(state, megabyte_float());
}
void BM_float_megabyte_libc(benchmark::State &state)
{
    float_libc(state, megabyte_float());
}

void BM_integer_megabyte_ours(benchmark::State &state)
{
    Compile compile;
    const std::string &text = megabyte_integer();
    for (auto _ : state) {
        uint32_t value = 0;
        // Too long in ESSL 1.00 gives the largest value, without a message.
        essl_parse_integer_literal(&compile.pool, &compile.log, 12, ESSL_VERSION_100, 0, text.c_str(),
                                   static_cast<int32_t>(text.size()), &value);
        benchmark::DoNotOptimize(value);
    }
}

void BM_integer_megabyte_libc(benchmark::State &state)
{
    const std::string &text = megabyte_integer();
    for (auto _ : state) {
        unsigned long long value = strtoull(text.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(value);
    }
}

BENCHMARK(BM_float_short_ours)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_float_short_libc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_float_megabyte_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_float_megabyte_libc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_integer_megabyte_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_integer_megabyte_libc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "short float", "BM_float_short_ours", "BM_float_short_libc", "strtod");
    vexa_bench::print_time(reporter, "megabyte float", "BM_float_megabyte_ours", "BM_float_megabyte_libc", "strtod");
    vexa_bench::print_time(reporter, "megabyte integer", "BM_integer_megabyte_ours", "BM_integer_megabyte_libc",
                           "strtoull");
    printf("megabyte float       %.3f ms, megabyte integer %.3f ms\n",
           reporter.cpu_time("BM_float_megabyte_ours") / 1e6, reporter.cpu_time("BM_integer_megabyte_ours") / 1e6);
    return 0;
}
