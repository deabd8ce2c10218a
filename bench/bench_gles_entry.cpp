// The cost of the gl* entry prologue: glGetError and glIsEnabled called
// through their exported symbols (as an application reaches them, through
// a function pointer) against a direct, not inlined call of their bodies on
// the same context. The summary prints the ratio of the medians (target at
// most 1.5).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>

#include "bench/vexa_bench_gles.h"
#include "gles/api/vexa_gles_bodies.h"

namespace {

// As an application calls them: through the addresses it looked up.
GLenum (*volatile get_error_entry)(void) = glGetError;
GLboolean (*volatile is_enabled_entry)(GLenum) = glIsEnabled;

void BM_get_error_entry(benchmark::State &state)
{
    vexa_bench::gles_current();
    GLenum (*fn)(void) = get_error_entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn());
}

void BM_get_error_body(benchmark::State &state)
{
    gles_context *ctx = &vexa_bench::gles_current().ctx;
    GLenum (*fn)(gles_context *) = gles_get_error;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(ctx));
}

void BM_is_enabled_entry(benchmark::State &state)
{
    vexa_bench::gles_current();
    GLboolean (*fn)(GLenum) = is_enabled_entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(GL_BLEND));
}

void BM_is_enabled_body(benchmark::State &state)
{
    gles_context *ctx = &vexa_bench::gles_current().ctx;
    GLboolean (*fn)(gles_context *, GLenum) = ctx->ops->is_enabled;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(ctx, GL_BLEND));
}

BENCHMARK(BM_get_error_entry)->Repetitions(7);
BENCHMARK(BM_get_error_body)->Repetitions(7);
BENCHMARK(BM_is_enabled_entry)->Repetitions(7);
BENCHMARK(BM_is_enabled_body)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n");
    const char *body = "a direct call of its body (target <= 1.5)";
    vexa_bench::print_time(reporter, "glGetError", "BM_get_error_entry/repeats:7", "BM_get_error_body/repeats:7", body);
    vexa_bench::print_time(reporter, "glIsEnabled", "BM_is_enabled_entry/repeats:7", "BM_is_enabled_body/repeats:7",
                           body);
    return 0;
}
