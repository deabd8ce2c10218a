// Stand-in until link results carry their fragment shader's framebuffer
// reads: the current executable's read output mask is what a test set in
// the frame state.

#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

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
