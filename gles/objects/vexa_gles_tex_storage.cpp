// The glTexStorage* bodies with their checks in order (plain, multisample
// and the fixed-rate compression forms), and the level chain every new
// immutable storage is given.

#include <GLES3/gl32.h>
// gl2ext.h declares its extension functions only if this is defined before the header is read.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"

namespace {

const uint32_t glesp_message_bad_levels = 79;
const uint32_t glesp_message_bad_attribs = 129;
const uint32_t glesp_message_width_not_positive = 125;
const uint32_t glesp_message_height_not_positive = 126;
const uint32_t glesp_message_depth_not_positive = 127;

// The surface-compression attribute and its values.
const GLint glesp_surface_compression = 0x96C0;
// Each of these values has its own case in glesp_parse_rate; any other is refused there with
// GL_INVALID_VALUE.
const GLint glesp_rate_none = 0x96C1;
const GLint glesp_rate_default = 0x96C2;
const GLint glesp_rate_1bpc = 0x96C4;
const GLint glesp_rate_2bpc = 0x96C5;
const GLint glesp_rate_3bpc = 0x96C6;

// What an attribute list asks for.
const uint32_t glesp_attribs_plain = 0xFFFFFFFFu;

// Largest sizes of level 0. They match glesp_limits_of in vexa_gles_tex_image.cpp, so a change to
// one table needs the same change in the other to keep storage and glTexImage* in step.
const uint32_t glesp_max_2d = 16383;
const uint32_t glesp_max_3d = 4096;
const uint32_t glesp_max_cube = 4096;
const uint32_t glesp_max_array_layers = 256;
const uint32_t glesp_max_cube_array_layer_faces = 1536;
// These numbers are compared directly with gles_spf values, so they must move with that enum. Rows
// 34 to 81 are the compressed ones GL_TEXTURE_3D accepts, and those from 62 on are refused by the
// plain 2D path.
const uint32_t glesp_first_astc_row = 34;
const uint32_t glesp_first_astc_3d_row = 62;
const uint32_t glesp_last_astc_row = 81;

bool glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
    return false;
}

// Reads the description row without a null test, so spf must be a format that a lookup has found;
// the callers here leave on GLES_SPF_NONE first.
uint32_t glesp_row_flags(gles_spf spf)
{
    return gles_format_desc_get(spf)->flags;
}

// The levels a full chain of the size has.
uint32_t glesp_chain_length(uint32_t largest)
{
    // Starts at 1 for the base level and adds one per halving: 10 goes to 5, 2 and 1, which makes
    // 4 levels.
    uint32_t levels = 1;
    while (largest >>= 1)
        levels++;
    return levels;
}

// The storage format of a sized internal format, or 0 after
// GL_INVALID_ENUM.
gles_spf glesp_lookup(gles_context *ctx, GLenum internalformat)
{
    const gles_spf spf = gles_format_lookup_storage(internalformat, ctx->api_kind);
    if (spf == GLES_SPF_NONE)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT);
    return spf;
}

// The fixed-rate code of an attribute list (only its first pair counts):
// glesp_attribs_plain for plain storage, 1-4 for a rate, or 0 after
// GL_INVALID_VALUE.
uint32_t glesp_parse_rate(gles_context *ctx, const GLint *attribs)
{
    // No list, or a list that ends at once, asks for ordinary storage and is not an error.
    if (attribs == nullptr || attribs[0] == 0)
        return glesp_attribs_plain;
    if (attribs[0] == glesp_surface_compression) {
        switch (attribs[1]) {
        case glesp_rate_none:
            return glesp_attribs_plain;
        case glesp_rate_default:
            return 4;
        case glesp_rate_1bpc:
            return 1;
        case glesp_rate_2bpc:
            return 2;
        case glesp_rate_3bpc:
            return 3;
        default:
            break;
        }
    }
    // Reached for an unknown attribute name as well as for an unknown value. 0 is taken by this
    // failure, so plain storage needs a marker of its own.
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_attribs);
    return 0;
}

// A fixed-rate request needs a row that offers it.
gles_spf glesp_lookup_fixed_rate(gles_context *ctx, GLenum internalformat)
{
    const gles_spf spf = glesp_lookup(ctx, internalformat);
    if (spf != GLES_SPF_NONE && (glesp_row_flags(spf) & GLES_SPF_CAP_FIXED_RATE) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
        return GLES_SPF_NONE;
    }
    return spf;
}

