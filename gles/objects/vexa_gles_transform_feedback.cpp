// Transform feedback objects: their per-context names with glGen/Delete/Is/
// BindTransformFeedback, the capture buffer bindings the buffer code sets,
// glBegin/End/Pause/ResumeTransformFeedback, and what a draw asks of the
// capture (its primitive mode and the memory it writes).

#include "gles/objects/vexa_gles_transform_feedback.h"

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "gles/objects/vexa_gles_xfb_hw.h"
#include "memory/vexa_cmem.h"

namespace {

// Message ids of the capture entries.
constexpr uint32_t glesp_message_not_generated = 148;
constexpr uint32_t glesp_message_delete_active = 214;
constexpr uint32_t glesp_message_bad_target = 217;
constexpr uint32_t glesp_message_bind_active = 219;
constexpr uint32_t glesp_message_bad_primitive = 220;
constexpr uint32_t glesp_message_already_active = 222;
constexpr uint32_t glesp_message_already_inactive = 223;
constexpr uint32_t glesp_message_cannot_pause = 224;
constexpr uint32_t glesp_message_cannot_resume = 225;
constexpr uint32_t glesp_message_program_changed = 231;
constexpr uint32_t glesp_message_no_vertex_program = 232;
constexpr uint32_t glesp_message_pipeline_changed = 233;

// NULL until gles_transform_feedback_context_init has succeeded and again after the term.
// glesp_find checks for that; the gen, delete and bind paths use the result directly and need an
// initialised context.
gles_transform_feedback_state *glesp_state(gles_context *ctx)
{
    return ctx->transform_feedback_state;
}

// A buffer a binding held, released by the rule of the context that made
// its record.
void glesp_drop_buffer(gles_buffer *buffer)
{
    if (buffer != nullptr)
        gles_buffer_release(buffer->header.context, buffer);
}

// Drops the references glesp_capture_buffer took. Each slot is cleared, so a second call does
// nothing, and a Begin that fails halfway can call this with only some slots filled.
void glesp_release_captured(gles_transform_feedback *xfb)
{
    for (cobj_instance *&instance : xfb->captured) {
        if (instance != nullptr)
            cobj_instance_release(instance);
        instance = nullptr;
    }
}

// What Begin took of the program state.
void glesp_release_program(gles_transform_feedback *xfb)
{
    if (xfb->program != nullptr) {
        // The use count goes down while the reference still keeps the program alive; the release
        // after it may free the instance.
        gles_program_instance_xfb_unuse(xfb->program);
        gles_program_instance_release(xfb->program);
    }
    xfb->program = nullptr;
    xfb->program_generation = 0;
    if (xfb->pipeline != nullptr)
        gles_pipeline_release(xfb->pipeline);
    xfb->pipeline = nullptr;
    xfb->pipeline_generation = 0;
}

// The flag is on only while the bound object is active and not paused. Binding another object need
// not touch it, because gles_bind_transform_feedback refuses while an unpaused capture runs, so
// the flag is already off by then.
void glesp_set_capturing(gles_context *ctx, bool on)
{
    ctx->draw_flags = on ? ctx->draw_flags | GLES_DRAW_XFB_CAPTURING : ctx->draw_flags & ~GLES_DRAW_XFB_CAPTURING;
}

// Ends the capture of an active object; the draw flag is the caller's.
void glesp_end(gles_context *ctx, gles_transform_feedback *xfb)
{
    glesp_release_captured(xfb);
    glesp_release_program(xfb);
    gles_xfb_hw_end(ctx, xfb->hw);
    xfb->paused = 0;
    xfb->active = 0;
    // 0 is also the value of GL_POINTS, so an idle object and a points capture look the same here;
    // only active tells them apart.
    xfb->primitive_mode = 0;
}

// Runs when the last reference goes, through the object's destroy pointer. It has no context
// argument, so buffers are released through the context stored in their own header and an active
// object drops its references without gles_xfb_hw_end.
void glesp_destroy(gles_transform_feedback *xfb)
{
    for (gles_buffer_binding &binding : xfb->bindings) {
        gles_buffer *held = binding.buffer;
        // The slot is emptied before its buffer is released, so the object never points at a
        // buffer it no longer holds.
        binding = {nullptr, 0, 0, 0};
        glesp_drop_buffer(held);
    }
    if (xfb->active != 0) {
        glesp_release_program(xfb);
        glesp_release_captured(xfb);
    }
    gles_xfb_hw_destroy(xfb->hw);
    cmem_heap_free(xfb->label);
    cmem_heap_free(xfb);
}

// Name 0 gives NULL: the default object lives in the state, not in the namespace. A generated name
// that was never bound also gives NULL, as it has no object yet. The returned pointer carries no
// reference of its own; the namespace's reference keeps it valid until the name is deleted.
gles_transform_feedback *glesp_find(gles_context *ctx, uint32_t name)
{
    gles_transform_feedback_state *state = glesp_state(ctx);
    if (name == 0 || state == nullptr)
        return nullptr;
    pthread_mutex_lock(&state->names.mutex);
    auto *xfb = static_cast<gles_transform_feedback *>(gles_namespace_get_object(&state->names, name));
    pthread_mutex_unlock(&state->names.mutex);
    return xfb;
}

// The object of a non-zero name, made on its first bind; NULL after the
// error of a name never generated or of memory.
gles_transform_feedback *glesp_find_or_create(gles_context *ctx, uint32_t name)
{
    gles_transform_feedback *xfb = glesp_find(ctx, name);
    if (xfb != nullptr)
        return xfb;
    gles_namespace *ns = &glesp_state(ctx)->names;
    pthread_mutex_lock(&ns->mutex);
    // This separates a name from glGen, which may get its object now, from one that was never
    // generated, which is an error.
    bool generated = gles_namespace_is_name_used(ns, name);
    pthread_mutex_unlock(&ns->mutex);
    if (!generated) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_not_generated);
        return nullptr;
    }
    xfb = gles_transform_feedback_create(ctx, name);
    bool entered = false;
    if (xfb != nullptr) {
        pthread_mutex_lock(&ns->mutex);
        // On success the creation reference passes to the namespace, and glesp_set_bound takes a
        // separate one for the binding.
        entered = gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(xfb));
        pthread_mutex_unlock(&ns->mutex);
    }
    if (!entered) {
        // The namespace did not take the object, so this drops its only reference and destroys it.
        // When creation itself failed the pointer is NULL, which the release accepts.
        gles_transform_feedback_release(xfb);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    return xfb;
}

