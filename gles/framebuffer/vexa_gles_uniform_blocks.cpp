// Uniform blocks of linked programs: their indices, names and properties,
// the indices of uniforms by name in the combined list (samplers, default
// block, block members, atomic counters, images), and the binding points
// glUniformBlockBinding sets.

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "gles/framebuffer/vexa_gles_uniform.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// The calling context's instance, brought up to date, with its link
// result's tables (NULL when unlinked); NULL after a lookup error.
gles_program_instance *glesp_instance(gles_context *ctx, GLuint program, const cpom_resource_tables **tables)
{
    *tables = nullptr;
    // The lookup leaves the instance held, so a caller that gets non-NULL must end in
    // gles_program_instance_release on each of its paths. After NULL there is nothing to release
    // and the caller just returns.
    gles_program_instance *instance = gles_program_instance_lookup(ctx, program, true);
    if (instance == nullptr)
        return nullptr;
    // The refresh has to come before link_result is read, or the tables could describe an older
    // link. They belong to that result, so callers finish with them before they release the
    // instance.
    gles_program_instance_refresh(instance);
    const gles_link_result *result = instance->link_result;
    if (result != nullptr && result->linked != nullptr)
        *tables = result->linked->tables;
    return instance;
}

// Block members as one more symbol table.
cpom_symbol_table glesp_members(const cpom_resource_tables *t)
{
    // Zeroing leaves `active` at 0, so this view serves name lookups but not counting: code that
    // steps past the members has to add uniform_blocks.active_variables instead. The symbols are
    // borrowed from the block table, not copied.
    cpom_symbol_table members = {};
    members.kind = CPOM_TABLE_UNIFORM_BLOCKS;
    members.count = t->uniform_blocks.count;
    members.symbols = t->uniform_blocks.symbols;
    return members;
}

// Where block `index`'s members start in the combined uniform list: after
// the samplers, the default-block uniforms and every earlier block's
// members (each block its own range).
uint32_t glesp_first_member(const cpom_resource_tables *t, uint32_t index)
{
    // With 2 active samplers, 3 default-block uniforms and a block 0 of 4 members, block 1 starts
    // at 2 + 3 + 4 = 9. gles_program_get_uniform_indices numbers the members from the same base,
    // so the two must change together.
    uint32_t first = t->samplers.active + t->uniforms.active;
    for (uint32_t i = 0; i < index; i++)
        first += cpom_block_table_get_active_variable_count(&t->uniform_blocks, i);
    return first;
}

} // namespace

GLuint gles_program_get_uniform_block_index(gles_context *ctx, GLuint program, const GLchar *name)
{
    if (name == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return GL_INVALID_INDEX;
    }
    const cpom_resource_tables *t;
    gles_program_instance *instance = glesp_instance(ctx, program, &t);
    if (instance == nullptr)
        return GL_INVALID_INDEX;
    // An unlinked program and an unknown name both end as -1 here, which turns into
    // GL_INVALID_INDEX without raising an error.
    int32_t index = t != nullptr ? cpom_block_table_index_of_name(&t->uniform_blocks, name) : -1;
    gles_program_instance_release(instance);
    return index >= 0 ? GLuint(index) : GL_INVALID_INDEX;
}

void gles_program_get_active_uniform_block_name(gles_context *ctx, GLuint program, GLuint index, GLsizei buffer_size,
                                                GLsizei *length, GLchar *name)
{
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return;
    }
    // A NULL name passes when the buffer size is 0, since nothing can be written then.
    if (name == nullptr && buffer_size > 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    const cpom_resource_tables *t;
    gles_program_instance *instance = glesp_instance(ctx, program, &t);
    if (instance == nullptr)
        return;
    // Tables are non-NULL only when link_result is, so this test has to stand before the
    // block_count read in the next branch.
    if (t == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    } else if (index >= instance->link_result->block_count) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BLOCK_INDEX);
    } else {
        // The cast cannot turn a negative size into a huge one, because those were turned away
        // above. A negative result raises an error and leaves *length as it was.
        int32_t n = cpom_block_table_get_name(&t->uniform_blocks, index, name, size_t(buffer_size));
        if (n < 0)
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        else if (length != nullptr)
            *length = n;
    }
    gles_program_instance_release(instance);
}

