// The buffer data store: glBufferData, glBufferStorageEXT and its external
// form, glBufferSubData, and the instance a write gets. A write never waits
// for GPU readers of the old contents: busy storage moves to new memory,
// and what must stay is copied over on the CPU after the pending writes.

#include <string.h>

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_data.h"
#include "gles/objects/vexa_gles_buffer_messages.h"

namespace {

const uint64_t glesp_memory_base = 0xF;
const uint64_t glesp_memory_cached = 0x1000;
const uint64_t glesp_memory_coherent = 0x400;
const uint64_t glesp_memory_gpu_writable = 0x800;
const uint32_t glesp_storage_flag_mask = 0x3C3;
// Every backing has this much room beyond the buffer's bytes.
const uint64_t glesp_backing_pad = 63;
const uint32_t glesp_backing_log2_align = 6;
// A partial update keeping more bytes than this asks for CPU-cached memory.
const uint64_t glesp_cached_threshold = 9999;

uint64_t glesp_group_bits()
{
    uint8_t group = cctx_get_mem_group_id(COBJ_CHANNEL_BUFFER);
    return group <= 15 ? static_cast<uint64_t>(group) << 22 : 0;
}

bool glesp_usage_accepted(const gles_context *ctx, uint32_t usage)
{
    switch (usage) {
    case GL_STREAM_DRAW:
    case GL_STATIC_DRAW:
    case GL_DYNAMIC_DRAW:
        return true;
    case GL_STREAM_READ:
    case GL_STREAM_COPY:
    case GL_STATIC_READ:
    case GL_STATIC_COPY:
    case GL_DYNAMIC_READ:
    case GL_DYNAMIC_COPY:
        return ctx->api_kind == GLES_API_GLES2;
    default:
        return false;
    }
}

bool glesp_storage_flags_valid(uint32_t flags)
{
    if ((flags & ~glesp_storage_flag_mask) != 0)
        return false;
    if ((flags & GL_MAP_PERSISTENT_BIT_EXT) != 0 && (flags & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT)) == 0)
        return false;
    return (flags & GL_MAP_COHERENT_BIT_EXT) == 0 || (flags & GL_MAP_PERSISTENT_BIT_EXT) != 0;
}

uint64_t glesp_memory_flags_of(cobj_template *backing)
{
    if (backing->locking != 0)
        cobjp_template_lock(backing);
    uint64_t flags = backing->memory_flags;
    if (backing->locking != 0)
        cobjp_template_unlock(backing);
    return flags;
}

uint64_t glesp_instance_size(const cobj_instance *instance)
{
    return reinterpret_cast<const cobj_buffer_instance *>(instance)->memory.size;
}

void glesp_set_shared_flag(gles_buffer_shared *shared, uint32_t bit, bool on)
{
    if (on)
        __atomic_or_fetch(&shared->header.flags, bit, __ATOMIC_RELEASE);
    else
        __atomic_and_fetch(&shared->header.flags, ~bit, __ATOMIC_RELEASE);
}

// Releases the old template when another takes its place.
void glesp_install_backing(gles_buffer_shared *shared, cobj_template *backing)
{
    if (shared->backing == backing)
        return;
    if (shared->backing != nullptr)
        cobj_template_release(shared->backing);
    shared->backing = backing;
}

uint32_t glesp_track_incomplete(cdeps_slot *slot, void *data)
{
    if (cmar_event_get_status(slot->event) <= 0)
        return 0;
    return gles_context_track_gpu_event(static_cast<gles_context *>(data), slot->event);
}

bool glesp_tracker_holds_dependencies(const cdeps_tracker *tracker)
{
    return tracker->own_reads != 0 || tracker->own_writes != 0 || tracker->subtree_reads != 0 ||
           tracker->subtree_writes != 0 || tracker->parent != nullptr;
}

// Reports a status the callee did not record itself.
void glesp_report(gles_context *ctx, uint32_t status)
{
    if (status != GLES_BUFFER_STATUS_ERROR_RECORDED)
        gles_set_error_from_status(ctx, status);
}

