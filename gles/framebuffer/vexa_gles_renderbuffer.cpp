// Renderbuffer objects: the shared and per-context records, the version
// protocol between them, names and bindings (glGen/Is/Bind/Delete-
// Renderbuffers), labels, the export of a renderbuffer as an EGL image, the
// relayout of its storage out of the compressed framebuffer layout, and the
// renderbuffer part of contexts and share groups.

#include "gles/framebuffer/vexa_gles_renderbuffer.h"

#include <stddef.h>
#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_egl_image.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Channel of the renderbuffer records: "GLES Host Memory".
const uint64_t glesp_record_flags = CMEM_CHANNEL_FLAGS(23);

// The framebuffer code holds only a pointer to the embedded fb_object, so the renderbuffer is
// found by stepping back over the member's offset. This holds only for objects that sit inside a
// gles_renderbuffer, which are the ones glesp_create gives glesp_fb_ops.
gles_renderbuffer *glesp_of(gles_fb_object *object)
{
    return reinterpret_cast<gles_renderbuffer *>(reinterpret_cast<char *>(object) -
                                                 offsetof(gles_renderbuffer, fb_object));
}

// The cast relies on the shared header lying at the very start of gles_renderbuffer_shared. The
// result is NULL for an instance that has lost its shared part.
gles_renderbuffer_shared *glesp_shared(const gles_renderbuffer *renderbuffer)
{
    return reinterpret_cast<gles_renderbuffer_shared *>(renderbuffer->header.shared);
}

uint32_t glesp_shared_version(const gles_renderbuffer_shared *shared)
{
    return __atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE);
}

// The instance takes the shared record over; the shared mutex is held.
void glesp_take_shared_state(gles_renderbuffer *renderbuffer, gles_renderbuffer_shared *shared)
{
    // A separate stencil surface is tracked apart in every context using it.
    if (shared->storage.secondary != nullptr) {
        const uint32_t status = gles_image_create_tracker(&renderbuffer->image);
        if (status != 0)
            gles_set_error_from_status(renderbuffer->header.context, status);
    }
    (void)gles_image_update_and_invalidate(&renderbuffer->image, &shared->storage);
    // The flags are copied so that later checks, such as glesp_keeps_layout, can read them from
    // the instance without the shared mutex.
    renderbuffer->flags = __atomic_load_n(&shared->header.flags, __ATOMIC_ACQUIRE);
    renderbuffer->fb_object.render_to_texture =
        (renderbuffer->flags & GLES_RENDERBUFFER_FLAG_RENDER_TO_TEXTURE) != 0 ? 1 : 0;
    // The version is recorded last, after image and flags have been taken over. Changes raise it
    // in gles_renderbuffer_unlock_shared with the mutex held, so the number read here belongs to
    // the storage just copied.
    __atomic_store_n(&renderbuffer->header.version_seen, glesp_shared_version(shared), __ATOMIC_RELEASE);
}

// Tests for a difference, not for a smaller number, so the check still works when the 32-bit
// counter wraps: an instance that saw 0xFFFFFFFF is stale once the shared record stands at 0.
bool glesp_stale(const gles_renderbuffer *renderbuffer, const gles_renderbuffer_shared *shared)
{
    return __atomic_load_n(&renderbuffer->header.version_seen, __ATOMIC_ACQUIRE) != glesp_shared_version(shared);
}

gles_renderbuffer_state *glesp_state(gles_context *ctx)
{
    return ctx->renderbuffer_state;
}

// The framebuffer side: one image, whatever the indices.
gles_image *glesp_fb_image(gles_fb_object *object, uint32_t layer, uint32_t face, uint32_t level)
{
    (void)layer;
    (void)face;
    (void)level;
    return &glesp_of(object)->image;
}

// Cannot fail: a renderbuffer has one level, face and layer, so each index combination leads to
// the same image and the status is 0.
uint32_t glesp_fb_attachment_image(gles_fb_object *object, uint32_t level, uint32_t face, uint32_t layer,
                                   gles_image **out)
{
    *out = glesp_fb_image(object, layer, face, level);
    return 0;
}

