// Program pipeline objects: their names and records, the stage slots
// glUseProgramStages and glActiveShaderProgram fill, the queries, and how a
// pipeline follows the relinks of its programs.

#include "gles/framebuffer/vexa_gles_pipeline.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "gles/objects/vexa_gles_objects.h"
#include "memory/vexa_cmem.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Keeps a context's program pipelines: a name table maps names to reference-counted records whose
// slots hold a program instance, its link result and the version last seen. Binding, stage changes
// and parameter queries go through gles_pipeline_lookup_or_create, which makes the record when a
// generated name is first used, while deletion, labels and the log only find existing ones. Slot
// changes from calls or relinks end in gles_pipeline_mark_changed, which voids the validation
// result and the built executables. The table and the binding each own a reference. The last part
// builds a separable program from source by chaining the ordinary shader and program calls.
#define GLES_MESSAGE_BAD_STAGE_BITS 33u

// Gives back both references of the slot and leaves it empty. It does not mark the pipeline
// changed; callers that edit a live pipeline must do that themselves.
void glesp_clear_slot(gles_program_pipeline *pipeline, uint32_t slot)
{
    gles_program_instance_release(pipeline->instances[slot]);
    gles_link_result_release(pipeline->results[slot]);
    pipeline->instances[slot] = nullptr;
    pipeline->results[slot] = nullptr;
    pipeline->versions[slot] = 0;
}

void glesp_fill_slot(gles_program_pipeline *pipeline, uint32_t slot, gles_program_instance *instance, uint32_t version)
{
    // The new references are taken before the old ones are dropped: if the slot already held the
    // same objects, clearing first could release the last reference to them.
    gles_object_instance_retain(&instance->header);
    if (instance->link_result != nullptr)
        gles_link_result_retain(instance->link_result);
    glesp_clear_slot(pipeline, slot);
    pipeline->instances[slot] = instance;
    pipeline->results[slot] = instance->link_result;
    pipeline->versions[slot] = version;
}

// The pointers are nulled after the release, so a second call, such as destruction right after a
// change, does not release an executable twice.
void glesp_drop_executables(gles_program_pipeline *pipeline)
{
    if (pipeline->graphics_executable != nullptr)
        cpom_program_executable_release(pipeline->graphics_executable);
    if (pipeline->compute_executable != nullptr)
        cpom_program_executable_release(pipeline->compute_executable);
    pipeline->graphics_executable = nullptr;
    pipeline->compute_executable = nullptr;
}

// Reached through the record's destroy pointer when the last reference goes. The slots and
// executables hold references of their own, so they are given back before the memory is freed.
void glesp_pipeline_destroy(gles_program_pipeline *pipeline)
{
    for (uint32_t slot = 0; slot < GLES_PIPELINE_SLOTS; slot++)
        glesp_clear_slot(pipeline, slot);
    glesp_drop_executables(pipeline);
    cmem_heap_free(pipeline->label);
    cmem_heap_free(pipeline);
}

// Returns the record without retaining it, or null for name 0, for a context whose pipeline state
// is not set up, and for a name that was generated but never used. The lock covers just the table
// lookup; the pointer stays valid afterwards because pipelines are used by their context's own
// thread alone.
gles_program_pipeline *glesp_find(gles_context *ctx, uint32_t name)
{
    gles_program_state *state = ctx->program_state;
    if (name == 0 || state == nullptr || state->pipeline_state_ready == 0)
        return nullptr;
    gles_namespace *ns = &state->pipeline_names;
    pthread_mutex_lock(&ns->mutex);
    auto *pipeline = static_cast<gles_program_pipeline *>(gles_namespace_get_object(ns, name));
    pthread_mutex_unlock(&ns->mutex);
    return pipeline;
}

// A paused transform feedback does not count as running, so pipelines may be switched or edited
// during a pause.
bool glesp_xfb_running(gles_context *ctx)
{
    return gles_transform_feedback_is_active(ctx) != 0 && gles_transform_feedback_is_paused(ctx) == 0;
}