// The new template of a glBufferData/glBufferStorage call, or of an import; 0 or the error is
// recorded.
bool glesp_make_backing(gles_buffer *buffer, uint64_t size, uint64_t memory_flags, const void *client_buffer,
                        uint8_t external, cobj_template **out)
{
    gles_context *ctx = buffer->header.context;
    *out = nullptr;
    if (external == 0) {
        cobj_buffer_template *made = cobj_buffer_template_create(ctx->device_context, memory_flags,
                                                                 size + glesp_backing_pad, glesp_backing_log2_align);
        if (made == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        *out = &made->base;
        return true;
    }
    cobj_buffer_template *imported = nullptr;
    int32_t status = egl_client_buffer_import != nullptr
                         ? egl_client_buffer_import(const_cast<void *>(client_buffer), size, memory_flags, &imported)
                         : EGL_BAD_PARAMETER;
    if (status == EGL_BAD_PARAMETER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        return false;
    }
    // A failed import answers success without a template: the buffer keeps
    // the storage it had rather than losing it.
    if (status == EGL_BAD_ALLOC || imported == nullptr) {
        if (imported != nullptr)
            cobj_template_release(&imported->base);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    *out = &imported->base;
    return true;
}

// Brings this context's instance to the template's current one; true when
// it has the size a new data store of `size` bytes needs.
bool glesp_backing_reusable(gles_buffer *buffer, cobj_template *backing, uint64_t size)
{
    buffer->backing = cobj_template_refresh_instance(backing, buffer->backing);
    return buffer->backing != nullptr && cobj_template_can_renew(backing) != 0 &&
           glesp_instance_size(buffer->backing) == size + glesp_backing_pad;
}

// Maps the range, advances the contents' version and copies the bytes in.
uint32_t glesp_write_instance(cobj_instance *instance, uint64_t offset, uint64_t length, const void *data, bool partial)
{
    auto *b = reinterpret_cast<cobj_buffer_instance *>(instance);
    cobjp_gpu_mem memory = cobjp_gpu_mem_of(&b->memory);
    cobj_mapping mapping;
    uint32_t status = cobj_map_memory_range(&mapping, &memory, offset, length);
    if (status != 0)
        return status;
    mapping.written = 1;
    gles_buffer_instance_advance_version(instance);
    // Bytes around the range that share its cache lines hold GPU writes.
    if (partial)
        cmem_mapping_sync_to_cpu(&mapping.map);
    gles_buffer_copy_bytes(mapping.map.cpu, data, length);
    cobj_unmap_memory(&mapping);
    return 0;
}

} // namespace

void gles_buffer_copy_bytes(void *dst, const void *src, uint64_t size)
{
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    uint64_t blocks = size / 64;
    for (uint64_t i = 0; i < blocks; ++i) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        memcpy(d + i * 64, s + i * 64, 64);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }
    memcpy(d + blocks * 64, s + blocks * 64, size % 64);
}

void gles_buffer_instance_advance_version(cobj_instance *instance)
{
    if (instance->ops.mark_written != nullptr)
        instance->ops.mark_written(instance, nullptr, nullptr);
    else
        cobj_instance_bump_version(instance, nullptr, nullptr);
}

uint64_t gles_buffer_memory_flags(uint32_t target, uint8_t storage, uint32_t storage_flags)
{
    uint64_t flags = glesp_memory_base | glesp_group_bits();
    if (target == GL_PIXEL_UNPACK_BUFFER)
        flags |= glesp_memory_cached;
    if (target == GL_SHADER_STORAGE_BUFFER)
        flags |= glesp_memory_gpu_writable;
    if (storage != 0) {
        if ((storage_flags & GL_MAP_PERSISTENT_BIT_EXT) != 0)
            flags &= ~glesp_memory_cached;
        if ((storage_flags & GL_MAP_COHERENT_BIT_EXT) != 0 && (flags & glesp_memory_cached) != 0)
            flags |= glesp_memory_coherent;
    }
    return flags;
}

bool gles_buffer_is_mapped_exclusively(const gles_buffer *buffer)
{
    return buffer->mapped != 0 && buffer->map_persistent == 0;
}

uint32_t gles_buffer_acquire_writable_instance(gles_context *ctx, cdeps_tracker *tracker, cobj_template *backing,
                                               uint8_t whole, cobj_instance **out, const cobj_kept_range *range)
{
    *out = nullptr;
    if (whole != 0)
        return cdeps_tracker_acquire_instance_fresh(tracker, backing, out);
    uint32_t status = gles_fb_flush_if_resource_busy(ctx, tracker, 1);
    if (status != 0)
        return status;
    uint8_t cached = 0;
    if ((glesp_memory_flags_of(backing) & glesp_memory_cached) == 0) {
        // The bytes the buffer holds, without the backing's pad.
        uint64_t size = glesp_instance_size(backing->current);
        size = size > glesp_backing_pad ? size - glesp_backing_pad : size;
        uint64_t written = range != nullptr ? range->size : 0;
        uint64_t kept = written < size ? size - written : 0;
        cached = kept > glesp_cached_threshold ? 1 : 0;
    }
    return cdeps_tracker_acquire_instance_preserving(tracker, backing, out, range, cached);
}

