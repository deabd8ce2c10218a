// Buffer records: the shared part of a name, the per-context part that
// follows it by version, their creation on first bind, and the buffer state
// of share groups and contexts.

#include "gles/objects/vexa_gles_buffer.h"

#include <string.h>

#include <GLES3/gl32.h>
// Must come before gl2ext.h, which declares the extension prototypes only when this is defined.
// The same header supplies GL_MAP_PERSISTENT_BIT_EXT, used in gles_buffer_refresh.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_objects.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Channel of the buffer records: "GLES Host Memory".
const uint64_t glesp_buffer_record_flags = CMEM_CHANNEL_FLAGS(23);

// Pairs a GL enum with its dense slot number in gles_buffer_state::generic, so sparse enum values
// never index the array directly.
struct glesp_target_row {
    uint32_t target;
    uint32_t index;
};

// The GLES 2+ targets besides GL_ARRAY_BUFFER and GL_ELEMENT_ARRAY_BUFFER.
const glesp_target_row glesp_targets[] = {
    {GL_PIXEL_PACK_BUFFER, GLES_BUFFER_TARGET_PIXEL_PACK},
    {GL_PIXEL_UNPACK_BUFFER, GLES_BUFFER_TARGET_PIXEL_UNPACK},
    {GL_COPY_READ_BUFFER, GLES_BUFFER_TARGET_COPY_READ},
    {GL_COPY_WRITE_BUFFER, GLES_BUFFER_TARGET_COPY_WRITE},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK},
    {GL_DRAW_INDIRECT_BUFFER, GLES_BUFFER_TARGET_DRAW_INDIRECT},
    {GL_DISPATCH_INDIRECT_BUFFER, GLES_BUFFER_TARGET_DISPATCH_INDIRECT},
    {GL_UNIFORM_BUFFER, GLES_BUFFER_TARGET_UNIFORM},
    {GL_ATOMIC_COUNTER_BUFFER, GLES_BUFFER_TARGET_ATOMIC_COUNTER},
    {GL_SHADER_STORAGE_BUFFER, GLES_BUFFER_TARGET_SHADER_STORAGE},
    {GL_TEXTURE_BUFFER, GLES_BUFFER_TARGET_TEXTURE},
};

// Destroy callback that glesp_buffer_shared_create installs in the header. It frees the record
// into the share group's slab pool, so the pool has to outlive every shared record.
void glesp_buffer_shared_destroy(gles_shared_object *object)
{
    auto *shared = reinterpret_cast<gles_buffer_shared *>(object);
    // A mapping left open ends with its buffer.
    if (shared->mapped_instance != nullptr) {
        // The mapping goes before the instance it maps: mapped_instance is the reference that
        // keeps that storage alive while it is mapped.
        cobj_unmap_memory(&shared->mapping);
        cobj_instance_release(shared->mapped_instance);
        shared->mapped_instance = nullptr;
    }
    cmem_heap_free(shared->header.label);
    if (shared->backing != nullptr)
        cobj_template_release(shared->backing);
    cmem_slab_free(shared);
}

// Destroy callback of a per-context instance. It may run after the context has ended, so it works
// only from what the record itself holds, above all its own reference on the share group.
void glesp_buffer_destroy(gles_object_instance *instance)
{
    auto *buffer = reinterpret_cast<gles_buffer *>(instance);
    // Kept in a local because the group is still needed after the buffer's memory is freed.
    gles_share_group *group = buffer->share_group;
    // Unlinked before any teardown, so that the shared record no longer leads to a half-destroyed
    // instance.
    gles_object_instance_detach(instance, &group->buffers.mutex);
    if (buffer->backing != nullptr)
        cobj_instance_release(buffer->backing);
    gles_index_range_cache_term(buffer);
    cdeps_tracker_term(&buffer->tracker);
    cmem_heap_free(buffer);
    // Comes last: this may be the final reference to the group, whose namespace mutex the detach
    // above still used.
    gles_share_group_release(group);
}

