// Texture names, targets, units and bindings: the target-to-kind rule, the
// context's table of bound textures with its default textures, the active
// unit, glGen/Is/Bind/DeleteTextures, and the texture part of contexts and
// share groups.

#include <string.h>

#include <GLES3/gl32.h>
// Has to come before gl2ext.h, which declares the extension prototypes only when this macro is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Channel of the texture records: "GLES Host Memory".
const uint64_t glesp_texture_record_flags = CMEM_CHANNEL_FLAGS(23);
const uint32_t glesp_level_heap_log2_chunk = 8;

// The usage bits each kind requires of the caller's mask.
const uint32_t glesp_required_bits[GLES_TEXTURE_KIND_COUNT] = {0x12, 0x12, 0x18, 0x14, 0x14, 0x22, 0x24, 0x14, 0x40};

// Keeps the texture's own record of the units it is bound to in step with the binding table. Unit
// 37, for example, lands in word 37 / 32 = 1 at bit 37 % 32 = 5, mask 0x20.
void glesp_set_unit_bit(gles_texture *texture, uint32_t unit, bool on)
{
    uint32_t bit = 1u << (unit % 32);
    if (on)
        texture->bound_units[unit / 32] |= bit;
    else
        texture->bound_units[unit / 32] &= ~bit;
}

// Empties a unit slot while the context goes (no default to put back).
void glesp_clear_slot(gles_texture_state *state, uint32_t kind, uint32_t unit)
{
    gles_texture *texture = state->bindings[kind][unit];
    state->bindings[kind][unit] = nullptr;
    if (texture == nullptr)
        return;
    // The bit is cleared while the slot's reference still holds the texture, since the release
    // after it may free the record.
    glesp_set_unit_bit(texture, unit, false);
    gles_object_instance_release(&texture->header);
}

// Ends a default texture: its instance leaves the shared texture's list,
// then the binding table's reference and the shared texture's go.
void glesp_release_default(gles_context *ctx, uint32_t kind)
{
    gles_texture_state *state = ctx->texture_state;
    gles_texture *texture = state->bindings[kind][GLES_TEXTURE_DEFAULT_SLOT];
    state->bindings[kind][GLES_TEXTURE_DEFAULT_SLOT] = nullptr;
    if (texture == nullptr)
        return;
    gles_shared_object *shared = texture->header.shared;
    // Dropping the instance may take away the reference that kept the shared texture alive, so one
    // is held across the calls and let go last.
    gles_shared_object_retain(shared);
    gles_shared_object_drop_instance(shared, ctx);
    gles_object_instance_release(&texture->header);
    gles_shared_object_release(shared);
}

// The second argument is a count, not a kind: a failure while making kind 3 passes 3, and kinds 2,
// 1 and 0 are undone in that order. With 0 the loop does not run.
void glesp_terminate_kinds(gles_context *ctx, uint32_t kinds)
{
    gles_texture_state *state = ctx->texture_state;
    for (uint32_t kind = kinds; kind-- > 0;) {
        for (uint32_t unit = state->unit_count; unit-- > 0;)
            glesp_clear_slot(state, kind, unit);
        gles_frame_release_deferred_if_idle(ctx);
        glesp_release_default(ctx, kind);
    }
}

