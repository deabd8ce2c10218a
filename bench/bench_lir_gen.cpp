// IR generation and the token-form write of the module, on the front-end
// benchmark's generated shader of 50 000 lines, against the front end's own
// parse and check of the same text. The shader runs as a vertex shader:
// every fragment entry ends in the fragment epilogue, still a stand-in that
// refuses, so generation cannot finish a fragment shader yet. The variant
// keeps the functions, loops and blocks; its output loses its location and
// gl_Position is written. Every iteration runs the front end afresh, since
// generation consumes its tree; only generation (with the new compile
// context) and the write are timed there. Prints the median ratio (target
// at most 1.0, provisional while stage lowerings are stand-ins).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_essl_shader.h"
#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace {

using Clock = std::chrono::steady_clock;

void *bench_alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void bench_free(void *block)
{
    free(block);
}

// One front-end run of the shader on a pool of its own.
struct FrontendRun {
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    essl_compiler_options options;
    essl_error_log log;
    lir_target *target = nullptr;
    essl_frontend *frontend = nullptr;
    essl_frontend_result *result = nullptr;

    explicit FrontendRun(const std::string &text)
    {
        cmpbep_allocator_init(&allocator, bench_alloc, bench_free);
        cmpbe_v2_init_options(&options, 0, nullptr);
        if (!cmpbep_pool_init(&pool, 1 << 20, &allocator))
            abort();
        target = lir_target_new(&pool, LIR_SHADER_VERTEX, &options);
        const char *strings[1] = {text.data()};
        const int32_t lengths[1] = {static_cast<int32_t>(text.size())};
        frontend =
            target != nullptr ? essl_frontend_create(&pool, target, &log, strings, lengths, 1, nullptr, 0) : nullptr;
        result = frontend != nullptr ? essl_frontend_run(frontend) : nullptr;
        if (result == nullptr) {
            fprintf(stderr, "the generated shader failed to compile\n");
            abort();
        }
    }
    ~FrontendRun()
    {
        essl_frontend_destroy(frontend);
        cmpbep_pool_destroy(&pool);
    }
    FrontendRun(const FrontendRun &) = delete;
    FrontendRun &operator=(const FrontendRun &) = delete;
};

// The vertex-shader variant of the generated shader.
const std::string &shader()
{
    static const std::string text = [] {
        std::string s = vexa_bench::big_fragment_shader();
        const std::string output = "layout(location = 0) out vec4 colour;\n";
        const std::string last = "    colour = vec4(";
        const size_t at_output = s.find(output);
        const size_t at_last = s.rfind(last);
        if (at_output == std::string::npos || at_last == std::string::npos)
            abort();
        s.insert(at_last, "    gl_Position = vec4(coordinate, 0.0, 1.0);\n");
        s.replace(at_output, output.size(), "out vec4 colour;\n");
        return s;
    }();
    return text;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_lir_gen_frontend(benchmark::State &state)
{
    const std::string &text = shader();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        FrontendRun *run = new FrontendRun(text);
        state.SetIterationTime(seconds_since(start));
        benchmark::DoNotOptimize(run->result->unit);
        delete run;
    }
}

void BM_lir_gen_and_write(benchmark::State &state)
{
    const std::string &text = shader();
    for (auto _ : state) {
        FrontendRun run(text);
        const Clock::time_point start = Clock::now();
        lir_context_params params;
        memset(&params, 0, sizeof params);
        params.alloc = bench_alloc;
        params.free = bench_free;
        params.options = run.target->options;
        params.kind = LIR_SHADER_VERTEX;
        params.error_log = &run.log;
        params.target = run.target;
        lir_context *context = lir_context_create(&params);
        if (context == nullptr)
            abort();
        if (lir_gen_translation_unit(run.frontend->pool, &run.log, run.frontend->types, run.target, run.result,
                                     context) != 1) {
            lir_context_destroy(context);
            state.SkipWithError("IR generation refused the generated shader");
            break;
        }
        uint32_t size = 0;
        char *tokens = lir_context_write_text(context, &size, 1, bench_alloc, bench_free);
        state.SetIterationTime(seconds_since(start));
        if (tokens == nullptr) {
            lir_context_destroy(context);
            state.SkipWithError("the token-form write failed");
            break;
        }
        benchmark::DoNotOptimize(tokens);
        bench_free(tokens);
        lir_context_destroy(context);
    }
}

BENCHMARK(BM_lir_gen_frontend)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_lir_gen_and_write)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const double ratio =
        reporter.real_time_ratio("BM_lir_gen_and_write/manual_time", "BM_lir_gen_frontend/manual_time");
    printf("\n");
    if (ratio > 0)
        printf("%-32s %5.2f x the time of the front end (target at most 1.0, provisional while stage lowerings are "
               "stand-ins; median of %zu)\n",
               "IR generation + token write", ratio, reporter.repetitions("BM_lir_gen_and_write/manual_time"));
    return 0;
}
