// glDrawArrays(GL_TRIANGLES, 0, 3) with unchanged state (a linked program,
// the default framebuffer on a colour surface) over a recording back end
// that only counts the draws, against a loop of non-inlined calls with the same
// arguments. Target: within 200 times the call.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_commands.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_stage_code.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/programs/cpom_compiler.h"
#include "tests/programs/cpom_stage_builder.h"

namespace {

// Measures what the GLES front end spends on a draw whose state does not change. DrawContext sets
// up a device, a context, a colour surface and a linked program once, then puts the stub functions
// below in place of the recording back end. Draws that get through the front end end up in
// count_draw, which raises this counter; the set-up and the benchmark both read it to prove that
// draws really arrived. A non-inlined call with the same arguments gives the unit of comparison.
std::atomic<uint64_t> recorded{0};

uint32_t count_draw(gfx_command_buffer *, const gfx_draw_params *)
{
    // Relaxed order is enough, since just the number of draws matters and no other data is
    // published through the counter. This addition is part of the measured time of a draw.
    recorded.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
uint32_t bind_graphics(gfx_command_buffer *buffer, const gfx_graphics_pipeline *pipeline)
{
    // Unlike the other stubs, this one leaves its result in the command buffer, so the bound
    // pipeline can still be read there after the call.
    buffer->pipelines.graphics = pipeline;
    return 0;
}
uint32_t bind_compute(gfx_command_buffer *, const gfx_compute_pipeline *)
{
    return 0;
}
uint32_t push_blocks(gfx_command_buffer *, const uint32_t *, const uint32_t *, const void *const *, uint32_t)
{
    return 0;
}
uint32_t bind_set(gfx_command_buffer *, uint32_t, uint32_t, gfx_descriptor_set *)
{
    return 0;
}
uint32_t dispatch(gfx_command_buffer *, const gfx_dispatch_params *)
{
    return 0;
}

// Everything a draw needs, built in the constructor. Any early return leaves ready false, and
// BM_draw_arrays then reports an error instead of timing calls that draw nothing.
struct DrawContext {
    linktest::Records records;
    linktest::StageCompiler compiler;
    cctx_device_context *device = nullptr;
    gles_context *ctx = nullptr;
    cobj_image_surface_template *colour = nullptr;
    cdeps_tracker tracker = {};
    gles_surface_buffers *buffers = nullptr;
    bool ready = false;

    std::vector<uint8_t> binary(uint32_t slot, linktest::Stage stage)
    {
        // The stage is a by-value copy, so the caller's description keeps its own setting.
        stage.code = true;
        return linktest::StageWriter(records).Write(slot, stage, 2);
    }

    GLuint shader(GLenum type)
    {
        // Both stages get this same empty source; the outputs gl_Position and color are described
        // by the stages built in the constructor, not by this text. The context must exist before
        // this is called.
        const char *text = "void main() {}";
        GLuint name = gles_shader_create(ctx, type);
        gles_shader_source(ctx, name, 1, &text, nullptr);
        gles_shader_compile(ctx, name);
        return name;
    }

    DrawContext()
    {
        linktest::Stage vs;
        vs.sets[linktest::kOutputs] = {
            linktest::Symbol{"gl_Position", records.vec(4), linktest::kUsed, CPOM_SEMANTICS_POSITION, 0}};
        linktest::Stage fs;
        fs.fragment_outputs = {linktest::Symbol{"color", records.vec(4)}};
        // The binaries are stored at the GPU stage number plus one, not at the slot number, and
        // are in place before either shader is compiled.
        compiler.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_VERTEX) + 1] = binary(CPOM_SLOT_VERTEX, vs);
        compiler.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_FRAGMENT) + 1] = binary(CPOM_SLOT_FRAGMENT, fs);
        device = cctx_device_context_create(CCTX_API_GLES | CCTX_API_OPENCL);
        if (device == nullptr)
            return;
        ctx = gles_context_create(device, nullptr, 3, 2, 0, 0, 0, 0, 0);
        if (ctx == nullptr)
            return;
        cobj_format format = cobj_gpu_format_make_format(26, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        colour = cobj_image_surface_create(device, 0xF, 64, 64, 1, format, COBJ_USAGE_TEXEL);
        buffers = gles_surface_buffers_create(device);
        if (colour == nullptr || buffers == nullptr)
            return;
        cdeps_tracker_init(&tracker, device);
        eglp_surface_buffers_desc desc = {};
        // The slot keeps to the address of the tracker member, not of a local; the object is a
        // function static in current(), so that address stays valid after the constructor returns.
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, &colour->base, &tracker, 0, 0, nullptr, nullptr, nullptr};
        if (gles_surface_buffers_set(buffers, &desc) != 0 ||
            gles_context_bind_egl_surfaces(ctx, buffers, nullptr, 0, buffers, nullptr, 0) != 0)
            return;
        gles_fb_set_binding(ctx, 0, ctx->fb.default_draw);
        GLuint program = gles_program_create(ctx);
        GLuint vertex = shader(GL_VERTEX_SHADER);
        GLuint fragment = shader(GL_FRAGMENT_SHADER);
        gles_program_attach_shader(ctx, program, vertex);
        gles_program_attach_shader(ctx, program, fragment);
        gles_program_link(ctx, program);
        gles_program_use(ctx, program);
        // The entries are positional and must follow the order of the table's fields. They are
        // installed before the first draw and stay for the rest of the process, as nothing here
        // puts the former table back.
        glesp_record_seams_current = {bind_graphics, bind_compute, push_blocks, bind_set, count_draw, dispatch};
        // A trial draw checks the whole set-up at once: the counter starts at 0, so exactly 1
        // means the draw came through. It also keeps the first draw after linking out of the timed
        // loop. A second DrawContext would find a higher count and not become ready.
        gles_draw_arrays(ctx, GL_TRIANGLES, 0, 3);
        ready = recorded.load() == 1;
    }
};