// Sizes, target and levels of the 3D forms (their steps 3 to 5).
bool glesp_validate_storage_3d(gles_context *ctx, GLenum target, GLsizei levels, GLsizei width, GLsizei height,
                               GLsizei depth, uint32_t *kind)
{
    // Zero is refused here, unlike in glTexImage3D, where an empty image passes the checks.
    if (width < 1)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_width_not_positive);
    if (height < 1)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_height_not_positive);
    if (depth < 1)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_depth_not_positive);
    if (levels < 1)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_levels);
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t d = static_cast<uint32_t>(depth);
    // Array depth counts layers, which do not shrink with the level, so only the 3D case below
    // lets depth lengthen the chain. At 8 x 8 x 32 a 3D texture may have 6 levels and a 2D array
    // 4.
    uint32_t largest = w > h ? w : h;
    switch (target) {
    case GL_TEXTURE_3D:
        if (w > glesp_max_3d || h > glesp_max_3d || d > glesp_max_3d)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        largest = largest > d ? largest : d;
        *kind = GLES_TEXTURE_KIND_3D;
        break;
    case GL_TEXTURE_2D_ARRAY:
        if (w > glesp_max_2d || h > glesp_max_2d || d > glesp_max_array_layers)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        *kind = GLES_TEXTURE_KIND_2D_ARRAY;
        break;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        // The depth is in layer-faces and must make whole cubes: 18 is three cubes, and 20 is
        // refused.
        if (w > glesp_max_2d || h > glesp_max_2d || d > glesp_max_cube_array_layer_faces || d % 6 != 0 || w != h)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        *kind = GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
        break;
    default:
        return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    }
    // Has to follow the switch, because the chain length depends on the target. Too many levels is
    // GL_INVALID_OPERATION, while a count below 1 was GL_INVALID_VALUE.
    if (static_cast<uint32_t>(levels) > glesp_chain_length(largest))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_levels);
    return true;
}

// The format and sample-count steps of the multisample forms: the format,
// or GLES_SPF_NONE after the error.
gles_spf glesp_multisample_format(gles_context *ctx, GLenum internalformat, GLsizei *samples)
{
    const gles_spf spf = glesp_lookup(ctx, internalformat);
    if (spf == GLES_SPF_NONE)
        return spf;
    const uint32_t renderable =
        GLES_SPF_CAP_COLOR_RENDERABLE | GLES_SPF_CAP_DEPTH_RENDERABLE | GLES_SPF_CAP_STENCIL_RENDERABLE;
    const gles_format format = gles_format_from_spf(spf);
    // One renderable flag is enough, be it colour, depth or stencil. A YUV format without any of
    // them still passes if gles_format_yuv_is_renderable accepts it.
    if ((glesp_row_flags(spf) & renderable) == 0 &&
        !(gles_format_is_yuv(format) && gles_format_yuv_is_renderable(format))) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT);
        return GLES_SPF_NONE;
    }
    if (*samples > static_cast<GLsizei>(gles_get_max_samples())) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return GLES_SPF_NONE;
    }
    // The check gets the address of a copy, and *samples takes the result only on success. The
    // callers allocate with that value, not with the count they were given.
    int32_t count = *samples;
    if (!gles_validate_sample_count(ctx, spf, &count))
        return GLES_SPF_NONE;
    *samples = count;
    return spf;
}

// A rate of 0 means ordinary storage, and 1 to 4 are fixed-rate codes. The format is settled
// before the sizes and target, the opposite of glesp_storage_2d. With a rate, the compressed and
// depth checks are skipped and the format needs its fixed-rate flag instead.
void glesp_storage_3d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                      GLsizei height, GLsizei depth, uint32_t rate)
{
    const gles_spf spf = rate == 0 ? glesp_lookup(ctx, internalformat) : glesp_lookup_fixed_rate(ctx, internalformat);
    if (spf == GLES_SPF_NONE)
        return;
    const uint32_t flags = glesp_row_flags(spf);
    if (rate == 0 && (flags & GLES_SPF_CAP_COMPRESSED) != 0) {
        const bool array = target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
        const bool astc = spf >= glesp_first_astc_row && spf <= glesp_last_astc_row;
        // An unsupported target passes this test and gets its GL_INVALID_ENUM from
        // glesp_validate_storage_3d.
        if ((array && (flags & GLES_SPF_CAP_COMPRESSED_3D) != 0) || (target == GL_TEXTURE_3D && !astc)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
            return;
        }
    }
    uint32_t kind = 0;
    if (!glesp_validate_storage_3d(ctx, target, levels, width, height, depth, &kind))
        return;
    // GL_DEPTH_COMPONENT only stands for some depth or stencil format here, as the shared check
    // treats its three formats alike. A 3D texture is refused by it.
    if (rate == 0 && (flags & (GLES_SPF_CAP_DEPTH_RENDERABLE | GLES_SPF_CAP_STENCIL_RENDERABLE)) != 0 &&
        !gles_check_depth_format_target(ctx, kind, GL_DEPTH_COMPONENT))
        return;
    // The 0 after the depth is the sample count and the 1 after the format is the
    // fixed-sample-locations flag; the multisample forms fill the same places with the caller's
    // values.
    gles_tex_storage(ctx, static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth), 0,
                     static_cast<uint32_t>(levels), kind, gles_format_from_spf(spf), 1, rate);
}

