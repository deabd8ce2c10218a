// The whole front end on a generated shader of 50 000 lines, against
// glslangValidator on the same file. The validator's time is taken less its
// time on a one-line shader, so that its start-up does not count. Prints our
// lines per second and our speed over the validator's (target at least
// 0.67, firm: the block, location and call-graph checks are in).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_essl_shader.h"
#include "bench/vexa_bench_glslang.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

const int kLines = vexa_bench::kShaderLines;

void *bench_alloc(uint32_t size)
{
    return malloc(size);
}

void bench_free(void *block)
{
    free(block);
}

const std::string &shader()
{
    return vexa_bench::big_fragment_shader();
}

const vexa_bench::ShaderFiles &files()
{
    static const vexa_bench::ShaderFiles f(shader(), "#version 310 es\nvoid main() {}\n",
                                           "/tmp/vexa_bench_essl_feXXXXXX.frag");
    return f;
}

void BM_frontend_ours(benchmark::State &state)
{
    const std::string &text = shader();
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, bench_alloc, bench_free);
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0, nullptr);
    for (auto _ : state) {
        cmpbep_pool pool;
        if (!cmpbep_pool_init(&pool, 1 << 20, &allocator))
            abort();
        essl_error_log log;
        lir_target *target = lir_target_new(&pool, LIR_SHADER_FRAGMENT, &options);
        const char *strings[1] = {text.data()};
        const int32_t lengths[1] = {static_cast<int32_t>(text.size())};
        essl_frontend *frontend =
            target != nullptr ? essl_frontend_create(&pool, target, &log, strings, lengths, 1, nullptr, 0) : nullptr;
        essl_frontend_result *result = frontend != nullptr ? essl_frontend_run(frontend) : nullptr;
        if (result == nullptr) {
            fprintf(stderr, "the generated shader failed to compile\n");
            abort();
        }
        benchmark::DoNotOptimize(result->unit);
        essl_frontend_destroy(frontend);
        cmpbep_pool_destroy(&pool);
    }
}

void BM_frontend_glslang(benchmark::State &state)
{
    vexa_bench::run_glslang(state, "", files().big);
}

void BM_frontend_glslang_one_line(benchmark::State &state)
{
    vexa_bench::run_glslang(state, "", files().one_line);
}

BENCHMARK(BM_frontend_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frontend_glslang)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frontend_glslang_one_line)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    vexa_bench::print_against_glslang(reporter, "BM_frontend_ours/real_time", "BM_frontend_glslang/real_time",
                                      "BM_frontend_glslang_one_line/real_time", kLines, "front end", "glslangValidator",
                                      "target 0.67, firm");
    return 0;
}
