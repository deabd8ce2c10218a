// Program objects: creation, deletion, attached shaders, use, validation,
// attribute bindings, parameters, transform feedback varyings and the
// program queries.

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "gles/objects/vexa_gles_objects.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

namespace {

// A program comes back with a reference that the caller must release. Callers return at once on
// null, because the lookup has already reported the name.
gles_program_object *glesp_program_lookup(gles_context *ctx, uint32_t name)
{
    return static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, true, false));
}

// Counts the filled slots; a program holds at most one shader for each type.
uint32_t glesp_attached_count(const gles_program_object *program)
{
    uint32_t n = 0;
    for (const gles_shader_object *shader : program->shaders)
        n += shader != nullptr ? 1 : 0;
    return n;
}

// The stage queries' checks: linked, then the stage present.
bool glesp_check_stage(gles_context *ctx, const gles_program_object *program, uint32_t type_code, uint32_t message)
{
    // The callers read the link result right after a true return, so this test must come first and
    // the program's mutex must stay held across both.
    if (program->link_result == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
        return false;
    }
    if ((program->link_result->stage_mask & (1u << type_code)) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
        return false;
    }
    return true;
}

// A name length with its terminator, 0 for none.
uint32_t glesp_with_terminator(uint32_t length)
{
    // A name of 5 characters gives 6, while 0 stays 0, so that a program without such names does
    // not report a length of 1.
    return length != 0 ? length + 1 : 0;
}

// The counts and name lengths glGetProgramiv reads of the linked
// program's interface tables; 0 for an unlinked program.
uint32_t glesp_interface_count(const gles_link_result *result, GLenum pname)
{
    // Either a missing link result or a missing linked program leaves no tables to read.
    const cpom_resource_tables *t = result != nullptr && result->linked != nullptr ? result->linked->tables : nullptr;
    if (t == nullptr)
        return 0;
    bool vertex = (result->stage_mask & (1u << GLES_SHADER_VERTEX)) != 0;
    // Block members as one more symbol table.
    cpom_symbol_table members = {};
    // This view borrows the block table's symbols so that the common name length helper can read
    // them. Its active count stays 0, which is why the uniform count below takes active_variables
    // from the block table instead.
    members.kind = CPOM_TABLE_UNIFORM_BLOCKS;
    members.count = t->uniform_blocks.count;
    members.symbols = t->uniform_blocks.symbols;
    const cpom_symbol_table *uniforms[4] = {&t->samplers, &t->uniforms, &t->atomic_counters, &t->images};
    uint32_t n = 0;
    switch (pname) {
    case GL_ACTIVE_UNIFORMS:
        // Active uniforms are the block members plus the uniforms of the default block, which are
        // spread over four tables by kind.
        n = t->uniform_blocks.active_variables;
        for (const cpom_symbol_table *u : uniforms)
            n += u->active;
        return n;
    case GL_ACTIVE_UNIFORM_MAX_LENGTH:
        n = cpom_symbol_table_max_name_length(&members);
        // The longest name may be in any of the five tables, so the terminator is added once,
        // after the maximum is known.
        for (const cpom_symbol_table *u : uniforms) {
            uint32_t length = cpom_symbol_table_max_name_length(u);
            n = length > n ? length : n;
        }
        return glesp_with_terminator(n);
    case GL_ACTIVE_ATTRIBUTES:
        // Inputs are attributes only in a vertex stage. A separable fragment program has inputs
        // too, but those are varyings and must not be counted here.
        return vertex ? t->inputs.active : 0;
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
        return vertex ? glesp_with_terminator(cpom_symbol_table_max_name_length(&t->inputs)) : 0;
    case GL_ACTIVE_UNIFORM_BLOCKS:
        return t->uniform_blocks.instances;
    case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
        return glesp_with_terminator(cpom_block_table_max_name_length(&t->uniform_blocks));
    case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
        return glesp_with_terminator(cpom_xfb_table_max_name_length(&t->xfb));
    default: // GL_ACTIVE_ATOMIC_COUNTER_BUFFERS
        return t->counter_buffers.count;
    }
}

// A GL enum of a stage property code, 0 for a code without one.
GLint glesp_property_enum(uint32_t code, uint32_t first, const GLenum *enums, uint32_t count)
{
    // Testing code >= first before the subtraction keeps the unsigned difference from wrapping.
    // With first 2 and 5 entries, code 4 reads entry 2, and code 7 gives 0.
    return code >= first && code - first < count ? static_cast<GLint>(enums[code - first]) : 0;
}

