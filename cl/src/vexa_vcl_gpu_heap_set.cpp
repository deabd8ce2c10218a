// The per-context GPU heaps of memory objects.

#include "cl/src/vexa_vcl_gpu_heap_set.h"

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Carves the storage of memory objects out of GPU heaps chosen by memory group and coherency. An
// allocation picks its heap from the allocation bits, has vclp_heap_get make it if needed, then
// suballocates and maps a range into a new backing. The made flags are the shared state that ties
// this together: they tell which heaps can be used without the lock and which ones the destroy has
// to terminate.
constexpr uint64_t vclp_normal_flags = 0x860000380Full;
constexpr uint64_t vclp_coherent_flags = 0x860000B40Full;
constexpr uint32_t vclp_log2_chunk = 18;
// Host-pointer and fine-grain allocation bits.
constexpr uint64_t vclp_coherent_bits = 0x30;

// The heap of `group`, made under the set's mutex when it is not yet.
uint32_t vclp_heap_get(cctx_device_context *ctx, vcl_gpu_heap_set *set, uint32_t group, bool coherent,
                       cmem_gpu_heap **heap)
{
    uint8_t *made = coherent ? &set->coherent_made[group] : &set->normal_made[group];
    cmem_gpu_heap *h = coherent ? &set->coherent[group] : &set->normal[group];
    *heap = h;
    // Pairs with the release store below: a thread that reads 1 here also sees the finished heap
    // and skips the mutex.
    if (__atomic_load_n(made, __ATOMIC_ACQUIRE) != 0)
        return VCL_STATUS_SUCCESS;
    uint32_t status = VCL_STATUS_SUCCESS;
    pthread_mutex_lock(&set->mutex);
    // Another thread may have made the heap while this one waited for the mutex; without the
    // second test it would be initialised twice.
    if (__atomic_load_n(made, __ATOMIC_ACQUIRE) == 0) {
        status = cmem_gpu_heap_init(h, ctx, vclp_log2_chunk, vcl_gpu_heap_flags(group, coherent));
        // A failed init leaves the flag at 0, so a later call tries again and the destroy skips
        // this heap.
        if (status == VCL_STATUS_SUCCESS)
            __atomic_store_n(made, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&set->mutex);
    return status;
}

} // namespace

uint64_t vcl_gpu_heap_flags(uint32_t group, bool coherent)
{
    // The group lands in bits 22 to 25, which both bases leave clear: normal group 3 gives
    // 0x860000380F | 0xC00000 = 0x8600C0380F.
    return (coherent ? vclp_coherent_flags : vclp_normal_flags) | static_cast<uint64_t>(group) << 22;
}

uint32_t vcl_gpu_heap_set_create(cctx_device_context *ctx, vcl_gpu_heap_set **out)
{
    *out = nullptr;
    auto *set =
        static_cast<vcl_gpu_heap_set *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_gpu_heap_set)));
    if (set == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    memset(set, 0, sizeof *set);
    if (pthread_mutex_init(&set->mutex, nullptr) != 0) {
        cmem_heap_free(set);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    cmem_gpu_heap *heap;
    if (vclp_heap_get(ctx, set, 0, false, &heap) != VCL_STATUS_SUCCESS ||
        (vcl_device_get_coherency_level() != 0 && vclp_heap_get(ctx, set, 0, true, &heap) != VCL_STATUS_SUCCESS)) {
        vcl_gpu_heap_set_destroy(set);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    *out = set;
    return VCL_STATUS_SUCCESS;
}

void vcl_gpu_heap_set_destroy(vcl_gpu_heap_set *set)
{
    if (set == nullptr)
        return;
    // Flags are read plainly and without the mutex, so no other thread may still be using the set.
    for (uint32_t g = 0; g < VCL_MEM_GROUP_COUNT; g++) {
        if (set->normal_made[g] != 0)
            cmem_gpu_heap_term(&set->normal[g]);
        if (set->coherent_made[g] != 0)
            cmem_gpu_heap_term(&set->coherent[g]);
    }
    pthread_mutex_destroy(&set->mutex);
    cmem_heap_free(set);
}

uint32_t vcl_gpu_heap_set_alloc(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                uint64_t size, uint32_t log2_align, vcl_gpu_heap_set *set)
{
    *out = nullptr;
    auto *backing = vcl_heap_new<vcl_gpu_range_backing>(ctx);
    if (backing == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    backing->owns_memory = true;
    // Bits of 0x200000020 give group 2, and their 0x20 asks for coherent memory. The mask works
    // because the group count is a power of two.
    uint32_t group = static_cast<uint32_t>(allocation_bits >> 32) & (VCL_MEM_GROUP_COUNT - 1);
    // Group 0's coherent flag stands for the whole set, since it is made at creation on a coherent
    // device.
    bool coherent =
        __atomic_load_n(&set->coherent_made[0], __ATOMIC_ACQUIRE) != 0 && (allocation_bits & vclp_coherent_bits) != 0;
    cmem_gpu_heap *heap;
    uint32_t status = vclp_heap_get(ctx, set, group, coherent, &heap);
    if (status == VCL_STATUS_SUCCESS)
        status = cmem_gpu_heap_alloc(heap, &backing->memory, size, log2_align);
    if (status == VCL_STATUS_SUCCESS)
        status = cmem_gpu_mem_map(&backing->memory, &backing->mapping);
    if (status != VCL_STATUS_SUCCESS) {
        backing->destroy();
        return status;
    }
    *out = backing;
    return VCL_STATUS_SUCCESS;
}
