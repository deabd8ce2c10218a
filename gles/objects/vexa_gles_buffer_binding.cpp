// The buffer entry bodies (names, glBindBuffer and its indexed forms) and
// the indexed binding points of uniform, atomic counter and shader storage
// buffers with the descriptors the frame reads of them.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Where each kind's points start in the context's array, and how many.
struct glesp_indexed_kind {
    uint32_t kind;
    // Index into buffer_state->indexed, where the kinds lie back to back. Point 2 of shader
    // storage is therefore element GLES_BUFFER_UNIFORM_BINDINGS + GLES_BUFFER_ATOMIC_BINDINGS + 2.
    uint32_t first;
    uint32_t count;
};

// Uniform points must stay first: gles_buffer_refresh_uniform_descriptors indexes the array from 0
// without asking this table. Transform feedback has no row, as its points are kept behind the
// gles_transform_feedback_* calls.
const glesp_indexed_kind glesp_indexed_kinds[] = {
    {GLES_BUFFER_TARGET_UNIFORM, 0, GLES_BUFFER_UNIFORM_BINDINGS},
    {GLES_BUFFER_TARGET_ATOMIC_COUNTER, GLES_BUFFER_UNIFORM_BINDINGS, GLES_BUFFER_ATOMIC_BINDINGS},
    {GLES_BUFFER_TARGET_SHADER_STORAGE, GLES_BUFFER_UNIFORM_BINDINGS + GLES_BUFFER_ATOMIC_BINDINGS,
     GLES_BUFFER_STORAGE_BINDINGS},
};

const glesp_indexed_kind *glesp_kind_of(uint32_t kind)
{
    for (const glesp_indexed_kind &row : glesp_indexed_kinds) {
        if (row.kind == kind)
            return &row;
    }
    return nullptr;
}

// The record of a uniform, atomic counter or shader storage point, or NULL.
gles_buffer_binding *glesp_record(gles_context *ctx, uint32_t kind, uint32_t index)
{
    const glesp_indexed_kind *row = glesp_kind_of(kind);
    // The bound is per kind because the ranges touch: a uniform index equal to its count would
    // otherwise land on the first atomic counter record.
    if (row == nullptr || index >= row->count || ctx->buffer_state == nullptr)
        return nullptr;
    return &ctx->buffer_state->indexed[row->first + index];
}

// Reads the record, so callers must update it first. Run both when a uniform point changes and
// when the bound buffer's storage does.
void glesp_write_uniform_descriptor(gles_context *ctx, uint32_t index, const gles_buffer_binding *record)
{
    gles_buffer *buffer = record->buffer;
    if (buffer == nullptr || buffer->backing == nullptr) {
        // The frame points an empty descriptor at the device's default buffer.
        gles_frame_set_uniform_buffer_descriptor(ctx, index, 0, 0);
        return;
    }
    // A whole binding takes the size the buffer has now, so a later refresh picks up a new data
    // store; a ranged one keeps the size it was bound with.
    gles_frame_set_uniform_buffer_descriptor(ctx, index, gles_buffer_get_gpu_address(buffer) + record->offset,
                                             record->whole != 0 ? buffer->size : record->size);
}

// The limit of each indexed target's points, and the messages of a point
// beyond it and of a misaligned offset: 0 for targets that have no points.
struct glesp_indexed_target {
    uint32_t target;
    // The internal index of the target, used for the generic binding and to find the record.
    uint32_t kind;
    uint32_t count;
    uint32_t index_message;
    // In bytes, tested by glBindBufferRange alone; glBindBufferBase binds at offset 0, which suits
    // any alignment.
    uint32_t offset_alignment;
};

