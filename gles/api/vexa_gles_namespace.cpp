// Name spaces: names handed out, bound and deleted, with the generation
// that tells the contexts' name caches when a small name changed.

#include "gles/api/vexa_gles_namespace.h"

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "memory/vexa_cmem_registry.h"

namespace {

const uint64_t glesp_node_heap_flags = CMEM_CHANNEL_FLAGS(23);

uintptr_t glesp_key(uint32_t name)
{
    return static_cast<uintptr_t>(name);
}

void glesp_bump_generation(gles_namespace *ns, uint32_t name)
{
    // Only names 1 to 1023 have cache slots: changing 1023 makes each context drop its cache at
    // its next lookup, changing 1024 costs them nothing. Atomic because lookups read it without
    // the mutex.
    if (name < GLES_NAME_CACHE_SLOTS)
        __atomic_fetch_add(&ns->generation, 1u, __ATOMIC_RELEASE);
}

// The smallest name above the highest one not in use, wrapping past
// 0xFFFFFFFF to 1; 0 once every name is taken.
uint32_t glesp_next_new_name(gles_namespace *ns)
{
    // 0xFFFFFFFF + 1 wraps to 0, which is no valid name. Before the first wrap the names above
    // highest_name are unused, so no search is needed; afterwards each candidate has to be checked
    // against the map.
    uint32_t candidate = ns->highest_name + 1;
    if (candidate == 0) {
        ns->wrapped = 1;
        candidate = 1;
    }
    if (!ns->wrapped)
        return candidate;
    for (uint64_t tried = 0; tried < 0xFFFFFFFFull; ++tried) {
        if (!cutils_ptrdict_contains(&ns->name_map, glesp_key(candidate)))
            return candidate;
        candidate = candidate == 0xFFFFFFFFu ? 1 : candidate + 1;
    }
    return 0;
}

} // namespace

void *gles_namespace_get_object(gles_namespace *ns, uint32_t name)
{
    void *value = nullptr;
    if (name == 0 || cutils_ptrdict_get(&ns->name_map, glesp_key(name), &value) != 0)
        return nullptr;
    return value;
}

void *gles_namespace_alloc_callback(void *heap, size_t size)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(heap), size);
}

uint32_t gles_namespace_init(gles_context *ctx, gles_namespace *ns)
{
    if (pthread_mutex_init(&ns->mutex, nullptr) != 0)
        return 2;
    // The heap comes before the two dictionaries that allocate their nodes from it;
    // gles_namespace_term takes them down in the reverse order.
    uint32_t status = cmem_heap_init(&ns->node_heap, ctx->device_context, 12, glesp_node_heap_flags);
    if (status != 0) {
        pthread_mutex_destroy(&ns->mutex);
        return status;
    }
    cutils_ptrdict_init(&ns->name_map, &ns->node_heap, gles_namespace_alloc_callback, cmem_heap_free);
    cutils_ptrdict_init(&ns->free_names, &ns->node_heap, gles_namespace_alloc_callback, cmem_heap_free);
    ns->highest_name = 0;
    ns->wrapped = 0;
    ns->generation = 0;
    return 0;
}

void gles_namespace_term(gles_namespace *ns)
{
    cutils_ptrdict_term(&ns->free_names);
    cutils_ptrdict_term(&ns->name_map);
    cmem_heap_term(&ns->node_heap);
    pthread_mutex_destroy(&ns->mutex);
}

