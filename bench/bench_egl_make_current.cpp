// Surfaceless eglMakeCurrent switches between two contexts on one thread,
// against the bare thread-local write that publishes a context to the gl*
// entries. The summary prints the ratio of the medians (target: a switch
// costs under 1000 such writes).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include "egl/src/vexa_egl_api.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_context.h"

namespace {

// Two contexts are created once on a display whose window-system table has just an initialiser,
// and one benchmark switches between them while the other alternates a thread-local pointer. Both
// unset what they made current before returning, so neither leaves state for the next. This
// variable's value is unused; its address serves as the non-null display handle.
int g_handle;

egl_winsys_implementation make_table()
{
    egl_winsys_implementation t{};
    t.display_init = [](void *, egl_display *, const int32_t *) -> void * { return &g_handle; };
    return t;
}
const egl_winsys_implementation g_table = make_table();

struct TwoContexts {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext contexts[2] = {EGL_NO_CONTEXT, EGL_NO_CONTEXT};
    bool ok = false;
    TwoContexts()
    {
        setenv("VEXA_KGATE_STANDIN", "1", 0);
        // The table goes in before eglGetDisplay asks for the default display; g_table has static
        // storage, so the pointer stays valid.
        eglp_winsys_set_default(&g_table);
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
            return;
        const EGLint es3[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        for (EGLContext &c : contexts)
            c = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, es3);
        ok = contexts[0] != EGL_NO_CONTEXT && contexts[1] != EGL_NO_CONTEXT;
    }
};

TwoContexts &two()
{
    static TwoContexts t;
    return t;
}

void BM_make_current_switch(benchmark::State &state)
{
    TwoContexts &t = two();
    if (!t.ok) {
        state.SkipWithError("no EGL display");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        // The index alternates 0, 1, 0, so each call after the first really changes context
        // instead of rebinding the current one.
        EGLBoolean r = eglMakeCurrent(t.display, EGL_NO_SURFACE, EGL_NO_SURFACE, t.contexts[i & 1]);
        benchmark::DoNotOptimize(r);
        i++;
    }
    eglMakeCurrent(t.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Just the addresses are used; two are needed so that successive writes differ.
gles_context g_fake[2];

void BM_tls_write(benchmark::State &state)
{
    uint32_t i = 0;
    for (auto _ : state) {
        gles_current_context = &g_fake[i & 1];
        // Makes the compiler carry out every store; otherwise it could keep just the last one.
        benchmark::ClobberMemory();
        i++;
    }
    gles_current_context = nullptr;
}

BENCHMARK(BM_make_current_switch)->Repetitions(7);
BENCHMARK(BM_tls_write)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const char *sw = "BM_make_current_switch/repeats:7";
    const char *tls = "BM_tls_write/repeats:7";
    printf("\n");
    // The test for a positive time guards the division: 500 ns per switch gives 2,000,000 switches
    // per second.
    if (reporter.has(sw) && reporter.has(tls) && reporter.cpu_time(sw) > 0)
        printf("eglMakeCurrent switch %8.1f x a thread-local write (target < 1000); %.0f switches per second\n",
               reporter.time_ratio(sw, tls), 1e9 / reporter.cpu_time(sw));
    return 0;
}
