// The indexed state queries (glGetBooleani_v, glGetIntegeri_v,
// glGetInteger64i_v), glGetInternalformativ and glGetShaderPrecisionFormat.

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Target indices of the indexed buffer binding points.
constexpr uint32_t glesp_target_transform_feedback = 6;
// These numbers go straight to the gles_buffer_get_indexed_* getters, so they must agree with the
// numbering used there; they are not GL enums.
constexpr uint32_t glesp_target_uniform = 9;
constexpr uint32_t glesp_target_atomic_counter = 10;
constexpr uint32_t glesp_target_shader_storage = 11;

// Chooses the element type that glesp_get_indexed casts its untyped output to, so it has to match
// the pointer the caller passes.
enum glesp_destination { GLESP_TO_BOOLEAN, GLESP_TO_INT, GLESP_TO_INT64 };

// One answer of an indexed query, at most four values.
struct glesp_indexed {
    // Only the first count entries of values are set; the rest stay uninitialised and must not be
    // read.
    uint32_t count;
    int64_t values[4];
};

void glesp_one(glesp_indexed *v, int64_t value)
{
    v->count = 1;
    v->values[0] = value;
}

// The binding points of a pname: how many indices it has and the message
// of an index beyond them; 0 indices for a pname of no binding point.
struct glesp_range {
    uint32_t indices;
    uint32_t message;
};

// Every pname accepted here needs its own case in glesp_indexed_answer as well. One added only
// here would pass the checks and fall into that function's default, answering 384.
glesp_range glesp_indexed_range(GLenum pname)
{
    switch (pname) {
    case GL_COLOR_WRITEMASK:
    case GL_BLEND_EQUATION_RGB:
    case GL_BLEND_EQUATION_ALPHA:
    case GL_BLEND_SRC_RGB:
    case GL_BLEND_DST_RGB:
    case GL_BLEND_SRC_ALPHA:
    case GL_BLEND_DST_ALPHA:
        return {4, GLES_MESSAGE_INVALID_INDEX};
    case GL_VERTEX_BINDING_DIVISOR:
    case GL_VERTEX_BINDING_OFFSET:
    case GL_VERTEX_BINDING_STRIDE:
    case GL_VERTEX_BINDING_BUFFER:
        return {16, GLES_MESSAGE_BAD_BUFFER_BINDING};
    // The count is one past the last valid index: 215 is accepted for a uniform buffer and 216 is
    // refused.
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_UNIFORM_BUFFER_START:
    case GL_UNIFORM_BUFFER_SIZE:
        return {216, GLES_MESSAGE_BAD_BUFFER_BINDING};
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
    case GL_TRANSFORM_FEEDBACK_BUFFER_START:
    case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        return {4, GLES_MESSAGE_BAD_BUFFER_BINDING};
    case GL_SHADER_STORAGE_BUFFER_BINDING:
    case GL_SHADER_STORAGE_BUFFER_START:
    case GL_SHADER_STORAGE_BUFFER_SIZE:
        return {70, GLES_MESSAGE_BAD_BUFFER_BINDING};
    case GL_ATOMIC_COUNTER_BUFFER_BINDING:
    case GL_ATOMIC_COUNTER_BUFFER_START:
    case GL_ATOMIC_COUNTER_BUFFER_SIZE:
        return {8, GLES_MESSAGE_BAD_BUFFER_BINDING};
    // The sample mask is a single word, so index 0 is the only one that passes.
    case GL_SAMPLE_MASK_VALUE:
        return {1, GLES_MESSAGE_INVALID_INDEX};
    case GL_IMAGE_BINDING_NAME:
    case GL_IMAGE_BINDING_LEVEL:
    case GL_IMAGE_BINDING_LAYERED:
    case GL_IMAGE_BINDING_LAYER:
    case GL_IMAGE_BINDING_ACCESS:
    case GL_IMAGE_BINDING_FORMAT:
        return {21, GLES_MESSAGE_BAD_IMAGE_BINDING};
    // The three indices are the x, y and z dimensions of a work group.
    case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
    case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
        return {3, GLES_MESSAGE_BAD_WORK_GROUP_INDEX};
    // The zero count is what marks the pname as unknown. The caller reports its own error for it
    // and does not read this message.
    default:
        return {0, GLES_MESSAGE_BAD_PNAME};
    }
}