DrawContext &current()
{
    static DrawContext d;
    return d;
}

void BM_draw_arrays(benchmark::State &state)
{
    DrawContext &d = current();
    if (!d.ready) {
        state.SkipWithError("no draw reaches the recording");
        return;
    }
    // The counter is never reset, and the library calls this function several times, so the check
    // uses a difference. After the trial draw, a first run of one iteration goes from 1 to 2,
    // which matches its one iteration.
    const uint64_t before = recorded.load();
    for (auto _ : state)
        gles_draw_arrays(d.ctx, GL_TRIANGLES, 0, 3);
    if (recorded.load() - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("a draw was not recorded");
    state.SetItemsProcessed(state.iterations());
}

__attribute__((noinline)) void plain_call(gles_context *ctx, GLenum mode, GLint first, GLsizei count)
{
    // Passing each argument to DoNotOptimize forces the caller to set it up and gives the body an
    // effect; noinline alone would let the compiler drop a call to an empty function.
    benchmark::DoNotOptimize(ctx);
    benchmark::DoNotOptimize(mode);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(count);
}

void BM_plain_call(benchmark::State &state)
{
    gles_context *ctx = current().ctx;
    for (auto _ : state)
        plain_call(ctx, GL_TRIANGLES, 0, 3);
    state.SetItemsProcessed(state.iterations());
}

// Repetitions(7) adds "/repeats:7" to the names; the lookups in main must change along with this
// number.
BENCHMARK(BM_draw_arrays)->Repetitions(7);
BENCHMARK(BM_plain_call)->Repetitions(7);

} // namespace

// The variable is set before run_all because the device is created on the first call of current(),
// inside a benchmark. The final 0 of setenv keeps a value that is already in the environment.
int main(int argc, char **argv)
{
    // This machine has no Vexa GPU: the in-process stand-in serves the device.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    printf("\n");
    vexa_bench::print_time(reporter, "glDrawArrays", "BM_draw_arrays/repeats:7", "BM_plain_call/repeats:7",
                           "a non-inlined call (target <= 200)");
    return 0;
}
