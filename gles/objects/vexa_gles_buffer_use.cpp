// GPU work's use of buffers (reads and writes recorded for a draw, the move
// of a buffer to GPU-writable memory, the renewal a draw asked for), texel
// views of texture buffers, and the buffer parameter queries.

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_data.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_format.h"

namespace {

// Added to the default buffer memory flags when storage is made anew in
// glesp_move_to_gpu_writable.
const uint64_t glesp_gpu_writable_memory = 0x80F;
const uint32_t glesp_texel_view_flags = 0x101;

// Called when a texel view lets go of its memory; data is the instance that
// gles_buffer_create_texel_view retained for it.
void glesp_view_release(uint32_t plane_count, const cobj_memory_range *planes, const cobj_memory_range *crc, void *data)
{
    (void)plane_count;
    (void)planes;
    (void)crc;
    cobj_instance_release(static_cast<cobj_instance *>(data));
}

bool glesp_add_use(gles_buffer *buffer, gles_draw_call_state *state, int32_t batch_index, uint32_t list)
{
    gles_context *ctx = buffer->header.context;
    // A buffer without storage has nothing to record and does not fail the draw.
    if (buffer->backing == nullptr)
        return true;
    if (gles_buffer_is_mapped_exclusively(buffer)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
        return false;
    }
    if (!gles_draw_add_resource(state, batch_index, list, buffer->backing, GLES_DRAW_ACCESS_BUFFER, &buffer->tracker)) {
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    return true;
}

// The GPU-writable copy of the buffer's storage; 0 or a status.
uint32_t glesp_move_to_gpu_writable(gles_buffer *buffer, gles_buffer_shared *shared)
{
    gles_context *ctx = buffer->header.context;
    // This returns a reference, so each path below releases old. The size comes from the
    // instance's memory, so the new storage matches what is copied.
    cobj_instance *old = cobj_template_get_instance(shared->backing);
    uint64_t size = reinterpret_cast<cobj_buffer_instance *>(old)->memory.size;
    uint64_t flags = gles_buffer_memory_flags(0, 0, 0) | glesp_gpu_writable_memory;
    cobj_buffer_template *made = cobj_buffer_template_create(ctx->device_context, flags, size, 6);
    if (made == nullptr) {
        cobj_instance_release(old);
        return 1;
    }
    cobj_instance *fresh = nullptr;
    // The new template has no contents worth keeping, so whole is 1; the copy that follows fills
    // the instance.
    uint32_t status = gles_buffer_acquire_writable_instance(ctx, &buffer->tracker, &made->base, 1, &fresh, nullptr);
    if (status == 0)
        status = cobj_instance_copy_to(old, fresh, nullptr);
    if (fresh != nullptr)
        cobj_instance_release(fresh);
    cobj_instance_release(old);
    // Until here shared->backing is untouched: a failure drops the new template and the buffer
    // goes on with its old storage.
    if (status != 0) {
        cobj_template_release(&made->base);
        return status;
    }
    cobj_template_release(shared->backing);
    shared->backing = &made->base;
    // The flag is set once the new storage is in place, with release order, so a context that sees
    // the flag can also see the storage behind it.
    __atomic_or_fetch(&shared->header.flags, GLES_BUFFER_FLAG_GPU_WRITABLE, __ATOMIC_RELEASE);
    // The contents did not change: the last-change record stays.
    uint32_t version = __atomic_add_fetch(&shared->share_group->buffer_version, 1u, __ATOMIC_RELAXED);
    // The new version tells the other contexts of the share group to refresh their view of the
    // buffer.
    __atomic_store_n(&shared->header.version, version, __ATOMIC_RELEASE);
    return 0;
}

} // namespace

bool gles_buffer_use_for_read(gles_buffer *buffer, gles_draw_call_state *state, int32_t batch_index, uint32_t list)
{
    return glesp_add_use(buffer, state, batch_index, list);
}

// The move and the renewal come first, as they can replace buffer->backing; recording the use
// before them would tie the draw to the old instance.
bool gles_buffer_use_for_write(gles_draw_call_state *state, gles_buffer *buffer, int32_t batch_index)
{
    if (!gles_buffer_prepare_gpu_write(buffer))
        return false;
    return glesp_add_use(buffer, state, batch_index, GLES_DRAW_LIST_WRITE);
}

bool gles_buffer_prepare_gpu_write(gles_buffer *buffer)
{
    return gles_buffer_make_gpu_writable(buffer) && gles_buffer_renew_if_requested(buffer) == 0;
}

// Moves the storage once: later calls return at the flag test. False without an error set here
// means the buffer has no storage.
bool gles_buffer_make_gpu_writable(gles_buffer *buffer)
{
    if ((buffer->flags & GLES_BUFFER_FLAG_GPU_WRITABLE) != 0)
        return true;
    gles_context *ctx = buffer->header.context;
    // The move copies the old contents, so writes still under way must finish first. The wait is
    // done before the mutex is taken, so other contexts are not held up by it.
    uint32_t status = gles_tracker_flush_and_wait_writes(ctx, &buffer->tracker);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    bool ok = shared->backing != nullptr;
    // The flag is tested again under the mutex, as another context may have made the move
    // meanwhile. A mapped buffer stays where it is, because the application holds a pointer into
    // its memory.
    if (ok && (shared->header.flags & GLES_BUFFER_FLAG_GPU_WRITABLE) == 0 && shared->mapped_instance == nullptr) {
        status = glesp_move_to_gpu_writable(buffer, shared);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            ok = false;
        }
    }
    gles_buffer_refresh(buffer);
    pthread_mutex_unlock(&shared->header.mutex);
    return ok;
}

