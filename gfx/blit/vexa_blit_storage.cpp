// Thread-local storage placement for dispatches.

#include "gfx/blit/vexa_blit_storage.h"

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

constexpr uint32_t gfxp_smallest_log2 = 4; // class 0 holds 16 bytes per thread

uint64_t gfxp_align_up(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

uint64_t gfxp_thread_storage_rounded(uint64_t bytes_per_thread)
{
    uint32_t log2 = gfxp_ceil_log2(bytes_per_thread);
    return 1ull << (log2 < gfxp_smallest_log2 ? gfxp_smallest_log2 : log2);
}

uint32_t gfxp_thread_storage_class(uint64_t bytes_per_thread)
{
    return gfxp_ceil_log2(gfxp_thread_storage_rounded(bytes_per_thread)) - gfxp_smallest_log2;
}

uint64_t gfxp_thread_storage_total(uint64_t bytes_per_thread, const gfx_device *device)
{
    const uint64_t threads = base_get_gpu_props(device->ctx)->p84;
    return gfxp_thread_storage_rounded(bytes_per_thread) * threads * device->core_slots;
}

void gfx_thread_storage_size_add(gfx_storage_requirement *requirement, uint64_t bytes_per_thread,
                                 const gfx_device *device, bool allow_shared)
{
    if (bytes_per_thread == 0)
        return;
    if (allow_shared && gfxp_thread_storage_rounded(bytes_per_thread) <= GFX_THREAD_STORAGE_SHARED_MAX) {
        requirement->shared_mask |= 1u << gfxp_thread_storage_class(bytes_per_thread);
        return;
    }
    requirement->size += gfxp_thread_storage_total(bytes_per_thread, device) + GFX_THREAD_STORAGE_BLOCK_ALIGNMENT - 1;
    if (requirement->alignment < GFX_THREAD_STORAGE_BLOCK_ALIGNMENT)
        requirement->alignment = GFX_THREAD_STORAGE_BLOCK_ALIGNMENT;
}

uint64_t gfx_thread_storage_place(uint64_t *cursor, uint64_t bytes_per_thread, const gfx_device *device,
                                  bool use_shared)
{
    if (bytes_per_thread == 0)
        return 0;
    if (use_shared && gfxp_thread_storage_rounded(bytes_per_thread) <= GFX_THREAD_STORAGE_SHARED_MAX) {
        const cmem_gpu_mem &shared = device->thread_storage[gfxp_thread_storage_class(bytes_per_thread)];
        if (__atomic_load_n(&shared.block, __ATOMIC_ACQUIRE) != nullptr)
            return shared.address;
    }
    uint64_t at = gfxp_align_up(*cursor, GFX_THREAD_STORAGE_BLOCK_ALIGNMENT);
    *cursor = at + gfxp_thread_storage_total(bytes_per_thread, device);
    return at;
}
