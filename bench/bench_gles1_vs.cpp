// The OpenGL ES 1.1 vertex shader linker on a lit, textured key against a
// VBS2 read and write of the template alone, the part of the work that no
// linking can avoid. Ends with the ratio of the two (target: at most 1.2).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"

namespace {

void *heap_alloc(uint32_t size)
{
    return malloc(size);
}

void heap_free(void *p)
{
    free(p);
}

// Two lights with specular and attenuation, colour material, two units with
// a matrix, one of them generated (normal map), fog distance.
const uint32_t kLitTexturedKey[2] = {
    GLES1_VK_COLOR_MATERIAL | GLES1_VK_ATTENUATION | GLES1_VK_SPECULAR | (3u << 9) | GLES1_VK_FOG_DISTANCE,
    0x3u | 0x300u | (1u << 17) | (1u << 25),
};

void BM_gles1_generate_vertex_shader(benchmark::State &state)
{
    for (auto _ : state) {
        uint32_t length = 0;
        uint32_t mask = 0;
        void *binary = gles1_generate_vertex_shader(kLitTexturedKey, &length, &mask, 0, nullptr, heap_alloc, heap_free);
        if (binary == nullptr) {
            state.SkipWithError("generation failed");
            return;
        }
        benchmark::DoNotOptimize(binary);
        free(binary);
    }
}
BENCHMARK(BM_gles1_generate_vertex_shader);

// The same pool, reader and writer the linker uses, on the template as it is.
void BM_template_read_write(benchmark::State &state)
{
    uint32_t words = 0;
    const uint32_t *data = gles1_vs_get_template(&words);
    for (auto _ : state) {
        cmpbep_allocator allocator;
        cmpbep_allocator_init(&allocator, heap_alloc, heap_free);
        cmpbep_pool pool;
        if (!cmpbep_pool_init(&pool, 0, &allocator)) {
            state.SkipWithError("no pool");
            return;
        }
        vbs2_stream reader;
        memset(&reader, 0, sizeof(reader));
        reader.user_data = &pool;
        vbs2_stream_init_reader(&reader, gles1_vs_pool_alloc, nullptr, nullptr, data, words * 4);
        cmpbe_chunk_VBS2 *root = nullptr;
        vbs2_stream writer;
        memset(&writer, 0, sizeof(writer));
        writer.user_data = &pool;
        if (vbs2_read_binary(&reader, &root) != 0 ||
            vbs2_stream_init_writer(&writer, gles1_vs_pool_alloc, nullptr, nullptr) != 0 ||
            vbs2_write_binary(&writer, root) != 0) {
            state.SkipWithError("template round trip failed");
            cmpbep_pool_destroy(&pool);
            return;
        }
        void *copy = malloc(writer.size);
        memcpy(copy, writer.buffer, writer.size);
        benchmark::DoNotOptimize(copy);
        free(copy);
        cmpbep_pool_destroy(&pool);
    }
}
BENCHMARK(BM_template_read_write);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const double ratio = reporter.time_ratio("BM_gles1_generate_vertex_shader", "BM_template_read_write");
    if (ratio > 0)
        printf("\nGLES 1.1 vertex shader of a lit, textured key: %.2f x the time of a template read and write "
               "(target <= 1.2, median of %zu)\n",
               ratio, reporter.repetitions("BM_gles1_generate_vertex_shader"));
    return 0;
}