void glesp_fb_refresh_image_surface(gles_fb_object *object, uint32_t index)
{
    // The image always names the storage's surface.
    (void)object;
    (void)index;
}

void glesp_fb_sync(gles_fb_object *object)
{
    gles_renderbuffer_sync(glesp_of(object));
}

// The reference is taken on this context's instance, not on the shared record. glesp_fb_release
// gives it back.
void glesp_fb_retain(gles_fb_object *object)
{
    gles_object_instance_retain(&glesp_of(object)->header);
}

void glesp_fb_release(gles_fb_object *object, gles_context *ctx)
{
    gles_renderbuffer *renderbuffer = glesp_of(object);
    // Recorded GPU work may still use a renderbuffer the cache does not hold.
    if (renderbuffer->header.cached != 0)
        gles_object_instance_release(&renderbuffer->header);
    else
        gles_frame_defer_release(ctx, &renderbuffer->header);
}

uint32_t glesp_fb_record_frame_event(gles_fb_object *object, uint32_t index, cmar_event *event)
{
    (void)index;
    return gles_renderbuffer_set_pending_event(glesp_of(object), event);
}

// The initialiser is positional, so the entries must stay in the order in which gles_fb_object_ops
// declares its members.
const gles_fb_object_ops glesp_fb_ops = {
    glesp_fb_image,  glesp_fb_attachment_image, glesp_fb_refresh_image_surface, glesp_fb_sync,
    glesp_fb_retain, glesp_fb_release,          glesp_fb_record_frame_event,
};

// Destructor registered by glesp_create, run by the instance's reference counting. The instance is
// unlinked from the shared record first, so that the record no longer leads to it while its image
// is torn down, and its memory goes back to the pool last.
void glesp_destroy(gles_object_instance *instance)
{
    auto *renderbuffer = reinterpret_cast<gles_renderbuffer *>(instance);
    gles_context *ctx = instance->context;
    // A dropped instance (its context going) has no shared part left.
    if (instance->shared != nullptr)
        gles_object_instance_detach(instance, &ctx->share_group->renderbuffers.mutex);
    gles_image_term(&renderbuffer->image);
    cmem_slab_free(renderbuffer);
}

