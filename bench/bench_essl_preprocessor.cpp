// Preprocessing alone of a generated macro-heavy shader of 50 000 lines,
// against glslangValidator -E on the same file. The validator's time is
// taken less its time on a one-line file, so that its start-up does not
// count. Prints our lines per second and our speed over the validator's
// (target at least 0.67).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_glslang.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

// Times macro expansion of one generated shader text, once in process on a fresh pool per
// iteration and once through glslangValidator on files. The text is built once by shader() and
// feeds both sides. A further run on a file with just a version line gives the fixed cost that
// main has taken off. This constant sets both the length of the generated text and the line count
// behind the printed speed, so the two have to agree.
const int kLines = 50000;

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
    static const std::string text = [] {
        std::string s = "#version 300 es\n"
                        "precision highp float;\n"
                        "#define SCALE 0.5\n"
                        "#define HALF(x) ((x) * SCALE)\n"
                        "#define TWICE(x) ((x) + (x))\n"
                        "#define MAX3(a, b, c) max(max(a, b), c)\n"
                        "#define MIX(a, b) mix(a, b, SCALE)\n"
                        "#define APPLY(f, x) f(x)\n"
                        "#define COUNT (1 << 3)\n"
                        "uniform float u[COUNT];\n"
                        "out vec4 color;\n"
                        "void main()\n"
                        "{\n"
                        "    float a = u[0], b = u[1], c = u[2];\n";
        // Counts the 14 lines of the prologue above; adding or removing a line there must change
        // this number too, or the text no longer has kLines lines.
        int lines = 14;
        // Two lines are held back for the closing text. Fifty rounds add 5 + 49 = 54 lines, so 925
        // full cycles go from 14 to 49,964, and one block plus 29 single lines then reach 49,998
        // exactly. With another kLines, a block begun near the limit could overshoot by up to four
        // lines.
        for (int i = 0; lines < kLines - 2; i++) {
            if (i % 50 == 0) {
                // COUNT expands to (1 << 3), so 8 > 4 holds and SCALE is defined: the first branch
                // is kept and the #else branch is skipped.
                s += "#if COUNT > 4 && defined(SCALE)\n";
                s += "    a = APPLY(HALF, b) + TWICE(c);\n";
                s += "#else\n";
                s += "    a = 0.0;\n";
                s += "#endif\n";
                lines += 5;
                continue;
            }
            // APPLY(TWICE, SCALE) needs a rescan: substitution gives TWICE(0.5), which then
            // expands to ((0.5) + (0.5)).
            s += "    c = MAX3(HALF(a), TWICE(b), MIX(c, a)) + APPLY(TWICE, SCALE);\n";
            lines++;
        }
        s += "    color = vec4(a, b, c, 1.0);\n}\n";
        return s;
    }();
    return text;
}

const vexa_bench::ShaderFiles &files()
{
    static const vexa_bench::ShaderFiles f(shader(), "#version 300 es\n", "/tmp/vexa_bench_essl_ppXXXXXX.vert");
    return f;
}

void BM_preprocess_ours(benchmark::State &state)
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
        const uint32_t length = static_cast<uint32_t>(text.size());
        const int32_t lengths[1] = {static_cast<int32_t>(length)};
        essl_error_log log;
        essl_type_store store;
        essl_scanner scanner;
        essl_preprocessor pp;
        lir_target *target = nullptr;
        essl_extension_state *extensions = nullptr;
        // The order matters: the log comes first because later steps report to it, the extension
        // state needs the target and the type store, and the scanner and preprocessor need the
        // extension state. The error count is tested last, so a run that succeeds but logged an
        // error aborts as well.
        if (!_essl_error_init(&log, &pool, text.data(), &length, 1) || !essl_type_store_init(&store, &pool) ||
            (target = lir_target_new(&pool, LIR_SHADER_FRAGMENT, &options)) == nullptr ||
            (extensions = essl_extension_state_new(&pool, &log, target, &store)) == nullptr ||
            !essl_scanner_init(&scanner, &pool, &pool, &log, extensions, text.data(), lengths, 1) ||
            !essl_pp_init(&pp, &pool, &pool, &log, &scanner, extensions, nullptr, 0) || !essl_pp_run(&pp) ||
            _essl_error_get_error_count(&log) != 0)
            abort();
        benchmark::DoNotOptimize(pp.tokens);
        cmpbep_pool_destroy(&pool);
    }
}

void BM_preprocess_glslang(benchmark::State &state)
{
    vexa_bench::run_glslang(state, "-E ", files().big);
}

void BM_preprocess_glslang_one_line(benchmark::State &state)
{
    vexa_bench::run_glslang(state, "-E ", files().one_line);
}

// UseRealTime adds "/real_time" to the benchmark names, and main looks them up with that suffix.
BENCHMARK(BM_preprocess_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_preprocess_glslang)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_preprocess_glslang_one_line)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    vexa_bench::print_against_glslang(reporter, "BM_preprocess_ours/real_time", "BM_preprocess_glslang/real_time",
                                      "BM_preprocess_glslang_one_line/real_time", kLines, "preprocessing",
                                      "glslangValidator -E", "target 0.67");
    return 0;
}