// Name, start or size of an indexed buffer binding: which 0, 1 or 2.
int64_t glesp_buffer_binding(gles_context *ctx, uint32_t target, uint32_t index, uint32_t which)
{
    // Anything other than 0 or 1 is answered as a size, so callers must keep which within 0 to 2.
    if (which == 0)
        return gles_buffer_get_indexed_binding_name(ctx, target, index);
    if (which == 1)
        return gles_buffer_get_indexed_binding_offset(ctx, target, index);
    return gles_buffer_get_indexed_binding_size(ctx, target, index, 1);
}

// The answer of a pname whose index is in range.
void glesp_indexed_answer(gles_context *ctx, GLenum pname, uint32_t i, glesp_indexed *v)
{
    // Nothing is checked here: i must already be below the count from glesp_indexed_range. Each
    // case sets v->count, which the caller relies on because it passes v uninitialised.
    switch (pname) {
    case GL_COLOR_WRITEMASK: {
        // Bit c of the mask becomes values[c], so a mask of 5 (binary 0101) answers 1, 0, 1, 0.
        // This is the one pname with more than one value.
        uint32_t mask = gles_get_color_mask(ctx, i);
        v->count = 4;
        for (uint32_t c = 0; c < 4; c++)
            v->values[c] = (mask >> c) & 1u;
        return;
    }
    // The last argument selects the half of the blend state: 1 for RGB, 0 for alpha.
    case GL_BLEND_EQUATION_RGB:
        return glesp_one(v, gles_get_blend_equation(ctx, i, 1));
    case GL_BLEND_EQUATION_ALPHA:
        return glesp_one(v, gles_get_blend_equation(ctx, i, 0));
    // The last argument numbers the four factors in the order source RGB, destination RGB, source
    // alpha, destination alpha.
    case GL_BLEND_SRC_RGB:
        return glesp_one(v, gles_get_blend_factor(ctx, i, 0));
    case GL_BLEND_DST_RGB:
        return glesp_one(v, gles_get_blend_factor(ctx, i, 1));
    case GL_BLEND_SRC_ALPHA:
        return glesp_one(v, gles_get_blend_factor(ctx, i, 2));
    case GL_BLEND_DST_ALPHA:
        return glesp_one(v, gles_get_blend_factor(ctx, i, 3));
    case GL_VERTEX_BINDING_DIVISOR:
        return glesp_one(v, gles_vertex_array_get_binding_divisor(ctx, i));
    case GL_VERTEX_BINDING_OFFSET:
        return glesp_one(v, gles_vertex_array_get_binding_offset(ctx, i));
    case GL_VERTEX_BINDING_STRIDE:
        return glesp_one(v, gles_vertex_array_get_binding_stride(ctx, i));
    case GL_VERTEX_BINDING_BUFFER:
        return glesp_one(v, gles_vertex_array_get_binding_buffer_name(ctx, i));
    // The three enums are consecutive, binding then start then size, so the subtraction yields the
    // 0, 1 or 2 that glesp_buffer_binding expects. The shader storage and atomic counter cases use
    // the same arithmetic.
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_UNIFORM_BUFFER_START:
    case GL_UNIFORM_BUFFER_SIZE:
        return glesp_one(v, glesp_buffer_binding(ctx, glesp_target_uniform, i, pname - GL_UNIFORM_BUFFER_BINDING));
    // Here the binding enum does not directly precede start and size, so the selector is written
    // out in each case instead of being computed.
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
        return glesp_one(v, glesp_buffer_binding(ctx, glesp_target_transform_feedback, i, 0));
    case GL_TRANSFORM_FEEDBACK_BUFFER_START:
        return glesp_one(v, glesp_buffer_binding(ctx, glesp_target_transform_feedback, i, 1));
    case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
        return glesp_one(v, glesp_buffer_binding(ctx, glesp_target_transform_feedback, i, 2));
    case GL_SHADER_STORAGE_BUFFER_BINDING:
    case GL_SHADER_STORAGE_BUFFER_START:
    case GL_SHADER_STORAGE_BUFFER_SIZE:
        return glesp_one(
            v, glesp_buffer_binding(ctx, glesp_target_shader_storage, i, pname - GL_SHADER_STORAGE_BUFFER_BINDING));
    case GL_ATOMIC_COUNTER_BUFFER_BINDING:
    case GL_ATOMIC_COUNTER_BUFFER_START:
    case GL_ATOMIC_COUNTER_BUFFER_SIZE:
        return glesp_one(
            v, glesp_buffer_binding(ctx, glesp_target_atomic_counter, i, pname - GL_ATOMIC_COUNTER_BUFFER_BINDING));
    // The range check lets only index 0 through, so i is not needed.
    case GL_SAMPLE_MASK_VALUE:
        return glesp_one(v, ctx->sample_mask_word);
    case GL_IMAGE_BINDING_NAME:
        return glesp_one(v, gles_image_unit_get_texture_name(ctx, i));
    case GL_IMAGE_BINDING_LEVEL:
        return glesp_one(v, gles_image_unit_get_level(ctx, i));
    // Only the low byte of the getter's result counts; higher bits are masked off before the value
    // is tested or widened.
    case GL_IMAGE_BINDING_LAYERED:
        return glesp_one(v, gles_image_unit_get_layered(ctx, i) & 0xFFu);
    case GL_IMAGE_BINDING_LAYER:
        return glesp_one(v, gles_image_unit_get_layer(ctx, i));
    case GL_IMAGE_BINDING_ACCESS:
        return glesp_one(v, gles_image_unit_get_access(ctx, i));
    case GL_IMAGE_BINDING_FORMAT:
        return glesp_one(v, gles_image_unit_get_format(ctx, i));
    // The limit is the same in all three dimensions, so the index plays no part; the same holds
    // for the size below.
    case GL_MAX_COMPUTE_WORK_GROUP_COUNT:
        return glesp_one(v, 65535);
    default: // GL_MAX_COMPUTE_WORK_GROUP_SIZE
        return glesp_one(v, 384);
    }
}

