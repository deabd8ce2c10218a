// OpenGL ES 1.1 texture environments of the eight units (modes, the
// GL_COMBINE combiner, scales, colour, point-sprite coordinates) and the
// GL_OES_texture_cube_map coordinate generation. Enum values are kept as
// small codes the program key packs; the getters map them back.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <math.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// GL enum of each code, the code being the index.
const uint32_t kEnvModes[] = {GL_REPLACE, GL_ADD, GL_MODULATE, GL_DECAL, GL_BLEND, GL_COMBINE};
// The order matters twice: the index is the stored code, so GL_ADD is kept as 2, and the two dot
// products must stay last because the alpha combiner searches only the entries before them.
const uint32_t kCombineFunctions[] = {GL_REPLACE,     GL_MODULATE, GL_ADD,      GL_ADD_SIGNED,
                                      GL_INTERPOLATE, GL_SUBTRACT, GL_DOT3_RGB, GL_DOT3_RGBA};
const uint32_t kCombineAlphaCount = 6; // the functions without the two dot products
// Must stay the index of GL_MODULATE in kCombineFunctions, as GLES1_ENV_MODE_MODULATE (2) must
// stay its index in kEnvModes; the defaults store both codes without a lookup.
const uint32_t kCombineModulate = 1;
const uint32_t kSources[] = {GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR, GL_PREVIOUS};
// The two colour operands come first so that the alpha operands, which exclude them, can be
// searched from kOperandSrcAlpha on.
const uint32_t kOperands[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
const uint32_t kSourceTexture = 0;
const uint32_t kSourceConstant = 1;
const uint32_t kSourcePrevious = 3;
const uint32_t kOperandSrcColor = 0;
const uint32_t kOperandSrcAlpha = 2;

// The code of `value` in table[first..count), or false.
bool glesp_code_of(const uint32_t *table, uint32_t first, uint32_t count, uint32_t value, uint32_t *code)
{
    // The code is the index in the whole table, not the distance from first:
    // GL_ONE_MINUS_SRC_ALPHA searched in kOperands from 2 gives 3. On failure *code stays
    // unwritten, so callers must not use it.
    for (uint32_t i = first; i < count; i++) {
        if (table[i] == value) {
            *code = i;
            return true;
        }
    }
    return false;
}

// The result is always a valid index into texture_env. The active unit can lie beyond the eight
// fixed-function units; unit 12, for instance, selects environment 0.
uint32_t glesp_active_unit(gles_context *ctx)
{
    uint32_t unit = gles_get_active_texture_unit(ctx);
    return unit < GLES1_TEXTURE_UNITS ? unit : 0;
}

// The pointer leads into the context's own record, so writes through it take effect at once. The
// record is not tested for null: a context without fixed-function state must not get here.
gles1_texture_env *glesp_active_env(gles_context *ctx)
{
    return &gles1_get_state(ctx)->texture_env[glesp_active_unit(ctx)];
}

void glesp_bad_param(gles_context *ctx, uint32_t error)
{
    gles_set_error(ctx, error, GLES_MESSAGE_BAD_PARAM);
}

// GL_TEXTURE, GL_TEXTURE0 + k, GL_CONSTANT, GL_PRIMARY_COLOR or GL_PREVIOUS.
bool glesp_source_of(uint32_t value, uint32_t *source, int8_t *unit)
{
    // A numbered unit and plain GL_TEXTURE share the source code 0, and only the unit tells them
    // apart: GL_TEXTURE0 + 3 gives source 0 with unit 3, GL_TEXTURE gives source 0 with unit -1.
    if (value >= GL_TEXTURE0 && value < GL_TEXTURE0 + GLES1_TEXTURE_UNITS) {
        *source = kSourceTexture;
        *unit = static_cast<int8_t>(value - GL_TEXTURE0);
        return true;
    }
    *unit = -1;
    return glesp_code_of(kSources, 0, 4, value, source);
}

// The inverse of glesp_source_of. The unit is tested first because a value of 0 or more means that
// a numbered texture was set, and the getter must return that same enum.
uint32_t glesp_source_enum(uint32_t source, int8_t unit)
{
    if (unit >= 0)
        return GL_TEXTURE0 + static_cast<uint32_t>(unit);
    return kSources[source & 3];
}

// Both clamped to [0, 1] (a NaN as 0), as floats and as halves of the unit's
// draw constants.
void glesp_set_env_color(gles_context *ctx, const float *rgba)
{
    uint32_t unit = glesp_active_unit(ctx);
    gles1_fixed_state *ff = gles1_get_state(ctx);
    float *color = ff->texture_env[unit].env_color;
    // A NaN fails the first comparison and so ends as 0; writing the test the other way round
    // would let it through.
    for (uint32_t i = 0; i < 4; i++)
        color[i] = rgba[i] > 0.0f ? (rgba[i] < 1.0f ? rgba[i] : 1.0f) : 0.0f;
    // Four halves take 8 bytes, so unit 2 fills bytes 16 to 23, and the eight units end at byte
    // 64, where the current colour begins.
    gles1_store_halves(ff->draw_constants, GLES1_DC_ENV_COLOR + 8 * unit, color, 4);
}

// The value truncated toward zero, saturated to the int range; false when
// that is not the value (NaN included).
bool glesp_truncate(float value, int32_t *out)
{
    // Double holds both limits exactly, which float cannot. 2.75 gives 2 and false, -2147483648.0
    // gives INT32_MIN and true, and 2147483648.0 gives INT32_MAX and false. A NaN fails every
    // comparison, so it gives INT32_MIN and false.
    double d = static_cast<double>(value);
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        *out = d > 0.0 ? INT32_MAX : INT32_MIN;
        return false;
    }
    *out = static_cast<int32_t>(d);
    // The round trip is exact for any int32 in a double, so a difference can only come from a
    // dropped fraction.
    return static_cast<double>(*out) == d;
}

