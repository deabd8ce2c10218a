// glTexParameter* and glGetTexParameter*: the bodies find the texture bound
// to the target on the active unit, change the instance's and the shared
// sampling state under the shared mutex, keep the filter flags that choose
// the units' views in step and rewrite those units when a flag flipped.

#include "gles/objects/vexa_gles_texture_params.h"

#include <string.h>

#include <GLES3/gl32.h>
// Has to stand before gl2ext.h, which declares the extension function prototypes when this name is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "cmar/src/vexa_cmar.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"

// The OpenGL ES 1.1 parameters (their header cannot come with the others).
#define GL_GENERATE_MIPMAP 0x8191
#define GL_TEXTURE_CROP_RECT_OES 0x8B9D

namespace {

// The texel-coordinates parameter of the QOR extension.
const uint32_t glesp_texel_coords_pname = 0x8F6A;
// The ceiling both setter paths clamp to. glesp_dispatch compares its integer value with a literal
// 16 before it uses this constant, so the two must change together.
const float glesp_max_anisotropy = 16.0f;
// Flags a filter parameter may flip; each chooses the units' views.
const uint32_t glesp_view_flags =
    GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_COMPARE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;

void glesp_error(gles_context *ctx, uint32_t index, uint32_t message)
{
    gles_set_error(ctx, index, message);
}

// The API kind decides which pnames and targets exist: the crop rectangle and GL_GENERATE_MIPMAP
// are kept for OpenGL ES 1.1, while LOD, swizzle, compare and border parameters are kept from it.
bool glesp_is_gles1(const gles_context *ctx)
{
    return ctx->api_kind == GLES_API_GLES1;
}

bool glesp_is_multisample(int32_t kind)
{
    return kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE || kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY;
}

// Pnames a multisample texture has no use for.
bool glesp_is_sampling_pname(uint32_t pname)
{
    // GL_TEXTURE_BASE_LEVEL is left out because gles_tex_parameter_target_to_kind accepts 0 for it
    // and answers other values with INVALID_OPERATION instead of INVALID_ENUM. Max anisotropy is
    // not listed either, so a multisample texture takes it on both the integer and the float path.
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC:
        return true;
    default:
        return false;
    }
}

bool glesp_is_wrap(uint32_t pname)
{
    return pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T || pname == GL_TEXTURE_WRAP_R;
}

// What an external texture accepts of a pname; false after the error.
bool glesp_external_accepts(gles_context *ctx, uint32_t pname, int32_t value)
{
    // An external texture has no mipmap chain, so the mipmapped minification filters are refused:
    // GL_LINEAR passes, GL_LINEAR_MIPMAP_LINEAR ends in INVALID_ENUM.
    if (pname == GL_TEXTURE_MIN_FILTER && value != GL_NEAREST && value != GL_LINEAR) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return false;
    }
    if (glesp_is_wrap(pname) && value != GL_CLAMP_TO_EDGE) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return false;
    }
    if (pname == GL_TEXTURE_BASE_LEVEL && value != 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_PARAM);
        return false;
    }
    // Refused under either API, with just the message differing. Without this test an OpenGL ES
    // 1.1 context would reach gles_tex_parameter_set_generate_mipmap for an external texture.
    if (pname == GL_GENERATE_MIPMAP) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM,
                    glesp_is_gles1(ctx) ? GLES_MESSAGE_BAD_TARGET : GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    return true;
}

// Maps a target to its kind, or to -1 when the context's API does not have it. The first three
// targets are tested before the API check because OpenGL ES 1.1 shares them; GL_TEXTURE_3D in such
// a context gives -1, and so does a cube face target in any context.
int32_t glesp_kind_of_target(const gles_context *ctx, uint32_t target)
{
    if (target == GL_TEXTURE_2D)
        return GLES_TEXTURE_KIND_2D;
    if (target == GL_TEXTURE_EXTERNAL_OES)
        return GLES_TEXTURE_KIND_EXTERNAL;
    if (target == GL_TEXTURE_CUBE_MAP)
        return GLES_TEXTURE_KIND_CUBE_MAP;
    if (glesp_is_gles1(ctx))
        return -1;
    switch (target) {
    case GL_TEXTURE_3D:
        return GLES_TEXTURE_KIND_3D;
    case GL_TEXTURE_2D_ARRAY:
        return GLES_TEXTURE_KIND_2D_ARRAY;
    case GL_TEXTURE_BUFFER:
        return GLES_TEXTURE_KIND_BUFFER;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        return GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    case GL_TEXTURE_2D_MULTISAMPLE:
        return GLES_TEXTURE_KIND_2D_MULTISAMPLE;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        return GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY;
    default:
        return -1;
    }
}

// The texture of a parameter target on the active unit, for the vector
// parameters (mask 190: every kind but buffers); NULL after the error.
gles_texture *glesp_parameter_texture(gles_context *ctx, uint32_t target, int32_t *kind)
{
    // The kind is written through the pointer and is meaningful to the caller after a non-null
    // result; callers start it at -1 and use it for their own restrictions, such as refusing
    // multisample kinds.
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_PARAMETER, target, kind, nullptr)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return nullptr;
    }
    return gles_texture_get_bound(ctx, static_cast<uint32_t>(*kind), gles_get_active_texture_unit(ctx));
}

