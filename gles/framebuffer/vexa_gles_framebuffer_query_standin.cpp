// Stand-ins until pixel local storage lands: the framebuffer names of the
// state queries and the pixel-local-storage switch.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    return fb != nullptr ? fb->name : 0u;
}

uint32_t gles_fb_get_read_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = ctx->fb.read;
    return fb != nullptr ? fb->name : 0u;
}

void gles_fb_set_pls_state(gles_context *ctx, gles_framebuffer *fb, uint8_t enable)
{
    // The frame's pixel-local-storage contents never outlive a switch.
    if (fb != nullptr && fb->render_stream != nullptr)
        gles_fb_content_state_discard(&fb->render_stream->content, GLES_FB_MASK_PLS);
    // Until the back end has a pixel-local-storage mode: the blend state's
    // flag the draws read.
    gles_blend_block *b = &gles_state_get_blocks(ctx)->blend_block;
    gles_state_store_flag(&b->header, GLES_STATE_CHANGE_BLEND, &b->pixel_local_storage_active, &b->packed_flags,
                          GLES_PACKED_BLEND_PLS, enable);
}