// What a getter reads: numbers convert to the destination type, colours to
// unit-scaled integers for the integer getter, enums stay raw but for the
// float getter.
enum glesp_value_kind { GLESP_NUMBER, GLESP_COLOR, GLESP_ENUM };
// Enums travel as floats without loss because a float holds every integer up to 2^24 exactly, and
// the enums here are far smaller: GL_COMBINE is 34160.
struct glesp_env_value {
    glesp_value_kind kind;
    uint32_t count;
    float values[4];
};

// 0 after reporting the target or pname.
uint32_t glesp_read_env(gles_context *ctx, GLenum target, GLenum pname, glesp_env_value *out)
{
    const gles1_texture_env *env = glesp_active_env(ctx);
    // Preset for the common case, so the enum branches only have to choose value and fall out of
    // the switch. Numbers and colours change the kind and return early.
    out->kind = GLESP_ENUM;
    out->count = 1;
    if (target == GL_POINT_SPRITE_OES) {
        if (pname != GL_COORD_REPLACE_OES) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
            return 0;
        }
        out->kind = GLESP_NUMBER;
        out->values[0] = env->coord_replace != 0 ? 1.0f : 0.0f;
        return 1;
    }
    if (target != GL_TEXTURE_ENV) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return 0;
    }
    uint32_t value;
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        // The remainder and the masks below keep the index inside the table whatever code is
        // stored; each matches its table's length of 6, 8 or 4.
        value = kEnvModes[env->env_mode % 6];
        break;
    case GL_COMBINE_RGB:
        value = kCombineFunctions[env->combine_rgb & 7];
        break;
    case GL_COMBINE_ALPHA:
        value = kCombineFunctions[env->combine_alpha & 7];
        break;
    case GL_SRC0_RGB:
    case GL_SRC1_RGB:
    case GL_SRC2_RGB: {
        // The three source enums are consecutive, so the difference is the argument number:
        // GL_SRC2_RGB reads sources[2]. The alpha sources and both operand groups work the same
        // way.
        const gles1_combiner_source &s = env->sources[pname - GL_SRC0_RGB];
        value = glesp_source_enum(s.rgb_source, s.rgb_source_unit);
        break;
    }
    case GL_SRC0_ALPHA:
    case GL_SRC1_ALPHA:
    case GL_SRC2_ALPHA: {
        const gles1_combiner_source &s = env->sources[pname - GL_SRC0_ALPHA];
        value = glesp_source_enum(s.alpha_source, s.alpha_source_unit);
        break;
    }
    case GL_OPERAND0_RGB:
    case GL_OPERAND1_RGB:
    case GL_OPERAND2_RGB:
        value = kOperands[env->sources[pname - GL_OPERAND0_RGB].rgb_operand & 3];
        break;
    case GL_OPERAND0_ALPHA:
    case GL_OPERAND1_ALPHA:
    case GL_OPERAND2_ALPHA:
        value = kOperands[env->sources[pname - GL_OPERAND0_ALPHA].alpha_operand & 3];
        break;
    case GL_RGB_SCALE:
    case GL_ALPHA_SCALE:
        out->kind = GLESP_NUMBER;
        out->values[0] = pname == GL_RGB_SCALE ? env->rgb_scale : env->alpha_scale;
        return 1;
    case GL_TEXTURE_ENV_COLOR:
        out->kind = GLESP_COLOR;
        out->count = 4;
        // These are the stored values, already clamped by glesp_set_env_color, so a component set
        // as 1.5 reads back as 1.0.
        for (uint32_t i = 0; i < 4; i++)
            out->values[i] = env->env_color[i];
        return 4;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return 0;
    }
    out->values[0] = static_cast<float>(value);
    return 1;
}

