// The attachment entries: the seven glFramebufferTexture* forms through one
// common path, glFramebufferRenderbuffer, glDrawBuffers, glReadBuffer and
// the default parameters of framebuffers without attachments.

#include "gles/framebuffer/vexa_gles_fb_attach.h"

#include <GLES3/gl32.h>
// Must stand before the include below: gl2ext.h declares the prototypes of the extension functions
// only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

// The highest level each texture form takes.
const uint32_t glesp_max_level_2d = 13;
// The level limits are inclusive: a level equal to the constant passes and the next one is
// refused.
const uint32_t glesp_max_level_cube = 12;
const uint32_t glesp_max_level_3d = 12;
const uint32_t glesp_max_level_cube_array = 14;
const uint32_t glesp_max_slice_3d = 4095;
// The highest index, not a count: layer 255 passes and 256 is refused. The 3D slice limit above
// works the same way.
const uint32_t glesp_max_array_layer = 255;
// A count, unlike the two limits above: it is compared with base view plus number of views, which
// is one past the last layer used.
const uint32_t glesp_max_views_layers = 256;
const uint32_t glesp_max_default_size = 16383;
const uint32_t glesp_max_default_layers = 256;

// Decides whether GL_DEPTH_STENCIL_ATTACHMENT is accepted as one attachment point, and whether
// glFramebufferTexture2D takes multisampled and external textures.
bool glesp_gles2(const gles_context *ctx)
{
    return ctx->api_kind == GLES_API_GLES2;
}

bool glesp_pls_enabled(const gles_context *ctx)
{
    return (ctx->enable_bits & GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE) != 0;
}

void glesp_error(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
}

// The framebuffer an attachment entry changes: NULL after recording the
// target, default-framebuffer or pixel-local-storage error.
gles_framebuffer *glesp_attach_target(gles_context *ctx, uint32_t target)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    if (fb == nullptr)
        return nullptr;
    // Name 0 marks a default framebuffer, whose attachments cannot be changed through these
    // entries.
    if (fb->name == 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return nullptr;
    }
    // Compares the object, not the target: a framebuffer bound for both draw and read is refused
    // through GL_READ_FRAMEBUFFER as well.
    if (glesp_pls_enabled(ctx) && fb == ctx->fb.draw) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_ATTACHMENTS);
        return nullptr;
    }
    return fb;
}

// The mask of a named framebuffer's attachment enum; 0 after recording the
// error (GL_INVALID_OPERATION for the colour attachments beyond the four).
uint32_t glesp_attachment_mask(gles_context *ctx, uint32_t attachment, bool depth_stencil_allowed)
{
    const uint32_t mask = gles_fb_attachment_mask_from_enum(attachment, false, depth_stencil_allowed);
    if (mask != 0)
        return mask;
    // GL_COLOR_ATTACHMENT4 to 31 are valid enums that name points this implementation does not
    // have, hence the different error. A depth-stencil enum that is not allowed falls to
    // GL_INVALID_ENUM.
    const bool beyond = attachment >= GL_COLOR_ATTACHMENT4 && attachment <= GL_COLOR_ATTACHMENT31;
    glesp_error(ctx, beyond ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_ATTACHMENT);
    return 0;
}

// Starts from a zeroed request, so face, layer, slice, samples and view count stay 0 unless the
// entry sets them. Depth-stencil needs both the entry's consent and the right API kind; the 3D
// entry passes 0 and so never accepts it. A negative level is cast here unchecked, so entries must
// check it before they attach.
gles_fb_attach_request glesp_request(gles_context *ctx, uint32_t mode, uint32_t level, uint8_t depth_stencil)
{
    gles_fb_attach_request request = {};
    request.mode = mode;
    request.level = level;
    request.depth_stencil_accepted = depth_stencil != 0 && glesp_gles2(ctx) ? 1 : 0;
    return request;
}

// A NULL texture is what turns the common path into a detach. The target and attachment are still
// checked there, but the callers get here before they check level, textarget or layer.
void glesp_detach(gles_context *ctx, uint32_t target, uint32_t attachment, gles_fb_attach_request *request)
{
    gles_fb_attach_common(ctx, nullptr, target, attachment, request);
}

