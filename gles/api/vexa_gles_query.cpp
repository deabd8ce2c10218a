// The state queries of OpenGL ES 2.0-3.2 (glGetBooleanv, glGetFloatv,
// glGetIntegerv, glGetInteger64v), the table of state both API generations
// have, glGetPointerv and glHint.

#include "gles/api/vexa_gles_query.h"

#include <string.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_query_answer.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// x0, y0 and the size of a rectangle kept as its two corners.
void glesp_rect(glesp_answer *a, const int32_t rect[4])
{
    // The corners 10, 20, 110, 70 give 10, 20, 100, 50. Subtracting as unsigned keeps extreme
    // corners from overflowing a signed integer, which would be undefined.
    a->type = GLES_VALUE_INT;
    a->count = 4;
    a->buf.i[0] = rect[0];
    a->buf.i[1] = rect[1];
    a->buf.i[2] = static_cast<int32_t>(static_cast<uint32_t>(rect[2]) - static_cast<uint32_t>(rect[0]));
    a->buf.i[3] = static_cast<int32_t>(static_cast<uint32_t>(rect[3]) - static_cast<uint32_t>(rect[1]));
}

uint32_t glesp_cull_face_mode(const gles_context *ctx)
{
    // The two face bits are separate from GLES_ENABLE_CULL_FACE, so the mode is reported even
    // while culling is off. With neither bit set the result is 0, which names no face.
    uint32_t faces = ctx->enable_bits & (GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK);
    if (faces == (GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK))
        return GL_FRONT_AND_BACK;
    if (faces == GLES_ENABLE_CULL_FRONT)
        return GL_FRONT;
    return faces == GLES_ENABLE_CULL_BACK ? GL_BACK : 0u;
}

void glesp_framebuffer_uint(glesp_answer *a, gles_context *ctx, void (*get)(gles_context *, uint32_t *))
{
    glesp_uints(a, 1);
    get(ctx, &a->buf.u[0]);
}

