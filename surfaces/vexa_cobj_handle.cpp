// The memory objects a job must name for an instance, and instance groups
// that keep several image instances and one memory object over them alive
// together.

#include <string.h>

#include "surfaces/vexa_cobj.h"

// Lists the external memory words behind an image instance, and manages reference-counted groups
// that hold several image instances plus one alias over their memory. Creating a group gathers the
// memory of the present members, builds the alias and only then retains the members. The last
// release drops the alias, the members and the block itself.
uint64_t cobj_instance_get_memory_handles(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    // The return value is this stored count, not the number of words written, so a call with a
    // null buffer or a max of 0 just asks for the size.
    uint64_t count = instance->external_count;
    if (count == 0 || max == 0 || out == nullptr)
        return count;
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    // Planes made here share one memory object.
    uint32_t planes = im->wrapped ? cobj_format_get_plane_count(&im->format) : 1;
    uint64_t written = 0;
    for (uint32_t i = 0; i < planes && i < 4 && written < max; ++i) {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[i]);
        uint64_t word;
        if (cobjp_gpu_mem_external(&mem, &word))
            out[written++] = word;
    }
    // The CRC memory comes last, and only if the planes left room for it.
    if (written < max && im->crc.address != 0) {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->crc);
        uint64_t word;
        if (cobjp_gpu_mem_external(&mem, &word))
            out[written++] = word;
    }
    return count;
}

namespace {

// The group block goes last because the loop still reads its count and member list.
void cobjp_group_destroy(cobj_instance_group *group)
{
    cobjp_gpu_alias_release(&group->memory);
    for (uint64_t i = 0; i < group->count; ++i)
        cobj_instance_release(group->instances[i]);
    cmem_heap_free(group);
}

} // namespace

// Returns 0, 2 for memory that cannot be had, 3 when all entries are null or the list is empty, or
// the alias creation's own status. On failure the output stays null and no member has been
// retained.
uint32_t cobj_instance_group_create(cobj_instance_group **out, cobj_instance *const instances[], uint64_t count)
{
    *out = nullptr;
    cctx_device_context *ctx = nullptr;
    for (uint64_t i = 0; i < count && ctx == nullptr; ++i)
        if (instances[i] != nullptr)
            ctx = instances[i]->ctx;
    if (ctx == nullptr)
        return 3; // no instance names a device to allocate from
    cmem_heap *heap = &cobjp_state(ctx)->heap;
    // Sizes overflowing 64 bits are refused as unobtainable memory.
    if (count > (UINT64_MAX - sizeof(cobj_instance_group)) / sizeof(cobjp_gpu_mem))
        return 2;
    auto *mems = static_cast<cobjp_gpu_mem *>(cmem_heap_alloc(heap, (count ? count : 1) * sizeof(cobjp_gpu_mem)));
    if (mems == nullptr)
        return 2;
    // Empty entries have no memory to span.
    uint64_t used = 0;
    for (uint64_t i = 0; i < count; ++i)
        if (instances[i] != nullptr)
            mems[used++] = cobjp_gpu_mem_of(&reinterpret_cast<cobj_image_instance *>(instances[i])->planes[0]);
    uint64_t room = count ? count : 1;
    auto *group = static_cast<cobj_instance_group *>(
        cmem_heap_alloc(heap, sizeof(cobj_instance_group) + (room - 1) * sizeof(cobj_instance *)));
    if (group == nullptr) {
        cmem_heap_free(mems);
        return 2;
    }
    uint32_t status = cobjp_gpu_alias_create(&group->memory, mems, used);
    cmem_heap_free(mems);
    if (status != 0) {
        cmem_heap_free(group);
        return status;
    }
    group->destroy = cobjp_group_destroy;
    group->refcount = 1;
    group->ctx = ctx;
    group->count = count;
    for (uint64_t i = 0; i < count; ++i) {
        group->instances[i] = instances[i];
        if (instances[i] != nullptr)
            cobj_instance_retain(instances[i]);
    }
    *out = group;
    return 0;
}

// The caller owns a reference to the returned instance and must release it. Null means either an
// empty slot or an index out of range.
cobj_instance *cobj_instance_group_get(cobj_instance_group *group, uint64_t index)
{
    if (index >= group->count)
        return nullptr;
    cobj_instance *instance = group->instances[index];
    if (instance != nullptr)
        cobj_instance_retain(instance);
    return instance;
}

void cobj_instance_group_release(cobj_instance_group *group)
{
    if (__atomic_sub_fetch(&group->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        group->destroy(group);
    }
}
