// Stand-in until the attachment entries land: the attachment enums of the
// invalidation calls, as the attachment code will map them.

#include <GLES3/gl32.h>

#include "gles/framebuffer/vexa_gles_framebuffer.h"

uint32_t gles_fb_attachment_mask_from_enum(uint32_t attachment, bool default_framebuffer, bool depth_stencil_allowed)
{
    if (default_framebuffer) {
        switch (attachment) {
        case GL_COLOR:
            return GLES_FB_COLOUR0;
        case GL_DEPTH:
            return GLES_FB_HAS_DEPTH;
        case GL_STENCIL:
            return GLES_FB_HAS_STENCIL;
        default:
            return 0;
        }
    }
    if (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT3)
        return GLES_FB_COLOUR0 << (attachment - GL_COLOR_ATTACHMENT0);
    switch (attachment) {
    case GL_DEPTH_ATTACHMENT:
        return GLES_FB_HAS_DEPTH;
    case GL_STENCIL_ATTACHMENT:
        return GLES_FB_HAS_STENCIL;
    case GL_DEPTH_STENCIL_ATTACHMENT:
        return depth_stencil_allowed ? GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL : 0u;
    default:
        return 0;
    }
}