// Acts only when the tracker's state asks for a renewal, and returns 0 otherwise. A failure comes
// back as a status, with no GL error set here.
uint32_t gles_buffer_renew_if_requested(gles_buffer *buffer)
{
    if (buffer->tracker.state != CDEPS_STATE_RENEW)
        return 0;
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    uint32_t status = 0;
    if (shared->backing != nullptr) {
        cobj_instance *instance = nullptr;
        // Whole is 0 and no range is given, because the renewal must not lose contents. The
        // instance itself is not needed here, so its reference is dropped at once.
        status = gles_buffer_acquire_writable_instance(ctx, &buffer->tracker, shared->backing, 0, &instance, nullptr);
        if (instance != nullptr)
            cobj_instance_release(instance);
        if (status == 0)
            gles_buffer_shared_mark_changed(shared, 0, GLES_BUFFER_CHANGE_WHOLE);
    }
    gles_buffer_refresh(buffer);
    pthread_mutex_unlock(&shared->header.mutex);
    return status;
}

// Wraps the buffer's memory, from offset on, as an image texel_count wide and one high, without
// copying. Null means no storage or a failed wrap, and the caller sets any error.
cobj_template *gles_buffer_create_texel_view(cctx_device_context *owner, gles_buffer *buffer, uint64_t format,
                                             uint32_t texel_count, uint64_t offset)
{
    cobj_instance *backing = buffer->backing;
    if (backing == nullptr)
        return nullptr;
    cobj_format word = gles_format_build_pixel_format(gles_format_spf(format), texel_count, 1, 2, false, false, 0);
    cobj_memory_range planes[4] = {};
    cobj_buffer_instance_get_plane_range(backing, nullptr, nullptr, 0, 0, 0, offset, planes);
    // The view's own reference keeps the memory alive if the buffer is renewed or deleted first.
    // glesp_view_release drops it, or the failure path below when no view was made.
    cobj_instance_retain(backing);
    cobj_image_surface_template *view = cobj_image_surface_wrap_memory(
        owner, texel_count, 1, 1, word, glesp_texel_view_flags, 1, planes, nullptr, glesp_view_release, backing);
    if (view == nullptr) {
        cobj_instance_release(backing);
        return nullptr;
    }
    return &view->base;
}

namespace {

// The answer of a buffer parameter as 64 bits; false after the error.
bool glesp_buffer_parameter(gles_context *ctx, uint32_t target, uint32_t pname, const void *out, int64_t *value)
{
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return false;
    if (out == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return false;
    }
    gles_buffer_sync(buffer);
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    bool gles2 = ctx->api_kind == GLES_API_GLES2;
    switch (pname) {
    case GL_BUFFER_SIZE:
        *value = buffer->backing != nullptr ? buffer->size : 0;
        return true;
    case GL_BUFFER_USAGE:
        *value = buffer->usage;
        return true;
    case GL_BUFFER_ACCESS_OES:
        *value = GL_WRITE_ONLY_OES;
        return true;
    case GL_BUFFER_MAPPED:
    case GL_BUFFER_ACCESS_FLAGS:
    case GL_BUFFER_MAP_LENGTH:
    case GL_BUFFER_MAP_OFFSET:
        // The mapped state can be asked for in every API; the other three leave the switch for the
        // bad-name error unless the context is of the GLES2 kind.
        if (pname != GL_BUFFER_MAPPED && !gles2)
            break;
        // The map fields belong to the shared object and change under its mutex, so they are read
        // under it. The size and usage come from this context's copy, synced above.
        pthread_mutex_lock(&shared->header.mutex);
        *value = pname == GL_BUFFER_MAPPED         ? (shared->mapped_instance != nullptr ? 1 : 0)
                 : pname == GL_BUFFER_ACCESS_FLAGS ? shared->map_access
                 : pname == GL_BUFFER_MAP_LENGTH   ? static_cast<int64_t>(shared->map_length)
                                                   : static_cast<int64_t>(shared->map_offset);
        pthread_mutex_unlock(&shared->header.mutex);
        return true;
    case GL_BUFFER_IMMUTABLE_STORAGE_EXT:
    case GL_BUFFER_STORAGE_FLAGS_EXT:
        if (!gles2)
            break;
        *value = pname == GL_BUFFER_STORAGE_FLAGS_EXT ? buffer->storage_flags
                                                      : ((buffer->flags & GLES_BUFFER_FLAG_IMMUTABLE) != 0 ? 1 : 0);
        return true;
    default:
        break;
    }
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    return false;
}

} // namespace

void gles_get_buffer_parameteri64v(gles_context *ctx, GLenum target, GLenum pname, GLint64 *params)
{
    // The query works on a local, so params stays unwritten when it fails.
    int64_t value = 0;
    if (glesp_buffer_parameter(ctx, target, pname, params, &value))
        *params = value;
}

void gles_get_buffer_parameteriv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    // The value is fetched in 64 bits, as sizes and map ranges need, and is narrowed by the common
    // conversion code.
    int64_t value = 0;
    if (glesp_buffer_parameter(ctx, target, pname, params, &value))
        gles_convert_values(params, GLES_VALUE_INT, &value, GLES_VALUE_INT64, 1);
}
