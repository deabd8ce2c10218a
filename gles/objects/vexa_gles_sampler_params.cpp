// glSamplerParameter* and glGetSamplerParameter*: every change is made on
// the calling context's instance and mirrored into the shared sampler under
// its mutex; the units where the sampler is bound are re-evaluated when a
// flag that chooses their views changed.

#include <math.h>

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_sampler.h"

namespace {

// The texel-coordinates parameter of the QOR extension.
const uint32_t glesp_texel_coords_pname = 0x8F6A;

// These two values are kept as floats even when the integer calls are used, so both the integer
// setter and the integer getter test for them and convert.
bool glesp_is_lod(uint32_t pname)
{
    return pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD;
}

// Pnames whose values are enumerations or flags.
bool glesp_is_enumerated(uint32_t pname)
{
    // gles_sampler_parameterf hands these pnames to gles_sampler_parameteri, which hands only the
    // LOD pnames back. A pname must not be in both groups, or the two setters would call each
    // other without end.
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC:
    case GL_TEXTURE_SRGB_DECODE_EXT:
    case glesp_texel_coords_pname:
        return true;
    default:
        return false;
    }
}

void glesp_bad_pname(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

// Writes `bits` (within `mask`) into the instance's and the shared flags.
void glesp_write_flags(gles_sampler *sampler, gles_sampler_shared *shared, uint32_t mask, uint32_t bits)
{
    // Bits outside `mask` survive in both words. The caller holds the sampler's lock, as the
    // shared word is written too.
    sampler->flags = (sampler->flags & ~mask) | (bits & mask);
    shared->flags = (shared->flags & ~mask) | (bits & mask);
}

// Reads the record, so it has to run after the setter whose effect it reports. One filter cannot
// decide the bit: with magnification set to GL_NEAREST it stays on while minification is still
// linear.
uint32_t glesp_linear_bit(const gles_sampler *sampler)
{
    return gles_sampler_desc_is_linear(sampler->desc) != 0 ? GLES_SAMPLER_FLAG_LINEAR : 0;
}

// The pnames whose setter takes the value as it is.
struct glesp_enum_setter {
    // The two filters and the compare mode are left out of this table because they also change
    // flags, which the common signature has no way to report.
    uint32_t pname;
    uint8_t (*set)(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror, int32_t value);
};
const glesp_enum_setter glesp_enum_setters[] = {
    {GL_TEXTURE_WRAP_S, gles_sampler_desc_set_wrap_s},
    {GL_TEXTURE_WRAP_T, gles_sampler_desc_set_wrap_t},
    {GL_TEXTURE_WRAP_R, gles_sampler_desc_set_wrap_r},
    {GL_TEXTURE_COMPARE_FUNC, gles_sampler_desc_set_compare_func},
    {GL_TEXTURE_SRGB_DECODE_EXT, gles_sampler_desc_set_srgb_decode},
};

// True means that the pname was found, not that the value was accepted. For a refused value the
// setter has recorded the error and `*changed` is 0, so the caller must not add a pname error.
bool glesp_set_enumerated(gles_context *ctx, gles_sampler *sampler, gles_sampler_shared *shared, uint32_t pname,
                          int32_t value, uint8_t *changed)
{
    for (const glesp_enum_setter &row : glesp_enum_setters) {
        if (row.pname == pname) {
            *changed = row.set(ctx, sampler->desc, shared->desc, value);
            return true;
        }
    }
    return false;
}

// The setters of the float-valued pnames; false for another pname.
bool glesp_set_float(gles_context *ctx, gles_sampler *sampler, gles_sampler_shared *shared, uint32_t pname, float value,
                     uint8_t *changed)
{
    switch (pname) {
    case GL_TEXTURE_MIN_LOD:
        *changed = gles_sampler_desc_set_min_lod(sampler->desc, shared->desc, value);
        return true;
    case GL_TEXTURE_MAX_LOD:
        *changed = gles_sampler_desc_set_max_lod(sampler->desc, shared->desc, value);
        return true;
    // A value above the limit is cut down, not refused: 64 is kept, and read back, as 16.
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        // Written as a negation so that NaN, which fails every ordered comparison, is refused
        // together with values below 1.
        if (!(value >= 1.0f)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
            // The pname was known, hence true. `*changed` is not written on this path, so callers
            // start it at 0.
            return true;
        }
        *changed = gles_sampler_desc_set_max_anisotropy(sampler->desc, shared->desc,
                                                        fminf(value, gles_sampler_max_anisotropy_limit()));
        return true;
    default:
        return false;
    }
}

// Answers of glGetSamplerParameteriv besides the border colour and the LOD
// values, from a locked, refreshed instance; false for another pname.
bool glesp_get_int(const gles_sampler *sampler, uint32_t pname, int32_t *out)
{
    // Mipmap use and the compare mode are read from the instance's flags, which
    // gles_sampler_parameteri keeps in step with the setters.
    return gles_sampler_desc_get_param(sampler->desc, pname,
                                       (sampler->flags & GLES_SAMPLER_FLAG_MIPMAPPED) != 0 ? 1 : 0,
                                       (sampler->flags & GLES_SAMPLER_FLAG_COMPARE) != 0 ? 1 : 0, out);
}

// The kinds of border colour the vector setters give.
const uint32_t glesp_border_float = 0;
const uint32_t glesp_border_int = 1;
const uint32_t glesp_border_signed = 2;
const uint32_t glesp_border_unsigned = 3;

// `kind` also fixes the type `params` is read as, always four values. The order is get, lock,
// change, unlock, release; with no sampler there is nothing to undo. No flag changes here, so no
// unit needs another look.
void glesp_set_border(gles_context *ctx, uint32_t name, const void *params, uint32_t kind)
{
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    if (sampler == nullptr)
        return;
    gles_sampler_shared *shared = nullptr;
    gles_sampler_lock(sampler, &shared);
    // Needs no starting value: the last branch takes every remaining kind, so one of the four
    // assigns it.
    uint8_t changed;
    if (kind == glesp_border_float)
        changed = gles_border_color_set_float(sampler->border_colour, shared->border_colour, sampler->desc,
                                              shared->desc, static_cast<const float *>(params));
    else if (kind == glesp_border_int)
        changed = gles_border_color_set_int(sampler->border_colour, shared->border_colour, sampler->desc, shared->desc,
                                            static_cast<const int32_t *>(params));
    else if (kind == glesp_border_signed)
        changed = gles_border_color_set_signed(sampler->border_colour, shared->border_colour, sampler->desc,
                                               shared->desc, static_cast<const uint32_t *>(params));
    else
        changed = gles_border_color_set_unsigned(sampler->border_colour, shared->border_colour, sampler->desc,
                                                 shared->desc, static_cast<const uint32_t *>(params));
    gles_sampler_unlock(sampler, changed);
    gles_sampler_release(sampler);
}

// The as-set float values; false for another pname.
bool glesp_get_float(const gles_sampler *sampler, uint32_t pname, float *out)
{
    // Anisotropy is answered here with its fraction, 2.5 as 2.5, while the integer query through
    // glesp_get_int gives 2.
    switch (pname) {
    case GL_TEXTURE_MIN_LOD:
        *out = gles_sampler_desc_get_min_lod(sampler->desc);
        return true;
    case GL_TEXTURE_MAX_LOD:
        *out = gles_sampler_desc_get_max_lod(sampler->desc);
        return true;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        *out = gles_sampler_desc_get_max_anisotropy(sampler->desc);
        return true;
    default:
        return false;
    }
}

// glGetSamplerParameteriv after its pointer check; every getter shares it
// for the border colour (its four words as stored) and the enumerations.
void glesp_get_parameteriv(gles_context *ctx, uint32_t name, uint32_t pname, int32_t *out)
{
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    if (sampler == nullptr)
        return;
    // Null, because a query needs only the instance and never writes the shared sampler.
    gles_sampler_lock(sampler, nullptr);
    // Holds an LOD bound on its way to an integer. The LOD test comes before glesp_get_float so
    // that anisotropy, which that function also knows, goes on to glesp_get_int.
    float value = 0.0f;
    if (pname == GL_TEXTURE_BORDER_COLOR)
        gles_border_color_copy(sampler->border_colour, reinterpret_cast<uint32_t *>(out));
    else if (glesp_is_lod(pname) && glesp_get_float(sampler, pname, &value))
        gles_convert_values(out, GLES_VALUE_INT, &value, GLES_VALUE_FLOAT, 1);
    else if (!glesp_get_int(sampler, pname, out))
        glesp_bad_pname(ctx);
    // 0, as a query changes nothing.
    gles_sampler_unlock(sampler, 0);
    gles_sampler_release(sampler);
}

// Every vector setter: the border colour of its kind, else its first value
// as the scalar setter of its type takes it.
void glesp_set_vector(gles_context *ctx, GLuint name, GLenum pname, const void *params, uint32_t kind)
{
    // Comes first, before the name is looked up and before anything is read through `params`.
    if (!gles_check_input_pointer(ctx, params))
        return;
    // Only the border colour reads four values; the other pnames read the first one, so a single
    // element is enough for them.
    if (pname == GL_TEXTURE_BORDER_COLOR)
        glesp_set_border(ctx, name, params, kind);
    else if (kind == glesp_border_float)
        gles_sampler_parameterf(ctx, name, pname, *static_cast<const GLfloat *>(params));
    else
        gles_sampler_parameteri(ctx, name, pname, *static_cast<const GLint *>(params));
}

} // namespace

