// Sampler objects: the shared part of a name and the per-context instance
// that follows it by version, glGen/Is/Delete/BindSampler with the units
// each instance is bound on, and the sampler part of contexts and share
// groups.

#include "gles/objects/vexa_gles_sampler.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "memory/vexa_cmem_registry.h"

// Keeps sampler objects in step between the contexts of a share group. The namespace leads from a
// name to a shared record, and each context works on its own instance of it, reached through a
// name cache first and the namespace mutex second. A setter brackets its change with
// gles_sampler_lock and gles_sampler_unlock; the unlock raises the shared version, and other
// instances copy the shared state when a lock or sync finds their seen version behind. Binding
// puts an instance into a unit slot, which owns a reference, and marks the unit in the instance's
// bit set.
static_assert(GLES_SAMPLER_UNITS == GLES_TEXTURE_UNITS, "one sampler slot per texture unit");

namespace {

// Channel of the sampler records: "GLES Host Memory".
const uint64_t glesp_sampler_record_flags = CMEM_CHANNEL_FLAGS(23);
// Message recorded with GLES_ERROR_INVALID_OPERATION when a name is zero or was not generated.
const uint32_t glesp_not_a_sampler = 173;

// The set is split into 32-bit words: unit 37 is bit 5 of word 1. The unit must be below
// GLES_SAMPLER_UNITS, since nothing here checks it.
bool glesp_unit_bit(const gles_sampler *sampler, uint32_t unit)
{
    return (sampler->units[unit / 32] & (1u << (unit % 32))) != 0;
}

// These bits mirror the slots of gles_sampler_state, so a slot and its bit have to change
// together; gles_sampler_revalidate_units relies on the bits alone.
void glesp_set_unit_bit(gles_sampler *sampler, uint32_t unit, bool on)
{
    const uint32_t bit = 1u << (unit % 32);
    if (on)
        sampler->units[unit / 32] |= bit;
    else
        sampler->units[unit / 32] &= ~bit;
}

// Empties a unit's slot; the caller refreshes the unit when it should.
void glesp_clear_unit(gles_sampler_state *state, uint32_t unit)
{
    gles_sampler *old = state->units[unit];
    state->units[unit] = nullptr;
    if (old == nullptr)
        return;
    // The bit goes before the reference, because the release may free the instance.
    glesp_set_unit_bit(old, unit, false);
    gles_sampler_release(old);
}

// Returns a record whose first reference belongs to the caller, or NULL with everything undone.
gles_sampler_shared *glesp_sampler_shared_create(gles_context *ctx, uint32_t name)
{
    gles_share_group *group = ctx->share_group;
    auto *shared = static_cast<gles_sampler_shared *>(cmem_slab_alloc(&group->sampler_pool));
    if (shared == nullptr)
        return nullptr;
    memset(shared, 0, sizeof(*shared));
    shared->desc = gles_sampler_desc_create(ctx->heap);
    if (shared->desc == nullptr) {
        cmem_slab_free(shared);
        return nullptr;
    }
    // The header is not usable when its initialisation fails, so the parts are freed by hand here
    // instead of through gles_sampler_shared_destroy.
    if (!gles_shared_object_init(&shared->header, name, gles_sampler_shared_destroy)) {
        gles_sampler_desc_destroy(shared->desc);
        cmem_slab_free(shared);
        return nullptr;
    }
    gles_sampler_desc_init_defaults(nullptr, 0, shared->desc);
    shared->flags = GLES_SAMPLER_FLAGS_INITIAL;
    shared->share_group = group;
    shared->header.version = 1;
    return shared;
}

// Runs with the shared mutex held (gles_shared_object_get_instance).
gles_object_instance *glesp_sampler_create(gles_context *ctx, gles_shared_object *object)
{
    auto *sampler = static_cast<gles_sampler *>(cmem_heap_alloc(ctx->heap, sizeof(gles_sampler)));
    if (sampler == nullptr)
        return nullptr;
    // The zeroed unit words also mean that the first refresh below finds no bound units to
    // revalidate.
    memset(sampler, 0, sizeof(*sampler));
    sampler->desc = gles_sampler_desc_create(ctx->heap);
    if (sampler->desc == nullptr) {
        cmem_heap_free(sampler);
        return nullptr;
    }
    // The descriptor keeps a pointer into the context's sampler state, so that state must outlive
    // the instance. gles_sampler_context_term therefore frees it last.
    sampler->desc->object.owner_mask = &ctx->sampler_state->dirty;
    gles_object_instance_init(&sampler->header, ctx, object, gles_sampler_destroy);
    sampler->share_group = ctx->share_group;
    // Paired with the release at the end of gles_sampler_destroy.
    gles_share_group_retain(sampler->share_group);
    gles_sampler_refresh(sampler);
    return &sampler->header;
}

// Under the name space's mutex: the instance of a generated name, its
// shared sampler made on first use. NULL after recording the error when
// `report` is set.
gles_sampler *glesp_lookup_locked(gles_context *ctx, uint32_t name, bool report)
{
    gles_namespace *ns = &ctx->share_group->samplers;
    gles_name_cache *cache = &ctx->sampler_state->name_cache;
    auto *shared = static_cast<gles_sampler_shared *>(gles_namespace_get_object(ns, name));
    if (shared == nullptr) {
        // A name that was generated but has no object yet passes this test and gets its object
        // below.
        if (name == 0 || !gles_namespace_is_name_used(ns, name)) {
            if (report)
                gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_not_a_sampler);
            return nullptr;
        }
        shared = glesp_sampler_shared_create(ctx, name);
        if (shared == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // Read before the namespace changes, so that the test below can tell a cache that was up
        // to date until this creation from one that was already behind.
        const uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
        if (!gles_namespace_set_object(ns, name, &shared->header)) {
            // The namespace did not take the object, so dropping the creation reference destroys
            // it.
            gles_shared_object_release(&shared->header);
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // This context's own creation does not flush its cache.
        if (name < GLES_NAME_CACHE_SLOTS && cache->generation == generation)
            cache->generation = generation + 1;
    }
    // The instance comes with a reference that passes to the caller, who stores it in a unit slot
    // or releases it.
    gles_object_instance *instance = gles_shared_object_get_instance(&shared->header, ctx, glesp_sampler_create);
    if (instance == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    gles_name_cache_fill(cache, instance);
    return reinterpret_cast<gles_sampler *>(instance);
}

// Gives up the namespace's reference to an object when the share group ends.
void glesp_release_shared(gles_shared_object *object, void *data)
{
    (void)data;
    gles_shared_object_release(object);
}

// A context going away: its instance lets go of its units, then leaves.
void glesp_detach_context(gles_shared_object *object, void *data)
{
    gles_shared_object_drop_instance(object, static_cast<gles_context *>(data));
}

} // namespace

// The cast works because the header is the first member of gles_sampler_shared; the casts from
// gles_object_instance to gles_sampler rest on the same layout.
gles_sampler_shared *gles_sampler_get_shared(const gles_sampler *sampler)
{
    return reinterpret_cast<gles_sampler_shared *>(sampler->header.shared);
}

void gles_sampler_shared_destroy(gles_shared_object *object)
{
    auto *shared = reinterpret_cast<gles_sampler_shared *>(object);
    cmem_heap_free(shared->header.label);
    gles_sampler_desc_destroy(shared->desc);
    // The mutex went with the last reference (gles_shared_object_release).
    cmem_slab_free(shared);
}

void gles_sampler_destroy(gles_object_instance *instance)
{
    auto *sampler = reinterpret_cast<gles_sampler *>(instance);
    // Read out now because the group is still needed after the instance is freed. Its mutex guards
    // the detaching, so the reference to the group is dropped last.
    gles_share_group *group = sampler->share_group;
    // Detaching comes before any freeing, so the shared object's list no longer leads to this
    // instance.
    gles_object_instance_detach(instance, &group->samplers.mutex);
    gles_sampler_desc_destroy(sampler->desc);
    cmem_heap_free(sampler);
    gles_share_group_release(group);
}

void gles_sampler_release(gles_sampler *sampler)
{
    if (sampler != nullptr)
        gles_object_instance_release(&sampler->header);
}

// Slow path of gles_sampler_get. The result carries a reference; NULL means that an error has been
// recorded.
gles_sampler *gles_sampler_lookup_or_create(gles_context *ctx, uint32_t name)
{
    gles_namespace *ns = &ctx->share_group->samplers;
    pthread_mutex_lock(&ns->mutex);
    gles_sampler *sampler = glesp_lookup_locked(ctx, name, true);
    pthread_mutex_unlock(&ns->mutex);
    return sampler;
}

// A cache hit avoids the namespace mutex. Either way the caller receives a reference, and the
// instance may still be behind the shared version until gles_sampler_sync.
gles_sampler *gles_sampler_get(gles_context *ctx, uint32_t name)
{
    gles_object_instance *cached =
        gles_name_cache_lookup(&ctx->sampler_state->name_cache, &ctx->share_group->samplers, name);
    if (cached != nullptr)
        return reinterpret_cast<gles_sampler *>(cached);
    return gles_sampler_lookup_or_create(ctx, name);
}

// Needs the shared object's mutex held, so that descriptor, flags, border colour and version are
// copied as one consistent state.
void gles_sampler_refresh(gles_sampler *sampler)
{
    gles_sampler_shared *shared = gles_sampler_get_shared(sampler);
    (void)gles_sampler_desc_copy(sampler->desc, shared->desc);
    const uint32_t before = sampler->flags;
    // Only the view bits come from the shared part; other bits of the instance stay. If compare is
    // switched on elsewhere, 0x5 becomes 0x7, and the difference 0x2 triggers the revalidation
    // below.
    sampler->flags = (sampler->flags & ~GLES_SAMPLER_FLAG_VIEW_BITS) | (shared->flags & GLES_SAMPLER_FLAG_VIEW_BITS);
    gles_border_color_copy(shared->border_colour, sampler->border_colour);
    // Stored after the copies, so the instance does not count as current before its contents are.
    __atomic_store_n(&sampler->header.version_seen, __atomic_load_n(&shared->header.version, __ATOMIC_RELAXED),
                     __ATOMIC_RELEASE);
    // Another context changed what the units choose between: the units
    // here follow at once rather than at their next binding change.
    const bool bound = (sampler->units[0] | sampler->units[1] | sampler->units[2]) != 0;
    if (bound && ((before ^ sampler->flags) & GLES_SAMPLER_FLAG_VIEW_BITS) != 0)
        gles_sampler_revalidate_units(sampler->header.context, sampler);
}

// Leaves the shared mutex held until gles_sampler_unlock. Catching up first matters: a change made
// on a stale instance would be marked as seen together with changes that were never copied.
void gles_sampler_lock(gles_sampler *sampler, gles_sampler_shared **out)
{
    gles_sampler_shared *shared = gles_sampler_get_shared(sampler);
    pthread_mutex_lock(&shared->header.mutex);
    if (__atomic_load_n(&shared->header.version, __ATOMIC_RELAXED) !=
        __atomic_load_n(&sampler->header.version_seen, __ATOMIC_RELAXED))
        gles_sampler_refresh(sampler);
    if (out != nullptr)
        *out = shared;
}

void gles_sampler_unlock(gles_sampler *sampler, uint8_t changed)
{
    gles_sampler_shared *shared = gles_sampler_get_shared(sampler);
    if (changed != 0) {
        // With the version at 4, a change makes it 5 and this instance records 5, so it does not
        // copy its own change back. Instances in other contexts still hold 4 and refresh at their
        // next sync or lock. The caller must have updated both the shared part and the instance.
        const uint32_t version = __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
        __atomic_store_n(&sampler->header.version_seen, version, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&shared->header.mutex);
}

// Compares versions without the mutex, which keeps the usual unchanged case cheap. The acquire
// load pairs with the release increment in gles_sampler_unlock.
void gles_sampler_sync(gles_sampler *sampler)
{
    gles_sampler_shared *shared = gles_sampler_get_shared(sampler);
    if (shared == nullptr || __atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE) ==
                                 __atomic_load_n(&sampler->header.version_seen, __ATOMIC_RELAXED))
        return;
    // The lock does the refresh; unlocking with 0 leaves the version alone.
    gles_sampler_lock(sampler, nullptr);
    gles_sampler_unlock(sampler, 0);
}

gles_sampler *gles_sampler_get_unit(gles_context *ctx, uint32_t unit)
{
    gles_sampler_state *state = ctx->sampler_state;
    if (ctx->api_kind != GLES_API_GLES2 || state == nullptr || unit >= state->unit_count)
        return nullptr;
    // No reference is added: the pointer is borrowed from the slot and lasts only while something
    // else holds the instance.
    return state->units[unit];
}

// Goes through the texture kinds as well, because one unit can have a texture bound for each kind
// and the sampler applies to them all.
void gles_sampler_revalidate_units(gles_context *ctx, gles_sampler *sampler)
{
    for (uint32_t kind = 0; kind < GLES_TEXTURE_KIND_COUNT; kind++) {
        for (uint32_t unit = 0; unit < ctx->sampler_state->unit_count; unit++) {
            if (!glesp_unit_bit(sampler, unit))
                continue;
            gles_texture *texture = gles_texture_get_bound(ctx, kind, unit);
            cobj_instance *view =
                texture != nullptr ? gles_texture_get_sampling_view(texture, 0, unit, nullptr, nullptr) : nullptr;
            // A unit without a texture or a sampling view keeps what it had.
            if (view != nullptr)
                gles_frame_set_unit_view(ctx, GLES_TEXTURE_UNIT_SLOT(kind, unit), view,
                                         kind == GLES_TEXTURE_KIND_EXTERNAL ? 1 : 0);
        }
    }
}

void gles_sampler_unbind_from_units(gles_object_instance *instance)
{
    auto *sampler = reinterpret_cast<gles_sampler *>(instance);
    gles_context *ctx = instance->context;
    gles_sampler_state *state = ctx->sampler_state;
    // The loop runs to the end because one sampler can sit on several units.
    for (uint32_t unit = state->unit_count; unit-- > 0;) {
        if (state->units[unit] != sampler)
            continue;
        // The slot is emptied first so that the refresh no longer finds this sampler on the unit.
        glesp_clear_unit(state, unit);
        gles_texture_unit_refresh(ctx, unit);
    }
}

// Only reserves names. The shared record and the instance are made by the first lookup of a name.
void gles_gen_samplers(gles_context *ctx, GLsizei count, GLuint *samplers)
{
    if (!gles_check_name_array(ctx, count, samplers, GLES_MESSAGE_NULL_OUTPUT))
        return;
    gles_namespace *ns = &ctx->share_group->samplers;
    pthread_mutex_lock(&ns->mutex);
    const bool made = gles_namespace_gen_names(ns, static_cast<uint32_t>(count), samplers);
    pthread_mutex_unlock(&ns->mutex);
    if (!made)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

void gles_delete_samplers(gles_context *ctx, GLsizei count, const GLuint *samplers)
{
    if (!gles_check_name_array(ctx, count, samplers, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_namespace *ns = &ctx->share_group->samplers;
    pthread_mutex_lock(&ns->mutex);
    for (GLsizei i = 0; i < count; i++) {
        auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, samplers[i]));
        if (shared == nullptr)
            continue;
        // The callback empties this context's units while the name is still in the namespace; the
        // name is removed afterwards.
        gles_shared_object_delete(shared, ctx, gles_sampler_unbind_from_units);
        (void)gles_namespace_delete_name(ns, samplers[i]);
    }
    pthread_mutex_unlock(&ns->mutex);
}

// A generated name that was never bound also answers GL_TRUE, since the lookup makes its object
// here.
GLboolean gles_is_sampler(gles_context *ctx, GLuint name)
{
    gles_namespace *ns = &ctx->share_group->samplers;
    gles_object_instance *cached = gles_name_cache_lookup(&ctx->sampler_state->name_cache, ns, name);
    if (cached != nullptr) {
        // The answer needs no reference, so the one from the cache is given back at once.
        gles_object_instance_release(cached);
        return GL_TRUE;
    }
    pthread_mutex_lock(&ns->mutex);
    // Asking about an unknown name is not a GL error, so reporting is off.
    gles_sampler *sampler = glesp_lookup_locked(ctx, name, false);
    pthread_mutex_unlock(&ns->mutex);
    if (sampler == nullptr)
        return GL_FALSE;
    gles_sampler_release(sampler);
    return GL_TRUE;
}

void gles_bind_sampler(gles_context *ctx, GLuint unit, GLuint name)
{
    gles_sampler_state *state = ctx->sampler_state;
    if (unit >= state->unit_count) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_TEXTURE_UNIT);
        return;
    }
    // Rebinding the same sampler is skipped only if it is neither deleted nor changed. The name
    // alone is not enough: after a deletion it may stand for a new object.
    gles_sampler *current = state->units[unit];
    gles_sampler_shared *bound = current != nullptr ? gles_sampler_get_shared(current) : nullptr;
    // Another context may be deleting the object: the flag is read atomically.
    if (bound != nullptr && bound->header.name == name &&
        (__atomic_load_n(&bound->header.flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) == 0 &&
        __atomic_load_n(&bound->header.version, __ATOMIC_ACQUIRE) ==
            __atomic_load_n(&current->header.version_seen, __ATOMIC_RELAXED))
        return;
    if (name == 0) {
        glesp_clear_unit(state, unit);
        gles_texture_unit_refresh(ctx, unit);
        return;
    }
    gles_sampler *sampler = gles_sampler_get(ctx, name);
    // The lookup has recorded the error, and the unit keeps its previous sampler.
    if (sampler == nullptr)
        return;
    // Brings the instance up to date before the unit refresh below uses it.
    gles_sampler_sync(sampler);
    if (sampler == current) {
        // The slot already owns a reference to this instance, so the one from the lookup is
        // surplus.
        gles_sampler_release(sampler);
    } else {
        glesp_clear_unit(state, unit);
        // The slot takes over the lookup's reference, which glesp_clear_unit later releases.
        state->units[unit] = sampler;
        glesp_set_unit_bit(sampler, unit, true);
    }
    gles_texture_unit_refresh(ctx, unit);
}

// Answers for the active texture unit, with 0 when there is no texture state or no sampler on that
// unit.
uint32_t gles_sampler_get_bound_name(gles_context *ctx)
{
    if (ctx->texture_state == nullptr)
        return 0;
    gles_sampler *sampler = gles_sampler_get_unit(ctx, ctx->texture_state->active_unit);
    gles_sampler_shared *shared = sampler != nullptr ? gles_sampler_get_shared(sampler) : nullptr;
    return shared != nullptr ? shared->header.name : 0;
}

void gles_sampler_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_namespace_set_object_label(&ctx->share_group->samplers, ctx, name, label, setter);
}

void gles_sampler_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                            gles_label_get_fn getter)
{
    gles_namespace_get_object_label(&ctx->share_group->samplers, ctx, name, buffer_size, length, label, getter);
}