bool gles_namespace_gen_names(gles_namespace *ns, uint32_t count, uint32_t *names)
{
    uint32_t collected = 0;
    cutils_ptrdict_iter iter;
    // Deleted names are reused first, then new ones follow. With 7 and 3 free, highest_name 9 and
    // a count of 4, names becomes 7, 3, 10, 11 and highest_name 11. The names are collected before
    // any is removed, so free_names does not change under the iterator.
    cutils_ptrdict_iter_init(&iter, &ns->free_names);
    uintptr_t key = 0;
    void *value = nullptr;
    while (collected < count && cutils_ptrdict_iter_next(&iter, &key, &value) == 0)
        names[collected++] = static_cast<uint32_t>(key);

    uint32_t entered = 0;
    bool ok = true;
    for (; entered < collected; ++entered) {
        (void)cutils_ptrdict_remove(&ns->free_names, glesp_key(names[entered]), nullptr);
        // The null value reserves the name until gles_namespace_set_object binds an object to it.
        if (cutils_ptrdict_insert(&ns->name_map, glesp_key(names[entered]), nullptr) != 0) {
            ok = false;
            break;
        }
    }
    // The highest name moves only once the whole call has succeeded, so that
    // a failure hands the new names out again next time.
    uint32_t highest = ns->highest_name;
    uint8_t wrapped = ns->wrapped;
    while (ok && entered < count) {
        uint32_t candidate = glesp_next_new_name(ns);
        if (candidate == 0 || cutils_ptrdict_insert(&ns->name_map, glesp_key(candidate), nullptr) != 0) {
            ok = false;
            break;
        }
        // Moved at once, because the next candidate is counted from it; the saved value returns on
        // failure.
        ns->highest_name = candidate;
        names[entered++] = candidate;
    }
    if (ok)
        return true;
    for (uint32_t i = 0; i < entered; ++i)
        (void)cutils_ptrdict_remove(&ns->name_map, glesp_key(names[i]), nullptr);
    ns->highest_name = highest;
    ns->wrapped = wrapped;
    return false;
}

bool gles_namespace_delete_name(gles_namespace *ns, uint32_t name)
{
    // The object is neither released nor handed back here, so a caller that still needs it has to
    // fetch it before this call.
    if (name == 0 || cutils_ptrdict_remove(&ns->name_map, glesp_key(name), nullptr) != 0)
        return false;
    (void)cutils_ptrdict_insert(&ns->free_names, glesp_key(name), nullptr);
    glesp_bump_generation(ns, name);
    return true;
}

bool gles_namespace_set_object(gles_namespace *ns, uint32_t name, gles_shared_object *object)
{
    // Names that were never generated are accepted too. Nothing is retained here, so a reference
    // the map is to hold has to come from the caller.
    if (name == 0 || cutils_ptrdict_insert(&ns->name_map, glesp_key(name), object) != 0)
        return false;
    (void)cutils_ptrdict_remove(&ns->free_names, glesp_key(name), nullptr);
    // Keeps new names above the bound ones until the first wrap: binding 20 when the highest is 9
    // makes 21 the next new name.
    if (name > ns->highest_name)
        ns->highest_name = name;
    glesp_bump_generation(ns, name);
    return true;
}

bool gles_namespace_is_name_used(gles_namespace *ns, uint32_t name)
{
    // True also for a name that is only generated, where gles_namespace_get_object gives NULL.
    return name != 0 && cutils_ptrdict_contains(&ns->name_map, glesp_key(name));
}

void gles_namespace_gen_for_entry(gles_context *ctx, gles_namespace *ns, int32_t n, uint32_t *names)
{
    // The check has to come first: a count of -1 would turn into 4294967295 in the cast below.
    if (!gles_check_name_array(ctx, n, names, GLES_MESSAGE_NULL_OUTPUT))
        return;
    pthread_mutex_lock(&ns->mutex);
    bool made = gles_namespace_gen_names(ns, static_cast<uint32_t>(n), names);
    pthread_mutex_unlock(&ns->mutex);
    if (!made)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

void gles_namespace_for_each_object(gles_namespace *ns, gles_namespace_object_fn fn, void *data)
{
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &ns->name_map);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        // Names that are only generated have no object to visit. The caller holds the mutex, which
        // is not recursive, so fn must not lock it.
        if (value != nullptr)
            fn(static_cast<gles_shared_object *>(value), data);
    }
}

void gles_namespace_set_object_label(gles_namespace *ns, gles_context *ctx, uint32_t name, const void *label,
                                     gles_label_set_fn setter)
{
    // The lock is held across the callback so that the slot stays valid while it is changed. A
    // null slot is passed on as well, since gles_label_replace then reports the name and frees the
    // label.
    pthread_mutex_lock(&ns->mutex);
    auto *object = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    setter(ctx, object != nullptr ? &object->label : nullptr, label);
    pthread_mutex_unlock(&ns->mutex);
}

void gles_namespace_get_object_label(gles_namespace *ns, gles_context *ctx, uint32_t name, int32_t buffer_size,
                                     int32_t *length, char *label, gles_label_get_fn getter)
{
    // Copying under the lock keeps another context from freeing the string halfway through.
    pthread_mutex_lock(&ns->mutex);
    auto *object = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    getter(ctx, object != nullptr ? &object->label : nullptr, buffer_size, length, label);
    pthread_mutex_unlock(&ns->mutex);
}
