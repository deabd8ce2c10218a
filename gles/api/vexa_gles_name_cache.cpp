// The per-context caches of instances for names 1..1023: served without
// the name space's mutex, dropped whole when a small name changes.

#include <string.h>

#include "gles/api/vexa_gles_namespace.h"

namespace {

// Empties every filled slot; the references go to the frame or at once.
void glesp_cache_drop(gles_name_cache *cache, bool deferred)
{
    // The count spares an empty cache the walk over 1023 slots; the countdown below restarts
    // either way.
    if (cache->cached_count != 0) {
        for (uint32_t name = 1; name < GLES_NAME_CACHE_SLOTS; ++name) {
            gles_object_instance *instance = cache->slots[name];
            if (instance == nullptr)
                continue;
            instance->cached = 0;
            cache->slots[name] = nullptr;
            if (deferred)
                gles_frame_defer_release(instance->context, instance);
            else
                gles_object_instance_release(instance);
        }
        cache->cached_count = 0;
    }
    cache->bypass_countdown = GLES_NAME_CACHE_BYPASS;
}

} // namespace

void gles_name_cache_init(gles_name_cache *cache)
{
    // Generation 0 matches a new name space, and a countdown of 0 lets caching start at once.
    memset(cache, 0, sizeof(*cache));
}

gles_object_instance *gles_name_cache_lookup(gles_name_cache *cache, gles_namespace *ns, uint32_t name)
{
    // Pairs with the release increment in glesp_bump_generation. A mismatch drops all slots, since
    // the number does not tell which name changed, and sends the caller to the slow lookup.
    uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
    if (generation != cache->generation) {
        glesp_cache_drop(cache, true);
        cache->generation = generation;
        return nullptr;
    }
    if (name == 0 || name >= GLES_NAME_CACHE_SLOTS)
        return nullptr;
    // After a flush the next 50 lookups of small names miss. The 50th brings the count to 0, so
    // the slow lookup behind it can already fill a slot.
    if (cache->bypass_countdown != 0) {
        --cache->bypass_countdown;
        return nullptr;
    }
    gles_object_instance *instance = cache->slots[name];
    // The caller gets a reference of its own, apart from the cache's.
    if (instance != nullptr)
        gles_object_instance_retain(instance);
    return instance;
}

void gles_name_cache_fill(gles_name_cache *cache, gles_object_instance *instance)
{
    uint32_t name = instance->shared != nullptr ? instance->shared->name : 0;
    // While the countdown runs nothing is stored, and a filled slot is kept, so its reference is
    // not overwritten.
    if (name == 0 || name >= GLES_NAME_CACHE_SLOTS || cache->bypass_countdown != 0 || cache->slots[name] != nullptr)
        return;
    gles_object_instance_retain(instance);
    instance->cached = 1;
    cache->slots[name] = instance;
    ++cache->cached_count;
}

void gles_name_cache_flush(gles_name_cache *cache, uint8_t deferred)
{
    glesp_cache_drop(cache, deferred != 0);
}

void gles_name_cache_term(gles_name_cache *cache)
{
    glesp_cache_drop(cache, false);
}
