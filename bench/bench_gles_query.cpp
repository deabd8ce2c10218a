// glGetIntegerv through its exported entry (as an application reaches it,
// through a function pointer) for GL_VIEWPORT, for a row near the end of
// the common table and for a limit of the OpenGL ES 2.0-3.2 table (reached
// after both switches miss), against a lookup and copy of the same answers in a
// std::unordered_map. The summary prints the ratio of the medians (target at
// most 2 for the common table).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <string.h>

#include <array>
#include <unordered_map>

#include "bench/vexa_bench_gles.h"
#include "gles/api/vexa_gles_bodies.h"

namespace {

// The answers asked for: a viewport, and GL_DEBUG_OUTPUT turned on.
void set_state()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    glViewport(0, 0, 640, 480);
    glEnable(GL_DEBUG_OUTPUT);
}

void (*volatile get_integerv_entry)(GLenum, GLint *) = glGetIntegerv;

// The same answers, kept as a map from pname to up to four values.
struct MapAnswers {
    std::unordered_map<GLenum, std::array<GLint, 4>> values;
    std::unordered_map<GLenum, uint32_t> counts;
    MapAnswers()
    {
        values[GL_VIEWPORT] = {0, 0, 640, 480};
        counts[GL_VIEWPORT] = 4;
        values[GL_DEBUG_OUTPUT] = {1, 0, 0, 0};
        counts[GL_DEBUG_OUTPUT] = 1;
        values[GL_MAX_UNIFORM_BUFFER_BINDINGS] = {216, 0, 0, 0};
        counts[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 1;
    }
};

void BM_entry(benchmark::State &state, GLenum pname)
{
    vexa_bench::gles_current();
    set_state();
    void (*fn)(GLenum, GLint *) = get_integerv_entry;
    GLint out[4];
    for (auto _ : state) {
        fn(pname, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void BM_map(benchmark::State &state, GLenum pname)
{
    static MapAnswers answers;
    GLenum key = pname;
    GLint out[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        const std::array<GLint, 4> &v = answers.values.find(key)->second;
        memcpy(out, v.data(), answers.counts.find(key)->second * sizeof(GLint));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void BM_viewport_entry(benchmark::State &state)
{
    BM_entry(state, GL_VIEWPORT);
}

void BM_viewport_map(benchmark::State &state)
{
    BM_map(state, GL_VIEWPORT);
}

void BM_late_row_entry(benchmark::State &state)
{
    BM_entry(state, GL_DEBUG_OUTPUT);
}

void BM_late_row_map(benchmark::State &state)
{
    BM_map(state, GL_DEBUG_OUTPUT);
}

void BM_limit_entry(benchmark::State &state)
{
    BM_entry(state, GL_MAX_UNIFORM_BUFFER_BINDINGS);
}

void BM_limit_map(benchmark::State &state)
{
    BM_map(state, GL_MAX_UNIFORM_BUFFER_BINDINGS);
}

BENCHMARK(BM_viewport_entry)->Repetitions(7);
BENCHMARK(BM_viewport_map)->Repetitions(7);
BENCHMARK(BM_late_row_entry)->Repetitions(7);
BENCHMARK(BM_late_row_map)->Repetitions(7);
BENCHMARK(BM_limit_entry)->Repetitions(7);
BENCHMARK(BM_limit_map)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;

    printf("\n");
    const char *map = "an unordered_map lookup and copy (target <= 2)";
    vexa_bench::print_time(reporter, "GL_VIEWPORT", "BM_viewport_entry/repeats:7", "BM_viewport_map/repeats:7", map);
    vexa_bench::print_time(reporter, "GL_DEBUG_OUTPUT", "BM_late_row_entry/repeats:7", "BM_late_row_map/repeats:7",
                           map);
    // The limits sit behind both switches: no target, a figure to watch.
    vexa_bench::print_time(reporter, "GL_MAX_UNIFORM_BUFFER_BINDINGS", "BM_limit_entry/repeats:7",
                           "BM_limit_map/repeats:7", "an unordered_map lookup and copy");
    return 0;
}
