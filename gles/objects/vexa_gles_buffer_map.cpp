// CPU access to buffer contents (glMapBufferOES, glMapBufferRange,
// glUnmapBuffer, glFlushMappedBufferRange, glGetBufferPointerv) and
// glCopyBufferSubData, whose copy runs as a CPU job behind the GPU work it
// depends on.

#include <GLES3/gl32.h>
// gl2ext.h declares the extension entry points only where this is defined before it is included,
// so the order of these lines matters.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_data.h"
#include "gles/objects/vexa_gles_buffer_messages.h"

namespace {

// Bits that cannot go with GL_MAP_READ_BIT: a reader needs the old contents, and finished ones,
// while these bits let them be dropped or still be in flight.
const uint32_t glesp_read_excluded =
    GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
// Bits an immutable store has to have been created with: a map may ask for them only as far as the
// buffer's storage_flags hold them. The invalidate, flush and unsynchronized bits are not tested
// against the store.
const uint32_t glesp_storage_checked =
    GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT_EXT | GL_MAP_COHERENT_BIT_EXT;

// The header stays the first member: the job is created, queued and run through a gles_cpu_job
// pointer and cast back to this type. The two references are taken just before submission and
// given up by the job's run, or by glesp_submit_copy when the job was not queued.
struct glesp_copy_job {
    gles_cpu_job header;
    cobj_instance *source; // retained
    uint64_t source_offset;
    cobj_instance *destination; // retained
    uint64_t destination_offset;
    uint64_t size;
};

// The instance must be a buffer's: the cast reads cobj_buffer_instance fields without a check.
cobjp_gpu_mem glesp_memory_of(cobj_instance *instance)
{
    return cobjp_gpu_mem_of(&reinterpret_cast<cobj_buffer_instance *>(instance)->memory);
}

uint64_t glesp_instance_size(cobj_instance *instance)
{
    return reinterpret_cast<cobj_buffer_instance *>(instance)->memory.size;
}

// The template can no longer move the buffer to new memory: the pointer a
// persistent mapping handed out stays valid.
void glesp_pin_backing(cobj_template *backing)
{
    // Not every template uses its lock. The same flag decides the unlock below, so the two stay
    // paired.
    if (backing->locking != 0)
        cobjp_template_lock(backing);
    backing->new_instance = nullptr;
    if (backing->locking != 0)
        cobjp_template_unlock(backing);
}

// The instance to map, retained; 0 or a status.
uint32_t glesp_instance_for_map(gles_buffer *buffer, uint32_t access, cobj_instance **out)
{
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // An unsynchronized map takes the instance in use as it is, with no wait and no new memory, so
    // the application has to keep clear of what the GPU still uses. This path cannot fail and sets
    // *out, which gles_buffer_map_range_internal relies on when it reads the instance's size.
    if ((access & GL_MAP_UNSYNCHRONIZED_BIT) != 0) {
        cobj_instance_retain(buffer->backing);
        *out = buffer->backing;
        return 0;
    }
    uint32_t status = gles_sync_add_wait_dependency(ctx, &buffer->tracker);
    if (status != 0)
        return status;
    // Pinned before the acquire below, so that the acquire can no longer answer with new memory
    // and the pointer handed out belongs to the memory that stays.
    if ((access & GL_MAP_PERSISTENT_BIT_EXT) != 0)
        glesp_pin_backing(shared->backing);
    // Only an invalidation of the whole buffer lets the acquire drop the old contents. With a
    // range invalidation alone this stays 0, because the bytes outside the range must survive.
    uint8_t whole = (access & GL_MAP_INVALIDATE_BUFFER_BIT) != 0 ? 1 : 0;
    status = gles_buffer_acquire_writable_instance(ctx, &buffer->tracker, shared->backing, whole, out, nullptr);
    // The CPU is about to touch the memory directly, so work recorded against the buffer is
    // flushed and waited for, reads as well as writes.
    if (status == 0)
        status = gles_tracker_flush_and_wait_all(ctx, &buffer->tracker);
    // The acquire may have succeeded and the wait failed: the reference is dropped here, so a
    // failing call leaves nothing for the caller to release.
    if (status != 0 && *out != nullptr) {
        cobj_instance_release(*out);
        *out = nullptr;
    }
    return status;
}

// Maps both ranges, copies, and unmaps in reverse order. The source is mapped only once the
// destination is, so each failure undoes just what was done before it, and the first failing
// status is the job's result.
uint32_t glesp_copy_job_run(gles_cpu_job *header)
{
    auto *job = reinterpret_cast<glesp_copy_job *>(header);
    cobjp_gpu_mem source = glesp_memory_of(job->source);
    cobjp_gpu_mem destination = glesp_memory_of(job->destination);
    cobj_mapping from, to;
    uint32_t status = cobj_map_memory_range(&to, &destination, job->destination_offset, job->size);
    if (status == 0) {
        status = cobj_map_memory_range(&from, &source, job->source_offset, job->size);
        if (status == 0) {
            status = cobj_mapping_copy(&from, &to);
            cobj_unmap_memory(&from);
        }
        cobj_unmap_memory(&to);
    }
    // Released on success and failure alike, since nobody else drops the references of a queued
    // job. The pointers are cleared so that they cannot be used again.
    cobj_instance_release(job->source);
    cobj_instance_release(job->destination);
    job->source = nullptr;
    job->destination = nullptr;
    return status;
}

// Queues the copy behind the source's writes and every access of the
// destination; false after GL_OUT_OF_MEMORY.
bool glesp_submit_copy(gles_context *ctx, gles_buffer *source, gles_buffer *destination, uint64_t read_offset,
                       uint64_t write_offset, uint64_t size)
{
    // The size asked for is that of the whole derived job, so the fields after the header lie in
    // the same allocation.
    auto *job =
        reinterpret_cast<glesp_copy_job *>(gles_cpu_job_create(ctx, sizeof(glesp_copy_job), glesp_copy_job_run, 0));
    // For a copy within one buffer the source is left out: the wait for every access of the
    // destination covers its writes too, and the tracker is not entered twice.
    bool ok = job != nullptr && gles_cpu_job_add_dependencies(ctx, source == destination ? nullptr : &source->tracker,
                                                              &destination->tracker, &job->header) == 0;
    if (ok) {
        // Both references are taken before the submission, because the job may run, and release
        // them, before gles_cpu_job_submit returns.
        cobj_instance_retain(source->backing);
        cobj_instance_retain(destination->backing);
        job->source = source->backing;
        job->source_offset = read_offset;
        job->destination = destination->backing;
        job->destination_offset = write_offset;
        job->size = size;
        uint8_t submitted = 0;
        ok = gles_cpu_job_submit(ctx, &job->header, &submitted) == 0;
        // A job that was never queued will not run, so the references it would have released are
        // released here.
        if (!ok && submitted == 0) {
            cobj_instance_release(job->source);
            cobj_instance_release(job->destination);
        }
        // Once queued the job is no longer this function's to destroy, even if the submission
        // reported a failure. Clearing the pointer skips the destroy below.
        if (submitted != 0)
            job = nullptr;
    }
    if (job != nullptr)
        gles_cpu_job_destroy(&job->header);
    if (!ok)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return ok;
}

} // namespace