// The default texture of a kind (name 0) in every unit slot and slot 96.
bool glesp_make_default(gles_context *ctx, uint32_t kind)
{
    gles_texture_state *state = ctx->texture_state;
    // Name 0 is not entered in the share group's namespace, so this texture is found only through
    // the binding table of its context.
    gles_texture_shared *shared = gles_texture_shared_create(ctx, kind, 0);
    if (shared == nullptr)
        return false;
    // The instance is looked up or made under the namespace mutex, as in
    // gles_texture_get_or_create and gles_texture_lookup.
    pthread_mutex_lock(&ctx->share_group->textures.mutex);
    gles_object_instance *instance = gles_shared_object_get_instance(&shared->header, ctx, gles_texture_create);
    pthread_mutex_unlock(&ctx->share_group->textures.mutex);
    // Up to here nothing has been written to the binding table, so a failed kind leaves no slot
    // that the caller would have to clear.
    if (instance == nullptr) {
        gles_shared_object_release(&shared->header);
        return false;
    }
    auto *texture = reinterpret_cast<gles_texture *>(instance);
    // The creator's reference becomes slot 96's; each unit takes one more.
    state->bindings[kind][GLES_TEXTURE_DEFAULT_SLOT] = texture;
    // With the default slot's own, the table now holds unit_count + 1 references on this texture.
    // Unbinding a unit gives back exactly one.
    for (uint32_t unit = 0; unit < state->unit_count; unit++) {
        gles_object_instance_retain(instance);
        state->bindings[kind][unit] = texture;
        glesp_set_unit_bit(texture, unit, true);
    }
    // The instance holds the shared texture from here.
    gles_shared_object_release(&shared->header);
    return true;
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

// Turns a GL target into a table kind and checks that the caller's usage mask allows it. On
// failure the kind is left at -1 and false is returned without a GL error, so the caller picks the
// error. The face argument may be null; otherwise it gets 0 unless the target names a single cube
// face.
bool gles_texture_target_to_kind(gles_context *ctx, uint32_t usage, uint32_t target, int32_t *kind, uint32_t *face)
{
    if (face != nullptr)
        *face = 0;
    *kind = -1;
    uint32_t k;
    if (target == GL_TEXTURE_2D) {
        k = GLES_TEXTURE_KIND_2D;
    } else if (target >= GL_TEXTURE_CUBE_MAP && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
        // The binding query enum 0x8514 lies between GL_TEXTURE_CUBE_MAP (0x8513) and the first
        // face (0x8515), so the range test lets it through and it has to be refused by hand.
        if (target == GL_TEXTURE_BINDING_CUBE_MAP)
            return false;
        if (target == GL_TEXTURE_CUBE_MAP) {
            // The whole cube and its single faces exclude each other: a caller that works on faces
            // may not name the cube, and one that does not may not name a face.
            if ((usage & GLES_TEXTURE_USE_FACES) != 0)
                return false;
        } else {
            if ((usage & GLES_TEXTURE_USE_FACES) == 0)
                return false;
            // The six face enums are consecutive, so GL_TEXTURE_CUBE_MAP_NEGATIVE_X (0x8516) gives
            // face 1 and GL_TEXTURE_CUBE_MAP_NEGATIVE_Z gives face 5.
            if (face != nullptr)
                *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
            usage |= GLES_TEXTURE_USE_2D;
        }
        k = GLES_TEXTURE_KIND_CUBE_MAP;
    } else if (target == GL_TEXTURE_EXTERNAL_OES) {
        k = GLES_TEXTURE_KIND_EXTERNAL;
    } else if (ctx->api_kind != GLES_API_GLES2) {
        // Every target tested below this point exists only for GLES_API_GLES2 contexts. The 2D,
        // cube map and external targets above are open to the other API too.
        return false;
    } else if (target == GL_TEXTURE_3D) {
        k = GLES_TEXTURE_KIND_3D;
    } else if (target == GL_TEXTURE_2D_ARRAY) {
        k = GLES_TEXTURE_KIND_2D_ARRAY;
    } else if (target == GL_TEXTURE_BUFFER) {
        k = GLES_TEXTURE_KIND_BUFFER;
    } else if (target == GL_TEXTURE_CUBE_MAP_ARRAY) {
        if ((usage & GLES_TEXTURE_USE_FACES) != 0)
            return false;
        k = GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    } else if (target == GL_TEXTURE_2D_MULTISAMPLE) {
        k = GLES_TEXTURE_KIND_2D_MULTISAMPLE;
    } else if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        k = GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY;
    } else {
        return false;
    }
    // All bits of the kind's entry must be present, not just one: an entry of 0x12 fails for a
    // mask that has 0x10 but lacks 0x02.
    if ((usage & glesp_required_bits[k]) != glesp_required_bits[k])
        return false;
    *kind = static_cast<int32_t>(k);
    return true;
}

