// Framebuffer queries: glGetFramebufferAttachmentParameteriv,
// glGetMultisamplefv, and the framebuffer values of glGet* (channel bits,
// samples, the colour-read format and type, read and draw buffers).

#include <stddef.h>

#include <GLES3/gl32.h>
// Answers what a client may ask about the bound framebuffers, from the context's draw and read
// bindings. An attachment query goes from target to framebuffer, to attachment mask, to point, and
// only then to the point's format or object answers; a refused one records its error on the
// context. The channel-bit and colour-read values first need a complete framebuffer, then take a
// point's format and look it up in the format table or in its pixel format. The buffer and name
// getters read the binding state alone, without a completeness check.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

// Offsets of the samples from the pixel centre, per count.
const float glesp_positions_1[1][2] = {{0.0f, 0.0f}};
// Offsets are kept rather than positions so that a flip or a quarter turn is just a sign change or
// a swap. The centre is added last: {-0.125, -0.375} becomes (0.375, 0.125) in the pixel.
const float glesp_positions_4[4][2] = {{-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}};
// The array index is the sample index the client passes, so the order of the entries is part of
// the answer.
const float glesp_positions_8[8][2] = {{0.0625f, -0.1875f},  {-0.0625f, 0.1875f}, {0.3125f, 0.0625f},
                                       {-0.1875f, -0.3125f}, {-0.3125f, 0.3125f}, {-0.4375f, -0.0625f},
                                       {0.1875f, 0.4375f},   {0.4375f, -0.4375f}};
const float glesp_positions_16[16][2] = {
    {0.0625f, 0.0625f},  {-0.0625f, -0.1875f}, {-0.1875f, 0.125f}, {0.25f, -0.0625f},
    {-0.3125f, -0.125f}, {0.125f, 0.3125f},    {0.3125f, 0.1875f}, {0.1875f, -0.3125f},
    {-0.125f, 0.375f},   {0.0f, -0.4375f},     {-0.25f, -0.375f},  {-0.375f, 0.25f},
    {-0.5f, 0.0f},       {0.4375f, -0.25f},    {0.375f, 0.4375f},  {-0.4375f, -0.5f}};

// NULL for a format outside the table's range. Callers read that differently: the colour bits go
// on to the pixel format, while the depth and stencil bits take it as 0.
const gles_format_desc *glesp_table_row(uint64_t format)
{
    const uint32_t spf = gles_format_spf(format);
    return spf >= GLES_SPF_RGB8 && spf < GLES_SPF_MAX ? gles_format_desc_get(spf) : nullptr;
}

// The format a point reports: the validated one, else its image's, so that
// a query right after attaching sees the format before any check ran.
uint64_t glesp_point_format(const gles_fb_attachment *point)
{
    // The attachment's own format wins as soon as it is set; the image is only the fallback.
    uint64_t format = gles_fb_attachment_format(point);
    if (gles_format_spf(format) != GLES_SPF_NONE)
        return format;
    const gles_image *image = gles_fb_attachment_image(point, 0);
    return image != nullptr ? image->format : 0;
}

// Bits of a colour channel (0-2) or alpha (3): formats beyond the table and
// table formats with the channel's flag.
uint32_t glesp_colour_bits(uint64_t format, uint32_t channel)
{
    // Three outcomes: no format gives 0, a row without the flag gives 0, and a format with the
    // flag or without a row is measured from its pixel format.
    const gles_format_desc *row = glesp_table_row(format);
    // Red, green and blue share one flag, so it only sorts out formats without colour. A single
    // missing channel has to show in the channel bits below.
    const uint32_t flag = channel == GLES_CHANNEL_ALPHA ? GLES_SPF_CAP_HAS_ALPHA : GLES_SPF_CAP_HAS_COLOR;
    if (gles_format_spf(format) == GLES_SPF_NONE || (row != nullptr && (row->flags & flag) == 0))
        return 0;
    return gles_format_get_channel_bits(gles_format_to_pixel_format(format), channel);
}

uint32_t glesp_depth_bits(uint64_t format)
{
    const gles_format_desc *row = glesp_table_row(format);
    // Unlike the colour bits, a format without a row has no depth here.
    if (row == nullptr || (row->flags & GLES_SPF_CAP_HAS_DEPTH) == 0)
        return 0;
    return gles_format_get_channel_bits(gles_format_to_pixel_format(format), GLES_CHANNEL_DEPTH);
}

