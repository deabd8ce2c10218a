// Draw emission: 100,000 draws into one pass with no state change between
// them, each asking for its requirements, reserving them (zero-filled, as
// command memory does) and emitting. The baseline is a bare loop that
// writes the same bytes one draw writes, draw after draw. The summary
// prints draws per second of both and the ratio of their median CPU times.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_draw_emit.h"

namespace {

constexpr uint32_t kDraws = 100000;
constexpr int kRepetitions = 9;

struct Scene {
    gfx_pipeline_program program = {};
    gfx_pipeline pipeline;
    gfx_draw_emit_context ctx;
    gfx_draw_emit_state state;
    gfx_stage_resources stage = {};
    gfx_job_chain chain = {};
    gfx_job_chain_list list;
    gfx_draw_params params = {};

    Scene()
    {
        memset(&pipeline, 0, sizeof pipeline);
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        pipeline.program = &program;
        pipeline.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        pipeline.needs_vertex_job = 1;
        gfxp_pipeline_add(&pipeline.requirements, 576 + 64, 64);
        gfxp_pipeline_add(&pipeline.requirements, 16 + 128, 64);
        memset(&list, 0, sizeof list);
        gfx_job_chain_list_init(&list);
        Reset();
        params.count = 3;
        params.instance_count = 1;
    }

    // A new pass: nothing cached.
    void Reset()
    {
        memset(&ctx, 0, sizeof ctx);
        ctx.view_count = 1;
        ctx.first_draw = 1;
        chain.job_counter = 1;
        ctx.views[0].chain = &chain;
        memset(&state, 0, sizeof state);
        state.jobs = &ctx;
        state.width = 1920;
        state.height = 1080;
        state.layer_count = 1;
        state.viewport = {0, 0, 1920, 1080, 0, 1};
        state.scissor[2] = 1920;
        state.scissor[3] = 1080;
        state.stages[0] = &stage;
    }

    // One draw's requirements, reservation and emission.
    void Draw(gfx_cmd_cursor *cursor)
    {
        gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &params, &list);
        uintptr_t a = r.gpu_alignment;
        cursor->gpu = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(cursor->gpu) + a - 1) & ~(a - 1));
        memset(cursor->gpu, 0, r.gpu_size);
        cursor->gpu_end = cursor->gpu + r.gpu_size;
        gfx_draw_emit(&pipeline, cursor, &state, &list, &params);
    }
};

// Bytes one unchanged draw takes, measured on a draw after the first.
size_t steady_draw_bytes(Scene &scene, std::vector<uint8_t> &sample)
{
    std::vector<uint8_t> memory(1u << 16);
    gfx_cmd_cursor cursor = {};
    cursor.gpu = memory.data();
    scene.Draw(&cursor);
    uint8_t *from = cursor.gpu;
    scene.Draw(&cursor);
    sample.assign(from, cursor.gpu);
    scene.Reset();
    return sample.size();
}

uint8_t *arena(size_t size)
{
    static std::vector<uint8_t> *memory = nullptr;
    if (memory == nullptr || memory->size() < size)
        memory = new std::vector<uint8_t>(size);
    return memory->data();
}

void BM_bare_draw_bytes(benchmark::State &state)
{
    Scene scene;
    std::vector<uint8_t> sample;
    const size_t bytes = steady_draw_bytes(scene, sample);
    const size_t capacity = (bytes + 1024) * (kDraws + 1);
    uint8_t *memory = arena(capacity);
    for (auto _ : state) {
        uint8_t *at = memory;
        for (uint32_t d = 0; d < kDraws; d++) {
            memcpy(at, sample.data(), bytes);
            at += bytes;
        }
        benchmark::ClobberMemory();
    }
}

void BM_draw_emit(benchmark::State &state)
{
    Scene scene;
    std::vector<uint8_t> sample;
    const size_t bytes = steady_draw_bytes(scene, sample);
    const size_t capacity = (bytes + 1024) * (kDraws + 1) + 4096;
    uint8_t *memory = arena(capacity);
    for (auto _ : state) {
        scene.Reset();
        gfx_cmd_cursor cursor = {};
        cursor.gpu = memory;
        for (uint32_t d = 0; d < kDraws; d++)
            scene.Draw(&cursor);
        benchmark::ClobberMemory();
    }
}

// CPU time: the machine is shared, and both sides are single-threaded.
BENCHMARK(BM_bare_draw_bytes)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_draw_emit)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_bare_draw_bytes/repeats:9";
    const std::string emit = "BM_draw_emit/repeats:9";
    printf("\n");
    if (reporter.has(base) && reporter.has(emit) && reporter.cpu_time(emit) > 0 && reporter.cpu_time(base) > 0) {
        const double emit_rate = kDraws / (reporter.cpu_time(emit) * 1e-9);
        const double base_rate = kDraws / (reporter.cpu_time(base) * 1e-9);
        const double ratio = reporter.time_ratio(base, emit); // above 1 would beat the bare loop
        printf("%-24s %12.0f draws/s  %5.2f x the bare loop (%.0f draws/s), target 0.30\n", "gfx_draw_emit", emit_rate,
               ratio, base_rate);
    }
    return 0;
}