// The new object is retained before the old one is released, so binding the object that is already
// bound cannot destroy it. The refresh is needed because gles_transform_feedback_buffer_changed
// reaches only the bound object: whole-buffer sizes may have gone stale while this one was
// unbound.
void glesp_set_bound(gles_context *ctx, gles_transform_feedback *xfb)
{
    gles_transform_feedback_retain(xfb);
    gles_transform_feedback *old = ctx->transform_feedback;
    ctx->transform_feedback = xfb;
    gles_transform_feedback_release(old);
    gles_transform_feedback_refresh_bindings(xfb);
}

// NULL for an index past the last capture binding or without a bound object. The getters built on
// this then answer 0 or NULL without raising an error.
gles_buffer_binding *glesp_binding(gles_context *ctx, uint32_t index)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    return xfb != nullptr && index < GLES_BUFFER_XFB_BINDINGS ? &xfb->bindings[index] : nullptr;
}

// The program that captures: that of the last vertex-processing stage.
uint32_t glesp_capturing_slot(const gles_draw_stage_set *stages)
{
    // Walks down from the geometry slot to the first one that holds a program. With only a vertex
    // program it ends at the vertex slot, which is not tested itself: glesp_get_stages must have
    // succeeded first.
    uint32_t slot = GLES_PIPELINE_SLOT_GEOMETRY;
    while (slot > GLES_PIPELINE_SLOT_VERTEX && stages->programs[slot] == nullptr)
        slot--;
    return slot;
}

// The draw stages, with the error when no program feeds the vertex stage.
bool glesp_get_stages(gles_context *ctx, gles_draw_stage_set *stages)
{
    *stages = gles_draw_stage_set{};
    gles_program_get_draw_stages(ctx, stages);
    if (stages->programs[GLES_PIPELINE_SLOT_VERTEX] != nullptr)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_no_vertex_program);
    return false;
}

