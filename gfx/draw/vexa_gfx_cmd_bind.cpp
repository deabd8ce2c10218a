// Pipeline and descriptor-set binds of a command buffer.

#include "gfx/draw/vexa_gfx_cmd_bind.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"

namespace {

constexpr uint32_t GFXP_GRAPHICS_STAGE = 0;
constexpr uint32_t GFXP_COMPUTE_STAGE = 5;
constexpr uint32_t GFXP_SCISSOR_FIELD = 0xFFFFu;

} // namespace

uint32_t gfx_cmd_bind_graphics_pipeline(gfx_command_buffer *buffer, const gfx_graphics_pipeline *pipeline)
{
    gfx_cmd_pipelines &bound = buffer->pipelines;
    bound.graphics = pipeline;
    if (pipeline == nullptr)
        return 0;
    gfx_draw_state *state = &buffer->draw_state;
    gfx_draw_state_bind_set(state, &pipeline->stages, pipeline->layout, GFXP_GRAPHICS_STAGE);
    const bool mode_changed = bound.modes[0] != pipeline->modes[0];
    bound.modes[0] = pipeline->modes[0];
    bound.modes[1] = pipeline->modes[1];
    bool drop_viewport = mode_changed;
    if ((pipeline->dynamic & GFX_PIPELINE_DYNAMIC_VIEWPORT) == 0) {
        const gfx_draw_viewport &v = pipeline->viewport;
        gfx_draw_state_set_viewport(state, v.x, v.y, v.width, v.height, v.near_depth, v.far_depth);
        drop_viewport = true;
    }
    if ((pipeline->dynamic & GFX_PIPELINE_DYNAMIC_SCISSOR) == 0) {
        bound.scissor[0] = int32_t(pipeline->scissor[0]);
        for (uint32_t i = 1; i < 4; i++)
            bound.scissor[i] = int32_t(pipeline->scissor[i] & GFXP_SCISSOR_FIELD);
        bound.scissor_changed = 1;
        drop_viewport = true;
    }
    if (drop_viewport)
        state->viewport_desc = nullptr;
    return 0;
}

uint32_t gfx_cmd_bind_compute_pipeline(gfx_command_buffer *buffer, const gfx_compute_pipeline *pipeline)
{
    gfx_cmd_pipelines &bound = buffer->pipelines;
    bound.compute = pipeline;
    bound.compute_pending = pipeline != nullptr;
    if (pipeline != nullptr)
        gfx_draw_state_bind_set(&buffer->draw_state, &pipeline->stages, pipeline->layout, GFXP_COMPUTE_STAGE);
    else
        buffer->draw.dispatch.program = nullptr; // the taken one goes too
    return 0;
}

uint32_t gfx_cmd_bind_descriptor_set(gfx_command_buffer *buffer, uint32_t bind_point, uint32_t set_index,
                                     gfx_descriptor_set *set)
{
    const gfx_cmd_pipelines &bound = buffer->pipelines;
    const gfx_resource_layout *layout = nullptr;
    if (bind_point == GFX_BIND_POINT_GRAPHICS && bound.graphics != nullptr)
        layout = bound.graphics->layout;
    else if (bind_point == GFX_BIND_POINT_COMPUTE && bound.compute != nullptr)
        layout = bound.compute->layout;
    return gfx_binding_state_bind_set(set_index, set, &buffer->draw_state.bindings, bind_point, layout);
}

uint32_t gfx_cmd_take_dispatch_pipeline(gfx_cmd_pipelines *pending, gfx_dispatch_setup *setup, const gfx_device *device,
                                        const gfx_dispatch_params *params, uint8_t *taken)
{
    *taken = 0;
    if (!pending->compute_pending || pending->compute == nullptr)
        return 0;
    pending->compute_pending = 0;
    *taken = 1;
    memset(setup, 0, sizeof *setup);
    setup->program = pending->compute->program;
    if (setup->program != nullptr)
        gfx_internal_dispatch_resources(&setup->resources, setup->program, device, params, false);
    return 0;
}