// The coordinate and pname checks of every texgen form; false after
// reporting.
bool glesp_texgen_names(gles_context *ctx, GLenum coord, GLenum pname)
{
    // The coordinate is tested before the pname and the first failure returns, so a call with both
    // wrong reports one error.
    if (coord != GL_TEXTURE_GEN_STR_OES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_COORD);
        return false;
    }
    if (pname != GL_TEXTURE_GEN_MODE_OES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    return true;
}

void glesp_tex_gen(gles_context *ctx, GLenum coord, GLenum pname, uint32_t value)
{
    // The names are checked before the value, and the mode is stored only after both pass, so a
    // refused call leaves texgen_mode as it was.
    if (!glesp_texgen_names(ctx, coord, pname))
        return;
    uint32_t mode;
    if (value == GL_NORMAL_MAP_OES) {
        mode = 1;
    } else if (value == GL_REFLECTION_MAP_OES) {
        mode = GLES1_TEXGEN_REFLECTION_MAP;
    } else {
        glesp_bad_param(ctx, GLES_ERROR_INVALID_ENUM);
        return;
    }
    glesp_active_env(ctx)->texgen_mode = mode;
}

// The float forms: a value with a fraction is refused before any other
// check; an integral one outside the enum range is no mode.
void glesp_tex_gen_float(gles_context *ctx, GLenum coord, GLenum pname, float param)
{
    // A NaN differs from itself and is refused here too. An infinity equals its own truncation and
    // passes on to the range test.
    if (truncf(param) != param) {
        glesp_bad_param(ctx, GLES_ERROR_INVALID_ENUM);
        return;
    }
    // Converting an out-of-range float to uint32_t is undefined, hence the range test. The
    // replacement 0xFFFFFFFF matches neither map enum: -1.0 and infinity end as a bad parameter in
    // glesp_tex_gen, while 34066.0 becomes GL_REFLECTION_MAP_OES.
    uint32_t value = param >= 0.0f && param < 4294967296.0f ? static_cast<uint32_t>(param) : 0xFFFFFFFFu;
    glesp_tex_gen(ctx, coord, pname, value);
}

// The mode enum of the getters, or 0 after reporting (out is then written
// with 0 by the float and fixed getters only).
bool glesp_get_tex_gen(gles_context *ctx, GLenum coord, GLenum pname, const void *params, uint32_t *mode)
{
    if (params == nullptr) {
        glesp_bad_param(ctx, GLES_ERROR_INVALID_VALUE);
        return false;
    }
    if (!glesp_texgen_names(ctx, coord, pname))
        return false;
    *mode = glesp_active_env(ctx)->texgen_mode == 1 ? GL_NORMAL_MAP_OES : GL_REFLECTION_MAP_OES;
    return true;
}

} // namespace

