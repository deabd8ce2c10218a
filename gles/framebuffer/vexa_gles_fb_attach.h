#ifndef VEXA_GLES_FB_ATTACH_H
#define VEXA_GLES_FB_ATTACH_H

// The attachment entries and framebuffer queries: what they share, and what
// the read paths ask of the read framebuffer's format.

#include <stdint.h>

#include "gles/framebuffer/vexa_gles_framebuffer.h"

struct gles_context;
struct gles_fb_object;

// Message ids of the attachment and renderbuffer errors.
#define GLES_FB_MESSAGE_BAD_TEXTARGET 96u
#define GLES_FB_MESSAGE_BAD_ATTACHMENT 97u
#define GLES_FB_MESSAGE_PNAME_NOT_FOR_ATTACHMENT 98u
#define GLES_FB_MESSAGE_BAD_RENDERBUFFER 99u
#define GLES_FB_MESSAGE_BAD_RENDERBUFFER_TARGET 100u
#define GLES_FB_MESSAGE_NO_RENDERBUFFER 101u
#define GLES_FB_MESSAGE_BAD_TEXTURE 66u
#define GLES_FB_MESSAGE_BAD_NUM_VIEWS 78u
#define GLES_FB_MESSAGE_BAD_USAGE 92u
#define GLES_FB_MESSAGE_BAD_EGL_IMAGE 128u
#define GLES_FB_MESSAGE_UNSUPPORTED_EGL_IMAGE 130u
#define GLES_FB_MESSAGE_BAD_LAYER 161u
#define GLES_FB_MESSAGE_PLS_ATTACHMENTS 180u
#define GLES_FB_MESSAGE_PLS_DRAW_BUFFERS 181u
#define GLES_FB_MESSAGE_DEFAULT_NOT_ALLOWED 185u
#define GLES_FB_MESSAGE_DEFAULT_N 186u
#define GLES_FB_MESSAGE_TOO_MANY_DRAW_BUFFERS 187u
#define GLES_FB_MESSAGE_DEFAULT_NUMBERED 188u
#define GLES_FB_MESSAGE_DRAW_BUFFER_ORDER 189u
#define GLES_FB_MESSAGE_NO_BACK_BUFFER 190u
#define GLES_FB_MESSAGE_BAD_FRAMEBUFFER_OBJECT 205u
#define GLES_FB_MESSAGE_NEGATIVE_LAYERS 299u
#define GLES_FB_MESSAGE_BAD_LAYERS 300u
#define GLES_FB_MESSAGE_NOT_SAME_DEPTH_STENCIL 169u

// False after recording GL_INVALID_OPERATION when shader pixel local
// storage is on and the object is attached to the bound draw framebuffer.
bool gles_fb_check_pls_attachment(gles_context *ctx, const gles_fb_object *object);
// The attachment mask of an attachment enum (0 for none): for a default
// framebuffer GL_COLOR, GL_DEPTH and GL_STENCIL; otherwise colour
// attachments 0 to 3, depth, stencil and, when allowed, depth-stencil.
uint32_t gles_fb_attachment_mask_from_enum(uint32_t attachment, bool default_framebuffer, bool depth_stencil_allowed);
// The common path of the texture attachment entries after their own
// checks; texture NULL detaches.
void gles_fb_attach_common(gles_context *ctx, gles_fb_object *texture, uint32_t target, uint32_t attachment,
                           gles_fb_attach_request *request);

#endif
