// glTexSubImage2D/3D and glCompressedTexSubImage2D/3D: each checks its
// arguments in a fixed order (the formats before the sizes), records the
// first failure, and hands the region to the texel writer inside a texture
// update. A sub-image update never changes an image's size or format.

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_fb_copy_source.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "gles/objects/vexa_gles_transfer_layout.h"

namespace {

// Ends no texture update: a caller that fails between begin and end has to call
// gles_texture_end_update itself, as the bodies below do.
void glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
}

// The image of an index with a surface, or NULL.
gles_image *glesp_present_image(gles_texture *texture, uint32_t level, uint32_t face)
{
    // The range checks come before the index is formed, because a level or face past the texture's
    // counts would address a wrong slot or run off the images array. Layer 0 stands in for the
    // whole level, so for an array this only proves that its first layer exists.
    if (texture->images == nullptr || level >= texture->level_count || face >= texture->face_count)
        return nullptr;
    gles_image *image =
        texture->images[gles_texture_image_index(level, face, 0, texture->level_count, texture->face_count)];
    return image != nullptr && image->surface != nullptr ? image : nullptr;
}

// Width, height, then level not negative; false after the error was
// recorded.
bool glesp_check_size_and_level(gles_context *ctx, GLsizei width, GLsizei height, GLint level)
{
    // One test covers the usual case; the conditional below then names the first bad argument. A
    // width of -1 with a level of -2 is reported as a negative width.
    if (width >= 0 && height >= 0 && level >= 0)
        return true;
    glesp_fail(ctx, GLES_ERROR_INVALID_VALUE,
               width < 0    ? GLES_MESSAGE_NEGATIVE_WIDTH
               : height < 0 ? GLES_MESSAGE_NEGATIVE_HEIGHT
                            : GLES_MESSAGE_BAD_LEVEL);
    return false;
}

// The 2D target (a face for cube maps) and its level range of the sub-image
// bodies; false after the error was recorded.
bool glesp_check_2d_target(gles_context *ctx, GLenum target, GLint level, int32_t *kind, uint32_t *face)
{
    // Bodies that use this helper report a bad target before a bad level, and the level limit
    // needs the kind that the lookup writes out.
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_2D, target, kind, face)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return false;
    }
    // The highest level is the one where the largest image has shrunk to one texel: 4096 >> 12 is
    // 1 for cube faces, and 16383 >> 13 is 1 for the other kind. Whether the bound texture has
    // that level is checked later, in glesp_begin.
    if (level < 0 || level > (*kind == GLES_TEXTURE_KIND_CUBE_MAP ? 12 : 13)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return false;
    }
    return true;
}

// The transfer format of format and type into the image, with the
// combination checked; 0 after the error was recorded (or, for a code the
// report does not know, with nothing recorded).
gles_spf glesp_transfer_format(gles_context *ctx, gles_texture *texture, gles_image *image, GLenum format, GLenum type)
{
    // Stays 0 unless the lookup stores a reason, and the report records nothing for a code it does
    // not list.
    uint32_t code = 0;
    // The image's sRGB state goes into the lookup, so the same format and type can give a
    // different transfer row for an sRGB image than for a linear one.
    const gles_spf transfer =
        gles_format_from_format_type(format, type, gles_format_is_srgb(image->format), ctx->api_kind, &code);
    if (transfer == GLES_SPF_NONE) {
        gles_report_transfer_format_error(ctx, code);
        return GLES_SPF_NONE;
    }
    // The pair is valid by itself at this point; this second check asks whether it may be written
    // into this image's format.
    code = gles_format_check_client_data(image->format, ctx->api_kind, format, type, false);
    // The EGL exception can only overrule this second check. A pair that the lookup refused has
    // already returned.
    if (code != 0 && !gles_texture_accepts_egl_rgba_upload(texture, image, format, type)) {
        gles_report_transfer_format_error(ctx, code);
        return GLES_SPF_NONE;
    }
    return transfer;
}

