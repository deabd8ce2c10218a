// Small entries that validate or convert their arguments in the entry
// layer: query-target properties, the by-region barrier, the primitive
// bounding box, the glDrawTex*OES conversions and glTexParameterx.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Query targets by slot.
const GLenum kQueryTargets[6] = {GL_ANY_SAMPLES_PASSED,
                                 GL_ANY_SAMPLES_PASSED_CONSERVATIVE,
                                 GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                                 GL_PRIMITIVES_GENERATED,
                                 GL_TIME_ELAPSED_EXT,
                                 GL_TIMESTAMP_EXT};

// The barriers glMemoryBarrierByRegion accepts besides all of them.
const GLbitfield kRegionBarriers = GL_UNIFORM_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                                   GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                                   GL_ATOMIC_COUNTER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT;

// Serves the float, int and short array forms. The array holds five values: x, y, z, width and
// height. They are read only after the pointer check passes; otherwise nothing is drawn.
template <typename T> void glesp_draw_tex_array(gles_context *ctx, const T *v)
{
    if (gles_check_input_pointer(ctx, v))
        gles1_draw_tex(ctx, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                       static_cast<float>(v[3]), static_cast<float>(v[4]));
}

} // namespace

void gles_get_queryiv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    uint32_t slot = 0;
    // The index found is also the slot passed to gles_query_get_active_name, so the order of
    // kQueryTargets matters. Reaching 6 means that the target is unknown.
    while (slot < 6 && kQueryTargets[slot] != target)
        slot++;
    if (slot == 6) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    // The target is checked before the pointer and the pointer before the pname. A bad pname
    // leaves `params` unwritten.
    if (!gles_check_output_pointer(ctx, params))
        return;
    // The name of the active query comes from the slot. Counter bits depend on the target alone:
    // 64 for the two time targets, 32 for the other four.
    if (pname == GL_CURRENT_QUERY)
        params[0] = static_cast<GLint>(gles_query_get_active_name(ctx, slot));
    else if (pname == GL_QUERY_COUNTER_BITS_EXT)
        params[0] = target == GL_TIME_ELAPSED_EXT || target == GL_TIMESTAMP_EXT ? 64 : 32;
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void gles_memory_barrier_by_region(gles_context *ctx, GLbitfield barriers)
{
    // GL_ALL_BARRIER_BITS is compared as a whole because it has bits outside the mask. Otherwise
    // an empty set is refused, and so is one stray bit among accepted ones, such as
    // GL_TEXTURE_UPDATE_BARRIER_BIT beside GL_UNIFORM_BARRIER_BIT.
    if (barriers != GL_ALL_BARRIER_BITS && (barriers == 0 || (barriers & ~kRegionBarriers) != 0)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BARRIER_BITS);
        return;
    }
    // There is no separate by-region path: accepted bits take the same route as an ordinary memory
    // barrier.
    gles_memory_barrier(ctx, barriers);
}

void gles_primitive_bounding_box(gles_context *ctx, GLfloat minX, GLfloat minY, GLfloat minZ, GLfloat minW,
                                 GLfloat maxX, GLfloat maxY, GLfloat maxZ, GLfloat maxW)
{
    // No validation: a minimum above the maximum is taken as given.
    const float box[8] = {minX, minY, minZ, minW, maxX, maxY, maxZ, maxW};
    // The box is kept three times, once in the context and twice in the state block, and the loop
    // must keep the copies equal. The block is marked changed after the last write.
    gles_primitive_block *pb = &gles_state_get_blocks(ctx)->primitive_block;
    for (uint32_t i = 0; i < 8; i++) {
        ctx->primitive_bounding_box[i] = box[i];
        pb->bounding_box[i] = box[i];
        pb->packed_bounding_box[i] = box[i];
    }
    gles_state_mark(&pb->header, GLES_STATE_CHANGE_PRIMITIVE);
}

void gles_draw_texf_oes(gles_context *ctx, GLfloat x, GLfloat y, GLfloat z, GLfloat width, GLfloat height)
{
    gles1_draw_tex(ctx, x, y, z, width, height);
}

void gles_draw_texfv_oes(gles_context *ctx, const GLfloat *coords)
{
    glesp_draw_tex_array(ctx, coords);
}

void gles_draw_texi_oes(gles_context *ctx, GLint x, GLint y, GLint z, GLint width, GLint height)
{
    // Integers beyond 2^24 in magnitude may be rounded, as a float has 24 significant bits:
    // 16777217 becomes 16777216.
    gles1_draw_tex(ctx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(width),
                   static_cast<float>(height));
}

void gles_draw_texiv_oes(gles_context *ctx, const GLint *coords)
{
    glesp_draw_tex_array(ctx, coords);
}

void gles_draw_texs_oes(gles_context *ctx, GLshort x, GLshort y, GLshort z, GLshort width, GLshort height)
{
    // Every short is exact as a float, so nothing is lost here.
    gles1_draw_tex(ctx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(width),
                   static_cast<float>(height));
}

void gles_draw_texsv_oes(gles_context *ctx, const GLshort *coords)
{
    glesp_draw_tex_array(ctx, coords);
}

void gles1_draw_texx(gles_context *ctx, GLfixed x, GLfixed y, GLfixed z, GLfixed width, GLfixed height)
{
    // Fixed values are 16.16: 0x18000 becomes 1.5.
    gles1_draw_tex(ctx, gles_fixed_to_float(x), gles_fixed_to_float(y), gles_fixed_to_float(z),
                   gles_fixed_to_float(width), gles_fixed_to_float(height));
}

void gles1_draw_texxv(gles_context *ctx, const GLfixed *coords)
{
    // The template above would not do here. GLfixed is a plain 32-bit integer type, so its cast
    // would turn 0x10000 into 65536.0 instead of 1.0.
    if (!gles_check_input_pointer(ctx, coords))
        return;
    float v[5];
    // Converts all five values at once from 16.16 into a local array, leaving the application's
    // array as it was.
    gles_convert_values(v, GLES_VALUE_FLOAT, coords, GLES_VALUE_FIXED, 5);
    gles1_draw_tex(ctx, v[0], v[1], v[2], v[3], v[4]);
}

void gles_tex_parameterx(gles_context *ctx, GLenum target, GLenum pname, GLfixed param)
{
    // The value is passed on as it is: enum-valued parameters are enums.
    gles_tex_parameteri(ctx, target, pname, param);
}

void gles_tex_parameterx_oes(gles_context *ctx, GLenum target, GLenum pname, GLfixed param)
{
    // As in gles_tex_parameterx, no 16.16 scaling takes place: GL_LINEAR (0x2601) arrives as
    // 0x2601.
    gles_tex_parameteri(ctx, target, pname, param);
}
