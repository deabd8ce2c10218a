// OpenGL ES 1.1 lights, materials and the light model. What the generated
// shaders read as it stands (emission, light-model ambient, scene colour,
// shininess) goes to the constant block as halves at once; the rest marks
// the lighting for the upload at the next draw. Positions and spot
// directions are taken into eye space by the modelview current when set.

#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Pi / 180. A cutoff of 60 degrees becomes about 1.0472 radians, whose cosine of 0.5 gles_lightf
// stores beside the angle.
const float kDegreesToRadians = 0.017453292f;

// Sets the flag that gles1_lighting_pack clears once it has packed with lighting enabled. Setters
// of values the pack reads (light fields, ambient, diffuse, specular, two-sidedness) have to end
// here, or the packed products keep the old values.
void glesp_mark(gles1_fixed_state *ff)
{
    ff->flags |= GLES1_FLAG_LIGHTING_DIRTY;
}

// The count is in floats, not bytes, and the ranges must not overlap. A count of 0 copies nothing,
// which the float getters rely on after an error.
void glesp_copy(float *dst, const float *src, uint32_t count)
{
    memcpy(dst, src, count * sizeof(float));
}

// emission + material ambient x light-model ambient, red to blue.
void glesp_update_scene_color(gles1_fixed_state *ff)
{
    // With the defaults each channel is 0 + 0.2 * 0.2 = 0.04. The sum depends on three inputs, so
    // the setter of each one has to call this after storing its value. Alpha takes no part.
    float scene[3];
    for (uint32_t i = 0; i < 3; i++)
        scene[i] = ff->material_emission[i] + ff->material_ambient[i] * ff->light_model_ambient[i];
    gles1_store_halves(ff->constants, GLES1_CB_SCENE_COLOR, scene, 3);
}

// Stores the colour first because the scene colour is computed from the stored copy. It does not
// mark the lighting dirty. The per-light ambient products also depend on this colour, so callers
// must call glesp_mark themselves.
void glesp_set_material_ambient(gles1_fixed_state *ff, const float *rgba)
{
    glesp_copy(ff->material_ambient, rgba, 4);
    glesp_update_scene_color(ff);
}

// Needs no dirty mark: the pack step does not read the material emission, and both constants that
// depend on it are written here. All four components are kept for the getters, while the block
// gets three.
void glesp_set_material_emission(gles1_fixed_state *ff, const float *rgba)
{
    glesp_copy(ff->material_emission, rgba, 4);
    gles1_store_halves(ff->constants, GLES1_CB_MATERIAL_EMISSION, rgba, 3);
    glesp_update_scene_color(ff);
}

// Performs no range check, so callers taking application input go through glesp_shininess_accepted
// first. The float copy serves the getters and the half serves the constant block.
void glesp_set_shininess(gles1_fixed_state *ff, float value)
{
    ff->material_shininess = value;
    gles1_store_half(ff->constants, GLES1_CB_SHININESS, value);
}

// Both ends are allowed: 0 and 128 pass, 128.5 is reported as GL_INVALID_VALUE. On false the
// caller must leave the state as it was.
bool glesp_shininess_accepted(gles_context *ctx, float value)
{
    if (value < 0.0f || value > 128.0f) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_EXPONENT);
        return false;
    }
    return true;
}

// The light of GL_LIGHT0 + i, or NULL after reporting an index of 8 or more.
gles1_light *glesp_light(gles_context *ctx, GLenum light)
{
    // The subtraction is unsigned, so an enum below GL_LIGHT0 wraps to a huge index (GL_LIGHT0 - 1
    // gives 0xFFFFFFFF). The single comparison therefore rejects values on either side of the
    // range.
    uint32_t index = light - GL_LIGHT0;
    if (index >= GLES1_LIGHT_COUNT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_LIGHT);
        return nullptr;
    }
    return &gles1_get_state(ctx)->lights[index];
}

// The depth counts the matrices on the stack, so the current one sits at depth - 1. The depth must
// be at least 1 here.
const cutils_matrix4 *glesp_top_modelview(const gles_context *ctx)
{
    return &ctx->modelview_stack[ctx->modelview_depth - 1];
}