// Except for the environment colour, the other setter forms end here after converting their
// argument. In the switch, return means the call is finished and break means the value was not
// accepted, which leads to the shared error at the end. Nothing is stored before its value has
// been checked.
void gles_tex_envi(gles_context *ctx, GLenum target, GLenum pname, GLint param)
{
    gles1_texture_env *env = glesp_active_env(ctx);
    const uint32_t value = static_cast<uint32_t>(param);
    if (target == GL_POINT_SPRITE_OES) {
        if (pname != GL_COORD_REPLACE_OES) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
            return;
        }
        env->coord_replace = (value & 0xFFu) != 0 ? 1 : 0;
        return;
    }
    if (target != GL_TEXTURE_ENV) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    uint32_t code;
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        if (!glesp_code_of(kEnvModes, 0, 6, value, &code))
            break;
        env->env_mode = code;
        return;
    case GL_COMBINE_RGB:
        if (!glesp_code_of(kCombineFunctions, 0, 8, value, &code))
            break;
        env->combine_rgb = code;
        return;
    case GL_COMBINE_ALPHA:
        // The limit of 6 ends the search before GL_DOT3_RGB (6) and GL_DOT3_RGBA (7), so both are
        // refused for alpha though GL_COMBINE_RGB takes them.
        if (!glesp_code_of(kCombineFunctions, 0, kCombineAlphaCount, value, &code))
            break;
        env->combine_alpha = code;
        return;
    case GL_RGB_SCALE:
    case GL_ALPHA_SCALE:
        // A wrong scale is GLES_ERROR_INVALID_VALUE, unlike the enum parameters, so this case
        // returns instead of breaking to the shared error. The test also catches the -1 that
        // gles_tex_envx passes for a fractional scale.
        if (param != 1 && param != 2 && param != 4) {
            glesp_bad_param(ctx, GLES_ERROR_INVALID_VALUE);
            return;
        }
        (pname == GL_RGB_SCALE ? env->rgb_scale : env->alpha_scale) = static_cast<uint8_t>(param);
        return;
    case GL_SRC0_RGB:
    case GL_SRC1_RGB:
    case GL_SRC2_RGB:
    case GL_SRC0_ALPHA:
    case GL_SRC1_ALPHA:
    case GL_SRC2_ALPHA: {
        int8_t unit;
        if (!glesp_source_of(value, &code, &unit))
            break;
        // The RGB source enums lie below the alpha ones, so one comparison picks the group and its
        // base: GL_SRC1_ALPHA gives sources[1] and the alpha fields.
        const bool rgb = pname <= GL_SRC2_RGB;
        gles1_combiner_source &s = env->sources[pname - (rgb ? GL_SRC0_RGB : GL_SRC0_ALPHA)];
        (rgb ? s.rgb_source : s.alpha_source) = code;
        (rgb ? s.rgb_source_unit : s.alpha_source_unit) = unit;
        return;
    }
    case GL_OPERAND0_RGB:
    case GL_OPERAND1_RGB:
    case GL_OPERAND2_RGB:
        if (!glesp_code_of(kOperands, 0, 4, value, &code))
            break;
        env->sources[pname - GL_OPERAND0_RGB].rgb_operand = code;
        return;
    case GL_OPERAND0_ALPHA:
    case GL_OPERAND1_ALPHA:
    case GL_OPERAND2_ALPHA:
        // The search starts at index 2, so GL_SRC_COLOR and GL_ONE_MINUS_SRC_COLOR are refused,
        // while a hit still gives the code 2 or 3 that the getter looks up in the full table.
        if (!glesp_code_of(kOperands, kOperandSrcAlpha, 4, value, &code))
            break;
        env->sources[pname - GL_OPERAND0_ALPHA].alpha_operand = code;
        return;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // Reached only by the breaks above: the pname was known but its value was not in the table.
    glesp_bad_param(ctx, GLES_ERROR_INVALID_ENUM);
}

void gles_tex_envf(gles_context *ctx, GLenum target, GLenum pname, GLfloat param)
{
    // A fraction is reported, and the truncated value still applied.
    int32_t value;
    // With GL_RGB_SCALE and 2.5 the error is set and gles_tex_envi then stores 2.
    if (!glesp_truncate(param, &value))
        glesp_bad_param(ctx, GLES_ERROR_INVALID_ENUM);
    gles_tex_envi(ctx, target, pname, value);
}