// Begin stores this number and Resume compares it, so a change of the program's shared version
// during a pause is noticed even though the instance pointer is the same. A program without a
// shared part counts as 0.
uint32_t glesp_program_generation(const gles_program_instance *program)
{
    const gles_shared_object *shared = program->header.shared;
    return shared != nullptr ? __atomic_load_n(&shared->version, __ATOMIC_ACQUIRE) : 0;
}

// Capture buffer i of a binding that holds a buffer with storage: made
// GPU-writable, its captured range marked changed for every context, its
// backing retained. False after the error.
bool glesp_capture_buffer(gles_transform_feedback *xfb, uint32_t i, uint64_t *address, uint64_t *size)
{
    const gles_buffer_binding *binding = &xfb->bindings[i];
    gles_buffer *buffer = binding->buffer;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // Read before the calls below so that the later comparison can tell whether they have already
    // moved the shared version.
    const uint32_t before = shared != nullptr ? __atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE) : 0;
    if (!gles_buffer_make_gpu_writable(buffer))
        return false;
    uint32_t status = gles_buffer_renew_if_requested(buffer);
    if (status != 0) {
        gles_set_error_from_status(buffer->header.context, status);
        return false;
    }
    // The GPU writes no further than the buffer's end.
    *size = binding->offset < buffer->size ? binding->size : 0;
    // With offset 256, size 1024 and a buffer of 1000 bytes the capture gets 744. An offset at or
    // past the end has already given size 0, so the wrapped difference does no harm.
    if (*size > buffer->size - binding->offset)
        *size = buffer->size - binding->offset;
    // Marking is skipped when the version has already moved or the range is empty. Otherwise the
    // mark and this context's refresh happen under one hold of the shared mutex.
    if (shared != nullptr && __atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE) == before && *size != 0) {
        pthread_mutex_lock(&shared->header.mutex);
        gles_buffer_shared_mark_changed(shared, binding->offset, *size);
        gles_buffer_refresh(buffer);
        pthread_mutex_unlock(&shared->header.mutex);
    }
    // A buffer without backing is no error: Begin goes on and programs the slot with address 0 and
    // size 0.
    if (buffer->backing == nullptr) {
        *address = 0;
        *size = 0;
        return true;
    }
    // The capture holds the memory itself, not just the buffer object. If the buffer is unbound or
    // gets other backing during the capture, the instance the GPU was given stays alive until
    // glesp_release_captured.
    cobj_instance_retain(buffer->backing);
    xfb->captured[i] = buffer->backing;
    *address = gles_buffer_get_gpu_address(buffer) + binding->offset;
    return true;
}

// Called for each named object at context teardown. It ends a capture that is still active while
// the context is at hand, then drops the reference the namespace held.
void glesp_term_cb(gles_shared_object *object, void *data)
{
    auto *ctx = static_cast<gles_context *>(data);
    auto *xfb = reinterpret_cast<gles_transform_feedback *>(object);
    if (xfb->active != 0)
        glesp_end(ctx, xfb);
    gles_transform_feedback_release(xfb);
}

} // namespace

// Returns an object with one reference, owned by the caller, or NULL when memory or the hardware
// state cannot be had. No GL error is set here; glesp_find_or_create and the context init report
// the failure in their own ways.
gles_transform_feedback *gles_transform_feedback_create(gles_context *ctx, uint32_t name)
{
    auto *xfb = static_cast<gles_transform_feedback *>(cmem_heap_alloc(ctx->heap, sizeof(gles_transform_feedback)));
    if (xfb == nullptr)
        return nullptr;
    *xfb = gles_transform_feedback{};
    xfb->refcount = 1;
    xfb->name = name;
    // The destroy pointer is not set yet, so a failure frees the bare memory instead of going
    // through the release.
    if (gles_xfb_hw_create(ctx, &xfb->hw) != 0) {
        cmem_heap_free(xfb);
        return nullptr;
    }
    xfb->destroy = glesp_destroy;
    return xfb;
}

void gles_transform_feedback_retain(gles_transform_feedback *xfb)
{
    __atomic_add_fetch(&xfb->refcount, 1u, __ATOMIC_RELAXED);
}