// Runs with the shared mutex held (gles_shared_object_get_instance).
gles_object_instance *glesp_buffer_create(gles_context *ctx, gles_shared_object *object)
{
    auto *buffer = static_cast<gles_buffer *>(cmem_heap_alloc(ctx->heap, sizeof(gles_buffer)));
    if (buffer == nullptr)
        return nullptr;
    // The zeroes matter: a range cache capacity of 0 means no cache yet, and a NULL backing tells
    // the first refresh that there is no old instance.
    memset(buffer, 0, sizeof(*buffer));
    cdeps_tracker_init(&buffer->tracker, ctx->device_context);
    cutils_ptrdict_init(&buffer->range_cache.map, ctx->heap, gles_namespace_alloc_callback, cmem_heap_free);
    gles_object_instance_init(&buffer->header, ctx, object, glesp_buffer_destroy);
    // The group is retained and the heap remembered because GPU work can keep this record alive
    // longer than its context.
    buffer->share_group = ctx->share_group;
    gles_share_group_retain(buffer->share_group);
    buffer->heap = ctx->heap;
    // Has to follow the header initialisation, since the refresh reads the shared record and the
    // context from the header. It fills in size, backing, flags and version_seen, so a new
    // instance starts up to date.
    gles_buffer_refresh(buffer);
    return &buffer->header;
}

// Makes a shared record without storage and without entering it in the namespace; the caller does
// that and owns the record until then. Returns NULL with no GL error recorded.
gles_buffer_shared *glesp_buffer_shared_create(gles_context *ctx, uint32_t name)
{
    gles_share_group *group = ctx->share_group;
    auto *shared = static_cast<gles_buffer_shared *>(cmem_slab_alloc(&group->buffer_pool));
    if (shared == nullptr)
        return nullptr;
    memset(shared, 0, sizeof(*shared));
    // The header is not usable at this point, so the slot goes straight back to the pool instead
    // of through the release path.
    if (!gles_shared_object_init(&shared->header, name, glesp_buffer_shared_destroy)) {
        cmem_slab_free(shared);
        return nullptr;
    }
    // Not retained, unlike the group pointer of an instance: the group owns these records and
    // releases them in gles_buffer_share_group_term.
    shared->share_group = group;
    // Versions come from one counter for the whole group, so a buffer that later takes over this
    // name does not start at a version its predecessor had. Relaxed order is enough, as only the
    // distinct number matters here.
    shared->header.version = __atomic_add_fetch(&group->buffer_version, 1u, __ATOMIC_RELAXED);
    // GL's initial usage for a buffer that has no data store yet.
    shared->usage = GL_STATIC_DRAW;
    return shared;
}

void glesp_release_shared(gles_shared_object *object, void *data)
{
    (void)data;
    gles_shared_object_release(object);
}

void glesp_drop_context_instance(gles_shared_object *object, void *data)
{
    gles_shared_object_drop_instance(object, static_cast<gles_context *>(data));
}

} // namespace

// Gives GLES_BUFFER_TARGET_NONE for GL_ARRAY_BUFFER and GL_ELEMENT_ARRAY_BUFFER too, as they are
// not in the table; callers test those two first. On a GLES 2+ context GL_UNIFORM_BUFFER gives 9,
// on any other context 14.
uint32_t gles_buffer_target_to_index(gles_context *ctx, uint32_t target)
{
    if (ctx->api_kind != GLES_API_GLES2)
        return GLES_BUFFER_TARGET_NONE;
    for (const glesp_target_row &row : glesp_targets) {
        if (row.target == target)
            return row.index;
    }
    return GLES_BUFFER_TARGET_NONE;
}

gles_buffer_shared *gles_buffer_get_shared(const gles_buffer *buffer)
{
    return reinterpret_cast<gles_buffer_shared *>(buffer->header.shared);
}

uint32_t gles_buffer_shared_get_name(const gles_buffer_shared *shared)
{
    return shared->header.name;
}

void gles_buffer_retain(gles_buffer *buffer)
{
    gles_object_instance_retain(&buffer->header);
}

void gles_buffer_release(gles_context *ctx, gles_buffer *buffer)
{
    // NULL is accepted so that callers can pass the old content of an empty binding slot.
    if (buffer == nullptr)
        return;
    // Recorded GPU work may still use a buffer the name cache does not hold.
    if (buffer->header.cached != 0)
        gles_object_instance_release(&buffer->header);
    else
        gles_frame_defer_release(ctx, &buffer->header);
}