// The bound pipeline becomes `pipeline` (NULL: none); false after the
// transform feedback error.
bool glesp_bind(gles_context *ctx, gles_program_pipeline *pipeline)
{
    if (glesp_xfb_running(ctx)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_ACTIVE);
        return false;
    }
    gles_program_state *state = ctx->program_state;
    // Binding the same pipeline again costs no reference and does not flag the program state, but
    // the transform feedback check above still applies to it.
    if (state->bound_pipeline == pipeline)
        return true;
    // The binding owns a reference separate from the name table's. Replacing a binding therefore
    // takes one for the new pipeline and returns the one held for the old.
    if (pipeline != nullptr)
        gles_pipeline_retain(pipeline);
    gles_pipeline_release(state->bound_pipeline);
    state->bound_pipeline = pipeline;
    state->program_state_changed = 1;
    return true;
}

// The calling context's instance of a linked program, synced when stale
// -> the retained instance with the program's version, or NULL after
// reporting. With `separable` a program linked without the flag in effect
// is refused.
gles_program_instance *glesp_linked_instance(gles_context *ctx, uint32_t name, bool separable, uint32_t *version)
{
    gles_program_instance *instance = gles_program_instance_lookup(ctx, name, true);
    if (instance == nullptr)
        return nullptr;
    // An instance may have no shared program behind it; that is reported like a program that was
    // never linked.
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    uint32_t message = program == nullptr ? GLES_MESSAGE_PROGRAM_NOT_LINKED : 0;
    if (program != nullptr) {
        // The link result, the separable flag and the version are read under one lock, so the
        // version handed out belongs to the link state that was checked and synced.
        pthread_mutex_lock(&program->header.mutex);
        if (program->link_result == nullptr)
            message = GLES_MESSAGE_PROGRAM_NOT_LINKED;
        else if (separable && program->separable_in_effect == 0)
            message = GLES_MESSAGE_PROGRAM_NOT_SEPARABLE;
        else if (instance->header.version_seen != program->header.version || instance->link_result == nullptr)
            gles_program_instance_sync(instance);
        *version = program->header.version;
        pthread_mutex_unlock(&program->header.mutex);
    }
    if (message == 0)
        return instance;
    // The lookup's reference is returned on refusal, so callers have something to release only
    // when they get a non-null instance. The error is raised after the program's mutex is
    // unlocked.
    gles_program_instance_release(instance);
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    return nullptr;
}

// Stage bits of glUseProgramStages, their slots and shader type codes.
struct glesp_stage_bit {
    uint32_t bit;
    uint32_t slot;
    uint32_t type_code;
};
// Maps the API's bits to slots and to the type codes that index a link result's stage mask. The
// three numberings differ, so none can be computed from another. The active-program slot has no
// stage bit and is absent here.
const glesp_stage_bit glesp_stage_bits[6] = {
    {GL_VERTEX_SHADER_BIT, GLES_PIPELINE_SLOT_VERTEX, GLES_SHADER_VERTEX},
    {GL_FRAGMENT_SHADER_BIT, GLES_PIPELINE_SLOT_FRAGMENT, GLES_SHADER_FRAGMENT},
    {GL_COMPUTE_SHADER_BIT, GLES_PIPELINE_SLOT_COMPUTE, GLES_SHADER_COMPUTE},
    {GL_TESS_CONTROL_SHADER_BIT, GLES_PIPELINE_SLOT_TESS_CONTROL, GLES_SHADER_TESS_CONTROL},
    {GL_TESS_EVALUATION_SHADER_BIT, GLES_PIPELINE_SLOT_TESS_EVALUATION, GLES_SHADER_TESS_EVALUATION},
    {GL_GEOMETRY_SHADER_BIT, GLES_PIPELINE_SLOT_GEOMETRY, GLES_SHADER_GEOMETRY},
};

