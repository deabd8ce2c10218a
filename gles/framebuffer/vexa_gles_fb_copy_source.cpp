// The read side of glCopyTex*: the read attachment must exist, be single
// sample (or resolved implicitly), not YUV, and agree with the destination
// format; its surface is then read through the image's tracker.

#include "gles/framebuffer/vexa_gles_fb_copy_source.h"

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_render_stream.h"
#include "gles/objects/vexa_gles_format.h"

namespace {

const uint32_t glesp_message_no_read_attachment = 245u;

// The surface behind the read attachment: a default framebuffer's colour
// surface, else the attached image's. 0 with *out retained (NULL when there
// is none), or a status.
uint32_t glesp_read_surface(gles_framebuffer *fb, const gles_fb_attachment *point, cobj_instance **out, uint32_t *z,
                            cdeps_tracker **tracker)
{
    *out = nullptr;
    *z = 0;
    *tracker = nullptr;
    if (fb->name == 0)
        return gles_fb_surface_get(fb, GLES_FB_KIND_COLOUR, 0, 0, out, tracker, 0);
    gles_image *image = gles_fb_attachment_image(point, 0);
    if (image == nullptr || image->surface == nullptr)
        return 0;
    *out = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
    // Only a 3D image has slices; a layer of an array is an image of its own.
    *z = image->depth > 1 ? point->slice : 0;
    *tracker = image->tracker;
    return 0;
}

} // namespace

bool gles_fb_get_copy_source(gles_context *ctx, cobj_format destination, bool unsized, gles_fb_copy_source *out,
                             int32_t x, int32_t y, int32_t width, int32_t height, cdeps_tracker **tracker)
{
    *out = {};
    *tracker = nullptr;
    gles_framebuffer *fb = ctx->fb.read;
    if (fb == nullptr || (fb->attachment_mask & fb->read_buffer) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_no_read_attachment);
        return false;
    }
    const gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, fb->read_buffer);
    if (fb->name != 0 && fb->sample_count != 0 && point->implicit_resolve == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return false;
    }
    if (gles_format_is_yuv(point->format)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return false;
    }
    if (!gles_copy_tex_check_formats(ctx, gles_format_to_pixel_format(point->format), destination, unsized))
        return false;
    cobj_instance *instance = nullptr;
    uint32_t z = 0;
    uint32_t status = glesp_read_surface(fb, point, &instance, &z, tracker);
    if (status != 0 || instance == nullptr) {
        // An attachment without a surface has nothing to read.
        if (status != 0)
            gles_set_error_from_status(ctx, status);
        else
            gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        *tracker = nullptr;
        return false;
    }
    out->region = {instance, static_cast<uint32_t>(x),     static_cast<uint32_t>(y),
                   z,        static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   1};
    out->valid = 1;
    return true;
}

void gles_fb_copy_source_release(gles_fb_copy_source *source)
{
    if (source->valid != 0 && source->region.instance != nullptr)
        cobj_instance_release(source->region.instance);
    *source = {};
}