// The 2D bodies past their checks: 3D-upload byte 0, the source, the write
// and the end of the update.
void glesp_finish_2d(gles_context *ctx, gles_texture *texture, uint32_t index, GLint xoffset, GLint yoffset,
                     GLsizei width, GLsizei height, gles_spf transfer, const void *pixels)
{
    // Set before the source is chosen, so that a 2D upload is not laid out by the 3D rules.
    // glesp_finish_3d puts the flag back to 0 for the same reason.
    ctx->unpack_is_3d = 0;
    gles_upload_source source;
    uint8_t changed = 0;
    // A zero width or height, or a source without data, is not an error: the write is skipped and
    // the update still ends with changed at 0. The sizes are tested after the source is chosen, so
    // errors found while choosing it are still met for an empty region.
    if (gles_choose_upload_source(ctx, gles_format_from_spf(transfer), width, height, 1, pixels, &source) &&
        width > 0 && height > 0 && source.data != nullptr) {
        const int32_t at[3] = {xoffset, yoffset, 0};
        const uint32_t size[3] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
        if (gles_texture_write_image(ctx, texture, index, at, size, transfer, source.data, source.kind, source.tracker,
                                     &changed) != 0) {
            // Views are dropped only when the write reports a change, which a successful write
            // need not do.
            if (changed != 0)
                gles_texture_release_views(texture, false);
            // Automatic mipmap generation belongs to the GLES1 API. Its result is merged into
            // changed, so that rewriting the smaller levels also counts as a change when the
            // update ends.
            if (ctx->api_kind == GLES_API_GLES1)
                changed |= gles_texture_auto_generate_mipmaps(texture, index);
        }
    }
    // Reached on every path through this method, since the caller has begun the update and leaves
    // ending it to this call.
    gles_texture_end_update(ctx, texture, changed);
}

// The 3D bodies past their checks: 3D-upload byte 1 while the region is
// read, layer by layer for arrays.
void glesp_finish_3d(gles_context *ctx, gles_texture *texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                     GLsizei width, GLsizei height, GLsizei depth, gles_spf transfer, const void *pixels)
{
    // Has to stay 1 until the texels are read, which happens in the write calls below and not only
    // while the source is chosen.
    ctx->unpack_is_3d = 1;
    gles_upload_source source;
    bool done = false;
    if (gles_choose_upload_source(ctx, gles_format_from_spf(transfer), width, height, depth, pixels, &source) &&
        width > 0 && height > 0 && depth > 0 && source.data != nullptr) {
        const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height),
                   d = static_cast<uint32_t>(depth);
        uint8_t changed = 0;
        // A 3D texture keeps all slices of a level in one image, so a single write with a z offset
        // covers the region. In the other kinds each layer is an image of its own, and zoffset
        // picks the first layer to write instead of a position inside an image.
        if (texture->kind == GLES_TEXTURE_KIND_3D) {
            const uint32_t index =
                gles_texture_image_index(static_cast<uint32_t>(level), 0, 0, texture->level_count, texture->face_count);
            const int32_t at[3] = {xoffset, yoffset, zoffset};
            const uint32_t size[3] = {w, h, d};
            done = gles_texture_write_image(ctx, texture, index, at, size, transfer, source.data, source.kind,
                                            source.tracker, &changed) != 0;
        } else {
            done = gles_texture_sub_image_layers(ctx, texture, static_cast<uint32_t>(level), xoffset, yoffset,
                                                 static_cast<uint32_t>(zoffset), w, h, d, transfer, source.data,
                                                 source.kind, source.tracker, &changed) != 0;
        }
    }
    // Cleared whether or not the write took place, so that the next 2D transfer does not inherit
    // the 3D layout.
    ctx->unpack_is_3d = 0;
    if (done)
        gles_texture_release_views(texture, false);
    // Ends the update that glesp_begin started; an empty region or a failed write arrives here
    // with done false and reports no change.
    gles_texture_end_update(ctx, texture, done ? 1 : 0);
}

// Begins the update of the image (level, face) of the texture bound to the
// kind on the active unit: the image, or NULL after the error was recorded
// (and the update ended).
gles_image *glesp_begin(gles_context *ctx, int32_t kind, uint32_t level, uint32_t face, gles_texture **out)
{
    // The texture is handed out before anything can fail. A caller that gets an image back needs
    // it to write the region and to end the update.
    gles_texture *texture = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    *out = texture;
    const uint32_t status = gles_texture_begin_update(ctx, texture);
    // A failed begin leaves nothing to end, so this path only reports the status.
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return nullptr;
    }
    // Looked up inside the update. A sub-image body never creates an image, so a missing level is
    // an error and the update is closed here with no change.
    gles_image *image = glesp_present_image(texture, level, face);
    if (image == nullptr) {
        glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NO_TEXTURE_IMAGE);
        gles_texture_end_update(ctx, texture, 0);
    }
    return image;
}