// An empty slot, or an instance without a shared program, reads as 0, which is also the value GL
// reports for no program.
uint32_t glesp_slot_program_name(const gles_program_pipeline *pipeline, uint32_t slot)
{
    const gles_program_instance *instance = pipeline->instances[slot];
    return instance != nullptr && instance->header.shared != nullptr ? instance->header.shared->name : 0;
}

} // namespace

// Relaxed order is enough because a caller can only retain a pipeline that some existing reference
// already keeps alive.
void gles_pipeline_retain(gles_program_pipeline *pipeline)
{
    __atomic_fetch_add(&pipeline->refcount, 1u, __ATOMIC_RELAXED);
}

// Accepts null, which lets callers pass an empty binding or a failed lookup. The acquire-release
// decrement makes earlier writes by other holders visible to whoever runs the destroy function.
void gles_pipeline_release(gles_program_pipeline *pipeline)
{
    if (pipeline != nullptr && __atomic_sub_fetch(&pipeline->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        pipeline->destroy(pipeline);
}

// Must follow a change of a slot's contents: executables were built for the former slots, and a
// validation result obtained before no longer applies. The counter moves on with each call, so a
// changed value shows that the pipeline was altered.
void gles_pipeline_mark_changed(gles_program_pipeline *pipeline)
{
    pipeline->validate_status = 0;
    pipeline->needs_validation = 1;
    pipeline->change_counter++;
    glesp_drop_executables(pipeline);
}

bool gles_pipeline_lookup_or_create(gles_context *ctx, uint32_t name, gles_program_pipeline **out)
{
    gles_namespace *ns = &ctx->program_state->pipeline_names;
    pthread_mutex_lock(&ns->mutex);
    auto *pipeline = name != 0 ? static_cast<gles_program_pipeline *>(gles_namespace_get_object(ns, name)) : nullptr;
    // Remembers whether the name was ever generated, since a null pipeline at the end has two
    // meanings: a generated name means memory ran out, and an ungenerated one, including 0, is a
    // caller error.
    bool generated = pipeline != nullptr || (name != 0 && gles_namespace_is_name_used(ns, name));
    if (pipeline == nullptr && generated) {
        pipeline = static_cast<gles_program_pipeline *>(cmem_heap_alloc(ctx->heap, sizeof(gles_program_pipeline)));
        if (pipeline != nullptr) {
            // Zeroing matters beyond tidiness: destruction walks the slots and frees the label, so
            // those fields must be null until they are set.
            memset(pipeline, 0, sizeof(*pipeline));
            pipeline->destroy = glesp_pipeline_destroy;
            // This first reference belongs to the name table and is given back by
            // gles_pipeline_delete or at context teardown. The pointer returned through out
            // carries none.
            pipeline->refcount = 1;
            pipeline->name = name;
            pipeline->heap = ctx->heap;
            pipeline->needs_validation = 1;
            // If the table cannot take the record, nothing else refers to it and its slots are
            // still empty, so it is freed directly rather than released.
            if (!gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(pipeline))) {
                cmem_heap_free(pipeline);
                pipeline = nullptr;
            }
        }
    }
    pthread_mutex_unlock(&ns->mutex);
    *out = pipeline;
    if (pipeline != nullptr)
        return true;
    if (generated)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PIPELINE_NOT_GENERATED);
    return false;
}

void gles_pipeline_refresh_programs(gles_program_pipeline *pipeline)
{
    bool changed = false;
    for (uint32_t slot = 0; slot < GLES_PIPELINE_SLOTS; slot++) {
        gles_program_instance *instance = pipeline->instances[slot];
        if (instance == nullptr)
            continue;
        // The refresh may move the instance to a newer link, which shows as a version different
        // from the one the slot recorded. If a slot recorded 4 and the instance now reports 5, the
        // slot takes 5 and the pipeline counts as changed.
        gles_program_instance_refresh(instance);
        uint32_t seen = __atomic_load_n(&instance->header.version_seen, __ATOMIC_ACQUIRE);
        if (seen != pipeline->versions[slot]) {
            pipeline->versions[slot] = seen;
            changed = true;
        }
    }
    // Marked once after the loop, so one program feeding several slots raises the change counter
    // by one, not once per slot.
    if (changed)
        gles_pipeline_mark_changed(pipeline);
}

