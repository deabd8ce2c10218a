// glGetBooleanv, glGetFloatv, glGetIntegerv, glGetFixedv and glGetPointerv
// of an OpenGL ES 1.1 context: the fixed-function state first, then the
// state both API generations have, then the OpenGL ES 1.1 state and limits.

#include "gles/api/vexa_gles1_query.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stddef.h>
#include <string.h>

#include "gles/api/vexa_gles1_caps.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_query.h"
#include "gles/api/vexa_gles_query_answer.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// The shade model is read back from a bit of the first fragment key word, not from a member of its
// own, so this has to match the place where glShadeModel's choice is stored.
#define GLESP_FKEY0_SHADE_FLAT (1u << 26)
// The next three are bits handed to glesp_enable, which answers from the context's enables.
#define GLESP_ENABLE_ALPHA_TEST (1u << 10)
#define GLESP_ENABLE_MULTISAMPLE (1u << 11)
#define GLESP_ENABLE_SAMPLE_ALPHA_TO_ONE (1u << 12)

// Indexed by fog_mode - 1, so the order is tied to the stored codes 1 to 3.
const uint32_t glesp_fog_modes[] = {GL_LINEAR, GL_EXP, GL_EXP2};
// Indexed by ctx->matrix_mode, so the order follows the GLES1_MATRIX_ codes, with the palette at 2
// and the texture at 3. Reordering either side alone would report the wrong mode.
const uint32_t glesp_matrix_modes[] = {GL_MODELVIEW, GL_PROJECTION, GL_MATRIX_PALETTE_OES, GL_TEXTURE};

// The fixed-function capabilities the queries report, which glIsEnabled
// also answers.
const uint32_t glesp_capability_pnames[] = {
    GL_POINT_SMOOTH,
    GL_LINE_SMOOTH,
    GL_LIGHTING,
    GL_COLOR_MATERIAL,
    GL_FOG,
    GL_NORMALIZE,
    GL_RESCALE_NORMAL,
    GL_CLIP_PLANE0,
    GL_MATRIX_PALETTE_OES,
    GL_POINT_SPRITE_OES,
    GL_TEXTURE_2D,
    GL_TEXTURE_CUBE_MAP_OES,
    GL_TEXTURE_EXTERNAL_OES,
    GL_TEXTURE_GEN_STR_OES,
};

bool glesp_is_capability_pname(uint32_t pname)
{
    // The lights have consecutive enums, so a range test replaces one table entry per light.
    if (pname >= GL_LIGHT0 && pname < GL_LIGHT0 + GLES1_LIGHT_COUNT)
        return true;
    for (uint32_t p : glesp_capability_pnames) {
        if (p == pname)
            return true;
    }
    return false;
}

// The client-array state, answered as integers; the types and the client
// active unit are enums.
const uint32_t glesp_array_numbers[] = {
    GL_VERTEX_ARRAY_SIZE,
    GL_VERTEX_ARRAY_STRIDE,
    GL_NORMAL_ARRAY_STRIDE,
    GL_COLOR_ARRAY_SIZE,
    GL_COLOR_ARRAY_STRIDE,
    GL_TEXTURE_COORD_ARRAY_SIZE,
    GL_TEXTURE_COORD_ARRAY_STRIDE,
    GL_WEIGHT_ARRAY_STRIDE_OES,
    GL_WEIGHT_ARRAY_SIZE_OES,
    GL_MATRIX_INDEX_ARRAY_SIZE_OES,
    GL_MATRIX_INDEX_ARRAY_STRIDE_OES,
    GL_VERTEX_ARRAY_BUFFER_BINDING,
    GL_NORMAL_ARRAY_BUFFER_BINDING,
    GL_COLOR_ARRAY_BUFFER_BINDING,
    GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING,
    GL_WEIGHT_ARRAY_BUFFER_BINDING_OES,
    GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES,
    GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES,
    GL_POINT_SIZE_ARRAY_STRIDE_OES,
};
// A pname's table decides how glesp_gles1_answer reports it: entries here go through glesp_enum,
// those above through glesp_int, though the same getter supplies both.
const uint32_t glesp_array_enums[] = {
    GL_VERTEX_ARRAY_TYPE,           GL_NORMAL_ARRAY_TYPE,         GL_COLOR_ARRAY_TYPE,
    GL_TEXTURE_COORD_ARRAY_TYPE,    GL_CLIENT_ACTIVE_TEXTURE,     GL_WEIGHT_ARRAY_TYPE_OES,
    GL_MATRIX_INDEX_ARRAY_TYPE_OES, GL_POINT_SIZE_ARRAY_TYPE_OES,
};
// These are the on/off states of the arrays, answered as booleans.
const uint32_t glesp_client_arrays[] = {
    GL_VERTEX_ARRAY,     GL_NORMAL_ARRAY,           GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_POINT_SIZE_ARRAY_OES,
    GL_WEIGHT_ARRAY_OES, GL_MATRIX_INDEX_ARRAY_OES,
};