// Returns 1 only if the active unit really changed. A bad enum and a repeat of the current unit
// both give 0, so gles1_active_texture reselects its matrix stack only when it has to.
uint32_t gles_set_active_texture(gles_context *ctx, uint32_t texture)
{
    gles_texture_state *state = ctx->texture_state;
    // The subtraction is unsigned, so an enum below GL_TEXTURE0 wraps to a huge number and fails
    // the same range test as one that is too high. GL_TEXTURE3 gives 3.
    const uint32_t unit = texture - GL_TEXTURE0;
    if (unit >= state->unit_count) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_TEXTURE_MESSAGE_BAD_TEXTURE);
        return 0;
    }
    if (unit == state->active_unit)
        return 0;
    state->active_unit = static_cast<uint8_t>(unit);
    return 1;
}

void gles_active_texture(gles_context *ctx, GLenum texture)
{
    (void)gles_set_active_texture(ctx, texture);
}

void gles1_active_texture(gles_context *ctx, GLenum texture)
{
    // The texture matrix stack in use follows the active unit.
    if (gles_set_active_texture(ctx, texture) != 0)
        gles1_matrix_select_current(ctx);
}

uint32_t gles_get_active_texture_unit(gles_context *ctx)
{
    return ctx->texture_state != nullptr ? ctx->texture_state->active_unit : 0;
}

// Returns the slot's pointer without adding a reference, so it holds only as long as the slot
// keeps the texture. The kind and unit are not checked and the context must have its texture
// state.
gles_texture *gles_texture_get_bound(gles_context *ctx, gles_texture_kind kind, uint32_t unit)
{
    return ctx->texture_state->bindings[kind][unit];
}

uint32_t gles_texture_get_bound_name(gles_context *ctx, gles_texture_kind kind)
{
    gles_texture_state *state = ctx->texture_state;
    if (state == nullptr || kind >= GLES_TEXTURE_KIND_COUNT)
        return 0;
    gles_texture *texture = state->bindings[kind][state->active_unit];
    // A default texture was created with name 0, so it reads the same here as an empty slot.
    return texture != nullptr && texture->header.shared != nullptr ? texture->header.shared->name : 0;
}

// The index is a texture kind, not a GL target enum. A value outside the table gives 0.
uint32_t gles_texture_get_binding_name(gles_context *ctx, uint32_t target_index)
{
    return gles_texture_get_bound_name(ctx, target_index);
}

gles_texture *gles_texture_get_bound_buffer_texture(gles_context *ctx)
{
    gles_texture_state *state = ctx->texture_state;
    return state->bindings[GLES_TEXTURE_KIND_BUFFER][state->active_unit];
}

// Uses up one reference of the caller's, either at once or by handing it to the frame, so the
// caller must not touch the texture afterwards unless it holds another.
void gles_texture_release(gles_context *ctx, gles_texture *texture)
{
    if (texture == nullptr)
        return;
    // Recorded GPU work may still use a texture the name cache does not hold.
    if (texture->header.cached != 0)
        gles_object_instance_release(&texture->header);
    else
        gles_frame_defer_release(ctx, &texture->header);
}

// Takes over the caller's reference on the new texture: it becomes the slot's, and callers that
// need their own must retain first. The reference the slot held on the old texture is given up at
// the end.
void gles_texture_bind_unit(gles_context *ctx, gles_texture_kind kind, uint32_t unit, gles_texture *texture)
{
    gles_texture_state *state = ctx->texture_state;
    gles_texture *old = state->bindings[kind][unit];
    // Clearing comes before setting, so the bit still ends up set if the old and the new texture
    // are the same.
    if (old != nullptr)
        glesp_set_unit_bit(old, unit, false);
    glesp_set_unit_bit(texture, unit, true);
    state->bindings[kind][unit] = texture;
    state->dirty = 1;
    // The slot samples the new texture's view once it has one, with the
    // texture's own descriptor unless a sampler object is bound there.
    uint8_t own_sampler = 1;
    cobj_instance *view = gles_texture_get_sampling_view(texture, 0, unit, nullptr, &own_sampler);
    const uint32_t slot = GLES_TEXTURE_UNIT_SLOT(kind, unit);
    if (view != nullptr)
        gles_frame_set_unit_view(ctx, slot, view, kind == GLES_TEXTURE_KIND_EXTERNAL ? 1 : 0);
    if (own_sampler != 0)
        gles_frame_set_unit_sampler(ctx, slot, texture->sampler_desc);
    // The old texture goes last, when the table and the unit bits no longer refer to it for this
    // unit.
    gles_texture_release(ctx, old);
}