uint32_t glesp_stencil_bits(uint64_t format)
{
    const gles_format_desc *row = glesp_table_row(format);
    if (row == nullptr || (row->flags & GLES_SPF_CAP_HAS_STENCIL) == 0)
        return 0;
    // The size comes from this list, not from the channel bits: a format that carries the stencil
    // flag but is not listed reports 0.
    switch (gles_format_spf(format)) {
    case GLES_SPF_DEPTH24_STENCIL8:
    case GLES_SPF_DEPTH24_STENCIL8_US:
    case GLES_SPF_STENCIL_INDEX8:
    case GLES_SPF_DEPTH32F_STENCIL8:
    case GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL:
        return 8;
    default:
        return 0;
    }
}

// The complete bound framebuffer (0 draw, 1 read); NULL after recording
// GL_INVALID_FRAMEBUFFER_OPERATION.
gles_framebuffer *glesp_complete(gles_context *ctx, uint32_t which)
{
    gles_framebuffer *fb = which == 0 ? ctx->fb.draw : ctx->fb.read;
    // A missing framebuffer and an incomplete one end in the same error. The short circuit keeps
    // NULL away from the completeness check.
    if (fb != nullptr && gles_fb_check_completeness(fb) == GL_FRAMEBUFFER_COMPLETE)
        return fb;
    gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
    return nullptr;
}

// The format at the read framebuffer's read buffer (0 for none); false
// after recording the error of an incomplete framebuffer.
bool glesp_read_format(gles_context *ctx, uint64_t *format)
{
    *format = 0;
    gles_framebuffer *fb = glesp_complete(ctx, 1);
    if (fb == nullptr)
        return false;
    // A read buffer without a point still succeeds, with format 0. Callers tell that from an
    // incomplete framebuffer by the return value alone.
    gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, fb->read_buffer);
    if (point != nullptr)
        *format = glesp_point_format(point);
    return true;
}

// Shared path of the six channel-bit getters. The output is zeroed first, so it is defined even
// when the draw framebuffer is incomplete and the error has been recorded. `index` goes straight
// into the point array and must be a valid point.
void glesp_draw_bits(gles_context *ctx, uint32_t *out, uint32_t index, uint32_t (*bits)(uint64_t, uint32_t),
                     uint32_t channel)
{
    *out = 0;
    gles_framebuffer *fb = glesp_complete(ctx, 0);
    if (fb != nullptr)
        *out = bits(glesp_point_format(&fb->points[index]), channel);
}

// Gives the depth bits the signature glesp_draw_bits calls through; depth has one size, so the
// channel is ignored.
uint32_t glesp_depth_channel(uint64_t format, uint32_t channel)
{
    (void)channel;
    return glesp_depth_bits(format);
}

// The same adapter for the stencil bits.
uint32_t glesp_stencil_channel(uint64_t format, uint32_t channel)
{
    (void)channel;
    return glesp_stencil_bits(format);
}

// Whether a point holds something: an object, or the window's buffer of a
// default framebuffer with that buffer.
uint32_t glesp_object_type(const gles_framebuffer *fb, const gles_fb_attachment *point, uint32_t mask)
{
    // An attached object wins over the window; the mask matters only for an empty point of
    // framebuffer 0.
    if (point->object_type != GLES_FB_OBJECT_NONE)
        return point->object_type;
    return fb->name == 0 && (fb->attachment_mask & mask) != 0 ? GLES_FB_OBJECT_WINDOW : GLES_FB_OBJECT_NONE;
}

// The point refers to the fb_object member embedded in a texture or renderbuffer, so the owner is
// found by stepping back by that member's offset. The object type decides which struct it is, and
// the two must agree or the wrong memory is read. Window and empty points give 0.
uint32_t glesp_object_name(const gles_fb_attachment *point)
{
    const gles_shared_object *shared = nullptr;
    auto *base = reinterpret_cast<const char *>(point->object);
    if (point->object_type == GLES_FB_OBJECT_TEXTURE)
        shared = reinterpret_cast<const gles_texture *>(base - offsetof(gles_texture, fb_object))->header.shared;
    else if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
        shared =
            reinterpret_cast<const gles_renderbuffer *>(base - offsetof(gles_renderbuffer, fb_object))->header.shared;
    return shared != nullptr ? shared->name : 0;
}