// Taking the array by reference lets the compiler deduce its size, so a table can grow without a
// count to keep in step.
template <size_t N> bool glesp_in(const uint32_t (&table)[N], uint32_t pname)
{
    for (uint32_t p : table) {
        if (p == pname)
            return true;
    }
    return false;
}

uint32_t glesp_active_unit(gles_context *ctx)
{
    uint32_t unit = gles_get_active_texture_unit(ctx);
    // The result indexes texture_depths and texture_stacks, so a unit past the fixed-function ones
    // reads as unit 0, the same fallback the matrix selection uses.
    return unit < GLES1_TEXTURE_UNITS ? unit : 0;
}

void glesp_float_list(glesp_answer *a, const float *values, uint32_t count)
{
    glesp_floats(a, count);
    // Only the address is stored, so the values must outlive the call until glesp_answer_write has
    // read them. Callers pass arrays inside the context's state, not locals.
    a->values = values;
}

// The fixed-function answers; false for any other pname.
bool glesp_fixed_answer(gles_context *ctx, uint32_t pname, glesp_answer *a)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    // Capabilities come first and share one getter with glIsEnabled, so the two can't disagree.
    if (glesp_is_capability_pname(pname)) {
        glesp_bool(a, gles1_is_fixed_capability_enabled(ctx, pname));
        return true;
    }
    switch (pname) {
    case GL_LIGHT_MODEL_TWO_SIDE:
        glesp_bool(a, (ff->flags & GLES1_FLAG_LIGHT_MODEL_TWO_SIDE) != 0);
        return true;
    case GL_POINT_SIZE:
        glesp_float(a, ff->point_size);
        return true;
    case GL_POINT_SIZE_MIN:
        glesp_float(a, ff->point_size_min);
        return true;
    case GL_POINT_SIZE_MAX:
        glesp_float(a, ff->point_size_max);
        return true;
    case GL_POINT_FADE_THRESHOLD_SIZE:
        glesp_float(a, ff->point_fade_threshold);
        return true;
    case GL_POINT_DISTANCE_ATTENUATION:
        glesp_floats(a, 3);
        // The three factors are read out of the constants block, so they are copied into the
        // answer's own buffer instead of being pointed at.
        memcpy(a->buf.f, ff->constants + GLES1_CB_POINT_ATTENUATION, 3 * sizeof(float));
        return true;
    case GL_LIGHT_MODEL_AMBIENT:
        glesp_float_list(a, ff->light_model_ambient, 4);
        // Marks colour components, which OpenGL ES maps over the whole integer range in an integer
        // query: 1.0 becomes the largest integer instead of 1.
        a->unit_scaled = true;
        return true;
    case GL_FOG_COLOR:
        glesp_float_list(a, ff->fog_color, 4);
        a->unit_scaled = true;
        return true;
    case GL_SHADE_MODEL:
        glesp_enum(a, (ff->fragment_key[0] & GLESP_FKEY0_SHADE_FLAT) != 0 ? GL_FLAT : GL_SMOOTH);
        return true;
    case GL_FOG_DENSITY:
        glesp_float(a, ff->fog_density);
        return true;
    case GL_FOG_START:
        glesp_float(a, ff->fog_start);
        return true;
    case GL_FOG_END:
        glesp_float(a, ff->fog_end);
        return true;
    case GL_FOG_MODE:
        // The range test guards the table index: 1 gives GL_LINEAR and 3 gives GL_EXP2. Any other
        // code reads as GL_EXP, the initial fog mode of OpenGL ES 1.1.
        glesp_enum(a, ff->fog_mode >= 1 && ff->fog_mode <= 3 ? glesp_fog_modes[ff->fog_mode - 1] : GL_EXP);
        return true;
    default:
        return false;
    }
}