// Finds or makes the shared texture of a name, then this context's instance of it, all under the
// namespace mutex so that two contexts cannot both create the name. The result carries a reference
// for the caller; on null the GL error is already set.
gles_texture *gles_texture_get_or_create(gles_context *ctx, gles_texture_kind kind, uint32_t name,
                                         gles_name_cache *cache, gles_namespace *ns)
{
    pthread_mutex_lock(&ns->mutex);
    auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    if (shared == nullptr) {
        gles_texture_shared *created = gles_texture_shared_create(ctx, kind, name);
        if (created == nullptr) {
            pthread_mutex_unlock(&ns->mutex);
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // Read before the insertion, because the cache is moved on only if it was level with the
        // namespace until then: with the namespace at 7, a cache at 7 goes to 8 while one at 6
        // stays behind.
        const uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
        // On success the creator's reference passes to the namespace, which is why only the
        // failing branch releases it.
        if (!gles_namespace_set_object(ns, name, &created->header)) {
            gles_shared_object_release(&created->header);
            pthread_mutex_unlock(&ns->mutex);
            gles_set_error_from_status(ctx, 2);
            return nullptr;
        }
        // This context's own creation does not flush its cache.
        if (name < GLES_NAME_CACHE_SLOTS && cache->generation == generation)
            cache->generation = generation + 1;
        shared = &created->header;
    }
    gles_object_instance *instance = gles_shared_object_get_instance(shared, ctx, gles_texture_create);
    // A shared texture created just above stays in the namespace when only the instance fails, so
    // a later bind of the name finds it and tries the instance again.
    if (instance == nullptr) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    gles_name_cache_fill(cache, instance);
    pthread_mutex_unlock(&ns->mutex);
    return reinterpret_cast<gles_texture *>(instance);
}

void gles_bind_texture(gles_context *ctx, GLenum target, GLuint name)
{
    int32_t kind = -1;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_BIND, target, &kind, nullptr)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_texture_state *state = ctx->texture_state;
    const uint32_t unit = state->active_unit;
    gles_texture *old = state->bindings[kind][unit];
    gles_texture_shared *old_shared = gles_texture_get_shared(old);
    // Binding what is already bound costs nothing if the instance is up to date. EGL image
    // textures are kept out of this shortcut and always go on to the sync below.
    if (old_shared != nullptr && old_shared->header.name == name &&
        (__atomic_load_n(&old_shared->header.flags, __ATOMIC_ACQUIRE) & GLES_TEXTURE_FLAG_EGL_IMAGE) == 0 &&
        __atomic_load_n(&old_shared->header.version, __ATOMIC_ACQUIRE) ==
            __atomic_load_n(&old->header.version_seen, __ATOMIC_RELAXED))
        return;
    gles_texture *texture;
    if (name == 0) {
        texture = state->bindings[kind][GLES_TEXTURE_DEFAULT_SLOT];
        // gles_texture_bind_unit uses up a reference, and the default slot has to keep its own.
        gles_object_instance_retain(&texture->header);
    } else {
        gles_namespace *ns = &ctx->share_group->textures;
        texture = reinterpret_cast<gles_texture *>(gles_name_cache_lookup(&state->name_cache, ns, name));
        if (texture == nullptr)
            texture = gles_texture_get_or_create(ctx, kind, name, &state->name_cache, ns);
        if (texture == nullptr)
            return;
        // The kind is fixed when a name is first bound, so a name first used as GL_TEXTURE_2D
        // cannot later be bound as GL_TEXTURE_3D. The reference from the lookup is given back
        // before the error.
        if (texture->kind != static_cast<uint32_t>(kind)) {
            gles_texture_release(ctx, texture);
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_TEXTURE_MESSAGE_TARGET_MISMATCH);
            return;
        }
    }
    // The instance is brought up to date before it enters the slot, so a failure leaves the old
    // binding as it was.
    if (gles_texture_sync_shared_state(texture) == 0) {
        gles_texture_release(ctx, texture);
        gles_set_error_from_status(ctx, 2);
        return;
    }
    // The slot already owns a reference on this texture, so the one from the lookup is surplus.
    // The sync above was all that was needed.
    if (texture == old) {
        gles_texture_release(ctx, texture);
        return;
    }
    gles_texture_bind_unit(ctx, kind, unit, texture);
}