void gles_pipeline_on_program_relinked(gles_program_pipeline *pipeline, gles_program_instance *instance)
{
    bool matched = false;
    // The walk does not stop at the first match because one instance can fill several slots, for
    // example vertex, fragment and the active program.
    for (uint32_t slot = 0; slot < GLES_PIPELINE_SLOTS; slot++) {
        if (pipeline->instances[slot] != instance)
            continue;
        matched = true;
        if (pipeline->results[slot] == instance->link_result)
            continue;
        // Each slot owns its own reference to the link result, so the new one is retained per slot
        // before the old one goes.
        if (instance->link_result != nullptr)
            gles_link_result_retain(instance->link_result);
        gles_link_result_release(pipeline->results[slot]);
        pipeline->results[slot] = instance->link_result;
    }
    // A matching slot marks the pipeline changed even when it already held the current link
    // result.
    if (matched)
        gles_pipeline_mark_changed(pipeline);
}

void gles_pipelines_on_program_relinked(gles_program_instance *instance)
{
    gles_context *ctx = instance->header.context;
    gles_program_state *state = ctx != nullptr ? ctx->program_state : nullptr;
    if (state == nullptr || state->pipeline_state_ready == 0)
        return;
    // Runs on the context's own thread, the only one touching its pipelines;
    // the name map is walked under its lock.
    gles_namespace *ns = &state->pipeline_names;
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(
        ns,
        [](gles_shared_object *object, void *data) {
            gles_pipeline_on_program_relinked(reinterpret_cast<gles_program_pipeline *>(object),
                                              static_cast<gles_program_instance *>(data));
        },
        instance);
    pthread_mutex_unlock(&ns->mutex);
}

gles_program_pipeline *gles_pipeline_get_bound(gles_context *ctx)
{
    return ctx->program_state != nullptr ? ctx->program_state->bound_pipeline : nullptr;
}

uint32_t gles_pipeline_get_bound_name(gles_context *ctx)
{
    const gles_program_pipeline *pipeline = gles_pipeline_get_bound(ctx);
    return pipeline != nullptr ? pipeline->name : 0;
}

void gles_pipeline_gen(gles_context *ctx, GLsizei n, GLuint *pipelines)
{
    gles_namespace_gen_for_entry(ctx, &ctx->program_state->pipeline_names, n, pipelines);
}

GLboolean gles_pipeline_is_pipeline(gles_context *ctx, GLuint pipeline)
{
    return glesp_find(ctx, pipeline) != nullptr ? GL_TRUE : GL_FALSE;
}

// Name 0 unbinds and never reaches the lookup, which would refuse it as not generated.
void gles_pipeline_bind(gles_context *ctx, GLuint name)
{
    if (name == 0) {
        glesp_bind(ctx, nullptr);
        return;
    }
    // Tested ahead of the lookup so that a refused bind does not create a record for a name that
    // was only generated. It also means the later glesp_bind call cannot fail.
    if (glesp_xfb_running(ctx)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_ACTIVE);
        return;
    }
    gles_program_pipeline *pipeline;
    if (!gles_pipeline_lookup_or_create(ctx, name, &pipeline))
        return;
    glesp_bind(ctx, pipeline);
    // Programs may have been relinked while the pipeline was not bound, so its slots are brought
    // up to date here.
    gles_pipeline_refresh_programs(pipeline);
}