// Checks sizes, levels and target before the format, so a bad target hides a bad format in the
// reported error.
void glesp_storage_2d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                      GLsizei height, uint32_t rate)
{
    uint32_t kind = 0;
    if (!gles_validate_storage_2d(ctx, target, width, height, levels, &kind))
        return;
    const gles_spf spf = rate == 0 ? glesp_lookup(ctx, internalformat) : glesp_lookup_fixed_rate(ctx, internalformat);
    if (spf == GLES_SPF_NONE)
        return;
    if (rate == 0) {
        // This can only refuse a cube map, and only when api_kind is not GLES_API_GLES2, since the
        // other kind that gets here is plain 2D.
        if ((glesp_row_flags(spf) & GLES_SPF_CAP_DEPTH_RENDERABLE) != 0 &&
            !gles_check_depth_format_target(ctx, kind, GL_DEPTH_COMPONENT))
            return;
        // Row 61 still passes and row 62 is refused. A fixed-rate request does not come through
        // this test.
        if (spf >= glesp_first_astc_3d_row && spf <= glesp_last_astc_row) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_FORMAT);
            return;
        }
    }
    gles_tex_storage(ctx, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 0,
                     static_cast<uint32_t>(levels), kind, gles_format_from_spf(spf), 1, rate);
}

} // namespace

// The target is looked at last, so a bad size or a level count outside 1 to 31 is reported ahead
// of a bad target. *kind is written only on success.
bool gles_validate_storage_2d(gles_context *ctx, GLenum target, GLsizei width, GLsizei height, GLsizei levels,
                              uint32_t *kind)
{
    if (width <= 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    if (height <= 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
    if (levels <= 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    // Keeps the shift below at 30 or less; shifting a 32-bit value by 32 or more is undefined.
    if (levels >= 32)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_levels);
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    const uint32_t largest = w > h ? w : h;
    // The last level must still have a texel on its longer side: for 16, five levels give 16 >> 4
    // = 1 and pass, while six give 16 >> 5 = 0 and fail.
    const bool too_many_levels = (largest >> (levels - 1)) == 0;
    if (target == GL_TEXTURE_2D) {
        if (w > glesp_max_2d || h > glesp_max_2d)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        if (too_many_levels)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_levels);
        *kind = GLES_TEXTURE_KIND_2D;
        return true;
    }
    if (target == GL_TEXTURE_CUBE_MAP) {
        // Testing the width is enough, because a differing height fails the square test below. A
        // cube map that is both uneven and given too many levels reports the levels first.
        if (w > glesp_max_cube)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        if (too_many_levels)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_levels);
        if (w != h)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        *kind = GLES_TEXTURE_KIND_CUBE_MAP;
        return true;
    }
    return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
}

void gles_tex_storage_2d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                         GLsizei height)
{
    glesp_storage_2d(ctx, target, levels, internalformat, width, height, 0);
}

void gles_tex_storage_3d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                         GLsizei height, GLsizei depth)
{
    glesp_storage_3d(ctx, target, levels, internalformat, width, height, depth, 0);
}

void gles_tex_storage_2d_multisample(gles_context *ctx, GLenum target, GLsizei samples, GLenum internalformat,
                                     GLsizei width, GLsizei height, GLboolean fixedsamplelocations)
{
    if (target != GL_TEXTURE_2D_MULTISAMPLE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    uint32_t kind = 0;
    // Borrows the GL_TEXTURE_2D size check with one level, which cannot fail the level tests. The
    // kind it writes is not used; the multisample kind goes straight into gles_tex_storage.
    if (!gles_validate_storage_2d(ctx, GL_TEXTURE_2D, width, height, 1, &kind))
        return;
    const gles_spf spf = glesp_multisample_format(ctx, internalformat, &samples);
    if (spf == GLES_SPF_NONE)
        return;
    gles_tex_storage(ctx, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
                     static_cast<uint32_t>(samples), 1, GLES_TEXTURE_KIND_2D_MULTISAMPLE, gles_format_from_spf(spf),
                     fixedsamplelocations != 0 ? 1 : 0, 0);
}

// Does its own size checks, as glesp_validate_storage_3d has no case for this target. Sizes come
// before the format and the sample count, as in the 2D form.
void gles_tex_storage_3d_multisample(gles_context *ctx, GLenum target, GLsizei samples, GLenum internalformat,
                                     GLsizei width, GLsizei height, GLsizei depth, GLboolean fixedsamplelocations)
{
    if (target != GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    if (width < 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_width_not_positive);
        return;
    }
    if (height < 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_height_not_positive);
        return;
    }
    if (depth < 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_depth_not_positive);
        return;
    }
    if (static_cast<uint32_t>(height) > glesp_max_2d || static_cast<uint32_t>(depth) > glesp_max_array_layers ||
        static_cast<uint32_t>(width) > glesp_max_2d) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    const gles_spf spf = glesp_multisample_format(ctx, internalformat, &samples);
    if (spf == GLES_SPF_NONE)
        return;
    gles_tex_storage(ctx, static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth),
                     static_cast<uint32_t>(samples), 1, GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY,
                     gles_format_from_spf(spf), fixedsamplelocations != 0 ? 1 : 0, 0);
}

