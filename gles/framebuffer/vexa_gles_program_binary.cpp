// glGetProgramBinary and glProgramBinary over the VPB2 container, and the
// container every successful link writes.

#include "gles/framebuffer/vexa_gles_program_binary.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_program_link.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "gles/framebuffer/vexa_gles_vpb2.h"
#include "memory/vexa_cmem.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// The shader type code of each CPOM slot, in the chunks' order.
const uint32_t glesp_slot_types[CPOM_SLOT_COUNT] = {
    GLES_SHADER_COMPUTE,         GLES_SHADER_VERTEX,   GLES_SHADER_TESS_CONTROL,
    GLES_SHADER_TESS_EVALUATION, GLES_SHADER_GEOMETRY, GLES_SHADER_FRAGMENT,
};

// The container code allocates through this bundle, so what it builds comes from the context's
// heap by the same callback that glesp_load gives its binding dictionary.
vpb2_allocator glesp_heap_allocator(gles_context *ctx)
{
    return {ctx->heap, gles_namespace_alloc_callback, cmem_heap_free};
}

// What glesp_find_chunks found in one container, indexed by CPOM slot rather than by shader type
// code. A payload and its size count only while the matching flag is true: dropping the other
// stages of a compute program clears their flags and leaves the pointers in place.
struct glesp_chunks {
    const void *payload[CPOM_SLOT_COUNT];
    uint32_t size[CPOM_SLOT_COUNT];
    bool present[CPOM_SLOT_COUNT];
    const void *bindings;
    uint32_t bindings_size;
    bool has_bindings;
};

// Looks up every stage tag and the attribute bindings without judging the combination;
// glesp_stage_set_fits does that next. A container with compute, vertex and fragment chunks ends
// up with the compute flag alone set.
void glesp_find_chunks(const void *binary, uint64_t length, glesp_chunks *c)
{
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
        c->present[slot] = vpb2_find_chunk(binary, length, vpb2_stage_tags[slot], &c->payload[slot], &c->size[slot]);
    c->has_bindings = vpb2_find_chunk(binary, length, "BATT", &c->bindings, &c->bindings_size);
    // A compute program is its compute stage alone, whatever else is there.
    if (c->present[CPOM_SLOT_COMPUTE])
        for (uint32_t slot = CPOM_SLOT_COMPUTE + 1; slot < CPOM_SLOT_COUNT; slot++)
            c->present[slot] = false;
}

// Whether the stage set may be linked with the separable flag the
// container carries: that flag replaces the program's parameter, so the
// link runs with it, and a container written from a link always fits it.
bool glesp_stage_set_fits(bool separable, const glesp_chunks *c)
{
    const bool *p = c->present;
    if (p[CPOM_SLOT_COMPUTE])
        return true;
    // A vertex stage needs the attribute bindings chunk, separable or not. A program that is not
    // separable also needs a fragment stage, and both tessellation stages or neither: vertex,
    // fragment and tessellation control without evaluation is refused. Geometry is optional.
    if (p[CPOM_SLOT_VERTEX]) {
        if (!c->has_bindings)
            return false;
        return separable || (p[CPOM_SLOT_FRAGMENT] && p[CPOM_SLOT_TESS_CONTROL] == p[CPOM_SLOT_TESS_EVALUATION]);
    }
    // Without compute and vertex the set must be separable and hold at least one other stage, so a
    // container with no stage chunk at all is refused here.
    return separable && (p[CPOM_SLOT_FRAGMENT] || p[CPOM_SLOT_TESS_CONTROL] || p[CPOM_SLOT_TESS_EVALUATION] ||
                         p[CPOM_SLOT_GEOMETRY]);
}

// Every stage binary must read as VBS2 before the link sees it: 0, 2 out of
// memory, or VPB2_STATUS_MALFORMED.
uint32_t glesp_check_stages(gles_context *ctx, const glesp_chunks *c)
{
    vpb2_allocator heap = glesp_heap_allocator(ctx);
    // Stops at the first stage that fails and hands its status on, so running out of memory stays
    // distinct from a malformed stage. Absent stages count as good.
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        uint32_t status =
            c->present[slot] ? vpb2_check_stage(&heap, c->payload[slot], c->size[slot], slot, gles_link_limits()) : 0;
        if (status != 0)
            return status;
    }
    return 0;
}