// The layer glFramebufferTextureLayer took, as it took it: the slice of a
// 3D texture, the layer of an array, layer-faces of a cube map array.
uint32_t glesp_texture_layer(const gles_fb_attachment *point)
{
    // Needs a point with an object; the one caller has already made sure that it holds a texture.
    switch (point->object->kind) {
    case GLES_TEXTURE_KIND_3D:
        return point->slice;
    case GLES_TEXTURE_KIND_2D_ARRAY:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
        return point->layer;
    case GLES_TEXTURE_KIND_CUBE_MAP_ARRAY:
        // Layers and faces fold into one number: layer 2, face 3 gives 2 * 6 + 3 = 15.
        return point->layer * 6 + point->face;
    default:
        return 0;
    }
}

// The format answers of an occupied point; false for other pnames.
bool glesp_format_answer(const gles_fb_attachment *point, uint32_t pname, int32_t *out)
{
    // Returning false leaves *out untouched, so the caller can go on to the object answers with
    // the same pointer.
    const uint64_t format = glesp_point_format(point);
    // Without a known format the encoding falls back to GL_LINEAR, and the component type and the
    // layered flag to 0.
    const bool known = gles_format_spf(format) != GLES_SPF_NONE;
    uint32_t answer;
    switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
        answer = known && gles_format_is_srgb(format) ? GL_SRGB : GL_LINEAR;
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
        answer = known ? gles_format_class_to_gl(gles_format_get_component_class(format)) : 0;
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
        answer = glesp_colour_bits(format, GLES_CHANNEL_RED);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
        answer = glesp_colour_bits(format, GLES_CHANNEL_GREEN);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE:
        answer = glesp_colour_bits(format, GLES_CHANNEL_BLUE);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE:
        answer = glesp_colour_bits(format, GLES_CHANNEL_ALPHA);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
        answer = glesp_depth_bits(format);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
        answer = glesp_stencil_bits(format);
        break;
    case GL_FRAMEBUFFER_ATTACHMENT_LAYERED:
        answer = known ? point->layered : 0;
        break;
    default:
        return false;
    }
    *out = static_cast<int32_t>(answer);
    return true;
}

// The object answers every context gives; the message of the error
// otherwise (GL_INVALID_ENUM unless `invalid_operation` is set).
uint32_t glesp_object_answer(gles_context *ctx, const gles_fb_attachment *point, uint32_t type, uint32_t pname,
                             int32_t *out, bool *invalid_operation)
{
    *invalid_operation = false;
    // Comes first because it is the one question an empty point or a window buffer can also
    // answer.
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) {
        // Indexed by the object type, so the entries must stay in the order of the
        // GLES_FB_OBJECT_* values.
        static const uint32_t types[] = {GL_NONE, GL_TEXTURE, GL_RENDERBUFFER, GL_FRAMEBUFFER_DEFAULT};
        *out = type == GLES_FB_OBJECT_WINDOW && ctx->api_kind != GLES_API_GLES2 ? 0 : static_cast<int32_t>(types[type]);
        return 0;
    }
    // Beyond its type, a renderbuffer only has a name to give; its other pnames fall into the
    // refusal below.
    if (type == GLES_FB_OBJECT_RENDERBUFFER && pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        *out = static_cast<int32_t>(glesp_object_name(point));
        return 0;
    }
    if (type != GLES_FB_OBJECT_TEXTURE)
        return GLES_FB_MESSAGE_PNAME_NOT_FOR_ATTACHMENT;
    switch (pname) {
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
        *out = static_cast<int32_t>(glesp_object_name(point));
        return 0;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
        *out = point->level;
        return 0;
    // Only a plain cube map reports a face, as an enum: face 2 gives
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, which is GL_TEXTURE_CUBE_MAP_POSITIVE_Y. A cube map
    // array reports its face within the layer instead.
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
        *out = point->object->kind == GLES_TEXTURE_KIND_CUBE_MAP
                   ? static_cast<int32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + point->face)
                   : 0;
        return 0;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
        *out = static_cast<int32_t>(glesp_texture_layer(point));
        return 0;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SAMPLES_EXT:
        *out = point->requested_samples;
        return 0;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_NUM_VIEWS_OVR:
        *out = static_cast<int32_t>(point->view_count);
        return 0;
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_BASE_VIEW_INDEX_OVR:
        // The base view is the attachment's layer, which means something only for a multiview
        // attachment. Here the pname is valid but the state is not, hence the switch from
        // GL_INVALID_ENUM to GL_INVALID_OPERATION.
        if (point->view_count == 0) {
            *invalid_operation = true;
            return GLES_FB_MESSAGE_BAD_USAGE;
        }
        *out = static_cast<int32_t>(point->layer);
        return 0;
    default:
        return GLES_FB_MESSAGE_PNAME_NOT_FOR_ATTACHMENT;
    }
}