// The slow path behind gles_buffer_get. The namespace mutex is held from the lookup until the name
// cache is filled, so two contexts binding the same new name end up with one shared record. A
// missing name with create 0, or name 0, returns NULL without a GL error; the other failures
// record one.
gles_buffer *gles_buffer_lookup_or_create(gles_context *ctx, uint32_t name, uint8_t create, uint8_t must_be_generated)
{
    gles_namespace *ns = &ctx->share_group->buffers;
    gles_name_cache *cache = &ctx->buffer_state->name_cache;
    pthread_mutex_lock(&ns->mutex);
    auto *shared = static_cast<gles_buffer_shared *>(gles_namespace_get_object(ns, name));
    if (shared == nullptr) {
        if (name == 0 || create == 0) {
            pthread_mutex_unlock(&ns->mutex);
            return nullptr;
        }
        // With must_be_generated set, a name that was never reserved in the namespace is refused
        // instead of being created on first bind.
        if (must_be_generated != 0 && !gles_namespace_is_name_used(ns, name)) {
            pthread_mutex_unlock(&ns->mutex);
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NOT_GENERATED);
            return nullptr;
        }
        shared = glesp_buffer_shared_create(ctx, name);
        if (shared == nullptr) {
            pthread_mutex_unlock(&ns->mutex);
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // Read before the object is entered, because the adjustment below counts on that step
        // moving the generation on by one. With cache and namespace both at 7, the namespace goes
        // to 8 and the cache follows to 8. A cache still at 6 is left behind, since it has missed
        // someone else's change and must still be flushed.
        uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
        if (!gles_namespace_set_object(ns, name, &shared->header)) {
            pthread_mutex_unlock(&ns->mutex);
            // From here on the header is initialised, so the record is released through it and its
            // destroy callback returns the slot.
            gles_shared_object_release(&shared->header);
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // This context's own creation does not flush its cache.
        if (name < GLES_NAME_CACHE_SLOTS && cache->generation == generation)
            cache->generation = generation + 1;
    }
    // Finds this context's instance or makes one with glesp_buffer_create. If that fails, a shared
    // record created above stays in the namespace, and a later call finds it and tries again.
    gles_object_instance *instance = gles_shared_object_get_instance(&shared->header, ctx, glesp_buffer_create);
    if (instance == nullptr) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    gles_name_cache_fill(cache, instance);
    pthread_mutex_unlock(&ns->mutex);
    return reinterpret_cast<gles_buffer *>(instance);
}

// The usual way from a name to a buffer. A name cache hit returns without taking the namespace
// mutex here and without looking at create or must_be_generated, which matter only for names that
// may not exist yet.
gles_buffer *gles_buffer_get(gles_context *ctx, uint32_t name, uint8_t create, uint8_t must_be_generated)
{
    gles_object_instance *cached =
        gles_name_cache_lookup(&ctx->buffer_state->name_cache, &ctx->share_group->buffers, name);
    if (cached != nullptr)
        return reinterpret_cast<gles_buffer *>(cached);
    return gles_buffer_lookup_or_create(ctx, name, create, must_be_generated);
}

// For callers that hold the shared record and not its name. It takes the namespace mutex itself,
// leaves the name cache alone, and returns NULL after recording out of memory.
gles_buffer *gles_buffer_get_instance_locked(gles_context *ctx, gles_buffer_shared *shared)
{
    gles_namespace *ns = &ctx->share_group->buffers;
    pthread_mutex_lock(&ns->mutex);
    gles_object_instance *instance = gles_shared_object_get_instance(&shared->header, ctx, glesp_buffer_create);
    pthread_mutex_unlock(&ns->mutex);
    if (instance == nullptr)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return reinterpret_cast<gles_buffer *>(instance);
}

// Only the latest change is remembered. change_prior_version lets a refresh tell whether an
// instance missed just that one or more. If the buffer is at 5 and other buffers have moved the
// group counter to 9, the prior version becomes 5 and the new version 10.
void gles_buffer_shared_mark_changed(gles_buffer_shared *shared, uint64_t offset, uint64_t length)
{
    shared->change_offset = offset;
    shared->change_length = length;
    shared->change_prior_version = __atomic_load_n(&shared->header.version, __ATOMIC_RELAXED);
    uint32_t version = __atomic_add_fetch(&shared->share_group->buffer_version, 1u, __ATOMIC_RELAXED);
    // Published last with release order, pairing with the acquire load in gles_buffer_sync, so
    // whoever sees the new version can also see the change it stands for.
    __atomic_store_n(&shared->header.version, version, __ATOMIC_RELEASE);
}

// Brings an instance up to date before use. The common case, nothing changed, costs two atomic
// loads and no lock.
void gles_buffer_sync(gles_buffer *buffer)
{
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    // Unlinked when its context let go of the object: nothing to follow.
    if (shared == nullptr)
        return;
    // Tests for equality, not order: any difference means the copied state is stale.
    if (__atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE) ==
        __atomic_load_n(&buffer->header.version_seen, __ATOMIC_RELAXED))
        return;
    // The refresh copies many fields that must all belong to one version, so it runs under the
    // shared mutex. Code that already holds the mutex calls gles_buffer_refresh directly.
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_refresh(buffer);
    pthread_mutex_unlock(&shared->header.mutex);
}

