// The GL bodies of sync objects and their labels. Handles are names of the
// share group's sync name space carried in the GLsync pointer.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"

namespace {

constexpr uint32_t glesp_message_bad_pname = 11;
constexpr uint32_t glesp_message_invalid_sync = 236;
constexpr uint32_t glesp_message_bad_condition = 237;
constexpr uint32_t glesp_message_bad_flags = 238;
constexpr uint32_t glesp_message_bad_timeout = 239;

// The one timeout that gles_wait_sync accepts. All 64 bits are set, the value of
// GL_TIMEOUT_IGNORED.
constexpr GLuint64 glesp_timeout_ignored = 0xFFFFFFFFFFFFFFFFull;

// The name space belongs to the share group, so contexts of one group see the same handles. Its
// mutex has to be held around a lookup and for as long as the sync found is used without a
// reference of its own.
gles_namespace *glesp_syncs(gles_context *ctx)
{
    return &ctx->share_group->syncs;
}

// The pointer value is a name, not an address, and must not be dereferenced.
uintptr_t glesp_handle(GLsync sync)
{
    return reinterpret_cast<uintptr_t>(sync);
}

// Indexed by the result of gles_sync_client_wait, so the order must follow
// GLES_SYNC_ALREADY_SIGNALED (0) to GLES_SYNC_WAIT_FAILED (3). Result 2, for example, gives
// GL_CONDITION_SATISFIED.
constexpr GLenum glesp_wait_results[] = {GL_ALREADY_SIGNALED, GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED,
                                         GL_WAIT_FAILED};

} // namespace

GLsync gles_fence_sync(gles_context *ctx, GLenum condition, GLbitfield flags, GLboolean flush_flag)
{
    if (condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_condition);
        return nullptr;
    }
    if (flags != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_flags);
        return nullptr;
    }
    gles_namespace *ns = glesp_syncs(ctx);
    // Held from the making of the name until its object is set, so that no lookup under the mutex
    // meets a name that is still without its sync.
    pthread_mutex_lock(&ns->mutex);
    uint32_t name = 0;
    gles_sync *sync = nullptr;
    bool named = gles_namespace_gen_names(ns, 1, &name);
    if (named)
        sync = gles_sync_create(ctx, GLES_SYNC_KIND_FENCE, flush_flag);
    // From here the name space holds the creator's reference, which gles_delete_sync drops.
    bool bound = sync != nullptr && gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(sync));
    // Reached when there is no name, no sync or no binding; `named` tells whether there is a name
    // to give back.
    if (!bound) {
        // Neither the object nor its name outlives the failure.
        gles_sync_release(sync);
        if (named)
            (void)gles_namespace_delete_name(ns, name);
    }
    pthread_mutex_unlock(&ns->mutex);
    if (!bound) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    // The 32-bit name is widened to pointer size: name 5 becomes the handle with pointer value 5.
    return reinterpret_cast<GLsync>(static_cast<uintptr_t>(name));
}

void gles_delete_sync(gles_context *ctx, GLsync handle)
{
    // Deleting the null handle does nothing and raises no error.
    if (handle == nullptr)
        return;
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    if (sync == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_invalid_sync);
    } else {
        (void)gles_namespace_delete_name(ns, static_cast<uint32_t>(glesp_handle(handle)));
        // Drops the name space's reference after the name is gone. A thread inside
        // gles_client_wait_sync holds its own reference, so the object lasts until that wait ends.
        gles_sync_release(sync);
    }
    pthread_mutex_unlock(&ns->mutex);
}

