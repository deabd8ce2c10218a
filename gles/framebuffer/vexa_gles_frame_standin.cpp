// Stand-ins until the back end records them: the sync flush test and the
// textured rectangle the blits and the surfaces' preserve path draw. The test hook can fail them by their
// names.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj.h"

bool gles_fb_sync_needs_flush_all(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    return fs->sync_flag != 0 || (bound != nullptr && bound != ctx->fb.default_draw && bound->first_flag == 0);
}

uint32_t gfx_cmd_draw_image_rect(gles_cmd_batch *batch, const gles_image_desc *image, const int32_t source[4],
                                 const float destination[8], const gles_image_rect_options *options)
{
    uint32_t status = gles_step_hook_call("gfx_cmd_draw_image_rect");
    if (status != 0)
        return status;
    gles_image_rect_draw &draw = batch->last_image_rect;
    draw.image = *image;
    memcpy(draw.source, source, sizeof(draw.source));
    memcpy(draw.destination, destination, sizeof(draw.destination));
    static const gles_image_rect_options copy = {1, 1, 0, 1, 0, 0, {}};
    draw.options = options != nullptr ? *options : copy;
    batch->image_rect_draws++;
    return 0;
}

void gles_frame_state_wait_last_batch(gles_frame_state *state)
{
    // The stand-in's events carry their status as it stands.
    (void)state;
}