bool gles_buffer_specify(gles_buffer *buffer, int64_t size, uint32_t usage_or_flags, const void *data, uint32_t target,
                         uint8_t storage, uint8_t external)
{
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // Sizes are 32-bit with the backing's pad: a larger one would make a
    // backing smaller than the buffer.
    if (static_cast<uint64_t>(size) > UINT32_MAX - glesp_backing_pad) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
        return false;
    }
    auto n = static_cast<uint64_t>(size);
    uint64_t memory_flags = gles_buffer_memory_flags(target, storage, usage_or_flags);
    cobj_template *backing = nullptr;
    bool made = false;
    if (n != 0) {
        bool reused = external == 0 && shared->backing != nullptr && glesp_backing_reusable(buffer, shared->backing, n);
        if (reused) {
            backing = shared->backing;
        } else {
            if (!glesp_make_backing(buffer, n, memory_flags, data, external, &backing))
                return false;
            made = true;
        }
        if (external == 0) {
            // New memory has no GPU users: its first instance is written.
            uint32_t status = 0;
            cobj_instance *instance = nullptr;
            if (made) {
                instance = cobj_template_get_instance(backing);
            } else {
                status = gles_sync_add_wait_dependency(ctx, &buffer->tracker);
                if (status == 0)
                    status =
                        gles_buffer_acquire_writable_instance(ctx, &buffer->tracker, backing, 1, &instance, nullptr);
                // An instance that could not be replaced is written in place.
                if (status == 0 && data != nullptr && glesp_tracker_holds_dependencies(&buffer->tracker))
                    status = gles_tracker_flush_and_wait_all(ctx, &buffer->tracker);
            }
            if (status == 0 && data != nullptr)
                status = glesp_write_instance(instance, 0, n, data, false);
            if (instance != nullptr)
                cobj_instance_release(instance);
            if (status != 0) {
                if (made)
                    cobj_template_release(backing);
                glesp_report(ctx, status);
                return false;
            }
        }
    }
    // The tracker follows the new memory, which no GPU work uses yet; GPU
    // work on the old memory holds that memory itself.
    if (made || n == 0)
        cdeps_tracker_clear(&buffer->tracker);
    // A reused backing keeps the memory it was made with.
    uint64_t backing_flags = made || n == 0 ? memory_flags : glesp_memory_flags_of(backing);
    shared->size = static_cast<uint32_t>(n);
    glesp_install_backing(shared, backing);
    if (storage != 0) {
        glesp_set_shared_flag(shared, GLES_BUFFER_FLAG_IMMUTABLE, true);
        buffer->flags |= GLES_BUFFER_FLAG_IMMUTABLE;
        shared->storage_flags = usage_or_flags;
        shared->usage = GL_DYNAMIC_DRAW;
    } else {
        shared->usage = usage_or_flags;
    }
    glesp_set_shared_flag(shared, GLES_BUFFER_FLAG_GPU_WRITABLE,
                          (backing_flags & (glesp_memory_coherent | glesp_memory_gpu_writable)) != 0);
    gles_buffer_shared_mark_changed(shared, 0, GLES_BUFFER_CHANGE_WHOLE);
    gles_buffer_refresh(buffer);
    return true;
}

bool gles_buffer_write_range(gles_buffer *buffer, uint64_t offset, uint64_t length, const void *data)
{
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    cdeps_tracker *tracker = &buffer->tracker;
    cobj_template *backing = shared->backing;
    bool whole = length == shared->size;
    uint32_t status = 0;
    // Memory that cannot move (imported, or mapped persistently) is written
    // in place: GPU work still reading it must be done first.
    if (cobj_template_can_renew(backing) == 0)
        status = gles_tracker_flush_and_wait_all(ctx, tracker);
    if (status == 0 && !whole) {
        uint8_t idle = 1;
        status = cdeps_tracker_writes_idle(tracker, &idle);
        if (status == 0 && idle == 0)
            status = gles_tracker_flush_and_wait_all(ctx, tracker);
    }
    if (status == 0)
        status = gles_sync_add_wait_dependency(ctx, tracker);
    cobj_instance *instance = nullptr;
    const cobj_kept_range range = {offset, length};
    if (status == 0)
        status = gles_buffer_acquire_writable_instance(ctx, tracker, backing, whole ? 1 : 0, &instance,
                                                       whole ? nullptr : &range);
    if (status == 0)
        status = glesp_write_instance(instance, offset, length, data, !whole);
    // Work the move queued (the preserving copy among it) counts as the
    // context's work in flight.
    if (status == 0 && instance != buffer->backing)
        status = cdeps_tracker_for_each_write(tracker, glesp_track_incomplete, ctx);
    if (instance != nullptr)
        cobj_instance_release(instance);
    if (status != 0) {
        glesp_report(ctx, status);
        return false;
    }
    gles_buffer_shared_mark_changed(shared, offset, length);
    gles_buffer_refresh(buffer);
    return true;
}