// The attachment mask of a query's attachment enum; 0 after recording the
// error.
uint32_t glesp_query_mask(gles_context *ctx, const gles_framebuffer *fb, uint32_t attachment)
{
    const bool gles2 = ctx->api_kind == GLES_API_GLES2;
    const bool is_default = fb->name == 0;
    if (!gles2) {
        // The enum is checked before the framebuffer, so a bad attachment on the default
        // framebuffer is reported as GL_INVALID_ENUM, not GL_INVALID_OPERATION.
        if (attachment != GL_COLOR_ATTACHMENT0 && attachment != GL_DEPTH_ATTACHMENT &&
            attachment != GL_STENCIL_ATTACHMENT) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_FB_MESSAGE_BAD_ATTACHMENT);
            return 0;
        }
        if (is_default) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_DEFAULT_NOT_ALLOWED);
            return 0;
        }
    }
    // The mask helper knows a default framebuffer's colour buffer as GL_COLOR, so GL_BACK is
    // translated to it. A client's own GL_COLOR must be held back first, or it would pass as a
    // synonym.
    uint32_t mask = 0;
    // GL_BACK names a default framebuffer's colour buffer; GL_COLOR is refused.
    if (!is_default || attachment != GL_COLOR)
        mask = gles_fb_attachment_mask_from_enum(is_default && attachment == GL_BACK ? GL_COLOR : attachment,
                                                 is_default, gles2);
    if (mask != 0)
        return mask;
    // Attachments 4 to 31 are real enums without a point here, which makes them
    // GL_INVALID_OPERATION; anything else unknown is GL_INVALID_ENUM.
    const bool beyond = !is_default && attachment >= GL_COLOR_ATTACHMENT4 && attachment <= GL_COLOR_ATTACHMENT31;
    gles_set_error(ctx, beyond ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM,
                   GLES_FB_MESSAGE_BAD_ATTACHMENT);
    return 0;
}

} // namespace

void gles_get_framebuffer_attachment_parameteriv(gles_context *ctx, GLenum target, GLenum attachment, GLenum pname,
                                                 GLint *params)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    if (fb == nullptr)
        return;
    // Checked before `params`, so a bad attachment is the error reported even when the output
    // pointer is NULL too.
    const uint32_t mask = glesp_query_mask(ctx, fb, attachment);
    if (mask == 0)
        return;
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, mask);
    const bool depth_stencil = mask == (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    // The window test is a bitwise overlap, so a combined mask has to be cut down to depth.
    // Otherwise a window with only a stencil buffer would count as having depth.
    const uint32_t type = glesp_object_type(fb, point, depth_stencil ? GLES_FB_HAS_DEPTH : mask);
    if (depth_stencil) {
        // Depth and stencil can differ in component type, so the pair has no single answer, even
        // when both come from one object.
        if (pname == GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PNAME_NOT_FOR_ATTACHMENT);
            return;
        }
        const gles_fb_attachment *stencil = &fb->points[GLES_FB_POINT_STENCIL];
        const uint32_t stencil_type = glesp_object_type(fb, stencil, GLES_FB_HAS_STENCIL);
        // Two empty points agree without comparing objects; the type test below makes sure that
        // the stencil point is empty as well.
        const bool same_object = type == GLES_FB_OBJECT_NONE || point->object == stencil->object;
        // Past this check the depth point speaks for both, which is why only `point` is used from
        // here on. A window's pair is refused even if both buffers exist.
        if (type != stencil_type || type == GLES_FB_OBJECT_WINDOW || !same_object) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NOT_SAME_DEPTH_STENCIL);
            return;
        }
    }
    const bool gles2 = ctx->api_kind == GLES_API_GLES2;
    if (gles2 && type == GLES_FB_OBJECT_NONE) {
        // With nothing attached, type and name are both 0 (GL_NONE is 0). Other contexts skip this
        // block: there an empty point still answers its type, and other pnames end in
        // GL_INVALID_ENUM.
        if (pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE && pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_USAGE);
            return;
        }
        *params = 0;
        return;
    }
    // Format answers exist in this kind of context only; elsewhere these pnames fall through to
    // the object answers, which refuse them.
    if (gles2 && glesp_format_answer(point, pname, params))
        return;
    bool invalid_operation = false;
    // A message of 0 means that the answer was written.
    const uint32_t message = glesp_object_answer(ctx, point, type, pname, params, &invalid_operation);
    if (message != 0)
        gles_set_error(ctx, invalid_operation ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM, message);
}