void gles_sampler_parameteri(gles_context *ctx, GLuint name, GLenum pname, GLint value)
{
    // Forwarded before the sampler is taken, so the lookup and the lock happen once, in
    // gles_sampler_parameterf.
    if (glesp_is_lod(pname)) {
        float converted = 0.0f;
        gles_convert_values(&converted, GLES_VALUE_FLOAT, &value, GLES_VALUE_INT, 1);
        gles_sampler_parameterf(ctx, name, pname, converted);
        return;
    }
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    if (sampler == nullptr)
        return;
    gles_sampler_shared *shared = nullptr;
    gles_sampler_lock(sampler, &shared);
    // Taken under the lock and before any setter runs, so that the comparison after the switch
    // shows just this call's flag changes.
    const uint32_t before = sampler->flags;
    uint8_t changed = 0;
    uint8_t compare = 0;
    uint8_t mipmaps = 0;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        changed = gles_sampler_desc_set_mag_filter(ctx, sampler->desc, shared->desc, value);
        // After a refused value the record is as it was, so this writes the same bit again.
        glesp_write_flags(sampler, shared, GLES_SAMPLER_FLAG_LINEAR, glesp_linear_bit(sampler));
        break;
    case GL_TEXTURE_MIN_FILTER:
        // Loaded with the present setting because gles_sampler_desc_set_min_filter leaves it alone
        // on a bad value; starting from 0 would then clear the mipmap flag on an error.
        mipmaps = (sampler->flags & GLES_SAMPLER_FLAG_MIPMAPPED) != 0 ? 1 : 0;
        changed = gles_sampler_desc_set_min_filter(ctx, sampler->desc, shared->desc, value, &mipmaps);
        glesp_write_flags(sampler, shared, GLES_SAMPLER_FLAG_LINEAR | GLES_SAMPLER_FLAG_MIPMAPPED,
                          glesp_linear_bit(sampler) | (mipmaps != 0 ? GLES_SAMPLER_FLAG_MIPMAPPED : 0));
        break;
    case glesp_texel_coords_pname:
        changed = gles_sampler_desc_set_texel_coords(sampler->desc, shared->desc, value);
        break;
    // Goes through the float setter for its range check and clamp: 0 is refused as an invalid
    // value and 64 becomes 16.
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        (void)glesp_set_float(ctx, sampler, shared, pname, static_cast<float>(value), &changed);
        break;
    case GL_TEXTURE_COMPARE_MODE:
        // The compare mode lives in the flags alone, so `changed` stays 0 here and the flag
        // comparison below has to report it.
        if (gles_sampler_parse_compare_mode(ctx, &compare, value))
            glesp_write_flags(sampler, shared, GLES_SAMPLER_FLAG_COMPARE, compare != 0 ? GLES_SAMPLER_FLAG_COMPARE : 0);
        break;
    default:
        if (!glesp_set_enumerated(ctx, sampler, shared, pname, value, &changed))
            glesp_bad_pname(ctx);
        break;
    }
    // The exclusive or leaves the bits that differ, and the mask keeps those that matter for
    // views. Setting a flag to the value it already had gives 0.
    const uint32_t flips = (before ^ sampler->flags) & GLES_SAMPLER_FLAG_VIEW_BITS;
    // A flag change is a change too: other contexts choose their units'
    // views from these flags, the compare mode included.
    gles_sampler_unlock(sampler, changed != 0 || flips != 0 ? 1 : 0);
    // Runs after the unlock but before the release, so the reference from gles_sampler_get still
    // holds the sampler.
    if (flips != 0)
        gles_sampler_revalidate_units(ctx, sampler);
    gles_sampler_release(sampler);
}