// Writes `bits` (within `mask`) into the instance's and the shared flags;
// true when the shared word changed.
bool glesp_write_flags(gles_texture *texture, gles_texture_shared *shared, uint32_t mask, uint32_t bits)
{
    // The instance's word is written plainly, so the caller must hold the update lock, while the
    // shared word below goes through atomics. Bits outside the mask survive: with mask 0110 and
    // bits 0100, an old word of 0011 becomes 0101.
    texture->flags = (texture->flags & ~mask) | (bits & mask);
    uint32_t old = __atomic_load_n(&shared->header.flags, __ATOMIC_ACQUIRE);
    const uint32_t word = (old & ~mask) | (bits & mask);
    // The result speaks of the shared word alone: the instance's flags have been written by now
    // even when false is returned. A failed exchange below reloads the old word, so each retry
    // merges the masked bits into the newest value.
    if (word == old)
        return false;
    // The deleted bit of the header may change beside us.
    while (!__atomic_compare_exchange_n(&shared->header.flags, &old, (old & ~mask) | (bits & mask), false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
    return true;
}

// Reads the descriptor, not the value passed by the application, so it must run after the filter
// setter. The flag then covers the magnification and minification filters together, whichever of
// them was just set.
uint32_t glesp_linear_bit(const gles_texture *texture)
{
    return gles_sampler_desc_is_linear(texture->sampler_desc) != 0 ? GLES_TEXTURE_FLAG_NEEDS_FILTERABLE : 0;
}

uint8_t glesp_set_protected(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared, int32_t value)
{
    // The value is checked before the context's protection, so a 2 raises INVALID_VALUE even in a
    // context where a valid value would be ignored.
    if (value != 0 && value != 1) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    if (!gles_context_is_protected(ctx))
        return 0;
    // Both words: a later resync of the instance copies the shared flags.
    (void)glesp_write_flags(texture, shared, GLES_TEXTURE_FLAG_PROTECTED | GLES_TEXTURE_FLAG_NO_COMPRESSED_FB,
                            (value != 0 ? GLES_TEXTURE_FLAG_PROTECTED : 0) | GLES_TEXTURE_FLAG_NO_COMPRESSED_FB);
    return 0;
}

// Both scalar conversions go through gles_convert_values, so a single parameter follows the same
// conversion rules as the vector entry points.
float glesp_int_to_float(int32_t value)
{
    float out = 0.0f;
    gles_convert_values(&out, GLES_VALUE_FLOAT, &value, GLES_VALUE_INT, 1);
    return out;
}

int32_t glesp_float_to_int(float value)
{
    int32_t out = 0;
    gles_convert_values(&out, GLES_VALUE_INT, &value, GLES_VALUE_FLOAT, 1);
    return out;
}

// The pnames of OpenGL ES 2.0 and later whose setter takes the value as it
// is; false for another pname.
bool glesp_set_gles2(gles_context *ctx, gles_texture *t, gles_texture_shared *shared, uint32_t pname, int32_t value,
                     uint8_t *changed)
{
    // Two results leave this function: the return value says the pname was recognised, *changed
    // says the state moved. A recognised pname with a bad value still returns true, which keeps
    // glesp_dispatch from adding its unknown-pname error. The desc setters take the shared
    // descriptor as well, so instance and shared state move in one call.
    gles_sampler_desc *desc = t->sampler_desc;
    gles_sampler_desc *mirror = shared->sampler_desc;
    switch (pname) {
    case GL_TEXTURE_WRAP_R:
        *changed = gles_sampler_desc_set_wrap_r(ctx, desc, mirror, value);
        return true;
    case GL_TEXTURE_MIN_LOD:
        *changed = gles_sampler_desc_set_min_lod(desc, mirror, glesp_int_to_float(value));
        return true;
    case GL_TEXTURE_MAX_LOD:
        *changed = gles_sampler_desc_set_max_lod(desc, mirror, glesp_int_to_float(value));
        return true;
    case GL_TEXTURE_BASE_LEVEL:
        *changed = gles_tex_parameter_set_base_level(ctx, t, value);
        return true;
    case GL_TEXTURE_MAX_LEVEL:
        *changed = gles_tex_parameter_set_max_level(ctx, t, value);
        return true;
    case GL_TEXTURE_COMPARE_FUNC:
        *changed = gles_sampler_desc_set_compare_func(ctx, desc, mirror, value);
        return true;
    case GL_TEXTURE_SRGB_DECODE_EXT:
        *changed = gles_sampler_desc_set_srgb_decode(ctx, desc, mirror, value);
        return true;
    // The four swizzle pnames share one setter; the pname itself selects the component, so
    // GL_TEXTURE_SWIZZLE_B sets component 2.
    case GL_TEXTURE_SWIZZLE_R:
    case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B:
    case GL_TEXTURE_SWIZZLE_A:
        *changed = gles_texture_set_swizzle(t, gles_swizzle_pname_to_component(pname), value);
        return true;
    case GL_TEXTURE_ASTC_DECODE_PRECISION_EXT:
        *changed = gles_tex_parameter_set_astc_decode_precision(ctx, t, value);
        return true;
    case GL_DEPTH_STENCIL_TEXTURE_MODE:
        *changed = gles_texture_set_depth_stencil_mode(t, value);
        return true;
    case GL_TEXTURE_COMPARE_MODE: {
        // The compare mode is held as a texture flag and not in the descriptor, which is why
        // glesp_get passes that flag back in when it reads the parameter. When parsing fails, both
        // flag words stay as they were.
        uint8_t compare = 0;
        // A flipped compare flag is a change too: other contexts choose their
        // units' views from it.
        if (gles_sampler_parse_compare_mode(ctx, &compare, value))
            *changed =
                glesp_write_flags(t, shared, GLES_TEXTURE_FLAG_COMPARE, compare != 0 ? GLES_TEXTURE_FLAG_COMPARE : 0)
                    ? 1
                    : 0;
        return true;
    }
    default:
        return false;
    }
}

// The per-pname dispatch with the update lock held; the changed flag of the
// update.
uint8_t glesp_dispatch(gles_context *ctx, gles_texture *t, gles_texture_shared *shared, uint32_t pname, int32_t value)
{
    // A case either returns its own result or breaks to the common INVALID_ENUM at the end.
    // Returning 0 after an error tells gles_texture_end_update that nothing changed.
    gles_sampler_desc *desc = t->sampler_desc;
    gles_sampler_desc *mirror = shared->sampler_desc;
    uint8_t changed = 0;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        // The descriptor is set first because glesp_linear_bit derives the flag from it. A flipped
        // flag counts as a change whatever the setter answered.
        changed = gles_sampler_desc_set_mag_filter(ctx, desc, mirror, value);
        return glesp_write_flags(t, shared, GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, glesp_linear_bit(t)) ? 1 : changed;
    case GL_TEXTURE_MIN_FILTER: {
        // Seeded with the current flag, so the bit written back stays as it is if the setter
        // leaves this variable alone, for example on a value it refuses.
        uint8_t mipmaps = (t->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER) != 0 ? 1 : 0;
        changed = gles_sampler_desc_set_min_filter(ctx, desc, mirror, value, &mipmaps);
        const uint32_t bits = glesp_linear_bit(t) | (mipmaps != 0 ? GLES_TEXTURE_FLAG_MIPMAPPED_FILTER : 0);
        // Both bits go out in one call, so another context reading the shared word cannot see the
        // new linear bit combined with the old mipmap bit.
        const bool flipped =
            glesp_write_flags(t, shared, GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, bits);
        return flipped ? 1 : changed;
    }
    case GL_TEXTURE_WRAP_S:
        return gles_sampler_desc_set_wrap_s(ctx, desc, mirror, value);
    case GL_TEXTURE_WRAP_T:
        return gles_sampler_desc_set_wrap_t(ctx, desc, mirror, value);
    case GL_GENERATE_MIPMAP:
        // Later APIs have no such parameter and break to the unknown-pname error.
        if (glesp_is_gles1(ctx))
            return gles_tex_parameter_set_generate_mipmap(ctx, t, shared, value);
        break;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        // On this path the value is a whole number, so refusing 0 and below leaves 1 as the
        // smallest accepted ratio. Larger values are clamped without an error: 20 is stored as
        // 16.0.
        if (value <= 0) {
            glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
            return 0;
        }
        return gles_sampler_desc_set_max_anisotropy(desc, mirror,
                                                    value > 16 ? glesp_max_anisotropy : static_cast<float>(value));
    case GL_TEXTURE_PROTECTED_EXT:
        return glesp_set_protected(ctx, t, shared, value);
    case glesp_texel_coords_pname:
        return gles_sampler_desc_set_texel_coords(desc, mirror, value);
    default:
        // The API test comes first, so an OpenGES 1.1 context skips the later pnames and falls to
        // the error. The changed flag is filled when the helper returns true.
        if (!glesp_is_gles1(ctx) && glesp_set_gles2(ctx, t, shared, pname, value, &changed))
            return changed;
        break;
    }
    glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    return 0;
}

// The kind's texture on the active unit, locked and in sync; NULL after the
// error.
gles_texture *glesp_lock_bound(gles_context *ctx, int32_t kind)
{
    // Success leaves the texture locked, and the caller must finish with gles_texture_end_update
    // on every path, including one where the parameter turned out invalid. After a null result
    // there is nothing to end.
    gles_texture *t = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    const uint32_t status = gles_texture_lock_and_sync(t);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return nullptr;
    }
    return t;
}

