// The backend context: staged set-up of its heaps and sub-objects, and
// their take-down in reverse.

#include <string.h>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_program_cache.h"

namespace {

// Brings up a backend context's heaps, allocators, arena and sub-objects, and takes down however
// much of that was reached. gfx_backend_context_clear must run first, as set-up and take-down both
// start from its zeroed record. Set-up stops at the first failure and returns the status without
// undoing anything. What exists is recorded in init_stage for the heaps and in the member pointers
// for the sub-objects, and gfx_backend_context_term works from both, so it also handles a
// half-finished context. Sub-objects come from host_allocator, by default backed by the context's
// own host_heap, so that heap comes up first and goes last.
constexpr uint64_t gfxp_host_heap_flags = 0xa800000000ull;
// Shifted right by 34 bits, each flag constant here gives a GFX_CHANNEL number of the header:
// 0x8c0000080f gives 35, the uncached channel, and 0xa40000300f gives 41, the internal one.
constexpr uint64_t gfxp_uncached_flags = 0x8c0000080full;
constexpr uint64_t gfxp_cached_coherent_flags = 0x900000940full;
constexpr uint64_t gfxp_cached_flags = 0x900000180full;
constexpr uint64_t gfxp_transient_flags = 0x940000080cull;
constexpr uint64_t gfxp_internal_flags = 0xa40000300full;
constexpr uint32_t gfxp_full_coherency = 1;

// Alignment and scope are dropped, so callers get whatever alignment the heap gives; user_data
// must be the cmem_heap to draw from.
void *gfxp_default_alloc(void *user_data, uint64_t size, uint64_t, uint32_t)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(user_data), size);
}

void gfxp_default_free(void *, void *pointer)
{
    cmem_heap_free(pointer);
}

// A settings record counts as absent when its alloc is NULL. Without a first record both
// allocators fall back to the host heap, even if a second is given; a first without a second
// serves as both. The second is read whenever the first has an alloc, so callers must pass two
// records.
void gfxp_set_allocators(gfx_backend_context *context, const gfx_host_allocator *settings)
{
    // user_data points into the context itself, so the context must stay at its address from here
    // on.
    context->internal_host_allocator = {gfxp_default_alloc, gfxp_default_free, &context->host_heap, 0};
    if (settings == nullptr || settings[0].alloc == nullptr) {
        context->host_allocator = context->internal_host_allocator;
        context->second_host_allocator = context->internal_host_allocator;
    } else if (settings[1].alloc == nullptr) {
        context->host_allocator = settings[0];
        context->second_host_allocator = settings[0];
    } else {
        context->host_allocator = settings[0];
        context->second_host_allocator = settings[1];
    }
}