void gles_program_get_active_uniform_block_iv(gles_context *ctx, GLuint program, GLuint index, GLenum pname,
                                              GLint *params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    const cpom_resource_tables *t;
    gles_program_instance *instance = glesp_instance(ctx, program, &t);
    if (instance == nullptr)
        return;
    const gles_link_result *result = instance->link_result;
    // The order matters: result may be NULL, but then t is NULL too and the right-hand side is not
    // evaluated. An unlinked program is therefore reported as a bad block index here, unlike in
    // the name query.
    if (t == nullptr || index >= result->block_count) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BLOCK_INDEX);
        gles_program_instance_release(instance);
        return;
    }
    const cpom_block_table *blocks = &t->uniform_blocks;
    switch (pname) {
    // Read from the link result and not from the block table, because
    // gles_program_uniform_block_binding changes the binding after the link.
    case GL_UNIFORM_BLOCK_BINDING:
        *params = GLint(result->block_bindings[index]);
        break;
    case GL_UNIFORM_BLOCK_DATA_SIZE:
        *params = cpom_block_table_get_data_size(blocks, index);
        break;
    case GL_UNIFORM_BLOCK_NAME_LENGTH:
        *params = GLint(cpom_block_table_name_length(blocks, index));
        break;
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS:
        *params = GLint(cpom_block_table_get_active_variable_count(blocks, index));
        break;
    // Writes one index per active member, so params must have room for the count that
    // GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS reports. The start index shifts them into the combined
    // uniform list.
    case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES:
        cpom_block_table_get_active_variables(blocks, index, params, glesp_first_member(t, index));
        break;
    case GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER:
        *params = cpom_block_table_is_referenced_by(blocks, index, CPOM_SLOT_VERTEX) ? GL_TRUE : GL_FALSE;
        break;
    case GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER:
        *params = cpom_block_table_is_referenced_by(blocks, index, CPOM_SLOT_FRAGMENT) ? GL_TRUE : GL_FALSE;
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        break;
    }
    gles_program_instance_release(instance);
}

void gles_program_get_uniform_indices(gles_context *ctx, GLuint program, GLsizei count, const GLchar *const *names,
                                      GLuint *indices)
{
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    if (names == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    if (indices == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    const cpom_resource_tables *t;
    gles_program_instance *instance = glesp_instance(ctx, program, &t);
    if (instance == nullptr)
        return;
    for (GLsizei i = 0; i < count; i++) {
        // Set first, so that an unlinked program, a NULL name or a name found in no table leaves
        // GL_INVALID_INDEX; none of these raises an error or stops the remaining names.
        indices[i] = GL_INVALID_INDEX;
        if (t == nullptr || names[i] == nullptr)
            continue;
        cpom_symbol_table members = glesp_members(t);
        // The order is the numbering of the combined list and must agree with glesp_first_member:
        // samplers, default block, block members, then counters and images.
        const cpom_symbol_table *order[5] = {&t->samplers, &t->uniforms, &members, &t->atomic_counters, &t->images};
        uint32_t before = 0;
        for (const cpom_symbol_table *table : order) {
            // The index found is relative to its table, and `before` holds the sizes of the tables
            // already passed. With 2 samplers and 3 default uniforms, member 1 of the blocks gets
            // 2 + 3 + 1 = 6.
            int32_t found = cpom_symbol_table_index_of_name(table, names[i]);
            if (found >= 0) {
                indices[i] = before + uint32_t(found);
                break;
            }
            // The members view has no active count of its own, so its size comes from the block
            // table; adding its 0 would give counters and images indices that collide with
            // members.
            before += table == &members ? t->uniform_blocks.active_variables : table->active;
        }
    }
    gles_program_instance_release(instance);
}

void gles_program_uniform_block_binding(gles_context *ctx, GLuint program, GLuint index, GLuint binding)
{
    // Looked up directly rather than through glesp_instance, as this needs the link result to
    // write to and not its tables.
    gles_program_instance *instance = gles_program_instance_lookup(ctx, program, true);
    if (instance == nullptr)
        return;
    gles_program_instance_refresh(instance);
    gles_link_result *result = instance->link_result;
    if (result == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_PROGRAM_NOT_LINKED);
    } else if (index >= result->block_count) {
        // The limit is itself a valid binding: 215 is accepted and 216 is an error.
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BLOCK_INDEX);
    } else if (binding > GLES_MAX_UNIFORM_BUFFER_BINDING) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BUFFER_BINDING);
    } else {
        // The binding is kept twice: block_bindings answers GL_UNIFORM_BLOCK_BINDING queries, and
        // the binding table holds its own copy. Both are written here so that they agree. The
        // table can be absent or hold fewer uniform blocks than block_count, hence the second
        // bound.
        result->block_bindings[index] = binding;
        if (result->bindings != nullptr && index < result->bindings->counts[GLES_BINDING_UNIFORM_BLOCKS])
            gles_resource_binding_set(result->bindings, GLES_BINDING_UNIFORM_BLOCKS, index, binding);
    }
    gles_program_instance_release(instance);
}