// The texture of a name for an attachment, NULL after recording the error
// of a name without one.
gles_texture *glesp_lookup_texture(gles_context *ctx, uint32_t name, uint32_t error)
{
    // A texture found here comes with a reference that the caller must let go on every path,
    // through glesp_attach_and_release, glesp_refuse_texture or gles_texture_release.
    gles_texture *texture = gles_texture_lookup(ctx, name);
    if (texture == nullptr)
        glesp_error(ctx, error, GLES_FB_MESSAGE_BAD_TEXTURE);
    return texture;
}

// The texture of a name for a level not below 0; NULL after recording the
// level's or the name's error.
gles_texture *glesp_texture_at_level(gles_context *ctx, uint32_t name, int32_t level, uint32_t lookup_error)
{
    if (level < 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return nullptr;
    }
    return glesp_lookup_texture(ctx, name, lookup_error);
}

// Attaches the texture through the common path and lets the lookup's
// reference go.
void glesp_attach_and_release(gles_context *ctx, gles_texture *texture, uint32_t target, uint32_t attachment,
                              gles_fb_attach_request *request)
{
    // The common path can fail after recording an error and returns nothing, so the release below
    // is done whatever the outcome.
    gles_fb_attach_common(ctx, &texture->fb_object, target, attachment, request);
    gles_texture_release(ctx, texture);
}

// The way out for checks that fail after the lookup: it drops the lookup's reference and records
// the error. The texture must not be used by the caller afterwards.
void glesp_refuse_texture(gles_context *ctx, gles_texture *texture, uint32_t error, uint32_t message)
{
    gles_texture_release(ctx, texture);
    glesp_error(ctx, error, message);
}

// The sample count of a multisampled attachment, validated against the
// format of the image at (layer, face, level), else of the first colour
// row; false after recording the error.
bool glesp_round_samples(gles_context *ctx, gles_texture *texture, uint32_t layer, uint32_t face, uint32_t level,
                         int32_t *samples)
{
    // 0 asks for no multisampling and passes through unchanged, without a look at the format.
    if (*samples == 0)
        return true;
    uint32_t spf = GLES_SPF_RGBA8;
    // The bounds are tested before the image is fetched, so a layer, face or level the texture
    // lacks is not passed to ops->image. Such a request, like a detach without a texture, is
    // validated as RGBA8.
    if (texture != nullptr && layer < texture->fb_object.layers && face < texture->fb_object.faces &&
        level < texture->fb_object.levels) {
        const gles_image *image = texture->fb_object.ops->image(&texture->fb_object, layer, face, level);
        if (image != nullptr && gles_format_spf(image->format) != GLES_SPF_NONE)
            spf = gles_format_spf(image->format);
    }
    // samples is both input and output: the callers hand in a copy of the application's count and
    // put what is left in it into the request.
    return gles_validate_sample_count(ctx, spf, samples);
}

// glFramebufferTexture2D's checks of textarget and level; the face of a
// cube face. False after recording the error.
bool glesp_check_textarget(gles_context *ctx, uint32_t textarget, int32_t level, uint32_t *face)
{
    *face = 0;
    uint32_t max_level;
    if (textarget == GL_TEXTURE_2D) {
        max_level = glesp_max_level_2d;
    } else if (textarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && textarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        // The six cube face enums are consecutive, so the distance from the first is the face
        // index: GL_TEXTURE_CUBE_MAP_NEGATIVE_Y lies 3 after POSITIVE_X and gives face 3.
        max_level = glesp_max_level_cube;
        *face = textarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    } else if (!glesp_gles2(ctx)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return false;
    } else if (textarget == GL_TEXTURE_2D_MULTISAMPLE) {
        // A multisampled texture has a single level, so only level 0 passes the check below.
        max_level = 0;
    } else if (textarget == GL_TEXTURE_EXTERNAL_OES) {
        max_level = glesp_max_level_2d;
    } else {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return false;
    }
    // The sign is tested first, because a negative level would turn into a large unsigned number
    // in the cast.
    if (level < 0 || static_cast<uint32_t>(level) > max_level) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return false;
    }
    return true;
}

