// The internal program cache: built-in and generated programs of the
// driver, each built into GPU program state once per backend context.

#include <new>

#include <string.h>

#include "cutils/vexa_cutils_ptrdict_get.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/program/vexa_gfx_program_compile.h"

namespace {

// Keeps one built program per id in a pointer-keyed dictionary whose values are chains of entries.
// A cache is constructed, then initialised, then asked by lookup; on a miss a caller can build
// through get_from_source or get_from_record, which both end in gfxp_insert. Those two build even
// when the id is already present and then drop the new program for the cached one. One mutex
// guards the dictionary, the chains and the shared allocator during lookups and builds. Cached
// entries live until the cache is destroyed, so returned variants stay valid until then.
struct gfxp_cache_entry {
    uintptr_t id;
    gfxp_cache_entry *next; // of the same dictionary slot
    gfx_program_state state;
};

void gfxp_entry_release(gfx_backend_context *context, gfxp_cache_entry *entry)
{
    gfx_program_state_release(&entry->state);
    gfx_host_free(&context->host_allocator, entry);
}

// The chain head for `id` (NULL for none) and, when present, the entry.
gfxp_cache_entry *gfxp_find(gfx_internal_program_cache *cache, uintptr_t id, gfxp_cache_entry **head)
{
    void *value = nullptr;
    *head = cutils_ptrdict_get(&cache->dict, id, &value) == 0 ? static_cast<gfxp_cache_entry *>(value) : nullptr;
    for (gfxp_cache_entry *e = *head; e != nullptr; e = e->next)
        if (e->id == id)
            return e;
    return nullptr;
}

void gfxp_cache_destroy(gfx_internal_program_cache *cache)
{
    // The two flags let this run after a construct without init, or after an init that failed
    // halfway: the dictionary and the mutex are torn down only if they were set up.
    if (cache->dict_initialised) {
        cutils_ptrdict_iter it;
        cutils_ptrdict_iter_init(&it, &cache->dict);
        uintptr_t key = 0;
        void *value = nullptr;
        while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
            for (auto *e = static_cast<gfxp_cache_entry *>(value); e != nullptr;) {
                // Read before the release, which frees e.
                gfxp_cache_entry *next = e->next;
                gfxp_entry_release(cache->context, e);
                e = next;
            }
        }
        cutils_ptrdict_term(&cache->dict);
        cache->dict_initialised = 0;
    }
    if (cache->mutex_initialised) {
        pthread_mutex_destroy(&cache->mutex);
        cache->mutex_initialised = 0;
    }
    // Goes last, since the programs released above were built with this allocator.
    gfx_linear_allocator_term(&cache->allocator);
}

void gfxp_cache_destroy_and_delete(gfx_internal_program_cache *cache)
{
    gfx_backend_context *context = cache->context;
    gfxp_cache_destroy(cache);
    if (context != nullptr)
        gfx_host_free(&context->host_allocator, cache);
}

uint32_t gfxp_insert(gfx_internal_program_cache *cache, uintptr_t id, const cpom_stage_code *code,
                     gfx_linear_allocator *scratch, gfx_program_variant **out)
{
    gfx_backend_context *context = cache->context;
    auto *entry =
        static_cast<gfxp_cache_entry *>(gfx_host_alloc(&context->host_allocator, sizeof(gfxp_cache_entry), 8));
    if (entry == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Zeroing also ends the chain: next stays null when the entry becomes a new head.
    memset(entry, 0, sizeof *entry);
    entry->id = id;
    const cpom_stage_code *stages[GFX_PROGRAM_STAGES] = {};
    // The one stage goes in the slot of its own index and the others stay null.
    if (code->gpu_stage < GFX_PROGRAM_STAGES)
        stages[code->gpu_stage] = code;
    gfx_program_builder builder;
    memset(&builder, 0, sizeof builder);
    builder.context = context;
    builder.stages = stages;
    builder.mode = 1;

    // Builds through one cache are serialised: the cache's allocator is
    // shared by all of them.
    pthread_mutex_lock(&cache->mutex);
    uint32_t status = gfx_program_create_internal(&builder, &cache->allocator, scratch, &entry->state);
    if (status != 0) {
        pthread_mutex_unlock(&cache->mutex);
        gfx_host_free(&context->host_allocator, entry);
        return status;
    }
    gfxp_cache_entry *head = nullptr;
    gfxp_cache_entry *present = gfxp_find(cache, id, &head);
    if (present != nullptr) {
        // Another thread built it first: keep its program.
        gfxp_entry_release(context, entry);
        // The result below then comes from the cached entry, so callers of one id share one
        // variant.
        entry = present;
    } else if (head != nullptr) {
        // Linked in second place, so the dictionary's value stays the head and needs no update:
        // adding C to the chain A, B gives A, C, B.
        entry->next = head->next;
        head->next = entry;
    } else if ((status = cutils_ptrdict_insert(&cache->dict, id, entry)) != 0) {
        pthread_mutex_unlock(&cache->mutex);
        gfxp_entry_release(context, entry);
        return status;
    }
    // Done before the unlock, so no lookup can return the program ahead of this sync.
    gfx_linear_allocator_sync(&cache->allocator);
    pthread_mutex_unlock(&cache->mutex);
    *out = entry->state.variants;
    return GFX_STATUS_OK;
}

// Scratch memory of one build: host memory of the context only.
struct gfxp_scratch {
    explicit gfxp_scratch(gfx_backend_context *context)
    {
        gfx_linear_allocator_set_host_allocator(&allocator, &context->host_allocator, &context->host_allocator);
    }
    gfx_linear_allocator allocator;
};

// Filled by position, so the order must match the members of the ops structure.
const gfx_internal_program_cache_ops gfxp_cache_ops = {
    gfxp_cache_destroy,
    gfxp_cache_destroy_and_delete,
    gfx_internal_program_cache_lookup,
    gfx_internal_program_cache_get_from_source,
    gfx_internal_program_cache_get_from_record,
};

} // namespace