// Makes this context's instance of a shared renderbuffer and fills it from the shared record at
// once, so a new instance starts with the current storage and version. It is the callback given to
// gles_shared_object_get_instance. On failure it records the GL error itself and returns NULL.
gles_object_instance *glesp_create(gles_context *ctx, gles_shared_object *object)
{
    auto *renderbuffer = static_cast<gles_renderbuffer *>(cmem_slab_alloc(&glesp_state(ctx)->pool));
    if (renderbuffer == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    memset(renderbuffer, 0, sizeof(*renderbuffer));
    uint32_t status = gles_image_init(ctx, &renderbuffer->image);
    if (status != 0) {
        // The header is not set up yet, so there is nothing to release or detach and the memory
        // goes straight back to the pool.
        cmem_slab_free(renderbuffer);
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    // These fixed values describe the renderbuffer to the framebuffer code as a single
    // two-dimensional image, which is why the index arguments of the operations above can be
    // ignored.
    renderbuffer->fb_object.ops = &glesp_fb_ops;
    renderbuffer->fb_object.levels = 1;
    renderbuffer->fb_object.faces = 1;
    renderbuffer->fb_object.layers = 1;
    renderbuffer->fb_object.fixed_sample_locations = 1;
    // The creator holds the shared mutex.
    gles_object_instance_init(&renderbuffer->header, ctx, object, glesp_destroy);
    glesp_take_shared_state(renderbuffer, reinterpret_cast<gles_renderbuffer_shared *>(object));
    return &renderbuffer->header;
}

// Runs when the last reference to the shared record goes. The label and the storage are reached
// through the record, so both are released before the record's own memory.
void glesp_shared_destroy(gles_shared_object *object)
{
    auto *shared = reinterpret_cast<gles_renderbuffer_shared *>(object);
    cmem_heap_free(object->label);
    gles_level_storage_release(&shared->storage);
    cmem_slab_free(shared);
}

// Returns a record without storage that is not yet in the namespace, or NULL. No GL error is
// recorded here; the caller does that after dropping the namespace mutex.
gles_renderbuffer_shared *glesp_shared_create(gles_context *ctx, uint32_t name)
{
    auto *shared = static_cast<gles_renderbuffer_shared *>(cmem_slab_alloc(&ctx->share_group->renderbuffer_pool));
    if (shared == nullptr)
        return nullptr;
    memset(shared, 0, sizeof(*shared));
    gles_level_storage_init(&shared->storage);
    if (!gles_shared_object_init(&shared->header, name, glesp_shared_destroy)) {
        cmem_slab_free(shared);
        return nullptr;
    }
    return shared;
}

// The name's renderbuffer for glBindRenderbuffer, made on first use; NULL
// after recording the error.
gles_renderbuffer *glesp_get_or_create(gles_context *ctx, uint32_t name)
{
    gles_renderbuffer_state *state = glesp_state(ctx);
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    // The mutex is held from the search to the insertion. Otherwise two contexts binding the same
    // new name at once could both find it empty and each make a shared record for it.
    pthread_mutex_lock(&ns->mutex);
    auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    if (shared == nullptr) {
        gles_renderbuffer_shared *created = glesp_shared_create(ctx, name);
        // Read before the insertion, to tell afterwards whether the name cache was up to date
        // until then. With namespace and cache both at 7, the cache is moved on to 8; a cache
        // still at 6 has missed some other change and is left alone, so that its mismatch remains
        // visible.
        const uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
        if (created == nullptr || !gles_namespace_set_object(ns, name, &created->header)) {
            // The record did not get into the namespace, so the creator's reference is dropped
            // here and glesp_shared_destroy cleans up.
            if (created != nullptr)
                gles_shared_object_release(&created->header);
            pthread_mutex_unlock(&ns->mutex);
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return nullptr;
        }
        // This context's own creation does not flush its cache.
        if (name < GLES_NAME_CACHE_SLOTS && state->name_cache.generation == generation)
            state->name_cache.generation = generation + 1;
        shared = &created->header;
    }
    // Reached both for a record just made and for one that another context made earlier; in either
    // case this context gets its own instance, created if it has none.
    gles_object_instance *instance = gles_shared_object_get_instance(shared, ctx, glesp_create);
    // The shared record stays in the namespace although the instance could not be made. A later
    // bind of the name finds it and tries only the instance again.
    if (instance == nullptr) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    // Done while the mutex is still held, so that a deletion of the name, which takes the same
    // mutex, cannot come between the search and the cache entry.
    gles_name_cache_fill(&state->name_cache, instance);
    pthread_mutex_unlock(&ns->mutex);
    return reinterpret_cast<gles_renderbuffer *>(instance);
}

// Takes over the caller's reference to the new renderbuffer, without a retain of its own, and
// drops the one held for the old. NULL unbinds. The new pointer is stored before the release, so
// the binding never names an instance that the release may have destroyed.
void glesp_set_binding(gles_context *ctx, gles_renderbuffer *renderbuffer)
{
    gles_renderbuffer_state *state = glesp_state(ctx);
    gles_renderbuffer *old = state->bound;
    state->bound = renderbuffer;
    if (old != nullptr)
        gles_object_instance_release(&old->header);
}

// The unbind function of deletion, for the deleting context's instance.
void glesp_unbind(gles_object_instance *instance)
{
    auto *renderbuffer = reinterpret_cast<gles_renderbuffer *>(instance);
    gles_context *ctx = instance->context;
    // Only a binding to this very renderbuffer is cleared; deleting one that is not bound leaves
    // the current binding as it is.
    if (glesp_state(ctx)->bound == renderbuffer)
        glesp_set_binding(ctx, nullptr);
    gles_fb_detach_renderbuffer_from_bound(ctx, &renderbuffer->fb_object);
}

// Gives back the namespace's reference to one shared record when the share group ends.
void glesp_release_shared(gles_shared_object *object, void *data)
{
    (void)data;
    gles_shared_object_release(object);
}

// Called for each shared record while a context is torn down; data is that context.
void glesp_drop_context_instance(gles_shared_object *object, void *data)
{
    gles_shared_object_drop_instance(object, static_cast<gles_context *>(data));
}

// False without a surface. A renderbuffer that has no storage yet therefore counts as keeping its
// layout, and the conversions skip it.
bool glesp_is_qfbc(const gles_renderbuffer *renderbuffer)
{
    auto *surface = static_cast<cobj_template *>(renderbuffer->image.surface);
    return surface != nullptr && gles_pixel_format_is_qfbc(cobj_surface_get_format(surface));
}

// Whether the conversions leave the storage alone: shared with EGL, or not
// in the compressed layout.
bool glesp_keeps_layout(const gles_renderbuffer *renderbuffer)
{
    return (renderbuffer->flags & GLES_RENDERBUFFER_FLAG_EGL_SHARED) != 0 || !glesp_is_qfbc(renderbuffer);
}

} // namespace

// Unlike glBindRenderbuffer, this never makes a renderbuffer for an unused name: 0 and names
// without an object give NULL. An object from another context of the group does get an instance
// here. The caller owns the returned reference and drops it with gles_renderbuffer_release.
gles_renderbuffer *gles_renderbuffer_lookup(gles_context *ctx, uint32_t name)
{
    if (name == 0)
        return nullptr;
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    pthread_mutex_lock(&ns->mutex);
    auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    gles_object_instance *instance =
        shared != nullptr ? gles_shared_object_get_instance(shared, ctx, glesp_create) : nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return reinterpret_cast<gles_renderbuffer *>(instance);
}

void gles_renderbuffer_release(gles_renderbuffer *renderbuffer)
{
    if (renderbuffer != nullptr)
        gles_object_instance_release(&renderbuffer->header);
}

// Brings the instance up to date with changes made through other contexts. The versions are
// compared without the mutex, so the usual case of no change costs two atomic loads. The mutex is
// taken only to copy, and the copy reads the version again under it.
void gles_renderbuffer_sync(gles_renderbuffer *renderbuffer)
{
    gles_renderbuffer_shared *shared = glesp_shared(renderbuffer);
    if (shared == nullptr || !glesp_stale(renderbuffer, shared))
        return;
    pthread_mutex_lock(&shared->header.mutex);
    glesp_take_shared_state(renderbuffer, shared);
    pthread_mutex_unlock(&shared->header.mutex);
}

// Locks the shared record and returns it with the instance already up to date, so that the caller
// edits the current storage. It must be paired with gles_renderbuffer_unlock_shared. The shared
// part must exist, as it is used without a check.
gles_renderbuffer_shared *gles_renderbuffer_lock_shared(gles_renderbuffer *renderbuffer)
{
    gles_renderbuffer_shared *shared = glesp_shared(renderbuffer);
    pthread_mutex_lock(&shared->header.mutex);
    if (glesp_stale(renderbuffer, shared))
        glesp_take_shared_state(renderbuffer, shared);
    return shared;
}

void gles_renderbuffer_unlock_shared(gles_renderbuffer *renderbuffer, uint8_t changed)
{
    gles_renderbuffer_shared *shared = glesp_shared(renderbuffer);
    if (changed != 0) {
        // A change raises the version, and this instance marks the new one as seen because it
        // already holds the change. For example, 4 becomes 5 here, while an instance in another
        // context still at 4 finds itself stale at its next sync. Skipping the intermediate
        // versions is right only because gles_renderbuffer_lock_shared caught up first. A caller
        // that alters the storage must also have brought its own image up to date before it passes
        // a nonzero changed.
        const uint32_t version = __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_ACQ_REL);
        __atomic_store_n(&renderbuffer->header.version_seen, version, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&shared->header.mutex);
}

// Call it between lock and unlock: the shared flags are loaded, altered and stored in separate
// steps, so two unlocked callers could lose each other's bits. A bit in both masks ends up set,
// since clear is applied first. The version is not raised here; other contexts notice only if the
// caller unlocks with changed set.
void gles_renderbuffer_set_flags(gles_renderbuffer *renderbuffer, uint32_t set, uint32_t clear)
{
    gles_renderbuffer_shared *shared = glesp_shared(renderbuffer);
    uint32_t flags = __atomic_load_n(&shared->header.flags, __ATOMIC_ACQUIRE);
    flags = (flags & ~clear) | set;
    __atomic_store_n(&shared->header.flags, flags, __ATOMIC_RELEASE);
    renderbuffer->flags = (renderbuffer->flags & ~clear) | set;
    renderbuffer->fb_object.render_to_texture =
        (renderbuffer->flags & GLES_RENDERBUFFER_FLAG_RENDER_TO_TEXTURE) != 0 ? 1 : 0;
}

gles_image *gles_renderbuffer_get_image(gles_renderbuffer *renderbuffer)
{
    return &renderbuffer->image;
}

// The returned pointer is borrowed from the binding and carries no reference. NULL means that
// nothing is bound or that the context has no renderbuffer state.
gles_renderbuffer *gles_renderbuffer_get_bound(gles_context *ctx)
{
    gles_renderbuffer_state *state = glesp_state(ctx);
    return state != nullptr ? state->bound : nullptr;
}

uint32_t gles_renderbuffer_get_binding_name(gles_context *ctx)
{
    gles_renderbuffer *bound = gles_renderbuffer_get_bound(ctx);
    // A bound instance can have lost its shared part, which holds the name; 0 is reported then, as
    // for no binding.
    return bound != nullptr && bound->header.shared != nullptr ? bound->header.shared->name : 0;
}

// Only reserves names. The shared record and the instance come with the first glBindRenderbuffer,
// so gles_renderbuffer_is still answers GL_FALSE for a name fresh from here.
void gles_renderbuffer_gen(gles_context *ctx, GLsizei n, GLuint *renderbuffers)
{
    if (!gles_check_name_array(ctx, n, renderbuffers, GLES_MESSAGE_NULL_OUTPUT))
        return;
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    pthread_mutex_lock(&ns->mutex);
    const bool made = gles_namespace_gen_names(ns, static_cast<uint32_t>(n), renderbuffers);
    pthread_mutex_unlock(&ns->mutex);
    if (!made)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

void gles_renderbuffer_delete(gles_context *ctx, GLsizei n, const GLuint *renderbuffers)
{
    if (!gles_check_name_array(ctx, n, renderbuffers, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    // The cache can resolve names without going through glesp_get_or_create, so it is emptied
    // before the names go. Otherwise a later bind could still find a deleted renderbuffer under
    // its old name.
    gles_name_cache_flush(&glesp_state(ctx)->name_cache, 1);
    pthread_mutex_lock(&ns->mutex);
    for (GLsizei i = 0; i < n; i++) {
        const uint32_t name = renderbuffers[i];
        auto *shared = name != 0 ? static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name)) : nullptr;
        // The name is given up even when it has no object, because a generated name that was never
        // bound has to become free again too.
        if (shared != nullptr)
            gles_shared_object_delete(shared, ctx, glesp_unbind);
        (void)gles_namespace_delete_name(ns, name);
    }
    pthread_mutex_unlock(&ns->mutex);
    // Waits until the mutex is dropped, because destroying an instance passes that same mutex to
    // the detach in glesp_destroy.
    gles_frame_release_deferred_if_idle(ctx);
}

GLboolean gles_renderbuffer_is(gles_context *ctx, GLuint renderbuffer)
{
    if (renderbuffer == 0)
        return GL_FALSE;
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    pthread_mutex_lock(&ns->mutex);
    const bool found = gles_namespace_get_object(ns, renderbuffer) != nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return found ? GL_TRUE : GL_FALSE;
}

// Looks in the context's name cache first and turns to the namespace only on a miss. Name 0 skips
// both and clears the binding. When no renderbuffer can be made, the error is already recorded and
// the old binding stays.
void gles_renderbuffer_bind(gles_context *ctx, GLenum target, GLuint name)
{
    if (target != GL_RENDERBUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_renderbuffer *renderbuffer = nullptr;
    if (name != 0) {
        gles_renderbuffer_state *state = glesp_state(ctx);
        renderbuffer = reinterpret_cast<gles_renderbuffer *>(
            gles_name_cache_lookup(&state->name_cache, &ctx->share_group->renderbuffers, name));
        if (renderbuffer == nullptr)
            renderbuffer = glesp_get_or_create(ctx, name);
        if (renderbuffer == nullptr)
            return;
        // A cached or existing instance may lag behind another context's new storage. Binding is
        // the point where OpenGL ES lets a context rely on seeing such changes.
        gles_renderbuffer_sync(renderbuffer);
    }
    glesp_set_binding(ctx, renderbuffer);
}

void gles_renderbuffer_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_namespace_set_object_label(&ctx->share_group->renderbuffers, ctx, name, label, setter);
}

void gles_renderbuffer_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                                 gles_label_get_fn getter)
{
    gles_namespace_get_object_label(&ctx->share_group->renderbuffers, ctx, name, buffer_size, length, label, getter);
}

// Moves the storage out of the compressed layout. Returns 0 both when it was converted and when
// there was nothing to do, otherwise the failing status. The framebuffers the image is attached to
// are refreshed only after the unlock and only if the surface changed.
uint32_t gles_renderbuffer_convert_from_qfbc(gles_renderbuffer *renderbuffer, uint32_t layout, uint64_t memory_flags)
{
    if (glesp_keeps_layout(renderbuffer))
        return 0;
    gles_context *ctx = renderbuffer->header.context;
    // Pending work that uses the image as an attachment is flushed before its storage is
    // converted, and before the shared mutex is taken.
    uint32_t status = gles_image_flush_if_attached(ctx, &renderbuffer->image);
    if (status != 0)
        return status;
    gles_renderbuffer_shared *shared = gles_renderbuffer_lock_shared(renderbuffer);
    // Asked a second time because taking the lock may have brought in newer state: another context
    // may have converted the storage or shared it with EGL since the first check. Without this,
    // storage that must be left alone could be converted.
    if (glesp_keeps_layout(renderbuffer)) {
        gles_renderbuffer_unlock_shared(renderbuffer, 0);
        return 0;
    }
    status = gles_level_storage_convert_layout(ctx, &shared->storage, layout, gles_texture_memory_flags(memory_flags));
    if (status != 0) {
        gles_renderbuffer_unlock_shared(renderbuffer, 0);
        return status;
    }
    // The event kept with the storage belonged to work on the old layout, so the converted storage
    // starts without one.
    gles_level_storage_set_event(&shared->storage, nullptr);
    const bool changed = gles_image_update_from_storage(&renderbuffer->image, &shared->storage);
    gles_renderbuffer_unlock_shared(renderbuffer, changed ? 1 : 0);
    return changed ? gles_fb_attachment_list_refresh(&renderbuffer->image.fb_attachments) : 0;
}

// Stores the event of recorded work with the shared storage, for compressed renderbuffers not
// shared with EGL only. The version is not raised, since the surface itself stays the same.
uint32_t gles_renderbuffer_set_pending_event(gles_renderbuffer *renderbuffer, cmar_event *event)
{
    if (glesp_keeps_layout(renderbuffer))
        return 0;
    gles_renderbuffer_shared *shared = gles_renderbuffer_lock_shared(renderbuffer);
    gles_level_storage_set_event(&shared->storage, event);
    gles_renderbuffer_unlock_shared(renderbuffer, 0);
    // The lock may have synced the instance to storage that another context had already converted.
    // The image then has a different surface than before the call, and the framebuffers using it
    // must be refreshed.
    return glesp_is_qfbc(renderbuffer) ? 0 : gles_fb_attachment_list_refresh(&renderbuffer->image.fb_attachments);
}

uint32_t gles_renderbuffer_get_samples(gles_context *ctx, uint32_t name)
{
    gles_renderbuffer *renderbuffer = gles_renderbuffer_lookup(ctx, name);
    if (renderbuffer == nullptr)
        return 0;
    uint32_t samples = renderbuffer->image.samples;
    gles_renderbuffer_release(renderbuffer);
    return samples;
}

// On success *out holds a surface reference that passes to the caller; on each failure it stays
// NULL. An unknown name gives status 5.
uint32_t gles_renderbuffer_export_egl_image(gles_context *ctx, uint32_t name, cobj_template **out)
{
    *out = nullptr;
    gles_renderbuffer *renderbuffer = gles_renderbuffer_lookup(ctx, name);
    if (renderbuffer == nullptr)
        return 5;
    gles_image *image = &renderbuffer->image;
    uint32_t status = gles_image_flush_if_attached(ctx, image);
    // Has to come before the EGL flag is set: once a renderbuffer has it, glesp_keeps_layout makes
    // the conversion return without doing anything.
    if (status == 0)
        status = gles_renderbuffer_convert_from_qfbc(renderbuffer, 1, 0x80F);
    if (status == 0) {
        (void)gles_renderbuffer_lock_shared(renderbuffer);
        // Sharing the surface and setting the flag happen under one lock, so no other context can
        // convert the storage between the two steps.
        status = gles_image_share_surface(image);
        if (status == 0) {
            auto *surface = static_cast<cobj_template *>(image->surface);
            gles_renderbuffer_set_flags(renderbuffer, GLES_RENDERBUFFER_FLAG_EGL_SHARED, 0);
            // Other contexts take the shared flag over at their next use.
            gles_renderbuffer_unlock_shared(renderbuffer, 1);
            // The export counts as failed if the framebuffers cannot be refreshed. The reference
            // obtained by sharing is then dropped, as the caller never receives it.
            status = gles_fb_attachment_list_refresh(&image->fb_attachments);
            if (status == 0)
                *out = surface;
            else
                cobj_template_release(surface);
        } else {
            gles_renderbuffer_unlock_shared(renderbuffer, 0);
        }
    }
    gles_renderbuffer_release(renderbuffer);
    return status;
}

uint32_t gles_renderbuffer_context_init(gles_context *ctx)
{
    auto *state = static_cast<gles_renderbuffer_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_renderbuffer_state)));
    if (state == nullptr)
        return 2;
    memset(state, 0, sizeof(*state));
    gles_name_cache_init(&state->name_cache);
    const uint32_t status =
        cmem_slab_init(&state->pool, ctx->device_context, sizeof(gles_renderbuffer), glesp_record_flags);
    if (status != 0) {
        cmem_heap_free(state);
        return status;
    }
    // Published only when complete. After a failed init the context's pointer is not touched, and
    // gles_renderbuffer_context_term returns early on NULL.
    ctx->renderbuffer_state = state;
    return 0;
}