// Copies the shared state into the instance; apart from creation, the caller holds the shared
// mutex. Size and backing come first because the steps after them depend on the new values, and
// version_seen comes last.
void gles_buffer_refresh(gles_buffer *buffer)
{
    gles_buffer_shared *shared = gles_buffer_get_shared(buffer);
    gles_context *ctx = buffer->header.context;
    // Set before the range cache is looked at, since the whole-buffer test below compares against
    // the new size.
    buffer->size = shared->size;
    bool has_cache = buffer->range_cache.capacity != 0;
    if (shared->backing != nullptr) {
        // Recorded GPU work holds the instances it uses itself: the old one
        // is let go of at once.
        buffer->backing = cobj_template_refresh_instance(shared->backing, buffer->backing);
        if (has_cache && buffer->backing != nullptr) {
            // Cached index ranges survive only if this instance missed exactly the last change and
            // that change was partial. Take a 256-byte buffer whose last change was 32 bytes at
            // offset 64, with prior version 5: an instance that saw 5 drops only the entries for
            // that range, while one that saw 3 clears everything. GLES_BUFFER_CHANGE_WHOLE at
            // offset 0 exceeds any 32-bit size, so it also clears.
            uint32_t seen = __atomic_load_n(&buffer->header.version_seen, __ATOMIC_RELAXED);
            if (seen != shared->change_prior_version ||
                (shared->change_offset == 0 && shared->change_length >= buffer->size))
                gles_index_range_cache_clear(buffer);
            else
                gles_index_range_cache_invalidate_range(buffer, shared->change_offset, shared->change_length);
        }
    } else {
        // The shared record has no storage, so the instance gives up its own reference and no
        // cached range can still hold.
        if (buffer->backing != nullptr)
            cobj_instance_release(buffer->backing);
        buffer->backing = nullptr;
        if (has_cache)
            gles_index_range_cache_clear(buffer);
    }
    // State derived from the buffer, in vertex arrays, transform feedback and uniform descriptors,
    // is told only once the new backing is in place.
    gles_vertex_array_touch_buffer(ctx, buffer);
    if (ctx->api_kind == GLES_API_GLES2) {
        gles_transform_feedback_buffer_changed(ctx, buffer);
        if (buffer->uniform_binding_count != 0)
            gles_buffer_refresh_uniform_descriptors(buffer);
    }
    buffer->flags = shared->header.flags;
    buffer->usage = shared->usage;
    buffer->mapped = shared->mapped_instance != nullptr ? 1 : 0;
    buffer->map_persistent = (shared->map_access & GL_MAP_PERSISTENT_BIT_EXT) != 0 ? 1 : 0;
    buffer->storage_flags = shared->storage_flags;
    // Marks the instance as current only after every field is copied. The shared version can be
    // read relaxed because the mutex keeps it from moving during the copy.
    __atomic_store_n(&buffer->header.version_seen, __atomic_load_n(&shared->header.version, __ATOMIC_RELAXED),
                     __ATOMIC_RELEASE);
}