void gfx_internal_program_cache_construct(gfx_internal_program_cache *cache)
{
    cache->ops = &gfxp_cache_ops;
    cache->context = nullptr;
    memset(&cache->dict, 0, sizeof cache->dict);
    cache->dict_initialised = 0;
    cache->mutex_initialised = 0;
    // Built in place, as the cache's memory may be raw and the allocator's constructor must run
    // before init uses it.
    new (&cache->allocator) gfx_linear_allocator();
}

// Needs a constructed cache. A failure returns with the earlier steps still in place; each flag is
// set only after its step, so the destroy functions can tell what to undo.
uint32_t gfx_internal_program_cache_init(gfx_internal_program_cache *cache, gfx_backend_context *context)
{
    cache->context = context;
    uint32_t status =
        gfx_linear_allocator_init(&cache->allocator, context, &context->host_allocator, &context->host_allocator, 1);
    if (status != 0)
        return status;
    cutils_ptrdict_init(&cache->dict, context, gfx_host_alloc_with_owner, gfx_host_free_with_owner);
    cache->dict_initialised = 1;
    if (pthread_mutex_init(&cache->mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    cache->mutex_initialised = 1;
    return GFX_STATUS_OK;
}

gfx_program_variant *gfx_internal_program_cache_lookup(gfx_internal_program_cache *cache, uintptr_t id)
{
    // The chain walk of gfxp_find without its head: this runs on every
    // request for an internal program.
    void *value = nullptr;
    // Held across the chain walk too, because gfxp_insert can change the links of a chain.
    pthread_mutex_lock(&cache->mutex);
    auto *entry =
        cutils_ptrdict_get_inline(&cache->dict, id, &value) == 0 ? static_cast<gfxp_cache_entry *>(value) : nullptr;
    while (entry != nullptr && entry->id != id)
        entry = entry->next;
    // Null on a miss; nothing is built here.
    gfx_program_variant *found = entry != nullptr ? entry->state.variants : nullptr;
    pthread_mutex_unlock(&cache->mutex);
    return found;
}

uint32_t gfx_internal_program_cache_get_from_source(gfx_internal_program_cache *cache, uintptr_t id, const char *text,
                                                    uint32_t stage, gfx_program_variant **out)
{
    // Has to outlive gfxp_insert, because the code is compiled with this allocator and the build
    // still takes it as input.
    gfxp_scratch scratch(cache->context);
    cpom_stage_code code;
    cpom_stage_code_init_none(&code);
    uint32_t status =
        gfx_program_compile_internal_shader(text, strlen(text), uint8_t(stage), &scratch.allocator, &code);
    if (status != 0)
        return status;
    return gfxp_insert(cache, id, &code, &scratch.allocator, out);
}

uint32_t gfx_internal_program_cache_get_from_record(gfx_internal_program_cache *cache, uintptr_t id, const void *record,
                                                    uint32_t stage, gfx_program_variant **out)
{
    gfxp_scratch scratch(cache->context);
    cpom_stage_code code;
    // The record is handed over in parsed form with size 0, so there is no compile step; the
    // scratch allocator serves the build alone.
    cpom_stage_code_init(&code, uint8_t(stage), record, 0, GFX_FORM_PARSED);
    return gfxp_insert(cache, id, &code, &scratch.allocator, out);
}