void gles_tex_envx(gles_context *ctx, GLenum target, GLenum pname, GLfixed param)
{
    int32_t value = param;
    // Only the two scales are numbers in 16.16; other values are enums or flags and pass
    // unchanged. 0x20000 becomes 2, while 0x18000 is 1.5 and turns into -1, which gles_tex_envi
    // refuses as an invalid value.
    if (pname == GL_RGB_SCALE || pname == GL_ALPHA_SCALE) {
        float scale;
        gles_convert_values(&scale, GLES_VALUE_FLOAT, &param, GLES_VALUE_FIXED, 1);
        if (!glesp_truncate(scale, &value))
            value = -1;
    }
    gles_tex_envi(ctx, target, pname, value);
}

void gles_tex_envfv(gles_context *ctx, GLenum target, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // Only this pair of target and pname reads four floats; other calls read one. The colour pname
    // with another target goes down the scalar path and is reported there.
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_COLOR)
        glesp_set_env_color(ctx, params);
    else
        gles_tex_envf(ctx, target, pname, params[0]);
}

void gles_tex_enviv(gles_context *ctx, GLenum target, GLenum pname, const GLint *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_COLOR) {
        float rgba[4];
        // Integer colours are unit-scaled, so they are converted as fractions of the integer range
        // and not as whole numbers, which the clamp would flatten to 0 or 1.
        gles_convert_values(rgba, GLES_VALUE_FLOAT, params, GLES_VALUE_UNIT_INT, 4);
        glesp_set_env_color(ctx, rgba);
    } else {
        gles_tex_envi(ctx, target, pname, params[0]);
    }
}

void gles_tex_envxv(gles_context *ctx, GLenum target, GLenum pname, const GLfixed *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_COLOR) {
        float rgba[4];
        // The colour is true 16.16, so 0x8000 is read as 0.5.
        gles_convert_values(rgba, GLES_VALUE_FLOAT, params, GLES_VALUE_FIXED, 4);
        glesp_set_env_color(ctx, rgba);
    } else {
        gles_tex_envx(ctx, target, pname, params[0]);
    }
}

void gles_get_tex_envfv(gles_context *ctx, GLenum target, GLenum pname, GLfloat *params)
{
    glesp_env_value v;
    // The pointer check runs first and short-circuits the read, so a failing call stops at the
    // first problem and leaves params untouched.
    if (!gles_check_output_pointer(ctx, params) || glesp_read_env(ctx, target, pname, &v) == 0)
        return;
    for (uint32_t i = 0; i < v.count; i++)
        params[i] = v.values[i];
}

void gles_get_tex_enviv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    glesp_env_value v;
    if (!gles_check_output_pointer(ctx, params) || glesp_read_env(ctx, target, pname, &v) == 0)
        return;
    // Enums skip the conversion. Numbers go to plain integers and colours to unit-scaled ones, so
    // the kind set by glesp_read_env decides the result.
    if (v.kind == GLESP_ENUM)
        params[0] = static_cast<GLint>(v.values[0]);
    else
        gles_convert_values(params, v.kind == GLESP_COLOR ? GLES_VALUE_UNIT_INT : GLES_VALUE_INT, v.values,
                            GLES_VALUE_FLOAT, v.count);
}

void gles_get_tex_envxv(gles_context *ctx, GLenum target, GLenum pname, GLfixed *params)
{
    glesp_env_value v;
    if (!gles_check_output_pointer(ctx, params) || glesp_read_env(ctx, target, pname, &v) == 0)
        return;
    // Enums are returned unscaled: as 16.16, GL_COMBINE (34160) would need 34160 * 65536, which
    // exceeds the 32-bit signed range.
    if (v.kind == GLESP_ENUM)
        params[0] = static_cast<GLfixed>(v.values[0]);
    else
        gles_convert_values(params, GLES_VALUE_FIXED, v.values, GLES_VALUE_FLOAT, v.count);
}

void gles_tex_genf_oes(gles_context *ctx, GLenum coord, GLenum pname, GLfloat param)
{
    glesp_tex_gen_float(ctx, coord, pname, param);
}

void gles_tex_genfv_oes(gles_context *ctx, GLenum coord, GLenum pname, const GLfloat *params)
{
    if (params == nullptr) {
        glesp_bad_param(ctx, GLES_ERROR_INVALID_VALUE);
        return;
    }
    glesp_tex_gen_float(ctx, coord, pname, params[0]);
}