// Checks the container, then links the program from it. Called with the
// program's mutex held, the program unlinked.
void glesp_load(gles_context *ctx, gles_program_instance *instance, gles_program_object *program, const void *binary,
                uint64_t length)
{
    glesp_chunks chunks = {};
    // Malformed is the starting verdict: a wrong version or a missing SSEP chunk skips the block
    // below and is reported like any other bad container.
    uint32_t status = VPB2_STATUS_MALFORMED;
    const void *separable = nullptr;
    uint32_t separable_size = 0;
    if (vpb2_check_version(binary, length) && vpb2_find_chunk(binary, length, "SSEP", &separable, &separable_size)) {
        glesp_find_chunks(binary, length, &chunks);
        status = glesp_stage_set_fits(vpb2_read_u32(separable) != 0, &chunks) ? glesp_check_stages(ctx, &chunks)
                                                                              : VPB2_STATUS_MALFORMED;
        // Runs after every stage has passed, because it overwrites the program's two separable
        // flags. A container refused before this point leaves them as they were.
        if (status == 0 && !vpb2_read_separable(program, binary, length))
            status = VPB2_STATUS_MALFORMED;
    }
    // A malformed container raises no GL error here. It sets the program's info log and leaves the
    // program unlinked, while running out of memory is reported as a GL error.
    if (status != 0) {
        if (status == VPB2_STATUS_MALFORMED)
            gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_BAD_BINARY, nullptr);
        else
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }

    bool vertex = chunks.present[CPOM_SLOT_VERTEX];
    cutils_strdict bindings;
    cutils_strdict_init(&bindings, ctx->heap, gles_namespace_alloc_callback, cmem_heap_free);
    // Bindings matter to a vertex stage alone; other stage sets skip the chunk. On failure the
    // reader has already reported its error, so nothing is added here: the loop and the link are
    // skipped and the cleanup below still runs.
    bool ready = !vertex || vpb2_read_attrib_bindings(ctx, chunks.bindings, chunks.bindings_size, &bindings);
    cpom_shader *stages[GLES_SHADER_TYPE_COUNT] = {};
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT && ready; slot++) {
        if (!chunks.present[slot])
            continue;
        cpom_shader *shader = gles_cpom_create_shader(ctx, glesp_slot_types[slot]);
        if (shader == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            ready = false;
            continue;
        }
        // The caller's buffer outlives the link, which copies what it keeps.
        cpom_shader_load_binary(shader, chunks.payload[slot], chunks.size[slot], 0);
        // Chunks come in slot order but the link takes stages by type code. The compute shader,
        // first in glesp_slot_types, lands in stages[2], and the vertex shader, second there, in
        // stages[0].
        stages[glesp_slot_types[slot]] = shader;
    }
    if (ready)
        gles_program_link_stages(ctx, instance, stages, vertex ? &bindings : nullptr);
    // Reached on success and on failure alike, so shaders made before a later slot failed are
    // given back too.
    for (cpom_shader *shader : stages)
        cpom_shader_release(shader);
    cutils_strdict_term(&bindings);
}

} // namespace

// Gathers the stage binaries of all slots from the link state and lets vpb2_write store the
// container's pointer and length in the result, where gles_program_get_binary later finds them.
bool gles_program_binary_produce(gles_context *ctx, gles_link_result *result, const cpom_program *link_state,
                                 const cutils_strdict *bindings, uint8_t separable)
{
    vpb2_stages stages = {};
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
        cpom_program_get_stage_binary(link_state, slot, &stages.data[slot], &stages.size[slot]);
    vpb2_allocator heap = glesp_heap_allocator(ctx);
    return vpb2_write(&heap, &stages, bindings, separable, &result->binary, &result->binary_length) == 0;
}