// Takes LOD and anisotropy itself and passes enumerations on as integers. Those it handles touch
// no flags, so unlike the integer setter it never re-evaluates units.
void gles_sampler_parameterf(gles_context *ctx, GLuint name, GLenum pname, GLfloat value)
{
    if (glesp_is_enumerated(pname)) {
        // Truncated toward zero; values beyond the integers saturate.
        const float t = truncf(value);
        // NaN differs from itself and becomes 0. As a float, 2147483647 rounds up to 2147483648,
        // so the test catches each value too large for the cast, which would be undefined for
        // them. 9729.9 becomes 9729, GL_LINEAR.
        const GLint converted = !(t == t)             ? 0
                                : t >= 2147483647.0f  ? 2147483647
                                : t <= -2147483648.0f ? INT32_MIN
                                                      : static_cast<GLint>(t);
        gles_sampler_parameteri(ctx, name, pname, converted);
        return;
    }
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    if (sampler == nullptr)
        return;
    gles_sampler_shared *shared = nullptr;
    gles_sampler_lock(sampler, &shared);
    // Has to start at 0: an unknown pname or a refused anisotropy leaves it unwritten, and the
    // unlock below then reports no change.
    uint8_t changed = 0;
    if (!glesp_set_float(ctx, sampler, shared, pname, value, &changed))
        glesp_bad_pname(ctx);
    gles_sampler_unlock(sampler, changed);
    gles_sampler_release(sampler);
}