// The geometry and tessellation properties of a linked program.
GLint glesp_stage_property(const cpom_linked_values &v, GLenum pname)
{
    // The order of these tables follows the property codes, counted from the first code passed
    // with each table below. Reordering an entry changes what the queries return.
    static const GLenum inputs[] = {GL_LINES, GL_LINES_ADJACENCY, GL_TRIANGLES, GL_POINTS, GL_TRIANGLES_ADJACENCY};
    static const GLenum outputs[] = {GL_LINE_STRIP, GL_TRIANGLE_STRIP};
    static const GLenum modes[] = {GL_ISOLINES, GL_TRIANGLES, GL_QUADS};
    static const GLenum spacings[] = {GL_EQUAL, GL_FRACTIONAL_EVEN, GL_FRACTIONAL_ODD};
    static const GLenum orders[] = {GL_CCW, GL_CW};
    switch (pname) {
    case GL_GEOMETRY_SHADER_INVOCATIONS:
        return static_cast<GLint>(v.geometry_invocations);
    case GL_GEOMETRY_VERTICES_OUT:
        return static_cast<GLint>(v.geometry_max_vertices);
    case GL_GEOMETRY_INPUT_TYPE:
        return glesp_property_enum(v.geometry_input_mode, 2, inputs, 5);
    case GL_GEOMETRY_OUTPUT_TYPE:
        // GL_POINTS is itself 0, so a code outside this table reads as points.
        return glesp_property_enum(v.geometry_output_mode, 2, outputs, 2);
    case GL_TESS_GEN_MODE:
        return glesp_property_enum(v.tess_primitive_mode, 1, modes, 3);
    case GL_TESS_GEN_SPACING:
        return glesp_property_enum(v.tess_spacing, 1, spacings, 3);
    case GL_TESS_GEN_VERTEX_ORDER:
        return glesp_property_enum(v.tess_ordering, 1, orders, 2);
    default: // GL_TESS_GEN_POINT_MODE
        return v.tess_point_mode != 0 ? GL_TRUE : GL_FALSE;
    }
}

// A deleted program lives on only while some context uses it: when this
// context stops, its name cache lets go of the program too.
void glesp_replace_current(gles_context *ctx, gles_program_instance *instance)
{
    // Takes over the caller's reference to the instance and gives up the one held on the old
    // instance. Null leaves no current program.
    gles_program_state *state = ctx->program_state;
    gles_program_instance *old = state->current;
    state->current = instance;
    if (old == nullptr)
        return;
    // The deleted flag has to be read before the release, which may end the last use of the old
    // instance and of the program behind it.
    gles_shared_object *shared = old->header.shared;
    bool deleted =
        shared == nullptr || (__atomic_load_n(&shared->flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) != 0;
    gles_program_instance_release(old);
    // Using the same program again does not stop its use, so the cache is kept even if the program
    // is deleted.
    if (deleted && old != instance)
        gles_name_cache_flush(&state->name_cache, 0);
}

} // namespace

void gles_context_bind_program_executable(gles_context *ctx, cpom_program_executable *executable)
{
    // Without a frame state there is no binding to change, and no reference is taken.
    if (ctx->frame_state == nullptr)
        return;
    // The binding holds its executable: the program or pipeline it came
    // from may be relinked or deleted while it is bound.
    cpom_program_executable *old = ctx->frame_state->current_program;
    // The new executable is retained before the old one is released. When both are the same
    // object, the opposite order could drop its last reference.
    if (executable != nullptr)
        cpom_program_executable_retain(executable);
    ctx->frame_state->current_program = executable;
    if (old != nullptr)
        cpom_program_executable_release(old);
}

// The pointer is borrowed: no reference is added, so it is good only while the binding stays as it
// is.
cpom_program_executable *gles_program_get_current_executable(gles_context *ctx)
{
    return ctx->frame_state != nullptr ? ctx->frame_state->current_program : nullptr;
}

