// OpenGL ES 1.1 fog, point size and point parameters, shade model, user
// clip plane 0, the hints and the fixed-point alpha function and logic-op
// check. Each setter keeps the half copies the generated shaders read and
// the program-key bits that depend on it up to date.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <math.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"

namespace {

// Turns the application's fog, point, clip-plane, shading and hint calls into stored state.
// Derived values such as the fog scale and the clip sign are worked out when a setting changes and
// stored as halves in the constant blocks, and the key bits that select shaders are adjusted with
// them. The fixed-point fog, clip-plane and alpha calls convert their values and join the float
// path, while point sizes also keep a 16.16 copy. Arguments are checked before the state they
// would change is written.
const float kLog2E = 1.442695f;
// Both factors change base e to base 2, as e^-x = 2^(-x * log2 e). Squared exponential fog squares
// the scaled distance, so it takes the square root: 1.2011224 squared is about 1.442695.
const float kSqrtLog2E = 1.2011224f;

// The fog scale from the current mode, density, start and end.
void glesp_update_fog_scale(gles1_fixed_state *ff)
{
    // Linear fog is (end - z) / (end - start), split into this scale and the offset below. Start
    // 10 and end 30 give -0.05 and 1.5, so z = 20 yields 20 * -0.05 + 1.5 = 0.5. Equal start and
    // end take fixed values, -1 here and 0 for the offset, to avoid dividing by zero.
    float scale;
    if (ff->fog_mode == GLES1_FOG_EXP)
        scale = ff->fog_density * kLog2E;
    else if (ff->fog_mode == GLES1_FOG_EXP2)
        scale = ff->fog_density * kSqrtLog2E;
    else
        scale = ff->fog_end == ff->fog_start ? -1.0f : -1.0f / (ff->fog_end - ff->fog_start);
    gles1_store_half(ff->constants, GLES1_CB_FOG_SCALE, scale);
}

void glesp_update_fog_offset(gles1_fixed_state *ff)
{
    // Does not depend on the mode, so a mode change has to refresh only the scale.
    float offset = ff->fog_end == ff->fog_start ? 0.0f : ff->fog_end / (ff->fog_end - ff->fog_start);
    gles1_store_half(ff->draw_constants, GLES1_DC_FOG_OFFSET, offset);
}

bool glesp_fog_scalar_pname(GLenum pname)
{
    // GL_FOG_COLOR is left out on purpose: gles_fogfv reads four floats for it, but the scalar
    // calls pass the address of a single one.
    return pname == GL_FOG_DENSITY || pname == GL_FOG_START || pname == GL_FOG_END || pname == GL_FOG_MODE;
}

void glesp_bad_pname(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void glesp_set_fog_mode(gles_context *ctx, float param)
{
    // 0 stands for an unrecognised mode, so the GLES1_FOG codes have to be non-zero.
    uint32_t mode = 0;
    if (param == static_cast<float>(GL_LINEAR))
        mode = GLES1_FOG_LINEAR;
    else if (param == static_cast<float>(GL_EXP))
        mode = GLES1_FOG_EXP;
    else if (param == static_cast<float>(GL_EXP2))
        mode = GLES1_FOG_EXP2;
    if (mode == 0) {
        // A fraction and an unknown mode give the same error.
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (mode == ff->fog_mode)
        return;
    // Stored before the two updates, since both read the mode back from the record.
    ff->fog_mode = mode;
    gles1_fog_update_key(ctx);
    glesp_update_fog_scale(ff);
}

// GL_POINT_DISTANCE_ATTENUATION: the three factors as floats; the key bit
// is clear only for exactly (1, 0, 0), when the size is not attenuated.
void glesp_set_attenuation(gles1_fixed_state *ff, const float *abc)
{
    float *stored = reinterpret_cast<float *>(ff->constants + GLES1_CB_POINT_ATTENUATION);
    for (uint32_t i = 0; i < 3; i++)
        stored[i] = abc[i];
    const bool plain = abc[0] == 1.0f && abc[1] == 0.0f && abc[2] == 0.0f;
    gles1_set_bits(&ff->vertex_key[0], GLES1_VKEY0_POINT_ATTENUATION, plain ? 0u : ~0u);
}

bool glesp_point_scalar_pname(GLenum pname)
{
    return pname == GL_POINT_SIZE_MIN || pname == GL_POINT_SIZE_MAX || pname == GL_POINT_FADE_THRESHOLD_SIZE;
}

bool glesp_plane_checks(gles_context *ctx, GLenum plane, const void *equation, bool output)
{
    // The plane is tested before the pointer, so a call with both wrong reports the plane.
    if (plane != GL_CLIP_PLANE0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PLANE);
        return false;
    }
    return output ? gles_check_output_pointer(ctx, equation) : gles_check_input_pointer(ctx, equation);
}

// The plane into eye space by the inverse transpose of the modelview; a
// singular modelview changes nothing.
void glesp_set_clip_plane(gles_context *ctx, const float *equation)
{
    // Planes need the inverse transpose to stay on the same points. Under a modelview that moves z
    // by 5, the plane (0, 0, 1, 0) becomes (0, 0, 1, -5). The modelview of this moment is used,
    // and later matrix changes leave the stored plane alone.
    cutils_matrix4 inverse;
    if (cutils_matrix4_invert(&inverse, &ctx->modelview_stack[ctx->modelview_depth - 1]) != 0)
        return;
    cutils_matrix4_transpose(&inverse, &inverse);
    cutils_vec4 e = cutils_matrix4_transform_vec4(&inverse, equation[0], equation[1], equation[2], equation[3]);
    gles1_fixed_state *ff = gles1_get_state(ctx);
    const float eye[4] = {e.x, e.y, e.z, e.w};
    const float t = gles1_clip_plane_sign(eye);
    float signed_plane[4];
    // The record keeps the plane as it is for queries, and the constants get it multiplied by the
    // sign, which is stored beside it. The eye plane (0, 0, -2, 1) has sign -1 and is stored there
    // as (0, 0, 2, -1); multiplying by the sign again restores it.
    for (uint32_t i = 0; i < 4; i++) {
        ff->clip_plane[i] = eye[i];
        signed_plane[i] = eye[i] * t;
    }
    gles1_store_halves(ff->constants, GLES1_CB_CLIP_PLANE, signed_plane, 4);
    gles1_store_half(ff->draw_constants, GLES1_DC_CLIP_SIGN, t);
}

} // namespace

// The sign of the largest-magnitude component, the first winning ties, 0
// for the zero plane.
float gles1_clip_plane_sign(const float *e)
{
    // best is the largest magnitude so far and sign belongs to it. The strict comparisons let the
    // earlier component win a tie: (2, -2, 0, 0) gives 1, and (1, -3, 0, 2) gives -1.
    float best = fabsf(e[0]);
    float sign = e[0] > 0.0f ? 1.0f : (e[0] < 0.0f ? -1.0f : 0.0f);
    for (uint32_t i = 1; i < 3; i++) {
        if (e[i] > best) {
            best = e[i];
            sign = 1.0f;
        } else if (e[i] < -best) {
            best = -e[i];
            sign = -1.0f;
        }
    }
    // The fourth component comes last, so its sign can be returned directly without updating best.
    if (e[3] > best)
        return 1.0f;
    if (e[3] < -best)
        return -1.0f;
    return sign;
}

void gles_fogfv(gles_context *ctx, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (pname) {
    case GL_FOG_DENSITY:
        if (params[0] < 0.0f) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
            return;
        }
        ff->fog_density = params[0];
        glesp_update_fog_scale(ff);
        return;
    case GL_FOG_START:
    case GL_FOG_END:
        (pname == GL_FOG_START ? ff->fog_start : ff->fog_end) = params[0];
        // Both values depend on start and end. The offset is refreshed in the exponential modes
        // too, so a later switch to GL_LINEAR finds it current.
        glesp_update_fog_offset(ff);
        glesp_update_fog_scale(ff);
        return;
    case GL_FOG_MODE:
        glesp_set_fog_mode(ctx, params[0]);
        return;
    case GL_FOG_COLOR:
        // All four components are clamped and kept in the record, but only the first three go to
        // the draw constants.
        for (uint32_t i = 0; i < 4; i++)
            ff->fog_color[i] = gles_state_clamp_unit(params[i]);
        gles1_store_halves(ff->draw_constants, GLES1_DC_FOG_COLOR, ff->fog_color, 3);
        return;
    default:
        glesp_bad_pname(ctx);
        return;
    }
}

