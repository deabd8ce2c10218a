// glTexImage2D/3D and glCompressedTexImage2D/3D: each checks its arguments
// in a fixed order, records the first failure, and hands the image to the
// texture storage step.

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_transfer_layout.h"

namespace {

// Records the error and returns false in one step, so a check can end with this call and its
// caller stops at the first failure without adding a second error.
bool glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
    return false;
}

// The highest level and the largest sizes of a kind.
struct glesp_limits {
    int32_t max_level;
    int32_t size; // width and height, shifted by the level
    int32_t depth;
    // True where depth halves with the level as width and height do; false where it counts layers
    // or is fixed at 1, which stay the same at any level.
    bool depth_by_level;
};

// The sizes are those of level 0. A cube map array's depth counts layer-faces, so 1536 is 256
// cubes of six faces. Kinds without a case, such as plain 2D, get the default row.
glesp_limits glesp_limits_of(uint32_t kind)
{
    switch (kind) {
    case GLES_TEXTURE_KIND_CUBE_MAP:
        return {12, 4096, 1, false};
    case GLES_TEXTURE_KIND_3D:
        return {12, 4096, 4096, true};
    case GLES_TEXTURE_KIND_2D_ARRAY:
        return {13, 16383, 256, false};
    case GLES_TEXTURE_KIND_CUBE_MAP_ARRAY:
        return {14, 16383, 1536, false};
    default:
        return {13, 16383, 1, false};
    }
}

// The level and the sizes must already be known not to be negative: a negative shift count is
// undefined, and a negative size would pass the comparisons. Zero sizes pass.
bool glesp_check_limits(gles_context *ctx, uint32_t kind, int32_t level, int32_t width, int32_t height, int32_t depth)
{
    glesp_limits l = glesp_limits_of(kind);
    if (level > l.max_level)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    // A 2D image at level 3 may have 16383 >> 3 = 2047 texels on a side, and a cube map at level
    // 12 has 4096 >> 12 = 1.
    int32_t size = l.size >> level;
    // At level 2 a 3D texture may be 4096 >> 2 = 1024 deep, while a 2D array keeps its 256 layers.
    int32_t max_depth = l.depth_by_level ? l.depth >> level : l.depth;
    // Cube map arrays need square faces too, but glesp_check_cube_array tests that along with
    // their depth.
    if (width > size || height > size || depth > max_depth || (kind == GLES_TEXTURE_KIND_CUBE_MAP && width != height))
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    return true;
}