uint32_t gles_program_get_fb_read_output_mask(gles_context *ctx, const cpom_program_executable *program)
{
    (void)ctx;
    // Each missing piece reads as an empty mask: no program, no fragment storage, no linked
    // program, or no recorded fragment value.
    if (program == nullptr)
        return 0;
    // The fragment slot's link (its own program's, inside a pipeline)
    // recorded the locations the shader reads back in the low half of its
    // fragment value; the writes are in the high half.
    const cpom_uniform_storage *storage = program->storages[CPOM_SLOT_FRAGMENT];
    const cpom_linked_program *linked = storage != nullptr ? storage->linked : nullptr;
    if (linked == nullptr || linked->values.fragment_value_given == 0)
        return 0;
    // A fragment value of 0x00030002 gives the mask 0x2; the 3 in the high half belongs to the
    // writes and is dropped.
    return linked->values.fragment_value & 0xFFFFu;
}

// Returns 0 when no object could be created, which is never the name of a program.
GLuint gles_program_create(gles_context *ctx)
{
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_create(ctx, GLES_OBJECT_KIND_PROGRAM, sizeof(gles_program_object)));
    if (program == nullptr)
        return 0;
    // The name is read before the release, while this function's own reference still holds the
    // object.
    uint32_t name = program->header.name;
    // The name space's reference keeps the object.
    gles_program_object_release(program);
    return name;
}

// Deletion marks the object and drops the name. A context that uses the program keeps its
// instance, and glesp_replace_current finishes the work when that use ends.
void gles_program_delete(gles_context *ctx, GLuint name)
{
    if (name == 0)
        return;
    // This form of the lookup returns with the name space's mutex held, so that the flag test and
    // the deletion below are one step. It is unlocked further down.
    auto *program =
        static_cast<gles_program_object *>(gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, true, true));
    if (program == nullptr)
        return;
    // A program can still be found after its deletion while it is in use; a second delete must not
    // run the deletion again.
    if ((program->header.flags & GLES_SHARED_OBJECT_DELETED) == 0)
        gles_shared_object_delete(&program->header, ctx, [](gles_object_instance *) {});
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_program_object_release(program);
    // The cache could otherwise go on answering for the deleted name in this context.
    gles_name_cache_flush(&ctx->program_state->name_cache, 0);
}

namespace {

// The program and the shader of an attach or detach, each with a lookup
// reference; false after reporting either name.
bool glesp_program_and_shader(gles_context *ctx, GLuint program_name, GLuint shader_name, gles_program_object **program,
                              gles_shader_object **shader)
{
    *program = glesp_program_lookup(ctx, program_name);
    if (*program == nullptr)
        return false;
    *shader = static_cast<gles_shader_object *>(
        gles_program_object_lookup(ctx, shader_name, GLES_OBJECT_KIND_SHADER, true, false));
    // On success both references pass to the caller, which has to release or store each of them.
    if (*shader != nullptr)
        return true;
    // The program was found but the shader was not, so its reference is dropped here; the caller
    // returns without touching either pointer.
    gles_program_object_release(*program);
    return false;
}

} // namespace

void gles_program_attach_shader(gles_context *ctx, GLuint program_name, GLuint shader_name)
{
    gles_program_object *program;
    gles_shader_object *shader;
    if (!glesp_program_and_shader(ctx, program_name, shader_name, &program, &shader))
        return;
    pthread_mutex_lock(&program->header.mutex);
    // The shader's type is the slot index, which is what limits a program to one shader of each
    // type.
    gles_shader_object **slot = &program->shaders[shader->type];
    uint32_t message = *slot == shader    ? GLES_MESSAGE_SHADER_ALREADY_ATTACHED
                       : *slot != nullptr ? GLES_MESSAGE_SHADER_TYPE_ATTACHED
                                          : 0;
    if (message == 0) {
        // The slot keeps the lookup's reference.
        *slot = shader;
        __atomic_fetch_add(&shader->attach_count, 1u, __ATOMIC_ACQ_REL);
    }
    pthread_mutex_unlock(&program->header.mutex);
    // The slot did not take the lookup's reference, so it is given back. The error is raised only
    // once the mutex is released.
    if (message != 0) {
        gles_shader_object_release(shader);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    }
    gles_program_object_release(program);
}