// Compares the texture's own kind with the textarget. It relies on glesp_check_textarget having
// run first: only then is the default case reached by nothing but cube faces.
bool glesp_kind_matches(uint32_t kind, uint32_t textarget, uint32_t attachment)
{
    switch (textarget) {
    case GL_TEXTURE_2D:
        return kind == GLES_TEXTURE_KIND_2D;
    case GL_TEXTURE_2D_MULTISAMPLE:
        return kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE;
    case GL_TEXTURE_EXTERNAL_OES:
        // An external texture can go to the first colour attachment only; at another point the
        // entry reports a bad textarget.
        return kind == GLES_TEXTURE_KIND_EXTERNAL && attachment == GL_COLOR_ATTACHMENT0;
    default:
        return kind == GLES_TEXTURE_KIND_CUBE_MAP;
    }
}

// Steps 2 to 5 of glFramebufferTexture2D: the synchronised texture, NULL
// after recording the error.
gles_texture *glesp_texture_2d(gles_context *ctx, uint32_t attachment, uint32_t textarget, uint32_t name, int32_t level,
                               uint32_t *face)
{
    if (!glesp_check_textarget(ctx, textarget, level, face))
        return nullptr;
    gles_texture *texture = glesp_lookup_texture(ctx, name, GLES_ERROR_INVALID_OPERATION);
    if (texture == nullptr)
        return nullptr;
    if (!glesp_kind_matches(texture->kind, textarget, attachment)) {
        glesp_refuse_texture(ctx, texture, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return nullptr;
    }
    // Left until the kind has matched, so that a refused texture is not synchronised. A result of
    // 0 means failure and is reported as out of memory.
    if (gles_texture_sync_shared_state(texture) == 0) {
        glesp_refuse_texture(ctx, texture, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return nullptr;
    }
    return texture;
}

// The multiview checks after the detach; the texture, NULL after recording
// the error.
gles_texture *glesp_multiview_texture(gles_context *ctx, uint32_t target, uint32_t name, int32_t level,
                                      int32_t base_view, int32_t views)
{
    if (level < 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return nullptr;
    }
    // views is known to be at least 1 and within the limit from here on, which the layer check at
    // the end builds on.
    if (views < 1 || static_cast<uint32_t>(views) > gles_get_max_views()) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_NUM_VIEWS);
        return nullptr;
    }
    // Attaching multiview through GL_READ_FRAMEBUFFER is refused here, before the texture is
    // looked up.
    if (target != GL_FRAMEBUFFER && target != GL_DRAW_FRAMEBUFFER) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_TARGET);
        return nullptr;
    }
    gles_texture *texture = glesp_lookup_texture(ctx, name, GLES_ERROR_INVALID_OPERATION);
    if (texture == nullptr)
        return nullptr;
    if (texture->kind != GLES_TEXTURE_KIND_2D_ARRAY) {
        glesp_refuse_texture(ctx, texture, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return nullptr;
    }
    // Negative levels were refused above with the same error. A positive one is refused only here,
    // so a wrong name or kind is reported before it.
    if (level != 0) {
        glesp_refuse_texture(ctx, texture, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return nullptr;
    }
    // 64 bits: the sum of two large counts must not wrap below the limit.
    if (base_view < 0 || static_cast<int64_t>(base_view) + views > static_cast<int64_t>(glesp_max_views_layers)) {
        glesp_refuse_texture(ctx, texture, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_LAYER);
        return nullptr;
    }
    return texture;
}

// Shared by attach and detach. The view count and base view are cast without a check: on attach
// glesp_multiview_texture has vetted them, on detach the base is 0 and the count is the
// application's own.
gles_fb_attach_request glesp_multiview_request(gles_context *ctx, int32_t level, int32_t base_view, int32_t views)
{
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_MULTIVIEW, static_cast<uint32_t>(level), 1);
    request.view_count = static_cast<uint32_t>(views);
    request.layer = static_cast<uint32_t>(base_view);
    return request;
}

// Attaches (renderbuffer non-NULL) or detaches a renderbuffer at a mask,
// depth before stencil for depth-stencil.
uint32_t glesp_attach_renderbuffer(gles_framebuffer *fb, uint32_t mask, gles_fb_object *object, uint8_t skip)
{
    if (mask != (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL))
        return gles_fb_attach_renderbuffer(fb, mask, object, skip);
    // Each half is its own attachment. When depth fails, stencil is not tried; when stencil fails,
    // depth has already been handled and is not undone here.
    uint32_t status = gles_fb_attach_renderbuffer(fb, GLES_FB_HAS_DEPTH, object, skip);
    return status != 0 ? status : gles_fb_attach_renderbuffer(fb, GLES_FB_HAS_STENCIL, object, skip);
}