void gles_sampler_parameteriv(gles_context *ctx, GLuint name, GLenum pname, const GLint *params)
{
    // This kind has border integers scaled to the unit range, while other pnames pass their first
    // integer to gles_sampler_parameteri.
    glesp_set_vector(ctx, name, pname, params, glesp_border_int);
}

void gles_sampler_parameterfv(gles_context *ctx, GLuint name, GLenum pname, const GLfloat *params)
{
    glesp_set_vector(ctx, name, pname, params, glesp_border_float);
}

void gles_sampler_parameter_iiv(gles_context *ctx, GLuint name, GLenum pname, const GLint *params)
{
    // The pairing the texture entries use: Iiv with the unsigned tag.
    glesp_set_vector(ctx, name, pname, params, glesp_border_unsigned);
}

void gles_sampler_parameter_iuiv(gles_context *ctx, GLuint name, GLenum pname, const GLuint *params)
{
    glesp_set_vector(ctx, name, pname, params, glesp_border_signed);
}

void gles_get_sampler_parameteriv(gles_context *ctx, GLuint name, GLenum pname, GLint *params)
{
    // The getter writes through `params` without a test of its own, so the check has to come
    // first.
    if (gles_check_output_pointer(ctx, params))
        glesp_get_parameteriv(ctx, name, pname, params);
}

void gles_get_sampler_parameterfv(gles_context *ctx, GLuint name, GLenum pname, GLfloat *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    // Enumerations are fetched as integers and converted by value, so GL_LINEAR arrives as 9729.0
    // and not as the bits of the integer.
    if (glesp_is_enumerated(pname)) {
        GLint answer = 0;
        glesp_get_parameteriv(ctx, name, pname, &answer);
        gles_convert_values(params, GLES_VALUE_FLOAT, &answer, GLES_VALUE_INT, 1);
        return;
    }
    // The four stored words are copied with no conversion, so a colour that was set as floats
    // comes back bit for bit.
    if (pname == GL_TEXTURE_BORDER_COLOR) {
        glesp_get_parameteriv(ctx, name, pname, reinterpret_cast<GLint *>(params));
        return;
    }
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    if (sampler == nullptr)
        return;
    gles_sampler_lock(sampler, nullptr);
    // LOD bounds and anisotropy remain at this point and are returned as set, even where the
    // effective bounds in the record differ; any other pname is an error.
    if (!glesp_get_float(sampler, pname, params))
        glesp_bad_pname(ctx);
    gles_sampler_unlock(sampler, 0);
    gles_sampler_release(sampler);
}

void gles_get_sampler_parameter_iiv(gles_context *ctx, GLuint name, GLenum pname, GLint *params)
{
    if (gles_check_output_pointer(ctx, params))
        glesp_get_parameteriv(ctx, name, pname, params);
}

void gles_get_sampler_parameter_iuiv(gles_context *ctx, GLuint name, GLenum pname, GLuint *params)
{
    // Signed and unsigned integers of one size may alias, so the shared getter can write the words
    // directly into the caller's array.
    if (gles_check_output_pointer(ctx, params))
        glesp_get_parameteriv(ctx, name, pname, reinterpret_cast<GLint *>(params));
}