void gles_program_detach_shader(gles_context *ctx, GLuint program_name, GLuint shader_name)
{
    gles_program_object *program;
    gles_shader_object *shader;
    if (!glesp_program_and_shader(ctx, program_name, shader_name, &program, &shader))
        return;
    pthread_mutex_lock(&program->header.mutex);
    gles_shader_object **slot = &program->shaders[shader->type];
    // The outcome is kept in a local because the slot is cleared under the mutex and must not be
    // read again after the unlock.
    bool attached = *slot == shader;
    if (attached) {
        __atomic_fetch_sub(&shader->attach_count, 1u, __ATOMIC_ACQ_REL);
        *slot = nullptr;
    }
    pthread_mutex_unlock(&program->header.mutex);
    // This first release is the reference the slot held since the attach; the one further down is
    // from the lookup in this call. Both are needed after a detach, only the second after an
    // error.
    if (attached)
        gles_shader_object_release(shader);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_SHADER_NOT_ATTACHED);
    // A deleted shader attached nowhere else ends here.
    gles_shader_object_release(shader);
    gles_program_object_release(program);
}

// Hands the vertex inputs recorded at link time to the vertex state. A result without a vertex
// stage leaves the earlier inputs in place.
void gles_program_apply_vertex_inputs(gles_context *ctx, const gles_link_result *result)
{
    if (result == nullptr || (result->stage_mask & (1u << GLES_SHADER_VERTEX)) == 0)
        return;
    gles_vertex_set_program_inputs(ctx, result->vertex_input_key, result->vertex_input_words[0],
                                   result->vertex_input_words[1], result->vertex_input_words[2]);
}

// Makes a program current. All checks come before the first change of state, so a failed call
// leaves the current program, its result and the bound executable as they were.
void gles_program_use(gles_context *ctx, GLuint name)
{
    // Transform feedback captures from the current program, so the program may change only while
    // the capture is paused or not active.
    if (gles_transform_feedback_is_active(ctx) != 0 && gles_transform_feedback_is_paused(ctx) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_ACTIVE);
        return;
    }
    gles_program_state *state = ctx->program_state;
    if (name == 0) {
        gles_context_bind_program_executable(ctx, nullptr);
        glesp_replace_current(ctx, nullptr);
        // The context holds its own reference to the current result, apart from the one on the
        // instance, so it is dropped and cleared separately.
        gles_link_result_release(state->current_result);
        state->current_result = nullptr;
        return;
    }
    gles_program_instance *instance = gles_program_instance_lookup(ctx, name, true);
    if (instance == nullptr)
        return;
    // The refresh comes before link_result is read, so that the instance has its chance to pick up
    // a newer link.
    gles_program_instance_refresh(instance);
    // The counter rises with every use that gets this far, so a larger stamp means a later use
    // within this context.
    instance->use_stamp = ++state->use_counter;
    gles_link_result *result = instance->link_result;
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    // A relink that failed leaves the instance its old result, but the
    // program reads as not linked.
    bool linked = result != nullptr && program != nullptr;
    if (linked) {
        // The program object is shared between contexts, and another thread may be relinking it,
        // so its link_result is read under the mutex.
        pthread_mutex_lock(&program->header.mutex);
        linked = program->link_result != nullptr;
        pthread_mutex_unlock(&program->header.mutex);
    }
    if (!linked) {
        // The lookup's reference is still ours here, because the instance has not been made
        // current yet.
        gles_program_instance_release(instance);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PROGRAM_NOT_LINKED);
        return;
    }
    // From here the instance's reference belongs to the program state, so it is not released in
    // this function.
    glesp_replace_current(ctx, instance);
    // A program that cannot run alone binds no executable, not the one of
    // the program used before.
    if (result != state->current_result)
        gles_context_bind_program_executable(ctx, result->executable);
    // Retaining first matters when the program is used again with the same result: releasing first
    // could free what is about to be stored.
    gles_link_result_retain(result);
    gles_link_result_release(state->current_result);
    state->current_result = result;
    gles_program_apply_vertex_inputs(ctx, result);
    // Has to follow the binding above, because it reads the executable that is bound now.
    gles_state_update_sample_shading(ctx, gles_program_get_current_executable(ctx));
}

// Success needs a link result whose sampler units do not overlap between classes. Every other
// outcome leaves the status 0 with a log that gives the reason.
void gles_program_validate(gles_context *ctx, GLuint name)
{
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    // The status and log of an earlier validation are reset first, so neither survives into this
    // result.
    program->validate_status = 0;
    gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_CLEAR, nullptr);
    if (program->link_result == nullptr)
        gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_INCOMPLETE, nullptr);
    else if (gles_link_result_units_disjoint(program->link_result))
        program->validate_status = 1;
    else
        gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_SAMPLER_CLASH, nullptr);
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
}

