// glGetTexLevelParameteriv/fv: what one image of the texture bound to a
// target holds (its size, format, channel sizes and types, samples), the
// buffer of a buffer texture, and the answers for a level without an image.

#include <GLES3/gl32.h>
// Set before gl2ext.h is read, because that header declares its extension prototypes only when
// this macro is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

// GL_UNSIGNED_NORMALIZED: the depth of the fixed-point depth formats.
const int32_t glesp_unsigned_normalized = 0x8C17;

// One accepted target that names a whole texture. Cube map faces have no row, since six targets
// share one kind there and the face number must be worked out.
struct glesp_level_target {
    uint32_t target;
    gles_texture_kind kind;
    // Exclusive bound on the level argument: a limit of 14 accepts levels 0 to 13, and a limit of
    // 1 accepts level 0 alone.
    uint32_t level_limit;
};

const glesp_level_target glesp_level_targets[] = {
    {GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 14},
    {GL_TEXTURE_EXTERNAL_OES, GLES_TEXTURE_KIND_EXTERNAL, 1},
    {GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D, 13},
    {GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY, 14},
    {GL_TEXTURE_2D_MULTISAMPLE, GLES_TEXTURE_KIND_2D_MULTISAMPLE, 1},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY, 1},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, 15},
    {GL_TEXTURE_BUFFER, GLES_TEXTURE_KIND_BUFFER, 1},
};
const uint32_t glesp_cube_level_limit = 13;

// The kind, face and level limit of a target; false for another target.
bool glesp_level_target_of(uint32_t target, gles_texture_kind *kind, uint32_t *face, uint32_t *limit)
{
    *face = 0;
    // The six face enums are consecutive, so the subtraction gives the face index: POSITIVE_X is 0
    // and NEGATIVE_Z is 5. GL_TEXTURE_CUBE_MAP itself lies outside this range and has no table
    // row, so it is refused.
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        *kind = GLES_TEXTURE_KIND_CUBE_MAP;
        *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
        *limit = glesp_cube_level_limit;
        return true;
    }
    for (const glesp_level_target &row : glesp_level_targets) {
        if (row.target == target) {
            *kind = row.kind;
            *limit = row.level_limit;
            return true;
        }
    }
    // On this path *kind and *limit are left unwritten; the caller must not use them.
    return false;
}

// Returns null when the texture has no image array or layers, or when the face or level is beyond
// what it holds. That is a normal result, which the caller turns into default answers and not into
// an error.
const gles_image *glesp_level_image(const gles_texture *t, uint32_t level, uint32_t face)
{
    if (t->images == nullptr || t->layer_count == 0 || face >= t->face_count || level >= t->level_count)
        return nullptr;
    // Layer 0 stands for the whole level. The bounds test above must come first, because the index
    // is computed from the same counts and would otherwise point at another image or past the
    // array.
    return t->images[gles_texture_image_index(level, face, 0, t->level_count, t->face_count)];
}

// The buffer of a buffer texture, read under the shared mutex; false for
// another pname.
bool glesp_buffer_answer(gles_context *ctx, gles_texture *t, uint32_t pname, int32_t *out, bool *failed)
{
    // There are three outcomes: false hands the pname on to the level queries, true with *failed
    // clear means *out is set, and true with *failed set means there is no answer. The texture's
    // kind plays no part here.
    if (pname != GL_TEXTURE_BUFFER_DATA_STORE_BINDING && pname != GL_TEXTURE_BUFFER_OFFSET &&
        pname != GL_TEXTURE_BUFFER_SIZE)
        return false;
    gles_texture_shared *shared = gles_texture_get_shared(t);
    if (shared == nullptr) {
        *out = 0;
        return true;
    }
    // The size follows the buffer's data store of now.
    if (pname == GL_TEXTURE_BUFFER_SIZE && !gles_texture_refresh_buffer_storage(ctx, t, nullptr)) {
        *failed = true;
        return true;
    }
    // The lock spans both the null test of tex_buffer and the name lookup, so a change made under
    // the same mutex cannot fall between them. The size refresh above runs before it is taken.
    pthread_mutex_lock(&shared->header.mutex);
    if (pname == GL_TEXTURE_BUFFER_DATA_STORE_BINDING)
        *out =
            shared->tex_buffer != nullptr ? static_cast<int32_t>(gles_buffer_shared_get_name(shared->tex_buffer)) : 0;
    else if (pname == GL_TEXTURE_BUFFER_OFFSET)
        *out = static_cast<int32_t>(shared->tex_buffer_offset);
    else
        *out = static_cast<int32_t>(shared->tex_buffer_size);
    pthread_mutex_unlock(&shared->header.mutex);
    return true;
}