// Accepts NULL. The decrement has acquire and release order, so whichever holder drops the last
// reference sees the writes of the others before it destroys the object.
void gles_transform_feedback_release(gles_transform_feedback *xfb)
{
    if (xfb == nullptr || __atomic_sub_fetch(&xfb->refcount, 1u, __ATOMIC_ACQ_REL) != 0)
        return;
    xfb->destroy(xfb);
}

gles_transform_feedback *gles_get_transform_feedback(gles_context *ctx)
{
    return ctx->transform_feedback;
}

// Returns 0, or 2 on failure. Each failing step undoes the earlier ones, and the context's two
// pointers are set only at the end, so after a failure gles_transform_feedback_context_term finds
// no state and returns at once.
uint32_t gles_transform_feedback_context_init(gles_context *ctx)
{
    auto *state =
        static_cast<gles_transform_feedback_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_transform_feedback_state)));
    if (state == nullptr)
        return 2;
    *state = gles_transform_feedback_state{};
    if (gles_namespace_init(ctx, &state->names) != 0) {
        cmem_heap_free(state);
        return 2;
    }
    state->default_object = gles_transform_feedback_create(ctx, 0);
    if (state->default_object == nullptr) {
        gles_namespace_term(&state->names);
        cmem_heap_free(state);
        return 2;
    }
    // The default object ends up with two references, one for the state and one for the binding.
    // Binding another object gives up only the second, so name 0 can be bound again at any time.
    gles_transform_feedback_retain(state->default_object);
    ctx->transform_feedback = state->default_object;
    ctx->transform_feedback_state = state;
    return 0;
}

// The default object is ended by hand because the namespace walk does not visit it. A named object
// that is still capturing survives the release of the binding through its namespace reference and
// is ended in glesp_term_cb. The pool goes after the objects, and the state, which contains the
// mutex, is freed last.
void gles_transform_feedback_context_term(gles_context *ctx)
{
    gles_transform_feedback_state *state = glesp_state(ctx);
    if (state == nullptr)
        return;
    if (state->default_object->active != 0)
        glesp_end(ctx, state->default_object);
    glesp_set_capturing(ctx, false);
    gles_transform_feedback_release(ctx->transform_feedback);
    ctx->transform_feedback = nullptr;
    gles_transform_feedback_release(state->default_object);
    pthread_mutex_lock(&state->names.mutex);
    gles_namespace_for_each_object(&state->names, glesp_term_cb, ctx);
    pthread_mutex_unlock(&state->names.mutex);
    gles_namespace_term(&state->names);
    // Capture states the batches still hold keep the pool.
    gles_transform_feedback_pool_release(state->pool);
    ctx->transform_feedback_state = nullptr;
    cmem_heap_free(state);
}

void gles_gen_transform_feedbacks(gles_context *ctx, GLsizei n, GLuint *ids)
{
    gles_namespace_gen_for_entry(ctx, &glesp_state(ctx)->names, n, ids);
}

// Works in two passes so that an error changes nothing: with names 3 and 5, where 5 is active,
// neither is deleted. A paused object still counts as active.
void gles_delete_transform_feedbacks(gles_context *ctx, GLsizei n, const GLuint *ids)
{
    if (!gles_check_name_array(ctx, n, ids, GLES_MESSAGE_NULL_INPUT))
        return;
    for (GLsizei i = 0; i < n; i++) {
        const gles_transform_feedback *xfb = glesp_find(ctx, ids[i]);
        if (xfb != nullptr && xfb->active != 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_delete_active);
            return;
        }
    }
    gles_namespace *ns = &glesp_state(ctx)->names;
    for (GLsizei i = 0; i < n; i++) {
        gles_transform_feedback *xfb = glesp_find(ctx, ids[i]);
        // A deleted object that is bound gives way to the default object, as the context must
        // always have one bound.
        if (xfb != nullptr && xfb == ctx->transform_feedback)
            glesp_set_bound(ctx, glesp_state(ctx)->default_object);
        pthread_mutex_lock(&ns->mutex);
        // Clearing the entry takes the pointer out of the namespace, and the release after the
        // unlock drops the reference that went with it. A name listed twice finds no object the
        // second time, so nothing is released twice.
        if (xfb != nullptr)
            gles_namespace_set_object(ns, ids[i], nullptr);
        (void)gles_namespace_delete_name(ns, ids[i]);
        pthread_mutex_unlock(&ns->mutex);
        gles_transform_feedback_release(xfb);
    }
}

