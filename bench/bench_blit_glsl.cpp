// The common path of a generated internal program: gfx_glsl_get_colour_load
// finding the render-pass load of two colour targets (one float, one
// unsigned) in the internal program cache, which holds the built-in
// programs beside it. The baseline finds the same 64-bit key in a
// std::unordered_map of as many entries under a std::mutex. The summary
// prints the median of the per-repetition time ratios (target at most 1.5),
// and the same for the cache's own lookup, which the getter's path
// includes.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <unordered_map>

#include "device/vexa_cctx.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr int kRepetitions = 9;
const uint16_t kFormats[8] = {40, 23, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kMask = 0x3;
constexpr uint32_t kPattern = 0;

// A backend context whose cache holds the load under its key, built from a
// built-in fragment tree (no compiler needed for a hit).
struct Loaded {
    cctx_device_context *ctx = nullptr;
    gfx_backend_context bc;
    gfx_program_variant *program = nullptr;
    uint64_t key = 0;
    bool ok = false;

    Loaded()
    {
        gfx_backend_context_clear(&bc);
        ctx = cctx_device_context_create(CCTX_API_GLES);
        if (ctx == nullptr || gfx_backend_context_init(&bc, nullptr, ctx, 79, 0) != 0)
            return;
        gfx_glsl_target_desc targets[GFX_GLSL_TARGETS];
        memset(targets, 0, sizeof targets);
        for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++) {
            targets[i].enabled = (kMask >> i) & 1u;
            targets[i].int_class = targets[i].enabled ? uint8_t(cobj_gpu_format_integer_class(kFormats[i])) : 0;
        }
        key = gfx_glsl_program_key(GFX_GLSL_COLOUR_LOAD, targets, kPattern);
        const gfx_builtin_program_entry *fragment = nullptr;
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
            if (gfx_builtin_program_table[i].stage == GFX_BUILTIN_STAGE_FRAGMENT)
                fragment = &gfx_builtin_program_table[i];
        gfx_internal_program_cache *cache = bc.program_cache;
        if (fragment == nullptr ||
            cache->ops->get_from_record(cache, key, fragment->binary, fragment->stage, &program) != 0)
            return;
        ok = gfx_glsl_get_colour_load(bc.device, kFormats, kPattern, kMask, 0, nullptr) == program;
    }
    ~Loaded()
    {
        gfx_backend_context_term(&bc);
        if (ctx != nullptr)
            cctx_release(ctx);
    }
};

// Made on first use, taken down by main before the process ends.
Loaded *the_loaded = nullptr;

Loaded &loaded()
{
    if (the_loaded == nullptr)
        the_loaded = new Loaded;
    return *the_loaded;
}

void BM_colour_load_hit(benchmark::State &state)
{
    Loaded &l = loaded();
    if (!l.ok) {
        state.SkipWithError("no cached load");
        return;
    }
    gfx_device *device = l.bc.device;
    for (auto _ : state) {
        gfx_program_variant *p = gfx_glsl_get_colour_load(device, kFormats, kPattern, kMask, 0, nullptr);
        benchmark::DoNotOptimize(p);
    }
}

// The same number of entries, the built-ins' keys and the load's.
struct MapCache {
    std::mutex mutex;
    std::unordered_map<uint64_t, void *> programs;
    MapCache()
    {
        for (uint64_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++)
            programs[id] = reinterpret_cast<void *>(id + 1);
        programs[loaded().key] = &programs;
    }
};

void BM_map_find(benchmark::State &state)
{
    static MapCache map;
    uint64_t key = loaded().key;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        void *p;
        {
            std::lock_guard<std::mutex> lock(map.mutex);
            auto it = map.programs.find(key);
            p = it != map.programs.end() ? it->second : nullptr;
        }
        benchmark::DoNotOptimize(p);
    }
}

// The cache's own lookup of the same key, the floor under the getter.
void BM_cache_lookup(benchmark::State &state)
{
    Loaded &l = loaded();
    if (!l.ok) {
        state.SkipWithError("no cached load");
        return;
    }
    gfx_internal_program_cache *cache = l.bc.program_cache;
    uint64_t key = l.key;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        gfx_program_variant *p = cache->ops->lookup(cache, key);
        benchmark::DoNotOptimize(p);
    }
}

BENCHMARK(BM_colour_load_hit)->Repetitions(kRepetitions);
BENCHMARK(BM_cache_lookup)->Repetitions(kRepetitions);
BENCHMARK(BM_map_find)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "gfx_glsl_get_colour_load", "BM_colour_load_hit/repeats:9",
                           "BM_map_find/repeats:9", "an unordered_map find under a mutex (target <= 1.5)");
    vexa_bench::print_time(reporter, "its cache lookup", "BM_cache_lookup/repeats:9", "BM_map_find/repeats:9",
                           "an unordered_map find under a mutex");
    delete the_loaded;
    return 0;
}