// Maps the buffer for both map entry points, which hold the shared mutex and have made sure that
// no mapping exists. It picks an instance, maps it into shared->mapping and records it in
// mapped_instance; the callers then fill in map_access, map_offset, map_length and map_pointer.
// Null means the error is already set and no mapping was recorded.
void *gles_buffer_map_range_internal(gles_buffer *buffer, uint32_t access, uint64_t offset, uint64_t length)
{
    gles_context *ctx = buffer->header.context;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    if (shared->backing == nullptr || buffer->backing == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MAP_ZERO_SIZED);
        return nullptr;
    }
    cobj_instance *instance = nullptr;
    uint32_t status = glesp_instance_for_map(buffer, access, &instance);
    // An unsynchronized map of part of the buffer maps only that part.
    bool ranged = (access & GL_MAP_UNSYNCHRONIZED_BIT) != 0 && (offset != 0 || length < glesp_instance_size(instance));
    if (status == 0) {
        cobjp_gpu_mem memory = glesp_memory_of(instance);
        // The two ~0 values ask for the whole memory, so that mapping starts at byte 0 of the
        // buffer and not at offset.
        status = ranged ? cobj_map_memory_range(&shared->mapping, &memory, offset, length)
                        : cobj_map_memory_range(&shared->mapping, &memory, ~0ull, ~0ull);
    }
    if (status != 0) {
        // The instance is null when choosing it failed, and still held when only the mapping
        // failed.
        if (instance != nullptr)
            cobj_instance_release(instance);
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    // The written mark has to be in place before the unmap, which is when the writes are made
    // visible. The new contents version is given out now, as the CPU may write from here on.
    if ((access & GL_MAP_WRITE_BIT) != 0) {
        shared->mapping.written = 1;
        gles_buffer_instance_advance_version(instance);
    }
    // Bytes the GPU wrote are made visible to the CPU before the application gets the pointer.
    if ((access & GL_MAP_READ_BIT) != 0)
        cmem_mapping_sync_to_cpu(&shared->mapping.map);
    // The reference passes to the mapping and is dropped in gles_buffer_shared_end_mapping. A
    // non-null mapped_instance is also what marks the buffer as mapped.
    shared->mapped_instance = instance;
    gles_buffer_shared_mark_changed(shared, offset, length);
    gles_buffer_refresh(buffer);
    // A ranged mapping already begins at offset. With offset 256 the pointer is cpu + 0 for a
    // ranged mapping, but cpu + 256 where the whole memory was mapped.
    return static_cast<uint8_t *>(shared->mapping.map.cpu) + (ranged ? 0 : offset);
}