void gles_bind_transform_feedback(gles_context *ctx, GLenum target, GLuint id)
{
    if (target != GL_TRANSFORM_FEEDBACK) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_target);
        return;
    }
    const gles_transform_feedback *bound = ctx->transform_feedback;
    // A paused capture may be left behind by binding another object; its state stays in the object
    // for a later Resume.
    if (bound->active != 0 && bound->paused == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bind_active);
        return;
    }
    gles_transform_feedback *xfb = id == 0 ? glesp_state(ctx)->default_object : glesp_find_or_create(ctx, id);
    if (xfb != nullptr)
        glesp_set_bound(ctx, xfb);
}

GLboolean gles_is_transform_feedback(gles_context *ctx, GLuint id)
{
    return glesp_find(ctx, id) != nullptr ? GL_TRUE : GL_FALSE;
}

// The setter gets NULL when the name has no object, which includes 0, so the default object cannot
// be labelled this way. The label belongs to the object and is freed in glesp_destroy.
void gles_transform_feedback_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_transform_feedback *xfb = glesp_find(ctx, name);
    setter(ctx, xfb != nullptr ? &xfb->label : nullptr, label);
}

void gles_transform_feedback_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length,
                                       char *label, gles_label_get_fn getter)
{
    gles_transform_feedback *xfb = glesp_find(ctx, name);
    getter(ctx, xfb != nullptr ? &xfb->label : nullptr, buffer_size, length, label);
}

// The GL entries drop the boolean result, since the error is already recorded in the context.
void gles_begin_transform_feedback(gles_context *ctx, GLenum primitive_mode)
{
    (void)gles_transform_feedback_begin(ctx, primitive_mode);
}

void gles_end_transform_feedback(gles_context *ctx)
{
    (void)gles_transform_feedback_end(ctx);
}

void gles_pause_transform_feedback(gles_context *ctx)
{
    (void)gles_transform_feedback_pause(ctx);
}

void gles_resume_transform_feedback(gles_context *ctx)
{
    (void)gles_transform_feedback_resume(ctx);
}

// Checks everything first, then captures the buffers, starts the hardware and only then takes the
// program and pipeline references. The object becomes active at the end, so any earlier failure
// leaves it inactive and has only the captured buffers and the primitive mode to undo.
bool gles_transform_feedback_begin(gles_context *ctx, uint32_t primitive_mode)
{
    if (primitive_mode != GL_POINTS && primitive_mode != GL_LINES && primitive_mode != GL_TRIANGLES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_primitive);
        return false;
    }
    gles_transform_feedback *xfb = ctx->transform_feedback;
    if (xfb->active != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_already_active);
        return false;
    }
    gles_draw_stage_set stages;
    if (!glesp_get_stages(ctx, &stages))
        return false;
    // NULL means the stages come from the current program. Resume works it out the same way, so
    // both cases can be compared by pointer.
    gles_program_pipeline *pipeline = stages.from_current_program != 0 ? nullptr : gles_pipeline_get_bound(ctx);
    const uint32_t slot = glesp_capturing_slot(&stages);
    gles_program_instance *program = stages.programs[slot];
    uint32_t n = gles_link_result_xfb_buffer_count(stages.results[slot]);
    if (n > GLES_BUFFER_XFB_BINDINGS)
        n = GLES_BUFFER_XFB_BINDINGS;

    // Every slot is written, not just the n the program uses, so addresses from an earlier capture
    // do not remain. With n = 2, slots from 2 on get address 0 and size 0.
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; i++) {
        const gles_buffer_binding *binding = &xfb->bindings[i];
        uint64_t address = 0;
        uint64_t size = i < n ? binding->size : 0;
        if (i < n && binding->buffer != nullptr && binding->size != 0 &&
            !glesp_capture_buffer(xfb, i, &address, &size)) {
            // Slots before the failing one may already hold backing, which must be given back.
            glesp_release_captured(xfb);
            return false;
        }
        gles_xfb_hw_set_buffer(xfb->hw, i, address, size);
    }

    xfb->primitive_mode = primitive_mode;
    uint32_t status = gles_xfb_hw_begin(ctx, xfb->hw, primitive_mode);
    if (status != 0) {
        glesp_release_captured(xfb);
        xfb->primitive_mode = 0;
        gles_set_error_from_status(ctx, status);
        return false;
    }
    gles_object_instance_retain(&program->header);
    xfb->program = program;
    xfb->program_generation = glesp_program_generation(program);
    if (pipeline != nullptr) {
        gles_pipeline_retain(pipeline);
        xfb->pipeline_generation = pipeline->change_counter;
    }
    xfb->pipeline = pipeline;
    // Paired with the unuse in glesp_release_program, which runs when the capture ends.
    gles_program_instance_xfb_use(program);
    xfb->active = 1;
    glesp_set_capturing(ctx, true);
    return true;
}