// Keeps all four transformed components without dividing by w, because the pack step tests w == 0
// to recognise a directional light. Under a translation by (0, 0, -5), the point (0, 0, 1, 1) is
// stored as (0, 0, -4, 1), while the direction (0, 0, 1, 0) stays as it is.
void glesp_set_eye_position(gles_context *ctx, gles1_light *l, const float *p)
{
    cutils_vec4 eye = cutils_matrix4_transform_vec4(glesp_top_modelview(ctx), p[0], p[1], p[2], p[3]);
    const float values[4] = {eye.x, eye.y, eye.z, eye.w};
    glesp_copy(l->eye_position, values, 4);
}

// Keeps two forms of the same vector: the eye-space direction at its given length, which
// glesp_get_light returns, and the unit vector, which the pack step uploads. Both must change
// together.
void glesp_set_spot_direction(gles_context *ctx, gles1_light *l, const float *d)
{
    cutils_vec3 eye = cutils_matrix4_transform_direction(glesp_top_modelview(ctx), d[0], d[1], d[2]);
    cutils_vec3 unit = cutils_vec3_unit(eye.x, eye.y, eye.z);
    // The first three entries are the unscaled direction and the last three the unit one, hence
    // the source offset of 3 in the second copy.
    const float values[6] = {eye.x, eye.y, eye.z, unit.x, unit.y, unit.z};
    glesp_copy(l->eye_spot_direction, values, 3);
    glesp_copy(l->spot_direction_unit, values + 3, 3);
}

// Values of a material pname for the getters: the count written, 0 after
// reporting an unknown pname.
uint32_t glesp_read_material(gles_context *ctx, GLenum pname, float *out)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // While colour material is on, ambient and diffuse follow the current colour, so that colour
    // is reported instead of the stored material. The stored values stay untouched. Specular and
    // emission are read from the material in either case.
    const bool tracks_color = (ff->flags & GLES1_FLAG_COLOR_MATERIAL) != 0;
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
        if (tracks_color)
            gles1_get_current_attrib(ctx, GL_CURRENT_COLOR, out);
        else
            glesp_copy(out, pname == GL_AMBIENT ? ff->material_ambient : ff->material_diffuse, 4);
        return 4;
    case GL_SPECULAR:
        glesp_copy(out, ff->material_specular, 4);
        return 4;
    case GL_EMISSION:
        glesp_copy(out, ff->material_emission, 4);
        return 4;
    case GL_SHININESS:
        out[0] = ff->material_shininess;
        return 1;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return 0;
    }
}

// The face and pname checks of the material getters; the count read.
uint32_t glesp_get_material(gles_context *ctx, GLenum face, GLenum pname, float *out)
{
    // A query has to name one face, so GL_FRONT_AND_BACK is an error here although the setters
    // require it. Both faces give the same answer because one material is stored for the two.
    if (face != GL_FRONT && face != GL_BACK) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FACE);
        return 0;
    }
    return glesp_read_material(ctx, pname, out);
}

// Writes up to four floats to out and returns how many. After an error it returns 0 and leaves out
// unwritten, so callers must use no more than the returned count. Position and spot direction come
// back in eye space, not as the application passed them.
uint32_t glesp_get_light(gles_context *ctx, GLenum light, GLenum pname, float *out)
{
    const gles1_light *l = glesp_light(ctx, light);
    if (l == nullptr)
        return 0;
    switch (pname) {
    case GL_AMBIENT:
        glesp_copy(out, l->ambient, 4);
        return 4;
    case GL_DIFFUSE:
        glesp_copy(out, l->diffuse, 4);
        return 4;
    case GL_SPECULAR:
        glesp_copy(out, l->specular, 4);
        return 4;
    case GL_EMISSION:
        glesp_copy(out, l->emission, 4);
        return 4;
    case GL_POSITION:
        glesp_copy(out, l->eye_position, 4);
        return 4;
    case GL_SPOT_DIRECTION:
        glesp_copy(out, l->eye_spot_direction, 3);
        return 3;
    case GL_SPOT_EXPONENT:
        out[0] = l->spot_exponent;
        return 1;
    case GL_SPOT_CUTOFF:
        out[0] = l->spot_cutoff;
        return 1;
    case GL_CONSTANT_ATTENUATION:
        out[0] = l->constant_attenuation;
        return 1;
    case GL_LINEAR_ATTENUATION:
        out[0] = l->linear_attenuation;
        return 1;
    case GL_QUADRATIC_ATTENUATION:
        out[0] = l->quadratic_attenuation;
        return 1;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return 0;
    }
}