// Ends a mapping that must exist, as mapped_instance is released without a check;
// gles_unmap_buffer tests it first, under the shared mutex. The memory is unmapped before the
// reference that keeps it alive is dropped.
uint32_t gles_buffer_shared_end_mapping(gles_buffer_shared *shared)
{
    cobj_unmap_memory(&shared->mapping);
    cobj_instance_release(shared->mapped_instance);
    shared->mapped_instance = nullptr;
    shared->map_access = 0;
    shared->map_offset = 0;
    shared->map_length = 0;
    shared->map_pointer = nullptr;
    // The counter is shared by the share group and only has to give a new number, so relaxed order
    // will do. The release store then publishes the cleared map fields together with the version.
    uint32_t version = __atomic_add_fetch(&shared->share_group->buffer_version, 1u, __ATOMIC_RELAXED);
    __atomic_store_n(&shared->header.version, version, __ATOMIC_RELEASE);
    return 0;
}

bool gles_buffer_unmap_internal(gles_buffer *buffer)
{
    uint32_t status = gles_buffer_shared_end_mapping(gles_buffer_get_shared(buffer));
    if (status != 0) {
        gles_set_error_from_status(buffer->header.context, status);
        return false;
    }
    gles_buffer_refresh(buffer);
    return true;
}

// Checks run from the access bits to the bound buffer, its storage flags, the signs of the range
// and, under the mutex, the mapped state and the size. The mutex is held until the map fields are
// filled in, so another context cannot map the same buffer in between.
void *gles_map_buffer_range(gles_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    // The eight defined access bits fill 0xFF, so 0x100 is an unknown bit and an invalid value.
    // Known bits in a bad combination are an invalid operation instead.
    if (access > 0xFF) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_ACCESS);
        return nullptr;
    }
    bool read = (access & GL_MAP_READ_BIT) != 0;
    bool write = (access & GL_MAP_WRITE_BIT) != 0;
    // For example 0x05, read with range invalidation, fails, and so does 0x11, read with explicit
    // flushing but no write. 0x12, write with explicit flushing, passes.
    if ((!read && !write) || (read && (access & glesp_read_excluded) != 0) ||
        ((access & GL_MAP_FLUSH_EXPLICIT_BIT) != 0 && !write)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_ACCESS);
        return nullptr;
    }
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return nullptr;
    gles_buffer_sync(buffer);
    // With storage_flags 0x02, write only, an access of 0x03 leaves 0x01 after the mask and is
    // refused. Buffers with mutable storage skip this test.
    if ((buffer->flags & GLES_BUFFER_FLAG_IMMUTABLE) != 0 &&
        (access & glesp_storage_checked & ~buffer->storage_flags) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_ACCESS);
        return nullptr;
    }
    // The signs are tested before the casts to unsigned below, where -1 would become a huge
    // offset. A length of 0 is an invalid operation, a negative one an invalid value.
    if (offset < 0 || length <= 0) {
        gles_set_error(ctx, length == 0 ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_VALUE,
                       offset < 0    ? GLES_MESSAGE_NEGATIVE_OFFSET
                       : length == 0 ? GLES_MESSAGE_ZERO_LENGTH
                                     : GLES_MESSAGE_NEGATIVE_SIZE);
        return nullptr;
    }
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    void *pointer = nullptr;
    auto start = static_cast<uint64_t>(offset);
    auto size = static_cast<uint64_t>(length);
    if (shared->mapped_instance != nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
    } else if (!gles_buffer_range_fits(buffer->backing != nullptr ? buffer->size : 0, start, size)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_RANGE_BEYOND_BUFFER);
    } else {
        uint32_t internal = access;
        // Invalidating a range that is the whole buffer is widened, so the old contents need not
        // be kept. For a 4096-byte buffer mapped at 0 for 4096 bytes, access 0x06 becomes 0x0E.
        if (start == 0 && size == buffer->size && (access & GL_MAP_INVALIDATE_RANGE_BIT) != 0)
            internal |= GL_MAP_INVALIDATE_BUFFER_BIT;
        pointer = gles_buffer_map_range_internal(buffer, internal, start, size);
        if (pointer != nullptr) {
            // The application's own bits are recorded, not the widened ones, since the access
            // flags query reports this field.
            shared->map_access = access;
            shared->map_length = size;
            shared->map_offset = start;
            gles_buffer_refresh(buffer);
        }
        shared->map_pointer = pointer;
    }
    pthread_mutex_unlock(&shared->header.mutex);
    return pointer;
}