// Asks without reporting an error for an unknown name, as a plain yes or no query should.
GLboolean gles_program_is_program(gles_context *ctx, GLuint name)
{
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, false, true));
    if (program == nullptr)
        return GL_FALSE;
    // The flag is read while the name space's mutex from the lookup is still held; the unlock
    // follows at once.
    bool deleted = (__atomic_load_n(&program->header.flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) != 0;
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_program_state *state = ctx->program_state;
    // The pointers are only compared, so the program's reference is kept until this is done.
    bool current = state->current != nullptr && state->current->header.shared == &program->header;
    gles_program_object_release(program);
    // A deleted program still counts as a program while it is current in this context.
    return !deleted || current ? GL_TRUE : GL_FALSE;
}

// Records a location for a name; nothing in the current link result changes here. The arguments
// are checked before the lookup, so a bad index is reported even when the program name is bad too.
void gles_program_bind_attrib_location(gles_context *ctx, GLuint name, GLuint index, const GLchar *attribute)
{
    if (index >= GLES_MAX_VERTEX_ATTRIBS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return;
    }
    if (attribute == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    // An empty name binds nothing and is accepted without an error.
    if (attribute[0] == '\0')
        return;
    // Names with this prefix are reserved for built-ins, which take no location from the
    // application.
    if (strncmp(attribute, "gl_", 3) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_RESERVED_PREFIX);
        return;
    }
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    void *old = nullptr;
    // The old entry is removed first, so the last call for a name wins: binding "pos" to 1 and
    // then to 3 leaves 3.
    cutils_strdict_remove(&program->attribute_bindings, attribute, &old);
    // The index itself is stored in the pointer value, so there is nothing to allocate or free for
    // it.
    uint32_t status = cutils_strdict_insert(&program->attribute_bindings, attribute,
                                            reinterpret_cast<void *>(uintptr_t(index)), true);
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
    if (status != 0)
        gles_set_error_from_status(ctx, 2);
}

// Copies the log while the mutex is held, since another thread could replace the text, and writes
// the length after the unlock. A null length is allowed.
void gles_program_get_info_log(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length, GLchar *log)
{
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_MAX_LENGTH);
        return;
    }
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    const char *text = program->info_log;
    uint64_t available = text != nullptr ? strlen(text) : 0;
    int32_t n = gles_copy_log_text(text, available, buffer_size, log);
    // With no buffer for the text, the length is still what a copy would have given: a log of 10
    // characters and a size of 4 report 3. A size of 0 skips this, which also keeps the
    // subtraction from wrapping.
    if (log == nullptr && buffer_size > 0)
        n = static_cast<int32_t>(available < uint64_t(buffer_size) - 1 ? available : uint64_t(buffer_size) - 1);
    pthread_mutex_unlock(&program->header.mutex);
    if (length != nullptr)
        *length = n;
    gles_program_object_release(program);
}

// Lists the attached shaders in slot order, not in the order they were attached. Both output
// pointers may be null.
void gles_program_get_attached_shaders(gles_context *ctx, GLuint name, GLsizei max_count, GLsizei *count,
                                       GLuint *shaders)
{
    if (max_count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_MAX_COUNT);
        return;
    }
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    uint32_t n = 0;
    for (const gles_shader_object *shader : program->shaders) {
        // A full list skips the remaining shaders, so the count is what fitted: 3 attached shaders
        // and a maximum of 2 give 2.
        if (shader == nullptr || n == uint32_t(max_count))
            continue;
        if (shaders != nullptr)
            shaders[n] = shader->header.name;
        n++;
    }
    pthread_mutex_unlock(&program->header.mutex);
    if (count != nullptr)
        *count = static_cast<GLsizei>(n);
    gles_program_object_release(program);
}