void gles_pipeline_delete(gles_context *ctx, GLsizei n, const GLuint *pipelines)
{
    if (!gles_check_name_array(ctx, n, pipelines, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_program_state *state = ctx->program_state;
    gles_namespace *ns = &state->pipeline_names;
    for (GLsizei i = 0; i < n; i++) {
        uint32_t name = pipelines[i];
        // glesp_find takes the table's mutex itself, so it is called before the lock below. A name
        // listed twice finds no record the second time, and so its table reference is released
        // once.
        gles_program_pipeline *pipeline = glesp_find(ctx, name);
        // A bound pipeline that cannot be unbound now stays, with its name.
        if (pipeline != nullptr && pipeline == state->bound_pipeline && !glesp_bind(ctx, nullptr))
            continue;
        pthread_mutex_lock(&ns->mutex);
        if (pipeline != nullptr)
            gles_namespace_set_object(ns, name, nullptr);
        (void)gles_namespace_delete_name(ns, name);
        pthread_mutex_unlock(&ns->mutex);
        // Returns the table's reference. A bound pipeline already lost the binding's reference
        // above, so this is normally the one that destroys the record.
        gles_pipeline_release(pipeline);
    }
}

void gles_pipeline_use_program_stages(gles_context *ctx, GLuint name, GLbitfield stages, GLuint program)
{
    // The six known stage bits fill 0x01 to 0x20, so 0x3F is the largest ordinary mask and 0x40 is
    // refused. GL_ALL_SHADER_BITS has every bit set and needs its own exception.
    if (stages != GL_ALL_SHADER_BITS && stages >= 0x40u) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_STAGE_BITS);
        return;
    }
    gles_program_state *state = ctx->program_state;
    // Only the bound pipeline is locked against edits while transform feedback runs; other
    // pipelines can still be changed.
    if (glesp_xfb_running(ctx) && state->bound_pipeline != nullptr && state->bound_pipeline->name == name) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_ACTIVE);
        return;
    }
    gles_program_instance *instance = nullptr;
    uint32_t version = 0;
    // The program is checked before the pipeline lookup, so a bad program neither creates a record
    // nor touches a slot. Program 0 skips the check and leaves the instance null, which empties
    // the selected slots below.
    if (program != 0) {
        instance = glesp_linked_instance(ctx, program, true, &version);
        if (instance == nullptr)
            return;
    }
    gles_program_pipeline *pipeline;
    if (!gles_pipeline_lookup_or_create(ctx, name, &pipeline)) {
        gles_program_instance_release(instance);
        return;
    }
    const gles_link_result *result = instance != nullptr ? instance->link_result : nullptr;
    bool changed = false;
    for (const glesp_stage_bit &s : glesp_stage_bits) {
        if ((stages & s.bit) == 0)
            continue;
        // A selected stage that the program lacks is emptied, not left alone. With the vertex and
        // fragment bits and a program that has just a vertex stage, the vertex slot is filled and
        // the fragment slot cleared.
        bool has_stage = result != nullptr && (result->stage_mask & (1u << s.type_code)) != 0;
        if (!has_stage) {
            // Emptying an already empty slot is no change, so a call that alters nothing keeps the
            // validation result and the executables.
            changed = changed || pipeline->instances[s.slot] != nullptr;
            glesp_clear_slot(pipeline, s.slot);
        } else if (pipeline->instances[s.slot] != instance) {
            glesp_fill_slot(pipeline, s.slot, instance, version);
            changed = true;
        }
    }
    // Filled slots took their own references, so the one from glesp_linked_instance is returned
    // whether or not any slot used it.
    gles_program_instance_release(instance);
    if (changed) {
        gles_pipeline_mark_changed(pipeline);
        state->program_state_changed = 1;
    }
}

