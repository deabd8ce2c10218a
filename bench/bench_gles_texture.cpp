// The texture fast paths that must take no lock when nothing changed: the
// version compare of an instance in sync with its shared texture against an
// uncontended mutex lock and unlock (target below 1), and glBindTexture of
// the bound texture against glIsEnabled, an entry of the same checks whose
// body is one table lookup (target at most 2).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

struct TextureContext {
    cctx_device_context *device = nullptr;
    gles_context *ctx = nullptr;
    gles_texture *texture = nullptr;
    TextureContext()
    {
        device = cctx_device_context_create(CCTX_API_GLES | CCTX_API_OPENCL);
        if (device == nullptr)
            return;
        ctx = gles_context_create(device, nullptr, 3, 0, 0, 0, 0, 0, 0);
        if (ctx == nullptr)
            return;
        gles_current_context = ctx;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        texture = gles_texture_get_bound(ctx, GLES_TEXTURE_KIND_2D, 0);
    }
};

TextureContext &current()
{
    static TextureContext t;
    gles_current_context = t.ctx;
    return t;
}

void BM_sync_in_sync(benchmark::State &state)
{
    gles_texture *texture = current().texture;
    if (texture == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(gles_texture_sync_shared_state(texture));
}

void BM_mutex_pair(benchmark::State &state)
{
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&mutex);
    }
}

// As an application calls them: through the addresses it looked up.
void (*volatile bind_entry)(GLenum, GLuint) = glBindTexture;
GLboolean (*volatile is_enabled_entry)(GLenum) = glIsEnabled;

void BM_bind_unchanged(benchmark::State &state)
{
    TextureContext &t = current();
    if (t.texture == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    void (*fn)(GLenum, GLuint) = bind_entry;
    const GLuint name = t.texture->header.shared->name;
    for (auto _ : state)
        fn(GL_TEXTURE_2D, name);
}

void BM_is_enabled_entry(benchmark::State &state)
{
    current();
    GLboolean (*fn)(GLenum) = is_enabled_entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(GL_BLEND));
}

BENCHMARK(BM_sync_in_sync)->Repetitions(7);
BENCHMARK(BM_mutex_pair)->Repetitions(7);
BENCHMARK(BM_bind_unchanged)->Repetitions(7);
BENCHMARK(BM_is_enabled_entry)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "texture sync", "BM_sync_in_sync/repeats:7", "BM_mutex_pair/repeats:7",
                           "a mutex lock and unlock (target < 1)");
    vexa_bench::print_time(reporter, "glBindTexture", "BM_bind_unchanged/repeats:7", "BM_is_enabled_entry/repeats:7",
                           "glIsEnabled (target <= 2)");
    return 0;
}