// Every value is written in the destination type directly, with no
// conversion rule: booleans are GL_TRUE for any non-zero value, integers
// keep their low bits.
void glesp_get_indexed(gles_context *ctx, GLenum pname, GLuint index, void *out, glesp_destination destination)
{
    // The checks run in a fixed order and the first failure decides the error: a null output is
    // reported even when pname is also unknown. No failing path writes to out.
    if (out == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    glesp_range range = glesp_indexed_range(pname);
    if (range.indices == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // For GL_COLOR_WRITEMASK, with 4 indices, 3 passes and 4 is refused. The message comes from
    // the range, so a bad image unit and a bad buffer binding are reported differently.
    if (index >= range.indices) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, range.message);
        return;
    }
    glesp_indexed v;
    glesp_indexed_answer(ctx, pname, index, &v);
    // The caller's array needs room for count elements: four for GL_COLOR_WRITEMASK, one for the
    // other pnames.
    for (uint32_t i = 0; i < v.count; i++) {
        // A value of 0x100000005 is stored as GL_TRUE, as 5 in a GLint, and whole in a GLint64. As
        // a GLint, 0x80000000 comes out negative.
        if (destination == GLESP_TO_BOOLEAN)
            static_cast<GLboolean *>(out)[i] = v.values[i] != 0 ? GL_TRUE : GL_FALSE;
        else if (destination == GLESP_TO_INT)
            static_cast<GLint *>(out)[i] = static_cast<GLint>(static_cast<uint32_t>(v.values[i]));
        else
            static_cast<GLint64 *>(out)[i] = v.values[i];
    }
}

// Renderable as a colour, depth or stencil attachment.
bool glesp_is_renderable(uint32_t spf)
{
    // Values past GLES_SPF_RGB8_2_A2 are not looked up in the descriptor table; they qualify only
    // as a YUV format that is itself renderable.
    if (spf > GLES_SPF_RGB8_2_A2) {
        gles_format format = gles_format_from_spf(static_cast<gles_spf>(spf));
        return gles_format_is_yuv(format) && gles_format_yuv_is_renderable(format);
    }
    // A value without a descriptor counts as not renderable, and any one of the three capability
    // flags is enough.
    const gles_format_desc *d = gles_format_desc_get(spf);
    constexpr uint32_t renderable =
        GLES_SPF_CAP_COLOR_RENDERABLE | GLES_SPF_CAP_DEPTH_RENDERABLE | GLES_SPF_CAP_STENCIL_RENDERABLE;
    return d != nullptr && (d->flags & renderable) != 0;
}