// Gate for the answer functions below, whose switches end in a silent 0. A new pname must be added
// both here and in the function that answers it: without the first it is an error, without the
// second it reads as 0.
bool glesp_is_level_pname(uint32_t pname)
{
    switch (pname) {
    case GL_TEXTURE_WIDTH:
    case GL_TEXTURE_HEIGHT:
    case GL_TEXTURE_DEPTH:
    case GL_TEXTURE_INTERNAL_FORMAT:
    case GL_TEXTURE_RED_SIZE:
    case GL_TEXTURE_GREEN_SIZE:
    case GL_TEXTURE_BLUE_SIZE:
    case GL_TEXTURE_ALPHA_SIZE:
    case GL_TEXTURE_DEPTH_SIZE:
    case GL_TEXTURE_STENCIL_SIZE:
    case GL_TEXTURE_RED_TYPE:
    case GL_TEXTURE_GREEN_TYPE:
    case GL_TEXTURE_BLUE_TYPE:
    case GL_TEXTURE_ALPHA_TYPE:
    case GL_TEXTURE_DEPTH_TYPE:
    case GL_TEXTURE_COMPRESSED:
    case GL_TEXTURE_SHARED_SIZE:
    case GL_TEXTURE_SAMPLES:
    case GL_TEXTURE_FIXED_SAMPLE_LOCATIONS:
        return true;
    default:
        return false;
    }
}

// What an image's format answers.
struct glesp_format_facts {
    gles_format format;
    uint32_t flags; // of its row; 0 for YUV
    bool yuv;
    gles_spf spf;
};

// Goes through the pixel format and not the format row, so it also works for YUV formats, which
// have no row.
int32_t glesp_channel_bits(const glesp_format_facts &f, uint32_t channel)
{
    return static_cast<int32_t>(gles_format_get_channel_bits(gles_format_to_pixel_format(f.format), channel));
}

int32_t glesp_channel_type(const glesp_format_facts &f, uint32_t channel)
{
    // YUV carries flags of 0, so this test would always say no for it; the channel sizes decide
    // instead. A depth-only row has no colour flag and gets GL_NONE for each colour channel.
    bool typed = (f.flags & GLES_SPF_CAP_HAS_COLOR) != 0;
    if (f.yuv)
        typed = glesp_channel_bits(f, GLES_CHANNEL_RED) != 0 || glesp_channel_bits(f, GLES_CHANNEL_GREEN) != 0 ||
                glesp_channel_bits(f, GLES_CHANNEL_BLUE) != 0;
    if (!typed)
        return GL_NONE;
    return static_cast<int32_t>(gles_format_class_to_gl(gles_format_get_channel_class(f.format, channel)));
}

bool glesp_is_stencil_row(gles_spf spf)
{
    return spf == GLES_SPF_DEPTH24_STENCIL8 || spf == GLES_SPF_DEPTH24_STENCIL8_US || spf == GLES_SPF_STENCIL_INDEX8 ||
           spf == GLES_SPF_DEPTH32F_STENCIL8 || spf == GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL;
}

bool glesp_is_float_depth_row(gles_spf spf)
{
    return spf == GLES_SPF_DEPTH_COMPONENT32F || spf == GLES_SPF_DEPTH32F_STENCIL8 ||
           spf == GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL;
}

