// glUniform4fv on one location of a linked program, served by the setter
// cache: alternating two values (every call writes the storage) and
// repeating one (every call finds the value unchanged), against a 16-byte
// copy into a std::array through a function pointer. The summary prints
// the ratios of the medians (targets: within 10x alternating, 5x
// repeating).

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>

#include <GLES3/gl32.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "platform/kgate/vexa_kgate.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// main looks results up by names that spell out "/repeats:9", so a change here must be made in
// those strings too; a row whose name is not found is skipped without a message.
constexpr int kRepetitions = 9;

// One context with a program whose fragment stage has a vec4 uniform,
// current; compiled from declarations by the compiler's stand-in.
struct UniformProgram {
    cctx_device_context *device = nullptr;
    gles_context *ctx = nullptr;
    GLint location = -1;
    // Set only as the constructor's last step, so every early return leaves it false; the
    // benchmarks check it before they use ctx or location.
    bool ok = false;

    UniformProgram()
    {
        kgate_device_add(0);
        device = cctx_device_context_create(CCTX_API_GLES);
        ctx = device != nullptr ? gles_context_create(device, nullptr, 3, 2, 0, 0, 0, 0, 0) : nullptr;
        if (ctx == nullptr)
            return;
        // The two stages meet in "shade", declared with the same type on both sides, and "tint" is
        // the name looked up after the link.
        const char *texts[2] = {"//! out vec4 shade\n",
                                "//! in vec4 shade\n//! out vec4 colour\n//! uniform vec4 tint\n"};
        const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        GLuint program = gles_program_create(ctx);
        for (int i = 0; i < 2; i++) {
            GLuint shader = gles_shader_create(ctx, types[i]);
            gles_shader_source(ctx, shader, 1, &texts[i], nullptr);
            gles_shader_compile(ctx, shader);
            gles_program_attach_shader(ctx, program, shader);
            // By the GL rule, deleting an attached shader only marks it, so the link below still
            // finds both stages and the program is left holding them.
            gles_shader_delete(ctx, shader);
        }
        gles_program_link(ctx, program);
        gles_program_use(ctx, program);
        gles_link_result *result = ctx->program_state->current_result;
        if (result == nullptr)
            return;
        // The location takes two steps: the name gives an index into the uniform table, and the
        // remap turns that index into the location the setter accepts.
        int32_t index = -1;
        if (cpom_symbol_table_find_location(&result->linked->tables->uniforms, "tint", &index) == nullptr)
            return;
        location = cpom_symbol_table_remap_location(&result->linked->tables->uniforms, index);
        const GLfloat zero[4] = {};
        // A trial upload through the measured setter, so that an error shows up here and clears ok
        // rather than being timed.
        gles_uniform4fv(ctx, location, 1, zero);
        uint32_t error = 0, message = 0;
        gles_get_pending_error(ctx, &error, &message);
        ok = location >= 0 && error == 0;
    }
    // The context goes before the device it was created on; the null checks cover a constructor
    // that stopped early.
    ~UniformProgram()
    {
        if (ctx != nullptr)
            gles_context_destroy(ctx);
        if (device != nullptr)
            cctx_release(device);
    }
};

UniformProgram &program()
{
    // Built on the first call, which comes from a running benchmark and so after main has set the
    // environment; both uniform benchmarks share the program and its stored value.
    static UniformProgram p;
    return p;
}

// The rows differ in all four components, so switching between them is always a real change of
// value.
const GLfloat g_values[2][4] = {{0.5f, 0.25f, 1.0f, 2.0f}, {1.5f, 0.75f, 0.0f, 4.0f}};

void BM_uniform4fv_alternating(benchmark::State &state)
{
    UniformProgram &p = program();
    if (!p.ok) {
        state.SkipWithError("no linked program");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        // Rows go 0, 1, 0, 1; as i restarts at 0, only a run's first call can meet the value
        // already stored.
        gles_uniform4fv(p.ctx, p.location, 1, g_values[i & 1]);
        i++;
    }
}

void BM_uniform4fv_repeating(benchmark::State &state)
{
    UniformProgram &p = program();
    if (!p.ok) {
        state.SkipWithError("no linked program");
        return;
    }
    // The first call may still have to replace zeros or the other row; the later ones repeat what
    // is stored.
    for (auto _ : state)
        gles_uniform4fv(p.ctx, p.location, 1, g_values[0]);
}

void copy16(std::array<GLfloat, 4> *to, const GLfloat *from)
{
    memcpy(to->data(), from, 16);
}
// Being volatile, the pointer is read again for each call, which keeps the compiler from inlining
// the copy and dropping the indirect call from the baseline.
void (*volatile g_copy)(std::array<GLfloat, 4> *, const GLfloat *) = copy16;

void BM_memcpy16(benchmark::State &state)
{
    std::array<GLfloat, 4> to{};
    uint32_t i = 0;
    for (auto _ : state) {
        g_copy(&to, g_values[i & 1]);
        benchmark::DoNotOptimize(to);
        i++;
    }
}

BENCHMARK(BM_uniform4fv_alternating)->Repetitions(kRepetitions);
BENCHMARK(BM_uniform4fv_repeating)->Repetitions(kRepetitions);
BENCHMARK(BM_memcpy16)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    const std::string base = "BM_memcpy16/repeats:9";
    printf("\n");
    const struct {
        const char *name;
        const char *label;
        double target;
    } rows[] = {{"BM_uniform4fv_alternating/repeats:9", "alternating", 10},
                {"BM_uniform4fv_repeating/repeats:9", "repeating", 5}};
    for (const auto &row : rows) {
        if (!reporter.has(row.name) || reporter.cpu_time(row.name) <= 0)
            continue;
        // Times are in nanoseconds a call, so 20 ns prints as 50000000 calls/s. The target is only
        // printed and does not affect the exit code.
        printf("glUniform4fv %-12s %12.0f calls/s  %5.2f x a 16-byte copy through a pointer (target %.0f)\n", row.label,
               1e9 / reporter.cpu_time(row.name), reporter.time_ratio(row.name, base), row.target);
    }
    return 0;
}