void gles_fogf(gles_context *ctx, GLenum pname, GLfloat param)
{
    if (!glesp_fog_scalar_pname(pname)) {
        glesp_bad_pname(ctx);
        return;
    }
    gles_fogfv(ctx, pname, &param);
}

void gles_fogx(gles_context *ctx, GLenum pname, GLfixed param)
{
    if (!glesp_fog_scalar_pname(pname)) {
        glesp_bad_pname(ctx);
        return;
    }
    // The mode is an enum, passed as its value.
    float value = pname == GL_FOG_MODE ? static_cast<float>(param) : gles_fixed_to_float(param);
    gles_fogfv(ctx, pname, &value);
}

void gles_fogxv(gles_context *ctx, GLenum pname, const GLfixed *param)
{
    if (!gles_check_input_pointer(ctx, param))
        return;
    // Relies on the fog enums running without a gap from GL_FOG_DENSITY to GL_FOG_COLOR. The test
    // precedes any read through param, since the name decides how many values are there.
    if (pname < GL_FOG_DENSITY || pname > GL_FOG_COLOR) {
        glesp_bad_pname(ctx);
        return;
    }
    // Only the colour has four values; reading four for a scalar name would run past the
    // application's data.
    float values[4] = {};
    if (pname == GL_FOG_MODE)
        values[0] = static_cast<float>(param[0]);
    else
        gles_convert_values(values, GLES_VALUE_FLOAT, param, GLES_VALUE_FIXED, pname == GL_FOG_COLOR ? 4 : 1);
    gles_fogfv(ctx, pname, values);
}

