// Stand-ins until the draw path lands: the draw record's resource lists
// keep what they are given in fixed arrays, a buffer is recorded by its
// backing and tracker without the mapping check or the preparation for a
// GPU write, and the stage set is gathered again whenever the program
// state or a sampler's unit changed.

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"

bool gles_draw_add_resource(gles_draw_call_state *draw, uint32_t batch, uint32_t list, const void *backing,
                            uint32_t kind, cdeps_tracker *tracker)
{
    if (list > GLES_DRAW_LIST_WRITE)
        return true;
    uint32_t n = draw->list_counts[list];
    gles_draw_resource_entry *entries = draw->lists[list];
    if (n != 0 && entries[n - 1].backing == backing && entries[n - 1].tracker == tracker &&
        entries[n - 1].batch == batch)
        return true;
    if (n == GLES_DRAW_RESOURCE_LIST_MAX)
        return false;
    entries[n] = gles_draw_resource_entry{backing, tracker, batch, kind};
    draw->list_counts[list] = n + 1;
    return true;
}

bool gles_buffer_use_for_read(gles_buffer *buffer, gles_draw_call_state *draw, uint32_t batch, uint32_t list)
{
    if (buffer->backing == nullptr)
        return true;
    return gles_draw_add_resource(draw, batch, list, buffer->backing, GLES_DRAW_RESOURCE_BUFFER, &buffer->tracker);
}

bool gles_buffer_use_for_write(gles_draw_call_state *draw, gles_buffer *buffer, uint32_t batch)
{
    return gles_buffer_use_for_read(buffer, draw, batch, GLES_DRAW_LIST_WRITE);
}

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