// The framebuffer of glFramebufferParameteri and its getter: NULL after
// recording the error.
gles_framebuffer *glesp_parameter_target(gles_context *ctx, uint32_t target)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    if (fb != nullptr && fb->name == 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_FRAMEBUFFER_OBJECT);
        return nullptr;
    }
    return fb;
}

// Used for default width and height. The limit is inclusive: 16383 passes and 16384 is refused.
// Only the message for a negative value differs between the callers.
bool glesp_check_default_size(gles_context *ctx, int32_t value, uint32_t negative_message)
{
    if (value < 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, negative_message);
        return false;
    }
    if (static_cast<uint32_t>(value) > glesp_max_default_size) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return false;
    }
    return true;
}

} // namespace

// Tells whether an object may be changed: false, with the error recorded, when pixel local storage
// is enabled and the object is attached to the draw framebuffer. An attachment to the read
// framebuffer alone does not count.
bool gles_fb_check_pls_attachment(gles_context *ctx, const gles_fb_object *object)
{
    if (!glesp_pls_enabled(ctx) || !gles_fb_has_attached_object(ctx->fb.draw, object))
        return true;
    glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_ATTACHMENTS);
    return false;
}

// Only translates and records no error; 0 means the enum is not accepted and the caller picks the
// error. Default framebuffers take GL_COLOR, GL_DEPTH and GL_STENCIL, named ones the attachment
// enums.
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
    // The colour bits follow each other from GLES_FB_COLOUR0, so GL_COLOR_ATTACHMENT2 gives
    // GLES_FB_COLOUR0 << 2. Other code here shifts the same way and breaks if the bits are moved
    // apart.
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

// The end of every texture entry, for attach and detach. Target and attachment are checked only
// here in most entries, so an error in the texture arguments is reported before one in these. The
// request is written to, and the caller keeps its reference on the texture.
void gles_fb_attach_common(gles_context *ctx, gles_fb_object *texture, uint32_t target, uint32_t attachment,
                           gles_fb_attach_request *request)
{
    gles_framebuffer *fb = glesp_attach_target(ctx, target);
    if (fb == nullptr)
        return;
    // Only a change made through the read target forgoes the shortcut for an unchanged attachment.
    request->skip_when_unchanged = target != GL_READ_FRAMEBUFFER ? 1 : 0;
    const uint32_t mask = glesp_attachment_mask(ctx, attachment, request->depth_stencil_accepted != 0);
    if (mask == 0)
        return;
    uint32_t status;
    // Depth and stencil are attached one after the other, and stencil only if depth succeeded. A
    // failure of the second leaves the first as it now is.
    if (mask == (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL)) {
        status = gles_fb_attach_texture(fb, GLES_FB_HAS_DEPTH, texture, request);
        if (status == 0)
            status = gles_fb_attach_texture(fb, GLES_FB_HAS_STENCIL, texture, request);
    } else {
        status = gles_fb_attach_texture(fb, mask, texture, request);
    }
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    // Done after a failure too, since the depth half of a depth-stencil request may already have
    // changed.
    gles_fb_mark_draw_state_changed(ctx);
}

// Texture 0 detaches before textarget and level are looked at, so bad values there raise no error.
// Otherwise glesp_texture_2d does the checks and fills in the cube face, and the common path
// attaches.
void gles_framebuffer_texture_2d(gles_context *ctx, GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                 GLint level)
{
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_ONE, static_cast<uint32_t>(level), 1);
    if (texture == 0) {
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    gles_texture *object = glesp_texture_2d(ctx, attachment, textarget, texture, level, &request.face);
    if (object != nullptr)
        glesp_attach_and_release(ctx, object, target, attachment, &request);
}