int32_t glesp_format_answer(const glesp_format_facts &f, uint32_t pname)
{
    // Component flags gate the sizes below. If an RGB format is stored in a pixel format with
    // alpha bits, alpha still reads 0 because the row lacks the alpha flag.
    const bool colour = f.yuv || (f.flags & GLES_SPF_CAP_HAS_COLOR) != 0;
    const bool depth = (f.flags & GLES_SPF_CAP_HAS_DEPTH) != 0;
    switch (pname) {
    case GL_TEXTURE_INTERNAL_FORMAT:
        // The YUV test also guards the lookup, since f.spf is then not a valid row number.
        return f.yuv ? 0 : gles_format_desc_get(f.spf)->sized_internal_format;
    case GL_TEXTURE_RED_SIZE:
        return colour ? glesp_channel_bits(f, GLES_CHANNEL_RED) : 0;
    case GL_TEXTURE_GREEN_SIZE:
        return colour ? glesp_channel_bits(f, GLES_CHANNEL_GREEN) : 0;
    case GL_TEXTURE_BLUE_SIZE:
        return colour ? glesp_channel_bits(f, GLES_CHANNEL_BLUE) : 0;
    case GL_TEXTURE_ALPHA_SIZE:
        return f.yuv || (f.flags & GLES_SPF_CAP_HAS_ALPHA) != 0 ? glesp_channel_bits(f, GLES_CHANNEL_ALPHA) : 0;
    case GL_TEXTURE_DEPTH_SIZE:
        return depth ? glesp_channel_bits(f, GLES_CHANNEL_DEPTH) : 0;
    case GL_TEXTURE_STENCIL_SIZE:
        // The size is a fixed 8 and is not read from the pixel format; it needs both a listed row
        // and the stencil flag.
        return glesp_is_stencil_row(f.spf) && (f.flags & GLES_SPF_CAP_HAS_STENCIL) != 0 ? 8 : 0;
    case GL_TEXTURE_RED_TYPE:
        return glesp_channel_type(f, GLES_CHANNEL_RED);
    case GL_TEXTURE_GREEN_TYPE:
        return glesp_channel_type(f, GLES_CHANNEL_GREEN);
    case GL_TEXTURE_BLUE_TYPE:
        return glesp_channel_type(f, GLES_CHANNEL_BLUE);
    case GL_TEXTURE_ALPHA_TYPE:
        return glesp_channel_type(f, GLES_CHANNEL_ALPHA);
    case GL_TEXTURE_DEPTH_TYPE:
        if (!depth)
            return GL_NONE;
        return glesp_is_float_depth_row(f.spf) ? GL_FLOAT : glesp_unsigned_normalized;
    case GL_TEXTURE_COMPRESSED:
        return (f.flags & GLES_SPF_CAP_COMPRESSED) != 0 ? 1 : 0;
    case GL_TEXTURE_SHARED_SIZE:
        // RGB9_E5 keeps one 5-bit exponent shared by its three colour channels; other formats
        // share nothing.
        return f.spf == GLES_SPF_RGB9_E5 ? 5 : 0;
    default:
        return 0;
    }
}