void gles_get_multisamplefv(gles_context *ctx, GLenum pname, GLuint index, GLfloat *val)
{
    if (pname != GL_SAMPLE_POSITION) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    uint32_t samples = 0;
    // A failed count is taken as 0, and then each index is out of range. With 4 samples, indices 0
    // to 3 pass.
    if (!gles_fb_get_samples(ctx, &samples))
        samples = 0;
    if (index >= samples) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return;
    }
    const float(*positions)[2];
    switch (samples) {
    case 1:
        positions = glesp_positions_1;
        break;
    case 4:
        positions = glesp_positions_4;
        break;
    case 8:
        positions = glesp_positions_8;
        break;
    case 16:
        positions = glesp_positions_16;
        break;
    default:
        return;
    }
    if (val == nullptr)
        return;
    const gles_framebuffer *fb = ctx->fb.draw;
    const float x = positions[index][0];
    // The flip is applied before the turn, and the order matters: offset (-0.125, -0.375) with
    // turn 1 gives (-0.375, 0.125) unflipped, but (0.375, 0.125) flipped.
    const float y = fb->y_flip != 0 ? -positions[index][1] : positions[index][1];
    // The offset after 0 to 3 quarter turns about the pixel centre.
    const float rotated[4][2] = {{x, y}, {y, -x}, {-x, -y}, {-y, x}};
    // Keeps the index within the four entries.
    const uint32_t turn = fb->rotation & 3u;
    // Moves the origin from the centre to the pixel's corner: (-0.375, 0.125) is returned as
    // (0.125, 0.625).
    val[0] = rotated[turn][0] + 0.5f;
    val[1] = rotated[turn][1] + 0.5f;
}

// Leaves 0 when the read framebuffer is incomplete; gles_fb_check_read_format_type depends on that
// to stop.
void gles_fb_read_format_state(gles_context *ctx, uint32_t *out)
{
    uint64_t format = 0;
    *out = 0;
    if (!glesp_read_format(ctx, &format))
        return;
    const gles_format_desc *row = glesp_table_row(format);
    // Must come before the row tests. No format reads as GL_RGBA, and the two functions below
    // answer GL_UNSIGNED_BYTE and UNORM for it, so the three values fit together.
    if (gles_format_spf(format) == GLES_SPF_NONE) {
        *out = GL_RGBA;
    } else if (row != nullptr && row->base_format != 0) {
        // A row's read format is its base format.
        *out = row->base_format;
    } else if (row != nullptr && (row->flags & GLES_SPF_CAP_HAS_ALPHA) == 0) {
        *out = GL_RGB;
    } else {
        *out = glesp_colour_bits(format, GLES_CHANNEL_ALPHA) != 0 ? GL_RGBA : GL_RGB;
    }
}

void gles_fb_read_type_state(gles_context *ctx, uint32_t *out)
{
    uint64_t format = 0;
    *out = 0;
    if (!glesp_read_format(ctx, &format))
        return;
    // Formats without a row, or whose row names no type, are read as bytes.
    const gles_format_desc *row = glesp_table_row(format);
    *out = row != nullptr && row->type != 0 ? row->type : GL_UNSIGNED_BYTE;
}