// Relies on the order of the GLES_SPF values: everything from the ETC1 row up to, but not
// including, the first ASTC row counts. A row inserted between them would be given 4x4 blocks by
// glesp_block_size.
bool glesp_is_etc(gles_spf spf)
{
    return spf >= GLES_SPF_ETC1_RGB8 && spf < GLES_SPF_RGBA_ASTC_4x4_KHR;
}

// Both ends are included, and the range covers the ASTC rows with 3D blocks as well as the flat
// ones. It depends on these rows staying contiguous.
bool glesp_is_astc(gles_spf spf)
{
    return spf >= GLES_SPF_RGBA_ASTC_4x4_KHR && spf <= GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x6_OES;
}

// The image's sized internal format (0 for YUV images) must be the one
// named.
bool glesp_format_matches(gles_context *ctx, const gles_image *image, GLenum format)
{
    // The descriptor may be NULL. Such an image, like a YUV one, compares as 0 and so does not
    // match a real compressed format.
    const gles_format_desc *d = gles_format_desc_get(gles_format_spf(image->format));
    const uint32_t sized = d != nullptr && !gles_format_is_yuv(image->format) ? d->sized_internal_format : 0;
    if (sized == format)
        return true;
    glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_FORMAT_MISMATCH);
    return false;
}

// The block of a compressed row: false for rows without one.
bool glesp_block_size(gles_spf spf, uint32_t block[3])
{
    // ETC blocks are 4x4x1, so the defaults are already the answer for them; ASTC rows overwrite
    // all three values.
    block[0] = block[1] = 4;
    block[2] = 1;
    if (glesp_is_etc(spf))
        return true;
    if (!glesp_is_astc(spf))
        return false;
    gles_format_get_astc_block_size(spf, &block[0], &block[1], &block[2]);
    // A zero edge is refused here because glesp_blocks_aligned divides by these values.
    return block[0] != 0 && block[1] != 0 && block[2] != 0;
}

// Whole blocks only, except where the region ends at the image's edge; all
// inside the image.
bool glesp_blocks_aligned(const int32_t offset[3], const int32_t size[3], const uint32_t extent[3],
                          const uint32_t block[3], uint32_t axes)
{
    for (uint32_t i = 0; i < axes; i++) {
        // Tested before the cast: a negative offset turned into an unsigned 64-bit value would
        // become huge. Sizes get no such test, so they must not be negative on entry.
        if (offset[i] < 0)
            return false;
        // In 64 bits the sum of two 32-bit values cannot wrap.
        const auto o = static_cast<uint64_t>(offset[i]), s = static_cast<uint64_t>(size[i]);
        // With 4-texel blocks and an extent of 10, offset 8 with size 2 passes, because 8 + 2
        // reaches the edge. Offset 4 with size 2 fails, as it would end in the middle of a block
        // at 6, and offset 8 with size 4 fails because 12 lies outside.
        if (o % block[i] != 0 || (s % block[i] != 0 && o + s != extent[i]) || o + s > extent[i])
            return false;
    }
    return true;
}

// The checks of the compressed bodies once the image is known: format,
// block alignment and image size; false after the error was recorded.
bool glesp_check_compressed_region(gles_context *ctx, const gles_image *image, GLenum format, gles_spf spf,
                                   const int32_t offset[3], const int32_t size[3], const uint32_t extent[3],
                                   uint32_t axes, GLsizei image_size)
{
    // Comes first, so a region that is both misaligned and of another format is reported as a
    // format mismatch.
    if (!glesp_format_matches(ctx, image, format))
        return false;
    uint32_t block[3];
    // The order matters: block is only usable once glesp_block_size has returned true.
    if (!glesp_block_size(spf, block) || !glesp_blocks_aligned(offset, size, extent, block, axes)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_DIMENSIONS);
        return false;
    }
    // The byte count has to be exactly what the region needs, neither shorter nor longer. The cast
    // is sound because the callers have already refused a negative image_size.
    if (static_cast<uint32_t>(image_size) != gles_compressed_image_size(spf, static_cast<uint32_t>(size[0]),
                                                                        static_cast<uint32_t>(size[1]),
                                                                        static_cast<uint32_t>(size[2]))) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_IMAGE_SIZE);
        return false;
    }
    return true;
}

// The layer count that bounds a layered region: used layers of the level,
// times 6 for cube map arrays.
uint32_t glesp_layer_extent(gles_texture *texture, uint32_t level, uint32_t last_level)
{
    // Cube map arrays are addressed by layer-face, so 2 used layers allow z offsets 0 to 11 and
    // give an extent of 12.
    const uint32_t layers = gles_texture_count_used_layers(texture, level, last_level);
    return texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? layers * 6 : layers;
}

} // namespace

