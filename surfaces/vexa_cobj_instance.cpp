// What every instance and template shares: reference counts, the header
// set-up, and the dispatch through the kind's operation table.

#include "surfaces/vexa_cobj.h"

// Manages the lifetime and shared header of instances and templates. Both start with one reference
// and run their own destroy callback when the last one is dropped. A template owns a reference to
// its current instance, which cobj_template_term gives up. Copies, memory listing and flag queries
// go through the operation table held in the instance, and its copy pointer doubles as the tag
// that tells which kind an instance is.
void cobj_instance_retain(cobj_instance *instance)
{
    __atomic_fetch_add(&instance->refcount, 1, __ATOMIC_ACQ_REL);
}

void cobj_instance_release(cobj_instance *instance)
{
    // Null is accepted, so callers can drop an optional reference without testing it first.
    if (instance == nullptr)
        return;
    if (__atomic_sub_fetch(&instance->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        // All writes made under other references must be visible before destroy takes the object
        // apart.
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        instance->destroy(instance);
    }
}

void cobj_template_retain(cobj_template *tmpl)
{
    __atomic_fetch_add(&tmpl->refcount, 1, __ATOMIC_ACQ_REL);
}

void cobj_template_release(cobj_template *tmpl)
{
    if (tmpl == nullptr)
        return;
    if (__atomic_sub_fetch(&tmpl->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        tmpl->destroy(tmpl);
    }
}

void cobj_instance_init(cobj_instance *instance, cctx_device_context *ctx, uint32_t generation, uint64_t external_count,
                        cobjp_gpu_heap *heap, const cobj_instance_ops *ops, cobj_instance_destroy_fn destroy)
{
    // The creator owns the single starting reference. The object must not be visible to other
    // threads yet, since these are plain stores.
    instance->destroy = destroy;
    instance->refcount = 1;
    instance->ctx = ctx;
    // The table is copied by value, so later calls go through the instance's own copy rather than
    // the caller's table.
    instance->ops = *ops;
    instance->heap = heap;
    instance->generation = generation;
    instance->version = 0;
    instance->external_count = external_count;
    instance->current = 1;
}

uint64_t cobj_instance_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    // With no external memory the hook is not called at all; a kind that reports a count above
    // zero has to supply list_memory.
    if (instance->external_count == 0)
        return 0;
    return instance->ops.list_memory(instance, out, max);
}

uint32_t cobj_instance_copy_to(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *kept)
{
    // Equal copy pointers mean both sides are the same kind, which the copy routine relies on when
    // it casts them. A mismatch gives 3.
    if (src->ops.copy != dst->ops.copy)
        return 3;
    return src->ops.copy(src, dst, kept);
}

uint32_t cobj_instance_has_memory_flag(cobj_instance *instance)
{
    return instance->ops.has_memory_flag ? instance->ops.has_memory_flag(instance) : 0;
}

void cobj_template_init(cobj_template *tmpl, cobj_instance *first, cctx_device_context *ctx,
                        cobj_new_instance_fn new_instance, cobj_template_destroy_fn destroy, uint64_t flags)
{
    tmpl->destroy = destroy;
    tmpl->refcount = 1;
    // Takes over the caller's reference to first without retaining it.
    tmpl->current = first;
    tmpl->ctx = ctx;
    // The mutex stays uninitialised until cobj_template_enable_locking succeeds, and this flag
    // records that.
    tmpl->locking = 0;
    tmpl->generation = 1;
    tmpl->new_instance = new_instance;
    tmpl->memory_flags = flags;
}

void cobj_template_term(cobj_template *tmpl)
{
    if (tmpl->current != nullptr) {
        // The flag is cleared before the release, because the release may destroy the instance.
        // Other holders can then see that theirs is no longer current.
        __atomic_store_n(&tmpl->current->current, 0, __ATOMIC_RELEASE);
        cobj_instance_release(tmpl->current);
        tmpl->current = nullptr;
    }
    if (tmpl->locking)
        pthread_mutex_destroy(&tmpl->mutex);
}

void cobj_region_init(cobj_region *region, cobj_instance *instance)
{
    region->instance = instance;
    region->x = region->y = region->z = 0;
    // Only image instances have a size in texels.
    if (instance == nullptr || instance->ops.copy != cobj_image_copy) {
        // A null or non-image instance gets a 1x1x1 box at the origin.
        region->width = region->height = region->depth = 1;
        return;
    }
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    region->width = image->width;
    region->height = image->height;
    region->depth = image->depth;
}