void gles_fb_read_component_class(gles_context *ctx, uint32_t *out)
{
    uint64_t format = 0;
    *out = 0;
    if (!glesp_read_format(ctx, &format))
        return;
    // A format without a class counts as UNORM, because the read check takes 0 as a failed query.
    const uint32_t cls = gles_format_spf(format) != GLES_SPF_NONE ? gles_format_get_component_class(format) : 0;
    *out = cls != GLES_FORMAT_CLASS_NONE ? cls : static_cast<uint32_t>(GLES_FORMAT_CLASS_UNORM);
}

void gles_fb_get_red_bits(gles_context *ctx, uint32_t *out)
{
    // Point 0 is the first colour attachment; which draw buffers are enabled plays no part.
    glesp_draw_bits(ctx, out, 0, glesp_colour_bits, GLES_CHANNEL_RED);
}

void gles_fb_get_green_bits(gles_context *ctx, uint32_t *out)
{
    glesp_draw_bits(ctx, out, 0, glesp_colour_bits, GLES_CHANNEL_GREEN);
}

void gles_fb_get_blue_bits(gles_context *ctx, uint32_t *out)
{
    glesp_draw_bits(ctx, out, 0, glesp_colour_bits, GLES_CHANNEL_BLUE);
}

void gles_fb_get_alpha_bits(gles_context *ctx, uint32_t *out)
{
    glesp_draw_bits(ctx, out, 0, glesp_colour_bits, GLES_CHANNEL_ALPHA);
}

void gles_fb_get_depth_bits(gles_context *ctx, uint32_t *out)
{
    glesp_draw_bits(ctx, out, GLES_FB_POINT_DEPTH, glesp_depth_channel, 0);
}

void gles_fb_get_stencil_bits(gles_context *ctx, uint32_t *out)
{
    glesp_draw_bits(ctx, out, GLES_FB_POINT_STENCIL, glesp_stencil_channel, 0);
}

uint32_t gles_fb_get_sample_count(gles_context *ctx)
{
    uint32_t samples = 0;
    // A failed query counts as single-sampled.
    return gles_fb_get_samples(ctx, &samples) ? samples : 0u;
}

void gles_fb_get_sample_buffers(gles_context *ctx, uint32_t *out)
{
    *out = gles_fb_get_sample_count(ctx) > 0 ? 1u : 0u;
}

uint32_t gles_fb_get_read_buffer(gles_context *ctx)
{
    const gles_framebuffer *fb = ctx->fb.read;
    if (fb == nullptr)
        return GL_NONE;
    // The default framebuffer has one colour buffer to read, which GL calls GL_BACK.
    if (fb->name == 0)
        return fb->read_buffer == GLES_FB_COLOUR0 ? GL_BACK : GL_NONE;
    for (uint32_t i = 0; i < 4; i++) {
        // Compared for equality, since the read buffer is one bit or none: GLES_FB_COLOUR0 << 2
        // gives GL_COLOR_ATTACHMENT0 + 2, and 0 falls through to GL_NONE.
        if (fb->read_buffer == GLES_FB_COLOUR0 << i)
            return GL_COLOR_ATTACHMENT0 + i;
    }
    return GL_NONE;
}

uint32_t gles_fb_get_draw_buffer(gles_context *ctx, uint32_t index)
{
    const gles_framebuffer *fb = ctx->fb.draw;
    // Four draw buffers exist; the bound also keeps the shift below within their bits. A larger
    // index gives GL_NONE without an error.
    if (fb == nullptr || index > 3)
        return GL_NONE;
    if (fb->name == 0)
        return index == 0 && fb->draw_buffer_mask != 0 ? GL_BACK : GL_NONE;
    // Slot i can only name attachment i, so one bit per slot is enough: with bits 0 and 2 set,
    // slots 0 to 3 give attachment 0, GL_NONE, attachment 2, GL_NONE.
    return (fb->draw_buffer_mask & (GLES_FB_COLOUR0 << index)) != 0 ? GL_COLOR_ATTACHMENT0 + index : GL_NONE;
}

uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    // No framebuffer reports 0, the same as the default one.
    return fb != nullptr ? fb->name : 0u;
}

uint32_t gles_fb_get_read_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = ctx->fb.read;
    return fb != nullptr ? fb->name : 0u;
}