// Also ends a paused capture: only active is tested, and glesp_end clears the paused mark.
bool gles_transform_feedback_end(gles_context *ctx)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    if (xfb->active == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_already_inactive);
        return false;
    }
    glesp_end(ctx, xfb);
    glesp_set_capturing(ctx, false);
    return true;
}

// The captured buffers and the program stay held during a pause; only the hardware capture and the
// draw flag stop.
bool gles_transform_feedback_pause(gles_context *ctx)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    if (xfb->active == 0 || xfb->paused != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_cannot_pause);
        return false;
    }
    gles_xfb_hw_pause(ctx, xfb->hw);
    xfb->paused = 1;
    glesp_set_capturing(ctx, false);
    return true;
}

// The capture goes on only with the program and pipeline it began with, each compared by pointer
// and by change number. If a check or the hardware fails, the object stays paused and Resume can
// be tried again.
bool gles_transform_feedback_resume(gles_context *ctx)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    if (xfb->active == 0 || xfb->paused == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_cannot_resume);
        return false;
    }
    gles_draw_stage_set stages;
    if (!glesp_get_stages(ctx, &stages))
        return false;
    const gles_program_instance *program = stages.programs[glesp_capturing_slot(&stages)];
    if (program != xfb->program || glesp_program_generation(program) != xfb->program_generation) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_program_changed);
        return false;
    }
    const gles_program_pipeline *pipeline = stages.from_current_program != 0 ? nullptr : gles_pipeline_get_bound(ctx);
    // The same program reached through the current program instead of the pipeline passes the test
    // above but fails here, as one pointer is NULL and the other is not.
    if (pipeline != xfb->pipeline || (pipeline != nullptr && pipeline->change_counter != xfb->pipeline_generation)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_pipeline_changed);
        return false;
    }
    uint32_t status = gles_xfb_hw_resume(ctx, xfb->hw);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    xfb->paused = 0;
    glesp_set_capturing(ctx, true);
    return true;
}

// Syncs each bound buffer with its shared state, then lets whole-buffer bindings follow its size.
// A binding with an explicit range keeps the size it was given, which glesp_capture_buffer cuts to
// the buffer at Begin.
void gles_transform_feedback_refresh_bindings(gles_transform_feedback *xfb)
{
    for (gles_buffer_binding &binding : xfb->bindings) {
        if (binding.buffer == nullptr)
            continue;
        gles_buffer_sync(binding.buffer);
        if (binding.whole != 0)
            binding.size = binding.buffer->backing != nullptr ? binding.buffer->size : 0;
    }
}

void gles_transform_feedback_set_binding(gles_context *ctx, uint32_t index, gles_buffer *buffer, uint64_t offset,
                                         uint64_t size, uint8_t whole)
{
    gles_buffer_binding *binding = glesp_binding(ctx, index);
    if (binding == nullptr)
        return;
    // Retained before the old buffer is released, so setting the same buffer again cannot free it
    // in between.
    if (buffer != nullptr)
        gles_buffer_retain(buffer);
    // For a whole binding the size argument is ignored, and a buffer without backing counts as 0
    // bytes.
    if (whole != 0)
        size = buffer != nullptr && buffer->backing != nullptr ? buffer->size : 0;
    gles_buffer *old = binding->buffer;
    *binding = {buffer, offset, size, whole};
    gles_buffer_release(ctx, old);
}

gles_buffer *gles_transform_feedback_get_binding_buffer(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_binding(ctx, index);
    return binding != nullptr ? binding->buffer : nullptr;
}