// The counts use the same constants as glesp_indexed_kinds. An index accepted against a row here
// thus has a record there, which glesp_bind_indexed relies on.
const glesp_indexed_target glesp_indexed_targets[] = {
    {GL_TRANSFORM_FEEDBACK_BUFFER, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, GLES_BUFFER_XFB_BINDINGS,
     GLES_MESSAGE_XFB_INDEX, 4},
    {GL_UNIFORM_BUFFER, GLES_BUFFER_TARGET_UNIFORM, GLES_BUFFER_UNIFORM_BINDINGS, GLES_MESSAGE_BAD_BUFFER_BINDING, 16},
    {GL_ATOMIC_COUNTER_BUFFER, GLES_BUFFER_TARGET_ATOMIC_COUNTER, GLES_BUFFER_ATOMIC_BINDINGS,
     GLES_MESSAGE_BAD_BUFFER_BINDING, 4},
    {GL_SHADER_STORAGE_BUFFER, GLES_BUFFER_TARGET_SHADER_STORAGE, GLES_BUFFER_STORAGE_BINDINGS,
     GLES_MESSAGE_BAD_BUFFER_BINDING, 16},
};

const glesp_indexed_target *glesp_indexed_target_of(uint32_t target)
{
    for (const glesp_indexed_target &row : glesp_indexed_targets) {
        if (row.target == target)
            return &row;
    }
    return nullptr;
}

// The checks glBindBufferBase and glBindBufferRange share after their own:
// the target, the point and the transform feedback state.
const glesp_indexed_target *glesp_check_indexed(gles_context *ctx, uint32_t target, uint32_t index)
{
    // The target comes first since both the limit and the error message for the index are read
    // from its row.
    const glesp_indexed_target *row = glesp_indexed_target_of(target);
    if (row == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return nullptr;
    }
    if (index >= row->count) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, row->index_message);
        return nullptr;
    }
    return row;
}

// Records the error itself, so a caller just returns on true. Both callers ask only for the
// transform feedback target: the other indexed targets can still be bound while transform feedback
// is active.
bool glesp_xfb_refuses_bind(gles_context *ctx)
{
    if (gles_transform_feedback_is_active(ctx) == 0)
        return false;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_ACTIVE_BIND);
    return true;
}

// Expects a row and index that passed glesp_check_indexed. Sets the generic binding of the target
// as well as the indexed point, as GLES requires; name 0 clears both.
void glesp_bind_indexed(gles_context *ctx, const glesp_indexed_target *row, uint32_t index, uint32_t name,
                        uint64_t offset, uint64_t size, uint8_t whole)
{
    gles_buffer *buffer = nullptr;
    if (name != 0) {
        // A failed lookup returns before anything is changed, so both the generic binding and the
        // point keep what they had.
        buffer = gles_buffer_get(ctx, name, 1, 0);
        if (buffer == nullptr)
            return;
        gles_buffer_sync(buffer);
    }
    // The generic binding takes the lookup's reference; the point its own.
    gles_buffer_set_generic_binding(ctx, row->kind, buffer);
    if (row->kind == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK) {
        gles_transform_feedback_set_binding(ctx, index, buffer, offset, size, whole);
        return;
    }
    // Uniform points go through their own setter because they also keep uniform_binding_count and
    // a frame descriptor up to date. Atomic counter and storage points get their frame binding
    // later, in gles_buffer_set_storage_descriptor.
    if (row->kind == GLES_BUFFER_TARGET_UNIFORM) {
        gles_buffer_set_uniform_binding(ctx, index, buffer, offset, size, whole);
        return;
    }
    gles_buffer_binding *record = glesp_record(ctx, row->kind, index);
    if (buffer != nullptr)
        gles_buffer_retain(buffer);
    // The old buffer is set aside so that its reference is dropped after the record has been
    // overwritten; a release that destroys it then leaves no point naming it.
    gles_buffer *old = record->buffer;
    // Unbinding a storage point resets its range, while an atomic counter point keeps the values
    // passed. Binding name 0 with offset 32 and size 64 later reads back as 0 and 0 for storage,
    // but as 32 and 64 for atomic counters.
    bool empty_storage = buffer == nullptr && row->kind == GLES_BUFFER_TARGET_SHADER_STORAGE;
    *record = {buffer, empty_storage ? 0 : offset, empty_storage ? 0 : size, whole};
    gles_buffer_release(ctx, old);
}

} // namespace