// Turns a format check's code into an error. An unknown format or type is a bad enum, while two
// valid values that do not fit together are an invalid operation. Other codes, 0 among them,
// record nothing.
void gles_report_transfer_format_error(gles_context *ctx, uint32_t code)
{
    switch (code) {
    case GLES_FORMAT_CHECK_BAD_FORMAT:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        break;
    case GLES_FORMAT_CHECK_BAD_TYPE:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
        break;
    case GLES_FORMAT_CHECK_BAD_COMBINATION:
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PACKED_TYPE_MISMATCH);
        break;
    default:
        break;
    }
}

// Exception to the client data check for textures shared through EGL: RGBA or BGRA bytes may go
// into either an RGBA8 or a BGRA8 image, even if the channel order differs, as long as the surface
// has memory behind it.
bool gles_texture_accepts_egl_rgba_upload(gles_texture *texture, gles_image *image, GLenum format, GLenum type)
{
    if ((texture->flags & GLES_TEXTURE_FLAG_EGL_SHARED) == 0 || type != GL_UNSIGNED_BYTE ||
        (format != GL_RGBA && format != GL_BGRA_EXT))
        return false;
    // Both accepted rows hold four 8-bit channels, so either byte order fills a texel exactly.
    const gles_spf spf = gles_format_spf(image->format);
    if (spf != GLES_SPF_RGBA8 && spf != GLES_SPF_BGRA8)
        return false;
    auto *surface = static_cast<cobj_template *>(image->surface);
    // Getting the instance takes a reference, which every path past the NULL test has to give
    // back.
    cobj_instance *instance = surface != nullptr ? cobj_template_get_instance(surface) : nullptr;
    if (instance == nullptr)
        return false;
    // Read before the release, since the instance may not be used after it. Only the first plane
    // is looked at.
    const bool has_memory = reinterpret_cast<cobj_image_instance *>(instance)->planes[0].memory != nullptr;
    cobj_instance_release(instance);
    return has_memory;
}