// The error is only noted under the mutex and raised after the unlock and the release, so every
// path leaves through the same end.
void gles_program_parameteri(gles_context *ctx, GLuint name, GLenum pname, GLint value)
{
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    uint32_t error = 0;
    uint32_t message = 0;
    // The name is checked before the value, so a call with both wrong reports the bad enum.
    if (pname != GL_PROGRAM_BINARY_RETRIEVABLE_HINT && pname != GL_PROGRAM_SEPARABLE) {
        error = GLES_ERROR_INVALID_ENUM;
        message = GLES_MESSAGE_BAD_PNAME;
    } else if (value != 0 && value != 1) {
        error = GLES_ERROR_INVALID_VALUE;
        message = GLES_MESSAGE_NOT_BOOLEAN;
    } else if (pname == GL_PROGRAM_SEPARABLE) {
        // In effect from the next link.
        program->separable = static_cast<uint8_t>(value);
    } else {
        program->retrievable_hint = static_cast<uint8_t>(value);
    }
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
    if (error != 0)
        gles_set_error(ctx, error, message);
}

// Replaces the list of varyings the program is to capture. The names are copied, so the caller's
// strings may go away after the call.
void gles_program_transform_feedback_varyings(gles_context *ctx, GLuint name, GLsizei count,
                                              const GLchar *const *varyings, GLenum mode)
{
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    // With a count of 0 the array may be null; such a call clears the list.
    if (count > 0 && varyings == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    if (mode != GL_INTERLEAVED_ATTRIBS && mode != GL_SEPARATE_ATTRIBS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_BUFFER_MODE);
        return;
    }
    // The limit applies to separate mode only, where each varying takes a buffer of its own.
    if (mode == GL_SEPARATE_ATTRIBS && count > int32_t(GLES_MAX_SEPARATE_XFB_ATTRIBS)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_TOO_MANY_SEPARATE_VARYINGS);
        return;
    }
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    program->xfb_separate = mode == GL_SEPARATE_ATTRIBS ? 1 : 0;
    // All names share one block that starts at the first name, so freeing entry 0 frees every
    // string. It has to be read before the pointer array itself is freed.
    cmem_heap_free(program->xfb_names != nullptr ? program->xfb_names[0] : nullptr);
    cmem_heap_free(program->xfb_names);
    program->xfb_names = nullptr;
    // The list is emptied before the allocation, so a failure leaves an empty list and not
    // pointers to freed names.
    program->xfb_count = 0;
    bool failed = false;
    if (count > 0) {
        uint64_t bytes = 0;
        // Sums the strings with their terminators: "pos" and "uv" need 4 + 3 = 7 bytes, and the
        // second name then starts at offset 4. A null entry counts as an empty string.
        for (GLsizei i = 0; i < count; i++)
            bytes += (varyings[i] != nullptr ? strlen(varyings[i]) : 0) + 1;
        auto **names = static_cast<char **>(cmem_heap_alloc(program->heap, sizeof(char *) * uint64_t(count)));
        auto *block = names != nullptr ? static_cast<char *>(cmem_heap_alloc(program->heap, bytes)) : nullptr;
        // A null block covers both failures, as it is not requested when the pointer array could
        // not be allocated.
        failed = block == nullptr;
        if (failed) {
            cmem_heap_free(names);
        } else {
            char *at = block;
            for (GLsizei i = 0; i < count; i++) {
                uint64_t n = varyings[i] != nullptr ? strlen(varyings[i]) : 0;
                memcpy(at, varyings[i] != nullptr ? varyings[i] : "", n);
                at[n] = '\0';
                names[i] = at;
                at += n + 1;
            }
            // From here the program owns both allocations, until the next call of this function
            // replaces them.
            program->xfb_names = names;
            program->xfb_count = static_cast<uint32_t>(count);
        }
    }
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
    ctx->program_state->program_state_changed = 1;
    if (failed)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