void gles_gen_textures(gles_context *ctx, GLsizei n, GLuint *textures)
{
    if (n < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_TEXTURE_MESSAGE_NEGATIVE_N);
        return;
    }
    // Tested before the pointer, so a null array is accepted when the count is 0.
    if (n == 0)
        return;
    if (textures == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_namespace *ns = &ctx->share_group->textures;
    pthread_mutex_lock(&ns->mutex);
    // Only reserves names. The texture itself is made by the first gles_bind_texture, and until
    // then gles_is_texture answers false for the name.
    const bool made = gles_namespace_gen_names(ns, static_cast<uint32_t>(n), textures);
    pthread_mutex_unlock(&ns->mutex);
    if (!made)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

GLboolean gles_is_texture(gles_context *ctx, GLuint texture)
{
    if (texture == 0)
        return GL_FALSE;
    gles_namespace *ns = &ctx->share_group->textures;
    pthread_mutex_lock(&ns->mutex);
    const bool found = gles_namespace_get_object(ns, texture) != nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return found ? GL_TRUE : GL_FALSE;
}

void gles_delete_textures(gles_context *ctx, GLsizei n, const GLuint *textures)
{
    if (n < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_TEXTURE_MESSAGE_NEGATIVE_N);
        return;
    }
    if (n == 0)
        return;
    if (textures == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return;
    }
    gles_namespace *ns = &ctx->share_group->textures;
    // Without this, the name cache could still hand out an instance for a name that is about to be
    // deleted.
    gles_name_cache_flush(&ctx->texture_state->name_cache, 1);
    pthread_mutex_lock(&ns->mutex);
    for (GLsizei i = 0; i < n; i++) {
        const uint32_t name = textures[i];
        auto *shared = name != 0 ? static_cast<gles_texture_shared *>(gles_namespace_get_object(ns, name)) : nullptr;
        if (shared == nullptr) {
            // A name that was generated but never bound has no texture behind it; only the name is
            // given back.
            gles_namespace_delete_name(ns, name);
            continue;
        }
        pthread_mutex_lock(&shared->header.mutex);
        const bool pbuffer = (shared->header.flags & GLES_TEXTURE_FLAG_PBUFFER) != 0;
        // The flag is cleared before the references go, because gles_texture_shared_destroy calls
        // the EGL hook when it still finds it. That way the hook runs once, from the call below.
        if (pbuffer)
            __atomic_fetch_and(&shared->header.flags, ~(GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED),
                               __ATOMIC_RELEASE);
        // Another context may still have this texture bound under the same name. The new version
        // makes the equal-version shortcut in gles_bind_texture fail there, so the name is looked
        // up again.
        __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
        pthread_mutex_unlock(&shared->header.mutex);
        gles_shared_object_delete(&shared->header, ctx, gles_texture_unbind_all);
        gles_namespace_delete_name(ns, name);
        if (pbuffer && eglp_release_tex_image_binding != nullptr) {
            // The hook is called without the namespace mutex. The name is already gone and the
            // loop carries no object pointer over to the next round, so other contexts may change
            // the namespace meanwhile.
            pthread_mutex_unlock(&ns->mutex);
            eglp_release_tex_image_binding(name, ctx->share_group);
            pthread_mutex_lock(&ns->mutex);
        }
    }
    pthread_mutex_unlock(&ns->mutex);
    gles_frame_release_deferred_if_idle(ctx);
}

// Run for an instance whose texture is being deleted. It puts the default texture back in each
// unit that held it, then clears it from the image units and the bound framebuffers.
void gles_texture_unbind_all(gles_object_instance *instance)
{
    auto *texture = reinterpret_cast<gles_texture *>(instance);
    gles_context *ctx = instance->context;
    gles_texture_state *state = ctx->texture_state;
    const uint32_t kind = texture->kind;
    gles_texture *fallback = state->bindings[kind][GLES_TEXTURE_DEFAULT_SLOT];
    // Scanning one kind is enough, since gles_bind_texture refuses a texture whose kind differs
    // from the slot's.
    for (uint32_t unit = 0; unit < state->unit_count; unit++) {
        if (state->bindings[kind][unit] != texture)
            continue;
        // One reference per slot, as each gles_texture_bind_unit call uses one up.
        gles_object_instance_retain(&fallback->header);
        gles_texture_bind_unit(ctx, kind, unit, fallback);
    }
    gles_image_units_reset_texture(ctx, texture);
    gles_fb_detach_texture_from_bound(ctx, &texture->fb_object);
}