gles_buffer_shared *gles_buffer_lock_range(gles_buffer *buffer, int64_t offset, int64_t size)
{
    gles_context *ctx = buffer->header.context;
    if (size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return nullptr;
    }
    if (offset < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_OFFSET);
        return nullptr;
    }
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    uint32_t message = 0;
    if (gles_buffer_is_mapped_exclusively(buffer))
        message = GLES_MESSAGE_ALREADY_MAPPED;
    else if (!gles_buffer_range_fits(buffer->size, offset, size))
        message = GLES_MESSAGE_RANGE_BEYOND_BUFFER;
    if (message != 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        gles_set_error(ctx,
                       message == GLES_MESSAGE_ALREADY_MAPPED ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_VALUE,
                       message);
        return nullptr;
    }
    return shared;
}

bool gles_buffer_range_fits(uint64_t buffer_size, uint64_t offset, uint64_t length)
{
    // Compared as a remainder: no sum can wrap.
    return offset <= buffer_size && length <= buffer_size - offset;
}

namespace {

// Ends a mapping before the storage is specified again; false when that
// failed (recorded).
bool glesp_end_mapping_for_specify(gles_buffer *buffer)
{
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    return shared->mapped_instance == nullptr || gles_buffer_unmap_internal(buffer);
}

// The steps glBufferData and the storage calls share once their own checks
// passed: the bound buffer, which must not be immutable, specified anew
// under its mutex after its mapping ended.
void glesp_respecify(gles_context *ctx, uint32_t target, int64_t size, uint32_t usage_or_flags, const void *data,
                     uint8_t storage, uint8_t external)
{
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return;
    gles_buffer_sync(buffer);
    if ((buffer->flags & GLES_BUFFER_FLAG_IMMUTABLE) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_IMMUTABLE);
        return;
    }
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    if (glesp_end_mapping_for_specify(buffer))
        (void)gles_buffer_specify(buffer, size, usage_or_flags, data, target, storage, external);
    pthread_mutex_unlock(&shared->header.mutex);
}

} // namespace

void gles_buffer_data(gles_context *ctx, GLenum target, GLsizeiptr size, const void *data, GLenum usage)
{
    if (size < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    if (!glesp_usage_accepted(ctx, usage)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_USAGE);
        return;
    }
    // Immutable storage is never specified again, by this call either.
    glesp_respecify(ctx, target, size, usage, data, 0, 0);
}

void gles_buffer_storage_common(gles_context *ctx, uint32_t target, int64_t size, const void *data, uint32_t flags,
                                uint8_t external)
{
    if (size <= 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NONPOSITIVE_SIZE);
        return;
    }
    if (!glesp_storage_flags_valid(flags)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_STORAGE_FLAGS);
        return;
    }
    glesp_respecify(ctx, target, size, flags, data, 1, external);
}

void gles_buffer_storage(gles_context *ctx, GLenum target, GLsizeiptr size, const void *data, GLbitfield flags)
{
    gles_buffer_storage_common(ctx, target, size, data, flags, 0);
}

void gles_buffer_storage_external(gles_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size,
                                  GLeglClientBufferEXT client_buffer, GLbitfield flags)
{
    if (offset != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_OFFSET);
        return;
    }
    uint64_t available = 0;
    int32_t status = egl_client_buffer_get_size != nullptr ? egl_client_buffer_get_size(client_buffer, &available)
                                                           : EGL_BAD_PARAMETER;
    // A negative size is the storage checks' to refuse.
    if (status == EGL_SUCCESS && (size < 0 || available >= static_cast<uint64_t>(size))) {
        gles_buffer_storage_common(ctx, target, size, client_buffer, flags, 1);
        return;
    }
    if (status == EGL_SUCCESS || status == EGL_BAD_PARAMETER)
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INVALID_BUFFER);
}

void gles_buffer_sub_data(gles_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, const void *data)
{
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return;
    gles_buffer_sync(buffer);
    if ((buffer->flags & GLES_BUFFER_FLAG_IMMUTABLE) != 0 &&
        (buffer->storage_flags & GL_DYNAMIC_STORAGE_BIT_EXT) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_STORAGE_FLAGS);
        return;
    }
    gles_buffer_shared *shared = gles_buffer_lock_range(buffer, offset, size);
    if (shared == nullptr)
        return;
    if (size != 0) {
        if (data == nullptr)
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        else
            (void)gles_buffer_write_range(buffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(size), data);
    }
    pthread_mutex_unlock(&shared->header.mutex);
}