// Answers from the program object for its own settings and from its link result for what the link
// produced. An error leaves the output untouched.
void gles_program_get_iv(gles_context *ctx, GLuint name, GLenum pname, GLint *params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_program_object *program = glesp_program_lookup(ctx, name);
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    // Borrowed from the program and possibly null; it stays valid because the mutex is held until
    // the end of the switch.
    const gles_link_result *result = program->link_result;
    switch (pname) {
    case GL_DELETE_STATUS:
        *params = (program->header.flags & GLES_SHARED_OBJECT_DELETED) != 0 ? GL_TRUE : GL_FALSE;
        break;
    // The presence of a result is the link status, so a failed link has to leave this pointer
    // null.
    case GL_LINK_STATUS:
        *params = result != nullptr ? GL_TRUE : GL_FALSE;
        break;
    case GL_VALIDATE_STATUS:
        *params = program->validate_status != 0 ? GL_TRUE : GL_FALSE;
        break;
    case GL_INFO_LOG_LENGTH: {
        // The terminator counts, except for an empty log: a text of 20 characters gives 21, no
        // text gives 0.
        uint64_t n = program->info_log != nullptr ? strlen(program->info_log) : 0;
        *params = n != 0 ? static_cast<GLint>(n + 1) : 0;
        break;
    }
    case GL_ATTACHED_SHADERS:
        *params = static_cast<GLint>(glesp_attached_count(program));
        break;
    case GL_PROGRAM_SEPARABLE:
        *params = program->separable;
        break;
    // Once linked, the hint the link was made with is returned, so a later change shows only after
    // the next link.
    case GL_PROGRAM_BINARY_RETRIEVABLE_HINT:
        *params = result != nullptr ? result->retrievable_hint : program->retrievable_hint;
        break;
    case GL_PROGRAM_BINARY_LENGTH:
        *params = result != nullptr ? static_cast<GLint>(result->binary_length) : 0;
        break;
    case GL_TRANSFORM_FEEDBACK_VARYINGS:
        *params = result != nullptr ? static_cast<GLint>(result->xfb_varying_count) : 0;
        break;
    // An unlinked program reads as interleaved, and a mode set since the last link does not show
    // yet.
    case GL_TRANSFORM_FEEDBACK_BUFFER_MODE:
        *params = result != nullptr && result->xfb_separate != 0 ? GL_SEPARATE_ATTRIBS : GL_INTERLEAVED_ATTRIBS;
        break;
    // These share one helper, which gives 0 for an unlinked program, so no link check is needed
    // here.
    case GL_ACTIVE_UNIFORMS:
    case GL_ACTIVE_UNIFORM_MAX_LENGTH:
    case GL_ACTIVE_ATTRIBUTES:
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
    case GL_ACTIVE_UNIFORM_BLOCKS:
    case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
    case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
    case GL_ACTIVE_ATOMIC_COUNTER_BUFFERS:
        *params = static_cast<GLint>(glesp_interface_count(result, pname));
        break;
    case GL_COMPUTE_WORK_GROUP_SIZE:
        // The check proves that a link result with this stage exists, which is why result is used
        // below without a test for null.
        if (glesp_check_stage(ctx, program, GLES_SHADER_COMPUTE, GLES_MESSAGE_SHADER_NOT_ATTACHED)) {
            const cpom_linked_values &values = result->linked->values;
            // This query is the one that writes three values, so the caller's array needs room for
            // them. Without declared sizes only the first is written, as 0.
            params[0] = 0;
            // Without declared sizes the call fails without an error.
            if (values.local_size_given != 0)
                for (int i = 0; i < 3; i++)
                    params[i] = static_cast<GLint>(values.local_size[i]);
        }
        break;
    case GL_GEOMETRY_SHADER_INVOCATIONS:
    case GL_GEOMETRY_VERTICES_OUT:
    case GL_GEOMETRY_INPUT_TYPE:
    case GL_GEOMETRY_OUTPUT_TYPE:
        if (glesp_check_stage(ctx, program, GLES_SHADER_GEOMETRY, GLES_MESSAGE_NO_GEOMETRY))
            *params = glesp_stage_property(result->linked->values, pname);
        break;
    case GL_TESS_CONTROL_OUTPUT_VERTICES:
        if (glesp_check_stage(ctx, program, GLES_SHADER_TESS_CONTROL, GLES_MESSAGE_NO_TESS_CONTROL))
            *params = static_cast<GLint>(result->linked->values.patch_vertices);
        break;
    case GL_TESS_GEN_MODE:
    case GL_TESS_GEN_SPACING:
    case GL_TESS_GEN_VERTEX_ORDER:
    case GL_TESS_GEN_POINT_MODE:
        if (glesp_check_stage(ctx, program, GLES_SHADER_TESS_EVALUATION, GLES_MESSAGE_NO_TESS_EVALUATION))
            *params = glesp_stage_property(result->linked->values, pname);
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        break;
    }
    // The mutex is held up to here for every case, so a case must leave by break and not by
    // return.
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
}
