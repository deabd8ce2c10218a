// Stand-ins until the draw recording lands: the per-vertex output size is
// what a test sets, and the recording of draws and dispatches hands each
// one to its test hook and records nothing.

#include <atomic>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_dispatch.h"
#include "gles/objects/vexa_gles_draw.h"

namespace {

std::atomic<glesp_draw_record_hook_fn> glesp_record_hook{nullptr};
std::atomic<glesp_dispatch_record_hook_fn> glesp_dispatch_hook{nullptr};
std::atomic<uint32_t> glesp_vertex_output_size{0};

} // namespace

void glesp_dispatch_set_record_hook(glesp_dispatch_record_hook_fn hook)
{
    glesp_dispatch_hook.store(hook);
}

void glesp_draw_set_vertex_output_size(uint32_t size)
{
    glesp_vertex_output_size.store(size);
}

uint32_t gles_draw_vertex_output_size(gles_context *ctx)
{
    (void)ctx;
    return glesp_vertex_output_size.load();
}

void glesp_draw_set_record_hook(glesp_draw_record_hook_fn hook)
{
    glesp_record_hook.store(hook);
}

bool gles_draw_record(gles_context *ctx, gles_draw_call_state *draw, const gles_draw_command *command)
{
    glesp_draw_record_hook_fn hook = glesp_record_hook.load();
    if (hook != nullptr)
        hook(ctx, draw, command);
    return gles_standin_call("gles_draw_record") == 0;
}

bool gles_dispatch_record(gles_context *ctx, gles_draw_call_state *dispatch, const gles_dispatch_command *command)
{
    glesp_dispatch_record_hook_fn hook = glesp_dispatch_hook.load();
    if (hook != nullptr)
        hook(ctx, dispatch, command);
    return gles_standin_call("gles_dispatch_record") == 0;
}
