// The context's converter, image-tracker pool and shared trackers: set up
// with the context and torn down with it.

#include "gles/api/vexa_gles_resources.h"

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_registry.h"

namespace {

const uint64_t glesp_tracker_pool_flags = CMEM_CHANNEL_FLAGS(23);

void glesp_converter_destroy(gles_surface_converter *converter)
{
    cmem_heap_free(converter);
}

// Sets every field of the converter, so the memory needs no clearing. The single reference belongs
// to the context and is dropped by gles_context_resources_term or a failed init.
gles_surface_converter *glesp_converter_create(gles_context *ctx)
{
    auto *converter = static_cast<gles_surface_converter *>(
        cmem_heap_alloc(&cmemp_state(ctx->device_context)->default_heap, sizeof(gles_surface_converter)));
    if (converter == nullptr)
        return nullptr;
    converter->destroy = glesp_converter_destroy;
    converter->refcount = 1;
    converter->context = ctx;
    converter->device_context = ctx->device_context;
    converter->owner = ctx;
    return converter;
}

} // namespace

// Null is accepted. Whoever drops the last reference runs destroy, so the pointer must not be used
// after this call.
void gles_surface_converter_release(gles_surface_converter *converter)
{
    if (converter != nullptr && __atomic_sub_fetch(&converter->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        converter->destroy(converter);
}

// Gives cmem_heap_alloc the untyped heap parameter that cutils_ptrdict_init takes for its
// allocator.
void *gles_heap_alloc_callback(void *heap, size_t size)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(heap), size);
}

// Sets up the converter, the tracker pool, the mutex and then the dictionary. A failing step
// undoes the earlier ones in reverse order and returns non-zero.
uint32_t glesp_context_resources_init_with(gles_context *ctx, gles_mutex_init_fn mutex_init)
{
    ctx->surface_converter = glesp_converter_create(ctx);
    if (ctx->surface_converter == nullptr)
        return 2;
    uint32_t status = cmem_slab_init(&ctx->tracker_pool, ctx->device_context, GLES_TRACKER_SLAB_OBJECT_SIZE,
                                     glesp_tracker_pool_flags);
    if (status != 0) {
        // Clearing the pointer after the release keeps a later release from dropping the same
        // reference twice.
        gles_surface_converter_release(ctx->surface_converter);
        ctx->surface_converter = nullptr;
        return status;
    }
    // The mutex error code is not passed on; any failure becomes 2, the same status as a failed
    // converter allocation.
    if (mutex_init(&ctx->shared_tracker_mutex, nullptr) != 0) {
        cmem_slab_term(&ctx->tracker_pool);
        gles_surface_converter_release(ctx->surface_converter);
        ctx->surface_converter = nullptr;
        return 2;
    }
    cutils_ptrdict_init(&ctx->shared_trackers, &cmemp_state(ctx->device_context)->default_heap,
                        gles_heap_alloc_callback, cmem_heap_free);
    return 0;
}

uint32_t gles_context_resources_init(gles_context *ctx)
{
    return glesp_context_resources_init_with(ctx, pthread_mutex_init);
}

void gles_context_resources_term(gles_context *ctx)
{
    // The context is going: every shared tracker goes with it, whoever
    // still counts a reference on it.
    pthread_mutex_lock(&ctx->shared_tracker_mutex);
    cutils_ptrdict_iter iter;
    cutils_ptrdict_iter_init(&iter, &ctx->shared_trackers);
    uintptr_t key = 0;
    void *value = nullptr;
    // The iterator returns 0 for as long as it delivers an entry. Freed trackers stay listed until
    // cutils_ptrdict_term, so nothing may look one up after this loop.
    while (cutils_ptrdict_iter_next(&iter, &key, &value) == 0) {
        auto *shared = static_cast<gles_shared_tracker *>(value);
        if (shared == nullptr)
            continue;
        // The tracker is embedded in the shared record, so it has to be ended before that memory
        // is freed.
        cdeps_tracker_term(&shared->tracker);
        cmem_heap_free(shared);
    }
    pthread_mutex_unlock(&ctx->shared_tracker_mutex);
    cutils_ptrdict_term(&ctx->shared_trackers);
    // A mutex may only be destroyed while unlocked, hence after the unlock above.
    pthread_mutex_destroy(&ctx->shared_tracker_mutex);
    cmem_slab_term(&ctx->tracker_pool);
    gles_surface_converter_release(ctx->surface_converter);
    ctx->surface_converter = nullptr;
}

// The cast relies on header being the first member of gles_convert_job, so job must point at the
// header of such a record. The status of the expansion is returned unchanged.
uint32_t gles_convert_job_run(gles_cpu_job *job)
{
    auto *convert = reinterpret_cast<gles_convert_job *>(job);
    return gles_paletted_expand(static_cast<gles_context *>(convert->converter_data), convert->destination,
                                convert->source, convert->param0, convert->param1);
}