// The border colour kinds of the vector setters.
enum glesp_border_kind { glesp_border_float, glesp_border_int, glesp_border_signed, glesp_border_unsigned };

// Everything that can be refused from the target is refused before the update begins, so those
// errors need no matching end. The kind argument tells how to read the untyped pointer and which
// conversion stores the colour; each conversion updates the instance's and the shared colour and
// descriptor together.
void glesp_set_border(gles_context *ctx, uint32_t target, const void *params, glesp_border_kind kind)
{
    int32_t k = -1;
    gles_texture *t = glesp_parameter_texture(ctx, target, &k);
    if (t == nullptr)
        return;
    if (glesp_is_multisample(k)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // Zero means the update has begun and must be ended; any other status is turned into an error
    // and leaves without gles_texture_end_update.
    const uint32_t status = gles_texture_begin_update(ctx, t);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    gles_texture_shared *shared = gles_texture_get_shared(t);
    uint32_t *colour = t->border_colour;
    uint32_t *shared_colour = shared->border_colour;
    uint8_t changed;
    if (kind == glesp_border_float)
        changed = gles_border_color_set_float(colour, shared_colour, t->sampler_desc, shared->sampler_desc,
                                              static_cast<const float *>(params));
    else if (kind == glesp_border_int)
        changed = gles_border_color_set_int(colour, shared_colour, t->sampler_desc, shared->sampler_desc,
                                            static_cast<const int32_t *>(params));
    else if (kind == glesp_border_signed)
        changed = gles_border_color_set_signed(colour, shared_colour, t->sampler_desc, shared->sampler_desc,
                                               static_cast<const uint32_t *>(params));
    else
        changed = gles_border_color_set_unsigned(colour, shared_colour, t->sampler_desc, shared->sampler_desc,
                                                 static_cast<const uint32_t *>(params));
    gles_texture_end_update(ctx, t, changed);
}

// The rectangle is x, y, width, height. Its values are not range-checked: a negative width or
// height is stored as given and later yields mirrored coordinates in
// gles1_texture_get_crop_coords.
void glesp_set_crop(gles_context *ctx, uint32_t target, const int32_t rect[4])
{
    int32_t kind = -1;
    gles_texture *t = glesp_parameter_texture(ctx, target, &kind);
    if (t == nullptr)
        return;
    // Parameter targets include cube maps, but a crop rectangle belongs to a flat image, so just
    // the 2D and external kinds go on.
    if (kind != GLES_TEXTURE_KIND_2D && kind != GLES_TEXTURE_KIND_EXTERNAL) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return;
    }
    const uint32_t status = gles_texture_begin_update(ctx, t);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    // The comparison must come before the copies; afterwards the two would be equal and a real
    // change would go unreported.
    const uint8_t changed = memcmp(t->crop_rect, rect, sizeof(t->crop_rect)) != 0 ? 1 : 0;
    memcpy(t->crop_rect, rect, sizeof(t->crop_rect));
    memcpy(gles_texture_get_shared(t)->crop_rect, rect, sizeof(t->crop_rect));
    gles_texture_end_update(ctx, t, changed);
}

