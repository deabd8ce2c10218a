// The texture fast paths that must take no lock when nothing changed: the
// version compare of an instance in sync with its shared texture against an
// uncontended mutex lock and unlock (target below 1), and glBindTexture of
// the bound texture against glIsEnabled, an entry of the same checks whose
// body is one table lookup (target at most 2). And the texel upload of
// glTexSubImage2D, 1024 x 1024 texels into GL_RGBA8, against memcpy of the
// same client bytes: RGBA data (target at least 0.4) and RGB data, which the
// writer widens (target at least 0.25).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_upload.h"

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

const uint32_t kSide = 1024;

// The bound 2D texture's level 0, a kSide x kSide GL_RGBA8 image, made once.
gles_image *upload_image()
{
    TextureContext &t = current();
    if (t.texture == nullptr)
        return nullptr;
    if (t.texture->images == nullptr || t.texture->images[0] == nullptr) {
        // Tiled, not the compressed layout a texture this size would get:
        // its writes need the GPU copy, which is not here yet.
        t.texture->flags |= GLES_TEXTURE_FLAG_NO_COMPRESSED_FB;
        t.texture->header.shared->flags |= GLES_TEXTURE_FLAG_NO_COMPRESSED_FB;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    gles_image *image = t.texture->images != nullptr ? t.texture->images[0] : nullptr;
    return image != nullptr && image->surface != nullptr ? image : nullptr;
}

void BM_memcpy_rgba(benchmark::State &state)
{
    static vexa_bench::Buffers b(kSide * kSide * 4);
    vexa_bench::memcpy_baseline(state, b);
}

void BM_memcpy_rgb(benchmark::State &state)
{
    static vexa_bench::Buffers b(kSide * kSide * 3);
    vexa_bench::memcpy_baseline(state, b);
}

void BM_tex_sub_image_rgba(benchmark::State &state)
{
    static vexa_bench::Buffers b(kSide * kSide * 4);
    if (upload_image() == nullptr) {
        state.SkipWithError("no texture image");
        return;
    }
    for (auto _ : state)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, b.src);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bytes));
}

// GL_RGB data into GL_RGBA8 reaches the writer only below the entry (the
// format rules refuse the pair for glTexSubImage2D); the writer is what
// every upload runs through.
void BM_tex_sub_image_rgb(benchmark::State &state)
{
    static vexa_bench::Buffers b(kSide * kSide * 3);
    gles_image *image = upload_image();
    if (image == nullptr) {
        state.SkipWithError("no texture image");
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gles_context *ctx = current().ctx;
    auto *surface = static_cast<cobj_template *>(image->surface);
    for (auto _ : state) {
        cmar_event *event = nullptr;
        cobj_instance *written =
            gles_texture_write_region(ctx, surface, 0, 0, 0, kSide, kSide, 1, image->tracker, GLES_SPF_RGB8, b.src,
                                      GLES_SOURCE_CLIENT_MEMORY, nullptr, &event);
        if (written == nullptr) {
            state.SkipWithError("the write failed");
            break;
        }
        cobj_instance_release(written);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bytes));
}

BENCHMARK(BM_sync_in_sync)->Repetitions(7);
BENCHMARK(BM_mutex_pair)->Repetitions(7);
BENCHMARK(BM_bind_unchanged)->Repetitions(7);
BENCHMARK(BM_is_enabled_entry)->Repetitions(7);
BENCHMARK(BM_memcpy_rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_tex_sub_image_rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_memcpy_rgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_tex_sub_image_rgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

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
    vexa_bench::print_rate(reporter, "BM_tex_sub_image_rgba/repeats:5/real_time", "BM_memcpy_rgba/repeats:5/real_time",
                           "memcpy (target >= 0.4)");
    vexa_bench::print_rate(reporter, "BM_tex_sub_image_rgb/repeats:5/real_time", "BM_memcpy_rgb/repeats:5/real_time",
                           "memcpy (target >= 0.25)");
    return 0;
}
