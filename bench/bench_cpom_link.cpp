// Linking a program of 64 uniforms, 4 uniform blocks, 16 samplers and 32
// varyings per stage from parsed stage binaries, against parsing the same
// binaries with the VBS2 reader. The summary prints the median ratio of
// their CPU times; the link should stay within 4 times the parse.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include "device/vexa_cctx.h"
#include "programs/link/vexa_cpom_link_driver.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/vexa_cpom.h"
#include "tests/programs/cpom_stage_builder.h"

namespace {

// Builds one vertex and one fragment binary in memory, then times two things on them: reading both
// with the VBS2 reader, and linking the two trees that reader returns. The link benchmark parses
// once before its loop, so its time holds the link and the release of what it made, not the parse.
// Both share the binaries made on first use by binaries(). main chooses the device through the
// environment before any benchmark runs, then compares the two results by their full names. The
// repetition count is part of those names, so changing it means changing the strings in main as
// well.
constexpr int kRepetitions = 9;

struct Binaries {
    linktest::Records records;
    std::vector<uint8_t> vertex, fragment;

    Binaries()
    {
        using linktest::Symbol;
        linktest::Stage vs, fs;
        // Odd uniforms go to the vertex stage and even ones to the fragment stage, 32 each with no
        // name in common. Every eighth is a 4x4 matrix; those indices (0, 8, up to 56) are even,
        // so all 8 matrices land in the fragment stage.
        for (uint32_t i = 0; i < 64; i++) {
            std::string name = "u" + std::to_string(i);
            linktest::Stage &s = i % 2 ? vs : fs;
            s.sets[linktest::kUniforms].push_back(
                Symbol{name, i % 8 == 0 ? records.mat(4, 4) : records.vec(4), linktest::kUsed, 0, 16 * i});
        }
        // The same symbol goes into both stages, so the link meets each block twice. The last
        // field runs from 0x10000 to 0x40000, clear of the plain uniforms' 0 to 1008.
        for (uint32_t i = 0; i < 4; i++) {
            std::string name = "Block" + std::to_string(i);
            Symbol block{name, records.block({{"a", records.vec(4)}, {"b", records.mat(4, 4)}}, "b"), linktest::kUsed,
                         0, (i + 1) << 16};
            vs.sets[linktest::kUniforms].push_back(block);
            fs.sets[linktest::kUniforms].push_back(block);
        }
        for (uint32_t i = 0; i < 16; i++) {
            Symbol sampler{"tex" + std::to_string(i), records.sampler(1), linktest::kUsed, 0, i};
            (i < 8 ? vs : fs).sets[linktest::kSamplers].push_back(sampler);
        }
        vs.sets[linktest::kOutputs].push_back(
            Symbol{"gl_Position", records.vec(4), linktest::kUsed, CPOM_SEMANTICS_POSITION, 0});
        // gl_Position holds 0 among the outputs, so the varyings there start at 1 while the
        // fragment inputs start at 0: v0 is 1 on one side and 0 on the other. The name is what the
        // two sides share.
        for (uint32_t i = 0; i < 32; i++) {
            std::string name = "v" + std::to_string(i);
            vs.sets[linktest::kOutputs].push_back(Symbol{name, records.vec(4), linktest::kUsed, 0, i + 1});
            fs.sets[linktest::kInputs].push_back(Symbol{name, records.vec(4), linktest::kUsed, 0, i});
        }
        vs.sets[linktest::kInputs].push_back(Symbol{"a_pos", records.vec(4), linktest::kUsed, 0, 0});
        fs.fragment_outputs.push_back(Symbol{"color", records.vec(4)});
        // Both writers use the one records object, so it has to be filled by all the symbols above
        // before either runs.
        vertex = linktest::StageWriter(records).Write(CPOM_SLOT_VERTEX, vs, 2);
        fragment = linktest::StageWriter(records).Write(CPOM_SLOT_FRAGMENT, fs, 2);
    }
};

Binaries &binaries()
{
    static Binaries b;
    return b;
}

void BM_vbs2_parse(benchmark::State &state)
{
    Binaries &b = binaries();
    for (auto _ : state) {
        for (const std::vector<uint8_t> *bytes : {&b.vertex, &b.fragment}) {
            // A new stream for each binary, so its set-up and release count towards the parse
            // time.
            vbs2test::TestStream stream;
            cmpbe_chunk_VBS2 *root = nullptr;
            if (vbs2test::read_binary(stream, *bytes, &root, false) != 0) {
                state.SkipWithError("parse failed");
                return;
            }
            benchmark::DoNotOptimize(root);
        }
    }
}

void BM_cpom_link(benchmark::State &state)
{
    Binaries &b = binaries();
    vbs2test::TestStream vstream, fstream;
    cmpbe_chunk_VBS2 *vroot = nullptr, *froot = nullptr;
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_GLES);
    // The context is tested first, so nothing is parsed without one. A failed parse still has a
    // context to release.
    if (ctx == nullptr || vbs2test::read_binary(vstream, b.vertex, &vroot, false) != 0 ||
        vbs2test::read_binary(fstream, b.fragment, &froot, false) != 0) {
        state.SkipWithError("no device context or binaries");
        if (ctx != nullptr)
            cctx_release(ctx);
        return;
    }
    // Filled by position: vroot at index 1 and froot at index 5 have to agree with the slot
    // constants used in stage_mask.
    const cmpbe_chunk_VBS2 *roots[CPOM_SLOT_COUNT] = {nullptr, vroot, nullptr, nullptr, nullptr, froot};
    cpom_log log;
    cpom_log_init(&log, ctx);
    for (auto _ : state) {
        // Cleared for each iteration, so arena_block can't still hold the block freed by the last
        // one.
        cpom_link_input input = {};
        input.stage_mask = (1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT);
        cpom_linked_program *linked = cpom_linked_program_create(ctx, input.stage_mask);
        // A failed create gets status 2 and skips both link steps. Every outcome passes through
        // the releases below before status is examined, so a failed iteration gives its memory
        // back too.
        uint32_t status = linked == nullptr ? 2 : cpom_link_collect_stages(roots, &input, &log);
        if (status == 0)
            status = cpom_link_stages(ctx, linked, &input, nullptr, nullptr, nullptr, &log, 0, 1);
        cpom_linked_program_release(linked);
        cmem_heap_free(input.arena_block);
        cmem_chunk_pool_reset(&cpomp_state(ctx)->host_chunks);
        if (status != 0) {
            state.SkipWithError(cpom_log_text(&log));
            // Leaves the loop rather than the function, so that the log and the context are still
            // released.
            break;
        }
    }
    cpom_log_clear(&log);
    cctx_release(ctx);
}

BENCHMARK(BM_vbs2_parse)->Repetitions(kRepetitions);
BENCHMARK(BM_cpom_link)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string parse = "BM_vbs2_parse/repeats:9";
    const std::string link = "BM_cpom_link/repeats:9";
    double ratio = reporter.time_ratio(link, parse);
    printf("\n");
    // The target is only printed: a ratio above 4 does not change the exit status. Times are in
    // nanoseconds, so 25000 prints as 25.0 us.
    if (ratio > 0)
        printf("%-24s %9.1f us  %5.2f x vbs2_read_binary (%.1f us) of the same two stages, target 4\n",
               "cpom_link_stages", reporter.cpu_time(link) / 1e3, ratio, reporter.cpu_time(parse) / 1e3);
    return 0;
}
