// Stand-ins until the back end builds pipeline states from the render
// state: the pipeline states are what a test hands out (none at first: a
// draw or dispatch then records nothing after its resources).

#include <atomic>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw_commands.h"

namespace {

std::atomic<const gfx_graphics_pipeline *> glesp_graphics_state{nullptr};
std::atomic<const gfx_compute_pipeline *> glesp_compute_state{nullptr};

} // namespace

void glesp_draw_set_pipeline_states(const gfx_graphics_pipeline *graphics, const gfx_compute_pipeline *compute)
{
    glesp_graphics_state.store(graphics);
    glesp_compute_state.store(compute);
}

const gfx_graphics_pipeline *gles_draw_prepare_pipeline(gles_context *ctx, gles_cmd_batch *batch, uint32_t *status,
                                                        uint8_t *changed)
{
    (void)batch;
    *status = 0;
    const gfx_graphics_pipeline *pipeline = glesp_graphics_state.load();
    *changed = pipeline != nullptr && ctx->fb.draw->render_stream->commands.pipelines.graphics != pipeline ? 1 : 0;
    return pipeline;
}

const gfx_compute_pipeline *gles_dispatch_prepare_pipeline(gles_context *ctx, uint32_t *status, uint8_t *changed)
{
    *status = 0;
    const gfx_compute_pipeline *pipeline = glesp_compute_state.load();
    *changed = pipeline != nullptr && ctx->frame_state->compute.pipelines.compute != pipeline ? 1 : 0;
    return pipeline;
}