// Of one present image.
int32_t glesp_image_answer(const gles_texture *t, const gles_image *image, uint32_t pname)
{
    // A cropped EGL texture reports the size of its whole region, not of the image stored for it.
    // A region width of 0 means none was recorded, and width and height switch together.
    const bool egl_size = (t->flags & GLES_TEXTURE_FLAG_EGL_CROP) != 0 && t->egl_region_size[0] != 0;
    switch (pname) {
    case GL_TEXTURE_WIDTH:
        return static_cast<int32_t>(egl_size ? t->egl_region_size[0] : image->width);
    case GL_TEXTURE_HEIGHT:
        return static_cast<int32_t>(egl_size ? t->egl_region_size[1] : image->height);
    // Array kinds take their depth from the texture's layer count: 2 layers give 12 for a cube map
    // array but 2 for a 2D array. Other kinds use the depth of the image itself.
    case GL_TEXTURE_DEPTH:
        // A cube map array's layers are whole cubes.
        if (t->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY)
            return static_cast<int32_t>(t->layer_count) * 6;
        if (t->kind == GLES_TEXTURE_KIND_2D_ARRAY || t->kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY)
            return static_cast<int32_t>(t->layer_count);
        return static_cast<int32_t>(image->depth);
    case GL_TEXTURE_SAMPLES:
        return t->kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE || t->kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY
                   ? static_cast<int32_t>(image->samples)
                   : 0;
    case GL_TEXTURE_FIXED_SAMPLE_LOCATIONS:
        return (t->flags & GLES_TEXTURE_FLAG_FIXED_SAMPLES) != 0 ? 1 : 0;
    default:
        break;
    }
    glesp_format_facts f;
    f.format = image->format;
    f.spf = gles_format_spf(image->format);
    // Row numbers stop below GLES_FORMAT_ROW_COUNT, so this must be settled before the row is
    // fetched.
    f.yuv = f.spf >= GLES_FORMAT_ROW_COUNT;
    const gles_format_desc *row = f.yuv ? nullptr : gles_format_desc_get(f.spf);
    f.flags = row != nullptr ? row->flags : 0;
    return glesp_format_answer(f, pname);
}

// The value of glGetTexLevelParameteriv; false after the error.
bool glesp_level_parameter(gles_context *ctx, GLenum target, GLint level, GLenum pname, int32_t *value)
{
    gles_texture_kind kind = 0;
    uint32_t face = 0;
    uint32_t limit = 0;
    // Checks run in the order target, level, pname, and the first failure picks the error: a bad
    // target with level -1 gives GL_INVALID_ENUM.
    if (!glesp_level_target_of(target, &kind, &face, &limit)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return false;
    }
    if (level < 0 || static_cast<uint32_t>(level) >= limit) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return false;
    }
    gles_texture *t = gles_texture_get_bound(ctx, kind, gles_get_active_texture_unit(ctx));
    bool failed = false;
    // Must precede the pname check below, which does not list the three buffer pnames and would
    // reject them.
    if (glesp_buffer_answer(ctx, t, pname, value, &failed))
        return !failed;
    if (!glesp_is_level_pname(pname)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    // Another context's new image is answered too.
    if (gles_texture_sync_shared_state(t) == 0) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    const gles_image *image = glesp_level_image(t, static_cast<uint32_t>(level), face);
    // A level inside the limit but without an image still succeeds, with GL_RGBA as internal
    // format, 1 for fixed sample locations and 0 for the rest.
    if (image != nullptr) {
        *value = glesp_image_answer(t, image, pname);
        return true;
    }
    *value = pname == GL_TEXTURE_INTERNAL_FORMAT ? GL_RGBA : pname == GL_TEXTURE_FIXED_SAMPLE_LOCATIONS ? 1 : 0;
    return true;
}

} // namespace

// The pointer is checked only once a value exists, so target, level and pname errors come first,
// and *params is untouched on failure.
void gles_get_tex_level_parameteriv(gles_context *ctx, GLenum target, GLint level, GLenum pname, GLint *params)
{
    int32_t value = 0;
    if (glesp_level_parameter(ctx, target, level, pname, &value) && gles_check_output_pointer(ctx, params))
        *params = value;
}

// Shares the integer path, so both entry points raise the same errors; only the final store
// converts the single value to float.
void gles_get_tex_level_parameterfv(gles_context *ctx, GLenum target, GLint level, GLenum pname, GLfloat *params)
{
    int32_t value = 0;
    if (glesp_level_parameter(ctx, target, level, pname, &value) && gles_check_output_pointer(ctx, params))
        gles_convert_values(params, GLES_VALUE_FLOAT, &value, GLES_VALUE_INT, 1);
}
