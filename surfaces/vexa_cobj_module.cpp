// COBJ module entry: the slab pools of image surfaces, the channel-19 CPU
// heap, and the GPU heaps keyed by memory flags.

#include "device/vexa_cctx.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Image surfaces are made and dropped by the frame; their records come from
// slabs of exactly these sizes.
constexpr uint64_t kTemplateObjectSize = 112;
constexpr uint64_t kInstanceObjectSize = 408;
// The records must fit their slab objects. A field added beyond these sizes stops the build here
// instead of overrunning a neighbour at run time.
static_assert(sizeof(cobj_image_surface_template) <= kTemplateObjectSize, "template slab object too small");
static_assert(sizeof(cobj_image_instance) <= kInstanceObjectSize, "instance slab object too small");

constexpr uint64_t kHeapFlags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_COBJ_HOST_MEMORY);
constexpr uint64_t kSlabFlags = kHeapFlags | CMEM_FLAG_KEEP;
// Covers the channel bits of a flags word, which cobj_gpu_heap_get strips to form its key.
constexpr uint64_t kChannelMask = CMEM_CHANNEL_MASK << CCTX_MEM_CHANNEL_SHIFT;
// GPU heaps account nothing themselves: channel 55, none.
constexpr uint64_t kGpuHeapChannel = CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_NONE);

// The values rise in set-up order, because unwinding compares with >=; a new stage has to be
// placed where its init step runs.
enum { STAGE_TEMPLATES = 1, STAGE_INSTANCES, STAGE_HEAP, STAGE_MUTEX, STAGE_DICT };

// Adapter that lets the heap dictionary take its storage from the module's CPU heap.
void *cobjp_dict_alloc(void *heap, size_t size)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(heap), size);
}

void cobjp_dict_free(void *p)
{
    cmem_heap_free(p);
}

// Tears down in reverse order whatever the recorded stage says was built. It serves both a failed
// init and normal termination. With stage 0 it does nothing, so a second call has no effect.
void cobjp_module_unwind(cobj_module_state *s)
{
    if (s->stage >= STAGE_DICT) {
        cutils_ptrdict_iter it;
        cutils_ptrdict_iter_init(&it, &s->heaps);
        uintptr_t key;
        void *value;
        while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
            auto *heap = static_cast<cobjp_gpu_heap *>(value);
            // The heap records and the dictionary's own storage live in s->heap, so both go before
            // that heap is terminated below.
            cobjp_gpu_heap_term(heap);
            cmem_heap_free(heap);
        }
        cutils_ptrdict_term(&s->heaps);
    }
    if (s->stage >= STAGE_MUTEX)
        pthread_mutex_destroy(&s->heaps_mutex);
    if (s->stage >= STAGE_HEAP)
        cmem_heap_term(&s->heap);
    if (s->stage >= STAGE_INSTANCES)
        cmem_slab_term(&s->instances);
    if (s->stage >= STAGE_TEMPLATES)
        cmem_slab_term(&s->templates);
    // Resets the stage so nothing is torn down twice.
    s->stage = 0;
}

} // namespace

cobj_module_state *cobjp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cobj_module_state>(ctx->cobj);
}

bool cobj_module_init(cctx_device_context *ctx)
{
    cobj_module_state *s = cobjp_state(ctx);
    s->stage = 0;
    // Nothing exists yet if this fails, so it returns directly; later failures go through the
    // unwind.
    if (cmem_slab_init(&s->templates, ctx, kTemplateObjectSize, kSlabFlags) != 0)
        return false;
    // The stage advances only after a step succeeds, so unwinding never touches a half-made
    // member.
    s->stage = STAGE_TEMPLATES;
    if (cmem_slab_init(&s->instances, ctx, kInstanceObjectSize, kSlabFlags) != 0)
        goto fail;
    s->stage = STAGE_INSTANCES;
    if (cmem_heap_init(&s->heap, ctx, 9, kHeapFlags) != 0)
        goto fail;
    s->stage = STAGE_HEAP;
    if (pthread_mutex_init(&s->heaps_mutex, nullptr) != 0)
        goto fail;
    s->stage = STAGE_MUTEX;
    cutils_ptrdict_init(&s->heaps, &s->heap, cobjp_dict_alloc, cobjp_dict_free);
    s->stage = STAGE_DICT;
    return true;
fail:
    cobjp_module_unwind(s);
    return false;
}

void cobj_module_term(cctx_device_context *ctx)
{
    cobjp_module_unwind(cobjp_state(ctx));
}

// Finds or creates the GPU heap for a set of memory flags. On failure *out is not written. The
// module owns the heap and keeps it until termination, so callers do not free it.
uint32_t cobj_gpu_heap_get(cobjp_gpu_heap **out, cctx_device_context *ctx, uint64_t flags)
{
    cobj_module_state *s = cobjp_state(ctx);
    // Requests that differ only in their accounting channel share one heap.
    uint64_t key = flags & ~kChannelMask;
    uint32_t status = 0;
    // Held across lookup, creation and insertion, so two threads asking for the same new key
    // cannot both create a heap.
    pthread_mutex_lock(&s->heaps_mutex);
    void *found = nullptr;
    if (cutils_ptrdict_get(&s->heaps, static_cast<uintptr_t>(key), &found) == 0) {
        *out = static_cast<cobjp_gpu_heap *>(found);
    } else {
        auto *heap = static_cast<cobjp_gpu_heap *>(cmem_heap_alloc(&s->heap, sizeof(cobjp_gpu_heap)));
        if (heap == nullptr) {
            status = 2;
        } else if ((status = cobjp_gpu_heap_init(heap, ctx, 18, key + kGpuHeapChannel)) != 0) {
            cmem_heap_free(heap);
        } else if ((status = cutils_ptrdict_insert(&s->heaps, static_cast<uintptr_t>(key), heap)) != 0) {
            // A heap that could not be recorded would never be found by the unwind, so it is taken
            // down here.
            cobjp_gpu_heap_term(heap);
            cmem_heap_free(heap);
        } else {
            *out = heap;
        }
    }
    pthread_mutex_unlock(&s->heaps_mutex);
    return status;
}

// Adds a size to a channel's histogram if that channel exists. The index is not range-checked.
// Each add should be matched by a cobjp_channel_sub with the same channel and size, or the totals
// drift.
void cobjp_channel_add(cctx_device_context *ctx, uint32_t channel, uint64_t size)
{
    if (ctx->channels[channel] != nullptr)
        cutils_histogram_add(&ctx->channels[channel]->histogram, size);
}

void cobjp_channel_sub(cctx_device_context *ctx, uint32_t channel, uint64_t size)
{
    if (ctx->channels[channel] != nullptr)
        cutils_histogram_sub(&ctx->channels[channel]->histogram, size);
}
