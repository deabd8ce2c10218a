#ifndef VEXA_GFX_PROGRAM_CACHE_H
#define VEXA_GFX_PROGRAM_CACHE_H

// The internal program cache of a backend context: the driver's own
// programs, built once per context and handed to every later user. Entries
// are keyed by an identifier the user chooses and live until the context
// goes.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "gfx/core/vexa_gfx_linear.h"

struct gfx_backend_context;
struct gfx_internal_program_cache;
struct gfx_program_variant;

struct gfx_internal_program_cache_ops {
    void (*destroy)(gfx_internal_program_cache *cache);
    void (*destroy_and_delete)(gfx_internal_program_cache *cache);
    gfx_program_variant *(*lookup)(gfx_internal_program_cache *cache, uintptr_t id);
    uint32_t (*get_from_source)(gfx_internal_program_cache *cache, uintptr_t id, const char *text, uint32_t stage,
                                gfx_program_variant **out);
    // `record` is a parsed binary root (cmpbe_chunk_VBS2).
    uint32_t (*get_from_record)(gfx_internal_program_cache *cache, uintptr_t id, const void *record, uint32_t stage,
                                gfx_program_variant **out);
};

struct gfx_internal_program_cache {
    const gfx_internal_program_cache_ops *ops;
    gfx_backend_context *context;
    cutils_ptrdict dict;   // identifier -> first entry of its chain
    pthread_mutex_t mutex; // the dictionary and the allocator
    uint8_t dict_initialised;
    uint8_t mutex_initialised;
    gfx_linear_allocator allocator; // every entry's state and GPU data
};

// On zeroed memory: the operations, an empty dictionary and allocator.
void gfx_internal_program_cache_construct(gfx_internal_program_cache *cache);
uint32_t gfx_internal_program_cache_init(gfx_internal_program_cache *cache, gfx_backend_context *context);
gfx_program_variant *gfx_internal_program_cache_lookup(gfx_internal_program_cache *cache, uintptr_t id);
uint32_t gfx_internal_program_cache_get_from_source(gfx_internal_program_cache *cache, uintptr_t id, const char *text,
                                                    uint32_t stage, gfx_program_variant **out);
uint32_t gfx_internal_program_cache_get_from_record(gfx_internal_program_cache *cache, uintptr_t id, const void *record,
                                                    uint32_t stage, gfx_program_variant **out);

#endif
