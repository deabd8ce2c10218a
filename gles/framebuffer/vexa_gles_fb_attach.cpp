// The attachment entries and what they share with the renderbuffer storage
// calls.

#include "gles/framebuffer/vexa_gles_fb_attach.h"

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"

bool gles_fb_check_pls_attachment(gles_context *ctx, const gles_fb_object *object)
{
    if ((ctx->enable_bits & GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE) == 0 ||
        !gles_fb_has_attached_object(ctx->fb.draw, object))
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_ATTACHMENTS);
    return false;
}