// The checks of glTexImage2D step 2 shared with the compressed form.
bool glesp_check_2d_arguments(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                              GLint border, int32_t *kind, uint32_t *face)
{
    // The order decides which error a call with several bad arguments reports. The limits come
    // last because they need the kind found from the target and a level that is not negative.
    if (width < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    if (height < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
    if (border != 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BORDER);
    if (level < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_2D, target, kind, face))
        return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    return glesp_check_limits(ctx, static_cast<uint32_t>(*kind), level, width, height, 1);
}

// The bound texture of the kind, unless pixel local storage uses it.
gles_texture *glesp_target_texture(gles_context *ctx, uint32_t kind)
{
    // When the result is null, both upload helpers return without specifying anything and without
    // recording an error of their own.
    gles_texture *texture = gles_texture_get_bound(ctx, kind, gles_get_active_texture_unit(ctx));
    return gles_texture_used_by_pixel_local_storage(ctx, texture) ? nullptr : texture;
}

// Uploads one face of one level after the arguments have passed. The source is settled before the
// texture is touched; then the level update is opened, the image is specified and the update is
// closed.
void glesp_specify_2d(gles_context *ctx, uint32_t kind, uint32_t index, GLsizei width, GLsizei height,
                      gles_format transfer, gles_format format, const void *pixels)
{
    gles_texture *texture = glesp_target_texture(ctx, kind);
    if (texture == nullptr)
        return;
    // Undoes the callers' cube map index of face + 6 * level: index 15 is face 3 of level 2, and
    // 15 / 6 gives back 2. For other kinds the index already is the level.
    uint32_t level = kind == GLES_TEXTURE_KIND_CUBE_MAP ? index / 6 : index;
    // Cleared before the source is checked and the texels are read, so that a 2D upload does not
    // run with the 3D unpack state.
    ctx->unpack_is_3d = 0;
    gles_upload_source source;
    if (!gles_choose_upload_source(ctx, transfer, width, height, 1, pixels, &source))
        return;
    if (gles_texture_decompress_if_busy(texture, index) != 0) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    uint32_t status = gles_texture_begin_level_update(ctx, texture, level, 0);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    // The result of the specify step is dropped, so the update opened above is closed whether or
    // not that step succeeded.
    uint8_t changed = 0;
    (void)gles_texture_specify_image_2d(texture, index, 0, 0, static_cast<uint32_t>(width),
                                        static_cast<uint32_t>(height), 0, gles_format_spf(transfer), format,
                                        source.data, source.kind, source.tracker, &changed);
    gles_texture_end_update(ctx, texture, changed);
}

// The counterpart of glesp_specify_2d for 3D textures and the array kinds. Once unpack_is_3d is
// set, each way out has to clear it again, or the 3D setting would outlive this upload.
void glesp_specify_3d(gles_context *ctx, uint32_t kind, GLint level, GLsizei width, GLsizei height, GLsizei depth,
                      gles_format transfer, gles_format format, const void *pixels)
{
    gles_texture *texture = glesp_target_texture(ctx, kind);
    if (texture == nullptr)
        return;
    bool layered = kind == GLES_TEXTURE_KIND_2D_ARRAY || kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    // For the array kinds a depth of 5 gives 4. A depth of 0 stays at 0, since subtracting 1 from
    // an unsigned 0 would wrap round to 0xFFFFFFFF.
    uint32_t top = layered && depth > 0 ? static_cast<uint32_t>(depth) - 1 : 0;
    // The 3D unpack state (image height, skipped images) holds until the
    // layers are written.
    ctx->unpack_is_3d = 1;
    gles_upload_source source;
    if (!gles_choose_upload_source(ctx, transfer, width, height, depth, pixels, &source)) {
        ctx->unpack_is_3d = 0;
        return;
    }
    uint32_t status = gles_texture_begin_level_update(ctx, texture, static_cast<uint32_t>(level), top);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        ctx->unpack_is_3d = 0;
        return;
    }
    uint8_t changed = 0;
    auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height), d = static_cast<uint32_t>(depth);
    // A level of a 3D texture is a single image with depth, addressed by image index; the array
    // kinds are handed over by level, with the depth passed along.
    if (kind == GLES_TEXTURE_KIND_3D)
        (void)gles_texture_specify_image_3d(texture, static_cast<uint32_t>(level) * gles_texture_face_count(kind), 0, 0,
                                            0, w, h, d, 0, gles_format_spf(transfer), format, source.data, source.kind,
                                            source.tracker, &changed, 0);
    else
        (void)gles_texture_specify_layers(texture, static_cast<uint32_t>(level), w, h, d, 0, gles_format_spf(transfer),
                                          format, source.data, source.kind, source.tracker, &changed);
    gles_texture_end_update(ctx, texture, changed);
    ctx->unpack_is_3d = 0;
}

// Cube map arrays need square faces and whole cubes: a depth of 12 is two cubes, and 8 is refused.
// A depth of 0 passes, as 0 % 6 is 0. Other kinds pass untested.
bool glesp_check_cube_array(gles_context *ctx, uint32_t kind, GLsizei width, GLsizei height, GLsizei depth)
{
    if (kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY && (width != height || depth % 6 != 0))
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    return true;
}

// A range test on enum values, so it holds only while the ASTC entries of gles_spf stay together
// between these two.
bool glesp_is_astc(gles_spf spf)
{
    return spf >= GLES_SPF_RGBA_ASTC_4x4_KHR && spf <= GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x6_OES;
}

// A value without a description row counts as not having the flag, so a lookup result can be
// passed in untested.
bool glesp_has_flag(gles_spf spf, uint32_t flag)
{
    const gles_format_desc *d = gles_format_desc_get(spf);
    return d != nullptr && (d->flags & flag) != 0;
}

// The transfer format of uncompressed data into an image of `format`.
gles_format glesp_transfer_format(gles_context *ctx, gles_format format, GLenum data_format, GLenum type)
{
    // A pair such as GL_RGBA and GL_UNSIGNED_BYTE does not tell linear from sRGB bytes, so that
    // part is taken from the image's own format.
    gles_spf spf = gles_format_from_format_type(data_format, type, gles_format_is_srgb(format), ctx->api_kind, nullptr);
    return gles_format_from_spf(spf);
}

// The common end of both compressed 3D entry points, run once the format is settled. The shape is
// checked before imageSize because the expected byte count is computed from unsigned sizes, which
// must not come from negative ones.
void glesp_compressed_3d(gles_context *ctx, GLenum target, GLint level, gles_spf spf, GLsizei width, GLsizei height,
                         GLsizei depth, GLint border, GLsizei imageSize, const void *data)
{
    int32_t kind = 0;
    if (!gles_validate_image_3d(ctx, target, level, width, height, depth, border, &kind) ||
        !glesp_check_cube_array(ctx, static_cast<uint32_t>(kind), width, height, depth))
        return;
    // Has to come before the unsigned comparison below, where -1 would become 4294967295 and be
    // reported as a wrong size instead of a negative one.
    if (imageSize < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    uint32_t size = gles_compressed_image_size(spf, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                               static_cast<uint32_t>(depth));
    if (static_cast<uint32_t>(imageSize) != size) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_IMAGE_SIZE);
        return;
    }
    gles_format format = gles_format_from_spf(spf);
    glesp_specify_3d(ctx, static_cast<uint32_t>(kind), level, width, height, depth, format, format, data);
}

} // namespace