void gles_framebuffer_texture_2d_multisample_ext(gles_context *ctx, GLenum target, GLenum attachment, GLenum textarget,
                                                 GLuint texture, GLint level, GLsizei samples)
{
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_ONE, static_cast<uint32_t>(level), 1);
    if (texture == 0) {
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    // This textarget has to be stopped here, because the shared checks in glesp_texture_2d accept
    // it for glFramebufferTexture2D.
    if (textarget == GL_TEXTURE_2D_MULTISAMPLE) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return;
    }
    gles_texture *object = glesp_texture_2d(ctx, attachment, textarget, texture, level, &request.face);
    if (object == nullptr)
        return;
    int32_t rounded = samples;
    // Comes after glesp_texture_2d because it needs the synchronised texture and the face found
    // there to read the image's format. On failure the error is already recorded and only the
    // reference is left to drop.
    if (!glesp_round_samples(ctx, object, 0, request.face, request.level, &rounded)) {
        gles_texture_release(ctx, object);
        return;
    }
    request.samples = static_cast<uint32_t>(rounded);
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

void gles_framebuffer_texture_3d_oes(gles_context *ctx, GLenum target, GLenum attachment, GLenum textarget,
                                     GLuint texture, GLint level, GLint zoffset)
{
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_ONE, static_cast<uint32_t>(level), 0);
    request.slice = static_cast<uint32_t>(zoffset);
    if (texture == 0) {
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    if (textarget != GL_TEXTURE_3D) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return;
    }
    // The cast covers negative values: -1 becomes 4294967295 and fails the same comparison. The
    // slice check below works alike.
    if (static_cast<uint32_t>(level) > glesp_max_level_3d) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    if (static_cast<uint32_t>(zoffset) > glesp_max_slice_3d) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_LAYER);
        return;
    }
    gles_texture *object = glesp_lookup_texture(ctx, texture, GLES_ERROR_INVALID_OPERATION);
    if (object == nullptr)
        return;
    if (object->kind != GLES_TEXTURE_KIND_3D) {
        glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return;
    }
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

