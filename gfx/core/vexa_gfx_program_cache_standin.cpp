// Stand-in internal program cache until program building lands: it keeps no
// entry, finds nothing and cannot build a program.

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_program_cache.h"

namespace {

// Callers reach the cache through the operations table that construct installs. Construct also
// nulls the context, so it has to run before init, which stores the context the delete operation
// later frees through. Both get operations null the output before reporting failure, so a caller
// never reads a stale program pointer.
void gfxp_cache_destroy(gfx_internal_program_cache *cache)
{
    cache->context = nullptr;
}

void gfxp_cache_destroy_and_delete(gfx_internal_program_cache *cache)
{
    // The context is read first because the destroy call nulls it, and its host allocator is
    // needed to free the cache. With a null context nothing is freed.
    gfx_backend_context *context = cache->context;
    gfxp_cache_destroy(cache);
    if (context != nullptr)
        gfx_host_free(&context->host_allocator, cache);
}

gfx_program_variant *gfxp_cache_lookup(gfx_internal_program_cache *, uintptr_t)
{
    return nullptr;
}

uint32_t gfxp_cache_get_from_source(gfx_internal_program_cache *, uintptr_t, const char *, uint32_t,
                                    gfx_program_variant **out)
{
    *out = nullptr;
    return GFX_STATUS_FAILED;
}

uint32_t gfxp_cache_get_from_record(gfx_internal_program_cache *, uintptr_t, const void *, uint32_t,
                                    gfx_program_variant **out)
{
    *out = nullptr;
    return GFX_STATUS_FAILED;
}

const gfx_internal_program_cache_ops gfxp_cache_ops = {
    gfxp_cache_destroy,         gfxp_cache_destroy_and_delete, gfxp_cache_lookup,
    gfxp_cache_get_from_source, gfxp_cache_get_from_record,
};

} // namespace

void gfx_internal_program_cache_construct(gfx_internal_program_cache *cache)
{
    cache->ops = &gfxp_cache_ops;
    cache->context = nullptr;
}

uint32_t gfx_internal_program_cache_init(gfx_internal_program_cache *cache, gfx_backend_context *context)
{
    cache->context = context;
    return GFX_STATUS_OK;
}