// Starts from client memory and switches to the unpack buffer only when the check fills in a
// buffer instance. In that case out->data points into *out itself, so *out must stay in place,
// uncopied, until the texels have been read.
bool gles_choose_upload_source(gles_context *ctx, gles_format transfer, GLsizei width, GLsizei height, GLsizei depth,
                               const void *pixels, gles_upload_source *out)
{
    *out = {{nullptr, 0}, pixels, GLES_SOURCE_CLIENT_MEMORY, nullptr};
    if (width < 1 || height < 1 || depth < 1)
        return true;
    // With an unpack buffer bound, GL takes the pointer argument as a byte offset, so a pointer
    // value of 256 means byte 256 of the buffer.
    gles_buffer_range_ref range = {nullptr, reinterpret_cast<uintptr_t>(pixels)};
    if (!gles_buffer_check_unpack_source(ctx, transfer, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         static_cast<uint32_t>(depth), &range, &out->tracker))
        return false;
    if (range.instance != nullptr) {
        out->unpack = {range.instance, range.offset};
        out->data = &out->unpack;
        out->kind = GLES_SOURCE_UNPACK_BUFFER;
    }
    return true;
}

// The array targets refuse formats with the GLES_SPF_CAP_COMPRESSED_3D flag, while GL_TEXTURE_3D
// refuses everything but ASTC. Any other target is let through here and is left to the target
// check in gles_validate_image_3d.
bool gles_compressed_3d_format_refused(GLenum target, gles_spf spf)
{
    if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY)
        return glesp_has_flag(spf, GLES_SPF_CAP_COMPRESSED_3D);
    return target == GL_TEXTURE_3D && !glesp_is_astc(spf);
}

gles_format gles_validate_tex_image_formats(gles_context *ctx, GLint internalformat, GLenum format, GLenum type)
{
    uint32_t code = 0;
    auto internal = static_cast<uint32_t>(internalformat);
    gles_spf spf = gles_format_lookup_tex_image(internal, format, type, ctx->api_kind, &code);
    switch (code) {
    case GLES_FORMAT_CHECK_OK:
        return gles_format_from_spf(spf);
    case GLES_FORMAT_CHECK_BAD_INTERNAL_FORMAT:
        // A paletted format is known but belongs to glCompressedTexImage2D, so it gets
        // GL_INVALID_OPERATION where other refused internal formats get GL_INVALID_VALUE.
        if (glesp_has_flag(gles_formatp_lookup_compressed(internal, ctx->api_kind), GLES_SPF_CAP_PALETTED))
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_COMPRESSED_NOT_VALID);
        else
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_INTERNAL_FORMAT);
        return 0;
    case GLES_FORMAT_CHECK_BAD_FORMAT:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return 0;
    case GLES_FORMAT_CHECK_BAD_TYPE:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
        return 0;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT_COMBINATION);
        return 0;
    }
}

// Looks only at the client format, and anything but the three depth and stencil formats passes at
// once. With one of those, a 3D texture is refused, and the cube kinds pass only when api_kind is
// GLES_API_GLES2.
bool gles_check_depth_format_target(gles_context *ctx, uint32_t kind, GLenum format)
{
    if (format != GL_STENCIL_INDEX && format != GL_DEPTH_COMPONENT && format != GL_DEPTH_STENCIL)
        return true;
    if (kind == GLES_TEXTURE_KIND_2D || kind == GLES_TEXTURE_KIND_2D_ARRAY)
        return true;
    if ((kind == GLES_TEXTURE_KIND_CUBE_MAP || kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY) &&
        ctx->api_kind == GLES_API_GLES2)
        return true;
    return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
}