// Control runs from target and level, through the lookup of the image, to formats, sizes and
// bounds. Once glesp_begin has succeeded, the update is ended either by glesp_finish_2d or by the
// last line, never by both.
void gles_tex_sub_image_2d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                           GLsizei height, GLenum format, GLenum type, const void *pixels)
{
    int32_t kind = 0;
    uint32_t face = 0;
    if (!glesp_check_2d_target(ctx, target, level, &kind, &face))
        return;
    gles_texture *texture = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    const auto lvl = static_cast<uint32_t>(level);
    const uint32_t index = gles_texture_image_index(lvl, face, 0, texture->level_count, texture->face_count);
    // The level has only been checked against the API's limit, so it can still lie past this
    // texture's levels; the index must not be used before this guard. An image out of range is
    // skipped silently here, and glesp_begin reports it.
    if (texture->images != nullptr && lvl < texture->level_count && face < texture->face_count &&
        gles_texture_decompress_if_busy(texture, index) != 0) {
        glesp_fail(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    // Fetches the same binding again and stores it in texture, this time with the update begun.
    gles_image *image = glesp_begin(ctx, kind, lvl, face, &texture);
    if (image == nullptr)
        return;
    const gles_spf transfer = glesp_transfer_format(ctx, texture, image, format, type);
    // When false, the error is already handled and every branch below is skipped, so control falls
    // through to the end of the update.
    bool ok = transfer != GLES_SPF_NONE;
    if (ok && width < 0)
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    else if (ok && height < 0)
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
    else if (ok && (xoffset < 0 || yoffset < 0 || static_cast<int64_t>(xoffset) + width > image->width ||
                    static_cast<int64_t>(yoffset) + height > image->height))
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    else if (ok) {
        glesp_finish_2d(ctx, texture, index, xoffset, yoffset, width, height, transfer, pixels);
        return;
    }
    gles_texture_end_update(ctx, texture, 0);
}

// Unlike the 2D body, this one checks offsets and sizes before the texture is touched, so those
// failures have no update to end. Only the formats and the upper bounds need the image.
void gles_tex_sub_image_3d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                           GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const void *pixels)
{
    int32_t kind = 0;
    // No face is asked for: with these targets a cube map array's face is part of zoffset.
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_3D, target, &kind, nullptr)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    const uint32_t max_level = kind == GLES_TEXTURE_KIND_3D ? 12 : kind == GLES_TEXTURE_KIND_2D_ARRAY ? 13 : 14;
    // The cast folds two tests into one, as a level of -1 becomes 4294967295 and exceeds every
    // limit.
    if (static_cast<uint32_t>(level) > max_level) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    if (xoffset < 0 || yoffset < 0 || zoffset < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    if (width < 0 || height < 0 || depth < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE,
                   width < 0    ? GLES_MESSAGE_NEGATIVE_WIDTH
                   : height < 0 ? GLES_MESSAGE_NEGATIVE_HEIGHT
                                : GLES_MESSAGE_NEGATIVE_DEPTH);
        return;
    }
    const auto lvl = static_cast<uint32_t>(level);
    gles_texture *texture = nullptr;
    // Face 0 is asked for even with cube map arrays. This finds the level's first image, whose
    // format and width and height stand for the whole level.
    gles_image *image = glesp_begin(ctx, kind, lvl, 0, &texture);
    if (image == nullptr)
        return;
    const gles_spf transfer = glesp_transfer_format(ctx, texture, image, format, type);
    if (transfer == GLES_SPF_NONE) {
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    // For a 3D texture z counts slices of the image; for the array kinds it counts layers or
    // layer-faces.
    const uint64_t extent = kind == GLES_TEXTURE_KIND_3D ? image->depth : glesp_layer_extent(texture, lvl, lvl);
    // The offsets and sizes are known not to be negative here, and the 64-bit sums cannot wrap, so
    // an xoffset of 2147483647 with a width of 1 is refused properly.
    if (static_cast<uint64_t>(xoffset) + static_cast<uint32_t>(width) > image->width ||
        static_cast<uint64_t>(yoffset) + static_cast<uint32_t>(height) > image->height ||
        static_cast<uint64_t>(zoffset) + static_cast<uint32_t>(depth) > extent) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    glesp_finish_3d(ctx, texture, level, xoffset, yoffset, zoffset, width, height, depth, transfer, pixels);
}

// The extension entry point takes GL_TEXTURE_3D alone. Array targets, which the shared body would
// accept, are turned away before it is called.
void gles_tex_sub_image_3d_oes(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                               const void *pixels)
{
    if (target != GL_TEXTURE_3D) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_tex_sub_image_3d(ctx, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}

// Most checks need no texture and run first. From glesp_begin on, each exit has to end the update,
// which the region check's failure path does here and glesp_finish_2d does on success.
void gles_compressed_tex_sub_image_2d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data)
{
    // Rejecting a negative level here also keeps the shift by level below well defined.
    if (!glesp_check_size_and_level(ctx, width, height, level))
        return;
    int32_t kind = 0;
    uint32_t face = 0;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_2D, target, &kind, &face)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    const bool cube = kind == GLES_TEXTURE_KIND_CUBE_MAP;
    if (level > (cube ? 12 : 13)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    // The largest edge halves with each level: at level 2 a cube face allows 1024 and a plain 2D
    // image 4095.
    const int32_t limit = (cube ? 4096 : 16383) >> level;
    if (width > limit || height > limit || (cube && width != height)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    // The lookup takes the API kind, so a format can be known in one API and refused in another.
    const gles_spf spf = gles_formatp_lookup_compressed(format, ctx->api_kind);
    if (spf == GLES_SPF_NONE) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    // Must come before glesp_check_compressed_region, which compares the size as an unsigned
    // value.
    if (imageSize < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    const gles_format_desc *row = gles_format_desc_get(spf);
    // Formats whose blocks span several slices cannot fill a flat image, although their enum is
    // valid; hence an invalid operation and not a bad enum.
    if ((row->flags & GLES_SPF_CAP_COMPRESSED_3D) != 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    const auto lvl = static_cast<uint32_t>(level);
    gles_texture *texture = nullptr;
    gles_image *image = glesp_begin(ctx, kind, lvl, face, &texture);
    if (image == nullptr)
        return;
    const int32_t offset[3] = {xoffset, yoffset, 0};
    const int32_t size[3] = {width, height, 1};
    const uint32_t extent[3] = {image->width, image->height, 1};
    // Only two axes are tested for alignment. The third size still has to be 1, because the byte
    // count is computed from all three.
    if (!glesp_check_compressed_region(ctx, image, format, spf, offset, size, extent, 2, imageSize)) {
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    const uint32_t index = gles_texture_image_index(lvl, face, 0, texture->level_count, texture->face_count);
    // For compressed data the transfer row is the image's own format, so spf takes the place of a
    // looked-up transfer format.
    glesp_finish_2d(ctx, texture, index, xoffset, yoffset, width, height, spf, data);
}

// The checks run in a different order from the 2D body: the format comes first, then its fit with
// the target, and only then target, level and sizes. With several bad arguments this order decides
// which error the application sees.
void gles_compressed_tex_sub_image_3d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                      GLsizei imageSize, const void *data)
{
    const gles_spf spf = gles_formatp_lookup_compressed(format, ctx->api_kind);
    if (spf == GLES_SPF_NONE) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (gles_compressed_3d_format_refused(target, spf)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    int32_t kind = 0;
    // Returns without recording anything here, leaving the report to the validator, which also
    // writes out the kind.
    if (!gles_validate_image_3d(ctx, target, level, width, height, depth, 0, &kind))
        return;
    if (xoffset < 0 || yoffset < 0 || zoffset < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    if (imageSize < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    const auto lvl = static_cast<uint32_t>(level);
    gles_texture *texture = nullptr;
    gles_image *image = glesp_begin(ctx, kind, lvl, 0, &texture);
    if (image == nullptr)
        return;
    const int32_t offset[3] = {xoffset, yoffset, zoffset};
    const int32_t size[3] = {width, height, depth};
    // The image's own depth bounds z only for 3D textures. An array layer is a separate image, so
    // the layer count replaces it.
    uint32_t extent[3] = {image->width, image->height, image->depth};
    if (kind != GLES_TEXTURE_KIND_3D)
        extent[2] = glesp_layer_extent(texture, lvl, lvl + 1);
    // All three axes are tested, which matters for ASTC rows with 3D blocks: z offset and depth
    // have to fall on block borders too.
    if (!glesp_check_compressed_region(ctx, image, format, spf, offset, size, extent, 3, imageSize)) {
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    glesp_finish_3d(ctx, texture, level, xoffset, yoffset, zoffset, width, height, depth, spf, data);
}

// Narrows the shared body to GL_TEXTURE_3D; every other check, and its order, is that of the
// shared body.
void gles_compressed_tex_sub_image_3d_oes(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                          GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                          GLsizei imageSize, const void *data)
{
    if (target != GL_TEXTURE_3D) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_compressed_tex_sub_image_3d(ctx, target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                                     imageSize, data);
}

namespace {

// A copy reads one view: a multiview read framebuffer is refused.
bool glesp_single_view_read(gles_context *ctx)
{
    // A NULL read framebuffer passes; only one with more than one view is refused.
    const gles_framebuffer *read = ctx->fb.read;
    if (read != nullptr && read->view_count > 1) {
        glesp_fail(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_MESSAGE_MULTIVIEW_READ);
        return false;
    }
    return true;
}

// What was drawn into the draw framebuffer is submitted before it is read.
bool glesp_flush_draw(gles_context *ctx)
{
    // The copy reads through the read framebuffer, but the same images may have been drawn to
    // through the draw framebuffer. Without the flush, such a copy could miss rendering that is
    // still queued.
    const uint32_t status = gles_fb_flush(gles_fb_get_draw_framebuffer(ctx), 1, 0);
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    return status == 0;
}

// Image (level, face, layer) of the texture with a surface, or NULL; the
// index is written out.
gles_image *glesp_copy_destination(gles_texture *texture, uint32_t level, uint32_t face, uint32_t layer,
                                   uint32_t *index)
{
    // A layer count of 0 is taken as one layer, so that layer 0 of a texture without layers is
    // still found.
    if (texture->images == nullptr || level >= texture->level_count || face >= texture->face_count ||
        layer >= (texture->layer_count != 0 ? texture->layer_count : 1u))
        return nullptr;
    *index = gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
    gles_image *image = texture->images[*index];
    return image != nullptr && image->surface != nullptr ? image : nullptr;
}

} // namespace

// Copies from the read framebuffer into an existing image. There is no format or pixel pointer to
// check, and the texel copy itself is left to gles_texture_copy_from_framebuffer.
void gles_copy_tex_sub_image_2d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                GLint y, GLsizei width, GLsizei height)
{
    int32_t kind = 0;
    uint32_t face = 0;
    if (!glesp_check_2d_target(ctx, target, level, &kind, &face))
        return;
    if (width < 0 || height < 0 || xoffset < 0 || yoffset < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE,
                   width < 0    ? GLES_MESSAGE_NEGATIVE_WIDTH
                   : height < 0 ? GLES_MESSAGE_NEGATIVE_HEIGHT
                                : GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    // Each helper records its own error, and the flush is skipped when the view check fails. Both
    // run before the texture update begins, so a failure leaves no update open.
    if (!glesp_single_view_read(ctx) || !glesp_flush_draw(ctx))
        return;
    gles_texture *texture = nullptr;
    gles_image *image = glesp_begin(ctx, kind, static_cast<uint32_t>(level), face, &texture);
    if (image == nullptr)
        return;
    // Added in 64 bits, so a large offset cannot wrap to a negative number and slip under the
    // image's width.
    if (static_cast<int64_t>(xoffset) + width > image->width ||
        static_cast<int64_t>(yoffset) + height > image->height) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    const uint32_t index =
        gles_texture_image_index(static_cast<uint32_t>(level), face, 0, texture->level_count, texture->face_count);
    const uint8_t changed =
        gles_texture_copy_from_framebuffer(ctx, texture, index, xoffset, yoffset, 0, x, y, width, height);
    gles_texture_end_update(ctx, texture, changed);
}

// Writes one slice or one layer, chosen by zoffset. It cannot use glesp_begin, which always looks
// at layer 0, so it begins the update itself and then looks up the exact destination.
void gles_copy_tex_sub_image_3d(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!glesp_check_size_and_level(ctx, width, height, level))
        return;
    int32_t kind = 0;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_3D, target, &kind, nullptr)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    const bool is_3d = kind == GLES_TEXTURE_KIND_3D;
    // Exclusive limits, equal to the inclusive 12, 13 and 14 of the 3D upload body.
    const int32_t level_limit = is_3d ? 13 : kind == GLES_TEXTURE_KIND_2D_ARRAY ? 14 : 15;
    if (level >= level_limit) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    // The level is already known to be between 0 and 14, so the shift is well defined.
    const int32_t size_limit = (is_3d ? 4096 : 16383) >> level;
    if (width > size_limit || height > size_limit || xoffset < 0 || yoffset < 0 || zoffset < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    if (!glesp_single_view_read(ctx) || !glesp_flush_draw(ctx))
        return;
    gles_texture *texture = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    const uint32_t status = gles_texture_begin_update(ctx, texture);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    // A 3D image is one image of slices; an array layer (a layer-face of a
    // cube map array) an image of its own.
    const auto lvl = static_cast<uint32_t>(level), offset = static_cast<uint32_t>(zoffset);
    const bool cube_array = kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    // For a cube map array, a zoffset of 13 is face 13 % 6 = 1 of layer 13 / 6 = 2. For a plain
    // array the same 13 is layer 13, and for a 3D texture it is slice 13 of the single image.
    const uint32_t face = cube_array ? offset % 6 : 0;
    const uint32_t layer = is_3d ? 0 : cube_array ? offset / 6 : offset;
    const int32_t z = is_3d ? zoffset : 0;
    uint32_t index = 0;
    // This lookup also bounds zoffset for the array kinds, since a layer past the end has no
    // image.
    gles_image *image = glesp_copy_destination(texture, lvl, face, layer, &index);
    if (image == nullptr) {
        glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NO_TEXTURE_IMAGE);
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    // The depth test is for 3D textures only: there the lookup used layer 0 and has said nothing
    // about the slice.
    if (static_cast<int64_t>(xoffset) + width > image->width ||
        static_cast<int64_t>(yoffset) + height > image->height || (is_3d && static_cast<uint32_t>(z) >= image->depth)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        gles_texture_end_update(ctx, texture, 0);
        return;
    }
    const uint8_t changed =
        gles_texture_copy_from_framebuffer(ctx, texture, index, xoffset, yoffset, z, x, y, width, height);
    gles_texture_end_update(ctx, texture, changed);
}

// Accepts GL_TEXTURE_3D only and then follows the shared copy body.
void gles_copy_tex_sub_image_3d_oes(gles_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (target != GL_TEXTURE_3D) {
        glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_copy_tex_sub_image_3d(ctx, target, level, xoffset, yoffset, zoffset, x, y, width, height);
}

// Defines a whole level from the read framebuffer, so unlike the sub-image bodies it needs no
// existing image and sets size and format itself. The source is taken before the update begins;
// from then on every exit has to release it, and once the update has begun it has to be ended as
// well.
void gles_copy_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                            GLsizei width, GLsizei height, GLint border)
{
    if (width < 0 || height < 0 || border != 0 || level < 0) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE,
                   width < 0     ? GLES_MESSAGE_NEGATIVE_WIDTH
                   : height < 0  ? GLES_MESSAGE_NEGATIVE_HEIGHT
                   : border != 0 ? GLES_MESSAGE_BAD_BORDER
                                 : GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    int32_t kind = 0;
    uint32_t face = 0;
    if (!glesp_check_2d_target(ctx, target, level, &kind, &face))
        return;
    const bool cube = kind == GLES_TEXTURE_KIND_CUBE_MAP;
    const int32_t limit = (cube ? 4096 : 16383) >> level;
    // The region becomes the complete level here, and cube map faces are square, so a cube face of
    // 64x32 is refused.
    if (width > limit || height > limit || (cube && width != height)) {
        glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    const auto lvl = static_cast<uint32_t>(level);
    // Worked out without the texture's level count, because this call may be what creates the
    // level. Levels follow each other in groups of six faces: face 2 of level 3 is 2 + 6 * 3 = 20.
    const uint32_t index = cube ? face + 6 * lvl : lvl;
    if (!glesp_single_view_read(ctx))
        return;
    bool unsized = false;
    const gles_spf spf = gles_format_lookup_copy_tex_image(internalformat, &unsized);
    if (spf == GLES_SPF_NONE) {
        // These two are real internal formats that a copy cannot produce, so they give an invalid
        // operation; a value not known at all is a bad enum.
        const bool known = internalformat == GL_RGB9_E5 || internalformat == GL_STENCIL_INDEX8;
        glesp_fail(ctx, known ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM,
                   GLES_MESSAGE_BAD_INTERNAL_FORMAT);
        return;
    }
    const gles_format format = gles_format_from_spf(spf);
    // Has to pass before the read framebuffer's width and height are used for clipping.
    if (!gles_fb_validate_read(ctx))
        return;
    const gles_framebuffer *read = ctx->fb.read;
    // Transformed first and clipped second, because the clip compares with the framebuffer's
    // stored width and height. The unclipped width and height are kept for the size of the new
    // image.
    gles_rect rect = gles_fb_transform_rect(ctx, 1, {x, y, width, height});
    gles_clip_copy_rect(&rect.x, &rect.y, &rect.width, &rect.height, static_cast<int32_t>(read->width),
                        static_cast<int32_t>(read->height));
    if (!glesp_flush_draw(ctx))
        return;
    gles_fb_copy_source source;
    cdeps_tracker *source_tracker = nullptr;
    // On success the source is held until gles_fb_copy_source_release; this failure path releases
    // nothing.
    if (!gles_fb_get_copy_source(ctx, gles_format_to_pixel_format(format), unsized, &source, rect.x, rect.y, rect.width,
                                 rect.height, &source_tracker))
        return;
    gles_texture *texture = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    // Tested before the update begins, so only the copy source has to be given back.
    if (gles_texture_used_by_pixel_local_storage(ctx, texture)) {
        gles_fb_copy_source_release(&source);
        return;
    }
    // Begins an update of one level instead of the whole texture, as that level is about to be
    // specified anew.
    const uint32_t status = gles_texture_begin_level_update(ctx, texture, lvl, 0);
    if (status != 0) {
        gles_fb_copy_source_release(&source);
        gles_texture_report_update_error(ctx, status);
        return;
    }
    // The image always has the requested size; what lies outside the read
    // framebuffer is left unwritten, and nothing is read when all of it does.
    const bool empty = rect.width == 0 || rect.height == 0;
    // The call below passes the part of the rectangle left of or below the framebuffer as the
    // offset into the image: an x of -3 gives 3, and an x of 5 gives 0. Its return value is
    // dropped, and changed alone tells the end of the update what happened.
    uint8_t changed = 0;
    (void)gles_texture_specify_image_2d(texture, index, x < 0 ? -x : 0, y < 0 ? -y : 0, static_cast<uint32_t>(width),
                                        static_cast<uint32_t>(height), 0, GLES_SPF_NONE, format,
                                        empty ? nullptr : &source.region, GLES_SOURCE_READ_FRAMEBUFFER, source_tracker,
                                        &changed);
    gles_texture_end_update(ctx, texture, changed);
    // Released last, because the specify call reads the region stored inside source.
    gles_fb_copy_source_release(&source);
}