uint32_t gles_texture_context_init(gles_context *ctx)
{
    auto *state = static_cast<gles_texture_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_texture_state)));
    if (state == nullptr)
        return 3;
    memset(state, 0, sizeof(*state));
    state->unit_count = ctx->api_kind == GLES_API_GLES2 ? GLES_TEXTURE_UNITS : GLES1_TEXTURE_UNITS;
    gles_name_cache_init(&state->name_cache);
    // Set before the defaults are made, because glesp_make_default and gles_texture_create reach
    // the state through the context.
    ctx->texture_state = state;
    gles_image_units_init(ctx);
    for (uint32_t kind = 0; kind < GLES_TEXTURE_KIND_COUNT; kind++) {
        if (glesp_make_default(ctx, kind))
            continue;
        // The loop index equals the number of kinds finished so far, which is just what
        // glesp_terminate_kinds takes.
        glesp_terminate_kinds(ctx, kind);
        gles_frame_release_deferred_if_idle(ctx);
        cmem_heap_free(state);
        ctx->texture_state = nullptr;
        return 3;
    }
    return 0;
}

void gles_texture_context_term(gles_context *ctx)
{
    gles_texture_state *state = ctx->texture_state;
    if (state == nullptr)
        return;
    gles_draw_release_buffer_texture_views(ctx);
    gles_image_units_term(ctx);
    // Only the unit slots are emptied here. The default slots keep their textures until the named
    // instances are gone.
    for (uint32_t kind = GLES_TEXTURE_KIND_COUNT; kind-- > 0;) {
        for (uint32_t unit = state->unit_count; unit-- > 0;)
            glesp_clear_slot(state, kind, unit);
    }
    gles_name_cache_term(&state->name_cache);
    gles_namespace *ns = &ctx->share_group->textures;
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(ns, glesp_drop_context_instance, ctx);
    pthread_mutex_unlock(&ns->mutex);
    for (uint32_t kind = GLES_TEXTURE_KIND_COUNT; kind-- > 0;)
        glesp_release_default(ctx, kind);
    gles_frame_release_deferred_if_idle(ctx);
    // Freed after the defaults, since their release reads the binding table and each sampler
    // descriptor made by gles_texture_create points at the dirty field in this block.
    cmem_heap_free(state);
    ctx->texture_state = nullptr;
}

// Sets up the namespace, the two record pools and the heap for the level slot arrays. When one
// step fails, those before it are undone in reverse order and the failing status is returned.
uint32_t gles_texture_share_group_init(gles_context *ctx, gles_share_group *group)
{
    uint32_t status = gles_namespace_init(ctx, &group->textures);
    if (status != 0)
        return status;
    status = cmem_slab_init(&group->texture_pool, ctx->device_context, sizeof(gles_texture_shared),
                            glesp_texture_record_flags);
    if (status == 0) {
        status = cmem_slab_init(&group->level_storage_pool, ctx->device_context, sizeof(gles_level_storage),
                                glesp_texture_record_flags);
        if (status == 0) {
            status = cmem_heap_init(&group->level_heap, ctx->device_context, glesp_level_heap_log2_chunk,
                                    glesp_texture_record_flags);
            if (status == 0)
                return 0;
            cmem_slab_term(&group->level_storage_pool);
        }
        cmem_slab_term(&group->texture_pool);
    }
    gles_namespace_term(&group->textures);
    return status;
}

void gles_texture_share_group_term(gles_share_group *group)
{
    // Gives up the namespace's reference on each texture. This must precede the pool teardown,
    // because gles_texture_shared_destroy returns its records to those pools and its slot array to
    // the level heap.
    gles_namespace_for_each_object(&group->textures, glesp_release_shared, nullptr);
    gles_namespace_term(&group->textures);
    cmem_slab_term(&group->level_storage_pool);
    cmem_slab_term(&group->texture_pool);
    cmem_heap_term(&group->level_heap);
}
