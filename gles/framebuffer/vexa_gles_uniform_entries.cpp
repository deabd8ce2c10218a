// The bodies of the glUniform*, glProgramUniform* and glGetUniform*
// entry points and glUniformBlockBinding: each setter puts its call on the
// stack as a count, a type word and its values, and hands it on.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "gles/framebuffer/vexa_gles_uniform.h"

// The dispatch of every setter, here so that the cache hit inlines into
// each entry body: one key compare and the writer's call.
void gles_uniform_set(gles_context *ctx, const gles_uniform_call *call, int32_t location)
{
    // -1 is ignored even without a program to set it in.
    if (location == -1)
        return;
    // A current program wins over a bound pipeline even when it has no link result. The pipeline
    // is consulted only if no program is current at all, so a failed or missing link is reported
    // rather than the write landing in some other program.
    gles_program_state *state = ctx->program_state;
    gles_link_result *result = state->current_result;
    // Without a current program the bound pipeline's active program is set.
    const gles_program_pipeline *pipeline = state->bound_pipeline;
    if (result == nullptr && state->current == nullptr && pipeline != nullptr)
        result = pipeline->results[GLES_PIPELINE_SLOT_ACTIVE];
    if (result == nullptr) {
        // Both cases are GL_INVALID_OPERATION; only the message tells a current program without a
        // result from having no program.
        bool unlinked = state->current != nullptr;
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION,
                       unlinked ? GLES_MESSAGE_PROGRAM_NOT_LINKED : GLES_MESSAGE_NO_CURRENT_PROGRAM);
        return;
    }
    // -1 has returned above, so this catches -2 and below. It must precede the unsigned casts and
    // the indexing of setters.
    if (location < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_UNIFORM_LOCATION);
        return;
    }
    // The top byte of the type word is the transpose flag. Transposed matrices take the full path
    // on each call and are never cached, so a prepared writer does not have to handle
    // transposition. Locations past the setter array have no place to cache in and go the same
    // way.
    if ((call->type_word >> 24) != 0 || uint32_t(location) >= result->setter_count) {
        gles_uniform_prepare_and_write(ctx, result, call, location, false);
        return;
    }
    gles_uniform_setter *setter = &result->setters[location];
    // The count fills the high word and the type word the low one. glUniform4f gives count 1 and 1
    // | 4 << 8 = 0x401, so the key is 0x0000000100000401. glUniform3iv with count 2 gives
    // 0x0000000200010301. Two calls share a key only if count, shape and base type all agree.
    uint64_t key = uint64_t(uint32_t(call->count)) << 32 | call->type_word;
    // A matching key alone is not enough: the writer is what the full path left behind, and
    // without one the call has to be validated again.
    if (setter->key == key && setter->writer != nullptr) {
        setter->writer(ctx, result, setter, location, call->values);
        return;
    }
    // The key is recorded before the full path runs, and the `true` tells that path it may fill in
    // the rest of this setter. Only the next call with the same count and type can then hit.
    setter->key = key;
    gles_uniform_prepare_and_write(ctx, result, call, location, true);
}

void gles_program_uniform_set(gles_context *ctx, uint32_t program, int32_t location, const gles_uniform_call *call)
{
    // Checked ahead of the lookup, so a negative count is reported even for a bad program name or
    // for location -1.
    if (call->count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    // The named program is written whether or not it is current; the bound pipeline plays no part
    // here. From this point each path runs down to the release at the end.
    gles_program_instance *instance = gles_program_instance_lookup(ctx, program, true);
    if (instance == nullptr)
        return;
    gles_link_result *result = instance->link_result;
    if (result == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    } else if (location < -1) {
        // Location -1 matches neither this branch nor the next and is dropped silently, but only
        // after the program was found and seen to have a link result. gles_uniform_set ignores it
        // before looking at any program.
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_UNIFORM_LOCATION);
    } else if (location >= 0) {
        uint64_t key = uint64_t(uint32_t(call->count)) << 32 | call->type_word;
        // NULL stands for "not cacheable": a transposed matrix or a location beyond the setters.
        // The same pointer later decides whether a key is stored and what the full path is told.
        // Setters belong to the link result, so this family and gles_uniform_set hit each other's
        // cached writers.
        gles_uniform_setter *setter = (call->type_word >> 24) == 0 && uint32_t(location) < result->setter_count
                                          ? &result->setters[location]
                                          : nullptr;
        if (setter != nullptr && setter->key == key && setter->writer != nullptr) {
            setter->writer(ctx, result, setter, location, call->values);
        } else {
            if (setter != nullptr)
                setter->key = key;
            gles_uniform_prepare_and_write(ctx, result, call, location, setter != nullptr);
        }
    }
    gles_program_instance_release(instance);
}