// The answers both API generations give; false for any other pname.
bool glesp_common_answer(gles_context *ctx, GLenum pname, glesp_answer *a)
{
    // A case fills the answer in one source type and glesp_answer_write converts it afterwards, so
    // no case looks at the type the caller wants. An unknown name raises no error here, because
    // another table may still know it.
    switch (pname) {
    case GL_LINE_WIDTH:
        glesp_float(a, ctx->line_width);
        return true;
    case GL_CULL_FACE:
        glesp_enable(a, ctx, GLES_ENABLE_CULL_FACE);
        return true;
    case GL_CULL_FACE_MODE:
        glesp_enum(a, glesp_cull_face_mode(ctx));
        return true;
    case GL_FRONT_FACE:
        glesp_enum(a, gles_get_front_face(ctx));
        return true;
    case GL_DEPTH_RANGE:
        // Floats set through glesp_unit_floats, here and for the clear depth and clear colour, are
        // ones that an integer query scales to the full integer range, as GL asks for depth and
        // colour values.
        glesp_unit_floats(a, 2);
        a->buf.f[0] = ctx->depth_near;
        a->buf.f[1] = ctx->depth_far;
        return true;
    case GL_DEPTH_TEST:
        glesp_enable(a, ctx, GLES_ENABLE_DEPTH_TEST);
        return true;
    case GL_DEPTH_WRITEMASK:
        glesp_enable(a, ctx, GLES_ENABLE_DEPTH_WRITE);
        return true;
    case GL_DEPTH_CLEAR_VALUE:
        glesp_unit_floats(a, 1);
        a->buf.f[0] = gles_get_clear_depth(ctx);
        return true;
    case GL_DEPTH_FUNC:
        glesp_enum(a, gles_get_depth_func(ctx));
        return true;
    case GL_STENCIL_TEST:
        glesp_enable(a, ctx, GLES_ENABLE_STENCIL_TEST);
        return true;
    case GL_STENCIL_CLEAR_VALUE:
        glesp_uint(a, static_cast<uint32_t>(gles_get_clear_stencil(ctx)));
        return true;
    case GL_STENCIL_FUNC:
        // The stencil names without a face report the front face, index 0.
        glesp_enum(a, gles_get_stencil_func(ctx, 0));
        return true;
    case GL_STENCIL_VALUE_MASK:
        glesp_enum(a, ctx->stencil_value_mask_front);
        return true;
    case GL_STENCIL_FAIL:
        glesp_enum(a, gles_get_stencil_fail_op(ctx, 0));
        return true;
    case GL_STENCIL_PASS_DEPTH_FAIL:
        glesp_enum(a, gles_get_stencil_depth_fail_op(ctx, 0));
        return true;
    case GL_STENCIL_PASS_DEPTH_PASS:
        glesp_enum(a, gles_get_stencil_depth_pass_op(ctx, 0));
        return true;
    case GL_STENCIL_REF:
        glesp_enum(a, gles_get_stencil_ref(ctx, 0));
        return true;
    case GL_STENCIL_WRITEMASK:
        glesp_enum(a, ctx->stencil_write_mask_front);
        return true;
    case GL_VIEWPORT:
        glesp_rect(a, ctx->viewport_rect);
        return true;
    case GL_DITHER:
        glesp_enable(a, ctx, GLES_ENABLE_DITHER);
        return true;
    case GL_BLEND:
        // Blending is kept per draw buffer; the query without an index reports buffer 0, as do the
        // colour mask, blend equation, blend factor and sRGB write cases.
        glesp_bool(a, gles_is_blend_enabled(ctx, 0) != 0);
        return true;
    case GL_SCISSOR_BOX:
        glesp_rect(a, ctx->scissor_rect);
        return true;
    case GL_SCISSOR_TEST:
        glesp_enable(a, ctx, GLES_ENABLE_SCISSOR_TEST);
        return true;
    case GL_COLOR_CLEAR_VALUE:
        glesp_unit_floats(a, 4);
        for (uint32_t i = 0; i < 4; i++)
            a->buf.f[i] = gles_get_clear_colour(ctx, i);
        return true;
    case GL_COLOR_WRITEMASK: {
        // Bit i of the mask is component i in the order red, green, blue, alpha, so 0b0111 gives
        // true, true, true, false.
        uint32_t mask = gles_get_color_mask(ctx, 0);
        glesp_bools(a, 4);
        for (uint32_t i = 0; i < 4; i++)
            a->buf.b[i] = (mask >> i) & 1u;
        return true;
    }
    case GL_UNPACK_ALIGNMENT:
        glesp_uint(a, gles_get_unpack_alignment(ctx));
        return true;
    case GL_PACK_ALIGNMENT:
        glesp_uint(a, gles_get_pack_alignment(ctx));
        return true;
    case GL_MAX_TEXTURE_SIZE:
    case GL_MAX_RENDERBUFFER_SIZE:
        // The texture, renderbuffer and viewport limits share one constant, so raising it for
        // viewports also promises larger textures and renderbuffers.
        glesp_uint(a, GLES_MAX_VIEWPORT_DIM);
        return true;
    case GL_MAX_VIEWPORT_DIMS:
        glesp_uints(a, 2);
        a->buf.u[0] = GLES_MAX_VIEWPORT_DIM;
        a->buf.u[1] = GLES_MAX_VIEWPORT_DIM;
        return true;
    case GL_SUBPIXEL_BITS:
        glesp_uint(a, 8);
        return true;
    case GL_RED_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_red_bits);
        return true;
    case GL_GREEN_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_green_bits);
        return true;
    case GL_BLUE_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_blue_bits);
        return true;
    case GL_ALPHA_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_alpha_bits);
        return true;
    case GL_DEPTH_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_depth_bits);
        return true;
    case GL_STENCIL_BITS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_stencil_bits);
        return true;
    case GL_POLYGON_OFFSET_UNITS:
        glesp_float(a, gles_get_polygon_offset_units(ctx));
        return true;
    case GL_BLEND_EQUATION:
        // The last argument picks the RGB equation with 1 and the alpha one with 0.
        // GL_BLEND_EQUATION and GL_BLEND_EQUATION_RGB are the same number, so this case serves
        // both.
        glesp_enum(a, gles_get_blend_equation(ctx, 0, 1));
        return true;
    case GL_POLYGON_OFFSET_FILL:
        glesp_enable(a, ctx, GLES_ENABLE_POLYGON_OFFSET_FILL);
        return true;
    case GL_POLYGON_OFFSET_FACTOR:
        glesp_float(a, gles_get_polygon_offset_factor(ctx));
        return true;
    case GL_TEXTURE_BINDING_2D:
        // The second argument is an internal target index: 0 for 2D, 1 for cube maps, 2 for
        // external textures.
        glesp_enum(a, gles_texture_get_binding_name(ctx, 0));
        return true;
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
        glesp_enable(a, ctx, GLES_ENABLE_SAMPLE_ALPHA_TO_COVERAGE);
        return true;
    case GL_SAMPLE_COVERAGE:
        glesp_enable(a, ctx, GLES_ENABLE_SAMPLE_COVERAGE);
        return true;
    case GL_SAMPLE_BUFFERS:
        glesp_framebuffer_uint(a, ctx, gles_fb_get_sample_buffers);
        return true;
    case GL_SAMPLES:
        glesp_uint(a, gles_fb_get_sample_count(ctx));
        return true;
    case GL_SAMPLE_COVERAGE_VALUE:
        glesp_float(a, ctx->sample_coverage_value);
        return true;
    case GL_SAMPLE_COVERAGE_INVERT:
        glesp_enable(a, ctx, GLES_ENABLE_COVERAGE_INVERT);
        return true;
    case GL_BLEND_DST_RGB:
        // The last argument selects the factor: 0 source RGB, 1 destination RGB, 2 source alpha, 3
        // destination alpha.
        glesp_enum(a, gles_get_blend_factor(ctx, 0, 1));
        return true;
    case GL_BLEND_SRC_RGB:
        glesp_enum(a, gles_get_blend_factor(ctx, 0, 0));
        return true;
    case GL_BLEND_DST_ALPHA:
        glesp_enum(a, gles_get_blend_factor(ctx, 0, 3));
        return true;
    case GL_BLEND_SRC_ALPHA:
        glesp_enum(a, gles_get_blend_factor(ctx, 0, 2));
        return true;
    case GL_CONTEXT_FLAGS:
        // The flags are rebuilt from two context fields; with both set the answer is 2 | 4 = 6.
        glesp_uint(a, (ctx->debug_context != 0 ? GL_CONTEXT_FLAG_DEBUG_BIT : 0u) |
                          (ctx->robust_access != 0 ? GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT : 0u));
        return true;
    case GL_DEBUG_OUTPUT_SYNCHRONOUS:
        glesp_enable(a, ctx, GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS);
        return true;
    case GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH:
        glesp_uint(a, gles_debug_get_next_message_length(ctx));
        return true;
    case GL_RESET_NOTIFICATION_STRATEGY:
        glesp_uint(a, ctx->lose_context_on_reset != 0 ? GL_LOSE_CONTEXT_ON_RESET : GL_NO_RESET_NOTIFICATION);
        return true;
    case GL_MAX_DEBUG_GROUP_STACK_DEPTH:
        glesp_uint(a, 64);
        return true;
    case GL_DEBUG_GROUP_STACK_DEPTH:
        glesp_uint(a, gles_debug_get_group_depth(ctx));
        return true;
    case GL_MAX_LABEL_LENGTH:
    case GL_MAX_DEBUG_LOGGED_MESSAGES:
        // Both limits are answered with one literal, so changing one means splitting the case.
        // Label calls enforce GLES_LABEL_MAX, which has to agree with the number given here.
        glesp_uint(a, 256);
        return true;
    case GL_ALIASED_POINT_SIZE_RANGE:
        glesp_floats(a, 2);
        a->buf.f[0] = 1.0f;
        a->buf.f[1] = 1024.0f;
        return true;
    case GL_ALIASED_LINE_WIDTH_RANGE:
        glesp_floats(a, 2);
        a->buf.f[0] = 1.0f;
        a->buf.f[1] = GLES_LINE_WIDTH_MAX;
        return true;
    case GL_ACTIVE_TEXTURE:
        // The context keeps a zero-based unit; unit 3 is reported as GL_TEXTURE0 + 3, which is
        // GL_TEXTURE3.
        glesp_enum(a, GL_TEXTURE0 + gles_get_active_texture_unit(ctx));
        return true;
    case GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT:
        glesp_uint(a, 16);
        return true;
    case GL_TEXTURE_BINDING_CUBE_MAP:
        glesp_enum(a, gles_texture_get_binding_name(ctx, 1));
        return true;
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
        glesp_uint(a, 4096);
        return true;
    case GL_VERTEX_ARRAY_BINDING:
        glesp_enum(a, gles_vertex_array_get_bound_name(ctx));
        return true;
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
        glesp_uint(a, gles_get_num_compressed_texture_formats());
        return true;
    case GL_COMPRESSED_TEXTURE_FORMATS:
        glesp_uints(a, gles_get_num_compressed_texture_formats());
        // The list is not copied into the answer's buffer: values points at the table itself,
        // which must stay valid until glesp_answer_write has run. The caller's array needs room
        // for the count that GL_NUM_COMPRESSED_TEXTURE_FORMATS reports.
        a->values = gles_get_compressed_texture_formats();
        a->unconverted_fixed = true;
        return true;
    case GL_BLEND_EQUATION_ALPHA:
        glesp_enum(a, gles_get_blend_equation(ctx, 0, 0));
        return true;
    case GL_ARRAY_BUFFER_BINDING:
        glesp_enum(a, gles_buffer_get_bound_name(ctx, GL_ARRAY_BUFFER));
        return true;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        // This binding belongs to the bound vertex array object and changes with it, unlike that
        // of GL_ARRAY_BUFFER.
        glesp_enum(a, gles_vertex_array_get_element_buffer_name(ctx));
        return true;
    case GL_IMPLEMENTATION_COLOR_READ_TYPE:
        glesp_framebuffer_uint(a, ctx, gles_fb_read_type_state);
        // The answer is an enum, so a fixed-point query must get it unshifted: GL_UNSIGNED_BYTE,
        // 0x1401, would become 0x14010000 in 16.16.
        a->unconverted_fixed = true;
        return true;
    case GL_IMPLEMENTATION_COLOR_READ_FORMAT:
        glesp_framebuffer_uint(a, ctx, gles_fb_read_format_state);
        a->unconverted_fixed = true;
        return true;
    case GL_FRAMEBUFFER_BINDING:
        // GL_FRAMEBUFFER_BINDING is the same number as GL_DRAW_FRAMEBUFFER_BINDING, so the draw
        // binding answers both.
        glesp_uint(a, gles_fb_get_draw_framebuffer_name(ctx));
        return true;
    case GL_RENDERBUFFER_BINDING:
        glesp_uint(a, gles_renderbuffer_get_binding_name(ctx));
        return true;
    case GL_MAX_SAMPLES:
        glesp_uint(a, gles_get_reported_max_samples());
        return true;
    case GL_TEXTURE_BINDING_EXTERNAL_OES:
        glesp_enum(a, gles_texture_get_binding_name(ctx, 2));
        return true;
    case GL_FRAMEBUFFER_SRGB_EXT:
        glesp_bool(a, gles_is_srgb_write_enabled(ctx, 0) != 0);
        return true;
    case GL_CONTEXT_ROBUST_ACCESS_KHR:
        glesp_bool(a, ctx->robust_access != 0);
        return true;
    case GL_MAX_DEBUG_MESSAGE_LENGTH:
        glesp_uint(a, 1024);
        return true;
    case GL_DEBUG_LOGGED_MESSAGES:
        glesp_uint(a, gles_debug_get_logged_count(ctx));
        return true;
    case GL_DEBUG_OUTPUT:
        glesp_enable(a, ctx, GLES_ENABLE_DEBUG_OUTPUT);
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns 1 when the name was answered and 0 with out untouched, so that the caller can try
// another table. It writes through out without a null check, which gles_state_query makes
// beforehand.
uint32_t gles_state_query_common(gles_context *ctx, uint32_t pname, void *out, gles_value_type type)
{
    // This pair skips the table: a 32-bit 16.16 value sent through the 24-bit precision of a float
    // could lose low bits.
    if (pname == GL_LINE_WIDTH && type == GLES_VALUE_FIXED) {
        // Kept in 16.16 as glLineWidthx passed it.
        memcpy(out, &ctx->line_width_fixed, sizeof(ctx->line_width_fixed));
        return 1;
    }
    glesp_answer a;
    glesp_answer_start(&a);
    if (!glesp_common_answer(ctx, pname, &a))
        return 0;
    glesp_answer_write(&a, out, type);
    return 1;
}