void gles_gen_buffers(gles_context *ctx, GLsizei n, GLuint *buffers)
{
    gles_namespace_gen_for_entry(ctx, &ctx->share_group->buffers, n, buffers);
}

void gles_delete_buffers(gles_context *ctx, GLsizei n, const GLuint *buffers)
{
    if (n < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_N);
        return;
    }
    // Tested before the pointer, so a null array with a count of 0 is no error.
    if (n == 0)
        return;
    if (buffers == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    gles_namespace *ns = &ctx->share_group->buffers;
    // Held over the whole loop, so no other context of the share group can look up a name between
    // the deletion of its object and that of the name.
    pthread_mutex_lock(&ns->mutex);
    for (GLsizei i = 0; i < n; ++i) {
        // A name can be reserved without having an object; it is still given back below.
        auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, buffers[i]));
        if (shared != nullptr)
            gles_shared_object_delete(shared, ctx, gles_buffer_unbind_all);
        (void)gles_namespace_delete_name(ns, buffers[i]);
    }
    pthread_mutex_unlock(&ns->mutex);
    gles_frame_release_deferred_if_idle(ctx);
}

GLboolean gles_is_buffer(gles_context *ctx, GLuint buffer)
{
    gles_namespace *ns = &ctx->share_group->buffers;
    pthread_mutex_lock(&ns->mutex);
    // A generated name that has no object yet answers GL_FALSE. Zero is never a buffer and skips
    // the lookup.
    bool bound = buffer != 0 && gles_namespace_get_object(ns, buffer) != nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return bound ? GL_TRUE : GL_FALSE;
}

void gles_bind_buffer(gles_context *ctx, GLenum target, GLuint name)
{
    uint32_t index;
    gles_buffer *current;
    if (target == GL_ARRAY_BUFFER) {
        index = GLES_BUFFER_TARGET_ARRAY;
        current = ctx->buffer_state->generic[index];
    } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
        index = GLES_BUFFER_TARGET_ELEMENT_ARRAY;
        // The element array binding is part of the vertex array object's state, so it is read from
        // there and not from the generic array.
        current = gles_vertex_array_get_element_buffer(ctx);
    } else {
        index = gles_buffer_target_to_index(ctx, target);
        if (index == GLES_BUFFER_TARGET_NONE) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
            return;
        }
        current = ctx->buffer_state->generic[index];
    }
    if (name == 0) {
        if (current != nullptr)
            gles_buffer_set_generic_binding(ctx, index, nullptr);
        return;
    }
    // Binding the same live object again needs no lookup and no reference change. Matching the
    // name is not enough: after another context deletes name 5 and 5 is generated again, this
    // context may still hold the old object, and the deleted flag sends it to the lookup.
    gles_shared_object *bound = current != nullptr ? current->header.shared : nullptr;
    // Another context may be deleting the object: the flag is read atomically.
    if (bound != nullptr && bound->name == name &&
        (__atomic_load_n(&bound->flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) == 0) {
        // Even a repeated bind has to pick up changes made by other contexts of the share group.
        gles_buffer_sync(current);
        return;
    }
    gles_buffer *buffer = gles_buffer_get(ctx, name, 1, 0);
    if (buffer == nullptr)
        return;
    gles_buffer_sync(buffer);
    // Only buffers used for indices need the range cache, so it is set up on their first element
    // array bind; capacity 0 marks one not set up yet.
    if (index == GLES_BUFFER_TARGET_ELEMENT_ARRAY && buffer->range_cache.capacity == 0 &&
        !gles_index_range_cache_init(ctx, buffer, GLES_INDEX_RANGE_CACHE_FIRST)) {
        // The binding has not taken over the lookup's reference on this path, so it is dropped
        // here. The previous binding stays.
        gles_buffer_release(ctx, buffer);
        return;
    }
    gles_buffer_set_generic_binding(ctx, index, buffer);
}