// Returns 0 for a buffer without storage, so callers must check before adding an offset. The cast
// relies on the backing being a buffer instance.
uint64_t gles_buffer_get_gpu_address(const gles_buffer *buffer)
{
    if (buffer->backing == nullptr)
        return 0;
    return reinterpret_cast<const cobj_buffer_instance *>(buffer->backing)->memory.address;
}

uint32_t gles_buffer_share_group_init(gles_context *ctx, gles_share_group *group)
{
    uint32_t status = gles_namespace_init(ctx, &group->buffers);
    if (status != 0)
        return status;
    status =
        cmem_slab_init(&group->buffer_pool, ctx->device_context, sizeof(gles_buffer_shared), glesp_buffer_record_flags);
    // Undoes the namespace, so a failed init leaves nothing for the caller to tear down.
    if (status != 0) {
        gles_namespace_term(&group->buffers);
        return status;
    }
    // The first record therefore gets version 2, distinct from the 0 of a zeroed record.
    group->buffer_version = 1;
    return 0;
}

void gles_buffer_share_group_term(gles_share_group *group)
{
    // Objects go first: their destroy callback returns slots to buffer_pool, which must still
    // exist then.
    gles_namespace_for_each_object(&group->buffers, glesp_release_shared, nullptr);
    gles_namespace_term(&group->buffers);
    cmem_slab_term(&group->buffer_pool);
}

// Returns 2 when memory runs out and then leaves ctx->buffer_state unset, which
// gles_buffer_context_term takes as nothing to do.
uint32_t gles_buffer_context_init(gles_context *ctx)
{
    auto *state = static_cast<gles_buffer_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_buffer_state)));
    if (state == nullptr)
        return 2;
    memset(state, 0, sizeof(*state));
    gles_name_cache_init(&state->name_cache);
    ctx->buffer_state = state;
    return 0;
}

void gles_buffer_context_term(gles_context *ctx)
{
    gles_buffer_state *state = ctx->buffer_state;
    if (state == nullptr)
        return;
    // The element array slot is skipped because that binding lives in the vertex array, not in
    // this state.
    for (uint32_t i = 0; i < GLES_BUFFER_TARGET_COUNT; ++i) {
        if (i == GLES_BUFFER_TARGET_ELEMENT_ARRAY)
            continue;
        gles_buffer *buffer = state->generic[i];
        // The slot is emptied before the release, so the state never points at a buffer it no
        // longer holds a reference to.
        state->generic[i] = nullptr;
        gles_buffer_release(ctx, buffer);
    }
    if (ctx->api_kind == GLES_API_GLES2) {
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_UNIFORM, nullptr);
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_ATOMIC_COUNTER, nullptr);
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_SHADER_STORAGE, nullptr);
    }
    gles_name_cache_term(&state->name_cache);
    // Runs after the bindings are gone, because releasing them may just have queued more deferred
    // references.
    gles_frame_release_deferred_if_idle(ctx);
    gles_namespace *ns = &ctx->share_group->buffers;
    // Other contexts of the group may be using the namespace, so the walk that drops this
    // context's instance from each shared record holds its mutex. An instance that GPU work still
    // references lives on with its own hold on the share group.
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(ns, glesp_drop_context_instance, ctx);
    pthread_mutex_unlock(&ns->mutex);
    cmem_heap_free(state);
    ctx->buffer_state = nullptr;
}

// Finds the buffer an API call works on and records the GL error itself: invalid enum for a target
// this context does not know, invalid operation when nothing is bound. A caller that gets NULL
// only has to return.
gles_buffer *gles_buffer_get_bound(gles_context *ctx, uint32_t target)
{
    uint32_t index;
    if (target == GL_ARRAY_BUFFER)
        index = GLES_BUFFER_TARGET_ARRAY;
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        index = GLES_BUFFER_TARGET_ELEMENT_ARRAY;
    else
        index = gles_buffer_target_to_index(ctx, target);
    if (index == GLES_BUFFER_TARGET_NONE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return nullptr;
    }
    gles_buffer *buffer = index == GLES_BUFFER_TARGET_ELEMENT_ARRAY ? gles_vertex_array_get_element_buffer(ctx)
                                                                    : ctx->buffer_state->generic[index];
    if (buffer == nullptr)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_RESERVED_BUFFER_BOUND);
    return buffer;
}