// The 16.16 copy glPointSize and glPointParameter keep, for glGetFixedv.
bool glesp_point_fixed(const gles1_fixed_state *ff, uint32_t pname, int32_t *out)
{
    // Returning the stored copy avoids a trip through float, which holds 24 significant bits:
    // 0x01000001 (256 + 1/65536) would come back as 0x01000000.
    switch (pname) {
    case GL_POINT_SIZE:
        *out = ff->point_size_fixed;
        return true;
    case GL_POINT_SIZE_MIN:
        *out = ff->point_size_min_fixed;
        return true;
    case GL_POINT_SIZE_MAX:
        *out = ff->point_size_max_fixed;
        return true;
    case GL_POINT_FADE_THRESHOLD_SIZE:
        *out = ff->point_fade_threshold_fixed;
        return true;
    default:
        return false;
    }
}

// Reads the stacks directly rather than ctx->current_matrix, so the answer doesn't depend on the
// matrix mode. The float and the bit-pattern pnames of a matrix share one case.
const cutils_matrix4 *glesp_top_matrix(gles_context *ctx, uint32_t pname)
{
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES:
        return &ctx->modelview_stack[ctx->modelview_depth - 1];
    case GL_PROJECTION_MATRIX:
    case GL_PROJECTION_MATRIX_FLOAT_AS_INT_BITS_OES:
        return &ctx->projection_stack[ctx->projection_depth - 1];
    // Everything else counts as a texture matrix, so callers must pass matrix pnames only.
    default: {
        uint32_t unit = glesp_active_unit(ctx);
        return &ctx->texture_stacks[unit][ctx->texture_depths[unit] - 1];
    }
    }
}