// Cube map arrays need glesp_check_cube_array afterwards, since neither their square faces nor
// their multiple-of-six depth is tested here.
bool gles_validate_image_3d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth,
                            GLint border, int32_t *kind)
{
    if (width < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    if (height < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
    if (depth < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_DEPTH);
    if (border != 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BORDER);
    if (level < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_3D, target, kind, nullptr))
        return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    return glesp_check_limits(ctx, static_cast<uint32_t>(*kind), level, width, height, depth);
}

// A bad format is reported ahead of a bad size or target. The depth test comes last because it
// needs the kind that the argument check writes.
void gles_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels)
{
    gles_format internal = gles_validate_tex_image_formats(ctx, internalformat, format, type);
    int32_t kind = 0;
    uint32_t face = 0;
    if (internal == 0 || !glesp_check_2d_arguments(ctx, target, level, width, height, border, &kind, &face) ||
        !gles_check_depth_format_target(ctx, static_cast<uint32_t>(kind), format))
        return;
    // Cube map images are numbered level by level with six faces each: face 3 of level 2 is 3 + 6
    // * 2 = 15.
    uint32_t index =
        kind == GLES_TEXTURE_KIND_CUBE_MAP ? face + 6 * static_cast<uint32_t>(level) : static_cast<uint32_t>(level);
    glesp_specify_2d(ctx, static_cast<uint32_t>(kind), index, width, height,
                     glesp_transfer_format(ctx, internal, format, type), internal, pixels);
}

void gles_tex_image_3d(gles_context *ctx, GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const void *pixels)
{
    gles_format internal = gles_validate_tex_image_formats(ctx, internalformat, format, type);
    int32_t kind = 0;
    if (internal == 0 || !gles_validate_image_3d(ctx, target, level, width, height, depth, border, &kind) ||
        !glesp_check_cube_array(ctx, static_cast<uint32_t>(kind), width, height, depth) ||
        !gles_check_depth_format_target(ctx, static_cast<uint32_t>(kind), format))
        return;
    glesp_specify_3d(ctx, static_cast<uint32_t>(kind), level, width, height, depth,
                     glesp_transfer_format(ctx, internal, format, type), internal, pixels);
}

// Takes GL_TEXTURE_3D only, so the array targets are refused before the shared body runs.
// internalformat changes type but not bits, as the format check casts it back to unsigned.
void gles_tex_image_3d_oes(gles_context *ctx, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                           GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const void *pixels)
{
    if (target != GL_TEXTURE_3D) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_tex_image_3d(ctx, target, level, static_cast<GLint>(internalformat), width, height, depth, border, format,
                      type, pixels);
}

void gles_compressed_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                  GLsizei height, GLint border, GLsizei imageSize, const void *data)
{
    gles_spf spf = gles_formatp_lookup_compressed(internalformat, ctx->api_kind);
    if (spf == GLES_SPF_NONE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (glesp_has_flag(spf, GLES_SPF_CAP_COMPRESSED_3D)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (imageSize < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    // Must branch off before glesp_check_2d_arguments: paletted uploads use a level of zero or
    // below to say how many mip levels the data holds, and that check refuses negative levels.
    if (glesp_has_flag(spf, GLES_SPF_CAP_PALETTED)) {
        gles_compressed_paletted_tex_image_2d(ctx, target, level, width, height, 1, border, spf, data, imageSize);
        return;
    }
    int32_t kind = 0;
    uint32_t face = 0;
    if (!glesp_check_2d_arguments(ctx, target, level, width, height, border, &kind, &face))
        return;
    uint32_t size = gles_compressed_image_size(spf, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1);
    if (static_cast<uint32_t>(imageSize) != size) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_IMAGE_SIZE);
        return;
    }
    uint32_t index =
        kind == GLES_TEXTURE_KIND_CUBE_MAP ? face + 6 * static_cast<uint32_t>(level) : static_cast<uint32_t>(level);
    gles_format format = gles_format_from_spf(spf);
    glesp_specify_2d(ctx, static_cast<uint32_t>(kind), index, width, height, format, format, data);
}

void gles_compressed_tex_image_3d(gles_context *ctx, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                  GLsizei height, GLsizei depth, GLint border, GLsizei imageSize, const void *data)
{
    gles_spf spf = gles_formatp_lookup_compressed(internalformat, ctx->api_kind);
    if (spf == GLES_SPF_NONE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (gles_compressed_3d_format_refused(target, spf)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    glesp_compressed_3d(ctx, target, level, spf, width, height, depth, border, imageSize, data);
}

// Checks the target before the format, the reverse of gles_compressed_tex_image_3d. With the
// target known to be GL_TEXTURE_3D, the ASTC test is the same rule
// gles_compressed_3d_format_refused applies to it.
void gles_compressed_tex_image_3d_oes(gles_context *ctx, GLenum target, GLint level, GLenum internalformat,
                                      GLsizei width, GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
                                      const void *data)
{
    if (target != GL_TEXTURE_3D) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_spf spf = gles_formatp_lookup_compressed(internalformat, ctx->api_kind);
    if (spf == GLES_SPF_NONE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (!glesp_is_astc(spf)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    glesp_compressed_3d(ctx, target, level, spf, width, height, depth, border, imageSize, data);
}