// Maps the whole buffer for writing, the one access this entry point takes. It shares
// gles_buffer_map_range_internal and the single mapping slot with glMapBufferRange, so either kind
// of mapping blocks the other.
void *gles_map_buffer_oes(gles_context *ctx, GLenum target, GLenum access)
{
    if (access != GL_WRITE_ONLY_OES) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_ACCESS);
        return nullptr;
    }
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return nullptr;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    void *pointer = nullptr;
    if (shared->mapped_instance != nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
    } else {
        pointer = gles_buffer_map_range_internal(buffer, GL_MAP_WRITE_BIT, 0, GLES_BUFFER_CHANGE_WHOLE);
        // No range access bits were given, so 0 is recorded; glFlushMappedBufferRange then refuses
        // this mapping for lack of the explicit flush bit.
        shared->map_access = 0;
        shared->map_offset = 0;
        shared->map_length = pointer != nullptr ? shared->size : 0;
        shared->map_pointer = pointer;
    }
    pthread_mutex_unlock(&shared->header.mutex);
    return pointer;
}

GLboolean gles_unmap_buffer(gles_context *ctx, GLenum target)
{
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return GL_FALSE;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    bool ok = false;
    // Tested under the mutex, so of two contexts unmapping the same buffer one ends the mapping
    // and the other gets the error.
    if (shared->mapped_instance == nullptr) {
        gles_buffer_refresh(buffer);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_MAPPED);
    } else {
        ok = gles_buffer_unmap_internal(buffer);
    }
    pthread_mutex_unlock(&shared->header.mutex);
    return ok ? GL_TRUE : GL_FALSE;
}