// The OpenGL ES 1.1 state and limits; false for any other pname.
bool glesp_gles1_answer(gles_context *ctx, uint32_t pname, glesp_answer *a, gles_value_type type)
{
    switch (pname) {
    case GL_CURRENT_COLOR:
    case GL_CURRENT_NORMAL:
    case GL_CURRENT_TEXTURE_COORDS:
        // A normal has three components; colour and texture coordinates have four.
        glesp_floats(a, pname == GL_CURRENT_NORMAL ? 3 : 4);
        gles1_get_current_attrib(ctx, pname, a->buf.f);
        // Colours and normals are mapped over the integer range; texture coordinates are plain
        // numbers and only get converted.
        a->unit_scaled = pname != GL_CURRENT_TEXTURE_COORDS;
        return true;
    case GL_SMOOTH_POINT_SIZE_RANGE:
        glesp_floats(a, 2);
        a->buf.f[0] = 1.0f;
        a->buf.f[1] = 1024.0f;
        return true;
    case GL_SMOOTH_LINE_WIDTH_RANGE:
        glesp_floats(a, 2);
        a->buf.f[0] = 1.0f;
        a->buf.f[1] = 4095.9375f;
        return true;
    case GL_MATRIX_MODE:
        // The mask keeps the index inside the four-entry table.
        glesp_enum(a, glesp_matrix_modes[ctx->matrix_mode & 3u]);
        return true;
    case GL_MODELVIEW_STACK_DEPTH:
        glesp_uint(a, ctx->modelview_depth);
        return true;
    case GL_PROJECTION_STACK_DEPTH:
        glesp_uint(a, ctx->projection_depth);
        return true;
    case GL_TEXTURE_STACK_DEPTH:
        glesp_uint(a, ctx->texture_depths[glesp_active_unit(ctx)]);
        return true;
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
        glesp_float_list(a, glesp_top_matrix(ctx, pname)->m, 16);
        return true;
    case GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES:
    case GL_PROJECTION_MATRIX_FLOAT_AS_INT_BITS_OES:
    case GL_TEXTURE_MATRIX_FLOAT_AS_INT_BITS_OES:
        // The bit patterns themselves, which only an integer query can hold.
        if (type != GLES_VALUE_INT)
            return false;
        // Declaring the floats' memory as integers makes an integer query return the words without
        // a numeric conversion: 1.0f reads as 0x3F800000, not 1.
        a->type = GLES_VALUE_INT;
        a->count = 16;
        a->values = glesp_top_matrix(ctx, pname)->m;
        return true;
    case GL_ALPHA_TEST:
        glesp_enable(a, ctx, GLESP_ENABLE_ALPHA_TEST);
        return true;
    case GL_ALPHA_TEST_FUNC:
        glesp_enum(a, ctx->alpha_test_func);
        return true;
    case GL_ALPHA_TEST_REF:
        glesp_float(a, ctx->alpha_test_ref);
        a->unit_scaled = true;
        return true;
    case GL_BLEND_DST:
    case GL_BLEND_SRC:
        // The last argument selects the factor: 1 for destination, 0 for source. Index 0 is used
        // because OpenGL ES 1.1 has a single colour buffer.
        glesp_enum(a, gles_get_blend_factor(ctx, 0, pname == GL_BLEND_DST ? 1 : 0));
        return true;
    case GL_LOGIC_OP_MODE:
        glesp_enum(a, gles_get_logic_op(ctx));
        return true;
    case GL_COLOR_LOGIC_OP:
        glesp_bool(a, gles_is_logic_op_enabled(ctx) != 0);
        return true;
    case GL_PERSPECTIVE_CORRECTION_HINT:
        glesp_enum(a, ctx->perspective_correction_hint);
        return true;
    case GL_POINT_SMOOTH_HINT:
        glesp_enum(a, ctx->point_smooth_hint);
        return true;
    case GL_LINE_SMOOTH_HINT:
        glesp_enum(a, ctx->line_smooth_hint);
        return true;
    case GL_FOG_HINT:
        glesp_enum(a, ctx->fog_hint);
        return true;
    case GL_GENERATE_MIPMAP_HINT:
        glesp_enum(a, ctx->generate_mipmap_hint);
        return true;
    case GL_MAX_LIGHTS:
    case GL_MAX_TEXTURE_UNITS:
        // The matrix code keeps eight texture stacks (GLES1_MATRIX_TEXTURE_UNITS); this number has
        // to change along with it.
        glesp_uint(a, 8);
        return true;
    case GL_MAX_CLIP_PLANES:
        glesp_uint(a, 1);
        return true;
    case GL_MAX_MODELVIEW_STACK_DEPTH:
    case GL_MAX_PROJECTION_STACK_DEPTH:
    case GL_MAX_TEXTURE_STACK_DEPTH:
    case GL_MAX_PALETTE_MATRICES_OES:
        // One answer covers four limits because GLES1_MATRIX_STACK_DEPTH and
        // GLES1_PALETTE_MATRICES are both 32. If either changes, these cases must be split.
        glesp_uint(a, 32);
        return true;
    case GL_MAX_VERTEX_UNITS_OES:
        glesp_uint(a, 4);
        return true;
    case GL_CURRENT_PALETTE_MATRIX_OES:
        glesp_uint(a, ctx->current_palette_matrix);
        return true;
    case GL_MULTISAMPLE:
        glesp_enable(a, ctx, GLESP_ENABLE_MULTISAMPLE);
        return true;
    case GL_SAMPLE_ALPHA_TO_ONE:
        glesp_enable(a, ctx, GLESP_ENABLE_SAMPLE_ALPHA_TO_ONE);
        return true;
    default:
        break;
    }
    // The client-array pnames are looked up in tables after the switch because each group shares
    // one getter and one answer type.
    if (glesp_in(glesp_client_arrays, pname)) {
        glesp_bool(a, gles1_is_client_state_enabled(ctx, pname) != 0);
        return true;
    }
    if (glesp_in(glesp_array_numbers, pname)) {
        glesp_int(a, gles1_get_client_array_state(ctx, pname));
        return true;
    }
    if (glesp_in(glesp_array_enums, pname)) {
        glesp_enum(a, static_cast<uint32_t>(gles1_get_client_array_state(ctx, pname)));
        return true;
    }
    return false;
}

} // namespace