uint64_t gles_transform_feedback_get_binding_offset(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_binding(ctx, index);
    return binding != nullptr ? binding->offset : 0;
}

uint64_t gles_transform_feedback_get_binding_size(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_binding(ctx, index);
    return binding != nullptr ? binding->size : 0;
}

uint8_t gles_transform_feedback_get_binding_whole(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_binding(ctx, index);
    return binding != nullptr ? binding->whole : 0;
}

// Clears the bindings of the bound object only; other objects keep the buffer and their
// references. Each slot holds its own reference, so a buffer bound at two indices is released
// twice.
void gles_transform_feedback_unbind_buffer(gles_context *ctx, gles_buffer *buffer)
{
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; ++i) {
        gles_buffer_binding *binding = glesp_binding(ctx, i);
        if (binding == nullptr || binding->buffer == nullptr || binding->buffer != buffer)
            continue;
        *binding = {nullptr, 0, 0, 0};
        gles_buffer_release(ctx, buffer);
    }
}

// Updates the stored size of whole bindings. A running capture keeps the size the hardware got at
// Begin.
void gles_transform_feedback_buffer_changed(gles_context *ctx, gles_buffer *buffer)
{
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; ++i) {
        gles_buffer_binding *binding = glesp_binding(ctx, i);
        if (binding != nullptr && binding->buffer == buffer && binding->whole != 0)
            binding->size = buffer->backing != nullptr ? buffer->size : 0;
    }
}

uint32_t gles_transform_feedback_get_bound_name(gles_context *ctx)
{
    return ctx->transform_feedback != nullptr ? ctx->transform_feedback->name : 0;
}

uint8_t gles_transform_feedback_is_active(gles_context *ctx)
{
    return ctx->transform_feedback != nullptr ? ctx->transform_feedback->active : 0;
}

uint8_t gles_transform_feedback_is_paused(gles_context *ctx)
{
    return ctx->transform_feedback != nullptr ? ctx->transform_feedback->paused : 0;
}

// Strips, loops and fans are accepted for the basic primitive they break down to: a GL_LINES
// capture takes GL_LINE_LOOP but refuses GL_TRIANGLES. Neither active nor paused is looked at, so
// the caller must ask only when a capture applies.
bool gles_transform_feedback_check_draw_mode(gles_context *ctx, uint32_t mode)
{
    const uint32_t capture = ctx->transform_feedback != nullptr ? ctx->transform_feedback->primitive_mode : GL_POINTS;
    bool fits;
    if (capture == GL_LINES)
        fits = mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP;
    else if (capture == GL_TRIANGLES)
        fits = mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN;
    else
        fits = capture == GL_POINTS && mode == GL_POINTS;
    if (!fits)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_DRAW_MODE);
    return fits;
}

// Adds the backing retained at Begin as written by the draw, not whatever the buffer has now.
// Slots that captured nothing, or whose buffer has since been unbound, are skipped.
void gles_transform_feedback_object_add_written_buffers(gles_transform_feedback *xfb, gles_draw_call_state *draw)
{
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; i++) {
        gles_buffer *buffer = xfb->bindings[i].buffer;
        if (xfb->captured[i] != nullptr && buffer != nullptr)
            (void)gles_draw_add_resource(draw, GLES_DRAW_BATCH_VERTEX, GLES_DRAW_LIST_WRITE, xfb->captured[i],
                                         GLES_DRAW_ACCESS_RETAIN, &buffer->tracker);
    }
}

void gles_transform_feedback_add_written_buffers(gles_context *ctx, gles_draw_call_state *draw)
{
    if (ctx->transform_feedback != nullptr)
        gles_transform_feedback_object_add_written_buffers(ctx->transform_feedback, draw);
}

// Sets the mark and the matching draw flag directly. No buffers, program or hardware capture are
// set up or released, unlike Begin and End.
void glesp_transform_feedback_set_active(gles_context *ctx, uint8_t active)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    if (xfb == nullptr)
        return;
    xfb->active = active;
    glesp_set_capturing(ctx, active != 0 && xfb->paused == 0);
}

void glesp_transform_feedback_set_primitive_mode(gles_context *ctx, uint32_t mode)
{
    if (ctx->transform_feedback != nullptr)
        ctx->transform_feedback->primitive_mode = mode;
}