// GL_TEXTURE_IMMUTABLE_LEVELS: up to the highest level whose first image
// has storage.
int32_t glesp_immutable_levels(const gles_texture *t)
{
    // A mutable texture answers 0, as does one without an image table or layers.
    if ((t->flags & GLES_TEXTURE_FLAG_IMMUTABLE) == 0 || t->images == nullptr || t->layer_count == 0)
        return 0;
    // The count is tested before it is lowered, so an unsigned level of 0 ends the loop without
    // wrapping. With five levels of which 0 to 2 have surfaces, levels 4 and 3 are skipped and
    // level 2 returns 3. A gap below the highest level found does not lower the answer.
    for (uint32_t level = t->level_count; level-- > 0;) {
        const gles_image *image = t->images[gles_texture_image_index(level, 0, 0, t->level_count, t->face_count)];
        if (image != nullptr && image->surface != nullptr)
            return static_cast<int32_t>(level + 1);
    }
    return 0;
}

// The answers of OpenGL ES 2.0 and later; false for another pname.
bool glesp_get_gles2(const gles_texture *t, uint32_t pname, int32_t *out)
{
    const gles_sampler_desc *desc = t->sampler_desc;
    switch (pname) {
    // Unlike the other cases here, this one fills four words, so the output must have room for
    // them. The stored words are copied as they are, without conversion to integers.
    case GL_TEXTURE_BORDER_COLOR:
        gles_border_color_copy(t->border_colour, reinterpret_cast<uint32_t *>(out));
        return true;
    case GL_TEXTURE_MIN_LOD:
        *out = glesp_float_to_int(gles_sampler_desc_get_min_lod(desc));
        return true;
    case GL_TEXTURE_MAX_LOD:
        *out = glesp_float_to_int(gles_sampler_desc_get_max_lod(desc));
        return true;
    case GL_TEXTURE_BASE_LEVEL:
        *out = static_cast<int32_t>(t->base_level);
        return true;
    case GL_TEXTURE_MAX_LEVEL:
        *out = static_cast<int32_t>(t->max_level);
        return true;
    case GL_TEXTURE_IMMUTABLE_LEVELS:
        *out = glesp_immutable_levels(t);
        return true;
    case GL_TEXTURE_SWIZZLE_R:
    case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B:
    case GL_TEXTURE_SWIZZLE_A:
        *out = static_cast<int32_t>(gles_texture_get_swizzle(t, gles_swizzle_pname_to_component(pname)));
        return true;
    case GL_TEXTURE_ASTC_DECODE_PRECISION_EXT:
        *out = static_cast<int32_t>(t->astc_decode_precision);
        return true;
    // A constant answer that does not depend on the texture or its format.
    case GL_IMAGE_FORMAT_COMPATIBILITY_TYPE:
        *out = GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE;
        return true;
    case GL_DEPTH_STENCIL_TEXTURE_MODE:
        *out = static_cast<int32_t>(gles_texture_get_depth_stencil_mode(t));
        return true;
    default:
        return false;
    }
}