void gles_tex_geni_oes(gles_context *ctx, GLenum coord, GLenum pname, GLint param)
{
    // A negative param becomes a large unsigned value, matches neither map enum and is reported as
    // a bad parameter.
    glesp_tex_gen(ctx, coord, pname, static_cast<uint32_t>(param));
}

void gles_tex_geniv_oes(gles_context *ctx, GLenum coord, GLenum pname, const GLint *params)
{
    if (params == nullptr) {
        glesp_bad_param(ctx, GLES_ERROR_INVALID_VALUE);
        return;
    }
    glesp_tex_gen(ctx, coord, pname, static_cast<uint32_t>(params[0]));
}

void gles_tex_genx_oes(gles_context *ctx, GLenum coord, GLenum pname, GLfixed param)
{
    // The mode is an enum: passed as it is, not as 16.16.
    glesp_tex_gen(ctx, coord, pname, static_cast<uint32_t>(param));
}

void gles_tex_genxv_oes(gles_context *ctx, GLenum coord, GLenum pname, const GLfixed *params)
{
    // A NULL array is ignored without an error, unlike the other forms.
    if (params == nullptr)
        return;
    glesp_tex_gen(ctx, coord, pname, static_cast<uint32_t>(params[0]));
}

void gles_get_tex_genfv_oes(gles_context *ctx, GLenum coord, GLenum pname, GLfloat *params)
{
    uint32_t mode;
    // The helper also fails for a null params, so the error branch has to test the pointer again
    // before it writes the 0.
    if (glesp_get_tex_gen(ctx, coord, pname, params, &mode))
        params[0] = static_cast<float>(mode);
    else if (params != nullptr)
        params[0] = 0.0f;
}

void gles_get_tex_geniv_oes(gles_context *ctx, GLenum coord, GLenum pname, GLint *params)
{
    uint32_t mode;
    // On an error params keeps its old content, unlike the float and fixed getters.
    if (glesp_get_tex_gen(ctx, coord, pname, params, &mode))
        params[0] = static_cast<GLint>(mode);
}

void gles_get_tex_genxv_oes(gles_context *ctx, GLenum coord, GLenum pname, GLfixed *params)
{
    uint32_t mode;
    // The mode is written as the raw enum, the same form that gles_tex_genx_oes accepts, so a
    // value read here can be set again unchanged.
    if (glesp_get_tex_gen(ctx, coord, pname, params, &mode))
        params[0] = static_cast<GLfixed>(mode);
    else if (params != nullptr)
        params[0] = 0;
}

void gles1_texture_env_defaults(gles_context *ctx)
{
    // These two lines touch the active unit only; the loop below writes the records directly and
    // so reaches all eight units without changing the active one. It leaves env_color and
    // coord_replace alone, which in a new record are still zero from gles1_state_init.
    glesp_active_env(ctx)->coord_replace = 0;
    gles_tex_envi(ctx, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // Indexed by argument number: argument 0 is the unit's texture, 1 the previous stage and 2 the
    // constant colour. The third RGB operand is source alpha, as GL_INTERPOLATE uses that argument
    // as its blend weight.
    const uint32_t sources[3] = {kSourceTexture, kSourcePrevious, kSourceConstant};
    const uint32_t rgb_operands[3] = {kOperandSrcColor, kOperandSrcColor, kOperandSrcAlpha};
    for (gles1_texture_env &env : ff->texture_env) {
        env.env_mode = GLES1_ENV_MODE_MODULATE;
        env.rgb_scale = 1;
        env.alpha_scale = 1;
        env.combine_rgb = kCombineModulate;
        env.combine_alpha = kCombineModulate;
        for (uint32_t n = 0; n < 3; n++) {
            env.sources[n].rgb_source = sources[n];
            env.sources[n].alpha_source = sources[n];
            // -1 marks plain GL_TEXTURE and the other unnumbered sources. A zero here would make
            // the getters answer GL_TEXTURE0 for all three arguments.
            env.sources[n].rgb_source_unit = -1;
            env.sources[n].alpha_source_unit = -1;
            env.sources[n].rgb_operand = rgb_operands[n];
            env.sources[n].alpha_operand = kOperandSrcAlpha;
        }
        env.texgen_enabled = 0;
        env.texgen_mode = GLES1_TEXGEN_REFLECTION_MAP;
    }
}