// Both members are base-2 logarithms: range bounds the magnitude of the smallest and largest
// value, precision gives the relative accuracy. A 32-bit int runs from -2^31 to 2^31-1, hence {31,
// 30}, and integers have precision 0.
struct glesp_precision {
    GLint range[2];
    GLint precision;
};

// Low and medium float, high float, low and medium int, high int.
constexpr glesp_precision glesp_precisions[6] = {
    {{15, 15}, 10}, {{15, 15}, 10}, {{127, 127}, 23}, {{15, 14}, 0}, {{15, 14}, 0}, {{31, 30}, 0},
};

} // namespace

void gles_get_booleani_v(gles_context *ctx, GLenum target, GLuint index, GLboolean *data)
{
    glesp_get_indexed(ctx, target, index, data, GLESP_TO_BOOLEAN);
}

// A buffer offset or size that needs more than 32 bits loses its high part here;
// gles_get_integer64i_v returns it whole.
void gles_get_integeri_v(gles_context *ctx, GLenum target, GLuint index, GLint *data)
{
    glesp_get_indexed(ctx, target, index, data, GLESP_TO_INT);
}

void gles_get_integer64i_v(gles_context *ctx, GLenum target, GLuint index, GLint64 *data)
{
    glesp_get_indexed(ctx, target, index, data, GLESP_TO_INT64);
}

void gles_get_internalformativ(gles_context *ctx, GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize,
                               GLint *params)
{
    // Each failed check returns before params is touched, and only the first failure is reported.
    if (target != GL_RENDERBUFFER && target != GL_TEXTURE_2D_MULTISAMPLE && target != GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    if (bufSize < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return;
    }
    // A null params is refused even when bufSize is 0 and nothing would be written.
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    uint32_t spf = gles_format_lookup_sized(internalformat);
    if (!glesp_is_renderable(spf)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT);
        return;
    }
    // This test follows the format test, so a call with both wrong gets the internal format
    // message.
    if (pname != GL_SAMPLES && pname != GL_NUM_SAMPLE_COUNTS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // The counts in descending order, as many as fit.
    const int32_t *counts = gles_get_sample_counts();
    // Serves both as the next free slot in params and as the running total. It keeps counting once
    // params is full, because GL_NUM_SAMPLE_COUNTS needs the total whatever the buffer size.
    uint32_t supported = 0;
    for (uint32_t i = 0; i < gles_get_num_sample_counts(); i++) {
        // Skipped counts leave no gap. If the list were 8, 4, 2 with 8 unsupported and bufSize 1,
        // params[0] would be 4 and supported would end at 2.
        if (!gles_format_supports_samples(spf, static_cast<uint32_t>(counts[i])))
            continue;
        // bufSize was checked to be non-negative above, so the cast cannot turn it into a huge
        // limit.
        if (pname == GL_SAMPLES && supported < static_cast<uint32_t>(bufSize))
            params[supported] = counts[i];
        supported++;
    }
    // With bufSize 0 the total is dropped without an error.
    if (pname == GL_NUM_SAMPLE_COUNTS && bufSize != 0)
        params[0] = static_cast<GLint>(supported);
}

void gles_get_shader_precision_format(gles_context *ctx, GLenum shadertype, GLenum precisiontype, GLint *range,
                                      GLint *precision)
{
    // Other stages, compute included, get GL_INVALID_ENUM.
    if (shadertype != GL_VERTEX_SHADER && shadertype != GL_FRAGMENT_SHADER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_SHADER_TYPE);
        return;
    }
    // The six precision enums are consecutive, so this check also keeps the table index within 0
    // to 5: GL_HIGH_FLOAT gives index 2, the {127, 127}, 23 entry.
    if (precisiontype < GL_LOW_FLOAT || precisiontype > GL_HIGH_INT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PRECISION_TYPE);
        return;
    }
    // The same answers for both shader types.
    const glesp_precision &p = glesp_precisions[precisiontype - GL_LOW_FLOAT];
    // Either output may be null and is then skipped on its own.
    if (range != nullptr) {
        range[0] = p.range[0];
        range[1] = p.range[1];
    }
    if (precision != nullptr)
        *precision = p.precision;
}