void glesp_answer_write(const glesp_answer *a, void *out, gles_value_type type)
{
    // The answer's marks redirect the requested type. A unit value asked for as an integer takes
    // the scaled conversion, since a plain one would leave little more than 0 or 1 of a depth or
    // colour; an unconverted fixed answer is written as plain 32-bit integers. Without a mark the
    // caller's type stands.
    if (a->unit_scaled && type == GLES_VALUE_INT)
        type = GLES_VALUE_UNIT_INT;
    else if (a->unit_scaled && type == GLES_VALUE_INT64)
        type = GLES_VALUE_UNIT_INT64;
    else if (a->unconverted_fixed && type == GLES_VALUE_FIXED)
        type = GLES_VALUE_UINT;
    gles_convert_values(out, type, a->values, a->type, a->count);
}

uint32_t gles_state_query(gles_context *ctx, uint32_t pname, void *out, gles_value_type type)
{
    if (out == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return 0;
    }
    // The common table goes first and stays silent on a name it lacks. If it raised an error
    // there, a name that only the second table knows would be answered and still leave an error
    // behind.
    if (gles_state_query_common(ctx, pname, out, type) != 0)
        return 1;
    // The second table reports a pname it does not know either.
    return gles_state_query_gles2(ctx, pname, out, type);
}

