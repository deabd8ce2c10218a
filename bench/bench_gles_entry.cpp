// The cost of the gl* entry prologue: glGetError and glIsEnabled called
// through their exported symbols (as an application reaches them, through
// a function pointer) against a direct, not inlined call of their bodies on
// the same context. The summary prints the ratio of the medians (target at
// most 1.5).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <string.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_share_group.h"

namespace {

// A current GLES2+ context with only what the entries and the two bodies
// read: nothing here allocates or locks.
struct CurrentContext {
    gles_context ctx;
    gles_share_group group;
    CurrentContext()
    {
        memset(&ctx, 0, sizeof(ctx));
        memset(&group, 0, sizeof(group));
        group.refcount = 1;
        ctx.api_kind = GLES_API_GLES2;
        ctx.ops = gles_get_ops_table_gles2();
        ctx.share_group = &group;
        // Robust, so that the entry makes every check it has.
        ctx.robust_access = 1;
        gles_current_context = &ctx;
    }
};

CurrentContext &current()
{
    static CurrentContext c;
    gles_current_context = &c.ctx;
    return c;
}

// As an application calls them: through the addresses it looked up.
GLenum (*volatile get_error_entry)(void) = glGetError;
GLboolean (*volatile is_enabled_entry)(GLenum) = glIsEnabled;

void BM_get_error_entry(benchmark::State &state)
{
    current();
    GLenum (*fn)(void) = get_error_entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn());
}

void BM_get_error_body(benchmark::State &state)
{
    gles_context *ctx = &current().ctx;
    GLenum (*fn)(gles_context *) = gles_get_error;
    benchmark::DoNotOptimize(fn);
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(ctx));
}

void BM_is_enabled_entry(benchmark::State &state)
{
    current();
    GLboolean (*fn)(GLenum) = is_enabled_entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(GL_BLEND));
}

void BM_is_enabled_body(benchmark::State &state)
{
    gles_context *ctx = &current().ctx;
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

    const char *pairs[][3] = {
        {"glGetError", "BM_get_error_entry/repeats:7_median", "BM_get_error_body/repeats:7_median"},
        {"glIsEnabled", "BM_is_enabled_entry/repeats:7_median", "BM_is_enabled_body/repeats:7_median"}};
    printf("\n");
    for (const auto &p : pairs) {
        if (reporter.has(p[1]) && reporter.has(p[2]) && reporter.cpu_time(p[2]) > 0)
            printf("%-12s %5.2f x the time of a direct call of its body (target <= 1.5)\n", p[0],
                   reporter.cpu_time(p[1]) / reporter.cpu_time(p[2]));
    }
    return 0;
}