// The query form of gles_buffer_get_bound: it records no error and answers 0 for an unknown
// target, an empty binding, a context without buffer state, or a buffer already unlinked from its
// shared record.
uint32_t gles_buffer_get_bound_name(gles_context *ctx, uint32_t target)
{
    uint32_t index = target == GL_ARRAY_BUFFER           ? GLES_BUFFER_TARGET_ARRAY
                     : target == GL_ELEMENT_ARRAY_BUFFER ? GLES_BUFFER_TARGET_ELEMENT_ARRAY
                                                         : gles_buffer_target_to_index(ctx, target);
    if (index == GLES_BUFFER_TARGET_NONE || ctx->buffer_state == nullptr)
        return 0;
    gles_buffer *buffer = index == GLES_BUFFER_TARGET_ELEMENT_ARRAY ? gles_vertex_array_get_element_buffer(ctx)
                                                                    : ctx->buffer_state->generic[index];
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

// Takes over the caller's reference: the new buffer is stored without a retain, while the one it
// replaces is released. Callers must retain first if they want to keep their own. NULL clears the
// binding.
void gles_buffer_set_generic_binding(gles_context *ctx, uint32_t target_index, gles_buffer *buffer)
{
    if (target_index == GLES_BUFFER_TARGET_ELEMENT_ARRAY) {
        gles_vertex_array_set_element_buffer(ctx, buffer);
        return;
    }
    gles_buffer **slot = &ctx->buffer_state->generic[target_index];
    gles_buffer *old = *slot;
    *slot = buffer;
    gles_buffer_release(ctx, old);
}

// Removes a buffer from every binding of its own context; bindings in other contexts of the share
// group are untouched.
void gles_buffer_unbind_all(gles_object_instance *instance)
{
    auto *buffer = reinterpret_cast<gles_buffer *>(instance);
    gles_context *ctx = instance->context;
    bool gles2 = ctx->api_kind == GLES_API_GLES2;
    gles_buffer_state *state = ctx->buffer_state;
    for (uint32_t i = 0; i < GLES_BUFFER_TARGET_COUNT; ++i) {
        if (i == GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK && !gles2)
            continue;
        gles_buffer *bound =
            i == GLES_BUFFER_TARGET_ELEMENT_ARRAY ? gles_vertex_array_get_element_buffer(ctx) : state->generic[i];
        // One buffer may be bound to several targets, so the loop goes on after a match. Each
        // binding held its own reference, dropped here through gles_buffer_release.
        if (bound == buffer)
            gles_buffer_set_generic_binding(ctx, i, nullptr);
    }
    if (gles2) {
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_UNIFORM, buffer);
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_ATOMIC_COUNTER, buffer);
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_SHADER_STORAGE, buffer);
        gles_buffer_unbind_indexed(ctx, GLES_BUFFER_TARGET_TRANSFORM_FEEDBACK, buffer);
    }
    // The element binding was handled in the loop; this covers what else the vertex array still
    // refers to.
    gles_vertex_array_unbind_buffer(ctx, buffer);
}

uint32_t gles_buffer_acquire_for_cpu_read(gles_context *ctx, gles_buffer *buffer)
{
    // Only a persistent mapping lets the CPU read while the buffer is mapped.
    if (gles_buffer_is_mapped_exclusively(buffer)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
        return GLES_BUFFER_STATUS_ERROR_RECORDED;
    }
    // The wait dependency goes into the tracker first, so that the flush and wait after it take it
    // into account. A nonzero status from either step is passed on with no GL error recorded here,
    // unlike GLES_BUFFER_STATUS_ERROR_RECORDED above, after which the caller must not record a
    // second one.
    uint32_t status = gles_sync_add_wait_dependency(ctx, &buffer->tracker);
    return status != 0 ? status : gles_tracker_flush_and_wait_writes(ctx, &buffer->tracker);
}
