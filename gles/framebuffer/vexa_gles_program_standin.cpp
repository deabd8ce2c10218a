// Stand-ins until program objects land: the current program executable and
// its framebuffer-read output mask are what a test set in the frame state.

#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

cpom_program_executable *gles_program_get_current_executable(gles_context *ctx)
{
    return ctx->frame_state != nullptr ? ctx->frame_state->current_program : nullptr;
}

uint32_t gles_program_get_fb_read_output_mask(gles_context *ctx, const cpom_program_executable *program)
{
    if (program == nullptr || program != gles_program_get_current_executable(ctx))
        return 0;
    return ctx->frame_state->current_program_read_mask;
}

void gles_program_standin_set_current(gles_frame_state *state, cpom_program_executable *program, uint32_t read_mask)
{
    state->current_program = program;
    state->current_program_read_mask = read_mask;
}
