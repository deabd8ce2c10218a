// Presents of the display-less build into a 1920 by 1080 "AB24" frame in
// memory: eglSwapBuffers of a current window (frames per second), and the
// present's copy alone, upright and turned from a buffer rendered at 90
// degrees, against a memcpy of the frame. The summary prints the medians'
// ratios (target: the upright copy within 1.2 of memcpy).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "egl/src/vexa_egl_api.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/linux/vexa_dummy.h"

namespace {

// Two fixtures, one upright and one turned, are built on first use, each with its own frame
// memory, display, window and context. The swap benchmarks drive them through the EGL entry points
// with the window current, while the present benchmarks call the window-system table directly on
// the same window. The rotation setting travels through the process environment, which the
// fixtures share, so it has to be set again before each timed loop. main looks up the recorded
// results by name to print the summary.
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
// The first character lands in the lowest byte, as shifts bind tighter than the ors: 0x41, 0x42,
// 0x32 and 0x34 give 0x34324241.
constexpr uint32_t kAb24 = 'A' | 'B' << 8 | '2' << 16 | static_cast<uint32_t>('4') << 24;

// One display in memory with one current window, made with the pre-rotation
// the environment asks for.
struct Frame {
    // description keeps a raw pointer into this vector, and eglGetDisplay gets the address of
    // description, so the vector must not be resized nor the Frame copied or moved once built.
    std::vector<uint8_t> memory = std::vector<uint8_t>(kFrameBytes, 0);
    dummy_native_display description = {};
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    dummy_display *handle = nullptr;
    dummy_window *window = nullptr;
    // Stays false on every early return of the constructor; the benchmarks test it before they
    // touch handle or window.
    bool ok = false;
    const char *prerotate;

    explicit Frame(const char *setting) : prerotate(setting)
    {
        // The final 0 keeps a value already in the environment, whereas the 1 in the next two
        // calls replaces it.
        setenv("VEXA_KGATE_STANDIN", "1", 0);
        setenv("VEXA_EGL_DUMMY_WINDOW_FORMAT", "^EGL_COLOR_BUFFER_FORMAT_ABGR8888$", 1);
        setenv("VEXA_PREROTATE", prerotate, 1);
        description.width = kWidth;
        description.height = kHeight;
        description.fourcc = kAb24;
        description.memory = memory.data();
        display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&description));
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
            return;
        const EGLint wanted[] = {
            EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig also returns EGL_TRUE when nothing matches, with a count of 0, so both
        // tests are needed.
        if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count != 1)
            return;
        surface = eglCreateWindowSurface(display, config, 0, nullptr);
        const EGLint es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, es2);
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT)
            return;
        handle = static_cast<dummy_display *>(egl_get_winsys_display(static_cast<egl_display *>(display)));
        winsys_list_node *head = handle->windows.head;
        // The list node is embedded in the window, so the window starts offsetof(link) bytes
        // before it: with link at offset 16, a node at 0x1010 belongs to a window at 0x1000. An
        // empty list must be caught first, or the subtraction would turn null into a non-null
        // pointer and ok would become true.
        if (head != nullptr)
            window = reinterpret_cast<dummy_window *>(reinterpret_cast<char *>(head) - offsetof(dummy_window, link));
        ok = window != nullptr;
    }

    ~Frame()
    {
        // Unbinding comes first because EGL puts off destroying a context or surface while it is
        // current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglDestroySurface(display, surface);
        eglTerminate(display);
    }
};

Frame &upright()
{
    static Frame f("0");
    return f;
}

Frame &turned()
{
    static Frame f("270"); // buffers rendered at 90
    return f;
}