void glesp_to_fixed(GLfixed *dst, const float *src, uint32_t count)
{
    gles_convert_values(dst, GLES_VALUE_FIXED, src, GLES_VALUE_FLOAT, count);
}

void glesp_from_fixed(float *dst, const GLfixed *src, uint32_t count)
{
    gles_convert_values(dst, GLES_VALUE_FLOAT, src, GLES_VALUE_FIXED, count);
}

} // namespace

// Checks run in the order pointer, face, pname, value, and each failure returns before any state
// changes. Ambient, diffuse and specular end in glesp_mark because they are multiplied with light
// colours at pack time. Emission and shininess go straight to the constant block and need no mark.
void gles_materialfv(gles_context *ctx, GLenum face, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // One material serves both faces, so a request to set just the front or the back is refused.
    if (face != GL_FRONT_AND_BACK) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FACE);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (pname) {
    case GL_AMBIENT:
        glesp_set_material_ambient(ff, params);
        glesp_mark(ff);
        return;
    case GL_DIFFUSE:
        glesp_copy(ff->material_diffuse, params, 4);
        glesp_mark(ff);
        return;
    case GL_SPECULAR:
        glesp_copy(ff->material_specular, params, 4);
        glesp_mark(ff);
        return;
    case GL_EMISSION:
        glesp_set_material_emission(ff, params);
        return;
    case GL_SHININESS:
        if (glesp_shininess_accepted(ctx, params[0]))
            glesp_set_shininess(ff, params[0]);
        return;
    case GL_AMBIENT_AND_DIFFUSE:
        // Diffuse is a plain copy, but ambient has to go through its setter because the scene
        // colour depends on it. One mark covers both.
        glesp_copy(ff->material_diffuse, params, 4);
        glesp_set_material_ambient(ff, params);
        glesp_mark(ff);
        return;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
}

void gles_materialf(gles_context *ctx, GLenum face, GLenum pname, GLfloat param)
{
    if (face != GL_FRONT_AND_BACK) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FACE);
        return;
    }
    // Shininess is the one material parameter with a single value; the colours need the vector
    // call and are an unknown pname here.
    if (pname != GL_SHININESS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    if (glesp_shininess_accepted(ctx, param))
        glesp_set_shininess(gles1_get_state(ctx), param);
}

void gles_materialx(gles_context *ctx, GLenum face, GLenum pname, GLfixed param)
{
    gles_materialf(ctx, face, pname, gles_fixed_to_float(param));
}

void gles_materialxv(gles_context *ctx, GLenum face, GLenum pname, const GLfixed *param)
{
    if (!gles_check_input_pointer(ctx, param))
        return;
    // Decides how many values are read from the caller's array. A shininess pointer may refer to a
    // single GLfixed, so reading four would run past it. An unknown pname also reads one, and
    // gles_materialfv then reports the error.
    const bool colour = pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR || pname == GL_EMISSION ||
                        pname == GL_AMBIENT_AND_DIFFUSE;
    float values[4] = {};
    glesp_from_fixed(values, param, colour ? 4 : 1);
    gles_materialfv(ctx, face, pname, values);
}

