// The framebuffer descriptor writer: gfx_fbd_emit of a one-target template
// (a linear colour target with its surface and clear colour, kind 0 with
// its pre-frame draw array), 1000 views into one reservation. The baseline
// copies the same 1088 bytes (descriptor and pre-frame array) 1000 times
// with memcpy into the same memory. The summary prints the median of the
// per-repetition time ratios (target at most 4).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/core/vexa_gfx_device.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr int kRepetitions = 9;
constexpr uint32_t kViews = 1000;
constexpr uint32_t kCopyBytes = GFX_FBD_DESCRIPTOR_BYTES + GFX_FBD_PRE_FRAME_BYTES;
// What one emission reserves: the template's size for its kind.
constexpr uint32_t kStride = 1440;

struct Scene {
    gfx_device device;
    gfx_fbd_template fbd;
    gfx_framebuffer_desc desc;
    gfx_fbd_plane planes[3] = {{0x10000000, 1920 * 1080 * 4, 0, 1920 * 4, 1920 * 1080 * 4}};
    std::vector<uint8_t> memory;
    uint8_t *base;

    Scene() : memory(uint64_t(kStride) * kViews + 4096)
    {
        gfx_tile_buffer_budget_init();
        cobj_gpu_format_table_init_once();
        memset(&device, 0, sizeof device);
        memset(&fbd, 0, sizeof fbd);
        memset(&desc, 0, sizeof desc);
        gfx_fbd_target colour = {};
        colour.format = 12;
        colour.enabled = 1;
        colour.write_back = GFX_FBD_WRITE_BACK;
        colour.stencil_write_back = GFX_FBD_DISCARD;
        colour.source = colour.alias = GFX_FBD_NO_INDEX;
        colour.actions[0] = colour.actions[1] = GFX_FBD_ACTION_DEFAULT;
        gfx_fbd_target none = colour;
        none.format = 0;
        none.write_back = GFX_FBD_DISCARD;
        gfx_fbd_template_build(&fbd, &device, 1, &colour, &none, 1, 0, 0, 0);
        desc.width = 1920;
        desc.height = 1080;
        desc.layers = 1;
        desc.area[2] = 1919;
        desc.area[3] = 1079;
        desc.colour[0] = {planes, nullptr, GFX_FBD_LINEAR, GFX_FBD_ACTION_DEFAULT, 0};
        desc.clear.colour[0][0] = 0x3F800000;
        base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(memory.data()) + 4095) & ~uintptr_t(4095));
        // Fault every page in before timing.
        memset(base, 0, uint64_t(kStride) * kViews);
    }
};

Scene *the_scene = nullptr;

Scene &scene()
{
    if (the_scene == nullptr)
        the_scene = new Scene();
    return *the_scene;
}

void BM_memcpy_descriptor(benchmark::State &state)
{
    Scene &s = scene();
    std::vector<uint8_t> image(kCopyBytes, 0x5A);
    memcpy(image.data(), s.fbd.head, GFX_FBD_HEAD_BYTES);
    for (auto _ : state) {
        for (uint32_t v = 0; v < kViews; v++)
            memcpy(s.base + uint64_t(kStride) * v, image.data(), kCopyBytes);
        benchmark::ClobberMemory();
    }
}

void BM_fbd_emit(benchmark::State &state)
{
    Scene &s = scene();
    gfx_fbd_result result;
    for (auto _ : state) {
        gfx_cmd_cursor cursor = {};
        for (uint32_t v = 0; v < kViews; v++) {
            cursor.gpu = s.base + uint64_t(kStride) * v;
            gfx_fbd_emit(&s.fbd, &s.device, &s.desc, &cursor, &result, 0, 0, 0, -1);
        }
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_memcpy_descriptor)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fbd_emit)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "gfx_fbd_emit", "BM_fbd_emit/repeats:9", "BM_memcpy_descriptor/repeats:9",
                           "memcpy of its 1088 bytes (target <= 4)");
    delete the_scene;
    return 0;
}