void gles2_get_booleanv(gles_context *ctx, GLenum pname, GLboolean *data)
{
    // The result is dropped in these four entries: a failed query has already recorded its error
    // in the context.
    gles_state_query(ctx, pname, data, GLES_VALUE_BOOLEAN);
}

void gles2_get_floatv(gles_context *ctx, GLenum pname, GLfloat *data)
{
    gles_state_query(ctx, pname, data, GLES_VALUE_FLOAT);
}

void gles2_get_integerv(gles_context *ctx, GLenum pname, GLint *data)
{
    gles_state_query(ctx, pname, data, GLES_VALUE_INT);
}

void gles_get_integer64v(gles_context *ctx, GLenum pname, GLint64 *data)
{
    // The value type must match the element size of the array: here each value takes 8 bytes, so a
    // viewport fills 32.
    gles_state_query(ctx, pname, data, GLES_VALUE_INT64);
}

uint32_t gles_get_debug_callback_pointer(gles_context *ctx, uint32_t pname, void **out)
{
    // Answers only the two debug pointers and raises no error, so the caller can decide what other
    // names mean; on 0, out is left as it was.
    if (pname == GL_DEBUG_CALLBACK_FUNCTION)
        *out = reinterpret_cast<void *>(ctx->debug_callback);
    else if (pname == GL_DEBUG_CALLBACK_USER_PARAM)
        *out = const_cast<void *>(ctx->debug_user_param);
    else
        return 0;
    return 1;
}

void gles2_get_pointerv(gles_context *ctx, GLenum pname, void **params)
{
    // Checked here because gles_get_debug_callback_pointer writes through the pointer unchecked.
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    // No other pointer is answered here in OpenGL ES 2.0-3.2.
    if (gles_get_debug_callback_pointer(ctx, pname, params) == 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void gles2_hint(gles_context *ctx, GLenum target, GLenum mode)
{
    // The mode is checked first, so a call with both arguments wrong is reported for its mode, and
    // a hint field only ever receives one of these three modes from here.
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    if (target == GL_GENERATE_MIPMAP_HINT)
        ctx->generate_mipmap_hint = mode;
    else if (target == GL_FRAGMENT_SHADER_DERIVATIVE_HINT)
        ctx->fragment_shader_derivative_hint = mode;
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
}