// The order matters: binding, name cache, the instances of the shared records and deferred
// releases can all hold instances that live in the pool, so the pool is ended after them. The
// state that contains the pool is freed last.
void gles_renderbuffer_context_term(gles_context *ctx)
{
    gles_renderbuffer_state *state = glesp_state(ctx);
    if (state == nullptr)
        return;
    glesp_set_binding(ctx, nullptr);
    gles_name_cache_term(&state->name_cache);
    gles_namespace *ns = &ctx->share_group->renderbuffers;
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(ns, glesp_drop_context_instance, ctx);
    pthread_mutex_unlock(&ns->mutex);
    gles_frame_release_deferred_if_idle(ctx);
    cmem_slab_term(&state->pool);
    cmem_heap_free(state);
    ctx->renderbuffer_state = nullptr;
}

uint32_t gles_renderbuffer_share_group_init(gles_context *ctx, gles_share_group *group)
{
    uint32_t status = gles_namespace_init(ctx, &group->renderbuffers);
    if (status != 0)
        return status;
    status = cmem_slab_init(&group->renderbuffer_pool, ctx->device_context, sizeof(gles_renderbuffer_shared),
                            glesp_record_flags);
    // Undoes the namespace, so that a failed init leaves nothing behind for the caller to end.
    if (status != 0)
        gles_namespace_term(&group->renderbuffers);
    return status;
}

// The records are released first because glesp_shared_destroy returns their memory to the pool
// that ends last. The walk takes no mutex, so no context may be using the group any more.
void gles_renderbuffer_share_group_term(gles_share_group *group)
{
    gles_namespace_for_each_object(&group->renderbuffers, glesp_release_shared, nullptr);
    gles_namespace_term(&group->renderbuffers);
    cmem_slab_term(&group->renderbuffer_pool);
}