// Only validates. The offset counts from the start of the mapping, not of the buffer: with 256
// bytes mapped, offset 200 and length 64 are refused, as only 56 bytes remain.
void gles_flush_mapped_buffer_range(gles_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length)
{
    if (offset < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_OFFSET);
        return;
    }
    if (length < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SIZE);
        return;
    }
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return;
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    if (shared->mapped_instance == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_MAPPED);
    else if (!gles_buffer_range_fits(shared->map_length, static_cast<uint64_t>(offset), static_cast<uint64_t>(length)))
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_RANGE_BEYOND_BUFFER);
    else if ((shared->map_access & GL_MAP_FLUSH_EXPLICIT_BIT) == 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_ACCESS);
    // Nothing more: the whole written mapping is made visible at unmap.
    pthread_mutex_unlock(&shared->header.mutex);
}

void gles_get_buffer_pointerv(gles_context *ctx, GLenum target, GLenum pname, void **params)
{
    gles_buffer *buffer = gles_buffer_get_bound(ctx, target);
    if (buffer == nullptr)
        return;
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    if (pname != GL_BUFFER_MAP_POINTER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // The mapped state and the pointer are read under one lock, so a map or unmap in another
    // context cannot come between them.
    pthread_mutex_lock(&shared->header.mutex);
    *params = shared->mapped_instance != nullptr ? shared->map_pointer : nullptr;
    pthread_mutex_unlock(&shared->header.mutex);
}

// Checks the source range, then the destination range, readies the destination for writing and
// queues the copy. The bytes move later in glesp_copy_job_run, so this call does not wait for the
// copy itself.
void gles_copy_buffer_sub_data(gles_context *ctx, GLenum read_target, GLenum write_target, GLintptr read_offset,
                               GLintptr write_offset, GLsizeiptr size)
{
    gles_buffer *source = gles_buffer_get_bound(ctx, read_target);
    if (source == nullptr)
        return;
    gles_buffer *destination = gles_buffer_get_bound(ctx, write_target);
    if (destination == nullptr)
        return;
    gles_buffer_shared *locked = gles_buffer_lock_range(source, read_offset, size);
    if (locked == nullptr)
        return;
    // The source lock serves the range check alone. It is dropped before the destination is
    // locked: a copy within one buffer would otherwise take the same mutex twice, and two opposite
    // copies could block each other.
    pthread_mutex_unlock(&locked->header.mutex);
    auto from = static_cast<uint64_t>(read_offset);
    auto to = static_cast<uint64_t>(write_offset);
    auto count = static_cast<uint64_t>(size);
    if (source == destination) {
        // write_offset is checked with the destination: compared without sums.
        uint64_t apart = to >= from ? to - from : from - to;
        // Two ranges of equal length overlap when their starts are closer than that length. For 16
        // bytes, starts 0 and 8 overlap while 0 and 16 only touch. A negative write_offset is left
        // to the destination's range check.
        if (write_offset >= 0 && apart < count) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_OVERLAPPING_COPY);
            return;
        }
    } else {
        if (source->backing == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
            return;
        }
        if (gles_sync_add_wait_dependency(ctx, &source->tracker) != 0) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return;
        }
    }
    gles_buffer_shared *shared = gles_buffer_lock_range(destination, write_offset, size);
    if (shared == nullptr)
        return;
    // An empty copy still went through the range checks above, but needs no new instance and no
    // job.
    if (count == 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        return;
    }
    if (gles_sync_add_wait_dependency(ctx, &destination->tracker) != 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    // A copy that fills the whole buffer lets the old contents go. Otherwise the acquire is told
    // which range is about to be written, as the bytes around it must stay.
    bool whole = count == shared->size;
    const cobj_kept_range range = {to, count};
    cobj_instance *instance = nullptr;
    uint32_t status = gles_buffer_acquire_writable_instance(ctx, &destination->tracker, shared->backing, whole ? 1 : 0,
                                                            &instance, whole ? nullptr : &range);
    if (status != 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        gles_set_error_from_status(ctx, status);
        return;
    }
    // The reference can go at once: glesp_submit_copy takes its own on destination->backing, which
    // the refresh below brings up to date first.
    cobj_instance_release(instance);
    gles_buffer_shared_mark_changed(shared, to, count);
    gles_buffer_refresh(destination);
    pthread_mutex_unlock(&shared->header.mutex);
    (void)glesp_submit_copy(ctx, source, destination, from, to, count);
}
