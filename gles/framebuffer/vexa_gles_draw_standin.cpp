// Stand-in until the draw path lands: the stage set of a draw is gathered
// again whenever the program state or a sampler's unit changed.

#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"

void gles_draw_refresh_program_stages(gles_context *ctx, gles_draw_call_state *draw)
{
    gles_program_state *state = ctx->program_state;
    gles_program_pipeline *pipeline = state->current == nullptr ? state->bound_pipeline : nullptr;
    if (pipeline != nullptr)
        gles_pipeline_refresh_programs(pipeline);
    // The record's programs are not retained: any change of the current
    // program or of the pipeline's slots gathers them again.
    const gles_draw_stage_set &s = draw->stages;
    // A sampler moved to another unit is checked again too.
    bool same = draw->program_prepared != 0 && state->program_state_changed == 0 &&
                state->sampler_bindings_changed == 0 && draw->pipeline == pipeline &&
                (pipeline != nullptr ? draw->pipeline_changes == pipeline->change_counter
                                     : s.programs[GLES_PIPELINE_SLOT_ACTIVE] == state->current &&
                                           s.program_result == state->current_result);
    if (same)
        return;
    gles_program_get_draw_stages(ctx, &draw->stages);
    draw->pipeline = pipeline;
    draw->pipeline_changes = pipeline != nullptr ? pipeline->change_counter : 0;
    draw->program_prepared = 0;
    state->program_state_changed = 0;
    state->sampler_bindings_changed = 0;
}