// One entry for four texture kinds: the kind decides which limits apply and whether the layer
// argument means a slice, a layer or a layer-face. Limits are checked after the switch, so the
// request may briefly hold a value that is then refused.
void gles_framebuffer_texture_layer(gles_context *ctx, GLenum target, GLenum attachment, GLuint texture, GLint level,
                                    GLint layer)
{
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_ONE, static_cast<uint32_t>(level), 1);
    if (texture == 0) {
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    gles_texture *object = glesp_texture_at_level(ctx, texture, level, GLES_ERROR_INVALID_OPERATION);
    if (object == nullptr)
        return;
    uint32_t max_level;
    uint32_t max_layer = glesp_max_array_layer;
    // A negative layer becomes a number far above every limit and is caught by the layer check
    // after the switch.
    const auto index = static_cast<uint32_t>(layer);
    switch (object->kind) {
    case GLES_TEXTURE_KIND_3D:
        max_level = glesp_max_level_3d;
        max_layer = glesp_max_slice_3d;
        request.slice = index;
        break;
    case GLES_TEXTURE_KIND_2D_ARRAY:
        max_level = glesp_max_level_2d;
        request.layer = index;
        break;
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
        max_level = 0;
        request.layer = index;
        break;
    case GLES_TEXTURE_KIND_CUBE_MAP_ARRAY:
        // The layer counts layer-faces: cube layer / 6, face layer mod 6.
        max_level = glesp_max_level_cube_array;
        // Layer 14 is cube layer 2, face 2, since 14 = 2 * 6 + 2.
        request.layer = index / 6;
        request.face = index % 6;
        break;
    default:
        glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return;
    }
    if (static_cast<uint32_t>(level) > max_level) {
        glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    // Tests the number as the application gave it, which for a cube map array is the layer-face
    // before it is split.
    if (index > max_layer) {
        glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_LAYER);
        return;
    }
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

void gles_fb_framebuffer_texture(gles_context *ctx, GLenum target, GLenum attachment, GLuint texture, GLint level)
{
    // The target and the default framebuffer are checked here as well as in the common path, so
    // that these errors come before those of the texture name and level.
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    if (fb == nullptr)
        return;
    if (fb->name == 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return;
    }
    gles_fb_attach_request request = glesp_request(ctx, GLES_FB_ATTACH_ALL_LAYERS, static_cast<uint32_t>(level), 1);
    if (texture == 0) {
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    // Here a name without a texture is GL_INVALID_VALUE, where the other texture entries report
    // GL_INVALID_OPERATION.
    gles_texture *object = glesp_texture_at_level(ctx, texture, level, GLES_ERROR_INVALID_VALUE);
    if (object == nullptr)
        return;
    const gles_fb_object *counts = &object->fb_object;
    switch (object->kind) {
    case GLES_TEXTURE_KIND_EXTERNAL:
    case GLES_TEXTURE_KIND_BUFFER:
        glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_TEXTARGET);
        return;
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
        if (level != 0) {
            glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
            return;
        }
        break;
    default:
        // The level must exist in the texture, not just lie below a fixed limit: with 3 levels, 0
        // to 2 pass and 3 is refused. A texture without layers or faces has nothing to attach.
        if (counts->layers == 0 || counts->faces == 0 || static_cast<uint32_t>(level) >= counts->levels) {
            glesp_refuse_texture(ctx, object, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
            return;
        }
        break;
    }
    // A 2D image is one image, not a layered attachment.
    if (object->kind == GLES_TEXTURE_KIND_2D || object->kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE)
        request.mode = GLES_FB_ATTACH_ONE;
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

// The detach comes first and skips the multiview checks, so neither the view count nor the base
// view can raise an error with texture 0. The base view is then passed on as 0.
void gles_framebuffer_texture_multiview_ovr(gles_context *ctx, GLenum target, GLenum attachment, GLuint texture,
                                            GLint level, GLint baseViewIndex, GLsizei numViews)
{
    if (texture == 0) {
        gles_fb_attach_request request = glesp_multiview_request(ctx, level, 0, numViews);
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    gles_texture *object = glesp_multiview_texture(ctx, target, texture, level, baseViewIndex, numViews);
    if (object == nullptr)
        return;
    gles_fb_attach_request request = glesp_multiview_request(ctx, level, baseViewIndex, numViews);
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

void gles_framebuffer_texture_multisample_multiview_ovr(gles_context *ctx, GLenum target, GLenum attachment,
                                                        GLuint texture, GLint level, GLsizei samples,
                                                        GLint baseViewIndex, GLsizei numViews)
{
    int32_t rounded = samples;
    if (texture == 0) {
        // There is no image to take a format from, so the count is validated against RGBA8. Unlike
        // the other arguments, a bad sample count stops the detach.
        if (!glesp_round_samples(ctx, nullptr, 0, 0, 0, &rounded))
            return;
        gles_fb_attach_request request = glesp_multiview_request(ctx, level, 0, numViews);
        request.samples = static_cast<uint32_t>(rounded);
        glesp_detach(ctx, target, attachment, &request);
        return;
    }
    gles_texture *object = glesp_multiview_texture(ctx, target, texture, level, baseViewIndex, numViews);
    if (object == nullptr)
        return;
    // glesp_multiview_texture has let only level 0 through, so the format comes from the first
    // image of the array, whatever the base view is.
    if (!glesp_round_samples(ctx, object, 0, 0, static_cast<uint32_t>(level), &rounded)) {
        gles_texture_release(ctx, object);
        return;
    }
    gles_fb_attach_request request = glesp_multiview_request(ctx, level, baseViewIndex, numViews);
    request.samples = static_cast<uint32_t>(rounded);
    glesp_attach_and_release(ctx, object, target, attachment, &request);
}

// Checks target and attachment before the renderbuffer, the reverse of most texture entries.
// renderbuffertarget matters only when a renderbuffer is named, so a detach ignores it.
void gles_framebuffer_renderbuffer(gles_context *ctx, GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                   GLuint renderbuffer)
{
    gles_framebuffer *fb = glesp_attach_target(ctx, target);
    if (fb == nullptr)
        return;
    const uint32_t mask = glesp_attachment_mask(ctx, attachment, glesp_gles2(ctx));
    if (mask == 0)
        return;
    gles_renderbuffer *object = nullptr;
    if (renderbuffer != 0) {
        if (renderbuffertarget != GL_RENDERBUFFER) {
            glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_RENDERBUFFER_TARGET);
            return;
        }
        object = gles_renderbuffer_lookup(ctx, renderbuffer);
        if (object == nullptr) {
            glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_RENDERBUFFER);
            return;
        }
        // The renderbuffer is synchronised before it is attached, while the lookup's reference
        // still holds it.
        gles_renderbuffer_sync(object);
    }
    const uint32_t status = glesp_attach_renderbuffer(fb, mask, object != nullptr ? &object->fb_object : nullptr,
                                                      target != GL_READ_FRAMEBUFFER ? 1 : 0);
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    gles_renderbuffer_release(object);
    gles_fb_mark_draw_state_changed(ctx);
}

// Builds the new mask in a local and stores it only after the whole array has passed, so an error
// at any entry leaves the framebuffer's draw buffers as they were.
void gles_draw_buffers(gles_context *ctx, GLsizei n, const GLenum *bufs)
{
    gles_framebuffer *fb = ctx->fb.draw;
    const bool named = fb->name != 0;
    // A default framebuffer takes exactly one entry, so a negative count there is
    // GL_INVALID_OPERATION and not GL_INVALID_VALUE.
    if (!named && n != 1) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_DEFAULT_N);
        return;
    }
    if (named && n < 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_TEXTURE_MESSAGE_NEGATIVE_N);
        return;
    }
    if (named && n > 4) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_TOO_MANY_DRAW_BUFFERS);
        return;
    }
    // A named framebuffer may pass n = 0 with a NULL array: the loop does not run, the mask is 0
    // and no colour buffer is drawn to.
    if (n > 0 && bufs == nullptr) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    uint32_t mask = 0;
    for (GLsizei i = 0; i < n; i++) {
        const uint32_t buffer = bufs[i];
        if (buffer == GL_NONE)
            continue;
        if (buffer == GL_BACK) {
            if (named) {
                glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NO_BACK_BUFFER);
                return;
            }
            mask = GLES_FB_COLOUR0;
            continue;
        }
        if (buffer < GL_COLOR_ATTACHMENT0 || buffer > GL_COLOR_ATTACHMENT15) {
            glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
            return;
        }
        const uint32_t index = buffer - GL_COLOR_ATTACHMENT0;
        // 0 stands for an accepted entry, so the message codes used here must not be 0. Entry i of
        // a named framebuffer may only be GL_NONE or colour attachment i: attachment 1 in first
        // place is refused.
        uint32_t message = 0;
        if (!named)
            message = GLES_FB_MESSAGE_DEFAULT_NUMBERED;
        else if (index > 3)
            message = GLES_FB_MESSAGE_BAD_ATTACHMENT;
        else if (index != static_cast<uint32_t>(i))
            message = GLES_FB_MESSAGE_DRAW_BUFFER_ORDER;
        if (message != 0) {
            glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
            return;
        }
        mask |= GLES_FB_COLOUR0 << index;
    }
    // Setting the mask that is already in force is no change, so it returns before the pixel local
    // storage check and raises no error.
    if (mask == fb->draw_buffer_mask)
        return;
    if (glesp_pls_enabled(ctx)) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_DRAW_BUFFERS);
        return;
    }
    // Each enabled buffer gets its own four bits. Attachment 0, GL_NONE, attachment 2 sets buffers
    // 0 and 2 and gives 0xF | 0xF00 = 0xF0F.
    uint32_t write_mask = 0;
    for (uint32_t i = 0; i < 4; i++) {
        if ((mask & (GLES_FB_COLOUR0 << i)) != 0)
            write_mask |= 0xFu << (4 * i);
    }
    fb->draw_buffer_mask = mask;
    fb->colour_write_mask = write_mask;
    gles_fb_apply_draw_masks(ctx, fb);
}