void gles_bind_buffer_base(gles_context *ctx, GLenum target, GLuint index, GLuint buffer)
{
    const glesp_indexed_target *row = glesp_check_indexed(ctx, target, index);
    if (row == nullptr)
        return;
    if (row->kind == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK && glesp_xfb_refuses_bind(ctx))
        return;
    // Offset and size are stored as 0 with the whole flag set: the real size is read from the
    // buffer when needed, and so follows later glBufferData calls.
    glesp_bind_indexed(ctx, row, index, buffer, 0, 0, 1);
}

void gles_bind_buffer_range(gles_context *ctx, GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                            GLsizeiptr size)
{
    // A size of 0 is accepted only with buffer 0, where it unbinds.
    if (size < 0 || (buffer != 0 && size == 0)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BUFFER_RANGE);
        return;
    }
    // Must precede the cast to unsigned below, which would turn a negative offset into a huge one.
    if (offset < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BUFFER_OFFSET_ALIGNMENT);
        return;
    }
    const glesp_indexed_target *row = glesp_check_indexed(ctx, target, index);
    if (row == nullptr)
        return;
    // Offset 24 passes for atomic counters (24 % 4 = 0) but is refused for uniform buffers (24 %
    // 16 = 8).
    if (offset % row->offset_alignment != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BUFFER_OFFSET_ALIGNMENT);
        return;
    }
    if (row->kind == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK) {
        // Transform feedback also needs a size in multiples of 4: 10 is refused, 12 passes.
        if (size % 4 != 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BUFFER_SIZE_ALIGNMENT);
            return;
        }
        if (glesp_xfb_refuses_bind(ctx))
            return;
    }
    glesp_bind_indexed(ctx, row, index, buffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(size), 0);
}

// The buffer of a record is returned without an added reference; the point keeps its own. NULL
// covers an unknown kind and an index beyond the limit as well as an empty point.
gles_buffer *gles_buffer_get_indexed_binding(gles_context *ctx, uint32_t kind, uint32_t index)
{
    if (kind == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK)
        return gles_transform_feedback_get_binding_buffer(ctx, index);
    gles_buffer_binding *record = glesp_record(ctx, kind, index);
    return record != nullptr ? record->buffer : nullptr;
}

