// The dictionaries of the backend context: the shader-code store and the
// shared pointer dictionary, both allocating through a host allocator with
// a header that names it.

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"

namespace {

constexpr size_t gfxp_owner_header = 8;

// The dictionaries free with the block alone, so the block says which
// allocator it came from.
void *gfxp_alloc_with_allocator(void *allocator, size_t size)
{
    auto *a = static_cast<const gfx_host_allocator *>(allocator);
    auto *p = static_cast<unsigned char *>(gfx_host_alloc(a, size + gfxp_owner_header, 8));
    if (p == nullptr)
        return nullptr;
    memcpy(p, &a, sizeof a);
    return p + gfxp_owner_header;
}

void gfxp_free_with_allocator(void *pointer)
{
    if (pointer == nullptr)
        return;
    unsigned char *p = static_cast<unsigned char *>(pointer) - gfxp_owner_header;
    const gfx_host_allocator *a = nullptr;
    memcpy(&a, p, sizeof a);
    gfx_host_free(a, p);
}

} // namespace

void *gfx_host_alloc_with_owner(void *context, size_t size)
{
    return gfxp_alloc_with_allocator(&static_cast<gfx_backend_context *>(context)->host_allocator, size);
}

void gfx_host_free_with_owner(void *pointer)
{
    gfxp_free_with_allocator(pointer);
}

void gfx_code_store_clear(gfx_code_store *store)
{
    memset(store, 0, sizeof *store);
}

uint32_t gfx_code_store_init(gfx_code_store *store, cctx_device_context *ctx, const gfx_host_allocator *allocator)
{
    store->ctx = ctx;
    store->allocator = allocator;
    if (pthread_mutex_init(&store->mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    cutils_strdict_init(&store->dict, const_cast<gfx_host_allocator *>(allocator), gfxp_alloc_with_allocator,
                        gfxp_free_with_allocator);
    store->initialised = 1;
    return GFX_STATUS_OK;
}

void gfx_code_store_term(gfx_code_store *store)
{
    if (store->initialised == 0)
        return;
    cutils_strdict_term(&store->dict);
    pthread_mutex_destroy(&store->mutex);
    store->initialised = 0;
}

uint32_t gfx_shared_ptrdict_init(gfx_shared_ptrdict *dict, gfx_backend_context *context)
{
    dict->context = context;
    cutils_ptrdict_init(&dict->dict, context, gfx_host_alloc_with_owner, gfx_host_free_with_owner);
    dict->flags |= 1u;
    if (pthread_mutex_init(&dict->mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    dict->flags |= 2u;
    return GFX_STATUS_OK;
}

void gfx_shared_ptrdict_term(gfx_shared_ptrdict *dict)
{
    if ((dict->flags & 1u) != 0)
        cutils_ptrdict_term(&dict->dict);
    if ((dict->flags & 2u) != 0)
        pthread_mutex_destroy(&dict->mutex);
    dict->flags = 0;
}