// Acquisitions read the pre-rotation afresh: each benchmark sets its own.
void swaps(benchmark::State &state, Frame &f)
{
    setenv("VEXA_PREROTATE", f.prerotate, 1);
    if (!f.ok || eglMakeCurrent(f.display, f.surface, f.surface, f.context) != EGL_TRUE) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        if (eglSwapBuffers(f.display, f.surface) != EGL_TRUE) {
            char text[64];
            snprintf(text, sizeof text, "eglSwapBuffers failed: 0x%x", eglGetError());
            state.SkipWithError(text);
            break;
        }
    }
    // A failed swap breaks out of the loop instead of returning, so the context is released on
    // that path too.
    eglMakeCurrent(f.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

// The present alone, through the table, of the window's next buffer.
void presents(benchmark::State &state, Frame &f)
{
    // upright() may have been built long before: in registration order BM_swap_rotated_90 leaves
    // "270" behind, and the upright constructor does not run again to put "0" back.
    setenv("VEXA_PREROTATE", f.prerotate, 1);
    if (!f.ok) {
        state.SkipWithError("no window");
        return;
    }
    const egl_winsys_implementation *table = egl_winsys_get_implementation_linux();
    // Acquiring and releasing the buffer are inside the timed loop, so their cost counts along
    // with the copy. Each buffer is released in the iteration that acquired it.
    for (auto _ : state) {
        egl_color_buffer *b = nullptr;
        if (table->acquire_buffer(f.handle, f.window, &b) != EGL_SUCCESS) {
            state.SkipWithError("no buffer");
            return;
        }
        int32_t r = table->present_buffer(f.handle, f.window, b, 1, nullptr);
        benchmark::DoNotOptimize(r);
        egl_color_buffer_release(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

void BM_swap_upright(benchmark::State &state)
{
    swaps(state, upright());
}

void BM_swap_rotated_90(benchmark::State &state)
{
    swaps(state, turned());
}

void BM_present_upright(benchmark::State &state)
{
    presents(state, upright());
}

void BM_present_rotated_90(benchmark::State &state)
{
    presents(state, turned());
}

// The baseline: the same working set as a present, two frames copied in
// turn into a third, so that neither side is any hotter in the cache.
void BM_memcpy_frame(benchmark::State &state)
{
    // Filling the vectors touches all their pages before timing starts, so the loop does not pay
    // for first-touch page faults.
    std::vector<uint8_t> from[2] = {std::vector<uint8_t>(kFrameBytes, 1), std::vector<uint8_t>(kFrameBytes, 2)};
    std::vector<uint8_t> to(kFrameBytes, 0);
    uint32_t i = 0;
    for (auto _ : state) {
        // The low bit of i picks source 0, 1, 0, 1 and so on; wrapping at 2^32 keeps the
        // alternation.
        memcpy(to.data(), from[i++ & 1].data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

// UseRealTime adds "/real_time" to the reported name and Repetitions adds "/repeats:5". main
// spells out both, so a change here without one there makes the summary row vanish silently.
BENCHMARK(BM_swap_upright)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swap_rotated_90)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_present_upright)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_present_rotated_90)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_frame)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const char *base = "BM_memcpy_frame/repeats:5";
    printf("\n");
    // real_time is taken as nanoseconds per swap, whatever unit the table shows: 4,000,000 gives
    // 250.0 frames per second. Benchmarks left out by a filter are skipped.
    for (const char *name : {"BM_swap_upright/repeats:5/real_time", "BM_swap_rotated_90/repeats:5/real_time"})
        if (reporter.has(name) && reporter.real_time(name) > 0)
            printf("%-40s %8.1f frames per second\n", name, 1e9 / reporter.real_time(name));
    const char *copies[][2] = {{"BM_present_upright/repeats:5", "target 1.2"},
                               {"BM_present_rotated_90/repeats:5", "turned upright first"}};
    for (const auto &c : copies)
        if (reporter.has(c[0]) && reporter.has(base))
            printf("%-40s %8.2f x memcpy of the frame (%s)\n", c[0], reporter.time_ratio(c[0], base), c[1]);
    return 0;
}