// Works on the read framebuffer and stores nothing until src has been accepted. GL_BACK belongs to
// default framebuffers and numbered attachments 0 to 3 to named ones; the wrong pairing is
// GL_INVALID_OPERATION, an unknown enum GL_INVALID_ENUM.
void gles_read_buffer(gles_context *ctx, GLenum src)
{
    gles_framebuffer *fb = ctx->fb.read;
    const bool named = fb->name != 0;
    uint32_t read_buffer;
    if (src == GL_NONE) {
        read_buffer = 0;
    } else if (src == GL_BACK) {
        if (named) {
            glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NO_BACK_BUFFER);
            return;
        }
        read_buffer = GLES_FB_COLOUR0;
    } else if (src >= GL_COLOR_ATTACHMENT0 && src <= GL_COLOR_ATTACHMENT31) {
        const uint32_t index = src - GL_COLOR_ATTACHMENT0;
        if (!named || index > 3) {
            glesp_error(ctx, GLES_ERROR_INVALID_OPERATION,
                        named ? GLES_FB_MESSAGE_BAD_ATTACHMENT : GLES_FB_MESSAGE_DEFAULT_NUMBERED);
            return;
        }
        read_buffer = GLES_FB_COLOUR0 << index;
    } else {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    fb->read_buffer = read_buffer;
    // From here on the choice is the application's own, even when it is GL_NONE.
    fb->read_buffer_follows_surface = 0;
}