// Looks in three places in turn: pnames answered alike for every API, then the sampler descriptor,
// then the list of the context's own API. False means no place knew the pname, and the caller
// raises the error. The crop rectangle fills four integers, so the output must be large enough.
bool glesp_get(gles_context *ctx, const gles_texture *t, uint32_t pname, int32_t *out)
{
    switch (pname) {
    // Both conditions count: a context that is not protected reads 0 even when the texture's flag
    // is set.
    case GL_TEXTURE_PROTECTED_EXT:
        *out = gles_context_is_protected(ctx) && (t->flags & GLES_TEXTURE_FLAG_PROTECTED) != 0 ? 1 : 0;
        return true;
    case GL_REQUIRED_TEXTURE_IMAGE_UNITS_OES:
        *out = 1;
        return true;
    case GL_TEXTURE_IMMUTABLE_FORMAT:
        *out = (t->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0 ? 1 : 0;
        return true;
    default:
        break;
    }
    // These four live in the descriptor but do not exist in OpenGL ES 1.1. There the lookup is
    // skipped, so GL_TEXTURE_WRAP_R runs on to the ES 1.1 list, matches nothing and returns false.
    const bool gles2_pname = pname == GL_TEXTURE_WRAP_R || pname == GL_TEXTURE_COMPARE_MODE ||
                             pname == GL_TEXTURE_COMPARE_FUNC || pname == GL_TEXTURE_SRGB_DECODE_EXT;
    // The mipmapped-filter and compare states are kept in the texture's flags, not in the
    // descriptor, so they are handed in for the lookup to give a full answer.
    if ((!gles2_pname || !glesp_is_gles1(ctx)) &&
        gles_sampler_desc_get_param(t->sampler_desc, pname,
                                    (t->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER) != 0 ? 1 : 0,
                                    (t->flags & GLES_TEXTURE_FLAG_COMPARE) != 0 ? 1 : 0, out))
        return true;
    if (glesp_is_gles1(ctx)) {
        if (pname == GL_GENERATE_MIPMAP) {
            *out = (t->flags & GLES_TEXTURE_FLAG_GENERATE_MIPMAP) != 0 ? 1 : 0;
            return true;
        }
        if (pname == GL_TEXTURE_CROP_RECT_OES) {
            memcpy(out, t->crop_rect, sizeof(t->crop_rect));
            return true;
        }
        return false;
    }
    return glesp_get_gles2(t, pname, out);
}

// glGetTexParameteriv after its pointer check; false after the error.
bool glesp_get_parameteriv(gles_context *ctx, uint32_t target, uint32_t pname, int32_t *out)
{
    int32_t kind = -1;
    gles_texture *t = glesp_parameter_texture(ctx, target, &kind);
    if (t == nullptr)
        return false;
    // Another context's change is answered too.
    if (gles_texture_sync_shared_state(t) == 0) {
        gles_texture_report_update_error(ctx, 2);
        return false;
    }
    if (!glesp_get(ctx, t, pname, out)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    return true;
}

// Shared by the setters and getters that must know whether a parameter has four components instead
// of one; outside OpenGL ES 1.1 the pname gets no such treatment.
bool glesp_is_crop(const gles_context *ctx, uint32_t pname)
{
    return glesp_is_gles1(ctx) && pname == GL_TEXTURE_CROP_RECT_OES;
}

} // namespace

// Holds the checks that need no texture state, so gles_tex_parameteri can fail before it takes the
// lock. The kind is written even when the answer is false, and is -1 for an unknown target.
bool gles_tex_parameter_target_to_kind(gles_context *ctx, uint32_t target, uint32_t pname, int32_t value, int32_t *kind)
{
    *kind = glesp_kind_of_target(ctx, target);
    if (*kind < 0 || *kind == GLES_TEXTURE_KIND_BUFFER) {
        // Buffer textures have no parameters; cube faces are no targets here.
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return false;
    }
    if (*kind == GLES_TEXTURE_KIND_EXTERNAL)
        return glesp_external_accepts(ctx, pname, value);
    if (glesp_is_multisample(*kind)) {
        if (glesp_is_sampling_pname(pname)) {
            glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
            return false;
        }
        // A multisample texture has a single level, so 0 is the one base level it accepts; the
        // pname itself is valid, hence INVALID_OPERATION.
        if (pname == GL_TEXTURE_BASE_LEVEL && value != 0) {
            glesp_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_PARAM);
            return false;
        }
    }
    return true;
}

uint8_t gles_tex_parameter_set_generate_mipmap(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                               int32_t value)
{
    // Anything but 0 and 1 is INVALID_ENUM here, while the protected parameter answers the same
    // mistake with INVALID_VALUE.
    if (value < 0 || value > 1) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    return glesp_write_flags(texture, shared, GLES_TEXTURE_FLAG_GENERATE_MIPMAP,
                             value != 0 ? GLES_TEXTURE_FLAG_GENERATE_MIPMAP : 0)
               ? 1
               : 0;
}

namespace {

// Common body of the base and max level setters. The caller holds the update lock, since both the
// instance's and the shared value are written.
uint8_t glesp_set_level(gles_context *ctx, gles_texture *texture, int32_t value, bool base)
{
    // Tested while the value is still signed; after the cast below, -1 would pass as a huge level.
    if (value < 0) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    uint32_t &own = base ? texture->base_level : texture->max_level;
    // Setting the same level again stops here, which spares the views: they are released just when
    // the range really moves.
    if (own == static_cast<uint32_t>(value))
        return 0;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    own = static_cast<uint32_t>(value);
    (base ? shared->base_level : shared->max_level) = own;
    // The level range chooses the views' levels and completeness.
    gles_texture_release_views(texture, true);
    return 1;
}

} // namespace

uint8_t gles_tex_parameter_set_base_level(gles_context *ctx, gles_texture *texture, int32_t value)
{
    return glesp_set_level(ctx, texture, value, true);
}

uint8_t gles_tex_parameter_set_max_level(gles_context *ctx, gles_texture *texture, int32_t value)
{
    return glesp_set_level(ctx, texture, value, false);
}