// The list is parsed before any other argument is looked at. The storage helpers take 0 for
// ordinary storage, so the plain marker is turned into 0 here; a parse result of 0 means the error
// is already recorded and nothing is allocated.
void gles_tex_storage_attribs_2d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                                 GLsizei height, const GLint *attrib_list)
{
    const uint32_t rate = glesp_parse_rate(ctx, attrib_list);
    if (rate == glesp_attribs_plain)
        glesp_storage_2d(ctx, target, levels, internalformat, width, height, 0);
    else if (rate != 0)
        glesp_storage_2d(ctx, target, levels, internalformat, width, height, rate);
}

void gles_tex_storage_attribs_3d(gles_context *ctx, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                                 GLsizei height, GLsizei depth, const GLint *attrib_list)
{
    const uint32_t rate = glesp_parse_rate(ctx, attrib_list);
    if (rate == glesp_attribs_plain)
        glesp_storage_3d(ctx, target, levels, internalformat, width, height, depth, 0);
    else if (rate != 0)
        glesp_storage_3d(ctx, target, levels, internalformat, width, height, depth, rate);
}

// Specifies the images of each layer, level and face without texel data. It returns 0 at the first
// image that fails, without undoing the earlier ones. *changed is raised but not cleared here, so
// the caller has to set its starting value.
uint32_t gles_texture_allocate_level_chain(gles_texture *texture, uint32_t width, uint32_t height, uint32_t depth,
                                           uint32_t samples, uint32_t levels, gles_format format, uint32_t qfrc_rate,
                                           uint8_t *changed)
{
    // Array kinds count their layers apart (a cube map array's depth is in
    // layer-faces); only a 3D texture's levels have depth.
    uint32_t layers = 1;
    if (texture->kind == GLES_TEXTURE_KIND_2D_ARRAY || texture->kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY)
        layers = depth;
    else if (texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY)
        layers = depth / 6;
    const bool has_depth = texture->kind == GLES_TEXTURE_KIND_3D;
    // With six faces, a cube map array of depth 12 runs 2 layers of 6 faces, which gives back its
    // 12 layer-faces.
    const uint32_t faces = texture->face_count;
    const gles_spf spf = gles_format_spf(format);
    bool attached = false;
    for (uint32_t layer = 0; layer < layers; layer++) {
        for (uint32_t level = 0; level < levels; level++) {
            // A side halves per level but does not drop below 1: width 10 and height 3 at level 2
            // give 2 and 1.
            const uint32_t w = width >> level != 0 ? width >> level : 1;
            const uint32_t h = height >> level != 0 ? height >> level : 1;
            // A 3D texture of depth 4 gets 4, 2 and 1; the array kinds stay at 1, since their
            // slices come from the layer loop.
            const uint32_t d = has_depth && depth >> level != 0 ? depth >> level : 1;
            for (uint32_t face = 0; face < faces; face++) {
                // Built from the texture's own level_count and face_count, not from `levels`, so
                // both fields must be set before this is called.
                const uint32_t index = gles_texture_image_index(level, face, layer, texture->level_count, faces);
                uint8_t one = 0;
                if (gles_texture_specify_image_3d(texture, index, 0, 0, 0, w, h, d, samples, spf, format, nullptr,
                                                  GLES_SOURCE_CLIENT_MEMORY, nullptr, &one, qfrc_rate) == 0)
                    return 0;
                *changed |= one;
                if (gles_texture_attach_image_surface(texture, index)) {
                    *changed = 1;
                    attached = true;
                }
            }
        }
    }
    // Views are released once, after the last image, and only if at least one image got a surface
    // attached.
    if (attached)
        gles_texture_release_views(texture, false);
    return 1;
}