// Sets the scalar light parameters, also on behalf of gles_lightfv and the fixed-point calls, so
// their range checks live in one place. A rejected value returns before the store and before the
// mark.
void gles_lightf(gles_context *ctx, GLenum light, GLenum pname, GLfloat param)
{
    gles1_light *l = glesp_light(ctx, light);
    if (l == nullptr)
        return;
    switch (pname) {
    case GL_SPOT_EXPONENT:
        // Written as a negated range test so that a NaN, which fails every comparison, is rejected
        // as well. The cutoff and attenuation checks below use the same form.
        if (!(param >= 0.0f && param <= 128.0f)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_EXPONENT);
            return;
        }
        l->spot_exponent = param;
        break;
    case GL_SPOT_CUTOFF:
        // A cutoff is a cone half-angle from 0 to 90 degrees, or exactly 180 for a light that
        // shines all round. 90 passes and 120 is refused.
        if (!((param >= 0.0f && param <= 90.0f) || param == 180.0f)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_CUTOFF);
            return;
        }
        l->spot_cutoff = param;
        // The cosine is computed once here, as it is what the pack step uploads. The angle is kept
        // for the getter and for the pack's test for a spotlight, so the two must be set together.
        l->spot_cos_cutoff = cosf(param * kDegreesToRadians);
        break;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        if (!(param >= 0.0f)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_ATTENUATION);
            return;
        }
        if (pname == GL_CONSTANT_ATTENUATION)
            l->constant_attenuation = param;
        else if (pname == GL_LINEAR_ATTENUATION)
            l->linear_attenuation = param;
        else
            l->quadratic_attenuation = param;
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    glesp_mark(gles1_get_state(ctx));
}