// Reduces the stored word to 0 or 1 and writes both flags together, so the parameter and the flag
// in effect agree after a load. Without the chunk neither flag is touched.
bool vpb2_read_separable(gles_program_object *program, const void *binary, uint64_t length)
{
    const void *word = nullptr;
    uint32_t size = 0;
    if (!vpb2_find_chunk(binary, length, "SSEP", &word, &size))
        return false;
    uint8_t separable = vpb2_read_u32(word) != 0 ? 1 : 0;
    program->separable = separable;
    program->separable_in_effect = separable;
    return true;
}

// A malformed payload becomes GL_INVALID_VALUE with its own message; other statuses are translated
// by the shared helper. Entries may already have been added when this returns false, so the caller
// must still terminate the dictionary.
bool vpb2_read_attrib_bindings(gles_context *ctx, const void *payload, uint32_t size, cutils_strdict *bindings)
{
    uint32_t status = vpb2_parse_attrib_bindings(payload, size, bindings);
    if (status == VPB2_STATUS_MALFORMED)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_PROGRAM_BINARY);
    else
        gles_set_error_from_status(ctx, status);
    return status == 0;
}

void gles_program_get_binary(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length,
                             GLenum *binary_format, void *binary)
{
    if (binary == nullptr || binary_format == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, true, false));
    if (program == nullptr)
        return;
    pthread_mutex_lock(&program->header.mutex);
    const gles_link_result *result = program->link_result;
    // The whole container must fit: with a 1000-byte binary, a buffer of 999 is refused and no
    // output is written. Negative sizes were turned away above, so widening to 64 bits keeps the
    // value.
    uint32_t message = result == nullptr                               ? GLES_MESSAGE_PROGRAM_NOT_LINKED
                       : uint64_t(buffer_size) < result->binary_length ? GLES_MESSAGE_OUTPUT_TOO_SMALL
                                                                       : 0;
    if (message == 0) {
        if (length != nullptr)
            *length = static_cast<GLsizei>(result->binary_length);
        *binary_format = GLES_PROGRAM_BINARY_FORMAT;
        memcpy(binary, result->binary, result->binary_length);
    }
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_object_release(program);
    // The message is kept in a local so that the error is raised after the mutex and the reference
    // are given up.
    if (message != 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
}

void gles_program_load_binary(gles_context *ctx, GLuint name, GLenum binary_format, const void *binary, GLsizei length)
{
    if (binary_format != GLES_PROGRAM_BINARY_FORMAT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_BINARY_FORMAT);
        return;
    }
    if (binary == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    // Must come before the cast to uint64_t further down, where -1 would turn into an enormous
    // length.
    if (length < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return;
    }
    gles_program_instance *instance = gles_program_instance_lookup(ctx, name, false);
    // The cast relies on the shared header being the first member of gles_program_object.
    auto *program = instance != nullptr ? reinterpret_cast<gles_program_object *>(instance->header.shared) : nullptr;
    // The order of the tests matters: the instance is read only once the program is known to
    // exist. A program that transform feedback is using in this context may not be relinked.
    uint32_t message = program == nullptr             ? GLES_MESSAGE_PROGRAM_UNKNOWN
                       : instance->xfb_use_count != 0 ? GLES_MESSAGE_LINK_IN_XFB
                                                      : 0;
    if (message != 0) {
        gles_program_instance_release(instance);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
        return;
    }
    pthread_mutex_lock(&program->header.mutex);
    // Whatever the container holds, the old link is gone; contexts that
    // have it current keep their own reference.
    __atomic_add_fetch(&program->header.version, 1u, __ATOMIC_RELEASE);
    gles_link_result_release(program->link_result);
    // Cleared before the load, which expects an unlinked program, so a container that fails leaves
    // the program unlinked instead of falling back to its former link.
    program->link_result = nullptr;
    glesp_load(ctx, instance, program, binary, uint64_t(length));
    pthread_mutex_unlock(&program->header.mutex);
    gles_program_instance_release(instance);
}