void gles1_fog_update_key(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // The fragment key carries the mode only while fog is on and 0 otherwise, so a mode change
    // with fog off does not alter the key. This has to run both when fog is switched and when its
    // mode changes.
    const bool on = (ff->flags & GLES1_FLAG_FOG) != 0;
    gles1_set_bits(&ff->vertex_key[0], GLES1_VKEY0_FOG, on ? ~0u : 0u);
    gles1_set_bits(&ff->fragment_key[0], GLES1_FKEY0_FOG_MASK, on ? ff->fog_mode << GLES1_FKEY0_FOG_SHIFT : 0u);
}

void gles1_fog_defaults(gles_context *ctx)
{
    // Going through gles_fogfv also fills the derived scale and offset. If the record already
    // holds GL_EXP, the mode call returns early, and the density call still computes the scale.
    const float mode = static_cast<float>(GL_EXP);
    const float density = 1.0f;
    const float start = 0.0f;
    const float end = 1.0f;
    gles_fogfv(ctx, GL_FOG_MODE, &mode);
    gles_fogfv(ctx, GL_FOG_DENSITY, &density);
    gles_fogfv(ctx, GL_FOG_START, &start);
    gles_fogfv(ctx, GL_FOG_END, &end);
}

void gles_point_size(gles_context *ctx, GLfloat size)
{
    // A NaN is refused with the sizes at or below 0: it has no 16.16 form.
    if (!(size > 0.0f)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    ff->point_size = size;
    // Worked out in double and cut off toward zero: 1.5 becomes 98304. A size of 40000 would need
    // 2621440000, more than an int32_t holds, so it is limited to INT32_MAX before the cast, which
    // would otherwise be undefined.
    double fixed = trunc(static_cast<double>(size) * 65536.0);
    ff->point_size_fixed = fixed >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(fixed);
}

void gles_point_sizex(gles_context *ctx, GLfixed size)
{
    float value = gles_fixed_to_float(size);
    if (!(value > 0.0f)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // The 16.16 argument is stored unchanged beside the float, because a float's 24 significant
    // bits cannot hold every 32-bit value.
    ff->point_size = value;
    ff->point_size_fixed = size;
}

void gles_point_parameterfv(gles_context *ctx, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // The scalar names use one value and the attenuation three, so the name decides how much of
    // params is read.
    if (glesp_point_scalar_pname(pname))
        gles1_point_parameter(ctx, pname, params[0]);
    else if (pname == GL_POINT_DISTANCE_ATTENUATION)
        glesp_set_attenuation(gles1_get_state(ctx), params);
    else
        glesp_bad_pname(ctx);
}

void gles_point_parameterx(gles_context *ctx, GLenum pname, GLfixed param)
{
    float value = gles_fixed_to_float(param);
    gles1_point_parameter(ctx, pname, value);
    // The 16.16 copy is the application's value itself, not a round trip.
    if (!glesp_point_scalar_pname(pname) || value < 0.0f)
        return;
    // Written after gles1_point_parameter so that the exact value is the one that remains. Names
    // other than the three scalars and negative values have already left above.
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (pname == GL_POINT_SIZE_MIN)
        ff->point_size_min_fixed = param;
    else if (pname == GL_POINT_SIZE_MAX)
        ff->point_size_max_fixed = param;
    else
        ff->point_fade_threshold_fixed = param;
}

void gles_point_parameterxv(gles_context *ctx, GLenum pname, const GLfixed *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // The attenuation needs three converted values, which the single-value call below cannot
    // carry.
    if (pname == GL_POINT_DISTANCE_ATTENUATION) {
        float abc[3];
        gles_convert_values(abc, GLES_VALUE_FLOAT, params, GLES_VALUE_FIXED, 3);
        glesp_set_attenuation(gles1_get_state(ctx), abc);
        return;
    }
    gles1_point_parameter(ctx, pname, gles_fixed_to_float(params[0]));
}

void gles1_point_defaults(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // Written directly and not through gles_point_size, so both forms are set here: 0x10000 is 1.0
    // in 16.16.
    ff->point_size = 1.0f;
    ff->point_size_fixed = 0x10000;
    gles1_point_parameter(ctx, GL_POINT_SIZE_MIN, 0.0f);
    gles1_point_parameter(ctx, GL_POINT_SIZE_MAX, 1024.0f);
    gles1_point_parameter(ctx, GL_POINT_FADE_THRESHOLD_SIZE, 1.0f);
    // This is the one combination that leaves the attenuation bit of the vertex key clear.
    const float attenuation[3] = {1.0f, 0.0f, 0.0f};
    glesp_set_attenuation(ff, attenuation);
}

void gles_shade_model(gles_context *ctx, GLenum mode)
{
    if (mode != GL_FLAT && mode != GL_SMOOTH) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    // The shade model is kept only as a key bit, so a change takes effect when the next draw looks
    // up its fragment shader.
    gles1_set_bits(&gles1_get_state(ctx)->fragment_key[0], GLES1_FKEY0_FLAT_SHADE, mode == GL_FLAT ? ~0u : 0u);
}

void gles_clip_planef(gles_context *ctx, GLenum p, const GLfloat *eqn)
{
    if (glesp_plane_checks(ctx, p, eqn, false))
        glesp_set_clip_plane(ctx, eqn);
}

void gles_clip_planex(gles_context *ctx, GLenum plane, const GLfixed *equation)
{
    if (!glesp_plane_checks(ctx, plane, equation, false))
        return;
    float values[4];
    gles_convert_values(values, GLES_VALUE_FLOAT, equation, GLES_VALUE_FIXED, 4);
    glesp_set_clip_plane(ctx, values);
}

void gles_get_clip_planef(gles_context *ctx, GLenum plane, GLfloat *equation)
{
    if (!glesp_plane_checks(ctx, plane, equation, true))
        return;
    // Gives back the eye-space plane as stored, neither the equation the application passed nor
    // the sign-adjusted copy in the constants.
    const float *stored = gles1_get_state(ctx)->clip_plane;
    for (uint32_t i = 0; i < 4; i++)
        equation[i] = stored[i];
}

void gles_get_clip_planex(gles_context *ctx, GLenum plane, GLfixed *equation)
{
    if (glesp_plane_checks(ctx, plane, equation, true))
        gles_convert_values(equation, GLES_VALUE_FIXED, gles1_get_state(ctx)->clip_plane, GLES_VALUE_FLOAT, 4);
}

void gles1_hint(gles_context *ctx, GLenum target, GLenum mode)
{
    // Tested before the target, so a call with both wrong reports the mode.
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT:
        ctx->perspective_correction_hint = mode;
        return;
    case GL_POINT_SMOOTH_HINT:
        ctx->point_smooth_hint = mode;
        return;
    case GL_LINE_SMOOTH_HINT:
        ctx->line_smooth_hint = mode;
        return;
    case GL_FOG_HINT:
        ctx->fog_hint = mode;
        return;
    case GL_GENERATE_MIPMAP_HINT:
        ctx->generate_mipmap_hint = mode;
        return;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
}

void gles1_hints_init(gles_context *ctx)
{
    ctx->perspective_correction_hint = GL_DONT_CARE;
    ctx->point_smooth_hint = GL_DONT_CARE;
    ctx->line_smooth_hint = GL_DONT_CARE;
    ctx->fog_hint = GL_DONT_CARE;
    ctx->generate_mipmap_hint = GL_DONT_CARE;
}

void gles_alpha_funcx(gles_context *ctx, GLenum func, GLfixed ref)
{
    gles1_alpha_func(ctx, func, gles_fixed_to_float(ref));
}

void gles_logic_op(gles_context *ctx, GLenum opcode)
{
    // One unsigned comparison covers both ends, as the sixteen opcodes are consecutive: a value
    // below GL_CLEAR wraps around, GL_CLEAR - 1 becoming 0xFFFFFFFF, and fails like one above the
    // range.
    if (opcode - GL_CLEAR > 15u) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_OPCODE);
        return;
    }
    gles_state_set_logic_op(ctx, opcode);
}