// Colours are copied as given, while position and spot direction are transformed on the way in.
// Cases that break out of the switch share the dirty mark at the end.
void gles_lightfv(gles_context *ctx, GLenum light, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    gles1_light *l = glesp_light(ctx, light);
    if (l == nullptr)
        return;
    switch (pname) {
    case GL_AMBIENT:
        glesp_copy(l->ambient, params, 4);
        break;
    case GL_DIFFUSE:
        glesp_copy(l->diffuse, params, 4);
        break;
    case GL_SPECULAR:
        glesp_copy(l->specular, params, 4);
        break;
    case GL_EMISSION:
        glesp_copy(l->emission, params, 4);
        break;
    case GL_POSITION:
        glesp_set_eye_position(ctx, l, params);
        break;
    case GL_SPOT_DIRECTION:
        glesp_set_spot_direction(ctx, l, params);
        break;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        // Returns rather than breaks because gles_lightf checks the range and marks the lighting
        // itself. After a rejected value nothing must be marked.
        gles_lightf(ctx, light, pname, params[0]);
        return;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    glesp_mark(gles1_get_state(ctx));
}

void gles_lightx(gles_context *ctx, GLenum light, GLenum pname, GLfixed param)
{
    gles_lightf(ctx, light, pname, gles_fixed_to_float(param));
}

void gles_lightxv(gles_context *ctx, GLenum light, GLenum pname, const GLfixed *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    // The count keeps the read within what each pname promises: four values for colours and
    // position, three for the spot direction, otherwise one. The unused entries of the local array
    // stay zero.
    uint32_t count = 1;
    if (pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR || pname == GL_POSITION ||
        pname == GL_EMISSION)
        count = 4;
    else if (pname == GL_SPOT_DIRECTION)
        count = 3;
    float values[4] = {};
    glesp_from_fixed(values, params, count);
    gles_lightfv(ctx, light, pname, values);
}

void gles_light_modelfv(gles_context *ctx, GLenum pname, const GLfloat *params)
{
    if (!gles_check_input_pointer(ctx, params))
        return;
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (pname == GL_LIGHT_MODEL_AMBIENT) {
        glesp_copy(ff->light_model_ambient, params, 4);
        // The ambient constant and the scene colour that depends on it are both written at once,
        // so this path leaves the dirty flag alone. The block gets three components while the
        // state keeps alpha too.
        gles1_store_halves(ff->constants, GLES1_CB_LIGHT_MODEL_AMBIENT, params, 3);
        glesp_update_scene_color(ff);
        return;
    }
    // Other pnames are passed on with their first value. gles_light_modelf handles two-sidedness
    // and reports anything else as an error.
    gles_light_modelf(ctx, pname, params[0]);
}

void gles_light_modelf(gles_context *ctx, GLenum pname, GLfloat param)
{
    if (pname != GL_LIGHT_MODEL_TWO_SIDE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // Comparing the flag word before and after means that setting the same mode again does not
    // cause a repack.
    uint32_t before = ff->flags;
    gles1_set_bits(&ff->flags, GLES1_FLAG_LIGHT_MODEL_TWO_SIDE, param != 0.0f ? ~0u : 0u);
    if (ff->flags != before)
        glesp_mark(ff);
}

void gles_light_modelx(gles_context *ctx, GLenum pname, GLfixed param)
{
    // Any nonzero value enables two-sided lighting, so a raw fixed-point 1, which is 1/65536,
    // still counts as true after conversion.
    gles_light_modelf(ctx, pname, gles_fixed_to_float(param));
}

void gles_light_modelxv(gles_context *ctx, GLenum pname, const GLfixed *param)
{
    if (!gles_check_input_pointer(ctx, param))
        return;
    float values[4] = {};
    glesp_from_fixed(values, param, pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1);
    gles_light_modelfv(ctx, pname, values);
}

void gles_get_materialfv(gles_context *ctx, GLenum face, GLenum pname, GLfloat *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    // Left uninitialised on purpose of the count: glesp_get_material fills as many entries as it
    // returns, and after an error the count of 0 leaves the caller's array unchanged.
    float values[4];
    uint32_t count = glesp_get_material(ctx, face, pname, values);
    glesp_copy(params, values, count);
}

void gles_get_materialxv(gles_context *ctx, GLenum face, GLenum pname, GLfixed *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    float values[4];
    uint32_t count = glesp_get_material(ctx, face, pname, values);
    glesp_to_fixed(params, values, count);
}

void gles_get_lightfv(gles_context *ctx, GLenum light, GLenum pname, GLfloat *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    float values[4];
    uint32_t count = glesp_get_light(ctx, light, pname, values);
    glesp_copy(params, values, count);
}

void gles_get_lightxv(gles_context *ctx, GLenum light, GLenum pname, GLfixed *params)
{
    if (!gles_check_output_pointer(ctx, params))
        return;
    float values[4];
    uint32_t count = glesp_get_light(ctx, light, pname, values);
    glesp_to_fixed(params, values, count);
}

// Puts the material, the light model and the lights into their initial GL state. It transforms the
// default position and direction by the current modelview, so the matrix stack must already hold
// its initial matrix when this runs.
void gles1_lighting_defaults(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if ((ff->flags & GLES1_FLAG_LIGHT_MODEL_TWO_SIDE) != 0) {
        ff->flags &= ~GLES1_FLAG_LIGHT_MODEL_TWO_SIDE;
        glesp_mark(ff);
    }
    const float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    gles_light_modelfv(ctx, GL_LIGHT_MODEL_AMBIENT, model_ambient);

    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glesp_set_material_ambient(ff, model_ambient);
    glesp_copy(ff->material_diffuse, diffuse, 4);
    glesp_copy(ff->material_specular, black, 4);
    glesp_mark(ff);
    // Setting emission recomputes the scene colour once more, now with ambient, light-model
    // ambient and emission all at their defaults, so the final value is 0.04 per channel whatever
    // was stored before.
    gles_materialfv(ctx, GL_FRONT_AND_BACK, GL_EMISSION, black);
    glesp_set_shininess(ff, 0.0f);

    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const float direction[3] = {0.0f, 0.0f, -1.0f};
    for (uint32_t i = 0; i < GLES1_LIGHT_COUNT; i++) {
        gles1_light *l = &ff->lights[i];
        l->spot_exponent = 0.0f;
        l->spot_cutoff = 180.0f;
        // The cosine of 180 degrees, written directly because the cutoff is stored here without
        // going through gles_lightf.
        l->spot_cos_cutoff = -1.0f;
        l->constant_attenuation = 1.0f;
        l->linear_attenuation = 0.0f;
        l->quadratic_attenuation = 0.0f;
        glesp_copy(l->ambient, black, 4);
        // Light 0 starts with white diffuse and specular, the others with zeros, so enabling
        // another light adds no diffuse or specular until its colours are set.
        glesp_copy(l->diffuse, i == 0 ? white : clear, 4);
        glesp_copy(l->specular, i == 0 ? white : clear, 4);
        glesp_copy(l->emission, black, 4);
        // The w of 0 makes every default light directional, so the pack step ignores its
        // attenuation until a position with a nonzero w is set.
        glesp_set_eye_position(ctx, l, position);
        glesp_set_spot_direction(ctx, l, direction);
    }
    glesp_mark(ff);
}