void gles_pipeline_active_shader_program(gles_context *ctx, GLuint name, GLuint program)
{
    gles_program_instance *instance = nullptr;
    uint32_t version = 0;
    if (program != 0) {
        // Separability is not demanded here: this slot records the active program and feeds no
        // stage.
        instance = glesp_linked_instance(ctx, program, false, &version);
        if (instance == nullptr)
            return;
    }
    gles_program_pipeline *pipeline;
    if (gles_pipeline_lookup_or_create(ctx, name, &pipeline) &&
        pipeline->instances[GLES_PIPELINE_SLOT_ACTIVE] != instance) {
        if (instance != nullptr)
            glesp_fill_slot(pipeline, GLES_PIPELINE_SLOT_ACTIVE, instance, version);
        else
            glesp_clear_slot(pipeline, GLES_PIPELINE_SLOT_ACTIVE);
        gles_pipeline_mark_changed(pipeline);
    }
    gles_program_instance_release(instance);
}

void gles_pipeline_get_iv(gles_context *ctx, GLuint name, GLenum pname, GLint *params)
{
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_program_pipeline *pipeline;
    // A query counts as first use too: asking about a generated name creates its record and then
    // reads the initial values.
    if (!gles_pipeline_lookup_or_create(ctx, name, &pipeline))
        return;
    static const struct {
        GLenum pname;
        uint32_t slot;
    } slots[] = {
        {GL_ACTIVE_PROGRAM, GLES_PIPELINE_SLOT_ACTIVE},
        {GL_VERTEX_SHADER, GLES_PIPELINE_SLOT_VERTEX},
        {GL_FRAGMENT_SHADER, GLES_PIPELINE_SLOT_FRAGMENT},
        {GL_GEOMETRY_SHADER, GLES_PIPELINE_SLOT_GEOMETRY},
        {GL_TESS_CONTROL_SHADER, GLES_PIPELINE_SLOT_TESS_CONTROL},
        {GL_TESS_EVALUATION_SHADER, GLES_PIPELINE_SLOT_TESS_EVALUATION},
        {GL_COMPUTE_SHADER, GLES_PIPELINE_SLOT_COMPUTE},
    };
    for (const auto &s : slots) {
        // Each program query maps to one slot; the remaining two names are answered from the
        // validation fields, and an unknown name leaves params untouched.
        if (s.pname == pname) {
            *params = static_cast<GLint>(glesp_slot_program_name(pipeline, s.slot));
            return;
        }
    }
    if (pname == GL_VALIDATE_STATUS)
        *params = pipeline->validate_status != 0 ? GL_TRUE : GL_FALSE;
    else if (pname == GL_INFO_LOG_LENGTH)
        *params = static_cast<GLint>(pipeline->info_log_length);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void gles_pipeline_validate_api(gles_context *ctx, GLuint name)
{
    gles_program_pipeline *pipeline;
    // Validation is skipped while the previous result still holds. Reporting is off, so a failing
    // pipeline shows in its status and log rather than as a GL error.
    if (gles_pipeline_lookup_or_create(ctx, name, &pipeline) && pipeline->needs_validation != 0)
        gles_pipeline_validate(ctx, pipeline, false);
}

void gles_pipeline_get_info_log(gles_context *ctx, GLuint name, GLsizei buffer_size, GLsizei *length, GLchar *log)
{
    if (buffer_size > 0 && log == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    if (buffer_size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE);
        return;
    }
    // Unlike the parameter query, this does not create a record, so a name that was generated but
    // never used is reported as unknown.
    const gles_program_pipeline *pipeline = glesp_find(ctx, name);
    if (pipeline == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_PIPELINE_UNKNOWN);
        return;
    }
    // The stored length includes the terminator and the copy wants text alone: a length of 12
    // gives 11 characters, and 0, meaning no log, stays 0 instead of wrapping around.
    uint32_t available = pipeline->info_log_length != 0 ? pipeline->info_log_length - 1 : 0;
    int32_t n = gles_copy_log_text(pipeline->info_log, available, buffer_size, log);
    if (length != nullptr)
        *length = n;
}

void gles_pipeline_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_program_pipeline *pipeline = glesp_find(ctx, name);
    // The setter receives the address of the label field so that it can replace the string, or
    // null when the name has no record. What it stores must come from the cmem heap, since
    // destruction frees it there.
    setter(ctx, pipeline != nullptr ? &pipeline->label : nullptr, label);
}