// Accepts three formats and stores the chosen enum itself, so glesp_get_gles2 can return the field
// directly. Repeating the current value returns 0 and writes nothing.
uint8_t gles_tex_parameter_set_astc_decode_precision(gles_context *ctx, gles_texture *texture, int32_t value)
{
    if (value != GL_RGBA16F && value != GL_RGBA8 && value != GL_RGB9_E5) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    if (texture->astc_decode_precision == static_cast<uint32_t>(value))
        return 0;
    texture->astc_decode_precision = static_cast<uint32_t>(value);
    gles_texture_get_shared(texture)->astc_decode_precision = texture->astc_decode_precision;
    return 1;
}

// The four swizzle enums are consecutive, so red, green, blue and alpha give 0 to 3. There is no
// range check: another pname gives a meaningless index, and the callers here pass it just the four
// swizzle cases.
uint32_t gles_swizzle_pname_to_component(uint32_t pname)
{
    return pname - GL_TEXTURE_SWIZZLE_R;
}

// The path most setters end in: validate target and value, lock and sync the bound texture,
// dispatch, end the update, then refresh the units if a view flag flipped.
void gles_tex_parameteri(gles_context *ctx, GLenum target, GLenum pname, GLint param)
{
    int32_t kind = -1;
    if (!gles_tex_parameter_target_to_kind(ctx, target, pname, param, &kind))
        return;
    gles_texture *t = glesp_lock_bound(ctx, kind);
    if (t == nullptr)
        return;
    // Taken after the sync in glesp_lock_bound, so the comparison below sees the flips made by
    // this call and not flags brought in from another context.
    const uint32_t before = t->flags & glesp_view_flags;
    const uint8_t changed = glesp_dispatch(ctx, t, gles_texture_get_shared(t), pname, param);
    const uint32_t after = t->flags & glesp_view_flags;
    // Runs after a failed dispatch too, because the lock was taken either way; changed is then 0.
    gles_texture_end_update(ctx, t, changed);
    // The units choose another view (or placeholder) now.
    if (before != after)
        gles_texture_refresh_unit_bindings(t);
}

// Three pnames keep their fraction, so a minimum LOD of 1.5 stays 1.5. The others, and every pname
// in OpenGL ES 1.1, are converted to an integer and take the path of gles_tex_parameteri. The
// external-texture checks are not repeated here because they do not concern these three pnames.
void gles_tex_parameterf(gles_context *ctx, GLenum target, GLenum pname, GLfloat param)
{
    const bool float_pname =
        pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD || pname == GL_TEXTURE_MAX_ANISOTROPY_EXT;
    if (glesp_is_gles1(ctx) || !float_pname) {
        gles_tex_parameteri(ctx, target, pname, glesp_float_to_int(param));
        return;
    }
    int32_t kind = -1;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_PARAMETER, target, &kind, nullptr)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    if (pname != GL_TEXTURE_MAX_ANISOTROPY_EXT && glesp_is_multisample(kind)) {
        glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // Written as a negated comparison so that a NaN, for which every ordered comparison is false,
    // is refused along with ratios below 1.
    if (pname == GL_TEXTURE_MAX_ANISOTROPY_EXT && !(param >= 1.0f)) {
        glesp_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
        return;
    }
    gles_texture *t = glesp_lock_bound(ctx, kind);
    if (t == nullptr)
        return;
    gles_sampler_desc *desc = t->sampler_desc;
    gles_sampler_desc *mirror = gles_texture_get_shared(t)->sampler_desc;
    uint8_t changed;
    if (pname == GL_TEXTURE_MIN_LOD)
        changed = gles_sampler_desc_set_min_lod(desc, mirror, param);
    else if (pname == GL_TEXTURE_MAX_LOD)
        changed = gles_sampler_desc_set_max_lod(desc, mirror, param);
    else
        changed = gles_sampler_desc_set_max_anisotropy(desc, mirror,
                                                       param > glesp_max_anisotropy ? glesp_max_anisotropy : param);
    // No unit refresh follows, because LOD limits and anisotropy touch none of the flags in
    // glesp_view_flags.
    gles_texture_end_update(ctx, t, changed);
}

// Border colour and crop rectangle read four integers; any other pname reads just the first. In
// OpenGL ES 1.1 a border colour takes the scalar route and is refused there as an unknown pname.
void gles_tex_parameteriv(gles_context *ctx, GLenum target, GLenum pname, const GLint *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    if (!glesp_is_gles1(ctx) && pname == GL_TEXTURE_BORDER_COLOR)
        glesp_set_border(ctx, target, params, glesp_border_int);
    else if (glesp_is_crop(ctx, pname))
        glesp_set_crop(ctx, target, params);
    else
        gles_tex_parameteri(ctx, target, pname, params[0]);
}

void gles_tex_parameterfv(gles_context *ctx, GLenum target, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    if (pname == GL_TEXTURE_CROP_RECT_OES) {
        int32_t rect[4];
        // Converted into a local array and handed to the integer entry point, which applies the
        // API and target checks and reads the same four values.
        gles_convert_values(rect, GLES_VALUE_INT, params, GLES_VALUE_FLOAT, 4);
        gles_tex_parameteriv(ctx, target, pname, rect);
    } else if (!glesp_is_gles1(ctx) && pname == GL_TEXTURE_BORDER_COLOR) {
        glesp_set_border(ctx, target, params, glesp_border_float);
    } else {
        gles_tex_parameterf(ctx, target, pname, params[0]);
    }
}

