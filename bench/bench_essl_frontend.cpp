// The whole front end on a generated shader of 50 000 lines, against
// glslangValidator on the same file. The validator's time is taken less its
// time on a one-line shader, so that its start-up does not count. Prints our
// lines per second and our speed over the validator's (target at least
// 0.67, firm: the block, location and call-graph checks are in).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_glslang.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "compiler/essl/vexa_essl_frontend.h"
#include "compiler/interface/vexa_ccomp_options.h"

namespace {

const int kLines = 50000;

void *bench_alloc(uint32_t size)
{
    return malloc(size);
}

void bench_free(void *block)
{
    free(block);
}

// Declarations, structs, blocks, functions and loops, every function a few
// dozen lines, all called from main.
const std::string &shader()
{
    static const std::string text = [] {
        std::string s = "#version 310 es\n"
                        "precision highp float;\n"
                        "struct Light { vec3 direction; float strength; };\n"
                        "layout(std140, binding = 0) uniform Scene { Light lights[4]; vec4 tint; } scene;\n"
                        "uniform Params { float gain; int count; };\n"
                        "in vec2 coordinate;\n"
                        "layout(location = 0) out vec4 colour;\n";
        int lines = 7;
        int functions = 0;
        std::string calls;
        while (lines < kLines - 40) {
            const std::string name = "f" + std::to_string(functions++);
            s += "float " + name + "(float x, int n)\n{\n    float acc = x;\n";
            lines += 3;
            for (int i = 0; i < 8; i++) {
                s += "    for (int i = 0; i < n; i++) {\n"
                     "        acc = acc * gain + float(i) - x / 3.0;\n"
                     "        if (acc > 100.0) {\n"
                     "            acc = acc - 100.0;\n"
                     "        }\n"
                     "    }\n";
                lines += 6;
            }
            s += "    return acc + scene.tint.x;\n}\n";
            lines += 2;
            calls += "    total = total + " + name + "(coordinate.x, count);\n";
            lines++;
        }
        s += "void main()\n{\n    float total = 0.0;\n" + calls +
             "    colour = vec4(total, coordinate, scene.lights[0].strength);\n}\n";
        return s;
    }();
    return text;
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