void gles_pipeline_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                             gles_label_get_fn getter)
{
    gles_program_pipeline *pipeline = glesp_find(ctx, name);
    getter(ctx, pipeline != nullptr ? &pipeline->label : nullptr, buffer_size, length, label);
}

uint32_t gles_pipeline_state_init(gles_context *ctx, gles_program_state *state)
{
    if (gles_namespace_init(ctx, &state->pipeline_names) != 0)
        return 2;
    cutils_ptrdict_init(&state->pipeline_executables, ctx->heap, gles_namespace_alloc_callback, cmem_heap_free);
    // Set last, because glesp_find, the relink walk and the teardown take this flag as proof that
    // both the name table and the executable cache exist.
    state->pipeline_state_ready = 1;
    return 0;
}

void gles_pipeline_state_term(gles_context *ctx, gles_program_state *state)
{
    (void)ctx;
    if (state->pipeline_state_ready == 0)
        return;
    // The binding's reference goes first, so that the walk over the table below returns the last
    // one held by this state.
    gles_pipeline_release(state->bound_pipeline);
    state->bound_pipeline = nullptr;
    cutils_ptrdict_iter iter;
    uintptr_t key;
    void *value;
    cutils_ptrdict_iter_init(&iter, &state->pipeline_executables);
    // The cache holds references to its executables, which have to be returned before its storage
    // is torn down.
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0)
        cpom_program_executable_release(static_cast<cpom_program_executable *>(value));
    cutils_ptrdict_term(&state->pipeline_executables);
    gles_namespace_for_each_object(
        &state->pipeline_names,
        [](gles_shared_object *object, void *) {
            gles_pipeline_release(reinterpret_cast<gles_program_pipeline *>(object));
        },
        nullptr);
    gles_namespace_term(&state->pipeline_names);
    state->pipeline_state_ready = 0;
}

void gles_pipeline_executables_drop(gles_context *ctx, uint32_t program)
{
    gles_program_state *state = ctx->program_state;
    // Names are matched as single bytes of the key, so a name of 256 or more does not fit the test
    // and is passed over.
    if (program == 0 || program >= 256 || state == nullptr || state->pipeline_state_ready == 0)
        return;
    // Repeats the name in all four bytes: program 3 gives 0x03030303. A key matches when any bit
    // overlaps, so a key byte of 2 is dropped along with one of 3. Dropped combinations leave the
    // cache.
    uint32_t mask = program * 0x01010101u;
    cutils_ptrdict *cache = &state->pipeline_executables;
    // Removing while walking would upset the walk: one key at a time.
    for (;;) {
        cutils_ptrdict_iter iter;
        uintptr_t key;
        void *value;
        bool found = false;
        cutils_ptrdict_iter_init(&iter, cache);
        while (!found && cutils_ptrdict_iter_next(&iter, &key, &value) == 0)
            found = (uint32_t(key) & mask) != 0;
        if (!found)
            return;
        // The entry leaves the cache before its executable is released, so the cache never points
        // at an executable it no longer holds. The walk then restarts from the beginning.
        cutils_ptrdict_remove(cache, key, &value);
        cpom_program_executable_release(static_cast<cpom_program_executable *>(value));
    }
}

