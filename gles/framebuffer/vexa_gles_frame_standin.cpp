// Stand-in until the back end draws it into the frame's render pass: the
// textured rectangle the blits and the surfaces' preserve path draw is
// recorded on the batch. The step hook can fail it by its name.

#include <string.h>

#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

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
