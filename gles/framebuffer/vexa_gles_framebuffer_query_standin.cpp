// Stand-in until the frame GFX state carries the pixel-local-storage mode:
// the switch sets the blend state's flag the draws read.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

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