void gles_tex_parameterxv(gles_context *ctx, GLenum target, GLenum pname, const GLfixed *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    if (pname == GL_TEXTURE_CROP_RECT_OES) {
        int32_t rect[4];
        // Crop values are 16.16 fixed-point numbers, so 64 texels arrive as 4194304, and unlike
        // enums they have to be scaled down.
        gles_convert_values(rect, GLES_VALUE_INT, params, GLES_VALUE_FIXED, 4);
        gles_tex_parameteriv(ctx, target, pname, rect);
    } else {
        // Enumerated values arrive unscaled.
        gles_tex_parameteri(ctx, target, pname, params[0]);
    }
}

void gles_tex_parameter_iiv(gles_context *ctx, GLenum target, GLenum pname, const GLint *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // The pairing of glSamplerParameterIiv: the unsigned tag.
    if (pname == GL_TEXTURE_BORDER_COLOR)
        glesp_set_border(ctx, target, params, glesp_border_unsigned);
    else
        gles_tex_parameteriv(ctx, target, pname, params);
}

void gles_tex_parameter_iuiv(gles_context *ctx, GLenum target, GLenum pname, const GLuint *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // Other pnames are reinterpreted as signed integers, so a max level of 0x80000000 turns
    // negative and is refused with INVALID_VALUE by glesp_set_level.
    if (pname == GL_TEXTURE_BORDER_COLOR)
        glesp_set_border(ctx, target, params, glesp_border_signed);
    else
        gles_tex_parameteriv(ctx, target, pname, reinterpret_cast<const GLint *>(params));
}

void gles_get_tex_parameteriv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    if (gles_check_output_pointer(ctx, params))
        (void)glesp_get_parameteriv(ctx, target, pname, params);
}

void gles_get_tex_parameterfv(gles_context *ctx, GLenum target, GLenum pname, GLfloat *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    // Parameters with a true float form are answered directly, without passing through integers,
    // which would lose the fraction of an LOD such as 0.5. The remaining pnames leave the switch
    // and use the integer query below.
    if (!glesp_is_gles1(ctx)) {
        int32_t kind = -1;
        gles_texture *t = glesp_parameter_texture(ctx, target, &kind);
        if (t == nullptr)
            return;
        // Just the pnames answered in the switch are synced here; the others are synced by
        // glesp_get_parameteriv, which also looks the texture up again.
        if (pname == GL_TEXTURE_BORDER_COLOR || pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD ||
            pname == GL_TEXTURE_MAX_ANISOTROPY_EXT) {
            if (gles_texture_sync_shared_state(t) == 0) {
                gles_texture_report_update_error(ctx, 2);
                return;
            }
        }
        switch (pname) {
        case GL_TEXTURE_BORDER_COLOR:
            gles_border_color_copy(t->border_colour, reinterpret_cast<uint32_t *>(params));
            return;
        case GL_TEXTURE_MIN_LOD:
            *params = gles_sampler_desc_get_min_lod(t->sampler_desc);
            return;
        case GL_TEXTURE_MAX_LOD:
            *params = gles_sampler_desc_get_max_lod(t->sampler_desc);
            return;
        case GL_TEXTURE_MAX_ANISOTROPY_EXT:
            // A limit of 1 or less means the device offers no anisotropic filtering, so the pname
            // is treated as unknown instead of answering 1.
            if (gles_sampler_max_anisotropy_limit() <= 1.0f)
                glesp_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
            else
                *params = gles_sampler_desc_get_max_anisotropy(t->sampler_desc);
            return;
        default:
            break;
        }
    }
    // Room for the longest answer, four integers. Since the query writes here first, the
    // application's memory stays untouched when it fails.
    int32_t values[4] = {};
    if (glesp_get_parameteriv(ctx, target, pname, values))
        gles_convert_values(params, GLES_VALUE_FLOAT, values, GLES_VALUE_INT, glesp_is_crop(ctx, pname) ? 4 : 1);
}

void gles_get_tex_parameterxv(gles_context *ctx, GLenum target, GLenum pname, GLfixed *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    int32_t values[4] = {};
    if (!glesp_get_parameteriv(ctx, target, pname, values))
        return;
    // Mirrors gles_tex_parameterxv: crop values are scaled to fixed point, 64 becoming 4194304,
    // while other answers such as enums are returned unscaled.
    if (pname == GL_TEXTURE_CROP_RECT_OES)
        gles_convert_values(params, GLES_VALUE_FIXED, values, GLES_VALUE_INT, 4);
    else
        params[0] = values[0];
}

namespace {

// Serves both integer getters, since the border words are copied without conversion and signedness
// matters just to the reader. Other pnames use the ordinary integer query.
void glesp_get_border_words(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    if (pname != GL_TEXTURE_BORDER_COLOR) {
        (void)glesp_get_parameteriv(ctx, target, pname, params);
        return;
    }
    int32_t kind = -1;
    gles_texture *t = glesp_parameter_texture(ctx, target, &kind);
    if (t == nullptr)
        return;
    if (gles_texture_sync_shared_state(t) == 0) {
        gles_texture_report_update_error(ctx, 2);
        return;
    }
    gles_border_color_copy(t->border_colour, reinterpret_cast<uint32_t *>(params));
}

} // namespace

void gles_get_tex_parameter_iiv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    glesp_get_border_words(ctx, target, pname, params);
}