namespace {

// check_values is false for the scalar forms, whose values point at a local array and cannot be
// NULL. For the pointer forms NULL is an error even with location -1 or count 0, because the test
// comes before either is looked at.
void glesp_set(gles_context *ctx, GLint location, GLsizei count, uint32_t type_word, const void *values,
               bool check_values)
{
    if (check_values && values == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    // The call and, for scalar forms, the values live on the stack, so whatever runs below must
    // consume them before it returns.
    gles_uniform_call call = {count, type_word, values};
    gles_uniform_set(ctx, &call, location);
}

void glesp_program_set(gles_context *ctx, GLuint program, GLint location, GLsizei count, uint32_t type_word,
                       const void *values, bool check_values)
{
    if (check_values && values == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    gles_uniform_call call = {count, type_word, values};
    gles_program_uniform_set(ctx, program, location, &call);
}

// Vectors and scalars count as one column, which keeps them apart from matrices: a vec2 is 1
// column by 2 rows, a 2x2 matrix 2 by 2.
constexpr uint32_t glesp_word(uint32_t rows, uint32_t base)
{
    return GLES_UNIFORM_TYPE_WORD(1, rows, base, 0);
}

} // namespace

// The scalar and vector setters of one base type and row count, in both
// families.
#define GLESP_VECTOR_SETTERS(suffix, type, rows, base, ...)                                                            \
    void gles_uniform##suffix(gles_context *ctx, GLint location, __VA_ARGS__)                                          \
    {                                                                                                                  \
        const type values[] = {GLESP_ARGS_##rows};                                                                     \
        glesp_set(ctx, location, 1, glesp_word(rows, base), values, false);                                            \
    }                                                                                                                  \
    void gles_uniform##suffix##v(gles_context *ctx, GLint location, GLsizei count, const type *value)                  \
    {                                                                                                                  \
        glesp_set(ctx, location, count, glesp_word(rows, base), value, true);                                          \
    }                                                                                                                  \
    void gles_program_uniform##suffix(gles_context *ctx, GLuint program, GLint location, __VA_ARGS__)                  \
    {                                                                                                                  \
        const type values[] = {GLESP_ARGS_##rows};                                                                     \
        glesp_program_set(ctx, program, location, 1, glesp_word(rows, base), values, false);                           \
    }                                                                                                                  \
    void gles_program_uniform##suffix##v(gles_context *ctx, GLuint program, GLint location, GLsizei count,             \
                                         const type *value)                                                            \
    {                                                                                                                  \
        glesp_program_set(ctx, program, location, count, glesp_word(rows, base), value, true);                         \
    }
// The row count is pasted onto this name to pick the list, so it has to be a plain digit at the
// use. The names v0 to v3 must match the parameters that GLESP_SETTERS_OF declares.
#define GLESP_ARGS_1 v0
#define GLESP_ARGS_2 v0, v1
#define GLESP_ARGS_3 v0, v1, v2
#define GLESP_ARGS_4 v0, v1, v2, v3

// The digit and the letter are pasted into the suffix: 3 and ui make 3ui, which yields
// gles_uniform3ui, gles_uniform3uiv and their two program forms.
#define GLESP_SETTERS_OF(letter, type, base)                                                                           \
    GLESP_VECTOR_SETTERS(1##letter, type, 1, base, type v0)                                                            \
    GLESP_VECTOR_SETTERS(2##letter, type, 2, base, type v0, type v1)                                                   \
    GLESP_VECTOR_SETTERS(3##letter, type, 3, base, type v0, type v1, type v2)                                          \
    GLESP_VECTOR_SETTERS(4##letter, type, 4, base, type v0, type v1, type v2, type v3)

// Each use defines sixteen functions: four sizes, each as scalar and pointer form, in both
// families. The C type and the base constant must agree, since past this point the type word alone
// says how the untyped values are to be read.
GLESP_SETTERS_OF(f, GLfloat, GLES_UNIFORM_BASE_FLOAT)
GLESP_SETTERS_OF(i, GLint, GLES_UNIFORM_BASE_INT)
GLESP_SETTERS_OF(ui, GLuint, GLES_UNIFORM_BASE_UINT)

// glUniformMatrix* keep the transpose argument's low byte; the program
// forms make it 0 or 1.
#define GLESP_MATRIX_SETTERS(suffix, columns, rows)                                                                    \
    void gles_uniform_matrix##suffix(gles_context *ctx, GLint location, GLsizei count, GLboolean transpose,            \
                                     const GLfloat *value)                                                             \
    {                                                                                                                  \
        glesp_set(ctx, location, count, GLES_UNIFORM_TYPE_WORD(columns, rows, 0, uint8_t(transpose)), value, true);    \
    }                                                                                                                  \
    void gles_program_uniform_matrix##suffix(gles_context *ctx, GLuint program, GLint location, GLsizei count,         \
                                             GLboolean transpose, const GLfloat *value)                                \
    {                                                                                                                  \
        glesp_program_set(ctx, program, location, count,                                                               \
                          GLES_UNIFORM_TYPE_WORD(columns, rows, 0, transpose != 0 ? 1 : 0), value, true);              \
    }

GLESP_MATRIX_SETTERS(2fv, 2, 2)
GLESP_MATRIX_SETTERS(3fv, 3, 3)
GLESP_MATRIX_SETTERS(4fv, 4, 4)
GLESP_MATRIX_SETTERS(2x3fv, 2, 3)
GLESP_MATRIX_SETTERS(3x2fv, 3, 2)
GLESP_MATRIX_SETTERS(2x4fv, 2, 4)
GLESP_MATRIX_SETTERS(4x2fv, 4, 2)
GLESP_MATRIX_SETTERS(3x4fv, 3, 4)
GLESP_MATRIX_SETTERS(4x3fv, 4, 3)

namespace {

// The getters: -1 buffer size for the unbounded forms.
void glesp_get(gles_context *ctx, GLuint program, GLint location, int64_t buffer_size, uint32_t output_type,
               void *params)
{
    // For whole numbers this is a size of exactly 0. Whether a larger buffer holds the whole value
    // depends on the uniform's type, so the size is handed on to gles_uniform_read.
    if (buffer_size >= 0 && buffer_size < 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_OUTPUT_TOO_SMALL);
        return;
    }
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_program_instance *instance = gles_program_instance_lookup(ctx, program, true);
    if (instance == nullptr)
        return;
    // As in the block queries, the refresh precedes the link_result read so that the value comes
    // from the up-to-date link.
    gles_program_instance_refresh(instance);
    if (instance->link_result == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    else
        gles_uniform_read(ctx, instance->link_result, location, buffer_size, output_type, params);
    gles_program_instance_release(instance);
}

} // namespace

// The three unbounded getters pass -1, which skips the size test. The output code has to fit the
// pointer type, because params goes on as void *: 0 for GLfloat, 1 for GLint and 3 for GLuint.
void gles_program_get_uniformfv(gles_context *ctx, GLuint program, GLint location, GLfloat *params)
{
    glesp_get(ctx, program, location, -1, 0, params);
}
void gles_program_get_uniformiv(gles_context *ctx, GLuint program, GLint location, GLint *params)
{
    glesp_get(ctx, program, location, -1, 1, params);
}
void gles_program_get_uniformuiv(gles_context *ctx, GLuint program, GLint location, GLuint *params)
{
    glesp_get(ctx, program, location, -1, 3, params);
}
// The sized forms differ from the ones above only in passing bufSize, widened to 64 bits.
void gles_program_getn_uniformfv(gles_context *ctx, GLuint program, GLint location, GLsizei bufSize, GLfloat *params)
{
    glesp_get(ctx, program, location, bufSize, 0, params);
}
void gles_program_getn_uniformiv(gles_context *ctx, GLuint program, GLint location, GLsizei bufSize, GLint *params)
{
    glesp_get(ctx, program, location, bufSize, 1, params);
}
void gles_program_getn_uniformuiv(gles_context *ctx, GLuint program, GLint location, GLsizei bufSize, GLuint *params)
{
    glesp_get(ctx, program, location, bufSize, 3, params);
}