// Raises no error for an unknown pname: false only means that the fixed-function state doesn't
// have it, and the caller goes on to the next source.
bool gles1_get_fixed_state(gles_context *ctx, uint32_t pname, void *out, gles_value_type type)
{
    int32_t fixed;
    // Has to come before the general answer, which would take the same four pnames from their
    // float members.
    if (type == GLES_VALUE_FIXED && glesp_point_fixed(gles1_get_state(ctx), pname, &fixed)) {
        memcpy(out, &fixed, sizeof(fixed));
        return true;
    }
    glesp_answer a;
    // The answer must be started before a helper fills it in, and written only when one has
    // recognised the pname.
    glesp_answer_start(&a);
    if (!glesp_fixed_answer(ctx, pname, &a))
        return false;
    glesp_answer_write(&a, out, type);
    return true;
}

bool gles1_state_query(gles_context *ctx, uint32_t pname, void *out, gles_value_type type)
{
    // Checked once for all sources, since the paths below write through out.
    if (out == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return false;
    }
    // The first source that knows the pname wins, so fixed-function state takes precedence over
    // the common state.
    if (gles1_get_fixed_state(ctx, pname, out, type))
        return true;
    if (gles_state_query_common(ctx, pname, out, type) != 0)
        return true;
    glesp_answer a;
    glesp_answer_start(&a);
    // The last source, so only its refusal means that the pname is unknown and becomes an error.
    // Adding another source after this one would mean moving the error too.
    if (!glesp_gles1_answer(ctx, pname, &a, type)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    glesp_answer_write(&a, out, type);
    return true;
}

void gles1_get_booleanv(gles_context *ctx, GLenum pname, GLboolean *data)
{
    // The result can be dropped here and in the other typed getters: a failure is already recorded
    // as the context's error, where glGetError finds it.
    gles1_state_query(ctx, pname, data, GLES_VALUE_BOOLEAN);
}

void gles1_get_floatv(gles_context *ctx, GLenum pname, GLfloat *data)
{
    gles1_state_query(ctx, pname, data, GLES_VALUE_FLOAT);
}

void gles1_get_integerv(gles_context *ctx, GLenum pname, GLint *data)
{
    gles1_state_query(ctx, pname, data, GLES_VALUE_INT);
}

void gles_get_fixedv(gles_context *ctx, GLenum pname, GLfixed *params)
{
    // The fixed type matters beyond the conversion: it is what lets the point parameters come back
    // as their exact 16.16 copies.
    gles1_state_query(ctx, pname, params, GLES_VALUE_FIXED);
}

void gles1_get_pointerv(gles_context *ctx, GLenum pname, void **params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    // The debug callback pointers belong to the shared debug state and are tried first. A non-zero
    // result means that the pointer has been answered; other pnames go on to the client arrays.
    if (gles_get_debug_callback_pointer(ctx, pname, params) != 0)
        return;
    gles1_get_client_array_pointer(ctx, pname, params);
}