uint32_t gles_sampler_share_group_init(gles_context *ctx, gles_share_group *group)
{
    uint32_t status = gles_namespace_init(ctx, &group->samplers);
    if (status != 0)
        return status;
    status = cmem_slab_init(&group->sampler_pool, ctx->device_context, sizeof(gles_sampler_shared),
                            glesp_sampler_record_flags);
    // Undoes the namespace, so a failed call leaves nothing for gles_sampler_share_group_term to
    // clean up.
    if (status != 0)
        gles_namespace_term(&group->samplers);
    return status;
}

void gles_sampler_share_group_term(gles_share_group *group)
{
    // The shared records live in the slab pool, so they have to be released before the pool ends.
    gles_namespace_for_each_object(&group->samplers, glesp_release_shared, nullptr);
    gles_namespace_term(&group->samplers);
    cmem_slab_term(&group->sampler_pool);
}

uint32_t gles_sampler_context_init(gles_context *ctx)
{
    auto *state = static_cast<gles_sampler_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_sampler_state)));
    if (state == nullptr)
        return 2;
    // Zeroing leaves each unit slot empty and the dirty byte clear.
    memset(state, 0, sizeof(*state));
    state->unit_count = GLES_TEXTURE_UNITS;
    gles_name_cache_init(&state->name_cache);
    ctx->sampler_state = state;
    return 0;
}

void gles_sampler_context_term(gles_context *ctx)
{
    gles_sampler_state *state = ctx->sampler_state;
    // Covers a context whose sampler state was never set up.
    if (state == nullptr)
        return;
    // Units and name cache let go first, then this context's instances are dropped from each
    // shared object in the group.
    for (uint32_t unit = state->unit_count; unit-- > 0;)
        glesp_clear_unit(state, unit);
    gles_name_cache_term(&state->name_cache);
    gles_namespace *ns = &ctx->share_group->samplers;
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(ns, glesp_detach_context, ctx);
    pthread_mutex_unlock(&ns->mutex);
    // Freed only now, because the steps above use the slots and the cache, and the instances'
    // descriptors point at the dirty byte.
    cmem_heap_free(state);
    ctx->sampler_state = nullptr;
}