void gles_get_tex_parameter_iuiv(gles_context *ctx, GLenum target, GLenum pname, GLuint *params)
{
    glesp_get_border_words(ctx, target, pname, reinterpret_cast<GLint *>(params));
}

// Hands out the instance's own descriptor, not a copy, and null when nothing is bound. It neither
// locks nor syncs, so a change made in another context may not show yet.
gles_sampler_desc *gles_texture_unit_get_sampler_desc(gles_context *ctx, gles_texture_kind kind, uint32_t unit)
{
    gles_texture *t = gles_texture_get_bound(ctx, kind, unit);
    return t != nullptr ? t->sampler_desc : nullptr;
}

bool gles_frame_has_compute_batch(const gles_context *ctx)
{
    return ctx->frame_state != nullptr && ctx->frame_state->compute_batch != nullptr;
}

// The stored bit has the opposite sense of the argument: mipmapped sampling clears it and
// unmipmapped sampling sets it. The other usage bits are kept.
void gles_frame_set_mipmapped_sampling(gles_context *ctx, uint8_t mipmapped)
{
    gles_frame_state *fs = ctx->frame_state;
    if (fs == nullptr)
        return;
    if (mipmapped != 0)
        fs->texture_usage &= ~GLES_FRAME_TEXTURES_UNMIPMAPPED;
    else
        fs->texture_usage |= GLES_FRAME_TEXTURES_UNMIPMAPPED;
}

// Picks the batch whose event stands for the current work: the framebuffer's render batch if there
// is one, else the frame's compute batch, else its transfer batch. Without a batch or an event it
// returns 0 and adds nothing.
uint32_t gles_sync_add_frame_event(gles_context *ctx, gles_framebuffer *fb)
{
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fb != nullptr ? gles_fb_get_render_batch(fb) : nullptr;
    if (batch == nullptr && fs != nullptr)
        batch = fs->compute_batch != nullptr ? fs->compute_batch : fs->transfer_batch;
    if (batch == nullptr || batch->event == nullptr)
        return 0;
    return gles_context_add_inflight_event(ctx, batch->event);
}

uint32_t gles_sync_apply_wait_to_frame(gles_context *ctx, gles_cmd_batch *batch)
{
    // The wait holds back every stream, whichever batch is submitted next.
    (void)batch;
    cmar_event *event = ctx->fence_record != nullptr ? ctx->fence_record->server_wait_event : nullptr;
    // All early exits come before the retain below, so none of them can leave a reference behind.
    if (event == nullptr || ctx->frame_state == nullptr || ctx->frame_state->queue == nullptr)
        return 0;
    // The queue takes over the reference made here; the context keeps its own.
    cmar_event_retain(event);
    // The mask has one bit per stream: with three streams, 1 shifted left by 3 minus 1 is 7, or
    // binary 111.
    return gfx_queue_add_external_wait(ctx->frame_state->queue, event, (1u << GFX_QUEUE_STREAMS) - 1u, 0);
}

// Turns the crop rectangle from texels into normalised coordinates of the first image. On a 256 by
// 128 image, the rectangle 64, 32, 128, 64 gives x from 0.25 to 0.75 and y from 0.25 to 0.75.
void gles1_texture_get_crop_coords(gles_context *ctx, gles_texture_kind kind, uint32_t unit, float out[8])
{
    // Cleared first so that each early return leaves eight zeros instead of unset values.
    memset(out, 0, 8 * sizeof(float));
    gles_texture *t = gles_texture_get_bound(ctx, kind, unit);
    if (t == nullptr || t->images == nullptr || t->level_count == 0 || t->layer_count == 0 || t->images[0] == nullptr ||
        t->images[0]->surface == nullptr)
        return;
    uint32_t width = t->images[0]->width;
    uint32_t height = t->images[0]->height;
    // An EGL image samples its crop region.
    if ((t->flags & GLES_TEXTURE_FLAG_EGL_CROP) != 0)
        gles_texture_get_crop_size(t, &width, &height);
    // Tested after the EGL crop may have replaced the size, and before the divisions below.
    if (width == 0 || height == 0)
        return;
    const float sx = 1.0f / static_cast<float>(width);
    const float sy = 1.0f / static_cast<float>(height);
    const float x0 = static_cast<float>(t->crop_rect[0]) * sx;
    const float y0 = static_cast<float>(t->crop_rect[1]) * sy;
    // Position and extent are added as integers and then scaled. A negative extent puts the second
    // edge before the first: y 64 with height -64 on a 64-texel image gives y0 = 1 and y1 = 0, an
    // upside-down picture.
    const float x1 = static_cast<float>(t->crop_rect[0] + t->crop_rect[2]) * sx;
    const float y1 = static_cast<float>(t->crop_rect[1] + t->crop_rect[3]) * sy;
    // Both points of the x0 edge come first, then both of the x1 edge, an order in which four
    // corners form a triangle strip.
    const float corners[8] = {x0, y0, x0, y1, x1, y0, x1, y1};
    memcpy(out, corners, sizeof(corners));
}

// Elsewhere glesp_set_protected checks the value and then drops it without an error, and glesp_get
// answers 0.
bool gles_context_is_protected(const gles_context *ctx)
{
    // The creator's byte: EGL's contexts pass 0, so only a context made
    // protected by its creator takes GL_TEXTURE_PROTECTED_EXT.
    return ctx->creator_flag != 0;
}