// A zeroed object of `size` bytes from the host allocator, or NULL.
void *gfxp_host_zalloc(gfx_backend_context *context, uint64_t size)
{
    void *p = gfx_host_alloc(&context->host_allocator, size, 8);
    // The zeroes let a take-down routine run on an object whose init stopped early:
    // gfx_device_term, for one, then finds no state bit set.
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

// Steps 1 to 8: the heaps, each raising the stage.
uint32_t gfxp_heaps_init(gfx_backend_context *context, const gfx_host_allocator *settings, const gfxp_context_ops *ops)
{
    cctx_device_context *ctx = context->ctx;
    uint32_t status = cmem_heap_init(&context->host_heap, ctx, 10, gfxp_host_heap_flags);
    if (status != 0)
        return status;
    // Raised once the heap is up and before the next is tried. If the transient heap fails, stage
    // 4 remains, and the take-down covers the host, uncached and cached heaps.
    context->init_stage = 2;
    gfxp_set_allocators(context, settings);

    if ((status = cmem_gpu_heap_init(&context->uncached_heap, ctx, 12, gfxp_uncached_flags)) != 0)
        return status;
    context->init_stage = 3;
    // Mode 1 picks the coherent flags; mode 0 and the other values take the plain cached ones.
    uint64_t cached =
        gfx_context_coherency_mode(ctx) == gfxp_full_coherency ? gfxp_cached_coherent_flags : gfxp_cached_flags;
    if ((status = cmem_gpu_heap_init(&context->cached_heap, ctx, 12, cached)) != 0)
        return status;
    context->init_stage = 4;
    if ((status = ops->transient_heap_init(&context->transient_heap, ctx, gfxp_transient_flags)) != 0)
        return status;
    context->init_stage = 5;
    uint64_t internal = gfxp_internal_flags;
    gfx_context_adjust_memory_flags(context, &internal);
    if ((status = cmem_gpu_heap_init(&context->internal_heap, ctx, 12, internal)) != 0)
        return status;
    context->init_stage = 6;
    if ((status = cmem_gpu_heap_init(&context->large_internal_heap, ctx, 18, internal)) != 0)
        return status;
    context->init_stage = 7;
    return 0;
}

// Steps 10 to 14: the sub-objects, tracked by their pointers.
uint32_t gfxp_objects_init(gfx_backend_context *context, uint32_t flags)
{
    auto *store = static_cast<gfx_code_store *>(gfxp_host_zalloc(context, sizeof(gfx_code_store)));
    if (store == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    gfx_code_store_clear(store);
    // Stored before init, so that a failing init still leaves the store for
    // gfx_backend_context_term to take down and free.
    context->code_store = store;
    uint32_t status = gfx_code_store_init(store, context->ctx, &context->host_allocator);
    if (status != 0)
        return status;

    auto *cache =
        static_cast<gfx_internal_program_cache *>(gfxp_host_zalloc(context, sizeof(gfx_internal_program_cache)));
    if (cache == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Must precede storing the pointer: from then on the take-down calls destroy through
    // cache->ops, which the zeroing left null.
    gfx_internal_program_cache_construct(cache);
    context->program_cache = cache;
    if ((status = gfx_internal_program_cache_init(cache, context)) != 0)
        return status;

    auto *device = static_cast<gfx_device *>(gfxp_host_zalloc(context, sizeof(gfx_device)));
    if (device == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    context->device = device;
    if ((status = gfx_device_init(device, cache, context->ctx, flags)) != 0)
        return status;

    gfx_internal_pipeline_set_init(&context->pipeline_sets[0], context, 0);
    if (context->protected_mode)
        gfx_internal_pipeline_set_init(&context->pipeline_sets[1], context, 1);

    // The header's static_assert keeps gfx_shared_ptrdict within these 128 bytes.
    auto *dict = static_cast<gfx_shared_ptrdict *>(gfxp_host_zalloc(context, 128));
    if (dict == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    context->ptrdict = dict;
    return gfx_shared_ptrdict_init(dict, context);
}

} // namespace

void *gfx_host_alloc(const gfx_host_allocator *allocator, uint64_t size, uint64_t alignment)
{
    return allocator->alloc(allocator->user_data, size, alignment, allocator->scope);
}

void gfx_host_free(const gfx_host_allocator *allocator, void *pointer)
{
    // NULL is dropped here, so free callbacks need not handle it.
    if (pointer != nullptr)
        allocator->free(allocator->user_data, pointer);
}

uint32_t gfx_context_coherency_mode(cctx_device_context *ctx)
{
    // If the query writes nothing, the result is mode 0.
    uint64_t mode = 0;
    // The kernel reports the mode as property 61.
    base_gpu_prop_get(base_get_gpu_props(ctx), 61, &mode);
    return static_cast<uint32_t>(mode);
}

void gfx_backend_context_clear(gfx_backend_context *context)
{
    memset(context, 0, sizeof *context);
    context->init_stage = 1;
    gfx_internal_pipeline_set_clear(&context->pipeline_sets[0]);
    gfx_internal_pipeline_set_clear(&context->pipeline_sets[1]);
}

uint32_t gfxp_backend_context_init_with(gfx_backend_context *context, const gfx_host_allocator *settings,
                                        cctx_device_context *ctx, uint32_t flags, uint8_t option,
                                        const gfxp_context_ops *ops)
{
    // Set before the heaps, since the later steps read ctx and protected_mode back from the
    // context.
    context->protected_mode = (flags & GFX_INIT_PROTECTED) != 0 ? 1 : 0;
    context->option = option;
    context->ctx = ctx;
    uint32_t status = gfxp_heaps_init(context, settings, ops);
    if (status != 0)
        return status;
    // The arena has no stage: the take-down calls gfx_shared_arena_term whatever was reached, so
    // that call must cope with an arena still zeroed.
    if ((status = gfx_shared_arena_init(&context->arena, context)) != 0)
        return status;
    return gfxp_objects_init(context, flags);
}

uint32_t gfx_backend_context_init(gfx_backend_context *context, const gfx_host_allocator *settings,
                                  cctx_device_context *ctx, uint32_t flags, uint8_t option)
{
    static const gfxp_context_ops ops = {cmem_transient_heap_init};
    return gfxp_backend_context_init_with(context, settings, ctx, flags, option, &ops);
}

void gfx_backend_context_term(gfx_backend_context *context)
{
    // Once the cache is freed, device->program_cache dangles, so the device's take-down below must
    // not use it.
    if (context->program_cache != nullptr) {
        context->program_cache->ops->destroy(context->program_cache);
        gfx_host_free(&context->host_allocator, context->program_cache);
        context->program_cache = nullptr;
    }
    if (context->device != nullptr) {
        gfx_device_term(context->device);
        gfx_host_free(&context->host_allocator, context->device);
        context->device = nullptr;
    }
    if (context->code_store != nullptr) {
        gfx_code_store_term(context->code_store);
        gfx_host_free(&context->host_allocator, context->code_store);
        context->code_store = nullptr;
    }
    if (context->ptrdict != nullptr) {
        gfx_shared_ptrdict_term(context->ptrdict);
        gfx_host_free(&context->host_allocator, context->ptrdict);
        context->ptrdict = nullptr;
    }
    gfx_shared_arena_term(&context->arena);

    uint8_t stage = context->init_stage;
    if (stage > 2)
        cmem_gpu_heap_term(&context->uncached_heap);
    if (stage > 3)
        cmem_gpu_heap_term(&context->cached_heap);
    if (stage > 4)
        cmem_transient_heap_term(&context->transient_heap);
    if (stage > 5)
        cmem_gpu_heap_term(&context->internal_heap);
    if (stage > 6)
        cmem_gpu_heap_term(&context->large_internal_heap);
    // Last, because with the default allocator the sub-objects freed above lived in this heap.
    if (stage > 1)
        cmem_heap_term(&context->host_heap);
    // Back to stage 1, so a repeated call takes down no heap twice.
    context->init_stage = 1;
}

uint64_t gfx_context_cmd_memory_flags(gfx_backend_context *context)
{
    return gfx_context_coherency_mode(context->ctx) <= gfxp_full_coherency ? 0x8400 : 0x800;
}

// Leaves the flags as they are. Both internal heaps are created from the value it hands back, so a
// change here reaches the two of them.
void gfx_context_adjust_memory_flags(gfx_backend_context *context, uint64_t *flags)
{
    (void)context;
    (void)flags;
}