GLenum gles_client_wait_sync(gles_context *ctx, GLsync handle, GLbitfield flags, GLuint64 timeout, GLboolean flush_flag)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    // An unknown handle is reported before bad flags. Only the flush bit may be set: flags 3 leave
    // 2 after the mask and are refused.
    uint32_t message = sync == nullptr                              ? glesp_message_invalid_sync
                       : (flags & ~GL_SYNC_FLUSH_COMMANDS_BIT) != 0 ? glesp_message_bad_flags
                                                                    : 0;
    if (message != 0) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, message);
        return GL_WAIT_FAILED;
    }
    // Other threads may delete the name while this one waits.
    gles_sync_retain(sync);
    // The wait may block for long, so it runs without the mutex; otherwise it would hold up every
    // other sync call of the share group.
    pthread_mutex_unlock(&ns->mutex);
    // The 0 turns off the endless wait, so the application's timeout applies. The flush bit has
    // the value 1 and survives the narrowing to a byte.
    uint32_t result = gles_sync_client_wait(ctx, sync, 0, timeout, flags & GL_SYNC_FLUSH_COMMANDS_BIT, flush_flag);
    gles_sync_release(sync);
    return glesp_wait_results[result];
}

void gles_wait_sync(gles_context *ctx, GLsync handle, GLbitfield flags, GLuint64 timeout, GLboolean flush_flag)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    // One error at most is raised, in the order handle, flags, timeout.
    if (sync == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_invalid_sync);
    } else if (flags != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_flags);
    } else if (timeout != glesp_timeout_ignored) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_timeout);
    } else {
        // Unlike the client wait, this runs with the mutex held, so the sync cannot be deleted
        // meanwhile and needs no extra reference.
        gles_set_error_from_status(ctx, gles_sync_server_wait(ctx, sync, flush_flag));
    }
    pthread_mutex_unlock(&ns->mutex);
}

void gles_get_synciv(gles_context *ctx, GLsync handle, GLenum pname, GLsizei buffer_size, GLsizei *length,
                     GLint *values)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    // A negative buffer size shares the error and message of an invalid handle. On this and the
    // bad-pname path neither `values` nor `length` is written.
    if (sync == nullptr || buffer_size < 0) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_invalid_sync);
        return;
    }
    GLint value = 0;
    switch (pname) {
    case GL_OBJECT_TYPE:
        value = GL_SYNC_FENCE;
        break;
    case GL_SYNC_CONDITION:
        // A sync of the external kind has no GL condition to name and answers 0.
        value = sync->kind == GLES_SYNC_KIND_FENCE ? GL_SYNC_GPU_COMMANDS_COMPLETE : 0;
        break;
    case GL_SYNC_STATUS:
        value = gles_sync_is_signaled(sync) ? GL_SIGNALED : GL_UNSIGNALED;
        break;
    case GL_SYNC_FLAGS:
        value = 0;
        break;
    default:
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_pname);
        return;
    }
    pthread_mutex_unlock(&ns->mutex);
    // The answer is a single value: buffer size 4 writes one value and length 1, while size 0
    // writes no value and length 0.
    if (buffer_size != 0)
        values[0] = value;
    if (length != nullptr)
        *length = buffer_size != 0 ? 1 : 0;
}

GLboolean gles_is_sync(gles_context *ctx, GLsync handle)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    // The sync is only tested for existence under the mutex; another thread may delete it as soon
    // as the answer is given.
    bool valid = gles_sync_lookup(ctx, glesp_handle(handle)) != nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return valid ? GL_TRUE : GL_FALSE;
}

void gles_sync_set_label(gles_context *ctx, GLsync handle, const void *label, gles_label_set_fn setter)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    // The slot lies inside the sync object, so the setter has to finish before the mutex is
    // released.
    setter(ctx, sync != nullptr ? &sync->label : nullptr, label);
    pthread_mutex_unlock(&ns->mutex);
}

void gles_sync_get_label(gles_context *ctx, GLsync handle, int32_t buffer_size, int32_t *length, char *label,
                         gles_label_get_fn getter)
{
    gles_namespace *ns = glesp_syncs(ctx);
    pthread_mutex_lock(&ns->mutex);
    gles_sync *sync = gles_sync_lookup(ctx, glesp_handle(handle));
    // As in gles_sync_set_label, the slot is only good while the mutex is held. The getter also
    // runs for an invalid handle, with a null slot.
    getter(ctx, sync != nullptr ? &sync->label : nullptr, buffer_size, length, label);
    pthread_mutex_unlock(&ns->mutex);
}