uint32_t gles_buffer_get_indexed_binding_name(gles_context *ctx, uint32_t target_index, uint32_t index)
{
    gles_buffer *buffer = gles_buffer_get_indexed_binding(ctx, target_index, index);
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

int64_t gles_buffer_get_indexed_binding_offset(gles_context *ctx, uint32_t target_index, uint32_t index)
{
    if (target_index == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK)
        return static_cast<int64_t>(gles_transform_feedback_get_binding_offset(ctx, index));
    gles_buffer_binding *record = glesp_record(ctx, target_index, index);
    return record != nullptr ? static_cast<int64_t>(record->offset) : 0;
}

// stored_size matters for whole bindings only. With a 1024-byte buffer bound by glBindBufferBase,
// a nonzero stored_size gives 0 and a zero one gives 1024; a 64-byte range gives 64 either way.
int64_t gles_buffer_get_indexed_binding_size(gles_context *ctx, uint32_t target_index, uint32_t index,
                                             uint8_t stored_size)
{
    gles_buffer *buffer;
    uint64_t size;
    uint8_t whole;
    if (target_index == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK) {
        buffer = gles_transform_feedback_get_binding_buffer(ctx, index);
        size = gles_transform_feedback_get_binding_size(ctx, index);
        whole = gles_transform_feedback_get_binding_whole(ctx, index);
    } else {
        gles_buffer_binding *record = glesp_record(ctx, target_index, index);
        if (record == nullptr)
            return 0;
        buffer = record->buffer;
        size = record->size;
        whole = record->whole;
    }
    if (whole == 0)
        return static_cast<int64_t>(size);
    if (stored_size != 0 || buffer == nullptr)
        return 0;
    // Another context may have given the buffer a new data store, so its size is brought up to
    // date before it is read.
    gles_buffer_sync(buffer);
    return buffer->backing != nullptr ? static_cast<int64_t>(buffer->size) : 0;
}

void gles_buffer_set_uniform_binding(gles_context *ctx, uint32_t index, gles_buffer *buffer, uint64_t offset,
                                     uint64_t size, uint8_t whole)
{
    gles_buffer_binding *record = glesp_record(ctx, GLES_BUFFER_TARGET_UNIFORM, index);
    if (record == nullptr)
        return;
    if (buffer != nullptr) {
        // Retained before the old buffer is released: when the same buffer is bound again,
        // releasing first could drop its last reference. Its count then goes up and down by one
        // and ends unchanged.
        gles_buffer_retain(buffer);
        ++buffer->uniform_binding_count;
    }
    gles_buffer *old = record->buffer;
    if (old != nullptr)
        --old->uniform_binding_count;
    *record = {buffer, offset, size, whole};
    gles_buffer_release(ctx, old);
    // Comes last because the descriptor is built from the record just stored.
    glesp_write_uniform_descriptor(ctx, index, record);
}

void gles_buffer_refresh_uniform_descriptors(gles_buffer *buffer)
{
    // The points searched are those of the context this buffer object belongs to. The loop does
    // not stop at a match, since one buffer may sit at several points.
    gles_context *ctx = buffer->header.context;
    for (uint32_t i = 0; i < GLES_BUFFER_UNIFORM_BINDINGS; ++i) {
        const gles_buffer_binding *record = &ctx->buffer_state->indexed[i];
        if (record->buffer == buffer)
            glesp_write_uniform_descriptor(ctx, i, record);
    }
}

// Returns 1 when the frame's binding was set. On 0 the frame is left untouched, so the caller must
// not count on a binding for this point.
uint8_t gles_buffer_set_storage_descriptor(gles_context *ctx, uint32_t kind, uint32_t index, uint64_t minimum_size)
{
    if (kind != GLES_BUFFER_TARGET_ATOMIC_COUNTER && kind != GLES_BUFFER_TARGET_SHADER_STORAGE)
        return 0;
    gles_buffer_binding *record = glesp_record(ctx, kind, index);
    if (record == nullptr || record->buffer == nullptr)
        return 0;
    gles_buffer *buffer = record->buffer;
    gles_buffer_sync(buffer);
    if (buffer->backing == nullptr)
        return 0;
    // The range is checked here and not at bind time because the buffer may be respecified in
    // between. With a 256-byte buffer, offset 192 leaves 64 bytes: a size of 128 is refused, 64
    // passes if minimum_size allows it.
    uint64_t size = record->whole != 0 ? buffer->size : record->size;
    // Compared as a remainder: no sum can wrap.
    if (size < minimum_size || record->offset > buffer->size || size > buffer->size - record->offset)
        return 0;
    uint64_t address = gles_buffer_get_gpu_address(buffer) + record->offset;
    if (kind == GLES_BUFFER_TARGET_ATOMIC_COUNTER)
        gles_frame_set_atomic_counter_binding(ctx, index, address);
    else
        gles_frame_set_storage_buffer_binding(ctx, index, address, size);
    return 1;
}

// Clears the points of one kind that hold the buffer, or all of them when buffer is NULL.
void gles_buffer_unbind_indexed(gles_context *ctx, uint32_t kind, gles_buffer *buffer)
{
    if (kind == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK) {
        gles_transform_feedback_unbind_buffer(ctx, buffer);
        return;
    }
    const glesp_indexed_kind *row = glesp_kind_of(kind);
    if (row == nullptr)
        return;
    for (uint32_t i = 0; i < row->count; ++i) {
        gles_buffer_binding *record = &ctx->buffer_state->indexed[row->first + i];
        // Kept aside because the record is cleared before the reference it stood for is released.
        gles_buffer *held = record->buffer;
        if (held == nullptr || (buffer != nullptr && held != buffer))
            continue;
        *record = {nullptr, 0, 0, 0};
        if (kind == GLES_BUFFER_TARGET_UNIFORM) {
            gles_frame_set_uniform_buffer_descriptor(ctx, i, 0, 0);
            // Must come before the release, which may destroy the buffer.
            --held->uniform_binding_count;
        }
        gles_buffer_release(ctx, held);
    }
}