namespace {

bool glesp_error_pending(gles_context *ctx)
{
    uint32_t index = 0;
    uint32_t message = 0;
    gles_get_pending_error(ctx, &index, &message);
    return index != GLES_ERROR_NONE;
}

// The program's log followed by the shader's.
void glesp_append_shader_log(gles_context *ctx, GLuint program_name, GLuint shader_name)
{
    // Both lookups return references or null, and the releases at the end run for each, including
    // when only one object was found.
    auto *shader = static_cast<gles_shader_object *>(
        gles_program_object_lookup(ctx, shader_name, GLES_OBJECT_KIND_SHADER, false, false));
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, program_name, GLES_OBJECT_KIND_PROGRAM, false, false));
    if (shader != nullptr && program != nullptr) {
        // Program first, then shader. The unlocks run in reverse, and the program's log and the
        // shader's text are both held steady while they are joined.
        pthread_mutex_lock(&program->header.mutex);
        pthread_mutex_lock(&shader->header.mutex);
        const char *text = nullptr;
        uint64_t length = 0;
        if (shader->cpom != nullptr)
            cpom_shader_get_info_log(shader->cpom, &text, &length);
        uint64_t shader_length = text != nullptr ? strlen(text) : 0;
        uint64_t program_length = program->info_log != nullptr ? strlen(program->info_log) : 0;
        if (shader_length != 0) {
            // Room for both texts and one terminator: 5 and 7 characters need 13 bytes. If the
            // allocation fails, the old log stays in place.
            auto *log = static_cast<char *>(cmem_heap_alloc(program->heap, program_length + shader_length + 1));
            if (log == nullptr) {
                gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            } else {
                if (program_length != 0)
                    memcpy(log, program->info_log, program_length);
                // The extra byte copies the shader text's terminator, which ends the joined
                // string.
                memcpy(log + program_length, text, shader_length + 1);
                cmem_heap_free(program->info_log);
                program->info_log = log;
            }
        }
        pthread_mutex_unlock(&shader->header.mutex);
        pthread_mutex_unlock(&program->header.mutex);
    }
    gles_shader_object_release(shader);
    gles_program_object_release(program);
}

} // namespace

GLuint gles_program_create_shader_programv(gles_context *ctx, GLenum type, GLsizei count, const GLchar *const *strings)
{
    // The steps below tell their failures by the pending error: an earlier
    // one is put aside and wins again at the end.
    uint32_t earlier = 0;
    uint32_t earlier_message = 0;
    gles_get_pending_error(ctx, &earlier, &earlier_message);
    // Cleared so that glesp_error_pending answers for the steps of this call alone. If no earlier
    // error was set aside, an error from these steps simply stays pending for the caller.
    gles_set_pending_error(ctx, GLES_ERROR_NONE, 0);
    GLuint program = 0;
    GLuint shader = gles_shader_create(ctx, type);
    if (shader != 0) {
        gles_shader_source(ctx, shader, count, strings, nullptr);
        if (!glesp_error_pending(ctx))
            gles_shader_compile(ctx, shader);
        if (!glesp_error_pending(ctx))
            program = gles_program_create(ctx);
        GLint compiled = GL_FALSE;
        if (program != 0)
            gles_shader_get_iv(ctx, shader, GL_COMPILE_STATUS, &compiled);
        // A failed compile is not a GL error: linking is skipped, but the unlinked program is
        // still returned, with the compiler's text added to its log.
        if (program != 0 && compiled == GL_TRUE) {
            // Set before linking, because the flag takes effect through a link and
            // glesp_linked_instance refuses programs linked without it.
            gles_program_parameteri(ctx, program, GL_PROGRAM_SEPARABLE, GL_TRUE);
            if (!glesp_error_pending(ctx))
                gles_program_attach_shader(ctx, program, shader);
            if (!glesp_error_pending(ctx))
                gles_program_link(ctx, program);
            if (!glesp_error_pending(ctx))
                gles_program_detach_shader(ctx, program, shader);
        }
        if (program != 0 && !glesp_error_pending(ctx))
            glesp_append_shader_log(ctx, program, shader);
        // A pending error at this point means the sequence broke off, so the half-built program is
        // deleted and 0 returned.
        if (program != 0 && glesp_error_pending(ctx)) {
            gles_program_delete(ctx, program);
            program = 0;
        }
        // The shader was only a means to build the program, so it is deleted on success and on
        // failure alike.
        gles_shader_delete(ctx, shader);
    }
    if (earlier != GLES_ERROR_NONE)
        gles_set_pending_error(ctx, earlier, earlier_message);
    return program;
}