// Each case checks its value before storing it, so a refused parameter keeps its old value. Cases
// that leave the switch by break go on to flush the framebuffer and mark it for validation.
void gles_framebuffer_parameteri(gles_context *ctx, GLenum target, GLenum pname, GLint param)
{
    gles_framebuffer *fb = glesp_parameter_target(ctx, target);
    if (fb == nullptr)
        return;
    switch (pname) {
    case GL_FRAMEBUFFER_DEFAULT_WIDTH:
        if (!glesp_check_default_size(ctx, param, GLES_MESSAGE_NEGATIVE_WIDTH))
            return;
        fb->default_width = param;
        break;
    case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
        if (!glesp_check_default_size(ctx, param, GLES_MESSAGE_NEGATIVE_HEIGHT))
            return;
        fb->default_height = param;
        break;
    case GL_FRAMEBUFFER_DEFAULT_LAYERS:
        if (param < 0 || static_cast<uint32_t>(param) > glesp_max_default_layers) {
            glesp_error(ctx, GLES_ERROR_INVALID_VALUE,
                        param < 0 ? GLES_FB_MESSAGE_NEGATIVE_LAYERS : GLES_FB_MESSAGE_BAD_LAYERS);
            return;
        }
        fb->default_layers = param;
        break;
    case GL_FRAMEBUFFER_DEFAULT_SAMPLES: {
        if (param > static_cast<GLint>(gles_get_max_samples())) {
            glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SAMPLE_COUNT);
            return;
        }
        int32_t rounded = param;
        // 0 means no multisampling and is stored without validation. Other counts are validated as
        // RGBA8, since there is no attachment whose format could decide.
        if (param != 0 && !gles_validate_sample_count(ctx, GLES_SPF_RGBA8, &rounded))
            return;
        // Both values are kept: the requested count for the getter, the validated one as the
        // effective count. If validation turned 3 into 4, glGetFramebufferParameteriv would still
        // answer 3.
        fb->default_samples = static_cast<uint8_t>(param);
        fb->default_samples_effective = static_cast<uint8_t>(rounded);
        break;
    }
    case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
        if (param != 0 && param != 1) {
            glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
            return;
        }
        fb->default_fixed_sample_locations = static_cast<uint8_t>(param);
        return;
    default:
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // The defaults count only while the framebuffer has no attachment.
    if (fb->needs_validation != 0 || fb->attachment_mask != 0)
        return;
    // While needs_validation stays set, later changes return above, so setting width and then
    // height flushes once. The mark is set only after the flush has succeeded.
    const uint32_t status = gles_fb_flush(fb, 1, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return;
    }
    fb->needs_validation = 1;
}

// Target, output pointer and pname are checked in that order, and nothing is written to params
// after an error. The values are those the application set.
void gles_get_framebuffer_parameteriv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    gles_framebuffer *fb = glesp_parameter_target(ctx, target);
    if (fb == nullptr)
        return;
    if (params == nullptr) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    switch (pname) {
    case GL_FRAMEBUFFER_DEFAULT_WIDTH:
        *params = fb->default_width;
        return;
    case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
        *params = fb->default_height;
        return;
    case GL_FRAMEBUFFER_DEFAULT_LAYERS:
        *params = fb->default_layers;
        return;
    case GL_FRAMEBUFFER_DEFAULT_SAMPLES:
        *params = fb->default_samples;
        return;
    case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
        *params = fb->default_fixed_sample_locations;
        return;
    default:
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
}
